"""Builds and installs the tarpan package with pip, from this source tree:

    pip install --no-build-isolation ./python

The native module and the components it drives are built by the project's CMake build (which
needs the Debian packages of scripts/install-deps) and shipped inside the package: the
components in tarpan/lib, found there at run time and registered for the user on first use.
"""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
COMPONENTS = ["libautomation.so", "libcorvid.so", "libspreadsheet.so", "libplover.so"]


class CMakeBuild(build_ext):
    """Builds _tarpan and the components with CMake and copies them into the package."""

    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        with tempfile.TemporaryDirectory(prefix="tarpan-build-") as build:
            subprocess.run(["cmake", "-S", str(ROOT), "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                            "-DTARPAN_BENCH=OFF", "-DBUILD_TESTING=OFF",
                            f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
            jobs = str(os.cpu_count() or 2)
            subprocess.run(["cmake", "--build", build, "-j", jobs, "--target", "_tarpan", "tarpan"], check=True)
            built = Path(build)
            (module,) = (built / "python" / "tarpan").glob("_tarpan*.so")
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(module, target)
            lib = target.parent / "lib"
            lib.mkdir(exist_ok=True)
            for name in COMPONENTS:
                # The library under its SONAME (libplover.so.4: what the others name), and the
                # plain name the registration uses beside it.
                versions = sorted((built / "lib").glob(name + ".*"), key=lambda p: len(p.name))
                soname = versions[0].name if versions else name
                shutil.copy2((built / "lib" / name).resolve(), lib / soname)
                if soname != name:
                    (lib / name).unlink(missing_ok=True)
                    (lib / name).symlink_to(soname)
            shutil.copy2(built / "lib" / "plover.chm", lib / "plover.chm")


setup(
    name="tarpan",
    version="4.0.0",
    description="Spreadsheet reports from templates and tables",
    long_description=(HERE / "README.md").read_text(encoding="utf-8"),
    long_description_content_type="text/markdown",
    packages=["tarpan"],
    package_data={"tarpan": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("tarpan._tarpan", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
