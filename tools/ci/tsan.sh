#!/usr/bin/env bash
# Builds the unit tests with ThreadSanitizer in build-tsan and runs the playback lifecycle
# (play, refill, stop, free while playing) and the player's requests (mute, jump, pause) against
# the test devices, the ALSA device's faults against a stand-in for ALSA, and random control from
# the caller's thread while the output thread plays on the null device (with a fast clock). Any
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j2
# Some kernels place mappings where TSan cannot work; a smaller address-space randomisation fixes it.
prefix=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  prefix=(setarch "$(uname -m)" -R)
fi
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
"${prefix[@]}" ./build-tsan/tests/quill_tests --gtest_filter='OutputLifecycle.*:Output.*:PlayerControl.*:DeviceFault.*:PlayerObject.*'
QUILLMERE_TIME_SCALE=20 "${prefix[@]}" ./build-tsan/tests/quill_tests --gtest_filter='ControlStress.*'
