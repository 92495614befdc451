#!/usr/bin/env bash
# The build tool's pack command over application directories it must refuse: each run ends with
# a non-zero status and one "zobrin-onefile: error:" line naming the culprit, and leaves no output
# file (finished or temporary) behind.
#
#   builder_bad_input.sh TOOL
#
# The inputs are made in a fresh, short directory from mktemp (Unix socket paths may hold at
# most 107 bytes), removed at the end, so nothing depends on where the build tree lies. An input
# that cannot be made is reported as a fixture error with its reason, never as a fault of the
# tool.
#
# These tests run as root, for whom permission bits do not stop reading (chmod 000 files and
# directories without x stay readable), so unreadable input is made with files that fail for
# root as well: /proc/self/mem reads fail with EIO at offset 0.
set -uo pipefail
tool=${1:?tool}
scratch=$(mktemp -d /tmp/zobrin-bad-input-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
work=$scratch/w
failures=0
fixture_failed=

fresh_application() {
  rm -rf "$work"
  mkdir -p "$work/app" "$work/out"
  echo "main module" >"$work/app/main.dll"
  fixture_failed=
}

# fixture NAME COMMAND...: makes an input; when COMMAND fails, reports a fixture error for NAME
# with what COMMAND said, and the next expect_refusal skips its run of the tool.
fixture() {
  local name=$1 said
  shift
  if ! said=$("$@" 2>&1); then
    echo "FAIL $name: fixture error, the input could not be made: $said"
    failures=$((failures + 1))
    fixture_failed=yes
  fi
}

# expect_refusal NAME PATTERN: pack must fail with an error line matching PATTERN, and write
# nothing into the output directory.
expect_refusal() {
  local name=$1 pattern=$2
  local err status left
  [ -z "$fixture_failed" ] || return 0
  err=$(timeout 60 "$tool" pack "$work/app" --main main.dll -o "$work/out/app.bin" --quiet 2>&1 >/dev/null)
  status=$?
  left=$(ls -A "$work/out")
  if [ $status -eq 0 ] || [ $status -eq 124 ] || ! grep -Eq "^zobrin-onefile: error: .*$pattern" <<<"$err" || [ -n "$left" ]; then
    echo "FAIL $name: status $status, stderr '$err', left in output: '$left'"
    failures=$((failures + 1))
  else
    echo "ok   $name: $err"
  fi
}

fresh_application; fixture fifo mkfifo "$work/app/pipe"
expect_refusal fifo "'[^']*app/pipe' is a fifo"

fresh_application
fixture socket python3 -c "import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])" "$work/app/socket"
expect_refusal socket "'[^']*app/socket' is a socket"

fresh_application; fixture character_device mknod "$work/app/null" c 1 3
expect_refusal character_device "'[^']*app/null' is a character device"

fresh_application; fixture symlink_loop ln -s loop_b "$work/app/loop_a"; fixture symlink_loop ln -s loop_a "$work/app/loop_b"
expect_refusal symlink_loop "symlink loop"

fresh_application; fixture directory_cycle mkdir "$work/app/sub"; fixture directory_cycle ln -s .. "$work/app/sub/up"
expect_refusal directory_cycle "symlink loop at '[^']*app/sub/up'"

fresh_application; fixture dangling_symlink ln -s vanished "$work/app/gone"
expect_refusal dangling_symlink "dangling symlink '[^']*app/gone'"

# Large enough that the failing read comes after real output was produced.
fresh_application
fixture unreadable_file sh -c 'head -c 3000000 /dev/urandom >"$1"' sh "$work/app/big.bin"
fixture unreadable_file ln -s /proc/self/mem "$work/app/unreadable"
expect_refusal unreadable_file "cannot read '[^']*app/unreadable'"

# A directory that vanishes while the tool works: the tool lists the tree, then compresses a large
# main module while the directory behind it is removed. Whether the removal happens before the
# listing (then the tool never sees the directory and packs a complete, smaller application) or
# after it (then opening its files fails) depends on timing; both are accepted, a partial or
# broken output file is not.
fresh_application
fixture vanishing_directory sh -c 'head -c 64000000 /dev/urandom >"$1/main.dll" && mkdir "$1/zz" &&
  for i in $(seq 1 50); do echo "$i" >"$1/zz/$i.txt" || exit 1; done' sh "$work/app"
[ -z "$fixture_failed" ] || exit 1
( sleep 0.3; rm -rf "$work/app/zz" ) &
remover=$!
err=$(timeout 120 "$tool" pack "$work/app" --main main.dll -o "$work/out/app.bin" --quiet 2>&1 >/dev/null)
status=$?
wait $remover
left=$(ls -A "$work/out")
if [ $status -ne 0 ] && grep -q "^zobrin-onefile: error: " <<<"$err" && [ -z "$left" ]; then
  echo "ok   vanishing_directory (refused): $err"
elif [ $status -eq 0 ] && [ "$left" = app.bin ] && "$tool" verify "$work/out/app.bin" >/dev/null 2>&1; then
  echo "ok   vanishing_directory (removed before the listing; complete output that verifies)"
else
  echo "FAIL vanishing_directory: status $status, stderr '$err', left in output: '$left'"
  failures=$((failures + 1))
fi

exit $((failures > 0))
