#!/bin/sh
# The main job on the bundled example (expects a build in build/): the
# example project is made in build/example from examples/hello and built
# with kivbuild, whose steps assemble the sources with zelasm.so in process:
# the first build assembles everything, the second finds everything up to
# date, the third reassembles only the source that changed.
set -e
cd "$(dirname "$0")/.."
top=$(pwd)
out=build/example
rm -rf "$out"
mkdir -p "$out"
cp examples/hello/*.s examples/hello/*.inc "$out"/
{ cat examples/hello/hello.desc; echo "var path\$zelasm $top/build/bin/"; } > "$out/hello.desc"
build/bin/kiv-fixture "$out/hello.kiv" "$out/hello.desc"
# zellib is run by name.
PATH="$top/build/bin:$PATH"
export PATH
echo "--- first build"
build/bin/kivbuild -d -v Debug "$out/hello.kiv"
echo "--- second build"
build/bin/kivbuild -d -v Debug "$out/hello.kiv"
echo "--- a source changes: only it is reassembled, and the library joined again"
# File times are whole seconds: the earlier files are dated back explicitly.
now=$(date +%s)
touch -d "@$((now - 1200))" "$out"/*.s "$out"/*.inc
touch -d "@$((now - 600))" "$out"/Debug/*
touch -d "@$now" "$out/table.s"
build/bin/kivbuild -d -v Debug "$out/hello.kiv"
echo "--- members of $out/Debug/hello.a:"
build/bin/zellib -l -s "$out/Debug/hello.a"
build/bin/toolconf-demo examples/sample.cfg build/sample-out.cfg
