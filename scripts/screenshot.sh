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

if [ -n "${DISPLAY:-}" ] && [ -z "${PELN_FORCE_XVFB:-}" ]; then
    exec "$host" --plugin "$bundle" --screenshot "$file" "$@"
fi

exec "$(dirname "${BASH_SOURCE[0]}")/xvfb_session.sh" 1600x1200x24 "$host" --plugin "$bundle" --screenshot "$file" "$@"
