#!/usr/bin/env bash
# A longer fuzzing run of the payload reader and entry-stream walk than the one in the test
# command. Prints libFuzzer's closing figures (executions, coverage, corpus) and any crash.
#
#   scripts/fuzz.sh [SECONDS]      default 600
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
seconds=${1:-600}
build_root=${BUILD_ROOT:-build}
bash scripts/setup.sh
cmake -S . -B "$build_root/host" -G Ninja >/dev/null
cmake --build "$build_root/host" --target payload_fuzzer_build payload_fuzzer_seeds >/dev/null

fuzz_dir="$build_root/host/tests/fuzz"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$fuzz_dir"/seeds/* "$corpus"/
log="$fuzz_dir/long-run.log"
status=0
"$fuzz_dir/payload_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$fuzz_dir/" "$corpus" >"$log" 2>&1 || status=$?
grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb|Done [0-9]+ runs)" "$log" || true
grep -E "cov: [0-9]+" "$log" | tail -n 1
echo "corpus: $(ls "$corpus" | wc -l) inputs; crashes: $(ls "$fuzz_dir"/crash-* "$fuzz_dir"/timeout-* 2>/dev/null | wc -l); exit status $status"
exit $status
