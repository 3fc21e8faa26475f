#!/usr/bin/env bash
# Runs one libFuzzer target of the fuzz preset for SECONDS, starting from its seed corpus.
# New inputs collect in build/fuzz/found/TARGET, crashes in build/fuzz/artifacts/TARGET/;
# the last line gives the number of executions.
# Usage: scripts/fuzz.sh TARGET SECONDS     (TARGET: header, cache, codec, tool)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: $0 TARGET SECONDS" >&2
  exit 2
fi
target=$1
seconds=$2
if [ ! -d build/fuzz ]; then
  bash scripts/install-deps.sh fuzz
  cmake --preset fuzz >/dev/null
fi
cmake --build --preset fuzz --target "${target}_fuzzer" -j "$(nproc)" >/dev/null

work=build/fuzz/found/$target
artifacts=build/fuzz/artifacts/$target/
log=build/fuzz/$target.log
mkdir -p "$work" "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
"build/fuzz/bin/${target}_fuzzer" -max_len=65536 -malloc_limit_mb=64 -timeout=2 \
  -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts" \
  "$work" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
tail -n 25 "$log"
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
echo "fuzz $target: ${executions:-0} executions in ${seconds} s, exit status $status"
exit "$status"
