#!/usr/bin/env bash
# Speed of xmrender for Node against the native xmrender (a benchmark, not a test): each module
# rendered to nothing by the native program (its default mixing path, and forced to SSE2) and by
# node build-web/xmrender.js, the three in turn in each of RUNS rounds, median of each. Modules: the
# carried song in full (360 s of music), the builder's 32-channel module where every channel sounds
# all the time (busy32, from xmdigest --modules) and the real-world modules that
# tools/bench/fetch-modules.sh put in NATIVE_BUILD_DIR/real-modules (300 s each).
# Wall time includes Node's start-up and the engine's compilation; CPU time (user + system) is the
# steadier figure on a busy machine. A ratio is Node's speed over native speed, by the median of
# each round's pair.
# Usage: bench/web_speed.sh [NATIVE_BUILD_DIR] [RUNS] [MODULE.xm ...]
#        (defaults: build, 5, the modules above; build-web/ must exist)
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build}
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
[ -x "$host/xmrender" ] && [ -x "$host/xmdigest" ] || { echo "web_speed.sh: no $host/xmrender or $host/xmdigest (build them first)" >&2; exit 2; }
[ -f build-web/xmrender.js ] || { echo "web_speed.sh: no build-web/xmrender.js (run tools/web-build.sh)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -eq 0 ]; then
  "$host/xmdigest" --modules "$work" >/dev/null
  set -- "$work/builder-busy32.xm" "$host"/real-modules/*.xm
fi
python3 - "$host/xmrender" "$runs" "$@" <<'EOF_PY'
import os, resource, statistics, subprocess, sys, time
native, runs, modules = sys.argv[1], int(sys.argv[2]), [m for m in sys.argv[3:] if os.path.exists(m)]
items = [("carried song", ["--builtin", "--seconds", "360"], 360)]
items += [(os.path.basename(m)[:-3].replace("builder-", ""), [m, "--seconds", "300"], 300) for m in modules]
sse2 = dict(os.environ, QUILLMERE_MIX_PATH="sse2")
def run(command, env=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, env=env)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
print(f"{'module':<14}{'native CPU':>11}{'SSE2 CPU':>10}{'Node CPU':>10}{'Node wall':>10}"
      f"{'% native CPU':>14}{'% native wall':>15}{'% SSE2 CPU':>12}")
for name, args, seconds in items:
    tail = args + ["--raw", "-o", "/dev/null"]
    got = {"native": [], "sse2": [], "node": []}
    for _ in range(runs):
        got["native"].append(run([native] + tail))
        got["sse2"].append(run([native] + tail, sse2))
        got["node"].append(run(["node", "build-web/xmrender.js"] + tail))
    med = lambda key, i: statistics.median(r[i] for r in got[key])
    pair = lambda key, i: 100 * statistics.median(a[i] / b[i] for a, b in zip(got[key], got["node"]))
    print(f"{name:<14}{med('native', 1):>10.3f}s{med('sse2', 1):>9.3f}s{med('node', 1):>9.3f}s{med('node', 0):>9.3f}s"
          f"{pair('native', 1):>13.0f}%{pair('native', 0):>14.0f}%{pair('sse2', 1):>11.0f}%")
print(f"(Node speed over native speed: median of {runs} paired rounds; load average {os.getloadavg()[0]:.1f})")
EOF_PY
