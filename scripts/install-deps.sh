#!/usr/bin/env bash
# Installs the Debian packages a job needs, when they are missing and we may (root).
# Usage: scripts/install-deps.sh GROUP|PACKAGE...
#   GROUP  a group of scripts/packages.txt (build, bench, fuzz, ...): all of its packages
set -euo pipefail
list=$(dirname "$0")/packages.txt
wanted=()
for name in "$@"; do
  group=$(sed -n "s/^$name: *//p" "$list")
  if [ -n "$group" ]; then
    read -r -a packages <<<"$group"
    wanted+=("${packages[@]}")
  else
    wanted+=("$name")
  fi
done
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
  exit 1
fi
for package in "${missing[@]}"; do
  # Foreign-architecture packages need their architecture enabled first.
  case "$package" in
    *:i386) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
  esac
done
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
