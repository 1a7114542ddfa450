"""Python side of xmhear: the level, pitch and clarity of a WAV file's windows.

  analyse(path, channel='left', window=2048, hop=None, start=None, end=None, xmhear=None)
      -> [(frame, level_db, pitch_hz, clarity), ...]

xmhear is found from the argument, else the XMHEAR environment variable, else build/xmhear in
the worktree. Standard library only."""
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SILENCE_DB = -200.0


class HearError(Exception):
    pass


def find_xmhear(xmhear=None):
    path = xmhear or os.environ.get("XMHEAR") or os.path.join(ROOT, "build", "xmhear")
    if os.path.isdir(path):
        path = os.path.join(path, "xmhear")
    if not os.access(path, os.X_OK):
        raise HearError("no xmhear at %s (build the xmhear target or set XMHEAR)" % path)
    return path


def analyse(path, channel="left", window=2048, hop=None, start=None, end=None, xmhear=None):
    command = [find_xmhear(xmhear), "--channel", channel, "--window", str(int(window))]
    if hop is not None:
        command += ["--hop", str(int(hop))]
    if start is not None:
        command += ["--start", str(int(start))]
    if end is not None:
        command += ["--end", str(int(end))]
    result = subprocess.run(command + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise HearError(result.stderr.decode(errors="replace").strip() or "xmhear failed")
    out = []
    for line in result.stdout.decode().splitlines():
        frame, level, pitch, clarity = line.split()
        out.append((int(frame), float(level), float(pitch), float(clarity)))
    return out
