#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the whole suite (Linux, Debug).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"
# The Python module over the library just built, with Debian's interpreter (its numpy).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
ZIB_API_LIBRARY="$PWD/build/dev/libzib_api.so.0" PYTHONPATH="$PWD/python" \
  "$python" -m unittest discover -s python/tests
