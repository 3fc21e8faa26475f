#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them; prints the machine first.
# Usage: scripts/bench.sh [compare|micro|memory|syscalls|load|all] [ARGS...]
#   compare   the comparison table (default); ARGS go to zib_compare, e.g. --reps 5
#   micro     the Google Benchmark microbenchmarks; ARGS go to zib_microbench
#   memory    resident bytes per texture of a Reader, what its views of the data files take,
#             peak memory of a Writer
#   syscalls  system calls of a warm read and of a header write (scripts/syscalls.sh)
#   load      where the time of opening a cache goes, phase by phase; ARGS go to
#             zib_load_probe: REPETITIONS [TEXTURES...]
#   all       all but load with their defaults
# Cache files go to build/bench/data (ZIB_BENCH_DATA to change it); they stay there, so
# the page cache is warm for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench
jobs=$(nproc)
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null
bin=build/bench/bin
data=${ZIB_BENCH_DATA:-build/bench/data}
mkdir -p "$data"
export ZIB_BENCH_TMP=${ZIB_BENCH_TMP:-$data}

echo "machine: $(nproc) cores online, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')," \
  "$(free -g | awk '/^Mem:/ {print $2}') GiB memory, $(uname -sr)"
mode=${1:-compare}
[ $# -gt 0 ] && shift
case "$mode" in
  compare) "$bin/zib_compare" --dir "$data/compare" "$@" ;;
  micro) "$bin/zib_microbench" "$@" ;;
  memory)
    "$bin/zib_memory_probe" reader 100000
    "$bin/zib_memory_probe" views 512
    "$bin/zib_memory_probe" writer 1024 16
    ;;
  syscalls) bash scripts/syscalls.sh ;;
  load) "$bin/zib_load_probe" "$@" ;;
  all)
    "$bin/zib_compare" --dir "$data/compare"
    "$bin/zib_microbench"
    "$bin/zib_memory_probe" reader 100000
    "$bin/zib_memory_probe" views 512
    "$bin/zib_memory_probe" writer 1024 16
    bash scripts/syscalls.sh
    ;;
  *)
    sed -n '2,13p' "$0" >&2
    exit 2
    ;;
esac
