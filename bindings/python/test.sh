#!/usr/bin/env bash
# Builds the Python module against BUILD_DIR's libquillmere with Debian's Python, setuptools and
# wheel (pip offline, no build isolation), installs it into a temporary folder and runs its tests
# (python3-pytest; python3-numpy for the arrays) against BUILD_DIR's xmrender.
# Usage: bindings/python/test.sh [BUILD_DIR]   (PYTHON overrides /usr/bin/python3)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
python=${PYTHON:-/usr/bin/python3}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A copy, so that the in-tree build leaves nothing in the repository.
cp -r "$root/bindings/python" "$work/src"
rm -rf "$work/src/build" "$work/src"/*.egg-info
QUILLMERE_BUILD_DIR="$build" PIP_DISABLE_PIP_VERSION_CHECK=1 "$python" -m pip install --quiet --no-index \
  --no-build-isolation --no-deps --root-user-action=ignore --target "$work/site" "$work/src"
cd "$work"
PYTHONPATH="$work/site" QUILLMERE_BUILD_DIR="$build" QUILLMERE_GIL_REPORT="$work/gil.txt" \
  "$python" -m pytest -q -p no:cacheprovider "$root/bindings/python/tests"
cat "$work/gil.txt"
