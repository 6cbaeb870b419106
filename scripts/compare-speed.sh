#!/bin/sh
# Whole-process times of the toolkit's builders and assembler next to the
# established build tools, on generated work in a temporary folder:
#   - a project of N one-step files (default 10000) plus one collecting
#     step, all up to date: kivbuild, and on the same files ninja (an
#     equivalent build.ninja) and zelmake -q and GNU make -r -q (an
#     equivalent makefile);
#   - a source of L mixed Zel instruction lines (default 100000): zelasm.
# Each figure is the median of R runs (default 7). Tools that are not
# installed are skipped.
#   scripts/compare-speed.sh [program folder] [runs] [files] [lines]
# The program folder defaults to build/bin (scripts/setup.sh main).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build/bin}" && pwd)
runs=${2:-7}
n=${3:-10000}
lines=${4:-100000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# median SECONDS-LIST: the middle of the sorted figures.
median() {
    tr ' ' '\n' | grep . | sort -n | awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] }'
}

# timed COMMAND...: the median whole-process time of runs runs, in the
# current folder, with the last run's exit status.
timed() {
    times=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s%N)
        set +e
        "$@" > /dev/null 2>&1
        status=$?
        set -e
        end=$(date +%s%N)
        times="$times $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", (e - s) / 1e9 }')"
        i=$((i + 1))
    done
    echo "$(echo "$times" | median) s (exit status $status)"
}

have() { command -v "$1" > /dev/null 2>&1; }

# ---- the project: sources made long ago, objects and the image later ----
cd "$dir"
mkdir -p project/src/Debug project/Debug
cd project
awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "src/f%d.s\n", i }' | xargs touch -d '2020-01-01 00:00:00'
{
    printf 'variant Debug\nvar build_target app.img\n'
    printf 'pattern assemble\nin Sources <base|*>.s\nout Objects <base>.o\ncmd touch <base>.o\nend\n'
    printf 'pattern link\nin Objects <obj|*.o>\nout Images app.img\ncmd touch app.img\nend\n'
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "file src/f%d.s\n", i }'
} > ../project.desc
"$bin/kiv-fixture" project.kiv ../project.desc
# Touching brings every output up to date and stamps the steps, without
# running n commands.
"$bin/kivbuild" -t project.kiv > /dev/null
awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "src/Debug/f%d.o\n", i }' | xargs touch -d '2020-01-02 00:00:00'
touch -d '2020-01-03 00:00:00' Debug/app.img

# The same graph for ninja. Generator rules need no log of an earlier run
# (a missing log entry does not make an output out of date), so ninja's
# check reads no log: that only favours it.
{
    printf 'rule assemble\n  command = touch $out\n  generator = 1\n'
    printf 'rule link\n  command = touch $out\n  generator = 1\n'
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "build src/Debug/f%d.o: assemble src/f%d.s\n", i, i }'
    printf 'build Debug/app.img: link'
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf " src/Debug/f%d.o", i }'
    printf '\ndefault Debug/app.img\n'
} > build.ninja

# And for the make utilities.
awk -v n="$n" 'BEGIN {
    printf "Debug/app.img:"
    for (i = 0; i < n; i++) { printf " src/Debug/f%d.o", i; if (i % 8 == 7) printf " \\\n " }
    printf "\n\ttouch $@\n"
    for (i = 0; i < n; i++) printf "src/Debug/f%d.o: src/f%d.s\n\ttouch $@\n", i, i
}' > Makefile

echo "no-op build of $n files plus one collecting step (median of $runs runs)"
echo "  kivbuild:       $(timed "$bin/kivbuild" project.kiv)"
if have ninja; then echo "  ninja:          $(timed ninja)"; else echo "  ninja:          not installed"; fi
echo "  zelmake -q:     $(timed "$bin/zelmake" -q)"
if have make; then echo "  make -r -q:     $(timed make -r -q)"; else echo "  make -r -q:     not installed"; fi

# ---- the source: the mix of asm/bench/whole_file_bench.cpp ----
cd "$dir"
awk -v n="$lines" 'BEGIN {
    print "        AREA code, CODE"
    for (i = 0; i < n - 2; i++) {
        k = i % 16
        if (k == 0) { block = i; printf "l%d      ADD r1, r2, r3, LSL #2\n", i }
        else if (k == 1) print "        ADD r1, r2, r3, LSL r4"
        else if (k == 2) printf "        ORR r0, r0, #0x%x\n", (i % 256) * 256
        else if (k == 3) print "        MOV r5, r6, RRX"
        else if (k == 4) printf "        BIC r2, r3, r4, ASR #%d\n", i % 31 + 1
        else if (k == 5) print "        MUL r0, r1, r2"
        else if (k == 6) print "        MLA r3, r4, r5, r6"
        else if (k == 7) print "        UMULL r0, r1, r2, r3"
        else if (k == 8) printf "        LDR r4, [r5, #%d]\n", (i % 256) * 4
        else if (k == 9) print "        STRB r4, [r5, -r6]"
        else if (k == 10) print "        LDR r0, [r1, r2, LSL #2]!"
        else if (k == 11) print "        STMFD sp!, {r4-r6, lr}"
        else if (k == 12) print "        LDMFD sp!, {r4-r6, pc}"
        else if (k == 13) printf "        CMP r1, #%d\n", i % 256
        else if (k == 14) printf "        BNE l%d\n", block
        else printf "        BL l%d\n", block
    }
    print "        END"
}' > mixed.s
echo "assembling $lines mixed instruction lines (median of $runs runs)"
asm=$(timed "$bin/zelasm" -o mixed.o mixed.s)
echo "  zelasm:         $asm, $(awk -v l="$lines" -v t="${asm%% *}" 'BEGIN { if (t > 0) printf "%.0f lines per second", l / t }')"
