#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the harness use,
# skipping what is already present. Sourced by test.sh and run.sh.
peln_install_deps() {
    local packages=(
        cmake ninja-build g++ ccache pkg-config clang libclang-rt-14-dev
        libgtest-dev libgmock-dev libbenchmark-dev libboost-dev libsoxr-dev libebur128-dev libexpat1-dev
        juce-modules-source fst-dev fonts-open-sans
        libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev libasound2-dev
        libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
        xvfb xauth openbox imagemagick x11-utils xdotool sox
        x42-plugins # x42-dpl, the peer limiter the speed benchmark measures against
        lsp-plugins-lv2 drascula-music # LSP's stereo limiter, the other peer; real music for the long ceiling table
        # The plug-in in a real host: Ardour 7 headless, driven by Python.
        ardour python3
    )
    # One query for all of them (one a package took a third of a second).
    # It fails for a package it does not know, which is then missing.
    local installed missing=()
    local p
    installed=" $({ dpkg-query -W -f='${Status} ${Package}\n' "${packages[@]}" 2>/dev/null || true; } |
        sed -n 's/^install ok installed //p' | tr '\n' ' ')"
    for p in "${packages[@]}"; do
        [[ "$installed" == *" $p "* ]] || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures the build folder $2 from the source folder $1 with the options
# that follow, once: a folder that was configured keeps its settings.
peln_configure_once() {
    local source_dir="$1" build_dir="$2"
    shift 2
    local generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        cmake -S "$source_dir" -B "$build_dir" "${generator[@]}" "$@"
    fi
}

peln_configure_and_build() {
    local build_dir="$1"
    shift
    peln_configure_once "$PELN_ROOT" "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
    peln_build_showing_work "$build_dir" --parallel "$(nproc)"
}

# Builds as peln_configure_and_build does, unless nothing in the checkout has changed since the last build that
# succeeded here and the files named after the folder are there: then it does nothing, without the twentieth of a
# second that even an up-to-date build takes to find so. A change is a file newer than the stamp of that build
# (an added or removed file makes its folder newer); the stamp is taken before the build starts, so an edit
# made while it runs is seen next time. Changes outside the checkout, such as updated system libraries, wait
# for the next build made by other means (./test.sh).
peln_build_unless_unchanged() {
    local build_dir="$1"
    shift
    local stamp="$build_dir/.peln-built" f missing=0
    if [ -f "$stamp" ] && [ -z "$(find "$PELN_ROOT" \( -name .git -o -path "$PELN_ROOT/build*" -o -path "$build_dir" \
        -o -path "$PELN_ROOT/out" \) -prune -o -newer "$stamp" -print -quit)" ]; then
        for f in "$@"; do
            [ -e "$f" ] || missing=1
        done
        [ "$missing" = 1 ] || return 0
    fi
    mkdir -p "$build_dir"
    touch "$build_dir/.peln-building"
    peln_configure_and_build "$build_dir" || return
    mv -f "$build_dir/.peln-building" "$stamp"
}

# Builds, passing on what the build prints except the two lines of an
# up-to-date build (the check of the globbed source folders, and "no work to
# do"), so a build with nothing to do prints nothing and one with work shows
# it as it happens.
peln_build_showing_work() {
    local build_dir="$1"
    shift
    # grep fails when it passes nothing on, which is the quiet success: the status is the build's.
    cmake --build "$build_dir" "$@" 2>&1 |
        { grep --line-buffered -v -x -E '\[0/[0-9]+\] Re-checking globbed directories\.\.\.|ninja: no work to do\.' || true; }
    return "${PIPESTATUS[0]}"
}

# A ThreadSanitizer build in $1, with the plug-in's shared code when $2 is ON
# (OFF: the signal-processing library alone), of the targets that follow.
peln_configure_and_build_tsan_targets() {
    local build_dir="$1"
    local with_plugin="$2"
    shift 2
    peln_configure_once "$PELN_ROOT" "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
        -DPELN_SANITIZE_THREAD=ON -DPELN_BUILD_PLUGIN="$with_plugin" -DPELN_BUILD_BENCH=OFF
    cmake --build "$build_dir" --parallel "$(nproc)" --target "$@"
}

# A ThreadSanitizer build of the signal-processing library and its tests.
peln_configure_and_build_tsan() {
    peln_configure_and_build_tsan_targets "$1" OFF dsp_tests
}

# The same with the plug-in's shared code: the editor tests, whose
# concurrency suite reads a live limiter's histories from the views, the
# loudness meter's concurrency test, and the processor's thread tests (built
# without the allocation counter, which ThreadSanitizer cannot sit beside).
peln_configure_and_build_tsan_editor() {
    peln_configure_and_build_tsan_targets "$1" ON editor_tests dsp_juce_tests plugin_thread_tests
}

# Everything once more, built by clang with AddressSanitizer and UBSan (so that
# CI compiles the project with both compilers), without the benchmarks.
peln_configure_and_build_asan() {
    local build_dir="$1"
    peln_configure_once "$PELN_ROOT" "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DPELN_SANITIZE_ADDRESS=ON -DPELN_BUILD_BENCH=OFF
    cmake --build "$build_dir" --parallel "$(nproc)"
}

# The libFuzzer targets of the state-block and session readers: a clang build
# of only what they need, with AddressSanitizer and UBSan.
peln_fuzzers=(limiting_session state_block history_record)

peln_build_fuzzers() {
    local build_dir="$1"
    peln_configure_once "$PELN_ROOT/fuzz" "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
    cmake --build "$build_dir" --parallel "$(nproc)"
}

# Runs the three fuzzers at once in $1 (built by peln_build_fuzzers), each for
# $2 seconds on $3 processes, starting from the minimised corpus kept in
# fuzz/corpus/NAME and the valid blocks make_fuzz_seeds writes; what they add
# stays in $1/corpus/NAME. Fails on any finding (a crash, a sanitizer report,
# a hang of more than 25 s, far beyond the tenth of a second the slowest
# inputs take, or an outsized allocation), which is left in $1/findings/.
peln_run_fuzzers() {
    local build_dir="$1" seconds="$2" jobs="$3"
    (
        cd "$build_dir"
        rm -rf findings seeds
        mkdir -p findings seeds/limiting_session seeds/state_block seeds/history_record
        ./make_fuzz_seeds seeds/limiting_session seeds/state_block seeds/history_record
        local pids=() name status=0 parallel=()
        [ "$jobs" -gt 1 ] && parallel=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
        for name in "${peln_fuzzers[@]}"; do
            mkdir -p corpus/"$name"
            cp -n "$PELN_ROOT/fuzz/corpus/$name"/* seeds/"$name"/* corpus/"$name"/ 2>/dev/null || true
            ./"${name}_fuzzer" "${parallel[@]}" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
                -malloc_limit_mb=256 -print_final_stats=1 -artifact_prefix=findings/"$name"- \
                corpus/"$name" > "fuzz-$name.log" 2>&1 &
            pids+=($!)
        done
        for pid in "${pids[@]}"; do
            wait "$pid" || status=1
        done
        for name in "${peln_fuzzers[@]}"; do
            # One process prints its final statistics; forked runs only their progress lines.
            local executions
            executions=$(grep -E '^stat::number_of_executed_units' "fuzz-$name.log" | awk '{print $2}')
            [ -n "$executions" ] || executions=$(grep -oE '^#[0-9]+' "fuzz-$name.log" | tail -n 1 | tr -d '#')
            echo "== $name: ${executions:-0} executions" \
                "in ${seconds} s on $jobs process(es), corpus $(ls corpus/"$name" | wc -l) files"
        done
        if [ "$status" -ne 0 ] || [ -n "$(ls findings)" ]; then
            echo "fuzzing found a fault; see $build_dir/fuzz-*.log and $build_dir/findings/" >&2
            tail -n 40 fuzz-*.log >&2
            exit 1
        fi
    )
}

# What CI runs: each fuzzer for PELN_FUZZ_SECONDS (60 by default) on one process.
peln_build_and_run_fuzzers() {
    peln_build_fuzzers "$1"
    peln_run_fuzzers "$1" "${PELN_FUZZ_SECONDS:-60}" 1
}
