#!/usr/bin/env bash
# Writes the sample cache of tests/consumer/sample_cache.h with the Linux build, with the
# Windows build (under wine) from a MinGW host and from a host built for the MSVC ABI, and
# fails unless all wrote the same files, byte for byte, and the same console lines. Then packs
# the sample textures zlib-encoded with each build's zib, with the compressor both builds
# have, and fails unless the caches are the same. The Windows build is preset mingw32
# (32-bit), or the one the first argument names (mingw64). Builds what it needs.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source_dir"
fail() {
  printf 'compare-caches: %s\n' "$*" >&2
  exit 1
}

cmake --preset dev >/dev/null
cmake --build --preset dev --target zib_host_program zib -j"$(nproc)" >/dev/null
preset=${1:-mingw32}
arch=i686 ZIB_WINE_ARCH=${ZIB_WINE_ARCH:-win32}
[[ $preset == mingw64 ]] && arch=x86_64 ZIB_WINE_ARCH=win64
export ZIB_WINE_ARCH
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)" >/dev/null
msvc_dir=$source_dir/build/$preset/compare-msvc
cmake -DSOURCE_DIR="$source_dir" -DBUILD_DIR="$source_dir/build/$preset" -DWORK_DIR="$msvc_dir" \
  -DARCH=$arch -DMODE=build -P tests/consumer/msvc_host.cmake >/dev/null

# shellcheck source=scripts/wine-env.sh
source "$source_dir/scripts/wine-env.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/zib_api-compare.XXXXXX")
trap 'rm -rf "$work"; declare -F zib_wine_cleanup >/dev/null && zib_wine_cleanup' EXIT
mkdir "$work/linux" "$work/windows" "$work/msvc" "$work/linux-pack" "$work/windows-pack"

build/dev/bin/zib_host_program write "$work/linux/sample" >"$work/linux.out" 2>&1 ||
  fail "the Linux program failed"
wine "build/$preset/bin/zib_host_program.exe" write "$(winepath -w "$work/windows")\\sample" \
  >"$work/windows.out" 2>&1 || fail "the Windows program failed"
wine "$msvc_dir/bin/msvc_host.exe" write "$(winepath -w "$work/msvc")\\sample" \
  >"$work/msvc.out" 2>&1 || fail "the MSVC-built Windows program failed"

(cd "$work/linux" && ls) >"$work/linux.files"
[[ -s $work/linux.files ]] || fail "nothing was written"
for host in windows msvc; do
  (cd "$work/$host" && ls) >"$work/$host.files"
  diff -u "$work/linux.files" "$work/$host.files" || fail "the $host host wrote other files"
  while read -r file; do
    cmp "$work/linux/$file" "$work/$host/$file" || fail "$file of the $host host differs"
    printf '  %-7s %-24s %8d bytes, identical\n' "$host" "$file" "$(stat -c %s "$work/linux/$file")"
  done <"$work/linux.files"
  # The Windows runtime ends console lines with CR LF; the words must be the same.
  diff -u "$work/linux.out" <(tr -d '\r' <"$work/$host.out") ||
    fail "the $host host printed other console lines"
done

# Each build's default compressor may be its own; zlib is in both.
inputs=(examples/data/*.png examples/data/*.dds)
windows_inputs=()
for input in "${inputs[@]}"; do windows_inputs+=("$(winepath -w "$input")"); done
pack=(--encode zip --compressor zlib --data-files 2 --quiet)
build/dev/bin/zib pack "$work/linux-pack/samples" "${inputs[@]}" "${pack[@]}" ||
  fail "the Linux zib pack failed"
wine "build/$preset/bin/zib.exe" pack "$(winepath -w "$work/windows-pack")\\samples" \
  "${windows_inputs[@]}" "${pack[@]}" || fail "the Windows zib pack failed"
(cd "$work/linux-pack" && ls) >"$work/linux-pack.files"
(cd "$work/windows-pack" && ls) >"$work/windows-pack.files"
diff -u "$work/linux-pack.files" "$work/windows-pack.files" || fail "zib pack wrote other files"
while read -r file; do
  cmp "$work/linux-pack/$file" "$work/windows-pack/$file" || fail "packed $file differs"
  printf '  %-7s %-24s %8d bytes, identical\n' packed "$file" "$(stat -c %s "$work/linux-pack/$file")"
done <"$work/linux-pack.files"
echo "compare-caches: Linux, Windows (MinGW host) and Windows (MSVC host) caches are identical, and so are the two builds' zlib packs"
