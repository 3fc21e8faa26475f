#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs the whole suite (Linux, Debug).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh cmake g++ make pkg-config zlib1g-dev libgtest-dev libgmock-dev \
  googletest libbenchmark-dev libutfcpp-dev libpng-dev libdeflate-dev
jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"
