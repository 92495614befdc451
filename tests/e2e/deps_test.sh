#!/usr/bin/env bash
# The build tool's dependency report over the chain applications that tests/e2e stages (their
# main module imports chain_first.dll, which imports chain_second.dll, which imports
# far_dependency.dll): deps lists where each import resolves, build warns about the missing DLL
# and builds, --strict-deps refuses and writes nothing, and with the DLL shipped there is
# nothing to warn about. deps of a built launcher reads what deps of its directory reads.
#
#   deps_test.sh TOOL APPS_DIR TEMPLATE ICON WORK_DIR
set -uo pipefail
tool=${1:?tool} apps=${2:?applications} template=${3:?template} icon=${4:?icon} work=${5:?work directory}
missing=$apps/missing_dependency
shipped=$apps/dependency_shipped
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
rm -rf "$work"
mkdir -p "$work"
build() { "$tool" build "$1" --main chain_main_module.dll -o "$2" --template "$template" --icon "$icon" --quiet "${@:3}"; }

"$tool" deps "$missing" --main chain_main_module.dll >"$work/deps.out" 2>&1 || fail "deps: status $?"
for line in "chain_main_module.dll" "  chain_first.dll +application: chain_first.dll" "chain_first.dll" \
            "  chain_second.dll +application: chain_second.dll" "chain_second.dll" "  far_dependency.dll +MISSING" \
            "  KERNEL32.dll +Windows"; do
  grep -Eq "^$line\$" "$work/deps.out" || fail "deps lists no line '$line': $(cat "$work/deps.out")"
done

warning="zobrin-onefile: warning: 'chain_second.dll' needs 'far_dependency.dll', which is neither in the application nor in Windows"
build "$missing" "$work/missing.exe" 2>"$work/build.err" || fail "build: status $?"
[ "$(cat "$work/build.err")" = "$warning" ] || fail "build's warnings: $(cat "$work/build.err")"
[ -f "$work/missing.exe" ] || fail "build wrote no launcher"
"$tool" deps "$work/missing.exe" >"$work/deps_file.out" 2>&1 || fail "deps of the launcher: status $?"
cmp -s "$work/deps.out" "$work/deps_file.out" || fail "deps of the launcher differs: $(cat "$work/deps_file.out")"

build "$missing" "$work/strict.exe" --strict-deps >"$work/strict.out" 2>"$work/strict.err"
status=$?
[ "$status" -eq 1 ] || fail "--strict-deps: status $status"
[ ! -e "$work/strict.exe" ] || fail "--strict-deps wrote a launcher"
[ ! -s "$work/strict.out" ] || fail "--strict-deps printed: $(cat "$work/strict.out")"
grep -q "^zobrin-onefile: error: the application's dependencies are incomplete (--strict-deps):\$" "$work/strict.err" &&
  grep -q "^  'chain_second.dll' needs 'far_dependency.dll', which is neither in the application nor in Windows\$" \
    "$work/strict.err" || fail "--strict-deps said: $(cat "$work/strict.err")"

build "$shipped" "$work/shipped.exe" --strict-deps 2>"$work/shipped.err" || fail "the shipped application: status $?"
[ ! -s "$work/shipped.err" ] || fail "the shipped application's warnings: $(cat "$work/shipped.err")"

[ "$failures" -eq 0 ] && rm -rf "$work"
[ "$failures" -eq 0 ]
