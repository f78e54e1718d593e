#!/usr/bin/env bash
# Deep fuzzing runs, for longer than CI has time for.
#
#   scripts/fuzz.sh [--minutes N] [--jobs N] [--no-keep]
#
# Builds the fuzzers (in build-fuzz-deep, or PELN_FUZZ_BUILD_DIR), runs the
# three of them at once for N minutes (default 15), each on N processes
# (default 2), starting from fuzz/corpus/ and the seeds, then merges what they
# found that adds coverage into fuzz/corpus/NAME (unless --no-keep), ready to
# be committed so that CI's short runs start where this one ended. Exits
# non-zero on any finding, which is left in the build folder's findings/.
set -euo pipefail
PELN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export PELN_ROOT
source "$PELN_ROOT/scripts/deps.sh"

minutes=15 jobs=2 keep=1
while [ $# -gt 0 ]; do
    case "$1" in
        --minutes) minutes="$2"; shift 2 ;;
        --jobs) jobs="$2"; shift 2 ;;
        --no-keep) keep=0; shift ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "scripts/fuzz.sh: unknown option '$1' (scripts/fuzz.sh --help shows the usage)" >&2; exit 2 ;;
    esac
done
case "$minutes$jobs" in
    *[!0-9]*) echo "scripts/fuzz.sh: --minutes and --jobs take whole numbers" >&2; exit 2 ;;
esac

peln_install_deps
build_dir="${PELN_FUZZ_BUILD_DIR:-$PELN_ROOT/build-fuzz-deep}"
peln_build_fuzzers "$build_dir"
status=0
peln_run_fuzzers "$build_dir" $((minutes * 60)) "$jobs" || status=$?

if [ "$keep" -eq 1 ]; then
    for name in "${peln_fuzzers[@]}"; do
        mkdir -p "$PELN_ROOT/fuzz/corpus/$name"
        "$build_dir/${name}_fuzzer" -merge=1 -timeout=25 -rss_limit_mb=2048 -malloc_limit_mb=256 \
            "$PELN_ROOT/fuzz/corpus/$name" "$build_dir/corpus/$name" > "$build_dir/merge-$name.log" 2>&1
        echo "== $name: fuzz/corpus/$name holds $(ls "$PELN_ROOT/fuzz/corpus/$name" | wc -l) files"
    done
fi
exit "$status"
