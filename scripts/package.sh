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
# The Windows archive needs the Windows build of the tool, BUILD_ROOT/windows/tools/
# zobrin-onefile/zobrin-onefile.exe: without it, the script fails rather than pack a kit that
# cannot build anything.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build_root=${1:?build root}
shift
archives=("$@")
[ ${#archives[@]} -gt 0 ] || archives=(linux windows)

fail() { echo "package.sh: $*" >&2; exit 1; }

generators=()
for archive in "${archives[@]}"; do
  case "$archive" in
    linux) generators+=(TGZ) ;;
    windows) generators+=(ZIP) ;;
    *) fail "unknown archive '$archive' (linux or windows)" ;;
  esac
done

scripts/build.sh "$build_root"
windows=$(cd "$build_root/windows" && pwd)
packages=$(sed -n 's/^ZOBRIN_PACKAGE_DIRECTORY:INTERNAL=//p' "$windows/CMakeCache.txt")
for generator in "${generators[@]}"; do
  (cd "$windows" && cpack -G "$generator" --config CPackConfig.cmake >/dev/null)
done
rm -rf "$packages/_CPack_Packages"  # CPack's staging
# A Windows archive without the tool is useless: it goes, and the run fails.
zip=$(sed -n 's/^ZOBRIN_WINDOWS_ARCHIVE:INTERNAL=//p' "$windows/CMakeCache.txt")
if [[ " ${generators[*]} " == *" ZIP "* ]] && ! cmake -E tar tf "$zip" | grep -q '/bin/zobrin-onefile\.exe$'; then
  rm -f "$zip" "$zip.sha256"
  fail "the Windows archive would lack bin/zobrin-onefile.exe: this build made no Windows build tool" \
       "($windows/tools/zobrin-onefile/zobrin-onefile.exe); $(basename "$zip") not made"
fi
echo "package.sh: in $packages:"
ls -l "$packages"
