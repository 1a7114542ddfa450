#!/usr/bin/env bash
# The duration scan against two general XM players run as black boxes: xmp (the length of the
# WAV it writes, which ends where it finds the song's end) and openmpt123 (--info). Modules: the
# real-world modules from Debian's packages that tools/bench/fetch-modules.sh downloads (apt-get
# download; offline they are left out, and the run says so), the carried song, the builder corpus
# and the player's test modules.
# Each must agree within 0.2 %, except the cases listed below where the players' models differ:
#  - tempo253.xm: our tick is rounded to whole frames (436), theirs truncated (435): 0.23 % apart;
#  - xmp only, on amiga.xm: xmrender plays files by the FT2 set, where the pattern loop's row carries
#    into the next pattern and a break on the last order goes to the restart position, as openmpt123
#    plays it (to the frame); xmp does neither;
#  - openmpt123 only, on loud.xm and two.xm (pattern loops with breaks and jumps) and on
#    five of the Debian modules (2force, hr_suds, satisfy, song2, song4: 1.5 to 3.5 % shorter, satisfy
#    by exactly its last order of 64 rows): it ends these elsewhere than we and xmp do. On every one
#    of them xmp agrees with us to the frame or within the tick model.
# Needs: xmp, openmpt123, python3, the build's xmrender and xm_corpus. Usage: durations.sh [BUILD_DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/player"
"$build/tests/support/xm_corpus" all "$work/corpus" >/dev/null
python3 "$root/tests/e2e/player_modules.py" "$work/player"
real="$build/real-modules"
bash "$root/tools/bench/fetch-modules.sh" "$real" >&2
modules=()
for found in "$real"/*.xm; do [[ -f "$found" ]] && modules+=("$found"); done
modules+=("$root/assets/quillmere.xm")
for name in linear amiga loud plain wide loop-edges; do modules+=("$work/corpus/$name.xm"); done
for name in one two solo tempo253; do modules+=("$work/player/$name.xm"); done

table="$work/table.txt"
for module in "${modules[@]}"; do
    ours=$("$build/xmrender" --info "$module" | sed -n 's/^duration_seconds: //p')
    timeout 300 xmp --nocmd --norc -d wav -o "$work/xmp.wav" "$module" >/dev/null 2>&1 || true
    theirs=$(python3 -c "import os,sys; print('%.3f' % ((os.path.getsize(sys.argv[1]) - 44) / 4 / 44100))" "$work/xmp.wav")
    mpt=$(timeout 120 openmpt123 --info "$module" 2>/dev/null | sed -n 's/^Duration\.*: //p')
    echo "$(basename "$module") $ours $theirs $mpt" >> "$table"
done

python3 - "$table" <<'PY'
import sys
# Where a player's model cannot agree with ours: module -> players left out of the check.
DIFFERENT = {"tempo253.xm": {"xmp", "openmpt123"},
             "amiga.xm": {"xmp"}, "loud.xm": {"openmpt123"}, "two.xm": {"openmpt123"},
             "2force.xm": {"openmpt123"}, "hr_suds.xm": {"openmpt123"}, "satisfy.xm": {"openmpt123"},
             "song2.xm": {"openmpt123"}, "song4.xm": {"openmpt123"}}
def seconds(text):
    parts = [float(p) for p in text.split(":")]
    total = 0.0
    for p in parts:
        total = total * 60 + p
    return total
bad = 0
print("%-22s %10s %10s %8s %10s %8s" % ("module", "ours", "xmp", "diff", "openmpt123", "diff"))
for line in open(sys.argv[1]):
    name, ours, xmp, mpt = line.split()
    ours, xmp, mpt = float(ours), float(xmp), seconds(mpt)
    row = "%-22s %10.3f" % (name, ours)
    for player, value in (("xmp", xmp), ("openmpt123", mpt)):
        diff = (value - ours) / ours * 100 if ours else 0.0
        mark = ""
        if abs(diff) > 0.2:
            if player in DIFFERENT.get(name, ()):
                mark = "*"
            else:
                mark = "!"
                bad += 1
        row += " %10.3f %+7.3f%%%s" % (value, diff, mark)
    print(row)
print("* a listed case where the models differ; ! a difference that fails the check")
sys.exit(1 if bad else 0)
PY
echo "durations: every module agrees with xmp and openmpt123 where their models agree with ours"
