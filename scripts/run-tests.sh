#!/bin/sh
# Set-up, a sanitizer build of everything into build/, the whole test suite,
# and (where clang is present) the libFuzzer targets in build/fuzz.
set -e
cd "$(dirname "$0")/.."
scripts/setup.sh -DZEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build --output-on-failure -j "$(nproc)"
if command -v clang++ >/dev/null 2>&1; then
    cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DZEL_FUZZ=ON -DZEL_TESTS=OFF -DZEL_BENCH=OFF
    cmake --build build/fuzz --target zel_fuzzers
fi
