"""Builds tepidor._core with the project's own CMake build (the model, the batch runner and the
extension), for the interpreter that runs pip; the package's metadata is in pyproject.toml."""
import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext


class CMakeExtension(build_ext):
    def build_extension(self, ext):
        root = pathlib.Path(__file__).parent.resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(
            ["cmake", "-S", str(root), "-B", str(build), *generator, "-DCMAKE_BUILD_TYPE=Release",
             "-DTEPIDOR_BUILD_UI=OFF", "-DTEPIDOR_BUILD_TESTS=OFF", "-DTEPIDOR_PYTHON=ON",
             f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True,
        )
        jobs = str(self.parallel or os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "tepidor_python", "-j", jobs], check=True)
        built = next((build / "python" / "tepidor").glob("_core*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(ext_modules=[Extension("tepidor._core", sources=[])], cmdclass={"build_ext": CMakeExtension})
