"""zib_api for Python: read texture caches and build them, through the C API of libzib_api.

    import zib_api
    with zib_api.LevelCacheWriter("/caches/wood", data_files=1, encode=True) as cache:
        cache.add_texture("oak", [level0, level1], width=2, height=2, format=zib_api.Format.R8)
    with zib_api.Reader("/caches/wood") as reader:
        oak = reader["oak"]        # oak.info, oak.levels[0] (bytes), oak.array(0) (numpy)
        level = reader.level("oak", 0)

Paths and names are str (UTF-8), bytes or path objects; a NUL inside one raises ValueError and
an integer that does not fit the library's unsigned 32 bits raises OverflowError, before the
library is called. Failures of the library raise ZibError (its `status` says which), or its
subclasses that are also the built-in exceptions: InvalidArgumentError (ValueError),
OutOfMemoryError (MemoryError), CacheNotFoundError (FileNotFoundError).

Every handle may be used from any thread; close() waits for the calls in flight, and a call that
starts once close() has begun raises ClosedError. Writers run one call at a time.

The library is the one inside this package (a wheel), the libzib_api installed beside it
(PREFIX/lib), or the one the environment variable ZIB_API_LIBRARY names.
"""

import collections
import collections.abc
import ctypes
import operator
import os
import threading

from . import _native
from .errors import (CacheIOError, CacheNotFoundError, CachePermissionError, ClosedError,
                     CommitError, InvalidArgumentError, InvalidTextureError, LockedError,
                     NotACacheError, OutOfMemoryError, Status, ZibError, error as _error)
from .formats import Codec, Format, level_shape

__all__ = ["Reader", "Texture", "Writer", "LevelCacheWriter", "TextureInfo", "Format", "Codec",
           "Status",
           "ZibError", "ClosedError", "InvalidArgumentError", "InvalidTextureError",
           "OutOfMemoryError", "CacheNotFoundError", "NotACacheError", "CachePermissionError",
           "CacheIOError", "LockedError", "CommitError", "library_version"]

_lib = _native.load()
_p = ctypes.c_void_p
_u = ctypes.c_uint

TextureInfo = collections.namedtuple("TextureInfo", "format width height level_count tag")


def library_version():
    """The version of the loaded libzib_api, such as "0.1.0"."""
    return _lib.zib_version().decode("ascii")


def _text(value, what):
    """A name, path or text as the NUL-terminated bytes the library reads."""
    if isinstance(value, os.PathLike):
        value = os.fspath(value)
    if isinstance(value, str):
        data = value.encode("utf-8", "surrogateescape")  # names() decodes the same way
    elif isinstance(value, (bytes, bytearray)):
        data = bytes(value)
    else:
        raise TypeError("%s must be str, bytes or a path, not %s" % (what, type(value).__name__))
    if b"\0" in data:
        raise ValueError("%s %r holds a NUL character" % (what, value))
    return data


def _uint(value, what):
    """An integer the library takes as unsigned int; OverflowError when it does not fit."""
    value = operator.index(value)
    if not 0 <= value <= _native.UINT_MAX:
        raise OverflowError("%s %d does not fit in an unsigned 32-bit integer" % (what, value))
    return value


def _check(status, what, failed=None, path=None):
    """Raises the exception of a status other than OK; `failed` words a ZIB_FAILED."""
    if status == Status.OK:
        return
    text = _lib.zib_status_text(status).decode("utf-8", "replace")
    if status == Status.FAILED and failed:
        raise ZibError(failed, Status.FAILED, text)
    raise _error(status, text, what, path)


def _view(data):
    """A pointer to the bytes of a bytes-like object, the object that keeps them alive, and
    their size."""
    if isinstance(data, bytes):
        return ctypes.cast(ctypes.c_char_p(data), _p), data, _uint(len(data), "level size")
    view = memoryview(data)
    if not view.c_contiguous:  # a strided numpy view: its bytes in order, copied
        view = memoryview(view.tobytes())
    view = view.cast("B")
    if view.readonly:
        copy = bytes(view)
        return ctypes.cast(ctypes.c_char_p(copy), _p), copy, _uint(len(copy), "level size")
    array = (ctypes.c_ubyte * len(view)).from_buffer(view)
    return ctypes.cast(array, _p), array, _uint(len(view), "level size")


def _numpy():
    try:
        import numpy  # pylint: disable=import-outside-toplevel
    except ImportError:
        raise ImportError("zib_api: array() needs numpy, which is not installed (Debian: "
                          "apt install python3-numpy; elsewhere: pip install numpy); "
                          "level() gives the same bytes without it") from None
    return numpy


class _InUse:
    """A call in flight on a handle, from __enter__ (which gives the raw handle) to __exit__."""
    __slots__ = ("owner",)

    def __init__(self, owner):
        self.owner = owner

    def __enter__(self):
        return self.owner._begin()  # pylint: disable=protected-access

    def __exit__(self, *exception):
        self.owner._end()  # pylint: disable=protected-access
        return False


class _Handle:
    """A library handle shared by threads: calls count themselves in and out, and closing
    waits for the count to reach zero before the handle is freed."""
    _exclusive = False  # writers are not thread-safe in the library: one call at a time

    def __init__(self):
        self._handle = _p()
        self._state = threading.Condition(threading.Lock())
        self._calls = 0
        self._closing = False
        self._turn = threading.Lock() if self._exclusive else None

    def _begin(self):
        with self._state:
            if self._closing or not self._handle:
                raise ClosedError("%s is closed" % type(self).__name__)
            self._calls += 1
        if self._turn is not None:
            try:
                self._turn.acquire()
            except BaseException:
                self._end(holding_turn=False)
                raise
        return self._handle

    def _end(self, holding_turn=True):
        if self._turn is not None and holding_turn:
            self._turn.release()
        with self._state:
            self._calls -= 1
            if self._calls == 0:
                self._state.notify_all()

    def _use(self):
        return _InUse(self)

    def _detach(self):
        """Refuses new calls, waits for those in flight, and gives the raw handle to free;
        None when it is closed already (or being closed by another thread, which is waited
        for)."""
        with self._state:
            if self._closing:
                while self._handle:
                    self._state.wait()
                return None
            self._closing = True
            while self._calls:
                self._state.wait()
            return self._handle or None

    def _freed(self):
        with self._state:
            self._handle = _p()
            self._state.notify_all()

    def _close_with(self, close):
        """Frees the handle with the C function `close`; its status, or None when it was closed
        already."""
        handle = self._detach()
        if handle is None:
            return None
        try:
            return close(handle)
        finally:
            self._freed()

    @property
    def closed(self):
        """True once close() has begun."""
        with self._state:
            return self._closing or not self._handle

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:  # pylint: disable=broad-except
            pass

    def close(self):
        raise NotImplementedError


class Reader(_Handle):
    """An open cache: reader.names(), len(reader), `name in reader`, reader[name] (a Texture),
    iteration over the names. Opening raises CacheNotFoundError (a FileNotFoundError) where
    there is no cache and NotACacheError where its header is damaged; a cache of no texture
    opens empty."""

    def __init__(self, base_path):
        super().__init__()
        path = _text(base_path, "base path")
        _check(_lib.zib_reader_open(path, ctypes.byref(self._handle)),
               "opening %r" % (base_path,), path=base_path)

    def close(self):
        self._close_with(_lib.zib_reader_close)

    def names(self):
        """Every texture name, in byte order."""
        with self._use() as handle:
            return [ctypes.string_at(_lib.zib_reader_texture_name(handle, index))
                    .decode("utf-8", "surrogateescape")
                    for index in range(_lib.zib_reader_texture_count(handle))]

    def __len__(self):
        with self._use() as handle:
            return _lib.zib_reader_texture_count(handle)

    def __iter__(self):
        return iter(self.names())

    def __contains__(self, name):
        try:
            key = _text(name, "name")
        except (TypeError, ValueError):
            return False
        info = _native.Info()
        with self._use() as handle:
            return _lib.zib_reader_texture_info(handle, key, ctypes.byref(info)) == Status.OK

    def __getitem__(self, name):
        return Texture(self, name, self.info(name))

    def info(self, name):
        """TextureInfo(format, width, height, level_count, tag); KeyError for no such texture.
        The format is a Format where the value is one, else the stored number."""
        key = _text(name, "name")
        with self._use() as handle:
            return self._info(handle, name, key)

    @staticmethod
    def _info(handle, name, key):
        info = _native.Info()
        status = _lib.zib_reader_texture_info(handle, key, ctypes.byref(info))
        if status == Status.FAILED:
            raise KeyError(name)
        _check(status, "info(%r)" % (name,))
        try:
            format = Format(info.format)  # pylint: disable=redefined-builtin
        except ValueError:
            format = info.format
        return TextureInfo(format, info.width, info.height, info.level_count, info.tag)

    def level_size(self, name, level):
        """Decoded bytes of a level; 0 when there is no such level."""
        key, index = _text(name, "name"), _uint(level, "level")
        with self._use() as handle:
            return _lib.zib_reader_level_size(handle, key, index)

    def _read(self, name, level, buffer_of):
        """Level `level` of `name` into the buffer that buffer_of(size) gives, and its info."""
        key, index = _text(name, "name"), _uint(level, "level")
        with self._use() as handle:
            info = self._info(handle, name, key)  # KeyError for an unknown texture
            if index >= info.level_count:
                raise IndexError("%r has %d levels" % (name, info.level_count))
            size = _lib.zib_reader_level_size(handle, key, index)
            buffer, pointer = buffer_of(size)
            status = _lib.zib_reader_get_mip_level(handle, key, index, pointer, size)
        _check(status, "level(%r, %d)" % (name, index),
               failed="level %d of %r cannot be read (a cache without stored levels, or a "
               "damaged one)" % (index, name))
        return buffer, info

    def level(self, name, level):
        """The bytes of level `level` (0 is the largest)."""
        def string_buffer(size):
            buffer = ctypes.create_string_buffer(size)
            return buffer, buffer
        buffer, _ = self._read(name, level, string_buffer)
        return buffer.raw

    def array(self, name, level=0):
        """The level as a numpy array shaped and typed by the texture's format: (height, width,
        channels) of uint8, uint16, float16 or float32 for plain formats, (rows, columns, block
        bytes) of uint8 for block-compressed ones. A format without a known layout, or a level
        whose size does not match it, comes as a flat uint8 array of its bytes. Needs numpy."""
        numpy = _numpy()

        def byte_array(size):
            data = bytearray(size)
            return data, ctypes.cast((ctypes.c_char * size).from_buffer(data), _p)
        data, info = self._read(name, level, byte_array)
        shape = level_shape(info.format, info.width, info.height, operator.index(level))
        if shape is not None:
            dimensions, dtype = shape
            dtype = numpy.dtype(dtype)
            if dimensions[0] * dimensions[1] * dimensions[2] * dtype.itemsize == len(data):
                return numpy.frombuffer(data, dtype=dtype).reshape(dimensions)
        return numpy.frombuffer(data, dtype=numpy.uint8)


class _Levels(collections.abc.Sequence):
    """The levels of one texture as a sequence of bytes, level 0 first, read when indexed."""

    def __init__(self, texture):
        self._texture = texture

    def __len__(self):
        return self._texture.info.level_count

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [self[k] for k in range(*index.indices(len(self)))]
        index = operator.index(index)
        count = len(self)
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError("%r has %d levels" % (self._texture.name, count))
        return self._texture.reader.level(self._texture.name, index)


class Texture:
    """One texture of an open Reader: `name`, `info` (a TextureInfo), `levels` (a sequence of
    each level's bytes, level 0 first) and array(level)."""

    def __init__(self, reader, name, info):
        self.reader = reader
        self.name = name
        self.info = info
        self.levels = _Levels(self)

    def array(self, level=0):
        """As Reader.array."""
        return self.reader.array(self.name, level)

    def __repr__(self):
        return "Texture(%r, %r)" % (self.name, self.info)


class Writer(_Handle):
    """A cache of packages, instances, image inputs and level sizes; complete once closed."""
    _exclusive = True

    def __init__(self, base_path):
        super().__init__()
        path = _text(base_path, "base path")
        _check(_lib.zib_writer_open(path, ctypes.byref(self._handle)),
               "writing %r" % (base_path,), path=base_path)

    def close(self):
        """Commits the cache; ZibError when the commit was refused."""
        status = self._close_with(_lib.zib_writer_close)
        if status is not None:
            _check(status, "commit")

    def add_package(self, name, data):
        key = _text(name, "name")
        pointer, keep, size = _view(data)
        with self._use() as handle:
            status = _lib.zib_writer_add_package(handle, key, pointer, size)
        del keep
        _check(status, "package %r" % (name,), failed="package %r was refused" % (name,))

    def add_instance(self, name, package, data):
        arguments = (_text(name, "name"), _text(package, "package"), _text(data, "instance data"))
        with self._use() as handle:
            status = _lib.zib_writer_add_instance(handle, *arguments)
        _check(status, "instance %r" % (name,), failed="instance %r was refused" % (name,))

    def add_image_input(self, name, data):
        key = _text(name, "name")
        pointer, keep, size = _view(data)
        with self._use() as handle:
            status = _lib.zib_writer_add_image_input(handle, key, pointer, size)
        del keep
        _check(status, "image input %r" % (name,), failed="image input %r was refused" % (name,))

    def add_texture(self, name, level_sizes, width, height, format=0, tag=0, instance="",
                    package=""):  # pylint: disable=redefined-builtin,too-many-arguments
        key = _text(name, "name")
        sizes = (_u * len(level_sizes))(*(_uint(size, "level size") for size in level_sizes))
        numbers = (_uint(tag, "tag"), _uint(width, "width"), _uint(height, "height"),
                   _uint(format, "format"))
        names = (_text(instance, "instance"), _text(package, "package"))
        with self._use() as handle:
            status = _lib.zib_writer_add_texture(handle, key, *numbers, sizes, len(level_sizes),
                                                 *names)
        _check(status, "texture %r" % (name,), failed="texture %r was refused" % (name,))


class LevelCacheWriter(_Handle):
    """A cache whose levels a Reader serves, each level stored through `codec` (a Codec; by
    default Codec.Zip with encode=True, else Codec.StoredAsIs). Leaving a with-block, or
    close(), commits it."""
    _exclusive = True

    def __init__(self, base_path, data_files=1, encode=False, codec=None):
        super().__init__()
        path = _text(base_path, "base path")
        count = _uint(data_files, "data file count")
        if codec is None:
            codec = Codec.Zip if encode else Codec.StoredAsIs
        elif encode and codec != Codec.Zip:
            raise ValueError("encode=True asks for Codec.Zip, not %r" % (codec,))
        _check(_lib.zib_level_cache_writer_open_codec(path, count, _uint(codec, "codec"),
                                                      ctypes.byref(self._handle)),
               "writing %r" % (base_path,), path=base_path)

    def add_texture(self, name, levels, width, height, format=0, tag=0):
        # pylint: disable=redefined-builtin,too-many-arguments
        """Writes the levels (bytes-like objects, numpy arrays included; level 0 first) now."""
        key = _text(name, "name")
        numbers = (_uint(tag, "tag"), _uint(width, "width"), _uint(height, "height"),
                   _uint(format, "format"))
        views = [_view(level) for level in levels]
        pointers = (_p * len(views))(*(view[0] for view in views))
        sizes = (_u * len(views))(*(view[2] for view in views))
        with self._use() as handle:
            status = _lib.zib_level_cache_writer_add_texture(handle, key, *numbers, pointers,
                                                             sizes, len(views))
        del views
        _check(status, "texture %r" % (name,),
               failed="texture %r was refused" % (name,))

    def commit(self):
        """Publishes the complete cache; ZibError when it could not be. The writer is closed
        afterwards either way."""
        status = self._close_with(_lib.zib_level_cache_writer_close)
        if status is None:
            raise ClosedError("LevelCacheWriter is closed")
        _check(status, "commit", failed="the cache could not be published")

    def close(self):
        """Commits, unless commit() was called."""
        status = self._close_with(_lib.zib_level_cache_writer_close)
        if status is not None:
            _check(status, "commit", failed="the cache could not be published")
