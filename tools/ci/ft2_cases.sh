#!/usr/bin/env bash
# The Fasttracker 2 behaviour cases (../shared/ft2-cases beside the clone) judged for the build's
# xmrender by tools/ft2cases/scoreboard.py, once per behaviour set: every case listed in
# tests/ft2_floor_exact.txt must still pass with --compat exact, and every case in
# tests/ft2_floor_ft2.txt with --compat ft2. Where the cases' folder is absent it says so and passes.
# Needs: python3 and the build's xmrender. Usage: ft2_cases.sh [BUILD_DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
for set in exact ft2; do
    python3 "$root/tools/ft2cases/scoreboard.py" --player xmrender --xmrender "$build/xmrender" \
        --floor "$root/tests/ft2_floor_$set.txt" -- --compat "$set"
done
