#!/usr/bin/env bash
# The Windows build tool under Wine against the Linux build tool:
#   - from the same application directory (a subdirectory, non-ASCII names, links to a directory
#     and to a file, 40 MB of data, so that several compression jobs run at once) and the same
#     options, both write the same
#     launcher, byte for byte; the Windows tool is given Windows paths (drive letter,
#     backslashes, a non-ASCII directory name);
#   - that launcher runs: the test main module's status and output come back;
#   - list, verify and extract take Windows paths (absolute with a drive letter, relative with
#     backslashes) and give what the Linux tool gives; list redirected to a file writes the Linux
#     tool's UTF-8 bytes, non-ASCII names included, with Windows' line ends;
#   - bad inputs are refused by both with the same message and status, and no output;
#   - the Windows tool imports only KERNEL32, SHELL32 and msvcrt.
#
#   windows_tool_test.sh HOST_TOOL WINDOWS_TOOL WINE_RUN TEMPLATE_DIR ICON MAIN_MODULE WORK_DIR
set -euo pipefail
host_tool=$1 windows_tool=$2 wine_run=$3 templates=$4 icon=$5 main_module=$6 work=$7

fail() { echo "FAIL: $*" >&2; exit 1; }

# The Windows path of a Linux path under Wine: drive Z: is the Linux root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Runs the Windows tool. Redirected, it ends its lines with CR LF, as Windows programs do; the
# comparisons below are about the text, so the CRs go, but for list's exact bytes.
windows() { "$wine_run" "$windows_tool" "$@" </dev/null; }

# Linked statically: it imports only DLLs that ship with Windows.
imports=$(x86_64-w64-mingw32-objdump -p "$windows_tool" | sed -n 's/^\tDLL Name: //p' | LC_ALL=C sort | paste -sd ' ')
[ "$imports" = "KERNEL32.dll SHELL32.dll msvcrt.dll" ] || fail "the Windows tool imports $imports"

rm -rf "$work"
mkdir -p "$work"
trap 'cd / && rm -rf "$work"' EXIT
cd "$work"

# The application: main module, a subdirectory, a non-ASCII name, and 40 MB of compressible
# data made the same way every time.
app=$work/äpp-ü
mkdir -p "$app/sub/dèep"
cp "$main_module" "$app/"
main=$(basename "$main_module")
echo "naïve" >"$app/sub/naïve-ñ.txt"
echo "deep" >"$app/sub/dèep/file.txt"
# Links are followed by both tools: Wine shows a Unix symbolic link as a reparse point.
ln -s sub/dèep "$app/linked-directory"
ln -s naïve-ñ.txt "$app/sub/linked-file.txt"
python3 - "$app/sub/big.bin" <<'PY'
import random, sys
rng = random.Random(11)
words = [bytes(rng.choice(b"abcdefghijklmnop") for _ in range(rng.randint(2, 12))) for _ in range(5000)]
size = 40 * 1000 * 1000
with open(sys.argv[1], "wb") as out:
    written = 0
    while written < size:
        line = b" ".join(rng.choice(words) for _ in range(16)) + rng.randbytes(8) + b"\n"
        out.write(line)
        written += len(line)
PY

options=(--company "Zobrin Test Works" --product "Tool Twin" --version 1.2.3.4 --level 9 --threads 2 --quiet)
"$host_tool" build "$app" --main "$main" -o "$work/linux/app.exe" --template "$templates/launcher-console.exe" \
  --icon "$icon" "${options[@]}"
windows build "$(windows_path "$app")" --main "$main" -o "$(windows_path "$work/windows/app.exe")" \
  --template "$(windows_path "$templates/launcher-console.exe")" --icon "$(windows_path "$icon")" "${options[@]}"
cmp "$work/linux/app.exe" "$work/windows/app.exe" || fail "the two tools wrote different launchers"
echo "identical launchers: $(stat -c %s "$work/windows/app.exe") bytes"

# The choices a person sees come out alike too: a splash picture, no error dialog, and the
# administrator's level and per-monitor DPI awareness in the manifest.
splash=$(cd "$(dirname "$0")/../gui" && pwd)/splash.png
choices=(--no-error-dialog --uac-admin --dpi-aware per-monitor --level 3 --quiet)
"$host_tool" build "$app" --main "$main" -o "$work/linux/gui.exe" --template "$templates/launcher-gui.exe" \
  --icon "$icon" --splash "$splash" "${choices[@]}"
windows build "$(windows_path "$app")" --main "$main" -o "$(windows_path "$work/windows/gui.exe")" \
  --template "$(windows_path "$templates/launcher-gui.exe")" --icon "$(windows_path "$icon")" \
  --splash "$(windows_path "$splash")" "${choices[@]}"
cmp "$work/linux/gui.exe" "$work/windows/gui.exe" || fail "the two tools wrote different launchers with the choices"

# The Windows tool's launcher runs the application.
status=0
out=$(ZOBRIN_TEST_EXIT=7 "$wine_run" "$work/windows/app.exe" </dev/null 2>/dev/null) || status=$?
[ "$status" -eq 7 ] || fail "the launcher ended with $status, not 7"
grep -qF "stdout line from the main module" <<<"$out" || fail "the launcher's output lacks the module's line: $out"

# list: an absolute Windows path; written to a file, the bytes are the Linux tool's, each line
# ended by CR LF.
"$host_tool" list "$work/linux/app.exe" >list.linux
grep -qF 'sub\naïve-ñ.txt' list.linux || fail "the Linux tool's list lacks the non-ASCII name"
windows list "$(windows_path "$work/windows/app.exe")" >list.windows
sed 's/$/\r/' list.linux | cmp - list.windows || fail "list differs: $(od -c list.windows | head -20)"

# verify: a relative path with a backslash; the message names the file as given.
"$host_tool" verify linux/app.exe >verify.linux
windows verify 'windows\app.exe' | tr -d '\r' >verify.windows
[ "$(sed 's/^windows\\app.exe: //' verify.windows)" = "$(sed 's/^linux\/app.exe: //' verify.linux)" ] ||
  fail "verify differs: $(cat verify.linux verify.windows)"

# extract: into a new absolute Windows path; the files come back as they were.
windows extract "$(windows_path "$work/windows/app.exe")" "$(windows_path "$work/extracted/ōut")"
diff -r "$app" "$work/extracted/ōut" || fail "extract did not give the application back"

# Bad inputs, refused by both tools alike. Each case runs both tools from this directory with the
# same relative arguments.
mkdir -p clash/sub kit
cp "$main_module" clash/
echo a >clash/sub/Data.txt
echo b >clash/sub/data.txt
cp "$templates/launcher-gui.exe" "$icon" kit/
cases=(
  "names differing only in case|pack clash --main $main -o out.bin"
  "a missing main module|build äpp-ü --main missing.dll -o out.exe --template kit/launcher-gui.exe --icon kit/launcher.ico"
  "a path spec shared between runs|build äpp-ü --main $main -o out.exe --path-spec {TEMP}\\apps --template kit/launcher-gui.exe --icon kit/launcher.ico"
  "a template that is none|build äpp-ü --main $main -o out.exe --template kit/launcher.ico --icon kit/launcher.ico"
  "a level out of range|pack äpp-ü --main $main -o out.bin --level 99"
  "a splash picture that is no PNG|build äpp-ü --main $main -o out.exe --splash kit/launcher.ico --template kit/launcher-gui.exe --icon kit/launcher.ico"
  "a manifest that is no XML|build äpp-ü --main $main -o out.exe --manifest kit/launcher.ico --template kit/launcher-gui.exe --icon kit/launcher.ico"
)
for entry in "${cases[@]}"; do
  what=${entry%%|*}
  read -r -a arguments <<<"${entry#*|}"
  linux_status=0 windows_status=0
  "$host_tool" "${arguments[@]}" 2>err.linux >/dev/null || linux_status=$?
  windows "${arguments[@]}" 2>err.raw >/dev/null || windows_status=$?
  tr -d '\r' <err.raw >err.windows
  [ "$linux_status" -ne 0 ] || fail "$what: the Linux tool accepted it"
  [ "$linux_status" -eq "$windows_status" ] || fail "$what: status $linux_status on Linux, $windows_status on Windows"
  diff err.linux err.windows || fail "$what: the messages differ"
  [ ! -e out.bin ] && [ ! -e out.exe ] || fail "$what: an output was left"
  echo "refused alike ($linux_status): $what: $(cat err.linux)"
done
