"""Handles shared by threads: closing waits for the calls in flight, later calls raise, and the
library never sees a freed handle."""

import os
import tempfile
import threading
import time
import unittest

import zib_api

_lib = zib_api._lib  # pylint: disable=protected-access


class _Instrumented:
    """Wraps C functions of the loaded library to count the calls in flight on each handle and
    to record a call made with a handle that was already freed (without making it)."""

    def __init__(self, test, slow, free):
        self.lock = threading.Lock()
        self.in_flight = 0
        self.freed = set()
        self.after_free = []
        self.entered = threading.Event()
        self.test = test
        self.originals = {name: getattr(_lib, name) for name in (slow, free)}
        setattr(_lib, slow, self._slow(self.originals[slow], slow))
        setattr(_lib, free, self._free(self.originals[free]))
        test.addCleanup(self.restore)

    def restore(self):
        for name, function in self.originals.items():
            setattr(_lib, name, function)

    def _slow(self, real, name):
        def call(handle, *arguments):
            with self.lock:
                self.in_flight += 1
            self.entered.set()
            try:
                time.sleep(0.05)  # long enough for close() to run meanwhile if it does not wait
                with self.lock:
                    if handle.value in self.freed:
                        self.after_free.append(name)
                        return zib_api.Status.INVALID_ARGUMENT
                return real(handle, *arguments)
            finally:
                with self.lock:
                    self.in_flight -= 1
        return call

    def _free(self, real):
        def call(handle):
            with self.lock:
                self.test.assertEqual(self.in_flight, 0, "handle freed under a call")
                self.freed.add(handle.value)
            return real(handle)
        return call


class HandleThreadTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.base = os.path.join(folder.name, "tiles")
        self.levels = [bytes(range(256)) * 64, b"\x07" * 4096, b"\x09" * 1024]
        with zib_api.LevelCacheWriter(self.base, encode=True) as cache:
            cache.add_texture("tile", self.levels, 128, 128, format=zib_api.Format.R8)

    def test_close_waits_for_a_call_in_flight_and_later_calls_raise(self):
        for close in (lambda reader: reader.close(),
                      lambda reader: reader.__exit__(None, None, None)):
            probe = _Instrumented(self, "zib_reader_get_mip_level", "zib_reader_close")
            reader = zib_api.Reader(self.base)
            results = []
            thread = threading.Thread(target=lambda: results.append(reader.level("tile", 0)))
            thread.start()
            self.assertTrue(probe.entered.wait(5))
            close(reader)
            self.assertEqual(probe.in_flight, 0)
            thread.join()
            self.assertEqual(results, [self.levels[0]])
            self.assertEqual(probe.after_free, [])
            self.assertTrue(reader.closed)
            for call in (reader.names, lambda: reader.level("tile", 0), lambda: len(reader),
                         lambda: reader.info("tile"), lambda: "tile" in reader):
                with self.assertRaises(zib_api.ClosedError):
                    call()
            reader.close()  # closing again does nothing
            probe.restore()

    def test_readers_closed_under_many_threads_give_right_bytes_or_closed_errors(self):
        reads = 0
        for round_number in range(20):
            reader = zib_api.Reader(self.base)
            start = threading.Barrier(9)
            outcomes = []

            def read():
                start.wait()
                got = []
                try:
                    for index in range(1000):
                        level = index % 3
                        got.append(reader.level("tile", level) == self.levels[level])
                        got.append(reader.names() == ["tile"] and len(reader) == 1)
                except zib_api.ClosedError:
                    got.append("closed")
                outcomes.append(got)

            threads = [threading.Thread(target=read) for _ in range(8)]
            for thread in threads:
                thread.start()
            start.wait()
            time.sleep(0.0005 * round_number)
            reader.close()
            for thread in threads:
                thread.join()
            for got in outcomes:
                self.assertNotIn(False, got)
            self.assertEqual(len(outcomes), 8)
            reads += sum(len(got) for got in outcomes)
        self.assertGreater(reads, 1000, "the threads hardly ran before the close")

    def test_a_writer_used_by_threads_runs_one_call_at_a_time_and_commits_after_them(self):
        probe = _Instrumented(self, "zib_level_cache_writer_add_texture",
                              "zib_level_cache_writer_close")
        cache = zib_api.LevelCacheWriter(self.base)
        refused = []

        def add(k):
            try:
                cache.add_texture("t%d" % k, [bytes([k]) * 4], 2, 2)
            except zib_api.ClosedError:
                refused.append(k)  # began after the commit did: refused, not lost

        threads = [threading.Thread(target=add, args=(k,)) for k in range(4)]
        for thread in threads:
            thread.start()
        self.assertTrue(probe.entered.wait(5))
        cache.commit()  # waits for every add in flight or queued
        for thread in threads:
            thread.join()
        probe.restore()
        self.assertEqual(probe.after_free, [])
        with zib_api.Reader(self.base) as reader:
            added = reader.names()
            self.assertTrue(added, "no add finished before the commit")
            self.assertEqual(len(added) + len(refused), 4)
            for name in added:
                self.assertEqual(reader.level(name, 0), bytes([int(name[1:])]) * 4)
        with self.assertRaises(zib_api.ClosedError):
            cache.add_texture("late", [b"\x00"], 1, 1)


if __name__ == "__main__":
    unittest.main()
