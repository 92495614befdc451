#!/usr/bin/env bash
# Builds everything and runs every test: the host side natively, the Windows side through Wine.
#
#   scripts/test.sh [ctest arguments...]
#
# BUILD_ROOT (default: build) holds both build trees; the Windows tree also holds the Wine
# prefix. Exits non-zero when any build step or test fails.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
bash scripts/setup.sh

build_root=${BUILD_ROOT:-build}
jobs=$(nproc)

cmake -S . -B "$build_root/host" -G Ninja >/dev/null
cmake --build "$build_root/host" -j "$jobs"

cmake -S . -B "$build_root/windows" -G Ninja --toolchain cmake/mingw-w64.cmake \
  -DZOBRIN_HOST_TOOL="$repo/$build_root/host/tools/zobrin-onefile/zobrin-onefile" >/dev/null
cmake --build "$build_root/windows" -j "$jobs"

# One Wine session for the whole run, ended whatever happens.
trap 'scripts/wine-session.sh stop "$build_root/windows"' EXIT
scripts/wine-session.sh start "$build_root/windows"

status=0
ctest --test-dir "$build_root/host" --output-on-failure -j "$jobs" "$@" </dev/null || status=1
# Wine now and then fails a process start under load with an internal error of its own; a
# Windows test that fails is run once more, and both attempts are shown.
ctest --test-dir "$build_root/windows" --output-on-failure -j "$jobs" --repeat until-pass:2 "$@" </dev/null || status=1
exit $status
