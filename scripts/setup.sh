#!/bin/sh
# Installs what the build needs on a Debian 12 machine (when missing),
# then configures and builds into build/.
#   scripts/setup.sh [extra cmake arguments...]
set -e
cd "$(dirname "$0")/.."

PACKAGES="g++ cmake ninja-build make binutils libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev llvm qt6-base-dev fonts-dejavu-core"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    echo "installing:$missing"
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
fi

cmake -S . -B build -G Ninja "$@"
cmake --build build
