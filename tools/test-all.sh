#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: unit tests and the
# song check, the Fasttracker 2 behaviour cases, generated modules against openmpt123, the program end to end in a pseudo-terminal,
# the library with its install, example and Debian packages, the real ALSA device, the program with a failing sound device, playback
# under CPU load, the playback lifecycle and random control under ThreadSanitizer, the fuzzers,
# the GStreamer plug-in and the Python module against the engine, the Windows build under Wine, and the WebAssembly build under Node and in headless chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/ci/install-deps.sh test

stage() { printf '\n=== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

stage "build"
cmake --preset release >/dev/null
cmake --build --preset release -j2
stage "layers"
bash tools/ci/layers.sh
cmake --build build --target layer_link_check
stage "unit tests"
# The digest test renders the real-world modules too; offline, the fetch says so and only they are skipped.
bash tools/bench/fetch-modules.sh build/real-modules
ctest --preset release
stage "order timeline against a general XM player"
bash tools/ci/timeline_xmp.sh build
stage "durations against general XM players"
bash tools/ci/durations.sh build
stage "Fasttracker 2 behaviour cases"
bash tools/ci/ft2_cases.sh build
stage "real-music comparison can fail"
bash tools/ci/real_music_selftest.sh build
stage "differential test against openmpt123 on generated modules"
bash tools/ci/ft2_diff.sh build
stage "program end to end"
bash tools/ci/program_e2e.sh build
stage "module player end to end"
bash tools/ci/player_e2e.sh build
stage "library and packages"
bash tools/ci/package.sh build
stage "ALSA device"
bash tools/ci/audio_alsa.sh
stage "sound device faults"
bash tools/ci/device_fault.sh build
stage "playback under CPU load"
bash tools/ci/load.sh build
stage "ThreadSanitizer"
bash tools/ci/tsan.sh
stage "fuzzing"
QM_FUZZ_SECONDS=45 bash tools/ci/fuzz_load.sh
QM_FUZZ_SECONDS=120 bash tools/ci/fuzz_play.sh
QM_FUZZ_SECONDS=60 bash tools/ci/fuzz_cells.sh
QM_FUZZ_SECONDS=60 bash tools/ci/fuzz_api.sh
stage "GStreamer plug-in and Python module"
bash tools/ci/gstreamer_python.sh build
stage "Windows under Wine"
bash tools/ci/windows.sh build
stage "WebAssembly: Node and the page in headless chromium"
bash tools/ci/web.sh build
stage "done"
