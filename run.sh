#!/usr/bin/env bash
# Installs what is missing, builds, and limits an audio file:
#   ./run.sh in.wav out.wav [--threshold dB] [--pregain dB] ... [--realtime]
#   ./run.sh --screenshot FILE.png [--threshold dB] ...   (pictures of the editor, expanded and collapsed)
#   ./run.sh --help
# With no arguments a generated demo signal is limited into out/. The file is
# rendered as a host exports it; --realtime plays it at real time instead.
set -euo pipefail
PELN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export PELN_ROOT
source "$PELN_ROOT/scripts/deps.sh"

peln_install_deps >&2
BUILD_DIR="${PELN_BUILD_DIR:-$PELN_ROOT/build}"
BUNDLE="$BUILD_DIR/plugin/PelnLimiter_artefacts/Release/VST3/PelnLimiter.vst3"
peln_build_unless_unchanged "$BUILD_DIR" "$BUILD_DIR/tools/peln_host" "$BUNDLE" >&2
# The harness's usage and messages name this command instead of itself.
export PELN_HOST_COMMAND="$0"

# ./run.sh --screenshot FILE.png [options]: the editor in a real window,
# expanded and collapsed, after the demo material has played with the options.
screenshot=""
options=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--screenshot" ]; then
        [ $# -ge 2 ] || { echo "$0: --screenshot needs a file name ($0 --help shows the usage)" >&2; exit 2; }
        screenshot="$2"
        shift 2
    else
        options+=("$1")
        shift
    fi
done
if [ -n "$screenshot" ]; then
    exec "$PELN_ROOT/scripts/screenshot.sh" "$BUILD_DIR/tools/peln_host" "$BUNDLE" "$screenshot" "${options[@]}"
fi

exec "$BUILD_DIR/tools/peln_host" --plugin "$BUNDLE" "${options[@]}"
