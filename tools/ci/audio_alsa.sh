#!/usr/bin/env bash
# Plays through the real ALSA device: a private PulseAudio server with a null sink gives ALSA's
# default device a consumer that runs in real time. The test checks that the reported position
# advances at real speed and that the refills keep up. Needs: pulseaudio, pulseaudio-utils,
# libasound2-plugins (and the build's libasound2-dev).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QUILLMERE_BUILD_DIR:-build}
if [ ! -x "$build/tests/quill_tests" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  ninja -C "$build" -j2 quill_tests
fi
tests=$(cd "$build/tests" && pwd)/quill_tests

scratch=$(mktemp -d)
server=""
feeder=""
cleanup() {
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null || true
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Everything the server and the clients read or write stays in the scratch folder.
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
socket="$scratch/pulse.socket"
export PULSE_SERVER="unix:$socket"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$HOME/.asoundrc"

# A per-user server (not the system one), also when CI runs as root.
pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n --disallow-exit \
  --use-pid-file=no --log-target=stderr --log-level=error \
  --load="module-null-sink sink_name=quillmere_null" \
  --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
  2>"$scratch/pulseaudio.log" &
server=$!
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  kill -0 "$server" 2>/dev/null || { cat "$scratch/pulseaudio.log" >&2; echo "audio_alsa: the sound server did not start" >&2; exit 1; }
  sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "audio_alsa: the sound server does not answer" >&2; exit 1; }

# A silent stream keeps the null sink running from the start, at a short latency.
pacat --playback --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 </dev/zero &
feeder=$!
sleep 1

QUILLMERE_AUDIO=alsa QUILLMERE_AUDIO_CHECK=alsa "$tests" --gtest_filter='AlsaDevice.*' \
  | tee "$scratch/result.txt"
grep -q '^\[  PASSED  \] 1 test' "$scratch/result.txt" || { echo "audio_alsa: the device test did not pass" >&2; exit 1; }
