"""Builds quillmere._quillmere against libquillmere.

Where the library is found, in this order:
  QUILLMERE_BUILD_DIR=DIR   a CMake build tree of the repository (DIR/libquillmere.so; the header
                            from the source tree it was configured from); the extension then finds the library there at run time
  pkg-config quillmere      an installed library (cmake --install, or the quillmere-dev package)
"""
import os
import shlex
import subprocess

from setuptools import Extension, setup

def source_dir_of(build_dir):
    """The repository a CMake build tree was configured from (its header is the library's)."""
    with open(os.path.join(build_dir, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"quillmere: {build_dir} is not a CMake build tree")


def library_flags():
    build_dir = os.environ.get("QUILLMERE_BUILD_DIR")
    if build_dir:
        build_dir = os.path.abspath(build_dir)
        root = source_dir_of(build_dir)
        return dict(include_dirs=[os.path.join(root, "include")], library_dirs=[build_dir],
                    runtime_library_dirs=[build_dir], libraries=["quillmere"])
    try:
        cflags = subprocess.check_output(["pkg-config", "--cflags", "quillmere"], text=True)
        libs = subprocess.check_output(["pkg-config", "--libs", "quillmere"], text=True)
    except (OSError, subprocess.CalledProcessError) as error:
        raise SystemExit("quillmere: libquillmere not found (install quillmere-dev, or set QUILLMERE_BUILD_DIR "
                         f"to a CMake build of the repository): {error}")
    flags = dict(include_dirs=[], library_dirs=[], libraries=[])
    for word in shlex.split(cflags):
        if word.startswith("-I"):
            flags["include_dirs"].append(word[2:])
    for word in shlex.split(libs):
        if word.startswith("-L"):
            flags["library_dirs"].append(word[2:])
        elif word.startswith("-l"):
            flags["libraries"].append(word[2:])
    return flags


setup(
    ext_modules=[Extension("quillmere._quillmere", ["src/_quillmere.c"],
                           extra_compile_args=["-std=c99", "-Wall", "-Wextra", "-Werror"], **library_flags())],
)
