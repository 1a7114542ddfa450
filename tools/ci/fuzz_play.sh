#!/bin/sh
# Builds the fuzz targets and runs the whole-pipeline target (load, the duration scan, then render two
# seconds through the playback block path on the scalar mixing path and on a wider one, which must agree)
# for about two minutes from the seed corpus. Any finding fails.
# Needs: clang, libclang-rt-14-dev (or the clang runtime of that version), cmake, ninja-build.
# QM_FUZZ_SECONDS sets the run time (default 120).
set -eu
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build fuzz_play
fuzz_seeds
run_fuzz fuzz_play "${QM_FUZZ_SECONDS:-120}"
