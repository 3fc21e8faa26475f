#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the whole suite (Linux, Debug).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"
# The Python module over the library just built.
bash scripts/python-test.sh build/dev
