#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, with a window manager
# (the framework's window code needs one), and exits with its status.
#   scripts/xvfb_session.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGS...]
# The X server picks a free display itself (-displayfd), so sessions started
# at the same moment never share one, as xvfb-run -a's guess can make them.
# The command starts once the window manager has taken the display over,
# however long that takes on a loaded machine (at most a minute).
set -euo pipefail
screen="$1"
shift

exec 4< <(exec Xvfb -displayfd 1 -screen 0 "$screen" -nolisten tcp 2>/dev/null)
xvfb=$!
wm=""
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

display=""
if ! read -r -t 60 -u 4 display || [ -z "$display" ]; then
    echo "the virtual X display did not start" >&2
    exit 1
fi
export DISPLAY=":$display"

openbox >/dev/null 2>&1 &
wm=$!
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$wm" 2>/dev/null; then
        echo "the window manager did not start" >&2
        exit 1
    fi
    sleep 0.1
done

status=0
"$@" || status=$?
exit "$status"
