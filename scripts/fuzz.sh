#!/bin/sh
# Builds the libFuzzer targets with clang into build-fuzz/. With a target
# and a seed corpus, builds that target alone and runs it on a copy of the
# corpus (their corpora replay as tests in the test build).
#   scripts/fuzz.sh                                   build every target
#   scripts/fuzz.sh <target> <seed-corpus-dir> [seconds]
set -e
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
    exec scripts/setup.sh fuzz zel_fuzzers
fi
target=$1
corpus=${2:?"usage: scripts/fuzz.sh [<target> <seed-corpus-dir> [seconds]]"}
secs=${3:-120}
scripts/setup.sh fuzz "$target" >/dev/null
work=build-fuzz/corpus-$target
mkdir -p "$work" build-fuzz/crashes-$target
cp -n "$corpus"/* "$work"/ 2>/dev/null || true
build-fuzz/fuzz/"$target" -max_total_time="$secs" -artifact_prefix=build-fuzz/crashes-$target/ "$work"
