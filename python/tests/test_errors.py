"""Failures raise exceptions that say why: the library's status, and the built-in exception a
Python host already catches for it."""

import errno
import os
import tempfile
import unittest

import zib_api
from zib_api import Status, errors


class ErrorTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def test_each_status_raises_its_exception_carrying_the_status(self):
        Z = zib_api
        cases = [
            (Status.FAILED, Z.ZibError, None),
            (Status.NO_MEMORY, Z.OutOfMemoryError, MemoryError),
            (Status.INVALID_ARGUMENT, Z.InvalidArgumentError, ValueError),
            (Status.NO_HEADER, Z.CacheNotFoundError, FileNotFoundError),
            (Status.NOT_A_CACHE, Z.NotACacheError, None),
            (Status.NO_PERMISSION, Z.CachePermissionError, PermissionError),
            (Status.IO_ERROR, Z.CacheIOError, OSError),
            (Status.LOCKED, Z.LockedError, None),
            (Status.CANNOT_CREATE, Z.CacheIOError, OSError),
            (Status.NO_SPACE, Z.CacheIOError, OSError),
            (Status.DUPLICATE_NAME, Z.ZibError, None),
            (Status.TOO_LARGE, Z.ZibError, None),
            (Status.CANNOT_REPLACE, Z.CommitError, None),
            (Status.CACHE_REMOVED, Z.CommitError, None),
            (Status.IN_USE, Z.LockedError, None),
            (Status.FOREIGN_FILE, Z.ZibError, None),
            (Status.FINISHED, Z.ClosedError, None),
            (Status.REBUILT, Z.ZibError, None),
            (Status.DATA_FILE_COUNT, Z.InvalidArgumentError, ValueError),
            (Status.EMPTY_DATA, Z.InvalidArgumentError, ValueError),
        ] + [(status, Z.InvalidTextureError, ValueError) for status in (
            Status.DIMENSION_TOO_LARGE, Status.FORMAT_OUT_OF_RANGE, Status.NO_LEVELS,
            Status.ZERO_DIMENSION, Status.TOO_MANY_LEVELS, Status.WRONG_LEVEL_SIZE)]
        for status, kind, builtin in cases:
            with self.subTest(status.name):
                raised = errors.error(status, "the text", "doing it")
                self.assertIs(type(raised), kind)
                self.assertIsInstance(raised, zib_api.ZibError)
                if builtin:
                    self.assertIsInstance(raised, builtin)
                self.assertIs(raised.status, status)
                self.assertEqual(raised.reason, "the text")
                self.assertEqual(str(raised), "doing it: the text")
        self.assertEqual(sorted(status for status, _, _ in cases),
                         sorted(set(Status) - {Status.OK}))
        self.assertEqual(errors.error(Status.NO_SPACE, "full", "adding").errno, errno.ENOSPC)

    def test_a_status_newer_than_the_module_is_still_raised_with_its_number(self):
        raised = errors.error(250, "a new reason", "doing it")
        self.assertIs(type(raised), zib_api.ZibError)
        self.assertEqual(raised.status, 250)

    def test_a_missing_cache_error_is_a_file_not_found_error_naming_the_path(self):
        raised = errors.CacheNotFoundError("opening 'x': no cache", 1, "no cache", path="x")
        self.assertIsInstance(raised, FileNotFoundError)
        self.assertEqual((raised.errno, raised.filename, str(raised)),
                         (2, "x", "opening 'x': no cache"))

    def test_the_library_refusing_an_argument_raises_invalid_argument_error(self):
        with self.assertRaises(zib_api.InvalidArgumentError) as raised:
            zib_api.Reader(os.fsencode(self.folder) + b"/\xff\xfe")  # not UTF-8
        self.assertIsInstance(raised.exception, ValueError)
        self.assertIs(raised.exception.status, Status.INVALID_ARGUMENT)

    def test_a_refused_texture_says_which_rule(self):
        cases = [
            ("t", [b"\x01"], 1, 1, 0, zib_api.ZibError, Status.DUPLICATE_NAME),
            ("wide", [b"\x01"], 70000, 1, 0, zib_api.InvalidTextureError,
             Status.DIMENSION_TOO_LARGE),
            ("flat", [b"\x01"], 0, 1, 0, zib_api.InvalidTextureError, Status.ZERO_DIMENSION),
            ("format", [b"\x01"], 1, 1, 999, zib_api.InvalidTextureError,
             Status.FORMAT_OUT_OF_RANGE),
            ("none", [], 1, 1, 0, zib_api.InvalidTextureError, Status.NO_LEVELS),
            ("six", [b"\x01"] * 6, 4, 4, 0, zib_api.InvalidTextureError,
             Status.TOO_MANY_LEVELS),
            ("short", [bytes(10)], 4, 4, zib_api.Format.RGBA8, zib_api.InvalidTextureError,
             Status.WRONG_LEVEL_SIZE),
        ]
        with zib_api.LevelCacheWriter(os.path.join(self.folder, "c")) as cache:
            cache.add_texture("t", [b"\x01"], 1, 1)
            for name, levels, width, height, format, kind, status in cases:
                with self.subTest(name), self.assertRaises(kind) as raised:
                    cache.add_texture(name, levels, width, height, format=format)
                self.assertIs(raised.exception.status, status)
                self.assertIn(repr(name), str(raised.exception))
        with zib_api.Reader(os.path.join(self.folder, "c")) as reader:
            self.assertEqual(reader.names(), ["t"])

    def test_writers_say_why_they_refuse(self):
        base = os.path.join(self.folder, "c")
        with zib_api.Writer(base) as writer:
            writer.add_package("p", b"x")
            with self.assertRaises(zib_api.ZibError) as raised:
                writer.add_package("p", b"y")
            self.assertIs(raised.exception.status, Status.DUPLICATE_NAME)
            self.assertIn("'p'", str(raised.exception))
        with self.assertRaises(zib_api.InvalidArgumentError) as raised:
            zib_api.LevelCacheWriter(base, data_files=0)
        self.assertIs(raised.exception.status, Status.DATA_FILE_COUNT)

    def test_a_writer_at_a_base_another_writer_holds_raises_locked_error(self):
        base = os.path.join(self.folder, "c")
        with zib_api.LevelCacheWriter(base) as first:
            first.add_texture("t", [b"\x01"], 1, 1)
            with self.assertRaises(zib_api.LockedError) as raised:
                zib_api.LevelCacheWriter(base)
            self.assertIs(raised.exception.status, Status.LOCKED)
            second = zib_api.Writer(base)
            with self.assertRaises(zib_api.LockedError):
                second.close()  # its commit was refused: nothing written
            self.assertTrue(second.closed)
        with zib_api.Reader(base) as reader:
            self.assertEqual(reader.names(), ["t"])


if __name__ == "__main__":
    unittest.main()
