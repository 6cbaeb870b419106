#!/bin/sh
# The main job on the bundled example (expects a build in build/).
set -e
cd "$(dirname "$0")/.."
build/bin/toolconf-demo examples/sample.cfg build/sample-out.cfg
