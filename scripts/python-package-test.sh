#!/usr/bin/env bash
# The Python package as a user gets it, offline: pip install --no-build-isolation from a fresh
# clone, and the wheel that the release build makes, each into a fresh venv; then imported from
# elsewhere with no environment variable, and used.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build python
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes and reads a cache through the venv's own zib_api; a shaped array where numpy is there.
check() {
  (cd "$work" && env -u ZIB_API_LIBRARY -u PYTHONPATH "$1/bin/python" - "$1") <<'PY'
import os, sys, tempfile
import zib_api
venv = os.path.realpath(sys.argv[1])
assert os.path.realpath(zib_api._lib._name).startswith(venv + os.sep), zib_api._lib._name
base = os.path.join(tempfile.mkdtemp(dir=venv), "tiles")
with zib_api.LevelCacheWriter(base, encode=True) as cache:
    cache.add_texture("tile", [bytes(range(16)), b"\x01\x02\x03\x04"], 2, 2,
                      format=zib_api.Format.RGBA8)
with zib_api.Reader(base) as reader:
    assert reader["tile"].levels[1] == b"\x01\x02\x03\x04"
    try:
        import numpy
    except ImportError:
        try:
            reader.array("tile")
        except ImportError as error:
            assert "needs numpy" in str(error), error
        shape = "no numpy"
    else:
        array = reader.array("tile", 0)
        assert array.shape == (2, 2, 4) and array.dtype == numpy.uint8, array
        shape = array.shape
print("%s: zib_api %s from %s, %s" % (os.path.basename(venv), zib_api.library_version(),
                                       os.path.relpath(zib_api._lib._name, venv), shape))
PY
}

echo "== pip install --no-build-isolation from a clone"
git clone -q --no-hardlinks . "$work/clone"
# Debian's setuptools, wheel and numpy, seen from the venv
"$python" -m venv --system-site-packages "$work/from-clone"
"$work/from-clone/bin/pip" install -q --no-build-isolation --no-index "$work/clone"
check "$work/from-clone"

echo "== the release build's wheel"
cmake --preset release >/dev/null
cmake --build --preset release --target python_wheel -j "$(($(nproc) < 8 ? $(nproc) : 8))" >/dev/null
wheels=(build/release/python/dist/zib_api-*.whl)
"$python" -m venv "$work/from-wheel"
"$work/from-wheel/bin/pip" install -q --no-index "${wheels[@]}"
unzip -l "${wheels[0]}" | grep -q "zib_api/libzib_api.so.0"
check "$work/from-wheel"
