#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and the machine lacks.
# Usage: install-deps.sh [run|test|web]
set -euo pipefail

# install [--recommends] PACKAGE...: installs those of the packages that are missing.
install() {
  local flags=(--no-install-recommends)
  if [ "$1" = --recommends ]; then flags=(); shift; fi
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "${updated:-}" ]; then apt-get update -q; updated=1; fi
  apt-get install -y -q "${flags[@]}" "${missing[@]}"
}

# The web build: Debian's emscripten, whose optimizer needs Debian's acorn module, and Node.
install_web() {
  install cmake ninja-build emscripten node-acorn
  command -v node >/dev/null || install nodejs
}
if [ "${1:-run}" = web ]; then
  install_web
  exit 0
fi

install cmake ninja-build g++ libasound2-dev
# The GStreamer plug-in (built when these are found) and gst-play-1.0 to play through it.
install pkgconf libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools \
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-base-apps
if [ "${1:-run}" = test ]; then
  # Unit tests, benchmarks, the song check, sanitizers and fuzzing.
  install python3 libgtest-dev libbenchmark-dev clang libclang-rt-14-dev util-linux bsdutils
  # The library and its packages: the example's C build, pkg-config, the manual pages, cpack's
  # Debian generator (dpkg-shlibdeps, file) and man -w on the installed package.
  install gcc make pkgconf groff man-db dpkg-dev file binutils
  # The Python module, built by Debian's Python with its setuptools and wheel through pip (offline),
  # and its tests (NumPy for the arrays).
  install python3-dev python3-setuptools python3-wheel python3-pip python3-numpy python3-pytest
  # General XM players, run as black boxes, for the song's order timeline and the durations.
  install xmp openmpt123
  # The real ALSA device through a private PulseAudio null sink.
  install pulseaudio pulseaudio-utils libasound2-plugins
  # CPU hogs for playback under load.
  install stress-ng
  # The Windows build and its proof under Wine (Wine is tested with its recommended packages).
  install g++-mingw-w64-x86-64-posix xvfb xdotool
  install --recommends wine wine64
  # The web build, and the page in a real browser: Debian's chromium, driven by puppeteer-core
  # from npm (which downloads no browser of its own).
  install_web
  install chromium
  command -v npm >/dev/null || install npm
  web_test=$(dirname "$0")/../../tests/web
  [ -d "$web_test/node_modules/puppeteer-core" ] || npm ci --prefix "$web_test" --no-audit --no-fund --loglevel=error
fi
