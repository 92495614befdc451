#!/usr/bin/env bash
# Configures and builds both trees: BUILD_ROOT/host (native: the build tool, portable tests) and
# BUILD_ROOT/windows (mingw-w64: the launcher templates, the Windows tests, the examples), the
# latter given the host build's tool.
#
#   scripts/build.sh BUILD_ROOT
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build_root=${1:?build root}
jobs=$(nproc)

cmake -S . -B "$build_root/host" -G Ninja >/dev/null
cmake --build "$build_root/host" -j "$jobs"
host_tool=$(cd "$build_root/host" && pwd)/tools/zobrin-onefile/zobrin-onefile
cmake -S . -B "$build_root/windows" -G Ninja --toolchain cmake/mingw-w64.cmake -DZOBRIN_HOST_TOOL="$host_tool" >/dev/null
cmake --build "$build_root/windows" -j "$jobs"
