#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and the machine lacks.
# Usage: install-deps.sh [run|test]
set -euo pipefail
need=(cmake ninja-build g++ pkg-config libasound2-dev)
if [ "${1:-run}" = test ]; then
  need+=(python3 libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
         pulseaudio pulseaudio-utils libasound2-plugins alsa-utils sox openmpt123 xmp tmux)
fi
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
