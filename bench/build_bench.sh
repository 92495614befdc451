#!/usr/bin/env bash
# Build benchmark on a reference-shaped application (bench/make_reference_app.py: 967 files,
# about 78 MB, main module first), every figure measured in the same run:
#   - `zobrin-onefile build` against `zobrin-onefile pack` of the same tree: what writing the
#     image from a template adds to packing (goal: at most 2 %). The two alternate, in the order
#     pack, build, build, pack, so that a drift in the machine's load falls on both alike, and
#     their processor time (all threads) is shown beside the wall-clock time: on a shared
#     machine the wall-clock spread of the compression swamps a difference of 2 %. The writing
#     is also timed alone: the image written from the packed attached data by the tests' own
#     writer of images (tests/image/host/write_unchecked_image, the build's functions without
#     the checks and the packing), five times, median.
#   - the attached data's size and build time against a floor: `zstd --ultra -22 --long=27 -T0`
#     over one concatenation of the same files in the same order.
#   - the size of each launcher template, and of its sections.
# Prints the figures and their ratios. Not part of the tests.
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
tool="$prefix/bin/zobrin-onefile"
image_writer="$repo/$build_root/host/tests/image/host/write_unchecked_image"

echo "== building and installing the kit into $prefix"
scripts/install-kit.sh "$build_root" "$prefix"

source bench/reference_app.sh
ensure_reference_app "$app"
input_bytes=$(find "$app" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')
file_count=$(find "$app" -type f | wc -l)

# Seconds since `start` (bash's clock in microseconds).
elapsed() { awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { print to - from }'; }

# Runs a command and prints its wall-clock and processor seconds (user and system, all threads):
# "REAL CPU". The processor time hardly depends on what else the machine runs. A failing
# command's messages are shown and end the benchmark.
TIMEFORMAT='%R %U %S'
timed() {
  local times status=0
  times=$({ time "$@" >/dev/null 2>"$bench/last_run.err"; } 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$bench/last_run.err" >&2
    exit "$status"
  fi
  awk '{ print $1, $2 + $3 }' <<<"$times"
}

# Runs one command of the tool on the application and adds its times to the totals of its kind.
declare -A wall cpu
wall=([pack]=0 [build]=0) cpu=([pack]=0 [build]=0)
run_tool() {
  local kind=$1 output=$bench/reference.bin times
  [ "$kind" = build ] && output=$bench/reference.exe
  times=$(timed "$tool" "$kind" "$app" --main main.dll -o "$output" --quiet "${options[@]}")
  echo "== zobrin-onefile $kind: ${times% *} s, ${times#* } s of processor time"
  wall[$kind]=$(awk -v t="${wall[$kind]}" -v d="${times% *}" 'BEGIN { print t + d }')
  cpu[$kind]=$(awk -v t="${cpu[$kind]}" -v d="${times#* }" 'BEGIN { print t + d }')
}
options=("$@")
for kind in pack build build pack; do run_tool "$kind"; done

write_times=()
for round in 1 2 3 4 5; do
  times=$(timed "$image_writer" --template "$prefix/share/zobrin-onefile/templates/launcher-gui.exe" \
    --icon "$prefix/share/zobrin-onefile/launcher.ico" --attached-data "$bench/reference.bin" --main main.dll \
    -o "$bench/written/reference.exe")
  write_times+=("$times")
done
# The run of median wall-clock time.
write_time=$(printf '%s\n' "${write_times[@]}" | sort -g | sed -n 3p)
echo "== writing the image from the packed attached data, 5 times: median ${write_time% *} s," \
  "${write_time#* } s of processor time"
cmp "$bench/written/reference.exe" "$bench/reference.exe" || { echo "the image written alone differs from build's" >&2; exit 1; }
build_bytes=$(stat -c %s "$bench/reference.exe")
pack_bytes=$(stat -c %s "$bench/reference.bin")
# The attached data is what compression produced; the rest of the .exe is the launcher itself.
attached_bytes=$("$tool" verify "$bench/reference.exe" | sed -n 's/.*attached data of \([0-9]*\) bytes.*/\1/p')

echo "== zstd --ultra -22 --long=27 -T0 over the concatenated files"
start=$EPOCHREALTIME
(cd "$app" && cat main.dll $(find . -type f ! -path ./main.dll | LC_ALL=C sort)) |
  zstd -q --ultra -22 --long=27 -T0 -c >"$bench/reference.zst"
floor_time=$(elapsed "$start")
floor_bytes=$(stat -c %s "$bench/reference.zst")

awk -v files="$file_count" -v input="$input_bytes" -v bb="$build_bytes" -v ab="$attached_bytes" \
    -v pb="$pack_bytes" -v bt="${wall[build]}" -v pt="${wall[pack]}" -v bc="${cpu[build]}" -v pc="${cpu[pack]}" \
    -v wt="${write_time% *}" -v wc="${write_time#* }" -v fb="$floor_bytes" -v ft="$floor_time" \
    -v cores="$(nproc)" 'BEGIN {
  printf "input: %d files, %d bytes; %d cores\n", files, input, cores
  printf "%-36s %12s %9s %10s %10s\n", "", "bytes", "of input", "seconds", "cpu s"
  printf "%-36s %12d %8.1f%% %10.1f %10.1f\n", "zobrin-onefile build (whole .exe)", bb, 100 * bb / input, bt / 2, bc / 2
  printf "%-36s %12d %8.1f%%\n", "  of which attached data", ab, 100 * ab / input
  printf "%-36s %12d %8.1f%% %10.1f %10.1f\n", "zobrin-onefile pack", pb, 100 * pb / input, pt / 2, pc / 2
  printf "%-36s %12s %9s %10.3f %10.3f\n", "writing the image alone (median)", "", "", wt, wc
  printf "%-36s %12d %8.1f%% %10.1f\n", "zstd --ultra -22 --long=27 -T0", fb, 100 * fb / input, ft
  printf "build / pack, wall-clock (mean of two each): %.4f (goal: at most 1.02)\n", bt / pt
  printf "build / pack, processor time (mean of two each): %.4f\n", bc / pc
  printf "(pack + writing alone) / pack, wall-clock: %.4f\n", (pt / 2 + wt) / (pt / 2)
  printf "size ratio (attached data / zstd): %.4f\n", ab / fb
  printf "size ratio (whole .exe / zstd): %.4f\n", bb / fb
  printf "time ratio (build / zstd): %.3f\n", bt / 2 / ft
}'

echo "== launcher templates"
for template in "$prefix"/share/zobrin-onefile/templates/*.exe; do
  printf '%s: %d bytes\n' "$(basename "$template")" "$(stat -c %s "$template")"
  x86_64-w64-mingw32-objdump -h "$template" | awk '$2 ~ /^\./ { print $2, $3 }' |
    while read -r name size; do printf '  %-9s %7d bytes\n' "$name" "$((16#$size))"; done
done
