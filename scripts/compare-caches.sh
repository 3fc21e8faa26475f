#!/usr/bin/env bash
# Writes the sample cache of tests/consumer/host_program.cpp with the Linux build and with the
# 32-bit Windows build (under wine), and fails unless both wrote the same files, byte for
# byte, and the same console lines. Builds what it needs (presets dev and mingw32).
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source_dir"
fail() {
  printf 'compare-caches: %s\n' "$*" >&2
  exit 1
}

for preset in dev mingw32; do
  cmake --preset $preset >/dev/null
  cmake --build --preset $preset --target zib_host_program -j"$(nproc)" >/dev/null
done

# shellcheck source=scripts/wine-env.sh
source "$source_dir/scripts/wine-env.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/zib_api-compare.XXXXXX")
trap 'rm -rf "$work"; declare -F zib_wine_cleanup >/dev/null && zib_wine_cleanup' EXIT
mkdir "$work/linux" "$work/windows"

build/dev/bin/zib_host_program write "$work/linux/sample" >"$work/linux.out" 2>&1 ||
  fail "the Linux program failed"
wine build/mingw32/bin/zib_host_program.exe write "$(winepath -w "$work/windows")\\sample" \
  >"$work/windows.out" 2>&1 || fail "the Windows program failed"

(cd "$work/linux" && ls) >"$work/linux.files"
(cd "$work/windows" && ls) >"$work/windows.files"
diff -u "$work/linux.files" "$work/windows.files" || fail "the two builds wrote different files"
[[ -s $work/linux.files ]] || fail "nothing was written"
while read -r file; do
  cmp "$work/linux/$file" "$work/windows/$file" || fail "$file differs"
  printf '  %-24s %8d bytes, identical\n' "$file" "$(stat -c %s "$work/linux/$file")"
done <"$work/linux.files"
# The Windows runtime ends console lines with CR LF; the words must be the same.
diff -u "$work/linux.out" <(tr -d '\r' <"$work/windows.out") ||
  fail "the two builds printed different console lines"
echo "compare-caches: Linux and Windows caches are identical"
