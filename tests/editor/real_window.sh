#!/bin/sh
# Runs the real-window tests of the editor test binary on a virtual X display
# of their own with a window manager, and keeps the screenshots.
#   real_window.sh <editor_tests> <screenshot folder>
set -e
tests="$1"
shots="$2"
mkdir -p "$shots"
export PELN_SCREENSHOT_DIR="$shots"
exec "$(dirname "$0")/../../scripts/xvfb_session.sh" 1024x768x24 "$tests" --gtest_filter="RealWindow.*"
