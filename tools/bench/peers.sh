#!/usr/bin/env bash
# The peers benchmark: renders the same modules for the same length with xmrender, xmp (linear
# interpolation, 44,100 Hz, 16-bit, to a WAV file) and openmpt123 (--render, linear filter, 44,100 Hz,
# 16-bit WAV), alternating the three in each of RUNS rounds, and prints per module each one's speed
# in times real time, the ratio of each peer's time to ours in the same round (medians over the
# rounds), and peak RSS. Times are CPU time (user + system, tools/bench/run_measured.py): on a machine
# shared with other work, wall time mostly measures the others; the wall-time ratio to xmp is kept
# in the table too. The WAV files go to a RAM folder (OUTDIR, default /dev/shm) for all three alike,
# so that the disk does not set the pace. Then the CPU time the program spends per second of music
# while playing with QUILLMERE_AUDIO=null.
# The peers are black boxes from Debian (apt-get install xmp openmpt123).
# Usage: tools/bench/peers.sh [BUILD_DIR]   (env: SECONDS_OF_MUSIC=120 RUNS=5 PLAY_SECONDS=20
#        OUT=docs/peers.tsv OUTDIR=/dev/shm; the TSV feeds tools/bench/chart.py)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$(realpath -m "${1:-build}")
seconds=${SECONDS_OF_MUSIC:-120}
runs=${RUNS:-5}
play=${PLAY_SECONDS:-20}
out=${OUT:-$root/docs/peers.tsv}

fail() { echo "peers.sh: $*" >&2; exit 1; }
for tool in xmp openmpt123 /usr/bin/time; do command -v "$tool" >/dev/null || fail "needs $tool (apt-get install xmp openmpt123 time)"; done
[ -x "$build/xmrender" ] && [ -x "$build/xmdigest" ] || fail "build xmrender and xmdigest in $build first"

outdir=${OUTDIR:-/dev/shm}
[ -d "$outdir" ] || outdir=/tmp
work=$(mktemp -d "$outdir/peers.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mods" "$work/gen"
tools/bench/fetch-modules.sh "$build/real-modules" >&2
cp "$build"/real-modules/*.xm "$work/mods/" 2>/dev/null || true
"$build/xmdigest" --modules "$work/gen"
cp "$work/gen/builder-busy32.xm" "$work/mods/busy32.xm"
cp assets/quillmere.xm "$work/mods/quillmere.xm"

# One measured run: "cpu_seconds wall_seconds peak_rss_kib".
timed() { tools/bench/run_measured.py "$@" || fail "failed: $*"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours() { timed "$build/xmrender" --seconds "$seconds" -o "$work/ours.wav" "$1"; }
xmpRun() { timed xmp --norc --nocmd -q -l -t "$seconds" -i linear -f 44100 -b 16 -o "$work/xmp.wav" "$1"; }
# openmpt123 writes MODULE.wav beside the module.
mptRun() {
  timed openmpt123 -q --render --samplerate 44100 --no-float --filter 2 --repeat -1 --end-time "$seconds" \
    --force --output-type wav "$1"
}

channels() { python3 -c "import sys,struct;b=open(sys.argv[1],'rb').read(80);print(struct.unpack('<H',b[68:70])[0],'linear' if struct.unpack('<H',b[74:76])[0]&1 else 'amiga')" "$1"; }

printf 'module\tchannels\tscale\tours_x_realtime\txmp_x_realtime\topenmpt_x_realtime\tratio_xmp\tratio_openmpt\trss_ours_kib\trss_xmp_kib\trss_openmpt_kib\tratio_xmp_wall\n' >"$out"
printf '%-12s %3s %-6s %9s %9s %9s %8s %8s %8s %8s %8s %8s\n' module ch scale ours_xRT xmp_xRT mpt_xRT vs_xmp vs_mpt rss_ours rss_xmp rss_mpt wall_xmp
for module in "$work"/mods/*.xm; do
  name=$(basename "$module" .xm)
  : >"$work/t_ours"; : >"$work/t_xmp"; : >"$work/t_mpt"; : >"$work/r_ours"; : >"$work/r_xmp"; : >"$work/r_mpt"
  : >"$work/q_xmp"; : >"$work/q_mpt"; : >"$work/w_xmp"
  for ((run = 0; run < runs; run++)); do
    read -r to wo ro < <(ours "$module")
    read -r tx wx rx < <(xmpRun "$module")
    read -r tm wm rm < <(mptRun "$module")
    awk -v a="$wx" -v b="$wo" 'BEGIN { print a / b }' >>"$work/w_xmp"
    echo "$to" >>"$work/t_ours"; echo "$tx" >>"$work/t_xmp"; echo "$tm" >>"$work/t_mpt"
    echo "$ro" >>"$work/r_ours"; echo "$rx" >>"$work/r_xmp"; echo "$rm" >>"$work/r_mpt"
    # Paired ratios: each peer's run against ours of the same round.
    awk -v a="$tx" -v b="$to" 'BEGIN { print a / b }' >>"$work/q_xmp"
    awk -v a="$tm" -v b="$to" 'BEGIN { print a / b }' >>"$work/q_mpt"
  done
  rm -f "$module.wav"
  read -r ch scale < <(channels "$module")
  mo=$(median <"$work/t_ours"); mx=$(median <"$work/t_xmp"); mm=$(median <"$work/t_mpt")
  row=$(awk -v s="$seconds" -v o="$mo" -v x="$mx" -v m="$mm" -v qx="$(median <"$work/q_xmp")" -v qm="$(median <"$work/q_mpt")" \
    -v ro="$(median <"$work/r_ours")" -v rx="$(median <"$work/r_xmp")" -v rm="$(median <"$work/r_mpt")" \
    -v wx="$(median <"$work/w_xmp")" \
    'BEGIN { printf "%.0f\t%.0f\t%.0f\t%.2f\t%.2f\t%d\t%d\t%d\t%.2f", s / o, s / x, s / m, qx, qm, ro, rx, rm, wx }')
  printf '%s\t%s\t%s\t%s\n' "$name" "$ch" "$scale" "$row" >>"$out"
  printf '%s\t%s\t%s\t%s\n' "$name" "$ch" "$scale" "$row" |
    awk -F'\t' '{ printf "%-12s %3s %-6s %9s %9s %9s %7sx %7sx %8s %8s %8s %7sx\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12 }'
done

# Playing: CPU time per second of music, the program on the null device (no terminal, no sound card).
if [ -x "$build/quillmere" ]; then
  QUILLMERE_AUDIO=null "$build/quillmere" </dev/null >/dev/null 2>&1 &
  pid=$!
  sleep 2
  read -r u0 s0 < <(awk '{ print $14, $15 }' "/proc/$pid/stat")
  sleep "$play"
  read -r u1 s1 < <(awk '{ print $14, $15 }' "/proc/$pid/stat")
  kill -TERM "$pid"; wait "$pid" || true
  tck=$(getconf CLK_TCK)
  cpu=$(awk -v d="$(( u1 + s1 - u0 - s0 ))" -v t="$tck" -v p="$play" 'BEGIN { printf "%.2f", d * 1000 / t / p }')
  echo "playing (QUILLMERE_AUDIO=null): $cpu ms of CPU per second of music, over $play s"
  printf '# playing\tcpu_ms_per_s\t%s\n' "$cpu" >>"$out"
fi
echo "table: $out"
