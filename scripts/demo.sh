#!/usr/bin/env bash
# The main job: installs what is missing (as root), builds the library, the zib tool and the
# example host (release), then packs the sample textures into a cache, shows it, verifies it,
# fetches a level as PNG and runs the example host on it. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
jobs=$(nproc)
cmake --preset release
cmake --build --preset release -j "$jobs" --target zib zib_example_host

bin=build/release/bin
out=build/demo
rm -rf "$out"
mkdir -p "$out"

echo "== zib pack: the sample textures, zlib-encoded, over two data files"
"$bin/zib" pack "$out/samples" examples/data/*.png examples/data/*.dds --encode zip --data-files 2

echo
echo "== zib info --summary"
"$bin/zib" info "$out/samples" --summary

echo
echo "== zib verify"
"$bin/zib" verify "$out/samples"

echo
echo "== zib get: level 1 of checker.png as a PNG"
"$bin/zib" get "$out/samples" checker.png 32 32 --png -o "$out/checker-32.png"
echo "wrote $out/checker-32.png"

echo
echo "== zib sheet: level 0 of every texture on one contact sheet"
"$bin/zib" sheet "$out/samples" -o "$out/sheet.png" --verbose
echo "wrote $out/sheet.png"

echo
echo "== zib extract and zib diff: the levels as PNG files, and the cache against itself"
"$bin/zib" extract "$out/samples" "$out/levels" --png
echo "wrote $out/levels"
"$bin/zib" diff "$out/samples" "$out/samples"

echo
echo "== example host: a cache through Writer, then levels through Reader from 8 threads"
"$bin/zib_example_host" "$out/host" "$out/samples" checker.png 64

echo
echo "demo finished: the caches are in $out"
