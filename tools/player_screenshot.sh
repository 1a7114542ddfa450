#!/usr/bin/env bash
# Makes docs/player.png: the module player's display in a real terminal (tmux, 80 x 24, UTF-8),
# playing the carried song's file without sound for a while, captured with capture-pane and drawn
# in DejaVu Sans Mono by python3-pil. Needs: tmux, fonts-dejavu-core, python3-pil.
# Usage: tools/player_screenshot.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
wait="${2:-47}"
session="quillmere-shot-$$"
text="$(mktemp)"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -f "$text"' EXIT

tmux new-session -d -s "$session" -x 80 -y 24 \
    "cd '$root' && LANG=C.UTF-8 LC_ALL=C.UTF-8 QUILLMERE_AUDIO=null '$build/quillmere' assets/quillmere.xm; sleep 60"
sleep "$wait"
tmux capture-pane -p -t "$session" > "$text"

/usr/bin/python3 - "$text" "$root/docs/player.png" <<'PY'
import sys
from PIL import Image, ImageDraw, ImageFont
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")[:24]
font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 15)
left, top, right, bottom = font.getbbox("M")
cell_w, cell_h = font.getlength("M"), 19
pad = 12
image = Image.new("RGB", (int(80 * cell_w) + 2 * pad, 24 * cell_h + 2 * pad), (24, 26, 30))
draw = ImageDraw.Draw(image)
for row, line in enumerate(lines):
    draw.text((pad, pad + row * cell_h), line[:80], font=font, fill=(214, 218, 224))
image.save(sys.argv[2], optimize=True)
print("wrote", sys.argv[2], image.size)
PY
