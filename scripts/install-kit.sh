#!/usr/bin/env bash
# Builds everything (host and Windows, as scripts/test.sh does) and installs the build tool and
# the launcher kit into one prefix, ready for `PREFIX/bin/zobrin-onefile build`.
#
#   scripts/install-kit.sh BUILD_ROOT PREFIX
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build_root=${1:?build root} prefix=${2:?install prefix}
jobs=$(nproc)

cmake -S . -B "$build_root/host" -G Ninja >/dev/null
cmake --build "$build_root/host" -j "$jobs" >/dev/null
cmake -S . -B "$build_root/windows" -G Ninja --toolchain cmake/mingw-w64.cmake \
  -DZOBRIN_HOST_TOOL="$repo/$build_root/host/tools/zobrin-onefile/zobrin-onefile" >/dev/null
cmake --build "$build_root/windows" -j "$jobs" >/dev/null
cmake --install "$build_root/host" --prefix "$prefix" >/dev/null
cmake --install "$build_root/windows" --prefix "$prefix" >/dev/null
