"""Quillmere: XM (Extended Module) music, rendered exactly to the bit.

Load a module, make a player, take its frames::

    import quillmere
    module = quillmere.Module("song.xm")          # or Module(bytes)
    print(module.title, module.duration, "s,", len(module.subsongs), "subsong(s)")
    player = quillmere.Player(module)
    frames = player.render(44100)                 # one second: shape (44100, 2), int16
    player.seek(60.0)                             # exactly the frames a render from the start has there
    for block in player:                          # the rest, block by block, until the song ends
        ...
    quillmere.render_file("song.xm", "song.wav")

Output: 44,100 frames per second, stereo. 16-bit frames are the library's output; float32 frames
are its mix before rounding, with full scale at 1.0 (not clipped). With NumPy installed, renders are
arrays of shape (frames, 2); without it, ``array.array`` of interleaved samples.

A Module is read only once loaded: any number of players, on any number of threads, may share one.
A Player is one play position; rendering releases the GIL, so players on different threads render
in parallel (one player is used by one thread at a time; its calls wait for each other).
"""
from __future__ import annotations

import array
import os
import sys
import wave
from dataclasses import dataclass
from typing import Iterator, List, Optional, Sequence, Tuple, Union

from ._quillmere import BLOCK_FRAMES, COMPAT_EXACT, COMPAT_FT2, MIX_RATE, LoadError
from ._quillmere import Module as _Module
from ._quillmere import Player as _Player
from ._quillmere import version as _version

try:
    import numpy as _np
except ImportError:  # optional: renders fall back to array.array
    _np = None

__all__ = ["Module", "Player", "Subsong", "Status", "LoadError", "render_file", "library_version",
           "MIX_RATE", "CHANNELS", "BLOCK_FRAMES", "HAVE_NUMPY", "COMPATS"]

#: Channels per frame (left, right).
CHANNELS = 2
#: Whether renders come as NumPy arrays.
HAVE_NUMPY = _np is not None
#: The behaviour sets by name: "ft2" plays XM files as Fasttracker 2 does (a new player's set),
#: "exact" as the replayer the carried song was written for.
COMPATS = {"exact": COMPAT_EXACT, "ft2": COMPAT_FT2}

Source = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]"]


def library_version() -> str:
    """The version of the C library libquillmere in use, such as ``"1.1.0"``."""
    return _version()


def _text(raw: Optional[bytes]) -> str:
    # XM names are bytes, old ones in the DOS code page: anything that is not UTF-8 reads as Latin-1.
    if raw is None:
        return ""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = raw.decode("latin-1")
    return text.rstrip(" \0")


def _seconds(frames: int) -> float:
    return frames / MIX_RATE


@dataclass(frozen=True)
class Subsong:
    """One song of a module's order list: the first starts at order 0; orders that it never
    reaches start further ones."""

    index: int
    first_order: int
    duration_frames: int
    #: True when it never ends by itself (the duration stops at a bound).
    bounded: bool
    #: How many orders it reaches.
    orders: int

    @property
    def duration(self) -> float:
        """Its duration in seconds."""
        return _seconds(self.duration_frames)


@dataclass(frozen=True)
class Status:
    """Where a player stands: the song's place at the last block made, and the next frame."""

    order: int
    pattern: int
    row: int
    speed: int
    tempo: int
    #: The frame the next render starts at (counted from the subsong's start).
    frame: int
    seconds: float
    #: Where the song ends (after its repeats), or -1 until that is known.
    end_frame: int
    ended: bool
    subsong: int
    #: Bit n set: channel n + 1 is muted.
    muted: int
    #: Per channel, its loudest voice: 0..255.
    levels: Tuple[int, ...]


class Module:
    """A loaded XM module, read only from then on.

    ``Module(source)`` takes the file's bytes (``bytes``, ``bytearray``, ``memoryview``) or a path
    (``str`` or ``os.PathLike``). A file that is not a module raises :class:`LoadError` with the
    library's reason (``err.code``, ``err.reason``); a missing file raises ``OSError``. A file that
    ends early loads with the missing bytes as silence (see :attr:`truncated_at`).

    ``len(module)`` is its duration in frames (one pass of the first subsong); :attr:`duration` the
    same in seconds.
    """

    def __init__(self, source: Source) -> None:
        if isinstance(source, (str, os.PathLike)):
            with open(source, "rb") as file:
                data = file.read()
            self.path: Optional[str] = os.fspath(source)
        else:
            data = source
            self.path = None
        self._module = _Module(data)
        info = self._module.info()
        #: The module's name (the title in its header).
        self.title: str = _text(info["title"])
        #: The program that wrote it.
        self.tracker: str = _text(info["tracker"])
        #: The format version the file states (0x0104 for most).
        self.format_version: int = info["version"]
        self.channels: int = info["channels"]
        #: The order list's length.
        self.orders: int = info["orders"]
        #: The order the list restarts at.
        self.restart: int = info["restart"]
        self.patterns: int = info["patterns"]
        self.samples: int = info["samples"]
        #: Speed (ticks per row) and tempo (BPM) at the start.
        self.speed: int = info["speed"]
        self.tempo: int = info["tempo"]
        #: The linear pitch scale (else Amiga periods).
        self.linear: bool = info["linear"]
        #: Frames until it has played through once.
        self.duration_frames: int = info["duration_frames"]
        #: True when it never ends by itself: the duration stops at a bound.
        self.duration_bounded: bool = info["duration_bounded"]
        #: The byte where the file ran out while loading, or None when it held everything.
        self.truncated_at: Optional[int] = info["truncated_at"] if info["truncated_at"] >= 0 else None
        #: Instrument names, in order (authors write their messages in them).
        self.instruments: List[str] = [_text(self._module.name(i)) for i in range(info["instruments"])]
        #: Per instrument, its samples' names.
        self.sample_names: List[List[str]] = [
            [_text(name) for name in self._names_of(i)] for i in range(info["instruments"])]
        #: The subsongs; there is always at least one.
        self.subsongs: List[Subsong] = [Subsong(i, *fields) for i, fields in enumerate(self._module.subsongs())]

    def _names_of(self, instrument: int) -> Iterator[bytes]:
        sample = 0
        while True:
            name = self._module.name(instrument, sample)
            if name is None:
                return
            yield name
            sample += 1

    @property
    def duration(self) -> float:
        """Seconds until it has played through once (the first subsong)."""
        return _seconds(self.duration_frames)

    @property
    def message(self) -> str:
        """The instrument names that say something, one a line: where authors put their message."""
        return "\n".join(name for name in self.instruments if name.strip())

    def __len__(self) -> int:
        return self.duration_frames

    def __repr__(self) -> str:
        return (f"<quillmere.Module {self.title!r}: {self.channels} channels, {self.orders} orders, "
                f"{self.duration:.1f} s, {len(self.subsongs)} subsong(s)>")

    def player(self, **options: object) -> "Player":
        """A new :class:`Player` of this module; the options are Player's."""
        return Player(self, **options)  # type: ignore[arg-type]


class Player:
    """One play position in a module, with its own state.

    ``Player(module, subsong=0, repeat=0, dtype="int16", block=4096, compat=None)``: ``repeat`` is
    how often the song plays again after the first pass (-1: for ever); ``compat`` the behaviour
    set, ``"ft2"`` or ``"exact"`` (None: the library's default, ``"ft2"``); ``dtype`` is ``"int16"`` (the library's
    output) or ``"float32"`` (the mix before rounding, full scale 1.0); ``block`` is the frames per
    item when the player is iterated.

    A render gives the frames back to back, whatever the counts, and fewer than asked only at the
    song's end. A seek lands on the exact frame: afterwards the player gives, bit for bit, what a
    render from the start gives from there.
    """

    def __init__(self, module: Module, *, subsong: int = 0, repeat: int = 0, dtype: str = "int16",
                 block: int = 4096, compat: Optional[str] = None) -> None:
        if not isinstance(module, Module):
            raise TypeError(f"Player needs a quillmere.Module, not {type(module).__name__}")
        if dtype not in ("int16", "float32"):
            raise ValueError(f"dtype must be 'int16' or 'float32', not {dtype!r}")
        if block <= 0:
            raise ValueError("block must be positive")
        self.module = module
        self.dtype = dtype
        self.block = block
        self._player = _Player(module._module)
        self._repeat = 0
        self._muted: frozenset = frozenset()
        if compat is not None:
            self.compat = compat
        self.subsong = subsong
        self.repeat = repeat

    # ---- Rendering

    def _buffer(self, frames: int, as_float: bool):
        if _np is not None:
            return _np.empty((frames, CHANNELS), dtype=_np.float32 if as_float else _np.int16)
        return array.array("f" if as_float else "h", bytes(frames * CHANNELS * (4 if as_float else 2)))

    def render(self, frames: int, dtype: Optional[str] = None):
        """The next ``frames`` frames: a NumPy array of shape (n, 2), or an ``array.array`` of 2n
        interleaved samples without NumPy; n is less than ``frames`` only at the song's end (0 after
        it). ``dtype`` overrides the player's for this call."""
        if frames < 0:
            raise ValueError("frames must be >= 0")
        as_float = (dtype or self.dtype) == "float32"
        if (dtype or self.dtype) not in ("int16", "float32"):
            raise ValueError(f"dtype must be 'int16' or 'float32', not {dtype!r}")
        out = self._buffer(frames, as_float)
        made = self._player.render(out, frames, as_float)
        if made < frames:
            out = out[:made] if _np is not None else out[:made * CHANNELS]
        return out

    def render_into(self, out) -> int:
        """Renders into ``out`` (a writable C-contiguous buffer: a NumPy int16 or float32 array of
        shape (n, 2), an ``array.array('h')`` or ``array.array('f')``, a ``bytearray`` for int16)
        and returns how many frames it wrote. Nothing is allocated."""
        view = memoryview(out)
        as_float = view.format == "f"
        if view.format not in ("f", "h", "B", "b"):
            raise TypeError(f"out must hold int16 or float32 samples, not {view.format!r}")
        if view.readonly or not view.c_contiguous:
            raise ValueError("out must be writable and C-contiguous")
        frames = view.nbytes // (CHANNELS * (4 if as_float else 2))
        return self._player.render(out, frames, as_float)

    def __iter__(self) -> Iterator:
        """Blocks of ``self.block`` frames (the last may be shorter) until the song ends."""
        while True:
            block = self.render(self.block)
            if len(block) == 0:
                return
            yield block

    def render_all(self, dtype: Optional[str] = None):
        """Everything from here to the song's end (after its repeats) in one array. Refuses a player
        that repeats for ever."""
        if self._repeat < 0:
            raise ValueError("a player that repeats for ever has no end")
        parts = []
        while True:
            part = self.render(1 << 20, dtype)
            if len(part) == 0:
                break
            parts.append(part)
        if _np is not None:
            as_float = (dtype or self.dtype) == "float32"
            return _np.concatenate(parts) if parts else self._buffer(0, as_float)
        joined = self._buffer(0, (dtype or self.dtype) == "float32")
        for part in parts:
            joined.extend(part)
        return joined

    # ---- Time

    def seek(self, seconds: float) -> bool:
        """Goes to the first frame at or after ``seconds`` (from the subsong's start); False, leaving
        the player at the end, when the song ends before."""
        if seconds < 0:
            raise ValueError("seconds must be >= 0")
        frame = int(seconds * MIX_RATE)
        if frame < seconds * MIX_RATE:
            frame += 1
        return self.seek_frame(frame)

    def seek_frame(self, frame: int) -> bool:
        """Goes to frame ``frame`` exactly; False, leaving the player at the end, past the end."""
        if frame < 0:
            raise ValueError("frame must be >= 0")
        return self._player.seek(frame)

    def seek_order(self, order: int, row: int = 0) -> bool:
        """Goes to the frame where the song first starts row ``row`` of order ``order``; False (and
        nothing changes) when it never does."""
        return self._player.seek_order(order, row)

    @property
    def frame(self) -> int:
        """The frame the next render starts at."""
        return self._player.status()["frame"]

    @property
    def position(self) -> float:
        """The same in seconds."""
        return _seconds(self.frame)

    @property
    def repeat(self) -> int:
        """How often the song plays again after its first pass: 0 (the default), N, or -1 for ever."""
        return self._repeat

    @repeat.setter
    def repeat(self, count: int) -> None:
        if not self._player.set_repeat(count):
            raise ValueError(f"repeat must be -1 or more, not {count}")
        self._repeat = count

    @property
    def subsong(self) -> int:
        """The subsong playing; setting it starts that subsong from its beginning."""
        return self._player.status()["subsong"]

    @subsong.setter
    def subsong(self, index: int) -> None:
        if not self._player.select_subsong(index):
            raise IndexError(f"subsong {index} of {len(self.module.subsongs)}")

    @property
    def compat(self) -> str:
        """The behaviour set it plays by, ``"ft2"`` or ``"exact"``; setting it starts the subsong
        again from its start (repeats and mutes kept)."""
        number = self._player.compat()
        return next(name for name, value in COMPATS.items() if value == number)

    @compat.setter
    def compat(self, name: str) -> None:
        if name not in COMPATS:
            raise ValueError(f"compat must be 'ft2' or 'exact', not {name!r}")
        self._player.set_compat(COMPATS[name])

    def restart(self) -> None:
        """Back to the start of the subsong (repeats and mutes kept)."""
        self._player.restart()

    def jump_to_order(self, order: int) -> None:
        """Goes to the start of ``order`` from the next block (within 884 frames), as the program's
        keys do: channels reset, sounding notes fade out."""
        if not self._player.jump_to_order(order):
            raise IndexError(f"order {order} of {self.module.orders}")

    # ---- Channels and status

    @property
    def muted(self) -> frozenset:
        """The muted channels, numbered from 1 (as asked; ``status.muted`` is the mask in force).
        Assign any collection of channel numbers: the change is heard from the next block of 884
        frames, and nothing else changes."""
        return self._muted

    @muted.setter
    def muted(self, channels: Sequence[int]) -> None:
        mask = 0
        for channel in channels:
            if not 1 <= channel <= 32:
                raise ValueError(f"channels are numbered 1 to 32, not {channel}")
            mask |= 1 << (channel - 1)
        self._player.set_muted(mask)
        self._muted = frozenset(channels)

    def mute(self, *channels: int) -> None:
        """Mutes these channels (numbered from 1), keeping the others as they are."""
        self.muted = self.muted | set(channels)

    def unmute(self, *channels: int) -> None:
        """Unmutes these channels; with none, all."""
        self.muted = self.muted - set(channels) if channels else ()

    @property
    def status(self) -> Status:
        """Where the player stands (see :class:`Status`)."""
        s = self._player.status()
        return Status(s["order"], s["pattern"], s["row"], s["speed"], s["tempo"], s["frame"], s["seconds"],
                      s["end_frame"], s["ended"], s["subsong"], s["muted"], tuple(s["levels"]))

    @property
    def ended(self) -> bool:
        """True once the song (with its repeats) has ended: renders give nothing more."""
        return self._player.status()["ended"]

    def __repr__(self) -> str:
        s = self.status
        return f"<quillmere.Player of {self.module.title!r} at {s.seconds:.3f} s, order {s.order} row {s.row}>"


def render_file(path: Source, wav_path: Union[str, "os.PathLike[str]"], *, start: float = 0.0,
                seconds: Optional[float] = None, subsong: int = 0, repeat: int = 0,
                compat: Optional[str] = None) -> int:
    """Renders a module to a 16-bit stereo WAV file at 44,100 Hz and returns the frames written.

    ``path`` is a file name or the module's bytes; from ``start`` seconds (an exact seek), for
    ``seconds`` seconds or until the song ends (after ``repeat`` repeats), of subsong ``subsong``,
    played by behaviour set ``compat`` (see :class:`Player`).
    """
    if seconds is None and repeat < 0:
        raise ValueError("a render that repeats for ever needs seconds")
    player = Player(Module(path), subsong=subsong, repeat=repeat, compat=compat)
    if start > 0:
        player.seek(start)
    limit = None if seconds is None else int(round(seconds * MIX_RATE))
    written = 0
    chunk = bytearray(65536 * CHANNELS * 2)
    with wave.open(os.fspath(wav_path), "wb") as out:
        out.setnchannels(CHANNELS)
        out.setsampwidth(2)
        out.setframerate(MIX_RATE)
        while limit is None or written < limit:
            want = 65536 if limit is None else min(65536, limit - written)
            made = player.render_into(memoryview(chunk)[:want * CHANNELS * 2])
            if made == 0:
                break
            data = memoryview(chunk)[:made * CHANNELS * 2]
            if sys.byteorder == "big":  # WAV is little-endian
                swapped = array.array("h", data)
                swapped.byteswap()
                data = memoryview(swapped.tobytes())
            out.writeframesraw(data)
            written += made
    return written
