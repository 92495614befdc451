#!/usr/bin/env bash
# Launch benchmark under Wine: a launcher carrying a reference-shaped application
# (bench/make_reference_app.py, 967 files, about 78 MB) whose main module is the benchmark's
# own (bench/launch/bench_main.c, padded with the generated main module's bytes after its PE
# image to keep the 27 MB size), against floor programs measured in the same run. Prints
# every run, medians and ratios; not part of the tests.
#
#   bench/launch_bench.sh [RUNS]        default 7 runs of each, after one uncounted warm-up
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
#     whole-frame floor's own removal of its tree with the launcher's removal walk (linked in
#     from the launcher library, as in both floors).
#   - removal of the same tree: that walk against SHFileOperationW (FO_DELETE, flags 0x414, the
#     launcher's clean-up before it had the walk). A whole-frame floor run writes the tree twice,
#     one copy right after the other, and removes one copy each way, alternating which goes
#     first from round to round: what a deletion costs depends on how much of a fresh tree the
#     system has written back (ext4 mounted with discard pays most of it then), so both copies
#     must be in much the same state.
#   - memory: the parent's peak working set, read by its child at run_code (the parent then
#     only waits), beside the streaming floor's own; and the committed private memory of the
#     child at run_code's entry (bench_main.c sums it with VirtualQuery) beside that of
#     bench/launch/plain_host.c, an ordinary program loading the same main.dll from the
#     application's directory, with the launcher's main-thread stack reserve (Wine commits a
#     stack reserve in full).
#   - the sweep: the launcher once more, its application running 800 ms (ZOBRIN_BENCH_RUN_MS) so
#     that the sweep, which begins 500 ms after the child, is at work when it ends; once with 200
#     stale directories of the launcher's shape beside its target (six small files each in two
#     levels, made two minutes old right before the run, what is left of them removed right
#     after it, both untimed), once with none. Its time to application with them against
#     without (goal: at most 1.02), and the parent's exit after the application's end with them
#     against without; and how many the sweep took.
#   - with BASELINE_TEMPLATE set to another launcher template (a GUI template built from an
#     earlier commit, say), the same application written from it too: its time to application
#     against the launcher's (the cost of what changed between the two).
# The programs run in turn, each round starting with the next one.
#
# BUILD_ROOT (default: build) holds the builds; the kit, the application, the programs and the
# launcher go to BUILD_ROOT/launch-bench, and the Wine session uses BUILD_ROOT/windows.
work_name=launch-bench
source "$(dirname "$0")/bench_setup.sh"
zstd_lib=/var/cache/zobrin-onefile/zstd-source/lib
echo "== compiling the driver"
"${cc[@]}" -municode -o "$work/driver.exe" bench/launch/driver.c -lshell32

source bench/reference_app.sh
ensure_reference_app "$work/reference_app"

# The launcher is rebuilt when the application, the main module or the kit changes.
stamp=$(cat "$work/reference_app.stamp" "$work/bench_main.dll" "$prefix/bin/zobrin-onefile" \
          "$prefix"/share/zobrin-onefile/templates/* "$prefix"/share/zobrin-onefile/launcher.ico | sha256sum | cut -c1-16)
if [ "$(cat "$work/launcher.stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "== building the launcher (zobrin-onefile build, default level)"
  rm -rf "$work/app"
  cp -al "$work/reference_app" "$work/app"
  original="$work/reference_app/main.dll"
  rm "$work/app/main.dll"
  { cat "$work/bench_main.dll"; tail -c +$(($(stat -c %s "$work/bench_main.dll") + 1)) "$original"; } \
    >"$work/app/main.dll"
  "$prefix/bin/zobrin-onefile" build "$work/app" --main main.dll -o "$work/launcher.exe" --quiet
  echo "$stamp" >"$work/launcher.stamp"
fi

# The floor decodes the very frame that the launcher carries: everything from its header on.
python3 - "$work/launcher.exe" "$work/attached_tail.bin" <<'PY'
import sys
image = open(sys.argv[1], "rb").read()
header = b"KAY\x28\xb5\x2f\xfd"  # the attached data header, then the zstd frame magic
start = image.find(header)
if start < 0 or image.find(header, start + 1) >= 0:
    sys.exit("launch_bench: the attached data is not found exactly once in the launcher")
open(sys.argv[2], "wb").write(image[start:])
PY
echo "== compiling the floor programs"
# Both floors remove their trees with the launcher's own removal walk, from the launcher library.
x86_64-w64-mingw32-g++-posix -O2 -Wall -Wextra -std=c++17 -c -Ilauncher -o "$work/launcher_walk.o" \
  bench/launch/launcher_walk.cpp
"${cc[@]}" -c -DATTACHED_DATA_FILE="\"$work/attached_tail.bin\"" -o "$work/attached_frame.o" \
  bench/launch/attached_frame.S
for floor in whole_frame_floor stream_floor; do
  "${cc[@]}" -c -municode -I"$zstd_lib" -o "$work/$floor.o" "bench/launch/$floor.c"
  # Linked with the launcher's page-aligned sections, so that their attached data is mapped at
  # their start as the launcher's is (Wine copies a section whose data is not page-aligned).
  x86_64-w64-mingw32-g++-posix -static -Wl,--no-insert-timestamp -Wl,--file-alignment,0x1000 -municode -mwindows \
    -o "$work/$floor.exe" \
    "$work/$floor.o" "$work/attached_frame.o" "$work/launcher_walk.o" \
    "$build_root/windows/launcher/libzobrin_launcher.a" "$build_root/windows/libzstd_decoder.a" -lshell32 -lntdll
done
baseline=()
if [ -n "${BASELINE_TEMPLATE:-}" ]; then
  echo "== building the baseline launcher from $BASELINE_TEMPLATE"
  "$prefix/bin/zobrin-onefile" build "$work/app" --main main.dll -o "$work/baseline.exe" --quiet \
    --template "$BASELINE_TEMPLATE"
  baseline=("$work/baseline.exe")
fi
ls -l "$work/launcher.exe" "$work/whole_frame_floor.exe" "$work/stream_floor.exe" "$work/app/main.dll"

echo "== running under Wine: $runs runs of each"
trap 'scripts/wine-session.sh stop "$build_root/windows"' EXIT
scripts/wine-session.sh start "$build_root/windows"
"$build_root/windows/wine-run" "$work/driver.exe" "$work/launcher.exe" "$work/whole_frame_floor.exe" \
  "$work/stream_floor.exe" "$work/plain_host.exe" "Z:$work/app" "$runs" "${baseline[@]}" </dev/null
