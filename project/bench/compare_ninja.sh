#!/bin/sh
# The no-op build of N sources (default 10000), each assembled into an
# object and all objects linked, made once as a kivbuild project and once
# as the equivalent ninja build file in a temporary folder; then R paired
# runs (default 21) of each on the up-to-date files, pinned to two cores,
# and the medians of their wall and CPU times (user + system).
#   project/bench/compare_ninja.sh [sources] [runs] [build folder]
set -e
n=${1:-10000}
runs=${2:-21}
here=$(cd "$(dirname "$0")/../.." && pwd)
bin=${3:-$here/build}/bin
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir -p src/Debug Debug

awk -v n="$n" 'BEGIN {
    print "variant Debug"
    print "pattern assemble\n  in Sources <base|*>.s\n  out Objects <base>.o\n  cmd touch <base>.o\nend"
    print "pattern link\n  in Objects <obj|*.o>\n  out Images app.img\n  cmd touch app.img\nend"
    for (i = 0; i < n; i++) printf "file src/f%d.s\n", i
}' > b.desc
awk -v n="$n" 'BEGIN {
    print "rule assemble\n  command = touch $out\nrule link\n  command = touch $out"
    for (i = 0; i < n; i++) printf "build src/Debug/f%d.o: assemble src/f%d.s\n", i, i
    printf "build Debug/app.img: link"
    for (i = 0; i < n; i++) printf " src/Debug/f%d.o", i
    print "\ndefault Debug/app.img"
}' > build.ninja
awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "src/f%d.s\n", i }' | xargs touch -d '2020-01-01 00:00:00'
"$bin/kiv-fixture" b.kiv b.desc
# ninja records the commands it ran: one real build first.
ninja > /dev/null
"$bin/kivbuild" -v Debug b.kiv app.img > /dev/null
echo "sources: $n"

# Paired runs, the order swapped every run; the times are the kernel's
# accounting of each child.
cat > pair.py << 'END'
import os, statistics, sys, time
runs, kivbuild = int(sys.argv[1]), sys.argv[2]
cmds = {"kivbuild": [kivbuild, "-v", "Debug", "b.kiv", "app.img"], "ninja": ["ninja"]}
wall = {k: [] for k in cmds}
cpu = {k: [] for k in cmds}
for r in range(runs):
    for k in sorted(cmds, reverse=r % 2 == 1):
        t0 = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            out = os.open(os.devnull, os.O_WRONLY)
            os.dup2(out, 1)
            os.execvp("taskset", ["taskset", "-c", "0,1"] + cmds[k])
        _, status, usage = os.wait4(pid, 0)
        wall[k].append(time.perf_counter() - t0)
        cpu[k].append(usage.ru_utime + usage.ru_stime)
        if status:
            sys.exit(k + " failed")
m = {k: (statistics.median(wall[k]), statistics.median(cpu[k])) for k in cmds}
print(f"runs: {runs}")
for k in cmds:
    print(f"{k:9} wall {m[k][0] * 1000:7.1f} ms  cpu {m[k][1] * 1000:7.1f} ms")
print(f"kivbuild / ninja: wall {m['kivbuild'][0] / m['ninja'][0]:.2f}, cpu {m['kivbuild'][1] / m['ninja'][1]:.2f}")
END
python3 pair.py "$runs" "$bin/kivbuild"
