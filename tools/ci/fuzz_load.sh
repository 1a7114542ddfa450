#!/bin/sh
# Builds the fuzz targets and runs the loader target for a while from the seed corpus. Any finding fails.
# Needs: clang, libclang-rt-14-dev (or the clang runtime of that version), cmake, ninja-build.
# QM_FUZZ_SECONDS sets the run time (default 60).
set -eu
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build fuzz_load
fuzz_seeds
run_fuzz fuzz_load "${QM_FUZZ_SECONDS:-60}"
