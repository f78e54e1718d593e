#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the harness use,
# skipping what is already present. Sourced by test.sh and run.sh.
peln_install_deps() {
    local packages=(
        cmake ninja-build g++ ccache pkg-config clang libclang-rt-14-dev
        libgtest-dev libgmock-dev libbenchmark-dev libboost-dev libsoxr-dev libebur128-dev
        juce-modules-source fst-dev fonts-open-sans
        libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev libasound2-dev
        libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
        xvfb xauth openbox imagemagick x11-utils xdotool sox
        x42-plugins # x42-dpl, the peer limiter the speed benchmark measures against
        lsp-plugins-lv2 drascula-music # LSP's stereo limiter, the other peer; real music for the long ceiling table
        # The plug-in in a real host: Ardour 7 headless, driven by Python.
        ardour python3
    )
    local missing=()
    local p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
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

peln_configure_and_build() {
    local build_dir="$1"
    shift
    local generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        cmake -S "$PELN_ROOT" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "$@"
    fi
    cmake --build "$build_dir" --parallel "$(nproc)"
}

# A ThreadSanitizer build in $1, with the plug-in's shared code when $2 is ON
# (OFF: the signal-processing library alone), of the targets that follow.
peln_configure_and_build_tsan_targets() {
    local build_dir="$1"
    local with_plugin="$2"
    shift 2
    local generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        cmake -S "$PELN_ROOT" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
            -DPELN_SANITIZE_THREAD=ON -DPELN_BUILD_PLUGIN="$with_plugin" -DPELN_BUILD_BENCH=OFF
    fi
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

# The libFuzzer targets of the state-block and session readers: a clang build
# of only what they need, seeded with valid blocks made in the build, each run
# for a bounded time (PELN_FUZZ_SECONDS, 60 by default), all three at once.
# Fails on any finding: a crash, a sanitizer report, a hang or an outsized
# allocation.
peln_fuzz_corpus() {
    case "$1" in
        limiting_session) echo corpus-session ;;
        state_block) echo corpus-state ;;
        history_record) echo corpus-history ;;
    esac
}

peln_build_and_run_fuzzers() {
    local build_dir="$1"
    local seconds="${PELN_FUZZ_SECONDS:-60}"
    local generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        cmake -S "$PELN_ROOT/fuzz" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
    fi
    cmake --build "$build_dir" --parallel "$(nproc)"

    (
        cd "$build_dir"
        mkdir -p findings
        ./make_fuzz_seeds corpus-session corpus-state corpus-history
        local pids=() name status=0
        for name in limiting_session state_block history_record; do
            ./"${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
                -print_final_stats=1 -artifact_prefix=findings/"$name"- "$(peln_fuzz_corpus "$name")" > "fuzz-$name.log" 2>&1 &
            pids+=($!)
        done
        for pid in "${pids[@]}"; do
            wait "$pid" || status=1
        done
        for name in limiting_session state_block history_record; do
            echo "== $name: $(grep -E '^stat::number_of_executed_units' "fuzz-$name.log" | awk '{print $2}') executions," \
                "corpus $(ls "$(peln_fuzz_corpus "$name")" | wc -l) files"
        done
        if [ "$status" -ne 0 ]; then
            echo "fuzzing found a fault; see $build_dir/fuzz-*.log and $build_dir/findings/" >&2
            tail -n 40 fuzz-*.log >&2
        fi
        exit "$status"
    )
}
