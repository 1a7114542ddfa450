#!/usr/bin/env python3
"""Plays a module with a console player in a terminal of its own for SECONDS of real time, then
types q (and, if it does not end, sends Ctrl+C's signal, then kills it), and prints
'cpu_ms_per_second seconds cpu_seconds': the player's CPU time (user plus system, from wait4, so
all its threads and any child count) over the time it played. The screen is read and dropped, as a
terminal would show it. A player that ends by itself before SECONDS counts the time it ran.
Usage: play_measured.py SECONDS COMMAND [ARG...]"""
import os
import pty
import select
import signal
import sys
import time


def read_screen(fd, until):
    """Reads what the player shows until the time `until`; False once its terminal has closed."""
    while True:
        left = until - time.monotonic()
        if left <= 0:
            return True
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                if not os.read(fd, 65536):
                    return False
            except OSError:
                return False


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    seconds = float(sys.argv[1])
    command = sys.argv[2:]
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.setdefault("TERM", "xterm-256color")
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    read_screen(fd, start + seconds)
    played = min(time.monotonic() - start, seconds)

    def stop_with(action, grace):
        try:
            action()
        except OSError:
            pass
        deadline = time.monotonic() + grace
        while True:
            done, status, usage = os.wait4(pid, os.WNOHANG)
            if done:
                return status, usage
            if time.monotonic() >= deadline:
                return None
            read_screen(fd, min(deadline, time.monotonic() + 0.05))

    ended = stop_with(lambda: None, 0.0) or stop_with(lambda: os.write(fd, b"q"), 3.0) or \
        stop_with(lambda: os.kill(pid, signal.SIGINT), 3.0)
    if ended is None:
        os.kill(pid, signal.SIGKILL)
        _, _, usage = os.wait4(pid, 0)
    else:
        _, usage = ended
    cpu = usage.ru_utime + usage.ru_stime
    print("%.2f %.1f %.4f" % (cpu * 1000 / played, played, cpu))


if __name__ == "__main__":
    main()
