#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in a
# build folder of their own and runs each for a while from a small seed corpus. Any finding fails.
# Needs: clang, libclang-rt-14-dev (or the clang runtime of that version), cmake, ninja-build.
# QM_FUZZ_SECONDS sets the run time per target (default 60).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QM_FUZZ_BUILD:-$root/build-fuzz}
seconds=${QM_FUZZ_SECONDS:-60}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLMERE_FUZZ=ON -DQUILLMERE_TESTS=OFF -DQUILLMERE_BENCH=OFF >/dev/null
ninja -C "$build" -j2 fuzz_seeds fuzz_load

seeds="$build/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
cp "$root/assets/quillmere.xm" "$seeds/"
"$build/fuzz/fuzz_seeds" "$seeds"

# run_fuzz TARGET: runs one target from the seeds; new inputs collect in a corpus folder of its own.
run_fuzz() {
  corpus="$build/fuzz-corpus/$1"
  artifacts="$build/fuzz-artifacts/$1"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzzing $1 for $seconds s"
  "$build/fuzz/$1" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "$seeds"
}

run_fuzz fuzz_load
