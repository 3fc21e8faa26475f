"""The Python module over the library it loads (ZIB_API_LIBRARY, or the one installed beside
it): caches built from Python are served byte for byte."""

import os
import tempfile
import unittest

import zib_api

try:
    import numpy
except ImportError:  # numpy is optional
    numpy = None


def chain(side, seed):
    """Levels of a halving chain of one byte per pixel, from side x side down to 1 x 1."""
    levels = []
    while True:
        levels.append(bytes((seed + 7 * i) % 256 for i in range(side * side)))
        if side == 1:
            return levels
        side //= 2


class ZibApiTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.base = os.path.join(self.folder.name, "caf\u00e9")

    def tearDown(self):
        self.folder.cleanup()

    def test_a_level_cache_from_python_is_served_byte_for_byte(self):
        levels = chain(40, 3)  # 40, 20, 10, 5, 2, 1: every level reachable by index
        for encode in (False, True):
            with zib_api.LevelCacheWriter(self.base, data_files=2, encode=encode) as cache:
                cache.add_texture("wood", levels, 40, 40, format=1, tag=9)
                cache.add_texture("stone", [bytearray(b"\x01\x02\x03\x04"), memoryview(b"\x05")],
                                  2, 2)
                with self.assertRaises(zib_api.ZibError):
                    cache.add_texture("wood", levels, 40, 40)
            with zib_api.Reader(self.base) as reader:
                self.assertEqual(reader.names(), ["stone", "wood"])
                self.assertEqual(reader.info("wood"), zib_api.TextureInfo(1, 40, 40, 6, 9))
                for index, level in enumerate(levels):
                    self.assertEqual(reader.level_size("wood", index), len(level))
                    self.assertEqual(reader.level("wood", index), level)
                self.assertEqual(reader.level("stone", 1), b"\x05")
                with self.assertRaises(KeyError):
                    reader.info("oak")
                with self.assertRaises(IndexError):
                    reader.level("wood", 6)

    def test_levels_are_stored_through_the_codec_named_and_encode_still_means_zip(self):
        level = bytes(64 * 1024)  # zeros: a zlib stream of them is a few hundred bytes

        def stored_bytes(**codec):
            folder = tempfile.TemporaryDirectory()
            self.addCleanup(folder.cleanup)
            base = os.path.join(folder.name, "c")
            with zib_api.LevelCacheWriter(base, **codec) as cache:
                cache.add_texture("t", [level], 256, 256, format=zib_api.Format.R8)
            with zib_api.Reader(base) as reader:
                self.assertEqual(reader.level("t", 0), level)
            return sum(os.path.getsize(os.path.join(folder.name, name))
                       for name in os.listdir(folder.name))

        header = stored_bytes(codec=zib_api.Codec.StoredAsIs) - len(level)
        self.assertGreater(header, 0)
        for codec in ({}, {"encode": False}, {"codec": 0}):
            self.assertEqual(stored_bytes(**codec) - header, len(level), codec)
        for codec in ({"encode": True}, {"codec": zib_api.Codec.Zip},
                      {"codec": zib_api.Codec.Zip, "encode": True}):
            self.assertLess(stored_bytes(**codec) - header, 1024, codec)
        with self.assertRaises(zib_api.InvalidArgumentError):
            zib_api.LevelCacheWriter(self.base, codec=99)
        with self.assertRaises(ValueError):
            zib_api.LevelCacheWriter(self.base, encode=True, codec=zib_api.Codec.StoredAsIs)
        with self.assertRaises(OverflowError):
            zib_api.LevelCacheWriter(self.base, codec=2**32)

    @unittest.skipIf(numpy is None, "numpy is not installed")
    def test_levels_go_in_and_come_out_as_numpy_arrays(self):
        image = numpy.arange(16, dtype=numpy.uint8).reshape(4, 4)
        with zib_api.LevelCacheWriter(self.base) as cache:
            cache.add_texture("n", [image, image[::2, ::2].copy()], 4, 4)
        with zib_api.Reader(self.base) as reader:
            numpy.testing.assert_array_equal(reader.array("n", 0), image.ravel())
            self.assertEqual(reader.array("n", 1).tolist(), [0, 2, 8, 10])

    def test_a_writers_cache_describes_its_textures_and_delivers_no_level(self):
        with zib_api.Writer(self.base) as writer:
            writer.add_package("wood.mvpak", b"archive")
            writer.add_instance("oak", "wood.mvpak", "roughness=0.4")
            writer.add_image_input("grain", b"\x00\x01")
            writer.add_texture("oak_albedo", [64, 16, 4], 4, 4, format=4, tag=7,
                               instance="oak", package="wood.mvpak")
            with self.assertRaises(zib_api.ZibError):
                writer.add_package("wood.mvpak", b"again")
        with zib_api.Reader(self.base) as reader:
            self.assertEqual(reader.names(), ["oak_albedo"])
            self.assertEqual(reader.info("oak_albedo"), zib_api.TextureInfo(4, 4, 4, 3, 7))
            self.assertEqual(reader.level_size("oak_albedo", 2), 4)
            with self.assertRaises(zib_api.ZibError):
                reader.level("oak_albedo", 0)

    def test_a_missing_or_damaged_cache_is_not_an_empty_one(self):
        with self.assertRaises(FileNotFoundError):
            zib_api.Reader(os.path.join(self.folder.name, "absent"))
        damaged = os.path.join(self.folder.name, "damaged")
        with open(damaged + ".hdr.zib", "wb") as header:
            header.write(b"\x01")
        with self.assertRaises(zib_api.NotACacheError):
            zib_api.Reader(damaged)
        with zib_api.Writer(self.base):
            pass
        reader = zib_api.Reader(self.base)
        self.assertEqual(reader.names(), [])
        reader.close()
        with self.assertRaises(zib_api.ZibError):
            reader.names()
        self.assertRegex(zib_api.library_version(), r"^\d+\.\d+\.\d+$")


if __name__ == "__main__":
    unittest.main()
