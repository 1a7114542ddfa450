"""A volume-only model of the player, tick by tick: for every channel it follows volume,
envelopes, fadeout, pan, global volume and the end of unlooped samples, and sums the
peak each voice can reach on each side. The sum is a bound: it assumes every voice's
peak lands on the same frame."""

from notes import (KEY_OFF, FX_VOLSLIDE, FX_VOLUME, FX_EXTENDED, FX_SPEED, FX_GLOBAL_VOL,
                   FX_GLOBAL_SLIDE, FX_KEY_OFF, FX_MULTI_RETRIG, FX_TREMOLO, FX_PAN,
                   FX_TONE_PORTA, FX_BREAK)
from dmath import exp2
from timeline import samples_per_tick, MIX_RATE


class Env:
    def __init__(self, e):
        self.pts, self.sus, self.loop = e.points, e.sustain, e.loop
        self.on = len(self.pts) >= 2

    def start(self):
        return {"tick": 0, "point": 0, "frac": 0, "step": 0, "value": None, "stopped": False}

    def step(self, s, key_off):
        P, n = self.pts, len(self.pts)
        if s["point"] < n:
            if s["tick"] == P[s["point"]][0]:
                if self.loop and s["point"] == self.loop[1]:
                    s["point"] = self.loop[0]
                    s["tick"] = P[self.loop[0]][0]
                if s["point"] == n - 1:
                    s["value"] = P[s["point"]][1]
                    s["stopped"] = True
                    return
                if self.sus is not None and s["point"] == self.sus and not key_off:
                    s["value"] = P[s["point"]][1]
                    return
                a, b = P[s["point"]], P[s["point"] + 1]
                s["step"] = 0 if b[0] == a[0] else int((b[1] * 65536 - a[1] * 65536) / (b[0] - a[0]))
                s["frac"] = a[1] * 65536
                s["point"] += 1
            else:
                s["frac"] += s["step"]
        s["value"] = s["frac"] >> 16
        s["tick"] += 1


class Chan:
    def __init__(self):
        self.ins = None
        self.vol = 0
        self.pan = 128
        self.key_off = False
        self.fade = 65536
        self.venv = self.penv = None
        self.left = 0.0     # frames of an unlooped sample still to play, None = looping
        self.rate = 0.0
        self.note = 0
        self.delta = 0


def simulate(patterns, orders, instruments, speed, tempo, channels):
    """-> list of (time in s, order, left bound, right bound), one entry per tick, from the
    start until the song wraps."""
    spt = samples_per_tick(tempo)
    chans = [Chan() for _ in range(channels)]
    envs = [(Env(i.volume_env), Env(i.pan_env)) for i in instruments]
    gv = 64
    out = []
    frame = 0
    order, row = 0, 0
    loop_row, loop_count = [0] * channels, [0] * channels
    while True:
        p = patterns[orders[order]]
        next_row, next_order, delay = -1, -1, 0
        cells = [p.cells.get((row, c)) for c in range(channels)]
        # song-level effects of the row first (speed and tempo shape all its ticks)
        for ch, c in enumerate(cells):
            if not c:
                continue
            fx, prm = c[3], c[4]
            if fx == FX_SPEED:
                if prm < 32:
                    speed = prm
                else:
                    spt = samples_per_tick(prm)
            elif fx == FX_BREAK:
                next_row, next_order = 0, order + 1
            elif fx == FX_EXTENDED and prm >> 4 == 6:
                if prm & 15 == 0:
                    loop_row[ch] = row
                else:
                    loop_count[ch] = (prm & 15) if loop_count[ch] == 0 else loop_count[ch] - 1
                    if loop_count[ch]:
                        next_row = loop_row[ch]
            elif fx == FX_EXTENDED and prm >> 4 == 0xE:
                delay = (prm & 15) * speed
        ticks = max(1, speed + delay)
        for tick in range(ticks):
            for ch, c in enumerate(cells):
                st = chans[ch]
                st.delta = 0
                n, ins_no, vc, fx, prm = c if c else (0, 0, 0, 0, 0)
                porta = fx in (FX_TONE_PORTA, 5)
                if tick == 0:
                    if ins_no and not porta:
                        st.ins = ins_no - 1
                    if 1 <= n <= 96 and not porta and st.ins is not None:
                        s = instruments[st.ins].sample
                        real = n - 1 + s.relative_note
                        st.rate = 8363.0 * exp2((real - 48) / 12.0 + int(s.finetune / 2) / 768.0)
                        st.left = None if s.loop else float(len(s.data))
                    if fx == 9 and st.left is not None and 1 <= n <= 96:
                        st.left = max(0.0, st.left - prm * 256)
                    if ins_no and st.ins is not None:
                        s = instruments[st.ins].sample
                        st.vol, st.pan = s.volume, s.pan
                        ve, pe = envs[st.ins]
                        st.venv, st.penv = ve.start(), pe.start()
                        st.key_off, st.fade = False, 65536
                    if 0x10 <= vc <= 0x50:
                        st.vol = vc - 16
                    elif 0x60 <= vc <= 0x6F or 0x80 <= vc <= 0x8F:
                        st.vol = max(0, st.vol - (vc & 15))
                    elif 0x70 <= vc <= 0x7F or 0x90 <= vc <= 0x9F:
                        st.vol = min(64, st.vol + (vc & 15))
                    elif 0xC0 <= vc <= 0xCF:
                        st.pan = (vc & 15) * 16
                    if n == KEY_OFF or fx == FX_KEY_OFF:
                        st.key_off = True
                    if fx == FX_VOLUME:
                        st.vol = prm
                    elif fx == FX_PAN:
                        st.pan = prm
                    elif fx == FX_GLOBAL_VOL:
                        gv = min(64, prm)
                    elif fx == FX_EXTENDED and prm >> 4 == 0xA:
                        st.vol = min(64, st.vol + (prm & 15))
                    elif fx == FX_EXTENDED and prm >> 4 == 0xB:
                        st.vol = max(0, st.vol - (prm & 15))
                else:
                    if 0x60 <= vc <= 0x6F:
                        st.vol = max(0, st.vol - (vc & 15))
                    elif 0x70 <= vc <= 0x7F:
                        st.vol = min(64, st.vol + (vc & 15))
                    if fx == FX_VOLSLIDE and prm:
                        st.vol = min(64, st.vol + (prm >> 4)) if prm >> 4 else max(0, st.vol - (prm & 15))
                    elif fx == FX_GLOBAL_SLIDE and prm:
                        gv = min(64, gv + (prm >> 4)) if prm >> 4 else max(0, gv - (prm & 15))
                    elif fx == FX_EXTENDED and prm >> 4 == 0xC and tick == prm & 15:
                        st.vol = 0
                    elif fx == FX_MULTI_RETRIG and prm and tick % (prm & 15 or 99) == 0:
                        mode = prm >> 4
                        st.vol = max(0, min(64, st.vol + {9: 1, 10: 2, 11: 4, 12: 8, 1: -1,
                                                           2: -2, 3: -4, 4: -8}.get(mode, 0)))
                        if st.ins is not None and not instruments[st.ins].sample.loop:
                            st.left = float(len(instruments[st.ins].sample.data))
                if fx == FX_TREMOLO:
                    st.delta = min(64 - st.vol, 16)
                if st.ins is None or st.venv is None:
                    continue
                ve, pe = envs[st.ins]
                if ve.on and not st.venv["stopped"]:
                    ve.step(st.venv, st.key_off)
                elif not ve.on and st.key_off:
                    st.venv["value"] = 0
                if pe.on and not st.penv["stopped"]:
                    pe.step(st.penv, st.key_off)
                if st.key_off:
                    st.fade = max(0, st.fade - instruments[st.ins].fadeout * 2)
            left_sum = right_sum = 0.0
            parts = []
            for st in chans:
                if st.ins is None or st.venv is None:
                    continue
                if st.left is not None and st.left <= 0:
                    continue
                ins = instruments[st.ins]
                ve, pe = envs[st.ins]
                ev = st.venv["value"] if st.venv["value"] is not None else 64
                if not ve.on:
                    ev = 0 if (st.key_off and st.venv["value"] == 0) else 64
                pv = st.penv["value"] if (pe.on and st.penv["value"] is not None) else 32
                av = (st.vol + st.delta) * ev * st.fade * gv * 255 / 2 ** 35
                pan = st.pan + ((128 - abs(st.pan - 128)) // 32) * (pv - 32)
                pan = max(0, min(255, pan))
                peak = ins.sample.peak
                left_sum += (pan * av / 255) / 255 * peak
                right_sum += ((255 - pan) * av / 255) / 255 * peak
                parts.append((chans.index(st), round(max(pan, 255 - pan) * av / 65025 * peak, 3)))
                if st.left is not None:
                    st.left -= st.rate * spt / MIX_RATE
            out.append((frame / MIX_RATE, order, left_sum, right_sum, parts))
            frame += spt
        if next_row == -1:
            next_row = row + 1
            if next_row >= p.rows:
                next_order, next_row = order + 1, 0
        if next_order >= 0:
            if next_order >= len(orders):
                return out
            order = next_order
        row = next_row
