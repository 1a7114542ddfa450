#!/usr/bin/env bash
# The program and a sound device that fails:
#  1. the sound server is killed in the middle of the song: the program neither hangs nor crashes,
#     says in one line on stderr that the device was lost, plays on silently on the clock and ends
#     by itself with code 0, at about the time the song would have ended;
#  2. no device can be opened at start: one line on stderr names the device, ALSA's reason and
#     QUILLMERE_AUDIO=null; standard output is the credits box as always, and the program waits
#     for Escape, then ends with code 0;
#  3. the WAV file device's file takes no more (a file size limit) during the final ten seconds:
#     the note comes before the program ends, on time, with code 0;
#  4. the module player: the server killed while a module plays gives the same note, the module
#     plays on to its end on the clock, exit 0; no device at start gives the one line with the
#     reason, exit 2.
# Usage: tools/ci/device_fault.sh [BUILD_DIR]   (default: build; a build with the tests configured).
# Needs: pulseaudio, pulseaudio-utils, libasound2-plugins. QM_FAULT_SCALE: the time scale (default 10).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
. "$root/tools/ci/pulse_server.sh"
cmake --build "$build" --target quillmere xmrender ptyrun >/dev/null
program="$build/quillmere"
scale="${QM_FAULT_SCALE:-10}"

scratch=$(mktemp -d)
player=""
cleanup() {
  [[ -n "$player" ]] && kill -KILL "$player" 2>/dev/null || true
  pulse_stop
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "device_fault: $*" >&2; exit 1; }
unset QUILLMERE_AUDIO QUILLMERE_TIME_SCALE

# How long the carried song takes at real speed up to its end: order 38 first heard, ten seconds more.
"$build/xmrender" --builtin --seconds 400 --raw --orders "$scratch/orders.txt" -o /dev/null
last=$(awk '{ if ($NF == 38) { print NR - 1; exit } }' "$scratch/orders.txt")
[[ -n "$last" ]] || fail "the render never reaches order 38"
song_ms=$(( last * 884 * 1000 / 44100 + 10000 ))

echo "== run 1: the sound server is killed in the middle of the song"
pulse_start "$scratch" || fail "no sound server"
played_ms=3000
start=$(date +%s%N)
QUILLMERE_AUDIO=alsa QUILLMERE_TIME_SCALE="$scale" "$program" </dev/null >"$scratch/run1.out" 2>"$scratch/run1.err" &
player=$!
sleep $((played_ms / 1000))
kill -0 "$player" 2>/dev/null || fail "run 1: the program ended before the server was killed: $(cat "$scratch/run1.err")"
[[ ! -s "$scratch/run1.err" ]] || fail "run 1: a note before the fault: $(cat "$scratch/run1.err")"
kill -KILL "$pulse_pid"
wait "$pulse_pid" 2>/dev/null || true
pulse_pid=""
killed=$(date +%s%N)
# The rest of the song on the clock at the time scale, with generous room for a busy machine.
limit_s=$(( (song_ms - played_ms) / scale / 1000 + 60 ))
status=0
for ((i = 0; i < limit_s * 10; i++)); do
  kill -0 "$player" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$player" 2>/dev/null && fail "run 1: still running ${limit_s} s after the server was killed"
wait "$player" || status=$?
player=""
after_ms=$(( ($(date +%s%N) - killed) / 1000000 ))
pulse_stop
echo "ended with code $status, $after_ms ms after the server was killed; stderr:"
cat "$scratch/run1.err"
(( status == 0 )) || fail "run 1: the program ended with code $status"
[[ "$(cat "$scratch/run1.err")" == "quillmere: the sound device was lost; the song goes on without sound" ]] \
  || fail "run 1: stderr is not the one line about the lost device"
# At least the rest of the song at the time scale, if the clock took over where the device stopped
# (the device may have played a little less than the sleep above).
least_ms=$(( (song_ms - played_ms - 1000) / scale ))
(( after_ms >= least_ms )) || fail "run 1: ended $after_ms ms after the fault, the rest of the song takes $least_ms ms"
[[ $(stat -c %s "$scratch/run1.out") -eq 396 ]] \
  || fail "run 1: standard output is not the 396 bytes of the box"

echo "== run 2: no device at start"
# ALSA's default device leads to a sound server that is not there.
export PULSE_SERVER="unix:$scratch/nobody-listens.socket"
QUILLMERE_AUDIO=alsa "$program" </dev/null >"$scratch/run2.out" 2>"$scratch/run2.err" &
player=$!
sleep 2
kill -0 "$player" 2>/dev/null || fail "run 2: the program ended by itself without a device"
kill -TERM "$player"
status=0
wait "$player" || status=$?
player=""
echo "stderr: $(cat "$scratch/run2.err")"
(( status == 0 )) || fail "run 2: the program ended with code $status after SIGTERM"
[[ $(wc -l <"$scratch/run2.err") -eq 1 ]] || fail "run 2: stderr is not one line"
grep -qx 'quillmere: no sound: ALSA device "default": [^;]*; QUILLMERE_AUDIO=null runs without sound' "$scratch/run2.err" \
  || fail "run 2: the line does not name the device, a reason and QUILLMERE_AUDIO=null"
cmp "$scratch/run1.out" "$scratch/run2.out" || fail "run 2: standard output differs from a run with sound"
# In a terminal it waits for Escape, as without a device before.
QUILLMERE_AUDIO=alsa TERM=xterm-256color "$build/tests/ptyrun" --timeout 20000 --expect-terminal-restored \
    --wait-for 'QUILLMERE_AUDIO=null' --sleep 500 --expect-running --send '\e' --expect-exit-within 1500 \
    -- "$program" || fail "run 2: in a terminal it did not wait for Escape and end on it"
unset PULSE_SERVER

echo "== run 3: the WAV file fills up during the final wait"
# Room for the song up to five seconds after order 38 is first heard: the write that fails comes in
# the middle of the final ten seconds, when the main loop no longer polls.
limit_kib=$(( ((last * 884 + 5 * 44100) * 4 + 44) / 1024 ))
start=$(date +%s%N)
status=0
( trap '' XFSZ; ulimit -f "$limit_kib"
  QUILLMERE_AUDIO="wav:$scratch/full.wav" QUILLMERE_TIME_SCALE="$scale" exec "$program" ) \
    </dev/null >"$scratch/run3.out" 2>"$scratch/run3.err" || status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "ended with code $status after $elapsed_ms ms; stderr: $(cat "$scratch/run3.err")"
(( status == 0 )) || fail "run 3: the program ended with code $status"
[[ "$(cat "$scratch/run3.err")" == "quillmere: the sound device was lost; the song goes on without sound" ]] \
  || fail "run 3: stderr is not the one line about the lost device"
(( elapsed_ms >= song_ms / scale - 1000 )) || fail "run 3: ended after $elapsed_ms ms, the song takes $((song_ms / scale)) ms"
(( $(stat -c %s "$scratch/full.wav") <= limit_kib * 1024 )) || fail "run 3: the file grew past its limit"

echo "== run 4: the module player and a lost device"
python3 "$root/tests/e2e/player_modules.py" "$scratch/modules" >/dev/null
mkdir "$scratch/second"   # a server of its own: the first one's socket is still there
pulse_start "$scratch/second" || fail "no sound server"
QUILLMERE_AUDIO=alsa QUILLMERE_TIME_SCALE="$scale" "$program" "$scratch/modules/solo.xm" \
    </dev/null >"$scratch/run4.out" 2>"$scratch/run4.err" &
player=$!
sleep 2
kill -0 "$player" 2>/dev/null || fail "run 4: the player ended before the server was killed: $(cat "$scratch/run4.err")"
kill -KILL "$pulse_pid"
wait "$pulse_pid" 2>/dev/null || true
pulse_pid=""
# solo.xm lasts about 31 s: the rest on the clock at the time scale, with room for a busy machine.
for ((i = 0; i < 300; i++)); do
  kill -0 "$player" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$player" 2>/dev/null && fail "run 4: the player still runs 30 s after the server was killed"
status=0
wait "$player" || status=$?
player=""
pulse_stop
echo "ended with code $status; stderr: $(cat "$scratch/run4.err")"
(( status == 0 )) || fail "run 4: the player ended with code $status"
[[ "$(cat "$scratch/run4.err")" == "quillmere: the sound device was lost; the song goes on without sound" ]] \
  || fail "run 4: stderr is not the one line about the lost device"
status=0
PULSE_SERVER="unix:$scratch/nobody-listens.socket" QUILLMERE_AUDIO=alsa timeout 20 "$program" "$scratch/modules/solo.xm" \
    </dev/null >"$scratch/run5.out" 2>"$scratch/run5.err" || status=$?
echo "without a device: code $status; stderr: $(cat "$scratch/run5.err")"
(( status == 2 )) || fail "run 4: without a device the player ended with code $status, not 2"
grep -qx 'quillmere: no sound: ALSA device "default": [^;]*; QUILLMERE_AUDIO=null runs without sound' "$scratch/run5.err" \
  || fail "run 4: without a device the line does not name the device and a reason"
echo "device_fault: all runs passed"
