#!/usr/bin/env bash
# An archive that users download, at work: unpacked into a fresh directory and moved elsewhere
# (so nothing may depend on where it was packed or first unpacked), its tool builds launchers
# that run under Wine (in the running Wine session).
#
#   archive_test.sh MODE ARCHIVE WINDOWS_BUILD SOURCE_DIR
#
#   linux-build    the Linux archive's `bin/zobrin-onefile build`: with `env -i` (no PATH, no
#                  variables at all) and with the full environment it writes the same bytes;
#                  the launchers run (GUI and console); a chosen path spec; bad inputs refused
#   linux-cmake    find_package(ZobrinOnefile) from the unpacked Linux archive, in a project of
#                  its own cross-compiled with the mingw-w64 toolchain file, builds a launcher
#                  with zobrin_onefile_add_launcher that runs
#   windows-build  the Windows archive's CMake package, on a Windows host, names the kit's
#                  bin\zobrin-onefile.exe; that tool's `build` under Wine, on Windows paths,
#                  writes a launcher that runs
#
# Both archives must hold exactly the kit's files. A missing archive fails the test: the script
# that packs them (scripts/package.sh, run by scripts/test.sh) did not make it.
set -euo pipefail
mode=$1 archive=$2 windows=$3 source=$4

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs a launcher and checks its exit status and that its output holds each expected line.
expect_run() {
  local exe=$1 status=$2; shift 2
  local out got=0
  out=$("$windows/wine-run" "$exe" "two words" --exit "$status" </dev/null) || got=$?
  echo "$out"
  [ "$got" -eq "$status" ] || fail "$exe ended with $got, not $status"
  for line in "$@"; do grep -qF -- "$line" <<<"$out" || fail "$exe did not print '$line'"; done
}

# A Linux path as a Windows program under Wine names it (drive Z: is the Linux root).
windows_path() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

[ -f "$archive" ] || fail "no archive $archive: scripts/package.sh did not make it"

# Short scratch paths, wherever the checkout lies.
work=$(mktemp -d /tmp/zobrin-kit.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The archive holds one directory named after it, and in it exactly the kit.
name=$(basename "$archive")
name=${name%.tar.gz}
name=${name%.zip}
case "$mode" in
  windows-*) tool_name=zobrin-onefile.exe ;;
  *) tool_name=zobrin-onefile ;;
esac
expected=$(printf '%s\n' "bin/$tool_name" lib/cmake/ZobrinOnefile/ZobrinOnefileConfig.cmake \
  lib/cmake/ZobrinOnefile/ZobrinOnefileConfigVersion.cmake share/zobrin-onefile/launcher.ico \
  share/zobrin-onefile/templates/launcher-console.exe share/zobrin-onefile/templates/launcher-gui.exe |
  sed "s|^|$name/|")
listed=$(cmake -E tar tf "$archive" | grep -v '/$' | sort)
[ "$listed" = "$expected" ] || fail "the archive holds"$'\n'"$listed"$'\n'"instead of"$'\n'"$expected"

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$archive")
kit=$work/moved
mv "$work/unpacked/$name" "$kit"
# Nothing of the machine that packed it: no path of the builds or the sources in the CMake package.
for place in "$windows" "$source" "$(dirname "$windows")"; do
  ! grep -rqF -- "$place" "$kit/lib" || fail "the CMake package names $place"
done

mkdir -p "$work/data/data"
echo "archive kit data" >"$work/data/data/greeting.txt"
app=$work/app
cp -r "$work/data" "$app"
cp "$windows/examples/hello/app/hello.dll" "$app/"

case "$mode" in
  linux-build)
    tool=$kit/bin/zobrin-onefile
    "$tool" build "$app" --main hello.dll -o "$work/full/kit_hello.exe" --company "Kit Company" \
      --version 2.0.0.7 --level 3 --quiet
    # Nothing else is needed: no PATH, no variable at all; and the same bytes come out.
    env -i "$tool" build "$app" --main hello.dll -o "$work/bare/kit_hello.exe" --company "Kit Company" \
      --version 2.0.0.7 --level 3 --quiet
    env -i PATH= "$tool" build "$app" --main hello.dll -o "$work/no_path/kit_hello.exe" --company "Kit Company" \
      --version 2.0.0.7 --level 3 --quiet
    cmp "$work/full/kit_hello.exe" "$work/bare/kit_hello.exe" || fail "the build without an environment differs"
    cmp "$work/full/kit_hello.exe" "$work/no_path/kit_hello.exe" || fail "the build with an empty PATH differs"
    expect_run "$work/bare/kit_hello.exe" 9 "argument 1: two words" "data\\greeting.txt: archive kit data"

    # A chosen path spec, with the build's own texts in it; and one the launcher could not expand.
    "$tool" build "$app" --main hello.dll -o "$work/spec/kit_hello.exe" --company "Kit Company" \
      --version 2.0.0.7 --path-spec '{TEMP}\kit_{COMPANY}_{VERSION}_{PID}' --level 3 --quiet
    expect_run "$work/spec/kit_hello.exe" 0 'Temp\kit_Kit Company_2.0.0.7_'
    status=0
    message=$("$tool" build "$app" --main hello.dll -o "$work/bad.exe" --path-spec '{TEMP}\{NOSUCH}' 2>&1) || status=$?
    [ "$status" -eq 1 ] || fail "an unusable path spec ended the build with $status"
    grep -qF "names no keyword in {NOSUCH}" <<<"$message" || fail "unclear message: $message"
    [ ! -e "$work/bad.exe" ] || fail "output left behind for an unusable path spec"

    # A template or an icon that is none is refused before anything is packed.
    for wrong in "--template $kit/share/zobrin-onefile/launcher.ico|not a 64-bit Windows image" \
                 "--icon $kit/share/zobrin-onefile/templates/launcher-gui.exe|not an icon file"; do
      status=0
      message=$("$tool" build "$app" --main hello.dll -o "$work/wrong.exe" ${wrong%|*} 2>&1) || status=$?
      [ "$status" -eq 1 ] || fail "${wrong%|*} ended the build with $status"
      grep -qF "${wrong#*|}" <<<"$message" || fail "unclear message: $message"
      [ ! -e "$work/wrong.exe" ] || fail "output left behind for ${wrong%|*}"
    done

    # The kit's console template.
    "$tool" build "$app" --main hello.dll -o "$work/console/kit_hello.exe" --console --level 3 --quiet
    expect_run "$work/console/kit_hello.exe" 6 "argument 1: two words" "data\\greeting.txt: archive kit data"
    ;;
  linux-cmake)
    cmake -S "$source/tests/kit/kit_consumer" -B "$work/consumer" -G Ninja \
      --toolchain "$source/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$kit" \
      -DMAIN_SOURCE="$source/examples/hello/hello.cpp" -DDATA_DIR="$work/data" \
      -DSPLASH="$source/tests/gui/splash.png" >/dev/null
    cmake --build "$work/consumer" >/dev/null
    expect_run "$work/consumer/consumer.exe" 5 "argument 1: two words" "data\\greeting.txt: archive kit data"
    # SPLASH, NO_ERROR_DIALOG, UAC_ADMIN and DPI_AWARE reached the tool: the image carries them.
    expect_run "$work/consumer/consumer_gui.exe" 5 "argument 1: two words"
    grep -q 'level="requireAdministrator"' "$work/consumer/consumer_gui.exe" || fail "UAC_ADMIN did not reach the manifest"
    grep -q 'PerMonitorV2, PerMonitor' "$work/consumer/consumer_gui.exe" || fail "DPI_AWARE did not reach the manifest"
    python3 -c 'import sys; sys.exit(open(sys.argv[2], "rb").read() not in open(sys.argv[1], "rb").read())' \
      "$work/consumer/consumer_gui.exe" "$source/tests/gui/splash.png" || fail "SPLASH did not reach the image"
    # The cached launcher (CACHE, PATH_SPEC) runs twice from one cache, which stays.
    cache="$windows/wineprefix/drive_c/users/$(id -un)/Temp/kit_consumer_cache"
    rm -rf "$cache"
    trap 'rm -rf "$work" "$cache"' EXIT
    first=$(expect_run "$work/consumer/consumer_cached.exe" 5 "data\\greeting.txt: archive kit data" | grep '^running from:')
    second=$(expect_run "$work/consumer/consumer_cached.exe" 5 | grep '^running from:')
    echo "cached launcher, both runs: $first"
    [[ "$first" == *'\kit_consumer_cache\'* ]] || fail "the cached launcher ran $first"
    [ "$first" = "$second" ] || fail "the cached launcher's two runs differ: $first, then $second"
    [ -d "$cache" ] || fail "the cache is gone after the run"
    ;;
  windows-build)
    # Its CMake package, found on a Windows host, runs the kit's Windows tool: that tool builds.
    tool=$(cmake -DCMAKE_HOST_WIN32=1 -DCMAKE_PREFIX_PATH="$kit" -P "$source/tests/kit/find_kit.cmake")
    [ "$tool" = "$kit/bin/zobrin-onefile.exe" ] || fail "the CMake package runs '$tool' on Windows"
    "$windows/wine-run" "$tool" build "$(windows_path "$app")" --main hello.dll \
      -o "$(windows_path "$work/out/kit_hello.exe")" --company "Kit Company" --level 3 --quiet </dev/null
    expect_run "$work/out/kit_hello.exe" 7 "argument 1: two words" "data\\greeting.txt: archive kit data"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS: $mode"
