"""The package's build step: the TAV library is built with CMake from the
source tree this folder sits in and put beside the package, so that an
installed ``import tav`` finds it with no environment variable.

    pip install --no-index --no-build-isolation ./python

Settings (environment variables of the build):

``TAV_LIBRARY_TO_BUNDLE``
    an already built ``libtav.so.1`` (or ``tav.dll``) to bundle instead of
    building one (with the batch reader ``libtavpy.so`` beside it, where
    there is one);
``TAV_CMAKE_ARGS``
    more arguments for the CMake configure step;
``TAV_BUILD_JOBS``
    parallel build jobs (default: the cores, at most 8).

Everything the build writes goes to a temporary folder: nothing is left in
the source tree.
"""

import atexit
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
SCRATCH = tempfile.mkdtemp(prefix="tav-python-build-")
atexit.register(shutil.rmtree, SCRATCH, ignore_errors=True)


def _setting(name):
    return os.environ.get(name)


class BuildWithLibrary(build_py):
    """build_py, then the library beside the package in the build tree."""

    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "tav")
        os.makedirs(target, exist_ok=True)
        prebuilt = _setting("TAV_LIBRARY_TO_BUNDLE")
        if prebuilt:
            library = os.path.realpath(prebuilt)
            # The batch reader, where it was built beside the library.
            reader = os.path.join(os.path.dirname(library), "libtavpy.so")
            reader = reader if os.path.exists(reader) else None
        else:
            library, reader = self._cmake_build()
        name = "tav.dll" if library.endswith(".dll") else "libtav.so.1"
        shutil.copyfile(library, os.path.join(target, name))
        print(f"tav: bundled {library} as tav/{name}")
        if reader is not None:
            shutil.copyfile(reader, os.path.join(target, "libtavpy.so"))
            print(f"tav: bundled {reader} as tav/libtavpy.so")

    def _cmake_build(self):
        if not os.path.exists(os.path.join(SOURCE, "CMakeLists.txt")):
            raise SystemExit("tav: no CMakeLists.txt above the package; set "
                             "TAV_LIBRARY_TO_BUNDLE to a built libtav.so.1")
        build = os.path.join(SCRATCH, "cmake")
        jobs = _setting("TAV_BUILD_JOBS") or str(min(8, os.cpu_count() or 1))
        configure = ["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DTAV_BUILD_TESTS=OFF"] + shlex.split(_setting("TAV_CMAKE_ARGS") or "")
        subprocess.run(configure, check=True, stdout=sys.stderr)
        windows = sys.platform == "win32"
        targets = ["tav"] if windows else ["tav", "tavpy"]
        subprocess.run(["cmake", "--build", build, "--target", *targets, "-j", jobs], check=True,
                       stdout=sys.stderr)
        reader = None if windows else os.path.join(build, "libtavpy.so")
        for name in ("libtav.so.1", "tav.dll", "libtav.1.dylib"):
            for folder in (build, os.path.join(build, "bin")):
                path = os.path.join(folder, name)
                if os.path.exists(path):
                    return os.path.realpath(path), reader
        raise SystemExit(f"tav: the CMake build made no library in {build}")


setup(
    cmdclass={"build_py": BuildWithLibrary},
    options={"build": {"build_base": os.path.join(SCRATCH, "build")},
             "egg_info": {"egg_base": SCRATCH}},
)
