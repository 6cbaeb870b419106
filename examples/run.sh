#!/bin/sh
# The main job on the bundled example (expects a build in build/): the
# example project is made in build/example from examples/hello and built
# with kivbuild: the first build does the work, the second finds everything
# up to date, the third rebuilds after a source changed.
set -e
cd "$(dirname "$0")/.."
out=build/example
rm -rf "$out"
mkdir -p "$out"
cp examples/hello/*.src "$out"/
build/bin/kiv-fixture "$out/hello.kiv" examples/hello/hello.desc
echo "--- first build"
build/bin/kivbuild -d -v Debug "$out/hello.kiv"
echo "--- second build"
build/bin/kivbuild -d -v Debug "$out/hello.kiv"
echo "--- a source changes: what depends on it is rebuilt"
# File times are whole seconds: the earlier files are dated back explicitly.
now=$(date +%s)
touch -d "@$((now - 1200))" "$out"/*.src
touch -d "@$((now - 600))" "$out"/Debug/*
printf 'Quill\n' > "$out/name.src"
build/bin/kivbuild -d -v Debug "$out/hello.kiv"
echo "--- $out/Debug/hello.txt:"
cat "$out/Debug/hello.txt"
build/bin/toolconf-demo examples/sample.cfg build/sample-out.cfg
