#!/usr/bin/env bash
# Compares the order timeline of the carried song, as our offline render reports it, with the one
# that a general XM player (xmp, run as a black box) shows while it plays the same module.
# Every order must start at the same time within 0.15 s (xmp shows tenths, a block is 20 ms).
# Needs: xmp, python3, script (util-linux). Usage: tools/ci/timeline_xmp.sh [BUILD_DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

render="$build/xmrender"
[ -x "$render" ] || render="$build/tools/xmrender"
"$render" --builtin --seconds 330 --raw --orders "$work/orders.txt" -o /dev/null
# xmp prints its position only to a terminal; script gives it one. Rendering to a WAV file keeps it
# off the sound card and lets it run faster than real time.
script -qc "xmp --nocmd --norc -e xm -d wav -o '$work/xmp.wav' '$root/assets/quillmere.xm'" /dev/null \
    > "$work/xmp.txt" 2>&1 < /dev/null

python3 - "$work/orders.txt" "$work/xmp.txt" <<'EOF'
import re, sys
orders = [int(line) for line in open(sys.argv[1])]
text = open(sys.argv[2], 'rb').read().decode('latin-1').replace('\r', '\n')
theirs = {}
for line in text.split('\n'):
    pos = re.search(r'Pos\[([0-9A-F]{2})/', line)
    if not pos:
        continue
    # The first row shown with a real channel count carries the order's start time.
    t = re.search(r'Chn\[[0-9A-F]{2}/[0-9A-F]{2}\]\s+(\d+):(\d\d):(\d\d)\.(\d)', line)
    order = int(pos.group(1), 16)
    if t and order not in theirs:
        theirs[order] = int(t.group(1)) * 3600 + int(t.group(2)) * 60 + int(t.group(3)) + int(t.group(4)) / 10
ours = {}
for block, order in enumerate(orders):
    if order not in ours:
        ours[order] = block * 884 / 44100
if not theirs:
    sys.exit('timeline_xmp: no positions in the output of xmp')
bad = 0
for order in sorted(theirs):
    mine = ours.get(order)
    diff = None if mine is None else mine - theirs[order]
    flag = '' if diff is not None and abs(diff) <= 0.15 else '  <-- differs'
    bad += bool(flag)
    print(f'order {order:2d}: xmp {theirs[order]:7.1f} s   ours {"-" if mine is None else f"{mine:7.2f}"} s{flag}')
missing = sorted(set(ours) - set(theirs))
if missing:
    print('orders that xmp never showed:', missing)
    bad += len(missing)
print('timeline_xmp:', 'differences found' if bad else 'every order starts in step')
sys.exit(1 if bad else 0)
EOF
