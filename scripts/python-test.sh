#!/usr/bin/env bash
# Runs the Python module's tests over the library of a build folder (default build/dev), with
# Debian's interpreter (its numpy). A sanitized library needs the sanitizer's runtime in the
# process before anything else: it is preloaded, and leak checking is left off (the interpreter
# keeps much of its memory to the end by design).
# Usage: scripts/python-test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
library=$PWD/${1:-build/dev}/libzib_api.so.0
python=/usr/bin/python3
[ -x "$python" ] || python=python3
preload=$(ldd "$library" | awk '/lib(asan|ubsan|tsan)\.so/ {print $3}' | paste -sd: -)
if [ -n "$preload" ]; then
  export LD_PRELOAD=$preload ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
  export TSAN_OPTIONS=${TSAN_OPTIONS:+$TSAN_OPTIONS }halt_on_error=1
fi
ZIB_API_LIBRARY=$library PYTHONPATH="$PWD/python" "$python" -m unittest discover -s python/tests
