#!/usr/bin/env bash
# Writes the sample cache of tests/consumer/sample_cache.h with the Linux build, with the
# 32-bit Windows build (under wine) from a MinGW host and from a host built for the MSVC ABI,
# and fails unless all wrote the same files, byte for byte, and the same console lines.
# Builds what it needs (presets dev and mingw32).
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source_dir"
fail() {
  printf 'compare-caches: %s\n' "$*" >&2
  exit 1
}

cmake --preset dev >/dev/null
cmake --build --preset dev --target zib_host_program -j"$(nproc)" >/dev/null
cmake --preset mingw32 >/dev/null
cmake --build --preset mingw32 -j"$(nproc)" >/dev/null
msvc_dir=$source_dir/build/mingw32/compare-msvc
cmake -DSOURCE_DIR="$source_dir" -DBUILD_DIR="$source_dir/build/mingw32" -DWORK_DIR="$msvc_dir" \
  -DARCH=i686 -DMODE=build -P tests/consumer/msvc_host.cmake >/dev/null

# shellcheck source=scripts/wine-env.sh
source "$source_dir/scripts/wine-env.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/zib_api-compare.XXXXXX")
trap 'rm -rf "$work"; declare -F zib_wine_cleanup >/dev/null && zib_wine_cleanup' EXIT
mkdir "$work/linux" "$work/windows" "$work/msvc"

build/dev/bin/zib_host_program write "$work/linux/sample" >"$work/linux.out" 2>&1 ||
  fail "the Linux program failed"
wine build/mingw32/bin/zib_host_program.exe write "$(winepath -w "$work/windows")\\sample" \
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
echo "compare-caches: Linux, Windows (MinGW host) and Windows (MSVC host) caches are identical"
