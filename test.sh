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

# The tests that run threads against each other, once more under
# ThreadSanitizer: the library and its tests only (no JUCE), and only the
# test suites named "...Concurrency".
TSAN_BUILD_DIR="${PELN_TSAN_BUILD_DIR:-$PELN_ROOT/build-tsan}"
peln_configure_and_build_tsan "$TSAN_BUILD_DIR"
cd "$TSAN_BUILD_DIR"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -R 'Concurrency\.'

# The editor's views against a live limiter, and the processor's threads
# against each other (hand-over, both bypasses, state restore, preparation),
# under ThreadSanitizer with JUCE.
TSAN_EDITOR_BUILD_DIR="${PELN_TSAN_EDITOR_BUILD_DIR:-$PELN_ROOT/build-tsan-editor}"
peln_configure_and_build_tsan_editor "$TSAN_EDITOR_BUILD_DIR"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$TSAN_EDITOR_BUILD_DIR/tests/plugin_thread_tests" --gtest_filter='*Concurrency.*'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$TSAN_EDITOR_BUILD_DIR/tests/editor_tests" --gtest_filter='*Concurrency.*'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "$TSAN_EDITOR_BUILD_DIR/tests/dsp_juce_tests" --gtest_filter='*Concurrency.*'

# Every test once more under AddressSanitizer (with leak checking) and UBSan,
# in a clang build. Our code stops at its first report; JUCE's reports are
# suppressed by name only where tests/sanitizer/ubsan.supp says why. Ardour
# cannot load a plug-in whose sanitizer run time it lacks, so the Ardour scene
# runs in the plain build only.
ASAN_BUILD_DIR="${PELN_ASAN_BUILD_DIR:-$PELN_ROOT/build-asan}"
peln_configure_and_build_asan "$ASAN_BUILD_DIR"
cd "$ASAN_BUILD_DIR"
ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PELN_ROOT/tests/sanitizer/ubsan.supp ${UBSAN_OPTIONS:-}" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -E '^ardour_scene$'

# The readers of project data, fuzzed for a bounded time.
FUZZ_BUILD_DIR="${PELN_FUZZ_BUILD_DIR:-$PELN_ROOT/build-fuzz}"
peln_build_and_run_fuzzers "$FUZZ_BUILD_DIR"
