#!/usr/bin/env bash
# An archive that users download, at work: unpacked into a fresh directory and moved elsewhere
# (so nothing may depend on where it was packed or first unpacked), its tool builds launchers
# that run under Wine (in the running Wine session).
#
#   archive_test.sh MODE ARCHIVE WINDOWS_BUILD SOURCE_DIR
#
#   linux-build    the Linux archive's `bin/zobrin-onefile`: linked statically (no NEEDED
#                  entry, no interpreter, no kernel newer than 3.2 asked for), it names its zstd
#                  with no environment at all; `build` with `env -i` (no PATH, no variables at
#                  all) and with the full environment writes the same bytes, and so does `pack`
#                  in a root that holds only the tool and the application (chroot: as root);
#                  the launchers run (GUI and console); a chosen path spec; bad inputs refused
#   linux-reference  the Linux archive's tool and the Windows tool (under Wine) pack the
#                  reference-shaped application (bench/make_reference_app.py) into the bytes
#                  that the tool made before it carried its own zstd; the Linux tool's launcher
#                  carries those bytes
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
    # Linked statically, it needs nothing of the machine but the kernel: no shared library, no
    # dynamic loader, and (the ELF note of the C library linked in) no kernel newer than 3.2.
    needed=$(readelf -dW "$tool" | grep -F '(NEEDED)' || true)
    [ -z "$needed" ] || fail "the tool needs shared libraries:"$'\n'"$needed"
    interpreter=$(readelf -lW "$tool" | grep -E '^ *INTERP ' -A1 || true)
    [ -z "$interpreter" ] || fail "the tool names an interpreter:"$'\n'"$interpreter"
    kernel=$(readelf -nW "$tool" | sed -n 's/.*OS: Linux, ABI: //p')
    [ -n "$kernel" ] && [ "$(printf '%s\n' "$kernel" 3.2.0 | sort -V | tail -1)" = 3.2.0 ] ||
      fail "the tool asks for Linux '$kernel', newer than 3.2"
    version=$(env -i "$tool" --version)
    [[ "$version" =~ ^"zobrin-onefile "[0-9.]+" (zstd "[0-9]+\.[0-9]+\.[0-9]+")"$ ]] ||
      fail "--version without an environment printed '$version'"
    echo "static, no interpreter, Linux $kernel or later: $version"
    "$tool" build "$app" --main hello.dll -o "$work/full/kit_hello.exe" --company "Kit Company" \
      --version 2.0.0.7 --level 3 --quiet
    # Nothing else is needed: no PATH, no variable at all; and the same bytes come out.
    env -i "$tool" build "$app" --main hello.dll -o "$work/bare/kit_hello.exe" --company "Kit Company" \
      --version 2.0.0.7 --level 3 --quiet
    env -i PATH= "$tool" build "$app" --main hello.dll -o "$work/no_path/kit_hello.exe" --company "Kit Company" \
      --version 2.0.0.7 --level 3 --quiet
    cmp "$work/full/kit_hello.exe" "$work/bare/kit_hello.exe" || fail "the build without an environment differs"
    cmp "$work/full/kit_hello.exe" "$work/no_path/kit_hello.exe" || fail "the build with an empty PATH differs"
    # Nor any file of this machine (no C library's data, locale or character set modules, user
    # database): in a root that holds only the tool and the application, `pack` makes the same
    # bytes. (`build` also reads the kernel's /proc/self/exe, to find its kit, and there is no
    # /proc in that root.)
    chroot=$(command -v chroot) || fail "no chroot command"
    mkdir -p "$work/root/bin"
    cp "$tool" "$work/root/bin/"
    cp -r "$app" "$work/root/app"
    "$tool" pack "$app" --main hello.dll -o "$work/full/kit_hello.bin" --level 3 --quiet
    env -i "$chroot" "$work/root" /bin/zobrin-onefile pack /app --main hello.dll -o /kit_hello.bin --level 3 --quiet
    cmp "$work/full/kit_hello.bin" "$work/root/kit_hello.bin" || fail "pack in a root of its own differs"
    expect_run "$work/bare/kit_hello.exe" 9 "argument 1: two words" "data\\greeting.txt: archive kit data"

    # A chosen path spec, with the build's own texts in it; and one the launcher could not expand.
    "$tool" build "$app" --main hello.dll -o "$work/spec/kit_hello.exe" --company "Kit Company" \
      --version 2.0.0.7 --path-spec '{TEMP}\kit_{COMPANY}_{VERSION}_{PID}' --level 3 --quiet
    expect_run "$work/spec/kit_hello.exe" 0 'Temp\kit_Kit Company_2.0.0.7_'
    # A last level of groups alone builds, and the summary line says that no later start sweeps
    # up what its killed runs leave; the default spec's says nothing of the kind.
    message=$("$tool" build "$app" --main hello.dll -o "$work/spec/random.exe" --path-spec '{TEMP}\{RANDOM}' --level 3 2>&1)
    grep -qF "never swept up: the last level '{RANDOM}' has no literal text" <<<"$message" || fail "no sweep note: $message"
    message=$("$tool" build "$app" --main hello.dll -o "$work/spec/default.exe" --level 3 2>&1)
    ! grep -qF "swept" <<<"$message" || fail "a sweep note for the default spec: $message"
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
  linux-reference)
    # The reference-shaped application: 967 files, 78 MB, the same bytes on every run of its
    # generator; made once per version of the generator into the build tree.
    repo=$source
    source "$source/bench/reference_app.sh"
    app=$windows/tests/kit/reference_app
    ensure_reference_app "$app"
    # The expectations below were made from exactly this tree: a changed generator makes another
    # application, which this test cannot judge.
    tree=$(cd "$app" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -c1-64)
    [ "$tree" = dc256943b80a4bd7d894d13fb92854e2a01ac7d8aedc693db143e4bd788fa5fb ] ||
      fail "the reference application is not the one the expected bytes were made from (tree $tree):" \
        "bench/make_reference_app.py changed; make the expectations anew with a tool of the same zstd"
    # The attached data (what `pack` writes, and what `build` puts into the launcher) as the tool
    # made it before it carried its own zstd, when it used the machine's libzstd: Debian's
    # libzstd1 1.5.4+dfsg2-5+deb12u1, built by Debian, not by this project. The pinned sources
    # are that same zstd version, so they must make the same frames; anything else means that
    # the compressor or its settings changed, and launchers that users built would change with
    # it. The attached data, not a whole launcher: a launcher also holds this build's template,
    # which changes with the launcher's code, while nothing but the packing and zstd make these
    # bytes. Two levels: 12 over the whole application (4.5 s on 2 cores here, where level 20
    # takes 45 s on a quiet machine and 90 s or more beside other builds), and 20, the default,
    # the one users get, with a match finder of its own, over the application's plugins/ folder
    # (9.8 MB, 5 to 10 s). Any worker count of one or more makes the same frame, so the default
    # (one per processor) is used.
    expect_sha256() {
      local file=$1 expected=$2 what=$3 got
      got=$(sha256sum "$file" | cut -c1-64)
      [ "$got" = "$expected" ] || fail "$what: SHA-256 $got, not $expected as before"
      echo "as before: $what ($(stat -c %s "$file") bytes)"
    }
    whole=12214abe7ecf90f4f9b84bf9a754ba6ef4930c9f87c60758b4ce831d8f6fd6ce
    plugins=ab55648342253ffb1a7d1ce61a9c7e82fcecd37b7c58d47ac813aa4d3032011f
    tool=$kit/bin/zobrin-onefile
    windows_tool=$windows/tools/zobrin-onefile/zobrin-onefile.exe
    mkdir "$work/linux" "$work/windows"
    "$tool" pack "$app" --main main.dll -o "$work/linux/whole.bin" --level 12 --quiet
    expect_sha256 "$work/linux/whole.bin" $whole "the Linux tool, level 12"
    "$tool" pack "$app/plugins" --main part0001.dll -o "$work/linux/plugins.bin" --level 20 --quiet
    expect_sha256 "$work/linux/plugins.bin" $plugins "the Linux tool, plugins/ at level 20"
    # The Windows tool, on Windows paths: the same compressor, so the same bytes.
    "$windows/wine-run" "$windows_tool" pack "$(windows_path "$app")" --main main.dll \
      -o "$(windows_path "$work/windows/whole.bin")" --level 12 --quiet </dev/null
    expect_sha256 "$work/windows/whole.bin" $whole "the Windows tool, level 12"
    "$windows/wine-run" "$windows_tool" pack "$(windows_path "$app/plugins")" --main part0001.dll \
      -o "$(windows_path "$work/windows/plugins.bin")" --level 20 --quiet </dev/null
    expect_sha256 "$work/windows/plugins.bin" $plugins "the Windows tool, plugins/ at level 20"
    # `build` puts the same attached data into the launcher.
    "$tool" build "$app" --main main.dll -o "$work/linux/reference.exe" --level 12 --quiet
    python3 - "$work/linux/whole.bin" "$work/linux/reference.exe" <<'PY' || fail "the launcher does not carry the packed attached data"
import sys
attached, image = (open(path, "rb").read() for path in sys.argv[1:])
sys.exit(0 if image.count(attached) == 1 else 1)
PY
    echo "the launcher carries the same attached data"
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
