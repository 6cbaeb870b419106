#!/bin/sh
# The main job on the bundled example (expects a build in build/, or in the
# build folder given): the example project is made in <build>/example from
# examples/hello and built with kivbuild, whose steps assemble the sources
# with zelasm.so in process, join the objects with zellib and link the
# image with zellink (the library hello.a and the image hello.elf, the
# project's build target): the first build makes everything, the second finds
# everything up to date, the third reassembles only the source that
# changed and links again. Then zelsd debugs the image on the simulator
# with the example's command file, and the window debugger RUK, offscreen,
# does the same through its start-up script: the command window's output
# is logged to ruk.log, which must show RUK stopped at line 18 of main.s.
set -e
cd "$(dirname "$0")/.."
top=$(pwd)
build=${1:-build}
case $build in /*) ;; *) build="$top/$build" ;; esac
bin="$build/bin"
out=$build/example
rm -rf "$out"
mkdir -p "$out"
cp examples/hello/*.s examples/hello/*.inc examples/hello/debug.cmd examples/hello/ruk.cmd "$out"/
{ cat examples/hello/hello.desc; echo "var path\$zelasm $bin/"; } > "$out/hello.desc"
"$bin/kiv-fixture" "$out/hello.kiv" "$out/hello.desc"
# zellib and zellink are run by name.
PATH="$bin:$PATH"
export PATH
# A build that made nothing it should have ends the job, naming the step.
fail() {
    echo "$1: $2" >&2
    exit 1
}
made() {
    for f in hello.a hello.elf; do
        [ -f "$out/Debug/$f" ] || fail "$1" "Debug/$f was not made"
    done
}
stamps() { stat -c %y "$out/Debug/hello.a" "$out/Debug/hello.elf"; }
echo "--- first build"
"$bin/kivbuild" -d -v Debug "$out/hello.kiv" hello.a hello.elf
made "first build"
first=$(stamps)
echo "--- second build"
"$bin/kivbuild" -d -v Debug "$out/hello.kiv" hello.a hello.elf
made "second build"
[ "$(stamps)" = "$first" ] || fail "second build" "the library or the image was made again"
echo "--- a source changes: only it is reassembled, the library joined and the image linked again"
# File times are whole seconds: the earlier files are dated back explicitly.
now=$(date +%s)
touch -d "@$((now - 1200))" "$out"/*.s "$out"/*.inc
touch -d "@$((now - 600))" "$out"/Debug/*
touch -d "@$now" "$out/table.s"
"$bin/kivbuild" -d -v Debug "$out/hello.kiv" hello.a hello.elf
made "third build"
for f in hello.a hello.elf; do
    if [ "$out/table.s" -nt "$out/Debug/$f" ]; then fail "third build" "Debug/$f is older than the changed table.s"; fi
done
echo "--- members of $out/Debug/hello.a:"
"$bin/zellib" -l -s "$out/Debug/hello.a"
echo "--- zelsd debugs $out/Debug/hello.elf on the simulator"
(cd "$out" && "$bin/zelsd" -zelulate -script debug.cmd Debug/hello.elf </dev/null)
"$bin/toolconf-demo" examples/sample.cfg "$build/sample-out.cfg"
echo "--- RUK debugs $out/Debug/hello.elf on the simulator (offscreen)"
mkdir -p "$build/ruk-config"
(cd "$out" && QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$build/ruk-config" \
    timeout 60 "$bin/RUK" -nologo -script ruk.cmd </dev/null >ruk.out 2>&1) || {
    cat "$out/ruk.out" >&2
    echo "RUK failed" >&2
    exit 1
}
cat "$out/ruk.log"
grep -q "^| Stopped at breakpoint 1 at #main line 18 of .*main.s" "$out/ruk.log"
echo "RUK stopped at line 18 of main.s"
