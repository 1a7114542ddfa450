#!/usr/bin/env bash
# Playback under load: CPU hogs on every core (stress-ng, two per core) while the carried song
# plays on the wav: device ten times faster than real time, as the unprivileged user nobody and
# so without real-time priority, started in a session of its own as from its own terminal (the
# kernel shares the CPU between sessions: the hogs cannot take the program's whole share). The WAV
# must equal `xmrender --builtin` frame for frame and the program must end by itself with code 0
# at the right time (tools/ci/song_end.sh).
# Usage: tools/ci/load.sh [BUILD_DIR]   (default: build; a build with the tests configured).
# Needs: stress-ng, util-linux (setpriv, setsid). QM_LOAD_SCALE sets the time scale (default 10);
# QM_KEEP=DIR keeps a copy of the work folder (WAV, render, orders) there, to look at a failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
. "$root/tools/ci/song_end.sh"
cmake --build "$build" --target quillmere xmrender wavcompare >/dev/null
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
mkdir "$work/out"
chown nobody:nogroup "$work/out"
chmod 755 "$work"

cores=$(nproc)
stress-ng --cpu $((2 * cores)) --cpu-method matrixprod --timeout 600s --quiet &
hogs=$!
sleep 1
kill -0 "$hogs" 2>/dev/null || { echo "load: stress-ng did not start" >&2; exit 1; }

echo "== the carried song at $scale times real speed, as nobody, with $((2 * cores)) CPU hogs on $cores cores"
start=$(date +%s%N)
status=0
(cd "$work/out" && timeout 600 setsid --wait setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin QUILLMERE_AUDIO="wav:$work/out/played.wav" QUILLMERE_TIME_SCALE="$scale" \
    "$work/quillmere" </dev/null >"$work/out/stdout.txt" 2>"$work/out/stderr.txt") || status=$?
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
kill "$hogs" 2>/dev/null || true
wait "$hogs" 2>/dev/null || true
hogs=""
echo "ended with code $status after $elapsed ms"
(( status == 0 )) || { echo "load: the program ended with code $status" >&2; cat "$work/out/stderr.txt" >&2; exit 1; }
[[ ! -s "$work/out/stderr.txt" ]] || { echo "load: the program wrote to stderr:" >&2; cat "$work/out/stderr.txt" >&2; exit 1; }
check_song_end "$work/out/played.wav" "$build/xmrender" "$build/tests/wavcompare" "$work" \
  || { echo "load: the played song is not right" >&2; exit 1; }
echo "load: passed"
