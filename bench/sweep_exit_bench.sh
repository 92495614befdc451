#!/usr/bin/env bash
# What the sweep adds to a parent's exit when its application ends at once (a command-line
# tool's run), under Wine: a launcher of a one-file application (the benchmark's main module,
# which returns at once) against the same application written from PREVIOUS_TEMPLATE (the GUI
# template of an earlier build, required), each with no candidates for the sweep and with 32
# stale directories of its shape beside its target. Prints every run, the medians and the
# differences; not part of the tests.
#
#   PREVIOUS_TEMPLATE=FILE [APP=DIR] bench/sweep_exit_bench.sh [RUNS]
#                                   default 7 runs of each, after one uncounted round
#
# APP=DIR packs the files of DIR beside the main module (level 1, for speed), so that the exit
# holds the clean-up of a tree that size: before and after for the clean-up itself, with no
# candidates (the reference-shaped application of bench/launch_bench.sh, say).
#
# BUILD_ROOT (default: build) holds the builds; the kit, the application, the programs and the
# launchers go to BUILD_ROOT/sweep-exit-bench, and the Wine session uses BUILD_ROOT/windows.
work_name=sweep-exit-bench
source "$(dirname "$0")/bench_setup.sh"
: "${PREVIOUS_TEMPLATE:?set PREVIOUS_TEMPLATE to the GUI template to compare with}"
echo "== compiling the driver and building both launchers"
"${cc[@]}" -municode -o "$work/sweep_exit_driver.exe" bench/launch/sweep_exit_driver.c -lshell32
rm -rf "$work/app"
mkdir -p "$work/app"
[ -n "${APP:-}" ] && cp -r "$APP"/. "$work/app/"
cp "$work/bench_main.dll" "$work/app/main.dll"
"$prefix/bin/zobrin-onefile" build "$work/app" --main main.dll -o "$work/launcher.exe" --level 1 --quiet
"$prefix/bin/zobrin-onefile" build "$work/app" --main main.dll -o "$work/previous.exe" --level 1 --quiet \
  --template "$PREVIOUS_TEMPLATE"
echo "== running under Wine: $runs runs of each; load before: $(uptime)"
trap 'scripts/wine-session.sh stop "$build_root/windows"' EXIT
scripts/wine-session.sh start "$build_root/windows"
"$build_root/windows/wine-run" "$work/sweep_exit_driver.exe" "$work/launcher.exe" "$work/previous.exe" "$runs" </dev/null
echo "== load after: $(uptime)"
