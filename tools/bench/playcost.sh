#!/usr/bin/env bash
# What listening costs: each player plays the same module in real time, in a terminal of its own
# (tools/bench/play_measured.py), into the null sink of a private PulseAudio server
# (tools/ci/pulse_server.sh), for PLAY_SECONDS; the figure is the CPU time of the whole player
# process (all its threads, user plus system) per second of music. Players, one after the other on
# each module, RUNS rounds, median of the rounds:
#   ours        quillmere MODULE              (ALSA's default device, which the server serves)
#   before      the same with the program OURS_BEFORE names (another build, for a paired comparison)
#   xmp         xmp MODULE                    (its default driver)
#   xmp-alsa    xmp -d alsa MODULE
#   openmpt123  openmpt123 MODULE
# The sound server's own work is not counted for anyone. The players see the server's private HOME,
# so no one reads a listener's settings. The peers are black boxes from Debian
# (apt-get install xmp openmpt123); a missing one is left out with a note.
# Usage: tools/bench/playcost.sh [BUILD_DIR]
#   env: PLAY_SECONDS=20 RUNS=1 MODULES="quillmere satisfy ..." (default: the carried song and the
#        modules of tools/bench/fetch-modules.sh) PLAYERS="ours xmp xmp-alsa openmpt123"
#        OUT=FILE (the table as TSV too) OURS_BEFORE=PROGRAM (adds the column before)
# Needs: pulseaudio, pulseaudio-utils, libasound2-plugins, python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$(realpath -m "${1:-build}")
seconds=${PLAY_SECONDS:-20}
runs=${RUNS:-1}
players=${PLAYERS:-ours xmp xmp-alsa openmpt123}
if [ -n "${OURS_BEFORE:-}" ]; then
  [ -x "$OURS_BEFORE" ] || fail "OURS_BEFORE: no program $OURS_BEFORE"
  players="before $players"
fi

fail() { echo "playcost.sh: $*" >&2; exit 1; }
[ -x "$build/quillmere" ] || fail "build quillmere in $build first"
command -v pulseaudio >/dev/null && command -v pactl >/dev/null ||
  fail "needs pulseaudio, pulseaudio-utils and libasound2-plugins"

tools/bench/fetch-modules.sh "$build/real-modules" >&2
declare -A path
path[quillmere]=$root/assets/quillmere.xm
for module in "$build"/real-modules/*.xm; do
  [ -e "$module" ] && path[$(basename "$module" .xm)]=$module
done
modules=${MODULES:-quillmere satisfy 2force heroes02 heroes06 hr_suds song4 song2 lg-criti}

. tools/ci/pulse_server.sh
scratch=$(mktemp -d)
cleanup() {
  pulse_stop
  rm -rf "$scratch"
}
trap cleanup EXIT
pulse_start "$scratch" >/dev/null || fail "the sound server did not start"

command_for() {
  case $1 in
    ours) echo "$build/quillmere" ;;
    before) echo "$OURS_BEFORE" ;;
    xmp) command -v xmp >/dev/null && echo xmp ;;
    xmp-alsa) command -v xmp >/dev/null && echo "xmp -d alsa" ;;
    openmpt123) command -v openmpt123 >/dev/null && echo openmpt123 ;;
  esac
}
available=""
for player in $players; do
  if [ -n "$(command_for "$player" || true)" ]; then available+=" $player"
  else echo "playcost.sh: $player is not installed: left out" >&2; fi
done

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "CPU time of the whole player per second of music, ms ($seconds s of real-time play, median of $runs)"
header=$(printf '%-12s' module; for player in $available; do printf ' %11s' "$player"; done)
echo "$header"
[ -n "${OUT:-}" ] && { printf 'module'; for player in $available; do printf '\t%s' "$player"; done; printf '\n'; } >"$OUT"
for name in $modules; do
  module=${path[$name]:-}
  [ -n "$module" ] || { echo "playcost.sh: no module $name: left out" >&2; continue; }
  for player in $available; do : >"$scratch/t_$player"; done
  for ((run = 0; run < runs; run++)); do
    for player in $available; do
      read -r -a cmd <<<"$(command_for "$player")"
      tools/bench/play_measured.py "$seconds" "${cmd[@]}" "$module" </dev/null |
        awk '{ print $1 }' >>"$scratch/t_$player"
    done
  done
  row=$name
  line=$(printf '%-12s' "$name")
  for player in $available; do
    m=$(median <"$scratch/t_$player")
    row+=$'\t'$m
    line+=$(printf ' %11s' "$m")
  done
  echo "$line"
  [ -n "${OUT:-}" ] && echo "$row" >>"$OUT"
done
