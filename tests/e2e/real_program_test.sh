#!/usr/bin/env bash
# A real Windows program that nobody here wrote, packed into one file and run under Wine with
# its own arguments, as a user would: 7-Zip's command-line program 7za.exe (x64), which
# scripts/setup.sh keeps in a cache outside the repository. Its launcher is built with a kit
# (the tool beside this build's templates and icon) and no option but --main, and must behave
# as the program started directly: the same output and status for the same arguments, standard
# input and output passed through.
#
#   real_program_test.sh WINE_RUN HOST_TOOL TEMPLATE_DIR ICON PROGRAM_DIR SUMS
#
# Skipped (status 77) where setup could not install the program; the program's SHA-256 is
# checked against SUMS (tests/e2e/real_program.sha256) before anything runs it.
set -uo pipefail
wine_run=$1 host_tool=$2 template_dir=$3 icon=$4 program_dir=$5 sums=$6
skipped=77

if [ ! -f "$program_dir/7za.exe" ]; then
  echo "SKIPPED: $program_dir/7za.exe is not installed (scripts/setup.sh installs it)"
  exit $skipped
fi
(cd "$program_dir" && sha256sum -c --quiet "$sums") || { echo "FAILED: $program_dir/7za.exe is not the recorded program"; exit 1; }

work=$(mktemp -d /tmp/zobrin-real-program-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# A kit as a user unpacks one: the tool finds its templates and icon beside itself.
mkdir -p "$work/kit/bin" "$work/kit/share/zobrin-onefile/templates" "$work/app" "$work/data/sub"
cp "$host_tool" "$work/kit/bin/zobrin-onefile"
cp "$template_dir"/launcher-gui.exe "$template_dir"/launcher-console.exe "$work/kit/share/zobrin-onefile/templates/"
cp "$icon" "$work/kit/share/zobrin-onefile/launcher.ico"
cp "$program_dir/7za.exe" "$work/app/7za.exe"
"$work/kit/bin/zobrin-onefile" build "$work/app" --main 7za.exe -o "$work/7z-one.exe" --level 3 2>"$work/build.err" ||
  { fail "build: $(cat "$work/build.err")"; exit 1; }
grep -q "^zobrin-onefile: built .*7z-one.exe, " "$work/build.err" || fail "summary: $(cat "$work/build.err")"
grep -q "elevation" "$work/build.err" && fail "7za.exe asks for no elevation: $(cat "$work/build.err")"
# A console program gets the console template: the image's subsystem is 3.
subsystem=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); pe=struct.unpack_from("<I",d,0x3C)[0]; print(struct.unpack_from("<H",d,pe+24+68)[0])' "$work/7z-one.exe")
[ "$subsystem" = 3 ] || fail "the launcher's subsystem is $subsystem, not the console's (3)"
"$work/kit/bin/zobrin-onefile" list "$work/7z-one.exe" | head -1 | grep -qx "main module: a program, started as the child" ||
  fail "list does not name a program: $("$work/kit/bin/zobrin-onefile" list "$work/7z-one.exe")"

printf 'first file\r\n' >"$work/data/first.txt"
printf 'd\xc3\xa9j\xc3\xa0 vu \xe6\x97\xa5\xe6\x9c\xac\n' >"$work/data/sub/"$'name with spaces \xc3\xa9.txt'
windows() { printf 'Z:%s' "${1//\//\\}"; }
direct=("$wine_run" "$work/app/7za.exe")
launcher=("$wine_run" "$work/7z-one.exe")

# run NAME COMMAND...: runs COMMAND with standard input from $work/NAME.in when it exists;
# output to $work/NAME.out, status to $work/NAME.status.
run() {
  local name=$1 input=/dev/null
  shift
  [ -f "$work/$name.in" ] && input=$work/$name.in
  "$@" <"$input" >"$work/$name.out" 2>&1
  echo $? >"$work/$name.status"
}

# The same archive made by each, listed by each: equal listings, whoever made or lists it.
run make_direct "${direct[@]}" a -bd "$(windows "$work/direct.7z")" "$(windows "$work/data")"
run make_one "${launcher[@]}" a -bd "$(windows "$work/one.7z")" "$(windows "$work/data")"
for name in make_direct make_one; do
  [ "$(cat "$work/$name.status")" = 0 ] || fail "$name: status $(cat "$work/$name.status"): $(cat "$work/$name.out")"
done
run list_direct "${direct[@]}" l -ba "$(windows "$work/one.7z")"
run list_one "${launcher[@]}" l -ba "$(windows "$work/direct.7z")"
grep -q "name with spaces" "$work/list_one.out" || fail "the listing misses a file: $(cat "$work/list_one.out")"
cmp -s "$work/list_direct.out" "$work/list_one.out" || fail "the listings differ: $(diff "$work/list_direct.out" "$work/list_one.out")"

# Extracted by the launcher: the same files.
run extract "${launcher[@]}" x -y "-o$(windows "$work/out")" "$(windows "$work/one.7z")"
diff -r "$work/data" "$work/out/data" >/dev/null || fail "extracted files differ: $(cat "$work/extract.out")"

# Standard input into an archive, and the archive's content to standard output.
printf 'through the pipes\n' >"$work/to_stdin.in"
run to_stdin "${launcher[@]}" a -bd -si"piped.txt" "$(windows "$work/piped.7z")"
run from_stdout "${launcher[@]}" e -so "$(windows "$work/piped.7z")"
[ "$(cat "$work/from_stdout.out")" = "through the pipes" ] || fail "through standard input and output: $(cat "$work/from_stdout.out")"

# A failing command: the same message and status as the program's own.
run fail_direct "${direct[@]}" t "$(windows "$work/missing.7z")"
run fail_one "${launcher[@]}" t "$(windows "$work/missing.7z")"
[ "$(cat "$work/fail_one.status")" = "$(cat "$work/fail_direct.status")" ] && [ "$(cat "$work/fail_one.status")" != 0 ] ||
  fail "statuses of a failing command: $(cat "$work/fail_direct.status") directly, $(cat "$work/fail_one.status") packed"
cmp -s "$work/fail_direct.out" "$work/fail_one.out" || fail "messages differ: $(diff "$work/fail_direct.out" "$work/fail_one.out")"

[ "$failures" -eq 0 ] && echo "7za.exe packed into one file behaves as started directly"
exit $((failures > 0))
