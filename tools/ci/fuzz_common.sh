# Shared by the fuzz scripts (sourced, not run): builds the fuzz targets with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) in a build folder of their own, gathers the seed corpus,
# and runs one target from it. Needs: clang, libclang-rt-14-dev (or the clang runtime of that version),
# cmake, ninja-build.
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QM_FUZZ_BUILD:-$root/build-fuzz}

# fuzz_build TARGET...: configures the fuzz build and builds the seed writer and the named targets.
fuzz_build() {
  (cd "$root" && cmake --preset fuzz -B "$build") >/dev/null
  ninja -C "$build" -j2 xm_corpus "$@"
}

# fuzz_seeds: the carried module, the builder's modules, the kept regression inputs, and any modules
# in QM_FUZZ_EXTRA_SEEDS (for example a folder of real-world modules).
fuzz_seeds() {
  seeds="$build/fuzz-seeds"
  rm -rf "$seeds"
  mkdir -p "$seeds"
  cp "$root/assets/quillmere.xm" "$seeds/"
  "$build/tests/support/xm_corpus" seeds "$seeds"
  for file in "$root"/tests/regression/*.xm ${QM_FUZZ_EXTRA_SEEDS:+"$QM_FUZZ_EXTRA_SEEDS"/*.xm}; do
    if [ -f "$file" ]; then
      cp "$file" "$seeds/"
    fi
  done
}

# run_fuzz TARGET SECONDS [OPTION...]: runs one target from the seeds; new inputs collect in a corpus
# folder of its own, and any report (crash, sanitizer finding, timeout, memory limit) makes libFuzzer exit
# non-zero. A run renders at most a few seconds of sound, but loading a damaged module scans it for
# subsongs, each scan up to the row bound: under the sanitizers and coverage one such input took 21 s
# on a 2-core machine. 60 s per input still means a hang.
run_fuzz() {
  target=$1
  seconds=$2
  shift 2
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzzing $target for $seconds s"
  "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=60 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$@" "$corpus" "$seeds"
}
