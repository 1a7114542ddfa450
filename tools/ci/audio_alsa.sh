#!/usr/bin/env bash
# Plays through the real ALSA device: a private PulseAudio server with a null sink gives ALSA's
# default device a consumer that runs in real time (tools/ci/pulse_server.sh). The test checks that
# the reported position advances at real speed and that the refills keep up, and that an underrun
# (the streaming thread held up) is recovered and counted. Needs: pulseaudio,
# pulseaudio-utils, libasound2-plugins (and the build's libasound2-dev).
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/ci/pulse_server.sh
build=${QUILLMERE_BUILD_DIR:-build}
if [ ! -x "$build/tests/quill_tests" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  ninja -C "$build" -j2 quill_tests
fi
tests=$(cd "$build/tests" && pwd)/quill_tests

scratch=$(mktemp -d)
cleanup() {
  pulse_stop
  rm -rf "$scratch"
}
trap cleanup EXIT
pulse_start "$scratch" || { echo "audio_alsa: no sound server" >&2; exit 1; }

QUILLMERE_AUDIO=alsa QUILLMERE_AUDIO_CHECK=alsa "$tests" --gtest_filter='AlsaDevice.*' \
  | tee "$scratch/result.txt"
grep -q '^\[  PASSED  \] 2 tests' "$scratch/result.txt" || { echo "audio_alsa: the device tests did not pass" >&2; exit 1; }
