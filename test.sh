#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
PELN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export PELN_ROOT
source "$PELN_ROOT/scripts/deps.sh"

peln_install_deps
BUILD_DIR="${PELN_BUILD_DIR:-$PELN_ROOT/build}"
peln_configure_and_build "$BUILD_DIR"

cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
