#!/bin/sh
# Installs what a build needs on a Debian 12 machine (when missing), then
# configures and builds one build folder:
#   scripts/setup.sh main [targets...]    the programs, into build/
#   scripts/setup.sh tests [targets...]   everything with the sanitizers, into build-asan/
#   scripts/setup.sh fuzz [targets...]    the libFuzzer targets with clang, into build-fuzz/
# Without targets the whole folder is built.
set -e
cd "$(dirname "$0")/.."
kind=${1:?"usage: scripts/setup.sh main|tests|fuzz [targets...]"}
shift

# libxkbcommon-dev answers the keyboard library lookup of Qt's cmake files,
# which otherwise reports "Could NOT find XKB" for every folder using Qt.
PACKAGES="g++ cmake ninja-build make binutils ccache qt6-base-dev libxkbcommon-dev libqt6svg6 breeze-icon-theme fonts-dejavu-core"
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev llvm lld python3"
FUZZ_PACKAGES="clang libclang-rt-14-dev llvm"

case $kind in
main)
    want=$PACKAGES
    folder=build
    config="-DZEL_TESTS=OFF -DZEL_BENCH=OFF -DZEL_SANITIZE=OFF -DZEL_FUZZ=OFF -DZEL_UNITY=OFF"
    ;;
tests)
    want="$PACKAGES $TEST_PACKAGES"
    folder=build-asan
    config="-DZEL_TESTS=ON -DZEL_BENCH=ON -DZEL_SANITIZE=ON -DZEL_FUZZ=OFF -DZEL_UNITY=ON"
    ;;
fuzz)
    want="$PACKAGES $FUZZ_PACKAGES"
    folder=build-fuzz
    config="-DZEL_TESTS=OFF -DZEL_BENCH=OFF -DZEL_SANITIZE=OFF -DZEL_FUZZ=ON -DZEL_UNITY=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"
    ;;
*)
    echo "usage: scripts/setup.sh main|tests|fuzz [targets...]" >&2
    exit 2
    ;;
esac

missing=""
for p in $want; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    echo "installing:$missing"
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
fi

# The options are given every time, so that a folder never keeps another
# job's settings in its cache.
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $config
if [ $# -gt 0 ]; then
    cmake --build "$folder" --target "$@"
else
    cmake --build "$folder"
fi
