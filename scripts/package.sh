#!/usr/bin/env bash
# Builds both trees (scripts/build.sh) and packs the archives that users download, with CPack,
# into BUILD_ROOT/packages/:
#
#   zobrin-onefile-VERSION-linux-ARCH.tar.gz   bin/zobrin-onefile, the launcher templates and icon,
#                                              the CMake package
#   zobrin-onefile-VERSION-windows-x64.zip     bin/zobrin-onefile.exe, the same templates, icon and
#                                              CMake package
#
#   scripts/package.sh BUILD_ROOT [linux] [windows]     (default: both)
#
# Each unpacks into a directory of its own name and works there (cmake/package-archives.cmake).
# The Windows archive takes the Windows build of the tool, BUILD_ROOT/windows/tools/
# zobrin-onefile/zobrin-onefile.exe.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build_root=${1:?build root}
shift
archives=("$@")
[ ${#archives[@]} -gt 0 ] || archives=(linux windows)

fail() { echo "package.sh: $*" >&2; exit 1; }

for archive in "${archives[@]}"; do
  [[ "$archive" =~ ^(linux|windows)$ ]] || fail "unknown archive '$archive' (linux or windows)"
done

scripts/build.sh "$build_root"
windows=$(cd "$build_root/windows" && pwd)
cached() { sed -n "s/^$1:INTERNAL=//p" "$windows/CMakeCache.txt"; }
packages=$(cached ZOBRIN_PACKAGE_DIRECTORY)
for archive in "${archives[@]}"; do
  case "$archive" in
    linux) generator=TGZ file=$(cached ZOBRIN_LINUX_ARCHIVE) ;;
    windows) generator=ZIP file=$(cached ZOBRIN_WINDOWS_ARCHIVE) ;;
  esac
  # No archive of an earlier run stays behind when this one fails.
  rm -f "$file" "$file.sha256"
  (cd "$windows" && cpack -G "$generator" --config CPackConfig.cmake >/dev/null)
  rm -rf "$packages/_CPack_Packages"  # CPack's staging
done
echo "package.sh: in $packages:"
ls -l "$packages"
