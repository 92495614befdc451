#!/usr/bin/env bash
# The build tool's pack command over application directories it must refuse: each run ends with
# a non-zero status and one "zobrin-onefile: error:" line naming the culprit, and leaves no output
# file (finished or temporary) behind.
#
#   builder_bad_input.sh TOOL WORK_DIR
#
# These tests run as root, for whom permission bits do not stop reading (chmod 000 files and
# directories without x stay readable), so unreadable input is made with files that fail for
# root as well: /proc/self/mem reads fail with EIO at offset 0.
set -uo pipefail
tool=${1:?tool}
work=${2:?work directory}
failures=0

fresh_application() {
  rm -rf "$work"
  mkdir -p "$work/app" "$work/out"
  echo "main module" >"$work/app/main.dll"
}

# expect_refusal NAME PATTERN: pack must fail with an error line matching PATTERN, and write
# nothing into the output directory.
expect_refusal() {
  local name=$1 pattern=$2
  local err status left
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

fresh_application; mkfifo "$work/app/pipe"
expect_refusal fifo "'[^']*app/pipe' is a fifo"

fresh_application; python3 -c "import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])" "$work/app/socket"
expect_refusal socket "'[^']*app/socket' is a socket"

fresh_application; mknod "$work/app/null" c 1 3
expect_refusal character_device "'[^']*app/null' is a character device"

fresh_application; ln -s loop_b "$work/app/loop_a"; ln -s loop_a "$work/app/loop_b"
expect_refusal symlink_loop "symlink loop"

fresh_application; mkdir "$work/app/sub"; ln -s .. "$work/app/sub/up"
expect_refusal directory_cycle "symlink loop at '[^']*app/sub/up'"

fresh_application; ln -s vanished "$work/app/gone"
expect_refusal dangling_symlink "dangling symlink '[^']*app/gone'"

# Large enough that the failing read comes after real output was produced.
fresh_application; head -c 3000000 /dev/urandom >"$work/app/big.bin"; ln -s /proc/self/mem "$work/app/unreadable"
expect_refusal unreadable_file "cannot read '[^']*app/unreadable'"

# A directory that vanishes while the tool works: the tool lists the tree, then compresses a large
# main module while the directory behind it is removed. Whether the removal happens before the
# listing (then the tool never sees the directory and packs a complete, smaller application) or
# after it (then opening its files fails) depends on timing; both are accepted, a partial or
# broken output file is not.
fresh_application; head -c 64000000 /dev/urandom >"$work/app/main.dll"
mkdir "$work/app/zz"; for i in $(seq 1 50); do echo "$i" >"$work/app/zz/$i.txt"; done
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

rm -rf "$work"
exit $((failures > 0))
