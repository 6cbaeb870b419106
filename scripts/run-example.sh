#!/bin/sh
# Set-up, a build into build/, and the main job on the bundled example.
set -e
cd "$(dirname "$0")/.."
scripts/setup.sh
exec examples/run.sh
