#!/usr/bin/env bash
# Speed of xmrender for Node against the native xmrender (a benchmark, not a test): the whole
# carried song (360 s of music), runs alternating, median of five each, Node's start-up included.
# Usage: bench/web_speed.sh [NATIVE_BUILD_DIR] [RUNS]   (defaults: build, 5; build-web/ must exist)
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build}
runs=${2:-5}
seconds=360
[ -x "$host/xmrender" ] || { echo "web_speed.sh: no $host/xmrender (build it first)" >&2; exit 2; }
[ -f build-web/xmrender.js ] || { echo "web_speed.sh: no build-web/xmrender.js (run tools/web-build.sh)" >&2; exit 2; }
elapsed() {  # command...: wall seconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}
native=() node=()
for _ in $(seq "$runs"); do
  native+=("$(elapsed "$host/xmrender" --builtin --raw --seconds $seconds -o /dev/null)")
  node+=("$(elapsed node build-web/xmrender.js --builtin --raw --seconds $seconds -o /dev/null)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
n=$(median "${native[@]}")
w=$(median "${node[@]}")
awk -v n="$n" -v w="$w" -v s="$seconds" 'BEGIN {
  printf "native xmrender: %.3f s (%.0f x real time)\n", n, s / n
  printf "Node xmrender.js: %.3f s (%.0f x real time)\n", w, s / w
  printf "Node speed / native speed: %.0f %%\n", 100 * n / w
}'
