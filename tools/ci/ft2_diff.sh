#!/usr/bin/env bash
# Differential test against openmpt123 on generated modules (tools/ft2diff): seeds 0..23 are
# generated, each channel rendered by the build's xmrender (--compat ft2) and by openmpt123,
# and compared row by row on pitch and level. No seed may have more differing rows than
# tests/ft2diff_floor.txt allows, and the self-test must report each deliberate fault of the
# tested side (detuned 12.5 cents, delayed one tick from a note on, 2 dB quieter from a row on)
# as differing rows where the renders agreed before. Without openmpt123 it says so and passes.
# Needs: python3, openmpt123, the build's xmrender and xmhear. Usage: ft2_diff.sh [BUILD_DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
if ! command -v openmpt123 >/dev/null; then
    echo "ft2_diff: openmpt123 is not installed; skipped"
    exit 0
fi
XMHEAR="$build/xmhear" python3 "$root/tools/ft2diff/ft2diff.py" --xmrender "$build/xmrender" \
    --seeds 0:24 --floor "$root/tests/ft2diff_floor.txt" --self-test
