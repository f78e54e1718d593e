#!/bin/sh
# Runs the real-window tests of the editor test binary on a virtual X display
# with a window manager (JUCE's window code needs one) and keeps the screenshots.
#   real_window.sh <editor_tests> <screenshot folder>
set -e
tests="$1"
shots="$2"
mkdir -p "$shots"
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    sleep 1
    rc=0
    PELN_SCREENSHOT_DIR="$2" "$1" --gtest_filter="RealWindow.*" || rc=$?
    kill "$wm" 2>/dev/null || true
    exit "$rc"' sh "$tests" "$shots"
