"""Builds quillmere._quillmere against libquillmere.

Where the library is found, in this order:
  QUILLMERE_BUILD_DIR=DIR   a CMake build tree of this repository (DIR/libquillmere.so; the header
                            from the tree); the extension then finds the library there at run time
  pkg-config quillmere      an installed library (cmake --install, or the quillmere-dev package)
"""
import os
import shlex
import subprocess

from setuptools import Extension, setup

here = os.path.dirname(os.path.abspath(__file__))


def library_flags():
    build_dir = os.environ.get("QUILLMERE_BUILD_DIR")
    if build_dir:
        build_dir = os.path.abspath(build_dir)
        root = os.path.normpath(os.path.join(here, "..", ".."))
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
