#!/bin/sh
# Runs the real-window tests of the editor test binary on a virtual X display
# with a window manager (JUCE's window code needs one) and keeps the screenshots.
# The tests start once the window manager has taken the display over, however
# long that takes on a loaded machine (at most a minute).
#   real_window.sh <editor_tests> <screenshot folder>
set -e
tests="$1"
shots="$2"
mkdir -p "$shots"
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 600 ] || ! kill -0 "$wm" 2>/dev/null; then
            echo "the window manager did not start" >&2
            kill "$wm" 2>/dev/null || true
            exit 1
        fi
        sleep 0.1
    done
    rc=0
    PELN_SCREENSHOT_DIR="$2" "$1" --gtest_filter="RealWindow.*" || rc=$?
    kill "$wm" 2>/dev/null || true
    exit "$rc"' sh "$tests" "$shots"
