#!/usr/bin/env bash
# Installs what is missing, builds, and limits an audio file:
#   ./run.sh in.wav out.wav [--threshold dB] [--pregain dB] ...
#   ./run.sh --screenshot FILE.png   (pictures of the editor, expanded and collapsed)
# With no arguments a generated demo signal is limited into out/.
set -euo pipefail
PELN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export PELN_ROOT
source "$PELN_ROOT/scripts/deps.sh"

peln_install_deps >&2
BUILD_DIR="${PELN_BUILD_DIR:-$PELN_ROOT/build}"
peln_configure_and_build "$BUILD_DIR" >&2

BUNDLE="$BUILD_DIR/plugin/PelnLimiter_artefacts/Release/VST3/PelnLimiter.vst3"
if [ "${1:-}" = "--screenshot" ]; then
    # ./run.sh --screenshot FILE.png: the editor in a real window, expanded and collapsed.
    exec "$PELN_ROOT/scripts/screenshot.sh" "$BUILD_DIR/tools/peln_host" "$BUNDLE" "${2:?give a file name}"
fi

exec "$BUILD_DIR/tools/peln_host" --plugin "$BUILD_DIR/plugin/PelnLimiter_artefacts/Release/VST3/PelnLimiter.vst3" "$@"
