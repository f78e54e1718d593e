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
    # A window manager that ends before it took the display over is started
    # again, twice at most; what it said goes with the failure.
    log="$(mktemp)"
    starts=1
    openbox >"$log" 2>&1 &
    wm=$!
    tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
        tries=$((tries + 1))
        if ! kill -0 "$wm" 2>/dev/null && [ "$starts" -lt 3 ]; then
            starts=$((starts + 1))
            openbox >>"$log" 2>&1 &
            wm=$!
        elif [ "$tries" -gt 600 ] || ! kill -0 "$wm" 2>/dev/null; then
            echo "the window manager did not start ($starts tries):" >&2
            cat "$log" >&2
            kill "$wm" 2>/dev/null || true
            rm -f "$log"
            exit 1
        fi
        sleep 0.1
    done
    rm -f "$log"
    rc=0
    PELN_SCREENSHOT_DIR="$2" "$1" --gtest_filter="RealWindow.*" || rc=$?
    kill "$wm" 2>/dev/null || true
    exit "$rc"' sh "$tests" "$shots"
