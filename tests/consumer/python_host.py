"""A Python host of the installed module: reads the cache the C host wrote."""
import sys

import zib_api

reader = zib_api.Reader(sys.argv[1])
assert reader.names() == ["tile"], reader.names()
assert reader.info("tile") == zib_api.TextureInfo(1, 2, 2, 2, 3)
assert reader.level("tile", 0) == bytes([9, 8, 7, 6])
print(zib_api._lib._name)  # pylint: disable=protected-access
