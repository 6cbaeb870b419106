#!/bin/sh
# Generates one makefile of N targets (default 10000) with up-to-date
# files in a temporary folder, then times zelmake -q and GNU make -q on
# it in the same run.
#   tools/zelmake/bench/compare_gnu_make.sh [targets] [zelmake program]
set -e
n=${1:-10000}
here=$(cd "$(dirname "$0")/../../.." && pwd)
zelmake=${2:-$here/build/bin/zelmake}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

awk -v n="$n" 'BEGIN {
    printf "CC = cc\nall:"
    for (i = 0; i < n; i++) { printf " t%d.o", i; if (i % 8 == 7) printf " \\\n " }
    printf "\n\t$(CC) -o all $?\n"
    for (i = 0; i < n; i++) printf "t%d.o: t%d.c t%d.h\n\t$(CC) -c t%d.c -o $@\n", i, i, i, i
}' > Makefile
for f in c h; do awk -v n="$n" -v s="$f" 'BEGIN { for (i = 0; i < n; i++) printf "t%d.%s\n", i, s }' ; done | xargs touch -d '2020-01-01 00:00:00'
awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "t%d.o\n", i }' | xargs touch -d '2020-01-02 00:00:00'
touch -d '2020-01-03 00:00:00' all

elapsed() {
    start=$(date +%s.%N)
    set +e
    "$@" > /dev/null 2>&1
    status=$?
    set -e
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v st="$status" 'BEGIN { printf "%.3f s (exit status %d)\n", e - s, st }'
}
echo "targets: $n"
echo "zelmake -q:  $(elapsed "$zelmake" -q)"
echo "make -r -q:  $(elapsed make -r -q)"
