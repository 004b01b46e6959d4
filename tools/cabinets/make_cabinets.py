#!/usr/bin/env python3
"""Synthesises the 45 built-in cabinet responses (15 models x 3 microphones) of the guitar-box
effect and writes them as 16-bit data into engine/dsp/cabinets/BoxModelData.cpp.

Every response is built here from filter sections, resonances and reflections chosen to sound
like the cabinet or object a model is named after; nothing is measured or taken from elsewhere.
The script is deterministic (its own noise generator, no outside packages): run it again after
changing a design and commit the regenerated source.

    tools/cabinets/make_cabinets.py [output.cpp]
"""

import cmath
import math
import os
import sys

RATE = 44100.0

# Samples per model and microphone (dynamic, condenser, ribbon). The condenser and ribbon takes
# are 10 ms longer: they hear more of the room.
LENGTHS = [
    (880, 1321, 1320), (676, 1117, 1116), (600, 1041, 1040), (880, 1321, 1320),
    (1114, 1555, 1554), (688, 1129, 1128), (814, 1255, 1254), (1294, 1735, 1734),
    (852, 1293, 1292), (111, 552, 552), (1094, 1535, 1534), (600, 1041, 1040),
    (882, 1323, 1322), (1513, 1954, 1954), (882, 1323, 1322),
]

NAMES = [
    "Amp - Allston Classic", "Amp - Boxboro Combo", "Amp - Boxboro Jazz", "Amp - Chelsea Classic",
    "Amp - Grafton Bass Deluxe", "Amp - Leicester Combo", "Amp - Lincoln Standard",
    "Amp - Mansfield Vintage", "Amp - Northbridge 1x12", "Device - Cheap Radio",
    "Device - Metal Bowl", "Device - Tin Can", "FX - Chipped Glass", "FX - Electric Shock",
    "FX - Sweep",
]


class Noise:
    """Linear congruential generator, uniform in -1..1, the same on every machine."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 2147483648.0 - 1.0


class Biquad:
    """Second-order section from the usual cookbook designs, run in double precision."""

    def __init__(self, kind, f, q=0.7071, gain_db=0.0):
        w = 2.0 * math.pi * f / RATE
        cw, sw = math.cos(w), math.sin(w)
        alpha = sw / (2.0 * q)
        a = 10.0 ** (gain_db / 40.0)
        if kind == "lp":
            b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
            den = [1 + alpha, -2 * cw, 1 - alpha]
        elif kind == "hp":
            b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
            den = [1 + alpha, -2 * cw, 1 - alpha]
        elif kind == "bp":
            b = [alpha, 0.0, -alpha]
            den = [1 + alpha, -2 * cw, 1 - alpha]
        elif kind == "peak":
            b = [1 + alpha * a, -2 * cw, 1 - alpha * a]
            den = [1 + alpha / a, -2 * cw, 1 - alpha / a]
        elif kind == "lowshelf":
            s = 2 * math.sqrt(a) * alpha
            b = [a * ((a + 1) - (a - 1) * cw + s), 2 * a * ((a - 1) - (a + 1) * cw),
                 a * ((a + 1) - (a - 1) * cw - s)]
            den = [(a + 1) + (a - 1) * cw + s, -2 * ((a - 1) + (a + 1) * cw),
                   (a + 1) + (a - 1) * cw - s]
        elif kind == "highshelf":
            s = 2 * math.sqrt(a) * alpha
            b = [a * ((a + 1) + (a - 1) * cw + s), -2 * a * ((a - 1) + (a + 1) * cw),
                 a * ((a + 1) + (a - 1) * cw - s)]
            den = [(a + 1) - (a - 1) * cw + s, 2 * ((a - 1) - (a + 1) * cw),
                   (a + 1) - (a - 1) * cw - s]
        else:
            raise ValueError(kind)
        self.b = [x / den[0] for x in b]
        self.a = [den[1] / den[0], den[2] / den[0]]

    def run(self, x):
        b0, b1, b2 = self.b
        a1, a2 = self.a
        s1 = s2 = 0.0
        y = []
        for v in x:
            out = b0 * v + s1
            s1 = b1 * v - a1 * out + s2
            s2 = b2 * v - a2 * out
            y.append(out)
        return y


def cascade(x, sections):
    for s in sections:
        x = s.run(x)
    return x


def one_pole_lowpass(x, f):
    p = math.exp(-2.0 * math.pi * f / RATE)
    y, state = [], 0.0
    for v in x:
        state = v * (1.0 - p) + state * p
        y.append(state)
    return y


def impulse(n):
    return [1.0] + [0.0] * (n - 1)


def delayed_add(x, delay_ms, gain, damping_hz):
    """x plus a damped copy arriving delay_ms later (a reflection or the open back's rear wave)."""
    d = int(round(delay_ms * 0.001 * RATE))
    echo = one_pole_lowpass(x, damping_hz)
    y = list(x)
    for i in range(d, len(x)):
        y[i] += gain * echo[i - d]
    return y


def damped_modes(n, modes):
    """Sum of decaying sinusoids: (frequency Hz, amplitude, decay time ms, phase)."""
    y = [0.0] * n
    for f, amp, tau_ms, phase in modes:
        w = 2.0 * math.pi * f / RATE
        k = 1.0 / (tau_ms * 0.001 * RATE)
        for i in range(n):
            y[i] += amp * math.exp(-k * i) * math.sin(w * i + phase)
    return y


def fade_out(x, fraction):
    """Raised-cosine fade over the last part, so that the response ends on silence."""
    n = len(x)
    m = max(1, int(n * fraction))
    y = list(x)
    for i in range(m):
        y[n - m + i] *= 0.5 * (1.0 + math.cos(math.pi * (i + 1) / m))
    return y


# ---- loudspeakers and objects --------------------------------------------------------------

def speaker(n, hp, hp_q, lp, peaks, back=None, lp_q=0.6):
    """A driver in its box: the box sets the low roll-off (a resonant high-pass for a closed back,
    a gentle one plus the rear wave's comb for an open back), the cone the high roll-off, and the
    peaks and dips the cone's break-up and the cabinet's own resonances."""
    sections = [Biquad("hp", hp, hp_q), Biquad("hp", hp * 0.8, 0.55),
                Biquad("lp", lp, lp_q), Biquad("lp", lp * 1.25, 0.9)]
    sections += [Biquad("peak", f, q, g) for f, g, q in peaks]
    y = cascade(impulse(n), sections)
    if back is not None:
        delay_ms, gain = back
        y = delayed_add(y, delay_ms, gain, 1800.0)
    return y


def model_response(model, n):
    if model == 0:  # 4x12 closed back, American voicing: tight lows, a scooped middle, bright top
        return speaker(n, 78, 1.25, 5600, [(118, 3.0, 1.2), (460, -4.0, 1.4), (2200, 3.5, 1.6),
                                           (4100, 3.0, 2.5)])
    if model == 1:  # 1x12 open-back combo: lighter lows, rear-wave comb, glassy highs
        return speaker(n, 112, 0.75, 6200, [(720, -2.0, 1.3), (2800, 3.5, 1.8), (5000, 2.0, 3.0)],
                       back=(1.3, -0.35))
    if model == 2:  # 2x12 open back for clean tones: smooth, wide and round
        return speaker(n, 92, 0.8, 7200, [(240, 1.5, 0.9), (1500, 2.0, 1.0), (6100, -2.0, 2.0)],
                       back=(1.6, -0.3))
    if model == 3:  # 4x12 closed back, British vintage speakers: thump, mid bark, early roll-off
        return speaker(n, 74, 1.4, 4800, [(105, 2.5, 1.5), (520, -5.0, 1.2), (2500, 5.0, 1.2),
                                           (3800, 3.0, 3.0)])
    if model == 4:  # bass cabinet, ported: deep lows, a port bump, treble gone by 3 kHz
        return speaker(n, 40, 1.0, 3200, [(56, 4.0, 1.6), (800, 2.0, 1.1), (1900, -3.0, 2.0)],
                       lp_q=0.7)
    if model == 5:  # British 2x12 open-back combo: chime at 3 kHz, soft lows
        return speaker(n, 100, 0.8, 6500, [(900, -3.0, 1.1), (3200, 4.0, 1.5), (5400, 1.5, 3.0)],
                       back=(1.1, -0.4))
    if model == 6:  # 2x12 closed back: balanced and firm
        return speaker(n, 86, 1.1, 5200, [(150, 2.0, 1.0), (600, -3.0, 1.2), (2000, 3.0, 1.4)])
    if model == 7:  # 4x10 open-back vintage combo: tweedy mids, ringing break-up
        return speaker(n, 96, 0.85, 5800, [(1200, 3.0, 1.3), (3500, 4.0, 4.0), (4600, 2.5, 6.0)],
                       back=(1.9, -0.35))
    if model == 8:  # small closed 1x12: boxy low middle, focused presence
        return speaker(n, 105, 1.3, 5000, [(180, 3.0, 1.4), (1100, -1.5, 1.0), (2600, 3.0, 1.6)])
    if model == 9:  # small radio speaker: a narrow telephone band with a honk
        y = cascade(impulse(n), [Biquad("hp", 380, 0.9), Biquad("hp", 380, 0.6),
                                 Biquad("lp", 3600, 0.9), Biquad("lp", 3600, 0.6),
                                 Biquad("peak", 880, 3.0, 8.0), Biquad("peak", 2200, 2.0, 4.0)])
        return y
    if model == 10:  # metal bowl: strong inharmonic partials ringing on
        body = damped_modes(n, [(642, 0.9, 9.0, 0.0), (1733, 0.7, 8.0, 0.6), (3181, 0.55, 6.5, 1.3),
                                (4952, 0.4, 5.0, 2.1), (7013, 0.25, 3.5, 0.4)])
        direct = cascade(impulse(n), [Biquad("hp", 300, 0.7), Biquad("lp", 9000, 0.7)])
        return [0.02 * b + d for b, d in zip(body, direct)]
    if model == 11:  # tin can: tight nasal resonances and a short inner echo
        body = damped_modes(n, [(1150, 0.8, 3.0, 0.0), (2420, 0.6, 2.5, 0.9), (3900, 0.45, 2.0, 1.7),
                                (5600, 0.3, 1.5, 0.5)])
        direct = cascade(impulse(n), [Biquad("hp", 450, 0.8), Biquad("lp", 6500, 0.8)])
        y = [0.05 * b + d for b, d in zip(body, direct)]
        return delayed_add(y, 0.35, 0.45, 5000.0)
    if model == 12:  # chipped glass: thin, high partials in beating pairs
        body = damped_modes(n, [(2900, 0.7, 6.0, 0.0), (2937, 0.5, 6.0, 0.3), (5350, 0.55, 5.0, 1.1),
                                (5402, 0.4, 5.0, 1.9), (8100, 0.4, 4.0, 0.7), (10900, 0.3, 3.0, 2.4),
                                (13500, 0.2, 2.0, 1.5)])
        direct = cascade(impulse(n), [Biquad("hp", 750, 0.9), Biquad("hp", 750, 0.6)])
        return [0.04 * b + d for b, d in zip(body, direct)]
    if model == 13:  # electric shock: a crackling noise burst with a mains buzz
        noise = Noise(1313)
        y = []
        for i in range(n):
            t = i / RATE
            buzz = 1.0 if math.sin(2.0 * math.pi * 120.0 * t) > 0.7 else 0.25
            y.append(noise.next() * buzz * math.exp(-t / 0.012))
        y[0] += 1.0
        return cascade(y, [Biquad("hp", 160, 0.7), Biquad("lp", 7500, 0.7),
                           Biquad("peak", 2400, 1.5, 5.0)])
    if model == 14:  # sweep: a falling chirp, each frequency arriving a little later than the last
        y = []
        duration = n * 0.8
        phase = 0.0
        for i in range(n):
            x = min(i / duration, 1.0)
            f = 7000.0 * (250.0 / 7000.0) ** x
            phase += 2.0 * math.pi * f / RATE
            y.append(math.sin(phase) * math.exp(-2.5 * x) * 0.08)
        y[0] += 0.6
        return cascade(y, [Biquad("hp", 120, 0.7), Biquad("lp", 9000, 0.7)])
    raise ValueError(model)


# ---- microphones ---------------------------------------------------------------------------

def room(y, seed, reflections, tail_gain, tail_ms):
    """Early reflections of a small room and a short diffuse tail, as a microphone further from
    the speaker hears them."""
    for delay_ms, gain, damping in reflections:
        y = delayed_add(y, delay_ms, gain, damping)
    noise = Noise(seed)
    start = int(0.002 * RATE)
    diffuse = [0.0] * len(y)
    for i in range(start, len(y)):
        t = (i - start) / RATE
        diffuse[i] = noise.next() * tail_gain * math.exp(-t / (tail_ms * 0.001))
    diffuse = cascade(diffuse, [Biquad("lp", 4000, 0.7), Biquad("hp", 150, 0.7)])
    return [a + b for a, b in zip(y, diffuse)]


def microphone(model, mic, n):
    if mic == 0:
        # Dynamic, close on the cone: presence lift, some proximity bass, top rolled off.
        y = model_response(model, n)
        return cascade(y, [Biquad("peak", 4800, 1.4, 4.0), Biquad("lowshelf", 160, 0.7, 2.0),
                           Biquad("lp", 12000, 0.7)])
    base = model_response(model, n)
    if mic == 1:
        # Condenser, a little back: flat lows, open air on top, the room around the cabinet.
        y = cascade(base, [Biquad("highshelf", 8000, 0.7, 2.0), Biquad("peak", 10500, 1.0, 1.5)])
        return room(y, 101 + model, [(2.7, 0.28, 6000.0), (5.1, -0.18, 4500.0), (7.9, 0.12, 3500.0)],
                    0.012, 4.0)
    # Ribbon: dark and round, and its rear lobe hears the wall behind it.
    y = cascade(base, [Biquad("highshelf", 5000, 0.7, -6.0), Biquad("lp", 9000, 0.6),
                       Biquad("lowshelf", 220, 0.7, 3.0)])
    return room(y, 202 + model, [(3.6, 0.32, 3000.0), (6.4, 0.15, 2500.0)], 0.009, 3.5)


def fft(x):
    """Radix-2 transform of a list whose length is a power of two."""
    n = len(x)
    a = [complex(v) for v in x]
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    while size <= n:
        w = cmath.exp(-2j * math.pi / size)
        for start in range(0, n, size):
            wk = 1.0 + 0j
            for k in range(size // 2):
                u = a[start + k]
                t = wk * a[start + k + size // 2]
                a[start + k] = u + t
                a[start + k + size // 2] = u - t
                wk *= w
        size *= 2
    return a


def peak_response(h):
    """Largest magnitude of the response over 40 Hz .. 16 kHz, at 2.7 Hz spacing."""
    n = 16384
    spectrum = fft(list(h) + [0.0] * (n - len(h)))
    low, high = int(40.0 * n / RATE), int(16000.0 * n / RATE) + 1
    return max(abs(spectrum[k]) for k in range(low, high + 1))


def render(model, mic):
    n = LENGTHS[model][mic]
    h = fade_out(microphone(model, mic, n), 0.3 if model != 9 else 0.5)
    # Loudest frequency at -1 dB, and no sample at full scale.
    gain = 10.0 ** (-1.0 / 20.0) / peak_response(h)
    peak = max(abs(v) for v in h) * gain
    if peak > 0.97:
        gain *= 0.97 / peak
    return [max(-32768, min(32767, int(round(v * gain * 32768.0)))) for v in h]


def write(path):
    lines = [
        "// Generated by tools/cabinets/make_cabinets.py: synthesised cabinet responses, 16-bit mono",
        "// at 44100 Hz. Edit the script and run it again rather than editing this file.",
        "",
        '#include "engine/dsp/cabinets/BoxModels.h"',
        "",
        "namespace zeq",
        "{",
        "",
        "namespace",
        "{",
        "",
    ]
    for model in range(15):
        for mic in range(3):
            data = render(model, mic)
            lines.append("// %s, %s" % (NAMES[model], ("dynamic", "condenser", "ribbon")[mic]))
            lines.append("const std::int16_t kModel%dMic%d[%d] = {" % (model, mic, len(data)))
            for i in range(0, len(data), 14):
                lines.append("    " + ", ".join(str(v) for v in data[i:i + 14]) + ",")
            lines.append("};")
            lines.append("")
    lines.append("} // namespace")
    lines.append("")
    lines.append("const BoxModelEntry kBoxModelTable[kBoxModelEntries + 1] = {")
    for model in range(15):
        for mic in range(3):
            lines.append('    {sizeof(kModel%dMic%d), kModel%dMic%d, "Model%d.dat%d"},'
                         % (model, mic, model, mic, model, mic))
    lines.append("    {0, nullptr, nullptr},")
    lines.append("};")
    lines.append("")
    lines.append("} // namespace zeq")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "engine", "dsp", "cabinets", "BoxModelData.cpp")
    write(sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(default))
