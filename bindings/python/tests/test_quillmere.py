"""The Python module against xmrender: the same frames, seeks, players side by side, errors."""
import array
import os
import subprocess
import sys
import threading
import time
import wave

import pytest

import quillmere
from conftest import BUILD, SONG, xm_file

np = pytest.importorskip("numpy")

MODULES = ["quillmere", "linear", "amiga", "loud"]


@pytest.mark.parametrize("name", MODULES)
def test_render_is_xmrenders_to_the_end(references, name):
    ref = references(name)
    module = quillmere.Module(ref.module)
    assert len(module) == ref.frames
    frames = quillmere.Player(module).render_all()
    assert frames.shape == (ref.frames, 2) and frames.dtype == np.int16
    assert frames.tobytes() == ref.samples()
    assert frames.any()


def test_facts_are_xmrenders(references):
    ref = references("quillmere")
    module = quillmere.Module(SONG.read_bytes())
    assert (module.title, module.tracker) == (ref.info["name"], ref.info["tracker"])
    assert (module.channels, module.orders, module.patterns, module.restart, module.speed, module.tempo) == tuple(
        int(ref.info[key]) for key in ("channels", "orders", "patterns", "restart", "speed", "tempo"))
    named = [ref.info[key] for key in ref.info if key.startswith("instrument ")]
    assert [name for name in module.instruments if name] == named
    assert module.message.splitlines() == named
    assert module.linear == (ref.info["pitch"] == "linear")
    assert module.duration == pytest.approx(float(ref.info["duration_seconds"]), abs=0.001)
    assert module.truncated_at is None and len(module.subsongs) == 1
    assert module.subsongs[0].duration_frames == ref.frames


@pytest.mark.parametrize("name", ["linear", "quillmere"])
def test_float_frames_round_to_the_int16_ones(references, name):
    ref = references(name)
    player = quillmere.Player(quillmere.Module(ref.module), dtype="float32")
    floats = player.render(300000)
    assert floats.dtype == np.float32 and floats.shape[1] == 2
    # The library rounds halves to even and clamps, as rint does.
    rounded = np.clip(np.rint(floats.astype(np.float64) * 32768), -32768, 32767).astype(np.int16)
    assert rounded.tobytes() == ref.samples(0, len(floats))


# Frames to seek to: block edges (884), inside a block, far on, backwards, the last frame.
SEEKS = [1, 883, 884, 885, 44100 * 3 + 7, 200000, 1000, "half", "last"]


@pytest.mark.parametrize("name", ["quillmere", "linear"])
def test_seek_gives_the_continuous_render_from_there(references, name):
    ref = references(name)
    player = quillmere.Player(quillmere.Module(ref.module))
    player.render(5000)
    for target in SEEKS:
        frame = {"half": ref.frames // 2, "last": ref.frames - 1}.get(target, target)
        if frame >= ref.frames:
            continue
        assert player.seek_frame(frame)
        assert player.frame == frame
        got = player.render(30000)
        assert got.tobytes() == ref.samples(frame, 30000), f"after a seek to frame {frame}"
    assert not player.seek_frame(ref.frames + 10)
    assert player.ended and len(player.render(100)) == 0


def test_seek_in_seconds_and_to_an_order(references):
    ref = references("quillmere")
    player = quillmere.Player(quillmere.Module(ref.module))
    assert player.seek(12.5)
    assert player.frame == 551250
    assert player.render(1000).tobytes() == ref.samples(551250, 1000)
    assert player.seek_order(4, 16)
    frame = player.frame
    assert 0 < frame < ref.frames
    assert player.render(5000).tobytes() == ref.samples(frame, 5000)
    assert player.status.order == 4
    assert not player.seek_order(200, 0)
    assert player.frame == frame + 5000


def test_iterating_gives_the_whole_song_in_blocks(references):
    ref = references("linear")
    player = quillmere.Player(quillmere.Module(ref.module), block=1000)
    blocks = list(player)
    assert all(len(block) == 1000 for block in blocks[:-1]) and 0 < len(blocks[-1]) <= 1000
    assert np.concatenate(blocks).tobytes() == ref.samples()
    assert player.ended and player.status.end_frame == ref.frames


def test_two_players_interleaved_in_one_thread(references):
    a, b = references("quillmere"), references("linear")
    pa, pb = quillmere.Player(quillmere.Module(a.module)), quillmere.Player(quillmere.Module(b.module))
    got_a, got_b = [], []
    for size in (100, 884, 3000, 1, 50000) * 4:
        got_a.append(pa.render(size))
        got_b.append(pb.render(size + 7))
    assert np.concatenate(got_a).tobytes() == a.samples(0, sum(len(x) for x in got_a))
    assert np.concatenate(got_b).tobytes() == b.samples(0, sum(len(x) for x in got_b))


def test_players_on_threads_sharing_a_module(references):
    ref = references("linear")
    module = quillmere.Module(ref.module)
    results = [None] * 4

    def play(i):
        player = quillmere.Player(module)
        if i % 2:
            player.seek_frame(1234)
        results[i] = player.render_all()

    threads = [threading.Thread(target=play, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for i, frames in enumerate(results):
        assert frames.tobytes() == ref.samples(1234 if i % 2 else 0)


def test_threads_render_in_parallel(references):
    """Two threads rendering two parts of the song against one thread rendering both: the ratio of
    wall times is printed, and the CPU time the process used over the two threads' wall time (above
    1 only when both rendered at once, the GIL released). Timings depend on the machine's load, so
    they are reported, not asserted; the frames are."""
    ref = references("quillmere")
    module = quillmere.Module(ref.module)
    frames = 4_000_000

    def work(out, i):
        player = quillmere.Player(module)
        player.seek_frame(i * 6_000_000)
        out[i] = player.render(frames)

    def timed(threaded):
        out = [None, None]
        wall, cpu = time.perf_counter(), time.process_time()
        if threaded:
            threads = [threading.Thread(target=work, args=(out, i)) for i in range(2)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        else:
            work(out, 0)
            work(out, 1)
        return time.perf_counter() - wall, time.process_time() - cpu, out

    best = {}
    for _ in range(3):   # paired runs, the best of each
        for threaded in (False, True):
            wall, cpu, out = timed(threaded)
            if threaded not in best or wall < best[threaded][0]:
                best[threaded] = (wall, cpu)
            assert out[0].tobytes() == ref.samples(0, frames)
            assert out[1].tobytes() == ref.samples(6_000_000, frames)
    (one, _), (two, two_cpu) = best[False], best[True]
    line = (f"GIL: two renders of {frames} frames: one thread {one:.3f} s, two threads {two:.3f} s, "
            f"{one / two:.2f} times as fast; CPU over wall time with two threads {two_cpu / two:.2f} "
            f"({os.cpu_count()} cores, load {os.getloadavg()[0]:.1f})")
    print("\n" + line)
    report = os.environ.get("QUILLMERE_GIL_REPORT")
    if report:
        with open(report, "w") as file:
            file.write(line + "\n")


def test_mute_silences_channels_from_the_next_block(references):
    ref = references("linear")
    module = quillmere.Module(ref.module)
    player = quillmere.Player(module)
    player.render(1000)   # into the second block of 884
    player.mute(*range(1, module.channels + 1))
    assert player.muted == frozenset(range(1, module.channels + 1))
    # The block made already is heard as it was; the mute comes in with the next one.
    assert player.render(2 * 884 - 1000).tobytes() == ref.samples(1000, 2 * 884 - 1000)
    player.render(884)   # the voices ramp down to silence within this block
    assert player.status.muted == (1 << module.channels) - 1
    assert not player.render(44100).any()
    player.unmute()
    assert player.muted == frozenset() and player.render(44100).any()


def test_muting_one_channel_changes_only_its_share(references):
    ref = references("linear")
    module = quillmere.Module(ref.module)
    solo = []
    for channel in range(1, module.channels + 1):
        player = quillmere.Player(module)
        player.muted = [c for c in range(1, module.channels + 1) if c != channel]
        solo.append(player.render_all(dtype="float32").astype(np.float64))
    whole = quillmere.Player(module, dtype="float32").render_all().astype(np.float64)
    # The mixer adds the channels' voices in float: the solo renders add up to the whole within
    # rounding, and each of them is heard.
    assert all(part.any() for part in solo)
    assert np.abs(sum(solo) - whole).max() < 1e-4


def test_repeat_and_subsongs(references, two_subsongs):
    ref = references("linear")
    module = quillmere.Module(ref.module)
    once = quillmere.Player(module).render_all()
    twice = quillmere.Player(module, repeat=1).render_all()
    assert len(twice) > len(once) and twice[:len(once)].tobytes() == once.tobytes()
    assert quillmere.Player(module, repeat=1).status.end_frame in (-1, len(twice))

    song = quillmere.Module(two_subsongs)
    assert [s.first_order for s in song.subsongs] == [0, 1]
    for subsong in song.subsongs:
        player = quillmere.Player(song, subsong=subsong.index)
        assert player.subsong == subsong.index
        assert len(player.render_all()) == subsong.duration_frames > 0
    with pytest.raises(IndexError):
        quillmere.Player(song, subsong=2)


@pytest.mark.parametrize("name", ["linear", "quillmere"])
def test_compat_chooses_the_behaviour_set(references, tmp_path, name):
    ref = references(name)
    module = quillmere.Module(ref.module)
    frames = 44100 * 4
    by_set = {}
    for compat in ("exact", "ft2"):
        raw = tmp_path / f"{name}-{compat}.raw"
        subprocess.run([str(BUILD / "xmrender"), "--compat", compat, "--raw", "--seconds", "5", "-o", str(raw),
                        str(ref.module)], check=True, capture_output=True)
        by_set[compat] = raw.read_bytes()[:frames * 4]
        player = quillmere.Player(module, compat=compat)
        assert player.compat == compat
        assert player.render(frames).tobytes() == by_set[compat], f"compat={compat}"
    assert by_set["exact"] != by_set["ft2"], "the sets must differ on this module for the check to mean anything"
    # A new player plays by the FT2 set; choosing a set starts the subsong again from its start.
    player = quillmere.Player(module)
    assert player.compat == "ft2"
    player.render(10000)
    player.compat = "exact"
    assert player.frame == 0 and player.render(frames).tobytes() == by_set["exact"]
    with pytest.raises(ValueError):
        quillmere.Player(module, compat="it")
    out = tmp_path / "exact.wav"
    quillmere.render_file(ref.module, out, seconds=1, compat="exact")
    with wave.open(str(out)) as wav:
        assert wav.readframes(wav.getnframes()) == by_set["exact"][:44100 * 4]


def test_load_errors_carry_the_librarys_reason(tmp_path):
    with pytest.raises(quillmere.LoadError) as error:
        quillmere.Module(b"RIFF, not a module at all")
    assert error.value.args == (error.value.code, error.value.reason)
    assert error.value.code == 2 and error.value.reason == "not a module this library reads"
    assert isinstance(error.value, ValueError)
    with pytest.raises(quillmere.LoadError, match="channels"):
        quillmere.Module(xm_file([0], [[None] * 4], channels=99))
    with pytest.raises(FileNotFoundError):
        quillmere.Module(tmp_path / "missing.xm")
    with pytest.raises(quillmere.LoadError):
        quillmere.Module(b"")
    cut = quillmere.Module(SONG.read_bytes()[:3000])
    assert cut.truncated_at is not None and cut.truncated_at <= 3000
    assert len(quillmere.Player(cut).render(10000)) == 10000
    with pytest.raises(TypeError):
        quillmere.Player(b"bytes")
    with pytest.raises(ValueError):
        quillmere.Player(cut, repeat=-2)
    with pytest.raises(ValueError):
        quillmere.Player(cut, dtype="int8")


def test_render_file_writes_xmrenders_wav(references, tmp_path):
    ref = references("linear")
    out = tmp_path / "linear.wav"
    assert quillmere.render_file(ref.module, out) == ref.frames
    with wave.open(str(out)) as wav:
        assert (wav.getnchannels(), wav.getsampwidth(), wav.getframerate()) == (2, 2, 44100)
        assert wav.readframes(wav.getnframes()) == ref.samples()
    part = tmp_path / "part.wav"
    assert quillmere.render_file(str(ref.module), part, start=2.0, seconds=1.5) == 66150
    with wave.open(str(part)) as wav:
        assert wav.readframes(wav.getnframes()) == ref.samples(88200, 66150)


def test_without_numpy_renders_are_arrays(references):
    ref = references("linear")
    code = (
        "import sys; sys.modules['numpy'] = None\n"
        "import array, quillmere\n"
        f"player = quillmere.Player(quillmere.Module({str(ref.module)!r}))\n"
        "a = player.render(5000); f = player.render(10, dtype='float32')\n"
        "assert not quillmere.HAVE_NUMPY and isinstance(a, array.array) and a.typecode == 'h' and len(a) == 10000\n"
        "assert f.typecode == 'f' and len(f) == 20\n"
        "sys.stdout.buffer.write(a.tobytes())\n")
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, env=os.environ).stdout
    assert out == ref.samples(0, 5000)


def test_render_into_fills_the_callers_buffers(references):
    ref = references("linear")
    player = quillmere.Player(quillmere.Module(ref.module))
    frames = np.zeros((1000, 2), np.int16)
    assert player.render_into(frames) == 1000
    raw = array.array("h", bytes(4000))
    assert player.render_into(raw) == 1000
    assert frames.tobytes() + raw.tobytes() == ref.samples(0, 2000)
    with pytest.raises(ValueError):
        player.render_into(np.zeros((10, 2), np.int16)[::2])
    with pytest.raises(TypeError):
        player.render_into(np.zeros((10, 2), np.int32))
