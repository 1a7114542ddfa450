"""Reads an XM module's layout and writes variants of it for the scoreboard's checks: the same
module with some channels' pattern cells emptied, or with every sample silenced but a chosen
few. The rest of the file is kept byte for byte, so a variant plays exactly as the original
would with those parts taken away."""
import struct


class XmLayout:
    """Where things are in an XM file: the pattern chunks and each instrument's samples."""

    def __init__(self, data):
        self.data = data
        header_size = struct.unpack_from("<I", data, 60)[0]
        (self.song_length, self.restart, self.channels, self.pattern_count,
         self.instrument_count, self.flags, self.speed, self.tempo) = struct.unpack_from("<8H", data, 64)
        self.song_name = data[17:37].rstrip(b"\0 ").decode("latin-1")
        pos = 60 + header_size
        # Each pattern: (start of its header, header length, rows, start of data, data length).
        self.patterns = []
        for _ in range(self.pattern_count):
            hlen, _packing, rows, size = struct.unpack_from("<IBHH", data, pos)
            self.patterns.append((pos, hlen, rows, pos + hlen, size))
            pos += hlen + size
        # Each instrument: its name and a list of samples (name, start of data, length in bytes,
        # 16-bit?, panning, relative note, finetune).
        self.instruments = []
        for _ in range(self.instrument_count):
            isize = struct.unpack_from("<I", data, pos)[0]
            name = data[pos + 4:pos + 26].rstrip(b"\0 ").decode("latin-1")
            count = struct.unpack_from("<H", data, pos + 27)[0]
            samples = []
            if count:
                ssize = struct.unpack_from("<I", data, pos + 29)[0]
                pos += isize
                headers = []
                for _ in range(count):
                    length, _ls, _ll, _vol, fine, kind, pan, rel = struct.unpack_from("<IIIBbBBb", data, pos)
                    sname = data[pos + 18:pos + 40].rstrip(b"\0 ").decode("latin-1")
                    headers.append((sname, length, bool(kind & 16), pan, rel, fine, pos))
                    pos += ssize
                for sname, length, wide, pan, rel, fine, header in headers:
                    samples.append({"name": sname, "offset": pos, "bytes": length, "wide": wide,
                                    "pan": pan, "relative": rel, "finetune": fine, "header": header})
                    pos += length
            else:
                pos += isize
            self.instruments.append({"name": name, "samples": samples})

    def cells(self, pattern):
        """The pattern's cells as rows of [note, instrument, volume, effect, parameter]."""
        _start, _hlen, rows, data_start, size = self.patterns[pattern]
        packed = self.data[data_start:data_start + size]
        out, i = [], 0
        for _ in range(rows):
            row = []
            for _ in range(self.channels):
                if i >= len(packed):
                    row.append([0, 0, 0, 0, 0])
                    continue
                lead = packed[i]
                if lead & 0x80:
                    i += 1
                    cell = [0] * 5
                    for k in range(5):
                        if lead & (1 << k):
                            cell[k] = packed[i]
                            i += 1
                else:
                    cell = list(packed[i:i + 5])
                    i += 5
                row.append(cell)
            out.append(row)
        return out

    def sample_values(self, instrument, index=0):
        """A sample's values, decoded from deltas, scaled to 16 bits."""
        s = self.instruments[instrument - 1]["samples"][index]
        raw = self.data[s["offset"]:s["offset"] + s["bytes"]]
        values, acc = [], 0
        if s["wide"]:
            for i in range(0, len(raw) - 1, 2):
                acc = (acc + (raw[i] | raw[i + 1] << 8)) & 0xFFFF
                values.append(acc - 65536 if acc >= 32768 else acc)
        else:
            for b in raw:
                acc = (acc + b) & 0xFF
                values.append((acc - 256 if acc >= 128 else acc) * 256)
        return values


def _pack_cells(rows):
    out = bytearray()
    for row in rows:
        for cell in row:
            out += bytes([0x80 | sum(1 << k for k in range(5) if cell[k])] + [v for v in cell if v])
    return bytes(out)


def _rewrite_cells(data, change):
    """The module with change(row) applied to every pattern row (a list of cells, changed in place)."""
    layout = XmLayout(data)
    out = bytearray(data[:layout.patterns[0][0]] if layout.patterns else data)
    if not layout.patterns:
        return bytes(out)
    for p, (start, hlen, _rows, _data_start, _size) in enumerate(layout.patterns):
        rows = layout.cells(p)
        for row in rows:
            change(row)
        packed = _pack_cells(rows) if _size else b""
        header = bytearray(data[start:start + hlen])
        struct.pack_into("<H", header, 7, len(packed))
        out += header + packed
    last = layout.patterns[-1]
    out += data[last[3] + last[4]:]
    return bytes(out)


def without_channels(data, channels):
    """The module with every cell of the given channels (0-based) emptied."""
    def empty(row):
        for ch in channels:
            if ch < len(row):
                row[ch] = [0, 0, 0, 0, 0]
    return _rewrite_cells(data, empty)


def detuned(data):
    """The module played 12.5 cents off: every sample's finetune moved by 16 (an eighth of a
    semitone; down where up would leave the range), every E5x by one step the same way."""
    def finetune_step(row):
        for cell in row:
            if cell[3] == 0x0E and cell[4] >> 4 == 5:
                x = cell[4] & 15
                cell[4] = 0x50 | (x + 1 if x < 15 else x - 1)
    out = bytearray(_rewrite_cells(data, finetune_step))
    # The rewrite leaves the instruments where they were only if the packed patterns kept their
    # length: read the layout again from the rewritten module.
    for instrument in XmLayout(bytes(out)).instruments:
        for sample in instrument["samples"]:
            fine = sample["finetune"]
            struct.pack_into("<b", out, sample["header"] + 13, fine + 16 if fine + 16 <= 127 else fine - 16)
    return bytes(out)


def only_instruments(data, keep):
    """The module with the sample data of every instrument not in `keep` (1-based) set to silence."""
    layout = XmLayout(data)
    out = bytearray(data)
    for number, instrument in enumerate(layout.instruments, 1):
        if number in keep:
            continue
        for s in instrument["samples"]:
            # Deltas of zero decode to a silent sample of the same length and loop.
            out[s["offset"]:s["offset"] + s["bytes"]] = bytes(s["bytes"])
    return bytes(out)
