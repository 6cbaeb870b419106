#!/bin/sh
# Set-up, a build of the programs into build/, and the main job on the
# bundled example.
set -e
cd "$(dirname "$0")/.."
scripts/setup.sh main
exec examples/run.sh
