#!/usr/bin/env bash
# Developer aid: the song's pictures in docs/, from renders by xmrender.
#   docs/quillmere-sonogram.png  sonogram of the carried song (sox)
#   docs/quillmere-levels.png    RMS level every half second, this song against an older one (gnuplot)
# Usage: tools/compose/pictures.sh BUILD_DIR OLD_MODULE
#   OLD_MODULE: the song to compare with, e.g. from `git show REV:assets/quillmere.xm > old.xm`
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:?usage: pictures.sh BUILD_DIR OLD_MODULE}"
old="${2:?usage: pictures.sh BUILD_DIR OLD_MODULE}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/xmrender" --builtin --seconds 320 --orders "$work/new.ord" -o "$work/new.wav"
"$build/xmrender" "$old" --seconds 320 --orders "$work/old.ord" -o "$work/old.wav"

# section starts (s), as the composer's clock gives them
sections="$(python3 - "$root" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1] + "/tools/compose")
import compose, music, timeline
_, patterns, orders, _, _ = compose.compose()
starts, end = timeline.order_starts(patterns, orders, compose.DEFAULT_SPEED,
                                    compose.DEFAULT_TEMPO, music.CHANNELS)
names = [(0, "intro"), (4, "theme A"), (8, "theme B"), (12, "theme A"), (16, "breakdown"),
         (19, "build"), (20, "section C"), (24, "theme B"), (28, "theme A return"),
         (34, "outro"), (38, "ending")]
print(" | ".join("%d %s" % (round(starts[o] / timeline.MIX_RATE), n) for o, n in names))
EOF
)"
sox "$work/new.wav" -n remix - rate 22050 spectrogram -x 1400 -y 360 -z 90 \
    -t "Quillmere (rendered by xmrender)" -c "$sections" -o "$root/docs/quillmere-sonogram.png"

# RMS of both channels over each half second, in dBFS, up to where the song wraps
for which in old new; do
    python3 - "$work/$which.wav" "$work/$which.ord" > "$work/$which.dat" <<'EOF'
import array, math, sys, wave
w = wave.open(sys.argv[1])
pcm = array.array("h", w.readframes(w.getnframes()))
if sys.byteorder == "big":
    pcm.byteswap()
orders = [int(line) for line in open(sys.argv[2])]
wrap = next((i for i in range(1, len(orders)) if orders[i] < orders[i - 1]), len(orders))
del pcm[2 * wrap * 884:]    # one order line per block of 884 frames
step = w.getframerate() // 2
for i in range(0, len(pcm) // 2 - step + 1, step):
    seg = pcm[2 * i:2 * (i + step)]
    e = sum(v * v for v in seg) / len(seg) / 32768.0 ** 2
    print("%.1f %.2f" % (i / w.getframerate(), 10 * math.log10(e) if e > 0 else -60.0))
EOF
done

gnuplot <<EOF
set terminal pngcairo size 1400,420 font "sans,10"
set output "$root/docs/quillmere-levels.png"
set title "Quillmere: RMS level per half second (rendered by xmrender)"
set xlabel "Time (s)"
set ylabel "dBFS"
set yrange [-60:0]
set xrange [0:320]
set xtics 10
set grid
set key bottom right
set label 1 "$sections" at screen 0.01, screen 0.02 font "sans,8"
set bmargin 5
plot "$work/old.dat" using 1:2 with lines lw 1 lc rgb "#8888aa" title "before", \
     "$work/new.dat" using 1:2 with lines lw 2 lc rgb "#d04010" title "after", \
     -18 with lines dt 2 lc rgb "#208020" title "-18 dBFS"
EOF
echo "pictures: docs/quillmere-sonogram.png docs/quillmere-levels.png"
