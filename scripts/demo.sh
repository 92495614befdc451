#!/usr/bin/env bash
# Builds everything, unpacks the Linux archive (the kit a user downloads) into a fresh prefix,
# packs the hello example into one executable with that kit's `zobrin-onefile build`, and runs
# it under Wine with this script's arguments, showing its output and exit status.
#
#   scripts/demo.sh [ARGUMENT...]        for example: scripts/demo.sh "two words" --exit 7
#
# BUILD_ROOT (default: build) holds the host and Windows build trees, as for scripts/test.sh.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
bash scripts/setup.sh

build_root=${BUILD_ROOT:-build}
prefix="$repo/$build_root/demo/prefix"

echo "== building everything, packing the Linux archive and unpacking it into $prefix"
rm -rf "$prefix"
scripts/install-kit.sh "$build_root" "$prefix"

echo "== packing examples/hello with zobrin-onefile build"
hello_exe="$repo/$build_root/demo/hello.exe"
"$prefix/bin/zobrin-onefile" build "$build_root/windows/examples/hello/app" --main hello.dll -o "$hello_exe" \
  --product "Zobrin Hello" --description "Hello, packed into one file"

echo "== running hello.exe $*"
trap 'scripts/wine-session.sh stop "$build_root/windows"' EXIT
scripts/wine-session.sh start "$build_root/windows"
status=0
"$build_root/windows/wine-run" "$hello_exe" "$@" </dev/null || status=$?
# Wine hands Linux only the low 8 bits of the Windows exit status.
echo "== hello.exe ended with exit status $status"
