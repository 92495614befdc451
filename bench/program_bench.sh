#!/usr/bin/env bash
# Program benchmark under Wine: the same application as two launchers, its main module once the
# benchmark's DLL and once the same code built as a program (bench/launch/bench_main.c, each
# padded with the generated main module's bytes after its image to keep its size), for two
# application shapes in turn: the reference-shaped application (bench/make_reference_app.py,
# 967 files, about 78 MB, the default level) and many small files (make_small_files_app.py,
# 20,000 files, level 9). Prints the machine's load, every run, medians and the ratio of the
# times to application (bench/launch/program_driver.c); not part of the tests.
#
#   bench/program_bench.sh [RUNS [SHAPES]]   default 7 runs of each, after one uncounted
#                                            warm-up; SHAPES "reference small_files"
#
# BUILD_ROOT (default: build) holds the builds; the kit, the applications, the programs and the
# launchers go to BUILD_ROOT/program-bench, and the Wine session uses BUILD_ROOT/windows.
work_name=program-bench
source "$(dirname "$0")/bench_setup.sh"
shapes=${2:-reference small_files}
echo "== compiling the driver and the benchmark's program"
"${cc[@]}" -municode -o "$work/program_driver.exe" bench/launch/program_driver.c
"${cc[@]}" -municode -mwindows -DBENCH_PROGRAM -o "$work/bench_main.exe" bench/launch/bench_main.c
source bench/reference_app.sh

# Builds both launchers of one shape into $work/SHAPE.
#   prepare_shape SHAPE GENERATOR_FUNCTION LEVEL
prepare_shape() {
  local shape=$1 generate=$2 level=$3 dir="$work/$1" stamp
  mkdir -p "$dir"
  $generate "$work/${shape}_source"
  stamp=$(cat "$work/${shape}_source.stamp" "$work/bench_main.dll" "$work/bench_main.exe" "$prefix/bin/zobrin-onefile" \
            "$prefix"/share/zobrin-onefile/templates/* | sha256sum | cut -c1-16)
  [ "$(cat "$dir/launchers.stamp" 2>/dev/null)" = "$stamp" ] && return
  echo "== building the $shape launchers (zobrin-onefile build, level $level)"
  for kind in dll exe; do
    rm -rf "$dir/app_$kind"
    cp -al "$work/${shape}_source" "$dir/app_$kind"
    rm "$dir/app_$kind/main.dll"
    # The benchmark's module, then the generated module's bytes beyond its length.
    python3 -c 'import sys; own = open(sys.argv[1], "rb").read(); rest = open(sys.argv[2], "rb").read()[len(own):]
open(sys.argv[3], "wb").write(own + rest)' "$work/bench_main.$kind" "$work/${shape}_source/main.dll" \
      "$dir/app_$kind/main.$kind"
    # The GUI template for both, as the DLL gets by default: the program is a GUI program too.
    "$prefix/bin/zobrin-onefile" build "$dir/app_$kind" --main "main.$kind" -o "$dir/launcher_$kind.exe" \
      --level "$level" --quiet
  done
  echo "$stamp" >"$dir/launchers.stamp"
}

prepare_shapes prepare_shape $shapes

echo "== running under Wine: $runs runs of each"
trap 'scripts/wine-session.sh stop "$build_root/windows"' EXIT
scripts/wine-session.sh start "$build_root/windows"
for shape in $shapes; do
  dir="$work/$shape"
  echo "== $shape: $(find "$dir/app_dll" -type f | wc -l) files; load before: $(uptime)"
  "$build_root/windows/wine-run" "$work/program_driver.exe" "$dir/launcher_dll.exe" "$dir/launcher_exe.exe" "$runs" \
    </dev/null
  echo "== $shape: load after: $(uptime)"
done
