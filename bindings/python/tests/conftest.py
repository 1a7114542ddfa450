"""Fixtures: the repository's build (QUILLMERE_BUILD_DIR, default ../../build), xmrender's renders as
the reference, the builder's modules, and small hand-made XM files."""
import os
import struct
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("QUILLMERE_BUILD_DIR", ROOT / "build")).resolve()
SONG = ROOT / "assets" / "quillmere.xm"


def xmrender(*args: str) -> str:
    return subprocess.run([str(BUILD / "xmrender"), *args], check=True, capture_output=True, text=True).stdout


@pytest.fixture(scope="session")
def corpus(tmp_path_factory) -> Path:
    """The builder's modules (linear.xm, amiga.xm, loud.xm)."""
    folder = tmp_path_factory.mktemp("corpus")
    subprocess.run([str(BUILD / "tests" / "support" / "xm_corpus"), "render", str(folder)], check=True,
                   capture_output=True)
    return folder


class Reference:
    """xmrender's render of a module, long enough to cover its whole duration."""

    def __init__(self, module: Path, folder: Path):
        self.module = module
        info = dict(line.split(": ", 1) for line in xmrender("--info", str(module)).splitlines() if ": " in line)
        self.info = info
        self.frames = int(info["duration_frames"])
        raw = folder / (module.stem + ".raw")
        xmrender("--raw", "--seconds", str(self.frames // 44100 + 2), "-o", str(raw), str(module))
        self.raw = raw.read_bytes()

    def samples(self, start: int = 0, count: int = None) -> bytes:
        end = self.frames if count is None else min(start + count, self.frames)
        return self.raw[start * 4:end * 4]


@pytest.fixture(scope="session")
def references(tmp_path_factory, corpus):
    """name -> Reference, made once a session for the carried song and the builder's modules."""
    folder = tmp_path_factory.mktemp("references")
    made = {}

    def get(name: str) -> Reference:
        if name not in made:
            made[name] = Reference(SONG if name == "quillmere" else corpus / (name + ".xm"), folder)
        return made[name]
    return get


def xm_file(orders, patterns, channels=2, restart=0, title=b"hand-made", speed=3, tempo=125):
    """An XM module without instruments: `patterns` is a list of row lists, each row a list of
    (effect, parameter) per channel or None. Enough to give a song its shape (jumps, breaks)."""
    header = b"Extended Module: " + title.ljust(20, b" ") + b"\x1a" + b"pytest".ljust(20, b" ")
    header += struct.pack("<HIHHHHHHHH", 0x0104, 276, len(orders), restart, channels, len(patterns), 0, 1,
                          speed, tempo)
    header += bytes(orders).ljust(256, b"\0")
    body = b""
    for rows in patterns:
        data = b""
        for row in rows:
            for cell in (row or [None] * channels):
                if cell is None:
                    data += b"\x80"
                else:
                    data += bytes([0x80 | 0x08 | 0x10, cell[0], cell[1]])
        body += struct.pack("<IBHH", 9, 0, len(rows), len(data)) + data
    return header + body


@pytest.fixture
def two_subsongs() -> bytes:
    """Order 0 jumps back to itself (B00 on its last row): order 1 is a song of its own."""
    rows = [None] * 3 + [[(0x0B, 0), None]]
    return xm_file([0, 1], [rows, [None] * 8])
