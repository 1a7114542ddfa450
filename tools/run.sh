#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ci/install-deps.sh run
cmake --preset program >/dev/null
cmake --build --preset program
exec ./build/quillmere
