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

scripts/build.sh "$build_root"
# The archives that users download, for the tests of tests/kit/ (a missing archive fails its
# test). A failure here fails the run, after the tests.
status=0
scripts/package.sh "$build_root" || status=1

# One Wine session for the whole run, ended whatever happens.
trap 'scripts/wine-session.sh stop "$build_root/windows"' EXIT
scripts/wine-session.sh start "$build_root/windows"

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
