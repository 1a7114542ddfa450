#!/usr/bin/env bash
# The Fasttracker 2 behaviour cases (../shared/ft2-cases beside the clone) judged by ear for the
# build's xmrender by tools/ft2cases/scoreboard.py (xmhear: level, pitch and timing window by
# window), once per behaviour set: every case listed in tests/ft2_floor_exact.txt must still pass
# with --compat exact, and every case in tests/ft2_floor_ft2.txt with --compat ft2. The FT2 run
# also makes each case it passes fail on purpose (detuned 12.5 cents, a tick late, 2 dB quieter)
# and fails, naming the case, if the judge still calls such a variant alike.
# Where the cases' folder is absent it says so and passes.
# Needs: python3, the build's xmrender and xmhear. Usage: ft2_cases.sh [BUILD_DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
export XMHEAR="$build/xmhear"
python3 "$root/tools/ft2cases/scoreboard.py" --player xmrender --xmrender "$build/xmrender" \
    --floor "$root/tests/ft2_floor_exact.txt" -- --compat exact
python3 "$root/tools/ft2cases/scoreboard.py" --player xmrender --xmrender "$build/xmrender" \
    --floor "$root/tests/ft2_floor_ft2.txt" --self-test -- --compat ft2
