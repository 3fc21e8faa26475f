#!/usr/bin/env bash
# The long ("soak") budgets of the reliability work, run before a release: every fuzz target
# for SOAK_FUZZ_SECONDS (default 600), the allocation and file-operation sweeps and the
# whole suite under valgrind, SOAK_KILLS (default 1000) random kills of a writer, the thread
# stress at full size (64 threads x 10,000 fetches over 100 data files) under TSan and ASan,
# SOAK_CYCLES (default 1000) reader lifecycles, SOAK_LOADS (default 100) loads of the
# shared library and SOAK_REBUILD_SECONDS (default 300) of rebuilding a cache under reading
# threads, per rebuilder (a thread's Writer and publisher, another process's, and
# `zib pack --force`). Each step's figures go to build/soak/summary.txt.
# Usage: scripts/soak.sh [STEP...]
#   (steps: fuzz valgrind kills stress lifecycle rebuild; all if none)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${SOAK_FUZZ_SECONDS:-600}
kills=${SOAK_KILLS:-1000}
cycles=${SOAK_CYCLES:-1000}
loads=${SOAK_LOADS:-100}
rebuild_seconds=${SOAK_REBUILD_SECONDS:-300}
mkdir -p build/soak
summary=build/soak/summary.txt
failed=0
steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(fuzz valgrind kills stress lifecycle rebuild)

note() { echo "$*" | tee -a "$summary"; }
build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs" >/dev/null ||
    { note "FAIL: $1 build"; exit 1; }
}
# Runs a step, keeping its output in build/soak/NAME.log and its figure lines in the summary.
step() {
  local name=$1
  shift
  if "$@" >"build/soak/$name.log" 2>&1; then
    note "ok   $name: $(grep -hE "$figures" "build/soak/$name.log" | tr '\n' ' ')"
  else
    note "FAIL $name (see build/soak/$name.log)"
    failed=1
  fi
}

note "== soak $(date -u +%Y-%m-%dT%H:%M:%SZ)"
for s in "${steps[@]}"; do
  case "$s" in
    fuzz)
      # One target per core at once; each log ends with its execution count.
      build fuzz
      shm=/dev/shm
      [ -d "$shm" ] || shm=${TMPDIR:-/tmp}
      targets=(header cache codec tool)
      pids=()
      for target in "${targets[@]}"; do
        TMPDIR=$shm scripts/fuzz.sh "$target" "$fuzz_seconds" >"build/soak/fuzz_$target.log" 2>&1 &
        pids+=($!)
      done
      for i in "${!targets[@]}"; do
        log="build/soak/fuzz_${targets[$i]}.log"
        if wait "${pids[$i]}"; then
          note "ok   fuzz_${targets[$i]}: $(tail -n 1 "$log")"
        else
          note "FAIL fuzz_${targets[$i]}: $(tail -n 1 "$log") (see $log)"
          failed=1
        fi
      done
      ;;
    valgrind)
      figures='sites|file operations|test suites ran|loads:'
      build dev
      # The test programs count and refuse allocations in their own operator new: memcheck
      # must leave it in place and watch malloc beneath it.
      vg=(valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
        --soname-synonyms=somalloc=nouserintercepts --quiet)
      step valgrind_allocation "${vg[@]}" build/dev/bin/zib_api_fault_tests \
        --gtest_filter='AllocationFaultTest.*'
      step valgrind_file_faults "${vg[@]}" build/dev/bin/zib_api_fault_tests \
        --gtest_filter='FileFaultTest.*'
      step valgrind_suite "${vg[@]}" build/dev/bin/zib_api_tests
      step valgrind_dlopen "${vg[@]}" build/dev/bin/zib_api_dlopen_cycles \
        build/dev/libzib_api.so build/soak/dlopen "$loads"
      ;;
    kills)
      # Crash consistency, not memory errors: the plain build keeps the children quick.
      figures='random moments|killed after each'
      build dev
      ZIB_KILLS=$kills step kills build/dev/bin/zib_api_fault_tests --gtest_filter='KillTest.*'
      ;;
    stress)
      figures='threads x'
      for preset in tsan asan; do
        build "$preset"
        ZIB_STRESS_THREADS=64 ZIB_STRESS_CALLS=10000 ZIB_STRESS_FILES=100 \
          TSAN_OPTIONS=halt_on_error=1 step "stress_$preset" \
          "build/$preset/bin/zib_api_fault_tests" --gtest_filter='StressTest.*'
      done
      ;;
    lifecycle)
      figures='readers created|loads:'
      build asan
      ZIB_LIFECYCLE_CYCLES=$cycles step lifecycle build/asan/bin/zib_api_fault_tests \
        --gtest_filter='LifecycleTest.*'
      step dlopen_asan build/asan/bin/zib_api_dlopen_cycles build/asan/libzib_api.so \
        build/soak/dlopen "$loads"
      ;;
    rebuild)
      # Every level delivered must be the opened cache's: the runs count wrong answers.
      figures='rebuilt for|pack --force for'
      build dev
      ZIB_REBUILD_SECONDS=$rebuild_seconds step rebuild_library \
        build/dev/bin/zib_api_fault_tests --gtest_filter='RebuildTest.ReadersNever*'
      ZIB_REBUILD_SECONDS=$rebuild_seconds step rebuild_pack_force \
        build/dev/bin/zib_api_tests --gtest_filter='PackForceRebuildTest.ReadersNever*'
      ;;
    *)
      echo "unknown step $s" >&2
      exit 2
      ;;
  esac
done
exit "$failed"
