#!/bin/sh
# Runs one libFuzzer target on a copy of its seed corpus.
#   scripts/fuzz.sh <target> <seed-corpus-dir> [seconds]
set -e
cd "$(dirname "$0")/.."
target=$1; corpus=$2; secs=${3:-120}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DZEL_FUZZ=ON -DZEL_TESTS=OFF -DZEL_BENCH=OFF >/dev/null
cmake --build build/fuzz --target "$target"
work=build/fuzz/corpus-$target
mkdir -p "$work" build/fuzz/crashes-$target
cp -n "$corpus"/* "$work"/ 2>/dev/null || true
build/fuzz/fuzz/"$target" -max_total_time="$secs" -artifact_prefix=build/fuzz/crashes-$target/ "$work"
