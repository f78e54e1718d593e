#!/usr/bin/env bash
# Saves pictures of the plug-in's editor in a real window: FILE.png (expanded)
# and FILE-collapsed.png, after a minute of programme material has played.
#   scripts/screenshot.sh PELN_HOST BUNDLE FILE.png [HOST OPTIONS...]
# Further options go to the host, e.g. --release-ms 250 or --auto-release.
# Without a display (or with PELN_FORCE_XVFB=1), a virtual one with a window
# manager is started.
set -euo pipefail
host="$1"
bundle="$2"
file="$3"
shift 3

if [ -n "${DISPLAY:-}" ] && [ -z "${PELN_FORCE_XVFB:-}" ] && [ -z "${PELN_SCREENSHOT_IN_XVFB:-}" ]; then
    exec "$host" --plugin "$bundle" --screenshot "$file" "$@"
fi

if [ -z "${PELN_SCREENSHOT_IN_XVFB:-}" ]; then
    export PELN_SCREENSHOT_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$host" "$bundle" "$file" "$@"
fi

openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
"$host" --plugin "$bundle" --screenshot "$file" "$@"
