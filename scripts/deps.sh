#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the harness use,
# skipping what is already present. Sourced by test.sh and run.sh.
peln_install_deps() {
    local packages=(
        cmake ninja-build g++ ccache pkg-config clang libclang-rt-14-dev
        libgtest-dev libgmock-dev libbenchmark-dev libboost-dev libsoxr-dev libebur128-dev python3-numpy python3-scipy
        juce-modules-source fst-dev fonts-open-sans
        libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev libasound2-dev
        libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
        xvfb xauth openbox imagemagick x11-utils xdotool sox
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

# A ThreadSanitizer build of the signal-processing library and its tests.
peln_configure_and_build_tsan() {
    local build_dir="$1"
    local generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        cmake -S "$PELN_ROOT" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
            -DPELN_SANITIZE_THREAD=ON -DPELN_BUILD_PLUGIN=OFF -DPELN_BUILD_BENCH=OFF
    fi
    cmake --build "$build_dir" --parallel "$(nproc)" --target dsp_tests
}

# The same with the plug-in's shared code: only the editor tests, whose
# concurrency suite reads a live limiter's histories from the views.
peln_configure_and_build_tsan_editor() {
    local build_dir="$1"
    local generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    if [ ! -f "$build_dir/CMakeCache.txt" ]; then
        cmake -S "$PELN_ROOT" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
            -DPELN_SANITIZE_THREAD=ON -DPELN_BUILD_BENCH=OFF
    fi
    cmake --build "$build_dir" --parallel "$(nproc)" --target editor_tests
}
