#!/usr/bin/env bash
# Counts system calls with strace -c, as differences between a run with and a run without
# the piece under test (the same set-up either way), so that start-up and set-up cancel:
#   - a warm Raw getMipMap must make exactly one system call (the positioned read);
#   - writing the header of 100,000 textures must make at most size / 64 KiB + 16 calls.
# Exits non-zero when either does not hold. Builds the bench preset when its programs are
# missing.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
probe=build/bench/bin/zib_syscall_probe
if [ ! -x "$probe" ]; then
  bash scripts/install-deps.sh strace
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "$(nproc)" --target zib_syscall_probe >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/zib_syscalls.XXXXXX")
trap 'rm -rf "$work"' EXIT

# strace -c's table as "name calls" lines.
counts() {
  strace -f -c -o "$work/trace" "$@" >"$work/stdout"
  awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { print $NF, $4 }' "$work/trace" | sort
}
# Calls that differ between two count lists: "name difference".
difference() {
  join -a1 -a2 -e 0 -o 0,1.2,2.2 "$1" "$2" | awk '$3 != $2 { print $1, $3 - $2 }'
}

status=0
reads=1000
"$probe" build "$work/cache"
counts "$probe" read "$work/cache" 0 >"$work/read0"
counts "$probe" read "$work/cache" "$reads" >"$work/readN"
difference "$work/read0" "$work/readN" >"$work/readDiff"
echo "== $reads warm Raw getMipMap calls: system calls beyond the same run without them"
sed 's/^/  /' "$work/readDiff"
total=$(awk '{ s += $2 } END { print s + 0 }' "$work/readDiff")
if [ "$total" -eq "$reads" ] && [ "$(wc -l <"$work/readDiff")" -eq 1 ]; then
  echo "  ok: one system call per getMipMap"
else
  echo "  FAILED: $total calls for $reads reads"
  status=1
fi

textures=100000
mkdir -p "$work/header"
counts "$probe" index "$work/header" "$textures" >"$work/header0"
counts "$probe" header "$work/header" "$textures" >"$work/headerN"
size=$(cat "$work/stdout")
difference "$work/header0" "$work/headerN" >"$work/headerDiff"
echo "== writing the header of $textures textures ($size bytes)"
sed 's/^/  /' "$work/headerDiff"
total=$(awk '{ s += $2 } END { print s + 0 }' "$work/headerDiff")
limit=$(((size + 65535) / 65536 + 16))
if [ "$total" -le "$limit" ]; then
  echo "  ok: $total system calls, limit $limit (size / 64 KiB + 16)"
else
  echo "  FAILED: $total system calls, limit $limit (size / 64 KiB + 16)"
  status=1
fi
exit $status
