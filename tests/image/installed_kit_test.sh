#!/usr/bin/env bash
# The installed kit at work: `cmake --install` of the host and Windows builds into one prefix,
# then a launcher built from it and run under Wine (in the running Wine session).
#
#   installed_kit_test.sh build|package HOST_BUILD WINDOWS_BUILD SOURCE_DIR WORK_DIR
#
#   build    `zobrin-onefile build` on a staged application: two builds are byte-identical,
#            the launcher runs (GUI and console), and with an empty PATH the tool still builds
#            a launcher that runs
#   package  find_package(ZobrinOnefile) in a project of its own builds a launcher that runs
set -euo pipefail
mode=$1 host=$2 windows=$3 source=$4 work=$5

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

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$host" --prefix "$prefix" >/dev/null
cmake --install "$windows" --prefix "$prefix" >/dev/null
tool=$prefix/bin/zobrin-onefile
mkdir -p "$work/data/data"
echo "installed kit data" >"$work/data/data/greeting.txt"

case "$mode" in
  build)
    app=$work/app
    cp -r "$work/data" "$app"
    cp "$windows/examples/hello/app/hello.dll" "$app/"
    for copy in first second; do
      "$tool" build "$app" --main hello.dll -o "$work/$copy/kit_hello.exe" --company "Kit Company" \
        --version 2.0.0.7 --level 3 --quiet
    done
    cmp "$work/first/kit_hello.exe" "$work/second/kit_hello.exe" || fail "two builds of the same inputs differ"
    expect_run "$work/first/kit_hello.exe" 9 "argument 1: two words" "data\\greeting.txt: installed kit data"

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
    for wrong in "--template $prefix/share/zobrin-onefile/launcher.ico|not a 64-bit Windows image" \
                 "--icon $prefix/share/zobrin-onefile/templates/launcher-gui.exe|not an icon file"; do
      status=0
      message=$("$tool" build "$app" --main hello.dll -o "$work/wrong.exe" ${wrong%|*} 2>&1) || status=$?
      [ "$status" -eq 1 ] || fail "${wrong%|*} ended the build with $status"
      grep -qF "${wrong#*|}" <<<"$message" || fail "unclear message: $message"
      [ ! -e "$work/wrong.exe" ] || fail "output left behind for ${wrong%|*}"
    done

    # The tool needs no other program: with an empty PATH it builds a launcher that runs, and
    # the same as with a full one.
    env PATH= "$tool" build "$app" --main hello.dll -o "$work/no_path/kit_hello.exe" --company "Kit Company" \
      --version 2.0.0.7 --level 3 --quiet
    cmp "$work/first/kit_hello.exe" "$work/no_path/kit_hello.exe" || fail "the build with an empty PATH differs"
    expect_run "$work/no_path/kit_hello.exe" 4 "argument 1: two words"

    # The kit's console template.
    "$tool" build "$app" --main hello.dll -o "$work/console/kit_hello.exe" --console --level 3 --quiet
    expect_run "$work/console/kit_hello.exe" 6 "argument 1: two words" "data\\greeting.txt: installed kit data"
    ;;
  package)
    cmake -S "$source/tests/image/kit_consumer" -B "$work/consumer" -G Ninja \
      --toolchain "$source/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
      -DMAIN_SOURCE="$source/examples/hello/hello.cpp" -DDATA_DIR="$work/data" >/dev/null
    cmake --build "$work/consumer" >/dev/null
    expect_run "$work/consumer/consumer.exe" 5 "argument 1: two words" "data\\greeting.txt: installed kit data"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS: $mode"
