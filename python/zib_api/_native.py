"""The loaded libzib_api and the C functions of zib_api_c.h, declared for ctypes.

FUNCTIONS is the one list of the C functions Python calls; a test holds it against the header.
"""

import ctypes
import ctypes.util
import os
import sys

UINT_MAX = 2**32 - 1


class Info(ctypes.Structure):
    """zib_texture_info."""
    _fields_ = [(field, ctypes.c_uint)
                for field in ("format", "width", "height", "level_count", "tag")]


def _candidates():
    named = os.environ.get("ZIB_API_LIBRARY")
    if named:
        yield named
        return
    here = os.path.dirname(os.path.abspath(__file__))
    prefix = os.path.normpath(os.path.join(here, "..", "..", "..", ".."))
    names = ["zib_api.dll"] if sys.platform == "win32" else ["libzib_api.so.0", "libzib_api.dylib"]
    # A wheel carries the library inside the package; installed as
    # LIBDIR/python3/dist-packages/zib_api, the library is in LIBDIR.
    for folder in (here, os.path.join(here, "..", "..", ".."), os.path.join(prefix, "lib"),
                   os.path.join(prefix, "bin")):
        for name in names:
            yield os.path.join(folder, name)
    found = ctypes.util.find_library("zib_api")
    if found:
        yield found


def load():
    """The first libzib_api of the candidates that loads; ImportError naming each one tried."""
    tried = []
    for candidate in _candidates():
        if not os.path.isabs(candidate) or os.path.exists(candidate):
            try:
                library = ctypes.CDLL(candidate)
            except OSError as error:
                tried.append("%s (%s)" % (candidate, error))
                continue
            declare(library)
            return library
        tried.append(candidate)
    raise ImportError("libzib_api not found; tried: " + "; ".join(tried))


_u = ctypes.c_uint
_i = ctypes.c_int
_p = ctypes.c_void_p
_s = ctypes.c_char_p
_pp = ctypes.POINTER(_p)

# (name, result, argument types), in the order of zib_api_c.h.
FUNCTIONS = [
    ("zib_version", _s, []),
    ("zib_status_text", _s, [_i]),
    ("zib_reader_open", _i, [_s, _pp]),
    ("zib_reader_close", None, [_p]),
    ("zib_reader_texture_count", _u, [_p]),
    ("zib_reader_texture_name", _p, [_p, _u]),
    ("zib_reader_texture_info", _i, [_p, _s, ctypes.POINTER(Info)]),
    ("zib_reader_level_size", _u, [_p, _s, _u]),
    ("zib_reader_get_mip_level", _i, [_p, _s, _u, _p, _u]),
    ("zib_reader_get_mip_map", _i, [_p, _s, _u, _u, _p, _u]),
    ("zib_writer_open", _i, [_s, _pp]),
    ("zib_writer_close", _i, [_p]),
    ("zib_writer_add_package", _i, [_p, _s, _p, _u]),
    ("zib_writer_add_instance", _i, [_p, _s, _s, _s]),
    ("zib_writer_add_image_input", _i, [_p, _s, _p, _u]),
    ("zib_writer_add_texture", _i, [_p, _s, _u, _u, _u, _u, ctypes.POINTER(_u), _u, _s, _s]),
    ("zib_level_cache_writer_open", _i, [_s, _u, _i, _pp]),
    ("zib_level_cache_writer_open_codec", _i, [_s, _u, _u, _pp]),
    ("zib_level_cache_writer_add_texture", _i,
     [_p, _s, _u, _u, _u, _u, _pp, ctypes.POINTER(_u), _u]),
    ("zib_level_cache_writer_commit", _i, [_p]),
    ("zib_level_cache_writer_close", _i, [_p]),
]


def declare(library):
    for name, result, arguments in FUNCTIONS:
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
