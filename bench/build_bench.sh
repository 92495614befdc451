#!/usr/bin/env bash
# Build benchmark: time and output size of `zobrin-onefile build` on a reference-shaped
# application (bench/make_reference_app.py: 967 files, about 78 MB, main module first), against
# a floor measured in the same run: `zstd --ultra -22 --long=27 -T0` over one concatenation of
# the same files in the same order. Prints both figures and their ratios. Not part of the tests.
#
#   bench/build_bench.sh [zobrin-onefile build options...]     e.g. --level 22
#
# BUILD_ROOT (default: build) holds the builds; the installed kit, the generated application
# and the outputs go to BUILD_ROOT/bench.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build_root=${BUILD_ROOT:-build}
bench="$repo/$build_root/bench"
prefix="$bench/prefix"
app="$bench/reference_app"

echo "== building and installing the kit into $prefix"
scripts/install-kit.sh "$build_root" "$prefix"

source bench/reference_app.sh
ensure_reference_app "$app"
input_bytes=$(find "$app" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')
file_count=$(find "$app" -type f | wc -l)

# Seconds since `start` (bash's clock in microseconds).
elapsed() { awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { print to - from }'; }

echo "== zobrin-onefile build $*"
start=$EPOCHREALTIME
"$prefix/bin/zobrin-onefile" build "$app" --main main.dll -o "$bench/reference.exe" --quiet "$@"
build_time=$(elapsed "$start")
build_bytes=$(stat -c %s "$bench/reference.exe")
# The attached data is what compression produced; the rest of the .exe is the launcher itself.
attached_bytes=$("$prefix/bin/zobrin-onefile" verify "$bench/reference.exe" |
  sed -n 's/.*attached data of \([0-9]*\) bytes.*/\1/p')

echo "== zstd --ultra -22 --long=27 -T0 over the concatenated files"
start=$EPOCHREALTIME
(cd "$app" && cat main.dll $(find . -type f ! -path ./main.dll | LC_ALL=C sort)) |
  zstd -q --ultra -22 --long=27 -T0 -c >"$bench/reference.zst"
floor_time=$(elapsed "$start")
floor_bytes=$(stat -c %s "$bench/reference.zst")

awk -v files="$file_count" -v input="$input_bytes" -v bb="$build_bytes" -v ab="$attached_bytes" -v bt="$build_time" \
    -v fb="$floor_bytes" -v ft="$floor_time" -v cores="$(nproc)" 'BEGIN {
  printf "input: %d files, %d bytes; %d cores\n", files, input, cores
  printf "%-36s %12s %9s %10s\n", "", "bytes", "of input", "seconds"
  printf "%-36s %12d %8.1f%% %10.1f\n", "zobrin-onefile build (whole .exe)", bb, 100 * bb / input, bt
  printf "%-36s %12d %8.1f%%\n", "  of which attached data", ab, 100 * ab / input
  printf "%-36s %12d %8.1f%% %10.1f\n", "zstd --ultra -22 --long=27 -T0", fb, 100 * fb / input, ft
  printf "size ratio (attached data / zstd): %.4f\n", ab / fb
  printf "size ratio (whole .exe / zstd): %.4f\n", bb / fb
  printf "time ratio (build / zstd): %.3f\n", bt / ft
}'
