#!/usr/bin/env bash
# Cache benchmark under Wine: a cached launcher (`build --cache`) and a default-mode launcher
# of the same reference-shaped application (bench/make_reference_app.py, 967 files, about
# 78 MB; the main module is the benchmark's own, bench/launch/bench_main.c, padded with the
# generated main module's bytes after its PE image to keep its size), run in turn with a plain
# program that loads the same main module from an ordinary directory (bench/launch/plain_host.c).
# Prints every run, medians and ratios (bench/launch/cache_driver.c); not part of the tests.
#
#   bench/cache_bench.sh [RUNS]        default 7 runs of each, after one uncounted warm-up
#
# What is measured (QueryPerformanceCounter, one counter for all Wine processes):
#   - warm start: from just before CreateProcessW of the cached launcher, whose cache is
#     there, to its run_code; against the plain host's creation to run_code. Also a third
#     launcher, cached with the default parent ({CACHE_DIR}\..., product
#     zobrin_cache_bench_default, removed at the end), warm
#   - cold start: the same with the cache parent removed first (untimed), against the default
#     launcher's time to application (creation to its child's run_code)
#   - the check's floor: the plain host listing every directory of the application before it
#     loads the main module (bench/launch/directory_listing.h, the launcher's own way), against
#     the plain host; and the warm start against it
#   - exit: from run_code's return to the driver seeing the process end, cached launcher
#     (warm) against the plain host
#   - with PREVIOUS_TEMPLATE set to another launcher template (a GUI template built from an
#     earlier commit, say): the cached launcher written from it too, with a cache parent of its
#     own ({TEMP}\zobrin_cache_bench_baseline), warm, against the cached launcher's warm start
#   - the privacy check's system calls (the token's user, the cache's and its parent's owner and
#     access list), made as the launcher makes them, 200 times in the driver's own process: their
#     cost per start against the warm start
#   - the cache check's two ways on the cache: one listing per directory
#     (GetFileInformationByHandleEx, full directory information) against one
#     GetFileAttributesExW per file, in the driver's own process
#
# BUILD_ROOT (default: build) holds the builds; the kit, the application, the programs and the
# launchers go to BUILD_ROOT/cache-bench, and the Wine session uses BUILD_ROOT/windows.
work_name=cache-bench
source "$(dirname "$0")/bench_setup.sh"
echo "== compiling the driver"
"${cc[@]}" -municode -o "$work/cache_driver.exe" bench/launch/cache_driver.c -lshell32 -lntdll

source bench/reference_app.sh
ensure_reference_app "$work/reference_app"

# Both launchers are rebuilt when the application, the main module or the kit changes.
stamp=$(cat "$work/reference_app.stamp" "$work/bench_main.dll" "$prefix/bin/zobrin-onefile" \
          "$prefix"/share/zobrin-onefile/templates/* | sha256sum | cut -c1-16)
if [ "$(cat "$work/launchers.stamp" 2>/dev/null)" != "$stamp" ] || [ ! -f "$work/cached_at_default.exe" ]; then
  echo "== building both launchers (zobrin-onefile build, default level)"
  rm -rf "$work/app"
  cp -al "$work/reference_app" "$work/app"
  rm "$work/app/main.dll"
  # The benchmark's module, then the generated module's bytes beyond its length.
  python3 -c 'import sys; own = open(sys.argv[1], "rb").read(); rest = open(sys.argv[2], "rb").read()[len(own):]
open(sys.argv[3], "wb").write(own + rest)' "$work/bench_main.dll" "$work/reference_app/main.dll" "$work/app/main.dll"
  "$prefix/bin/zobrin-onefile" build "$work/app" --main main.dll -o "$work/default.exe" --quiet
  "$prefix/bin/zobrin-onefile" build "$work/app" --main main.dll -o "$work/cached.exe" --quiet --cache \
    --path-spec '{TEMP}\zobrin_cache_bench'
  "$prefix/bin/zobrin-onefile" build "$work/app" --main main.dll -o "$work/cached_at_default.exe" --quiet --cache \
    --product zobrin_cache_bench_default
  echo "$stamp" >"$work/launchers.stamp"
fi
baseline=()
if [ -n "${PREVIOUS_TEMPLATE:-}" ]; then
  echo "== building the baseline cached launcher from $PREVIOUS_TEMPLATE"
  "$prefix/bin/zobrin-onefile" build "$work/app" --main main.dll -o "$work/cached_baseline.exe" --quiet --cache \
    --path-spec '{TEMP}\zobrin_cache_bench_baseline' --template "$PREVIOUS_TEMPLATE"
  baseline=("$work/cached_baseline.exe")
fi
ls -l "$work/default.exe" "$work/cached.exe" "$work/cached_at_default.exe" "$work/app/main.dll"

echo "== running under Wine: $runs runs of each"
default_parent_cache="$build_root/windows/wineprefix/drive_c/users/$(id -un)/AppData/Local/Zobrin/zobrin_cache_bench_default"
trap 'scripts/wine-session.sh stop "$build_root/windows"; rm -rf "$default_parent_cache"' EXIT
scripts/wine-session.sh start "$build_root/windows"
"$build_root/windows/wine-run" "$work/cache_driver.exe" "$work/cached.exe" "$work/default.exe" \
  "$work/plain_host.exe" "Z:$work/app" 'C:\users\'"$(id -un)"'\Temp\zobrin_cache_bench' \
  "$work/cached_at_default.exe" "$runs" "${baseline[@]}" </dev/null
