#!/usr/bin/env bash
# Launch benchmark under Wine: a launcher carrying an application whose main module is the
# benchmark's own (bench/launch/bench_main.c, padded with the generated main module's bytes
# after its PE image to keep its size), against floor programs measured in the same run, for
# two application shapes in turn: the reference-shaped application (bench/make_reference_app.py,
# 967 files, about 78 MB, built at the default level) and many small files
# (bench/make_small_files_app.py, 20,000 files of 1 to 8 KB in 2,000 directories, about 96 MB,
# built at level 9). Prints the machine's load, every run, medians and ratios; not part of the
# tests.
#
#   bench/launch_bench.sh [RUNS [SHAPES]]   default 7 runs of each, after one uncounted warm-up;
#                                           SHAPES "reference small_files" (either or both)
#
# PREVIOUS_TEMPLATE=FILE adds a launcher of the same application written from FILE, the GUI
# template of an earlier build, to the rotation: before and after in one run.
#
# What is measured (QueryPerformanceCounter, one counter for all Wine processes; the driver
# checks that every reading lies in order between its own):
#   - time to application: from just before the driver's CreateProcessW of the launcher to the
#     child's entry into run_code. Against the streaming sequential floor
#     (bench/launch/stream_floor.c): one process that decodes the same frame in 128 KiB steps
#     and writes each step's bytes as they come (32 KiB writes, a directory made only when a
#     file cannot be opened), from the same start to its last file written. Beside it the
#     whole-frame floor (bench/launch/whole_frame_floor.c): one ZSTD_decompress of the frame,
#     one WriteFile per entry. The parent's own part is the time to application less the child
#     start of the same run: one process unpacking, like the floor.
#   - decode only and write only: the streaming floor's decoding steps with the bytes dropped,
#     and its writing of the same files from memory (decoded first, not timed) with 1 and with
#     2 writer threads, each timed inside its process.
#   - child start: run_code starts the launcher executable once more while the parent waits;
#     that instance takes the child role (live parent of the same executable, existing target
#     directory), and the time from just before its CreateProcessW to its run_code is the
#     child's own start. Shown beside a bare process start of the whole-frame floor's image
#     (about the same size).
#   - clean-up: from run_code's return to the driver seeing the parent end; floor: the
#     whole-frame floor's own removal of its tree with the launcher's removal walk on one thread
#     (linked in from the launcher library, as in both floors): the single-threaded walk.
#   - removal of the same tree: the walk on the launcher's threads against the walk on one
#     thread, and (reference shape only) against SHFileOperationW (FO_DELETE, flags 0x414, the
#     launcher's clean-up before it had the walk). A whole-frame floor run writes the tree twice,
#     one copy right after the other, and removes one copy each way, alternating which goes
#     first from round to round: what a deletion costs depends on how much of a fresh tree the
#     system has written back (ext4 mounted with discard pays most of it then), so both copies
#     must be in much the same state.
#   - the launcher's unpack alone with 1, 2 and 3 writers (bench/launch/launcher_unpack.c, the
#     launcher's own code linked in), timed inside its process from opening the payload to the
#     last file closed, with its peak working set; then the removal of that tree with 1, 2 and
#     3 threads.
#   - the sweep (reference shape only): the launcher once more, its application running 800 ms
#     (ZOBRIN_BENCH_RUN_MS) so that the sweep, which begins 500 ms after the child, is at work
#     when it ends; once with 200 stale directories of the launcher's shape beside its target
#     (six small files each in two levels, two minutes old, what a run swept made again right
#     after it, untimed), once with none. Its time to application with them against without
#     (goal: at most 1.02), and the parent's exit after the application's end with them against
#     without; and how many the sweep took.
#   - memory: the parent's peak working set, read by its child at run_code (the parent then
#     only waits), beside the streaming floor's own; and the committed private memory of the
#     child at run_code's entry (bench_main.c sums it with VirtualQuery) beside that of
#     bench/launch/plain_host.c, an ordinary program loading the same main.dll from the
#     application's directory, with the launcher's main-thread stack reserve (Wine commits a
#     stack reserve in full).
# The programs run in turn, each round starting with the next one.
#
# BUILD_ROOT (default: build) holds the builds; the kit, the application, the programs and the
# launcher go to BUILD_ROOT/launch-bench, and the Wine session uses BUILD_ROOT/windows.
work_name=launch-bench
source "$(dirname "$0")/bench_setup.sh"
shapes=${2:-reference small_files}
zstd_lib=/var/cache/zobrin-onefile/zstd-source/lib
echo "== compiling the driver and the launcher's parts"
"${cc[@]}" -municode -o "$work/driver.exe" bench/launch/driver.c -lshell32
# The floors remove their trees with the launcher's own removal walk, and launcher_unpack runs the
# launcher's own unpack, from the launcher library.
x86_64-w64-mingw32-g++-posix -O2 -Wall -Wextra -std=c++17 -c -Ilauncher -Icommon -o "$work/launcher_parts.o" \
  bench/launch/launcher_parts.cpp
source bench/reference_app.sh

# Builds the launcher and the floor programs of one shape into $work/SHAPE.
#   prepare_shape SHAPE GENERATOR_FUNCTION LEVEL
prepare_shape() {
  local shape=$1 generate=$2 level=$3 dir="$work/$1" stamp
  mkdir -p "$dir"
  $generate "$work/${shape}_source"
  # The launcher is rebuilt when the application, the main module or the kit changes.
  stamp=$(cat "$work/${shape}_source.stamp" "$work/bench_main.dll" "$prefix/bin/zobrin-onefile" \
            "$prefix"/share/zobrin-onefile/templates/* "$prefix"/share/zobrin-onefile/launcher.ico | sha256sum | cut -c1-16)
  if [ "$(cat "$dir/launcher.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "== building the $shape launcher (zobrin-onefile build, level $level)"
    rm -rf "$dir/app"
    cp -al "$work/${shape}_source" "$dir/app"
    original="$work/${shape}_source/main.dll"
    rm "$dir/app/main.dll"
    { cat "$work/bench_main.dll"; tail -c +$(($(stat -c %s "$work/bench_main.dll") + 1)) "$original"; } \
      >"$dir/app/main.dll"
    "$prefix/bin/zobrin-onefile" build "$dir/app" --main main.dll -o "$dir/launcher.exe" --level "$level" --quiet
    echo "$stamp" >"$dir/launcher.stamp"
  fi
  if [ -n "${PREVIOUS_TEMPLATE:-}" ]; then
    stamp=$(cat "$dir/launcher.stamp" "$PREVIOUS_TEMPLATE" | sha256sum | cut -c1-16)
    if [ "$(cat "$dir/previous.stamp" 2>/dev/null)" != "$stamp" ]; then
      echo "== building the previous $shape launcher from $PREVIOUS_TEMPLATE"
      "$prefix/bin/zobrin-onefile" build "$dir/app" --main main.dll -o "$dir/previous.exe" --level "$level" --quiet \
        --template "$PREVIOUS_TEMPLATE"
      echo "$stamp" >"$dir/previous.stamp"
    fi
  fi

  # The floors decode the very frame that the launcher carries: everything from its header on.
  python3 - "$dir/launcher.exe" "$dir/attached_tail.bin" <<'PY'
import sys
image = open(sys.argv[1], "rb").read()
header = b"KAY\x28\xb5\x2f\xfd"  # the attached data header, then the zstd frame magic
start = image.find(header)
if start < 0 or image.find(header, start + 1) >= 0:
    sys.exit("launch_bench: the attached data is not found exactly once in the launcher")
open(sys.argv[2], "wb").write(image[start:])
PY
  echo "== compiling the $shape floor programs"
  "${cc[@]}" -c -DATTACHED_DATA_FILE="\"$dir/attached_tail.bin\"" -o "$dir/attached_frame.o" \
    bench/launch/attached_frame.S
  for program in whole_frame_floor stream_floor launcher_unpack; do
    "${cc[@]}" -c -municode -I"$zstd_lib" -o "$dir/$program.o" "bench/launch/$program.c"
    # Linked with the launcher's page-aligned sections, so that their attached data is mapped at
    # their start as the launcher's is (Wine copies a section whose data is not page-aligned).
    x86_64-w64-mingw32-g++-posix -static -Wl,--no-insert-timestamp -Wl,--file-alignment,0x1000 -municode -mwindows \
      -o "$dir/$program.exe" \
      "$dir/$program.o" "$dir/attached_frame.o" "$work/launcher_parts.o" \
      "$build_root/windows/launcher/libzobrin_launcher.a" "$build_root/windows/common/libonefile_common.a" \
      "$build_root/windows/libzstd_decoder.a" -lshell32 -lntdll
  done
  ls -l "$dir/launcher.exe" "$dir/whole_frame_floor.exe" "$dir/stream_floor.exe" "$dir/app/main.dll"
}

prepare_shapes prepare_shape $shapes

echo "== running under Wine: $runs runs of each"
trap 'scripts/wine-session.sh stop "$build_root/windows"' EXIT
scripts/wine-session.sh start "$build_root/windows"
for shape in $shapes; do
  dir="$work/$shape"
  reference=0
  [ "$shape" = reference ] && reference=1
  echo "== $shape: $(find "$dir/app" -type f | wc -l) files; load before: $(uptime)"
  previous=()
  [ -n "${PREVIOUS_TEMPLATE:-}" ] && previous=("$dir/previous.exe")
  "$build_root/windows/wine-run" "$work/driver.exe" "$dir/launcher.exe" "$dir/whole_frame_floor.exe" \
    "$dir/stream_floor.exe" "$work/plain_host.exe" "$dir/launcher_unpack.exe" "Z:$dir/app" "$runs" "$reference" \
    "${previous[@]}" </dev/null
  echo "== $shape: load after: $(uptime)"
done
