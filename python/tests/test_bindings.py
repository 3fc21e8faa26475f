"""The module's declarations held against the public headers: every C function with ctypes
types matching its prototype, every status and every texture format."""

import ctypes
import os
import re
import tempfile
import unittest

import zib_api
from zib_api import _native  # pylint: disable=protected-access

INCLUDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "include",
                       "zib_api")
C_HEADER = os.path.join(INCLUDE, "zib_api_c.h")
CPP_HEADER = os.path.join(INCLUDE, "zib_api.h")


def read(path):
    with open(path, encoding="utf-8") as file:
        text = file.read()
    return re.sub(r"/\*.*?\*/|//[^\n]*", " ", text, flags=re.S)  # comments out


def prototypes():
    """{name: (result type, [argument types])} of every exported function of zib_api_c.h."""
    found = {}
    for result, name, arguments in re.findall(r"ZIB_API_C\s+([^;(]*?)\b(zib_\w+)\s*\(([^)]*)\)\s*;",
                                              read(C_HEADER)):
        types = []
        for argument in arguments.split(","):
            argument = " ".join(argument.split())
            if argument and argument != "void":
                # the parameter's name is its last word
                types.append(re.sub(r"\s*\b\w+$", "", argument).replace(" *", "*"))
        found[name] = (" ".join(result.split()).replace(" *", "*"), types)
    return found


def enumerators(text, enum_pattern, prefix):
    body = re.search(enum_pattern + r"[^{]*\{(.*?)\}", text, re.S).group(1)
    return {name: int(value) for name, value in re.findall(prefix + r"(\w+)\s*=\s*(\d+)", body)}


HANDLE = ctypes.c_void_p
# What each C type of the header is declared as for ctypes: opaque handles are void pointers.
C_TYPES = {
    "void": None,
    "int": ctypes.c_int,
    "unsigned int": ctypes.c_uint,
    "const char*": ctypes.c_char_p,
    "void*": ctypes.c_void_p,
    "const void*": ctypes.c_void_p,
    "const void* const*": ctypes.POINTER(ctypes.c_void_p),
    "const unsigned int*": ctypes.POINTER(ctypes.c_uint),
    "zib_texture_info*": ctypes.POINTER(_native.Info),
}


def ctypes_of(c_type):
    handle = re.fullmatch(r"(const )?zib_(reader|writer|level_cache_writer)(\**)", c_type)
    if handle:
        return {"*": HANDLE, "**": ctypes.POINTER(HANDLE)}[handle.group(3)]
    return C_TYPES[c_type]


@unittest.skipUnless(os.path.exists(C_HEADER), "the public headers are not beside the tests")
class BindingsTest(unittest.TestCase):
    def test_every_function_of_the_c_header_is_declared_with_its_types(self):
        header = prototypes()
        self.assertGreater(len(header), 15)
        declared = {name: (result, arguments) for name, result, arguments in _native.FUNCTIONS}
        self.assertEqual(sorted(set(header) - set(declared)), [], "missing from the module")
        self.assertEqual(sorted(set(declared) - set(header)), [], "not in the header")
        for name, (result, arguments) in header.items():
            with self.subTest(name):
                expected = [ctypes_of(argument) for argument in arguments]
                self.assertEqual(declared[name][1], expected)
                # a returned string is read as a plain pointer where it must outlive no copy
                self.assertIn(declared[name][0], (ctypes_of(result), HANDLE)
                              if result == "const char*" else (ctypes_of(result),))
                self.assertTrue(hasattr(zib_api._lib, name))  # pylint: disable=protected-access

    def test_statuses_are_those_of_the_c_header(self):
        header = enumerators(read(C_HEADER), r"enum zib_status", "ZIB_")
        self.assertEqual({status.name: status.value for status in zib_api.Status}, header)
        for status in zib_api.Status:
            text = zib_api._lib.zib_status_text(status)  # pylint: disable=protected-access
            self.assertNotEqual(text, b"unknown status", status)

    def test_codecs_are_those_of_the_cpp_and_c_headers(self):
        cpp = enumerators(read(CPP_HEADER), r"enum CodecId", r"\bCodec")
        self.assertEqual({value.name: value.value for value in zib_api.Codec}, cpp)
        c = enumerators(read(C_HEADER), r"enum zib_codec", "ZIB_CODEC_")
        self.assertEqual({re.sub(r"(?<=.)([A-Z])", r"_\1", value.name).upper(): value.value
                          for value in zib_api.Codec}, c)

    def test_formats_are_those_of_the_cpp_header_each_with_a_layout(self):
        header = enumerators(read(CPP_HEADER), r"enum TextureFormat", r"\bFormat")
        self.assertEqual({value.name: value.value for value in zib_api.Format}, header)
        for value in zib_api.Format:
            if value != zib_api.Format.Unknown:
                self.assertIsNotNone(zib_api.formats.layout(value), value)


class LayoutAgreementTest(unittest.TestCase):
    """The module's level sizes are those the library checks each added texture against."""

    def test_the_library_takes_each_layouts_level_sizes_and_refuses_one_byte_more(self):
        with tempfile.TemporaryDirectory() as folder:
            with zib_api.LevelCacheWriter(os.path.join(folder, "c")) as cache:
                for value in zib_api.Format:
                    if zib_api.formats.layout(value) is None:
                        continue
                    sizes = [zib_api.formats.level_bytes(value, 5, 3, k) for k in range(3)]
                    with self.subTest(value.name):
                        cache.add_texture(value.name, [bytes(size) for size in sizes], 5, 3,
                                          format=value)
                        longer = [bytes(size) for size in sizes[:-1]] + [bytes(sizes[-1] + 1)]
                        with self.assertRaises(zib_api.InvalidTextureError) as raised:
                            cache.add_texture(value.name + "+1", longer, 5, 3, format=value)
                        self.assertIs(raised.exception.status, zib_api.Status.WRONG_LEVEL_SIZE)


if __name__ == "__main__":
    unittest.main()
