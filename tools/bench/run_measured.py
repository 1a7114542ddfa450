#!/usr/bin/env python3
"""Runs a command and prints 'cpu_seconds wall_seconds peak_rss_kib' for it: CPU time is user plus
system time from wait4 (exact to the scheduler's accounting, unlike /usr/bin/time's 10 ms), so that
a machine shared with other work still gives steady figures; the peak RSS comes from /usr/bin/time,
which runs the command (its own CPU time, about a millisecond, counts for every program alike).
Output of the command is dropped."""
import os
import subprocess
import sys
import tempfile
import time

with tempfile.NamedTemporaryFile("r") as rss:
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss.name] + sys.argv[1:],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.stderr.write("run_measured.py: failed: %s\n" % " ".join(sys.argv[1:]))
        sys.exit(1)
    peak = rss.read().split()[-1]
print("%.6f %.6f %s" % (usage.ru_utime + usage.ru_stime, wall, peak))
