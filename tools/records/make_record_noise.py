#!/usr/bin/env python3
"""Synthesises the worn-record noise tables of the record effect and writes them as 16-bit data
at 44100 Hz into engine/effects/lofi/VinylNoiseData.cpp.

Everything is built here from filtered noise, decaying resonances and a hum series; nothing is
recorded or taken from elsewhere. The script is deterministic (its own noise generator, no
outside packages): run it again after changing a design and commit the regenerated source.

    tools/records/make_record_noise.py [output.cpp]

- 13 dust crackles (mono): one sharp tick, a few smaller ones after it, silent at both ends.
- 3 scratches (stereo, interleaved): a thump and a brushed tail, the sides a little apart.
- The mechanical loop: filtered rumble, faint surface hiss, crackle bursts and click pairs.
- The electrical loop: mains hum with its harmonics and a little hiss.
The two loops are periodic: the hum fits the loop a whole number of times and every filter runs
twice round its loop, so the second lap starts in the state the first one ended in and the end
joins the start without a step.
"""

import math
import os
import sys

RATE = 44100.0

DUST_LENGTHS = [3689, 5889, 5889, 4352, 9216, 12289, 8961, 9473, 5505, 7169, 7680, 9856, 5760]
SCRATCH_FRAMES = [1808, 919, 2124]
MECHANICAL_LENGTH = 124930
ELECTRICAL_LENGTH = 9552


class Noise:
    """Linear congruential generator, uniform in -1..1, the same on every machine."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 2147483648.0 - 1.0

    def uniform(self, lo, hi):
        return lo + (hi - lo) * (self.next() * 0.5 + 0.5)


class Biquad:
    """Second-order cookbook section, run in double precision."""

    def __init__(self, kind, f, q=0.7071):
        w = 2.0 * math.pi * f / RATE
        cw, sw = math.cos(w), math.sin(w)
        alpha = sw / (2.0 * q)
        if kind == "lp":
            b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
        elif kind == "hp":
            b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
        elif kind == "bp":
            b = [alpha, 0.0, -alpha]
        else:
            raise ValueError(kind)
        a0 = 1 + alpha
        self.b = [v / a0 for v in b]
        self.a = [-2 * cw / a0, (1 - alpha) / a0]
        self.z1 = 0.0
        self.z2 = 0.0

    def run(self, x):
        out = []
        b0, b1, b2 = self.b
        a1, a2 = self.a
        z1, z2 = self.z1, self.z2
        for v in x:
            y = b0 * v + z1
            z1 = b1 * v - a1 * y + z2
            z2 = b2 * v - a2 * y
            out.append(y)
        self.z1, self.z2 = z1, z2
        return out


def cascade(x, sections):
    for s in sections:
        x = s.run(x)
    return x


def looped(x, sections):
    """Filters a periodic signal: two laps, the second kept, so its end meets its start."""
    n = len(x)
    y = cascade(x + x, sections)
    return y[n:]


def tick(n, at, amplitude, f, q, noise):
    """One decaying resonant tick (a band-passed impulse pair) added to a buffer of n values."""
    x = [0.0] * n
    if at < n:
        x[at] = amplitude
    if at + 1 < n:
        x[at + 1] = -0.6 * amplitude
    return cascade(x, [Biquad("bp", f, q), Biquad("hp", 300.0, 0.7)])


def add(a, b, gain=1.0):
    return [u + gain * v for u, v in zip(a, b)]


def fade(x, fade_in, fade_out):
    n = len(x)
    y = list(x)
    for i in range(min(fade_in, n)):
        y[i] *= 0.5 - 0.5 * math.cos(math.pi * i / fade_in)
    for i in range(min(fade_out, n)):
        y[n - 1 - i] *= 0.5 - 0.5 * math.cos(math.pi * i / fade_out)
    return y


def normalise(x, peak):
    top = max(abs(v) for v in x) or 1.0
    return [v * peak / top for v in x]


def dust(index, n):
    noise = Noise(7001 + 31 * index)
    y = [0.0] * n
    start = 8 + int(noise.uniform(0, 40))
    sign = 1.0 if noise.next() >= 0 else -1.0
    y = add(y, tick(n, start, sign, noise.uniform(1800, 5200), noise.uniform(1.0, 2.5), noise))
    # Smaller ticks after the first one, sparser and quieter towards the end.
    count = 2 + index % 5
    for k in range(count):
        at = start + int(noise.uniform(0.05, 0.7) * n)
        amp = noise.uniform(0.08, 0.35) * (1.0 if noise.next() >= 0 else -1.0)
        y = add(y, tick(n, at, amp, noise.uniform(2500, 8000), noise.uniform(0.8, 2.0), noise))
    # A breath of surface grit under the ticks, decaying.
    grit = cascade([noise.next() for _ in range(n)], [Biquad("hp", 2000.0, 0.7), Biquad("lp", 9000.0, 0.7)])
    tau = n * 0.25
    grit = [g * 0.03 * math.exp(-i / tau) for i, g in enumerate(grit)]
    y = add(y, grit)
    y = fade(y, 4, n // 4)
    y = normalise(y, noise.uniform(0.45, 0.8))
    y[0] = 0.0
    y[-1] = 0.0
    return y


def scratch(index, frames):
    noise = Noise(9103 + 57 * index)
    burst = [noise.next() for _ in range(frames)]
    thump_at = 4 + int(noise.uniform(0, 20))
    attack = 24.0
    decay = frames * noise.uniform(0.12, 0.22)
    env = [0.0 if i < thump_at else (1.0 - math.exp(-(i - thump_at) / attack)) * math.exp(-(i - thump_at) / decay)
           for i in range(frames)]
    body = [b * e for b, e in zip(burst, env)]
    low = cascade(body, [Biquad("lp", noise.uniform(1500, 3500), 0.9), Biquad("hp", 60.0, 0.7)])
    brush = cascade(body, [Biquad("bp", noise.uniform(3000, 6000), 0.8)])
    thump = tick(frames, thump_at, 3.0, noise.uniform(120, 240), 1.2, noise)
    mono = add(add(low, brush, 0.6), thump, 0.4)
    lag = 1 + int(noise.uniform(0, 12))
    left = fade(mono, 4, frames // 5)
    right = fade([0.0] * lag + mono[:frames - lag], 4, frames // 5)
    right = [v * noise.uniform(0.75, 0.9) for v in right]
    top = max(max(abs(v) for v in left), max(abs(v) for v in right)) or 1.0
    peak = noise.uniform(0.6, 0.85)
    left = [v * peak / top for v in left]
    right = [v * peak / top for v in right]
    for side in (left, right):
        side[0] = 0.0
        side[-1] = 0.0
    out = []
    for a, b in zip(left, right):
        out += [a, b]
    return out


def mechanical(n):
    noise = Noise(4242)
    # Rumble: deep filtered noise with the platter's once-round wobble.
    rumble = looped([noise.next() for _ in range(n)], [Biquad("lp", 35.0, 0.8), Biquad("lp", 60.0, 0.7),
                                                       Biquad("hp", 8.0, 0.7)])
    rumble = normalise(rumble, 1.0)
    hiss = looped([noise.next() for _ in range(n)], [Biquad("hp", 3000.0, 0.7), Biquad("lp", 12000.0, 0.7)])
    hiss = normalise(hiss, 1.0)
    # Crackle bursts and click pairs, placed round the loop (indices wrap).
    events = [0.0] * n
    for _ in range(14):
        centre = int(noise.uniform(0, n))
        for _ in range(int(noise.uniform(4, 12))):
            at = (centre + int(noise.uniform(0, 2200))) % n
            events[at] += noise.uniform(0.15, 0.6) * (1.0 if noise.next() >= 0 else -1.0)
    for _ in range(6):
        at = int(noise.uniform(0, n))
        gap = int(noise.uniform(120, 400))
        amp = noise.uniform(0.6, 1.0)
        events[at] += amp
        events[(at + gap) % n] -= 0.8 * amp
    clicks = looped(events, [Biquad("bp", 3200.0, 1.4), Biquad("hp", 400.0, 0.7)])
    clicks = normalise(clicks, 1.0)
    mix = [0.55 * r + 0.06 * h + 0.35 * c for r, h, c in zip(rumble, hiss, clicks)]
    return normalise(mix, 0.7)


def electrical(n):
    noise = Noise(5150)
    cycles = 13  # 60.02 Hz: a whole number of periods in the loop
    f0 = cycles * RATE / n
    harmonics = [(1, 1.0, 0.0), (2, 0.35, 0.7), (3, 0.5, 1.9), (4, 0.12, 2.4), (5, 0.22, 0.3), (7, 0.08, 1.1)]
    hum = [sum(a * math.sin(2.0 * math.pi * k * f0 * i / RATE + p) for k, a, p in harmonics) for i in range(n)]
    hum = normalise(hum, 1.0)
    hiss = looped([noise.next() for _ in range(n)], [Biquad("hp", 500.0, 0.7), Biquad("lp", 8000.0, 0.7)])
    hiss = normalise(hiss, 1.0)
    return normalise([0.9 * h + 0.05 * s for h, s in zip(hum, hiss)], 0.6)


def to_int16(x):
    return [max(-32768, min(32767, int(round(v * 32767.0)))) for v in x]


def emit(lines, name, comment, values):
    lines.append("// " + comment)
    lines.append("const std::int16_t %s[%d] = {" % (name, len(values)))
    for i in range(0, len(values), 16):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + 16]) + ",")
    lines.append("};")
    lines.append("")


def write(path):
    lines = [
        "// Generated by tools/records/make_record_noise.py: synthesised record noise, 16-bit at 44100 Hz.",
        "// Edit the script and run it again rather than editing this file.",
        "",
        '#include "engine/effects/lofi/Vinyl.h"',
        "",
        "namespace zeq",
        "{",
        "",
        "namespace",
        "{",
        "",
    ]
    for i, n in enumerate(DUST_LENGTHS):
        emit(lines, "kDust%d" % i, "Dust crackle %d, mono" % i, to_int16(dust(i, n)))
    for i, n in enumerate(SCRATCH_FRAMES):
        emit(lines, "kScratch%d" % i, "Scratch %d, left and right interleaved" % i, to_int16(scratch(i, n)))
    emit(lines, "kMechanical", "Mechanical noise loop", to_int16(mechanical(MECHANICAL_LENGTH)))
    emit(lines, "kElectrical", "Electrical noise loop, mono", to_int16(electrical(ELECTRICAL_LENGTH)))
    lines += ["} // namespace", ""]
    lines.append("const Vinyl::SampleTable Vinyl::dustTables[Vinyl::dustTableCount] = {")
    lines.append("    " + ", ".join("{kDust%d, %d}" % (i, n) for i, n in enumerate(DUST_LENGTHS)) + "};")
    lines.append("const Vinyl::SampleTable Vinyl::scratchTables[Vinyl::scratchTableCount] = {")
    lines.append("    " + ", ".join("{kScratch%d, %d}" % (i, 2 * n) for i, n in enumerate(SCRATCH_FRAMES)) + "};")
    lines.append("const Vinyl::SampleTable Vinyl::mechanicalTable = {kMechanical, %d};" % MECHANICAL_LENGTH)
    lines.append("const Vinyl::SampleTable Vinyl::electricalTable = {kElectrical, %d};" % ELECTRICAL_LENGTH)
    lines += ["", "} // namespace zeq"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "engine", "effects", "lofi", "VinylNoiseData.cpp")
    write(sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(default))
