#!/usr/bin/env bash
# Installs what is missing, builds, and limits an audio file:
#   ./run.sh in.wav out.wav [--threshold dB] [--pregain dB] ...
# With no arguments a generated demo signal is limited into out/.
set -euo pipefail
PELN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export PELN_ROOT
source "$PELN_ROOT/scripts/deps.sh"

peln_install_deps >&2
BUILD_DIR="${PELN_BUILD_DIR:-$PELN_ROOT/build}"
peln_configure_and_build "$BUILD_DIR" >&2

exec "$BUILD_DIR/tools/peln_host" --plugin "$BUILD_DIR/plugin/PelnLimiter_artefacts/Release/VST3/PelnLimiter.vst3" "$@"
