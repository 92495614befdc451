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

windows=$build_root/windows
# The label of the Windows tests that start processes of their own (cmake/wine.cmake).
starts_processes=starts_processes
# The others run once: whatever fails there is the code's fault.
ctest --test-dir "$windows" --output-on-failure -j "$jobs" -LE "$starts_processes" "$@" </dev/null || status=1
# Wine now and then fails a process start under load with an internal error of its own. A test
# that starts processes and fails (its output is shown in full above) runs once more, and the
# run says so.
if ! ctest --test-dir "$windows" --output-on-failure -j "$jobs" -L "$starts_processes" "$@" </dev/null; then
  failed=$(cut -d: -f2- "$windows/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | paste -sd ' ' || true)
  echo "test.sh: RETRYING once, since Wine may fail a process start under load: $failed"
  if ctest --test-dir "$windows" --output-on-failure -j "$jobs" --rerun-failed </dev/null; then
    echo "test.sh: RETRIED, failed at first and passed at the second attempt: $failed"
  else
    status=1
  fi
fi
exit $status
