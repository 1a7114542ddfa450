#!/bin/sh
# Builds the fuzz targets and runs the public-interface target (a sequence of calls per input) for a
# while from the seed corpus. Any finding fails. Needs what fuzz_common.sh needs.
# QM_FUZZ_SECONDS sets the run time (default 60).
set -eu
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build fuzz_api
fuzz_seeds
run_fuzz fuzz_api "${QM_FUZZ_SECONDS:-60}"
