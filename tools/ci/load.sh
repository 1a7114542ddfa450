#!/usr/bin/env bash
# Playback under load: CPU hogs on every core (stress-ng, two per core) while the carried song
# plays on the wav: device ten times faster than real time, as the unprivileged user nobody and
# so without real-time priority, started in a session of its own as from its own terminal (the
# kernel shares the CPU between sessions: the hogs cannot take the program's whole share). The WAV
# must equal `xmrender --builtin` frame for frame and the program must end by itself with code 0
# at the right time (tools/ci/song_end.sh). Then the module player under the same load, in a
# terminal of its own (tests/e2e/ptyrun), with keys: pause, resume, next order, mute, unmute. It
# must end by itself with code 0 and say nothing on the way: the output thread counts every time
# the device reached a block that was not refilled since its last lap, and the program reports
# such laps (and a lost device) in one line at the end.
# Usage: tools/ci/load.sh [BUILD_DIR]   (default: build; a build with the tests configured).
# Needs: stress-ng, util-linux (setpriv, setsid). QM_LOAD_SCALE sets the time scale (default 10);
# QM_KEEP=DIR keeps a copy of the work folder (WAV, render, orders) there, to look at a failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
. "$root/tools/ci/song_end.sh"
cmake --build "$build" --target quillmere xmrender wavcompare ptyrun >/dev/null
command -v stress-ng >/dev/null || { echo "load: stress-ng is missing (tools/ci/install-deps.sh test)" >&2; exit 1; }
scale="${QM_LOAD_SCALE:-10}"

# nobody must reach the program and write the WAV: both live in a folder of their own.
work="$(mktemp -d)"
hogs=""
cleanup() {
  if [[ -n "$hogs" ]]; then
    kill "$hogs" 2>/dev/null || true
    wait "$hogs" 2>/dev/null || true
  fi
  [[ -n "${QM_KEEP:-}" ]] && cp -r "$work" "$QM_KEEP"
  rm -rf "$work"
}
trap cleanup EXIT
install -m 755 "$build/quillmere" "$work/quillmere"
python3 "$root/tests/e2e/player_modules.py" "$work/modules" >/dev/null
chmod -R a+rX "$work/modules"
mkdir "$work/out"
chown nobody:nogroup "$work/out"
chmod 755 "$work"

cores=$(nproc)
stress-ng --cpu $((2 * cores)) --cpu-method matrixprod --timeout 600s --quiet &
hogs=$!
sleep 1
kill -0 "$hogs" 2>/dev/null || { echo "load: stress-ng did not start" >&2; exit 1; }
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin)

echo "== the carried song at $scale times real speed, as nobody, with $((2 * cores)) CPU hogs on $cores cores"
start=$(date +%s%N)
status=0
(cd "$work/out" && timeout 600 setsid --wait "${as_nobody[@]}" \
    QUILLMERE_AUDIO="wav:$work/out/played.wav" QUILLMERE_TIME_SCALE="$scale" \
    "$work/quillmere" </dev/null >"$work/out/stdout.txt" 2>"$work/out/stderr.txt") || status=$?
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
echo "ended with code $status after $elapsed ms"

echo "== the module player with keys, under the same load"
# At this scale an order of solo.xm lasts about 0.8 s; the keys come while it plays.
player_status=0
"$build/tests/ptyrun" --timeout 120000 --log "$work/out/player.log" --expect-terminal-restored \
    --wait-for "Ord 00/04" --send ' ' --within 3000 --wait-for "PAUSED" --sleep 500 \
    --send ' ' --sleep 200 --send '\e[C' --sleep 200 --send '1' --sleep 200 --send '1' \
    --sleep 200 --send ' ' --sleep 300 --send ' ' --send '\e[C' \
    -- "${as_nobody[@]}" TERM=xterm-256color QUILLMERE_AUDIO="wav:$work/out/player.wav" \
    QUILLMERE_TIME_SCALE="$scale" "$work/quillmere" "$work/modules/solo.xm" >"$work/out/player.out" 2>&1 \
    || player_status=$?
kill "$hogs" 2>/dev/null || true
wait "$hogs" 2>/dev/null || true
hogs=""
cat "$work/out/player.out"
(( player_status == 0 )) || { echo "load: the module player failed under load (code $player_status)" >&2; exit 1; }
if grep -a "quillmere:" "$work/out/player.log" >&2; then
  echo "load: the module player reported the line above under load" >&2
  exit 1
fi
[[ $(stat -c %s "$work/out/player.wav") -gt 44100 ]] || { echo "load: the module player recorded nothing" >&2; exit 1; }
echo "the module player ended by itself with code 0 and no lost lap"

echo "== control: a player stopped for longer than its buffer says so"
# SIGSTOP holds every thread for 0.6 s, three laps of the buffer at this scale: the line must come.
QUILLMERE_AUDIO="wav:$work/out/held.wav" QUILLMERE_TIME_SCALE="$scale" "$work/quillmere" "$work/modules/solo.xm" \
    </dev/null >/dev/null 2>"$work/out/held.err" &
held=$!
sleep 1
kill -STOP "$held"
sleep 0.6
kill -CONT "$held"
held_status=0
wait "$held" || held_status=$?
echo "ended with code $held_status; stderr: $(cat "$work/out/held.err")"
(( held_status == 0 )) || { echo "load: the held player ended with code $held_status" >&2; exit 1; }
grep -qx 'quillmere: the output fell behind the device [0-9]* times\{0,1\}; old sound was heard' "$work/out/held.err" \
  || { echo "load: a player held up for three laps did not report them" >&2; exit 1; }

(( status == 0 )) || { echo "load: the program ended with code $status" >&2; cat "$work/out/stderr.txt" >&2; exit 1; }
[[ ! -s "$work/out/stderr.txt" ]] || { echo "load: the program wrote to stderr:" >&2; cat "$work/out/stderr.txt" >&2; exit 1; }
check_song_end "$work/out/played.wav" "$build/xmrender" "$build/tests/wavcompare" "$work" \
  || { echo "load: the played song is not right" >&2; exit 1; }
echo "load: passed"
