#!/usr/bin/env bash
# Installs everything the project builds and tests with, on a fresh Debian bookworm machine
# (run as root). Idempotent and quick when everything is already in place.
#
#   - the mingw-w64 cross compiler (posix threads), Wine, the zstd command (the build
#     benchmark's floor), clang for fuzzing, the image tools (icoutils, osslsigncode), Unicode's
#     data (unicode-data), from which the build tool's case table is generated and checked, and
#     script (bsdutils), which gives the console tests a terminal; GoogleTest and GoogleMock
#     (built for the host from their packages, for Windows from googletest's sources);
#   - Debian's zstd source package, unpacked into a cache outside the repository: the only zstd
#     that anything here is built with (cmake/zstd.cmake), for the launcher's decoder and for
#     both build tools' compressor, so no zstd library of the machine is needed.
set -euo pipefail

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine64 zstd cmake ninja-build g++ googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev icoutils osslsigncode dpkg-dev python3 unicode-data bsdutils
)

# Where the zstd sources for the target are kept: shared by every clone on this machine.
ZSTD_CACHE=${ZOBRIN_CACHE:-/var/cache/zobrin-onefile}/zstd-source

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null
fi

if [ ! -f "$ZSTD_CACHE/VERSION" ]; then
  echo "setup: fetching Debian's zstd source package into $ZSTD_CACHE" >&2
  work=$(mktemp -d)
  chmod 755 "$work"  # apt's download user must be able to write into it
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/download"
  # A private deb-src list, so that the machine's own apt configuration stays as it is.
  cat >"$work/sources.list.d/debian-src.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/sources.list.d"
            -o "Dir::State::Lists=$work/lists")
  apt-get "${apt_opts[@]}" update -qq </dev/null >/dev/null
  (cd "$work/download" && apt-get "${apt_opts[@]}" source --download-only libzstd </dev/null >/dev/null)
  dsc=$(ls "$work/download"/*.dsc)
  (cd "$work/download" && dpkg-source --no-check -x "$(basename "$dsc")" src >/dev/null)
  mkdir -p "$(dirname "$ZSTD_CACHE")"
  rm -rf "$ZSTD_CACHE"
  mv "$work/download/src" "$ZSTD_CACHE"
  basename "$dsc" .dsc | sed 's/^libzstd_//' >"$ZSTD_CACHE/VERSION"
fi
