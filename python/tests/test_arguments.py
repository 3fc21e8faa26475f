"""Arguments are checked before the library sees them: a NUL would cut a C string short and an
integer past 32 bits would wrap, each silently giving another name, path or number."""

import os
import tempfile
import unittest

import zib_api


class ArgumentTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.base = os.path.join(folder.name, "tiles")
        with zib_api.LevelCacheWriter(self.base) as cache:
            cache.add_texture("t", [b"\x01" * 4, b"\x02"], 2, 2, format=zib_api.Format.R8)
        self.reader = zib_api.Reader(self.base)
        self.addCleanup(self.reader.close)

    def test_a_nul_in_a_name_or_path_raises_value_error(self):
        reader = self.reader
        cases = [
            ("reader path", lambda: zib_api.Reader(self.base + "\0/elsewhere")),
            ("reader path bytes", lambda: zib_api.Reader(os.fsencode(self.base) + b"\0x")),
            ("writer path", lambda: zib_api.Writer(self.base + "\0x")),
            ("level cache path", lambda: zib_api.LevelCacheWriter(self.base + "\0x")),
            ("level", lambda: reader.level("t\0x", 0)),
            ("level size", lambda: reader.level_size("t\0x", 0)),
            ("info", lambda: reader.info("t\0x")),
            ("item", lambda: reader["t\0x"]),
            ("array", lambda: reader.array("t\0x", 0)),
        ]
        for what, call in cases:
            with self.subTest(what), self.assertRaisesRegex(ValueError, "NUL"):
                call()
        self.assertNotIn("t\0x", reader)
        self.assertIn("t", reader)

    def test_writers_refuse_a_nul_and_write_nothing_of_that_call(self):
        other = self.base + "-other"
        with zib_api.Writer(other) as writer:
            for call in (lambda: writer.add_package("p\0q", b"x"),
                         lambda: writer.add_instance("i", "p\0q", "data"),
                         lambda: writer.add_instance("i", "p", "da\0ta"),
                         lambda: writer.add_image_input("g\0h", b"x"),
                         lambda: writer.add_texture("t\0u", [4], 2, 2),
                         lambda: writer.add_texture("t", [4], 2, 2, instance="i\0j")):
                with self.assertRaises(ValueError):
                    call()
            writer.add_package("p", b"x")
            writer.add_instance("i", "p", "data")
            writer.add_texture("t", [4], 2, 2, instance="i", package="p")
        with zib_api.Reader(other) as reader:
            self.assertEqual(reader.names(), ["t"])
        with zib_api.LevelCacheWriter(other) as cache:
            with self.assertRaises(ValueError):
                cache.add_texture("a\0b", [b"\x01"], 1, 1)
            cache.add_texture("a", [b"\x01"], 1, 1)
        with zib_api.Reader(other) as reader:
            self.assertEqual(reader.names(), ["a"])

    def test_integers_that_do_not_fit_raise_overflow_error(self):
        reader = self.reader
        cache = zib_api.LevelCacheWriter(self.base + "-other")
        self.addCleanup(cache.close)
        cases = [
            ("level past 32 bits", lambda: reader.level("t", 2**32)),
            ("negative level", lambda: reader.level("t", -1)),
            ("level size", lambda: reader.level_size("t", 2**32)),
            ("array level", lambda: reader.array("t", 2**32)),
            ("negative width", lambda: cache.add_texture("a", [b"\x01"], -1, 1)),
            ("width past 32 bits", lambda: cache.add_texture("a", [b"\x01"], 2**32, 1)),
            ("height", lambda: cache.add_texture("a", [b"\x01"], 1, 2**32 + 1)),
            ("format", lambda: cache.add_texture("a", [b"\x01"], 1, 1, format=2**32)),
            ("tag", lambda: cache.add_texture("a", [b"\x01"], 1, 1, tag=-1)),
            ("data files", lambda: zib_api.LevelCacheWriter(self.base + "-x", data_files=-1)),
            ("writer level size", lambda: zib_api.Writer(self.base + "-w").add_texture(
                "a", [2**32], 1, 1)),
        ]
        for what, call in cases:
            with self.subTest(what), self.assertRaises(OverflowError):
                call()
        # 2**32 would have wrapped to level 0, which exists
        self.assertEqual(reader.level("t", 0), b"\x01" * 4)
        cache.add_texture("a", [b"\x01"], 1, 1)

    def test_the_largest_unsigned_value_passes_to_the_library(self):
        self.assertEqual(self.reader.level_size("t", 2**32 - 1), 0)
        with self.assertRaises(IndexError):
            self.reader.level("t", 2**32 - 1)

    def test_names_come_back_as_they_went_in_even_when_not_utf8(self):
        other = self.base + "-bytes"
        with zib_api.LevelCacheWriter(other) as cache:
            cache.add_texture(b"caf\xe9", [b"\x05"], 1, 1)
        with zib_api.Reader(other) as reader:
            (name,) = reader.names()
            self.assertEqual(reader.level(name, 0), b"\x05")
            self.assertIn(name, reader)
            self.assertIn(b"caf\xe9", reader)


if __name__ == "__main__":
    unittest.main()
