#!/bin/sh
# Set-up, a sanitizer build of everything into build-asan/ (programs, tests,
# benchmarks, the fuzz targets' corpus replays), and the whole test suite.
set -e
cd "$(dirname "$0")/.."
scripts/setup.sh tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
