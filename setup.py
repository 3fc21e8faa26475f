"""Builds the zib_api Python package with the shared libraries it loads inside it: those the
project's build staged (ZIB_API_STAGED_LIBDIR, as the CMake target python_wheel does), or the
library built here by CMake. The version is the library's."""

import os
import re
import shutil
import subprocess

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

ROOT = os.path.dirname(os.path.abspath(__file__))
# Shipped beside each other: the library finds the engine stand-in through its run path $ORIGIN.
LIBRARIES = ["libzib_api.so.0", "libmorva_engine.so.0"]


def library_version():
    with open(os.path.join(ROOT, "include", "zib_api", "zib_api.h"), encoding="utf-8") as header:
        return re.search(r'#define ZIB_API_VERSION_STRING "([^"]+)"', header.read()).group(1)


class BuildWithLibrary(build_py):
    """The module, then the shared libraries copied into the package."""

    def run(self):
        super().run()
        staged = os.environ.get("ZIB_API_STAGED_LIBDIR") or self.build_library()
        package = os.path.join(self.build_lib, "zib_api")
        for name in LIBRARIES:
            source = os.path.join(staged, name)
            if os.path.exists(source):  # a real engine library is the host's to ship
                shutil.copyfile(source, os.path.join(package, name))  # the file, not the link
        if not os.path.exists(os.path.join(package, LIBRARIES[0])):
            raise RuntimeError("no %s in %s" % (LIBRARIES[0], staged))

    def build_library(self):
        """Configures, builds and installs the library alone (Release); its LIBDIR."""
        temporary = os.path.abspath(self.get_finalized_command("build").build_temp)
        tree, stage = os.path.join(temporary, "cmake"), os.path.join(temporary, "stage")
        jobs = str(min(8, os.cpu_count() or 1))
        for command in (
                ["cmake", "-S", ROOT, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                 "-DZIB_API_BUILD_TESTS=OFF", "-DZIB_API_BUILD_TOOLS=OFF",
                 "-DCMAKE_INSTALL_LIBDIR=lib"],
                ["cmake", "--build", tree, "--target", "zib_api", "-j", jobs],
                ["cmake", "--install", tree, "--component", "zib_api_runtime", "--prefix", stage]):
            subprocess.check_call(command)
        return os.path.join(stage, "lib")


class BinaryDistribution(Distribution):
    """Holds native code (the libraries), so it installs as a platform's package."""

    def has_ext_modules(self):
        return True


commands = {"build_py": BuildWithLibrary}
try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # setuptools of its own has none before 70.1
    pass
else:
    class PlatformWheel(bdist_wheel):
        """Native code but no Python extension: a wheel for any Python 3 on this platform."""

        def get_tag(self):
            return ("py3", "none") + tuple(super().get_tag()[2:])

    commands["bdist_wheel"] = PlatformWheel

# Everything built goes under build/python, none of it beside the sources.
BUILD_BASE = os.path.join("build", "python")
os.makedirs(BUILD_BASE, exist_ok=True)
setup(version=library_version(), cmdclass=commands, distclass=BinaryDistribution,
      options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}})
