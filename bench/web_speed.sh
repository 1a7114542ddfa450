#!/usr/bin/env bash
# Speed of xmrender for Node against the native xmrender (a benchmark, not a test): the whole
# carried song (360 s of music) rendered to nothing, runs alternating, median of each. Wall time
# includes Node's start-up and the engine's compilation; CPU time (user + system) is the steadier
# figure on a busy machine.
# Usage: bench/web_speed.sh [NATIVE_BUILD_DIR] [RUNS]   (defaults: build, 5; build-web/ must exist)
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build}
runs=${2:-5}
[ -x "$host/xmrender" ] || { echo "web_speed.sh: no $host/xmrender (build it first)" >&2; exit 2; }
[ -f build-web/xmrender.js ] || { echo "web_speed.sh: no build-web/xmrender.js (run tools/web-build.sh)" >&2; exit 2; }
python3 - "$host/xmrender" "$runs" <<'EOF'
import os, resource, statistics, subprocess, sys, time
native, runs = sys.argv[1], int(sys.argv[2])
seconds = 360
args = ["--builtin", "--raw", "--seconds", str(seconds), "-o", "/dev/null"]
commands = {"native xmrender": [native] + args, "Node xmrender.js": ["node", "build-web/xmrender.js"] + args}
wall = {name: [] for name in commands}
cpu = {name: [] for name in commands}
for _ in range(runs):
    for name, command in commands.items():
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        wall[name].append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu[name].append(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
for name in commands:
    w, c = statistics.median(wall[name]), statistics.median(cpu[name])
    print(f"{name}: {w:.3f} s wall ({seconds / w:.0f} x real time), {c:.3f} s CPU")
n, w = (statistics.median(wall[k]) for k in commands)
nc, wc = (statistics.median(cpu[k]) for k in commands)
print(f"Node speed / native speed: {100 * n / w:.0f} % by wall time, {100 * nc / wc:.0f} % by CPU time "
      f"(median of {runs}; load average {os.getloadavg()[0]:.1f})")
EOF
