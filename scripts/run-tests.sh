#!/bin/sh
# Set-up, a sanitizer build of everything into build-asan/ (programs, tests,
# benchmarks, the fuzz targets' corpus replays), and the whole test suite.
# Ends with the wall times of the build and of the tests, so that every run
# shows how far it stays inside CI's limit.
cd "$(dirname "$0")/.." || exit 1
minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
start=$(date +%s)
if ! scripts/setup.sh tests; then
    echo "build failed; build wall time: $(minutes $(($(date +%s) - start)))"
    exit 1
fi
built=$(date +%s)
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)" || status=$?
tested=$(date +%s)
echo "build wall time: $(minutes $((built - start)))"
echo "tests wall time: $(minutes $((tested - built)))"
exit $status
