#!/usr/bin/env bash
# Proves that the real-music comparison (tools/ft2cases/real_music.py) can fail: two of the
# fetched real modules, rendered by the FT2 set, must be called alike with themselves and must
# depart when detuned 12.5 cents, a tick late or 2 dB quieter from their middle on. Where the
# modules could not be fetched it says so and passes.
# Needs: python3, the build's xmrender and xmhear. Usage: real_music_selftest.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
modules=()
for name in satisfy 2force; do
    [ -f "$build/real-modules/$name.xm" ] && modules+=("$build/real-modules/$name.xm")
done
if [ ${#modules[@]} -eq 0 ]; then
    echo "real_music_selftest.sh: no real modules in $build/real-modules; skipping"
    exit 0
fi
XMHEAR="$build/xmhear" python3 "$root/tools/ft2cases/real_music.py" --self-test --seconds 60 \
    --xmrender "$build/xmrender" "${modules[@]}"
