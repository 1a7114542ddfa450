"""Our own seeded generator, so the noise never depends on Python's random module."""


class XorShift32:
    def __init__(self, seed):
        self.state = (seed & 0xFFFFFFFF) or 0x9E3779B9

    def next_u32(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def uniform(self):
        """Float in [-1, 1)."""
        return (self.next_u32() >> 8) / 8388608.0 - 1.0

    def below(self, n):
        return self.next_u32() % n
