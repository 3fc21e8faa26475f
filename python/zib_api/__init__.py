"""zib_api for Python: read texture caches and build them, through the C API of libzib_api.

    import zib_api
    with zib_api.LevelCacheWriter("/caches/wood", data_files=1, encode=True) as cache:
        cache.add_texture("oak", [level0, level1], width=2, height=2, format=1)
    with zib_api.Reader("/caches/wood") as reader:
        level = reader.level("oak", 0)  # bytes; reader.array(...) with numpy

Paths and names are str (UTF-8) or bytes. Failures raise ZibError with a message; running
out of memory raises MemoryError. Texture formats are the numbers of zib_api::TextureFormat.

The library is the libzib_api installed beside this package (PREFIX/lib), or the one that the
environment variable ZIB_API_LIBRARY names.
"""

import collections
import ctypes
import ctypes.util
import os
import sys

__all__ = ["Reader", "Writer", "LevelCacheWriter", "TextureInfo", "ZibError", "library_version"]

_OK, _FAILED, _NO_MEMORY, _INVALID_ARGUMENT = 0, 1, 2, 3


class ZibError(Exception):
    """An operation of the library failed."""


TextureInfo = collections.namedtuple("TextureInfo", "format width height level_count tag")


class _Info(ctypes.Structure):
    _fields_ = [(field, ctypes.c_uint) for field in TextureInfo._fields]


def _candidates():
    named = os.environ.get("ZIB_API_LIBRARY")
    if named:
        yield named
        return
    here = os.path.dirname(os.path.abspath(__file__))
    prefix = os.path.normpath(os.path.join(here, "..", "..", "..", ".."))
    names = ["zib_api.dll"] if sys.platform == "win32" else ["libzib_api.so.0", "libzib_api.dylib"]
    # Installed as LIBDIR/python3/dist-packages/zib_api: LIBDIR first.
    for folder in (os.path.join(here, "..", "..", ".."), os.path.join(prefix, "lib"),
                   os.path.join(prefix, "bin")):
        for name in names:
            yield os.path.join(folder, name)
    found = ctypes.util.find_library("zib_api")
    if found:
        yield found


def _load():
    tried = []
    for candidate in _candidates():
        if not os.path.isabs(candidate) or os.path.exists(candidate):
            try:
                return ctypes.CDLL(candidate)
            except OSError as error:
                tried.append("%s (%s)" % (candidate, error))
        else:
            tried.append(candidate)
    raise ImportError("libzib_api not found; tried: " + "; ".join(tried))


_lib = _load()
_u = ctypes.c_uint
_p = ctypes.c_void_p
_s = ctypes.c_char_p
for _name, _result, _args in [
    ("zib_version", _s, []),
    ("zib_status_text", _s, [ctypes.c_int]),
    ("zib_reader_open", ctypes.c_int, [_s, ctypes.POINTER(_p)]),
    ("zib_reader_close", None, [_p]),
    ("zib_reader_texture_count", _u, [_p]),
    ("zib_reader_texture_name", _p, [_p, _u]),
    ("zib_reader_texture_info", ctypes.c_int, [_p, _s, ctypes.POINTER(_Info)]),
    ("zib_reader_level_size", _u, [_p, _s, _u]),
    ("zib_reader_get_mip_level", ctypes.c_int, [_p, _s, _u, _p, _u]),
    ("zib_reader_get_mip_map", ctypes.c_int, [_p, _s, _u, _u, _p, _u]),
    ("zib_writer_open", ctypes.c_int, [_s, ctypes.POINTER(_p)]),
    ("zib_writer_close", ctypes.c_int, [_p]),
    ("zib_writer_add_package", ctypes.c_int, [_p, _s, _p, _u]),
    ("zib_writer_add_instance", ctypes.c_int, [_p, _s, _s, _s]),
    ("zib_writer_add_image_input", ctypes.c_int, [_p, _s, _p, _u]),
    ("zib_writer_add_texture", ctypes.c_int,
     [_p, _s, _u, _u, _u, _u, ctypes.POINTER(_u), _u, _s, _s]),
    ("zib_level_cache_writer_open", ctypes.c_int, [_s, _u, ctypes.c_int, ctypes.POINTER(_p)]),
    ("zib_level_cache_writer_add_texture", ctypes.c_int,
     [_p, _s, _u, _u, _u, _u, ctypes.POINTER(_p), ctypes.POINTER(_u), _u]),
    ("zib_level_cache_writer_commit", ctypes.c_int, [_p]),
    ("zib_level_cache_writer_close", ctypes.c_int, [_p]),
]:
    _function = getattr(_lib, _name)
    _function.restype = _result
    _function.argtypes = _args


def library_version():
    """The version of the loaded libzib_api, such as "0.1.0"."""
    return _lib.zib_version().decode("ascii")


def _bytes(text):
    if isinstance(text, bytes):
        return text
    return os.fsencode(text) if isinstance(text, os.PathLike) else text.encode("utf-8")


def _check(status, what):
    if status == _OK:
        return
    if status == _NO_MEMORY:
        raise MemoryError(what + ": out of memory")
    raise ZibError("%s: %s" % (what, _lib.zib_status_text(status).decode("ascii")))


def _view(data):
    """A pointer to the bytes of a bytes-like object, and the object that keeps them alive."""
    view = memoryview(data).cast("B") if not isinstance(data, bytes) else data
    if isinstance(view, bytes):
        return ctypes.cast(ctypes.c_char_p(view), _p), view, len(view)
    if view.readonly:
        copy = bytes(view)
        return ctypes.cast(ctypes.c_char_p(copy), _p), copy, len(copy)
    array = (ctypes.c_ubyte * len(view)).from_buffer(view)
    return ctypes.cast(array, _p), array, len(view)


class _Handle:
    def __init__(self):
        self._handle = _p()

    def _live(self):
        if not self._handle:
            raise ZibError("%s is closed" % type(self).__name__)
        return self._handle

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


class Reader(_Handle):
    """An open cache. Opening never fails for want of a cache: it then holds no texture."""

    def __init__(self, base_path):
        super().__init__()
        _check(_lib.zib_reader_open(_bytes(base_path), ctypes.byref(self._handle)),
               "opening %r" % (base_path,))

    def close(self):
        if self._handle:
            _lib.zib_reader_close(self._handle)
            self._handle = _p()

    def names(self):
        """Every texture name, in byte order."""
        handle = self._live()
        found = []
        for index in range(_lib.zib_reader_texture_count(handle)):
            found.append(ctypes.string_at(_lib.zib_reader_texture_name(handle, index))
                         .decode("utf-8", "surrogateescape"))
        return found

    def info(self, name):
        """TextureInfo(format, width, height, level_count, tag); KeyError for no such texture."""
        info = _Info()
        status = _lib.zib_reader_texture_info(self._live(), _bytes(name), ctypes.byref(info))
        if status == _FAILED:
            raise KeyError(name)
        _check(status, "info(%r)" % (name,))
        return TextureInfo(*(getattr(info, field) for field in TextureInfo._fields))

    def level_size(self, name, level):
        """Decoded bytes of a level; 0 when there is no such level."""
        return _lib.zib_reader_level_size(self._live(), _bytes(name), level)

    def level(self, name, level):
        """The bytes of level `level` (0 is the largest)."""
        size = self.level_size(name, level)
        if size == 0:
            info = self.info(name)  # KeyError for an unknown texture
            if level >= info.level_count:
                raise IndexError("%r has %d levels" % (name, info.level_count))
        buffer = ctypes.create_string_buffer(size)
        status = _lib.zib_reader_get_mip_level(self._live(), _bytes(name), level, buffer, size)
        if status == _FAILED:
            raise ZibError("level %d of %r cannot be read (a cache without stored levels, or a "
                           "damaged one)" % (level, name))
        _check(status, "level(%r, %d)" % (name, level))
        return buffer.raw

    def array(self, name, level):
        """The level as a one-dimensional numpy array of bytes (needs numpy)."""
        import numpy  # pylint: disable=import-outside-toplevel
        return numpy.frombuffer(self.level(name, level), dtype=numpy.uint8)


class Writer(_Handle):
    """A cache of packages, instances, image inputs and level sizes; complete once closed."""

    def __init__(self, base_path):
        super().__init__()
        _check(_lib.zib_writer_open(_bytes(base_path), ctypes.byref(self._handle)),
               "writing %r" % (base_path,))

    def close(self):
        if self._handle:
            handle, self._handle = self._handle, _p()
            _check(_lib.zib_writer_close(handle), "commit")

    def _added(self, status, what):
        if status == _FAILED:
            raise ZibError(what + " was refused")
        _check(status, what)

    def add_package(self, name, data):
        pointer, keep, size = _view(data)
        self._added(_lib.zib_writer_add_package(self._live(), _bytes(name), pointer, size),
                    "package %r" % (name,))
        del keep

    def add_instance(self, name, package, data):
        self._added(_lib.zib_writer_add_instance(self._live(), _bytes(name), _bytes(package),
                                                 _bytes(data)), "instance %r" % (name,))

    def add_image_input(self, name, data):
        pointer, keep, size = _view(data)
        self._added(_lib.zib_writer_add_image_input(self._live(), _bytes(name), pointer, size),
                    "image input %r" % (name,))
        del keep

    def add_texture(self, name, level_sizes, width, height, format=0, tag=0, instance="",
                    package=""):  # pylint: disable=redefined-builtin,too-many-arguments
        sizes = (_u * len(level_sizes))(*level_sizes)
        self._added(_lib.zib_writer_add_texture(self._live(), _bytes(name), tag, width, height,
                                                format, sizes, len(level_sizes),
                                                _bytes(instance), _bytes(package)),
                    "texture %r" % (name,))


class LevelCacheWriter(_Handle):
    """A cache whose levels a Reader serves. Leaving a with-block, or close(), commits it."""

    def __init__(self, base_path, data_files=1, encode=False):
        super().__init__()
        _check(_lib.zib_level_cache_writer_open(_bytes(base_path), data_files, int(encode),
                                                ctypes.byref(self._handle)),
               "writing %r" % (base_path,))

    def add_texture(self, name, levels, width, height, format=0, tag=0):
        # pylint: disable=redefined-builtin,too-many-arguments
        """Writes the levels (bytes-like objects, numpy arrays included; level 0 first) now."""
        views = [_view(level) for level in levels]
        pointers = (_p * len(views))(*(view[0] for view in views))
        sizes = (_u * len(views))(*(view[2] for view in views))
        status = _lib.zib_level_cache_writer_add_texture(self._live(), _bytes(name), tag, width,
                                                         height, format, pointers, sizes,
                                                         len(views))
        if status == _FAILED:
            raise ZibError("texture %r was refused (a name already added, a data file past "
                           "4 GiB, or a failed write)" % (name,))
        _check(status, "texture %r" % (name,))

    def commit(self):
        """Publishes the complete cache; ZibError when it could not be."""
        status = _lib.zib_level_cache_writer_commit(self._live())
        handle, self._handle = self._handle, _p()
        _lib.zib_level_cache_writer_close(handle)
        if status == _FAILED:
            raise ZibError("the cache could not be published")
        _check(status, "commit")

    def close(self):
        if self._handle:
            self.commit()
