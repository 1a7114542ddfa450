#!/bin/sh
# Builds the fuzz targets and runs the target whose input fills a well-formed module (header values,
# instruments, cells) for a while; it reaches the sequencer's and mixer's corners faster than mutated
# files do, and its renders on two mixing paths must agree. Any finding fails.
# Needs: clang, libclang-rt-14-dev (or the clang runtime of that version), cmake, ninja-build.
# QM_FUZZ_SECONDS sets the run time (default 60).
set -eu
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build fuzz_cells
fuzz_seeds
# Inputs are read field by field, so they may be long from the start.
run_fuzz fuzz_cells "${QM_FUZZ_SECONDS:-60}" -max_len=2048 -len_control=0
