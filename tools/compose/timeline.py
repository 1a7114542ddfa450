"""The song clock walked over the score: when each order starts, in output frames at
44,100 Hz, following speed, tempo, pattern delay, pattern loop and pattern break."""

MIX_RATE = 44100


def samples_per_tick(bpm):
    # single-precision 0.4 and 0.001, as the player computes it
    v = ((1000.0 / (bpm * 0.4000000059604645)) * MIX_RATE) * 0.0010000000474974513
    r = round(v)  # halves to even
    return int(r)


def walk(patterns, orders, speed, tempo, channels, max_orders=None, stop_at_wrap=True):
    """Yields (order, row, start_frame, frames) for each row played, until the song wraps."""
    spt = samples_per_tick(tempo)
    frame = 0
    order, row = 0, 0
    loop_row = [0] * channels
    loop_count = [0] * channels
    played = 0
    while True:
        p = patterns[orders[order]]
        next_row, next_order, delay = -1, -1, 0
        jump = False
        for ch in range(channels):
            c = p.cells.get((row, ch))
            if not c:
                continue
            fx, prm = c[3], c[4]
            hi, lo = prm >> 4, prm & 15
            if fx == 0xF:
                if prm < 32:
                    speed = prm
                else:
                    spt = samples_per_tick(prm)
            elif fx == 0xB:
                next_row, next_order, jump = 0, (prm if prm < len(orders) else 0), True
            elif fx == 0xD:
                next_row = hi * 10 + lo
                if next_row > 63:
                    next_row = 0
                if not jump:
                    next_order = order + 1
                if next_order >= len(orders):
                    next_order = 0
            elif fx == 0xE and hi == 0x6:
                if lo == 0:
                    loop_row[ch] = row
                else:
                    loop_count[ch] = lo if loop_count[ch] == 0 else loop_count[ch] - 1
                    if loop_count[ch]:
                        next_row = loop_row[ch]
            elif fx == 0xE and hi == 0xE:
                delay = lo * speed
        ticks = max(1, speed + delay)
        frames = ticks * spt
        yield order, row, frame, frames
        frame += frames
        if next_row == -1:
            next_row = row + 1
            if next_row >= p.rows:
                next_order = order + 1
                next_row = 0
        if next_order >= 0:
            if next_order >= len(orders):
                if stop_at_wrap:
                    return
                next_order = 0
            if next_order <= order and stop_at_wrap and next_order != order:
                return
            order = next_order
        row = next_row


def order_starts(patterns, orders, speed, tempo, channels):
    """-> (list of start frame per order, end frame of the last order)."""
    starts = {}
    end = 0
    for order, row, frame, frames in walk(patterns, orders, speed, tempo, channels):
        starts.setdefault(order, frame)
        end = frame + frames
    return [starts[i] for i in range(len(orders))], end
