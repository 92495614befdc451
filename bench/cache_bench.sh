#!/usr/bin/env bash
# Cache benchmark under Wine, for two application shapes in turn: the reference-shaped
# application (bench/make_reference_app.py, 967 files in 40 directories, about 78 MB) and many
# small files (bench/make_small_files_app.py, 20,000 files in 2,000 directories, about 96 MB).
# For each: a cached launcher (`build --cache`) and a default-mode launcher of the application
# (the main module is the benchmark's own, bench/launch/bench_main.c, padded with the generated
# main module's bytes after its PE image to keep its size), run in turn with a plain program
# that loads the same main module from an ordinary directory (bench/launch/plain_host.c).
# Prints every run, medians and ratios (bench/launch/cache_driver.c); not part of the tests.
#
#   bench/cache_bench.sh [RUNS [SHAPES]]   default 7 runs of each, after one uncounted warm-up;
#                                          SHAPES "reference small_files" (either or both)
#
# What is measured (QueryPerformanceCounter, one counter for all Wine processes):
#   - warm start: from just before CreateProcessW of the cached launcher, whose cache is
#     there and whose index vouches for every directory, to its run_code; against the plain
#     host's creation to run_code (goal: at most 1.05 for the reference shape, 4 for the small
#     files). Also a third launcher, cached with the default parent ({CACHE_DIR}\..., product
#     zobrin_cache_bench_default_<shape>, removed at the end), warm
#   - cold start: the same with the cache parent removed first (untimed), against the default
#     launcher's time to application (creation to its child's run_code); then, 300 ms later
#     (untimed), the first warm start after it, which lists the directories that the cold
#     start's index could not vouch for yet (written too shortly before it)
#   - the full check's floor: the plain host listing every directory of the application before
#     it loads the main module (bench/launch/directory_listing.h, the launcher's own way),
#     against the plain host; and the warm start against it
#   - exit: from run_code's return to the driver seeing the process end, cached launcher
#     (warm) against the plain host
#   - with PREVIOUS_TEMPLATE set to another launcher template (a GUI template built from an
#     earlier commit, say): the cached launcher written from it too, with a cache parent of its
#     own ({TEMP}\zobrin_cache_bench_baseline_<shape>), warm, against the cached launcher's warm
#     start
#   - the privacy check's system calls (the token's user, the cache's and its parent's owner and
#     access list), made as the launcher makes them, 200 times in the driver's own process: their
#     cost per start against the warm start
#   - the full check's two ways on the cache: one listing per directory
#     (GetFileInformationByHandleEx, full directory information) against one
#     GetFileAttributesExW per file, in the driver's own process
#
# BUILD_ROOT (default: build) holds the builds; the kit, the applications, the programs and the
# launchers go to BUILD_ROOT/cache-bench, and the Wine session uses BUILD_ROOT/windows.
work_name=cache-bench
source "$(dirname "$0")/bench_setup.sh"
echo "== compiling the driver"
"${cc[@]}" -municode -o "$work/cache_driver.exe" bench/launch/cache_driver.c -lshell32 -lntdll

source bench/reference_app.sh
shapes=${2:-reference small_files}
user=$(id -un)

# Builds the launchers of one shape into $work/SHAPE: the cached one ({TEMP} parent), the
# default-mode one, the cached one with the default parent and, with PREVIOUS_TEMPLATE, the
# cached one written from that template.
#   prepare_shape SHAPE GENERATOR_FUNCTION
prepare_shape() {
  local shape=$1 generate=$2 dir="$work/$1" stamp
  mkdir -p "$dir"
  $generate "$work/${shape}_source"
  # The launchers are rebuilt when the application, the main module or the kit changes.
  stamp=$(cat "$work/${shape}_source.stamp" "$work/bench_main.dll" "$prefix/bin/zobrin-onefile" \
            "$prefix"/share/zobrin-onefile/templates/* | sha256sum | cut -c1-16)
  if [ "$(cat "$dir/launchers.stamp" 2>/dev/null)" != "$stamp" ] || [ ! -f "$dir/cached_at_default.exe" ]; then
    echo "== building the $shape launchers (zobrin-onefile build, default level)"
    rm -rf "$dir/app"
    cp -al "$work/${shape}_source" "$dir/app"
    rm "$dir/app/main.dll"
    # The benchmark's module, then the generated module's bytes beyond its length.
    python3 -c 'import sys; own = open(sys.argv[1], "rb").read(); rest = open(sys.argv[2], "rb").read()[len(own):]
open(sys.argv[3], "wb").write(own + rest)' "$work/bench_main.dll" "$work/${shape}_source/main.dll" "$dir/app/main.dll"
    "$prefix/bin/zobrin-onefile" build "$dir/app" --main main.dll -o "$dir/default.exe" --quiet
    "$prefix/bin/zobrin-onefile" build "$dir/app" --main main.dll -o "$dir/cached.exe" --quiet --cache \
      --path-spec "{TEMP}\\zobrin_cache_bench_$shape"
    "$prefix/bin/zobrin-onefile" build "$dir/app" --main main.dll -o "$dir/cached_at_default.exe" --quiet --cache \
      --product "zobrin_cache_bench_default_$shape"
    echo "$stamp" >"$dir/launchers.stamp"
  fi
  if [ -n "${PREVIOUS_TEMPLATE:-}" ]; then
    stamp=$(cat "$dir/launchers.stamp" "$PREVIOUS_TEMPLATE" | sha256sum | cut -c1-16)
    if [ "$(cat "$dir/baseline.stamp" 2>/dev/null)" != "$stamp" ]; then
      echo "== building the baseline $shape cached launcher from $PREVIOUS_TEMPLATE"
      "$prefix/bin/zobrin-onefile" build "$dir/app" --main main.dll -o "$dir/cached_baseline.exe" --quiet --cache \
        --path-spec "{TEMP}\\zobrin_cache_bench_baseline_$shape" --template "$PREVIOUS_TEMPLATE"
      echo "$stamp" >"$dir/baseline.stamp"
    fi
  fi
  ls -l "$dir/default.exe" "$dir/cached.exe" "$dir/cached_at_default.exe" "$dir/app/main.dll"
}

for shape in $shapes; do
  case $shape in
    reference) prepare_shape reference ensure_reference_app ;;
    small_files) prepare_shape small_files ensure_small_files_app ;;
    *) echo "cache_bench: unknown shape $shape" >&2; exit 2 ;;
  esac
done

echo "== running under Wine: $runs runs of each"
local_data="$build_root/windows/wineprefix/drive_c/users/$user/AppData/Local/Zobrin"
trap 'scripts/wine-session.sh stop "$build_root/windows"; rm -rf "$local_data"/zobrin_cache_bench_default_*' EXIT
scripts/wine-session.sh start "$build_root/windows"
for shape in $shapes; do
  dir="$work/$shape"
  goal=1.05
  [ "$shape" = small_files ] && goal=4
  baseline=()
  [ -n "${PREVIOUS_TEMPLATE:-}" ] && baseline=("$dir/cached_baseline.exe")
  echo "== $shape: $(find "$dir/app" -type f | wc -l) files, $(find "$dir/app" -type d | wc -l) directories;" \
    "load before: $(uptime)"
  "$build_root/windows/wine-run" "$work/cache_driver.exe" "$dir/cached.exe" "$dir/default.exe" \
    "$work/plain_host.exe" "Z:$dir/app" 'C:\users\'"$user"'\Temp\zobrin_cache_bench_'"$shape" \
    "$dir/cached_at_default.exe" "$runs" "$goal" "${baseline[@]}" </dev/null
  echo "== $shape: load after: $(uptime)"
done
