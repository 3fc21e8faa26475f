"""A Python host of the installed module: reads the cache the C host wrote."""
import sys

import zib_api

with zib_api.Reader(sys.argv[1]) as reader:
    assert reader.names() == ["tile"] == list(reader), reader.names()
    assert reader.info("tile") == zib_api.TextureInfo(zib_api.Format.R8, 2, 2, 2, 3)
    assert reader.level("tile", 0) == bytes([9, 8, 7, 6])
    assert reader["tile"].levels[0] == bytes([9, 8, 7, 6]) and "tile" in reader
print(zib_api._lib._name)  # pylint: disable=protected-access
