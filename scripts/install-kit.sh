#!/usr/bin/env bash
# Builds everything, packs the Linux archive (scripts/package.sh) and unpacks it into PREFIX, as
# a user unpacks the download: PREFIX/bin/zobrin-onefile, PREFIX/share/zobrin-onefile/ and
# PREFIX/lib/cmake/ZobrinOnefile/, ready for `PREFIX/bin/zobrin-onefile build`.
#
#   scripts/install-kit.sh BUILD_ROOT PREFIX
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build_root=${1:?build root} prefix=${2:?install prefix}

scripts/package.sh "$build_root" linux >/dev/null
archive=$(sed -n 's/^ZOBRIN_LINUX_ARCHIVE:INTERNAL=//p' "$build_root/windows/CMakeCache.txt")
mkdir -p "$prefix"
# The archive holds one directory, named after it; its content goes into PREFIX.
tar -xzf "$archive" -C "$prefix" --strip-components=1
