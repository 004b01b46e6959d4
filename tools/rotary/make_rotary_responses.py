#!/usr/bin/env python3
"""Designs the fixed responses of the rotary-speaker effects and writes them as C++ data into
engine/effects/modulation/RotaryResponseData.cpp:

- the horn responses "Horn A", "Horn B", "Horn C" and the drum response "Drum A", each one
  continuous response (band-limited, defined by its taps at 44.1 kHz) sampled at 44.1, 48, 88.2,
  96, 176.4 and 192 kHz without renormalisation, so its gain grows with the rate;
- the cabinet impulse response of 4778 samples at 44.1 kHz.

Every response is designed here from a few magnitude points, a duration, its first taps and its
largest tap, by alternating projections between the frequency domain (the magnitude target,
phase kept) and the time domain (length, fixed taps, largest tap); the cabinet response starts
from noise of the script's own generator and is held to an energy-decay profile and a colour.
Nothing is measured or taken from elsewhere. The script is deterministic (no outside packages);
it prints how far each result lies from its targets.

    tools/rotary/make_rotary_responses.py [output.cpp]
"""

import cmath
import math
import os
import sys

BASE = 44100.0
RATES = [44100, 48000, 88200, 96000, 176400, 192000]


def fft(x, inverse=False):
    """Iterative radix-2 transform of a list of complex numbers (length a power of two)."""
    n = len(x)
    a = list(x)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    length = 2
    sign = 1.0 if inverse else -1.0
    while length <= n:
        w = cmath.exp(complex(0.0, sign * 2.0 * math.pi / length))
        half = length // 2
        twiddles = [1.0 + 0j]
        for _ in range(half - 1):
            twiddles.append(twiddles[-1] * w)
        for start in range(0, n, length):
            for k in range(half):
                u = a[start + k]
                v = a[start + k + half] * twiddles[k]
                a[start + k] = u + v
                a[start + k + half] = u - v
        length <<= 1
    if inverse:
        a = [v / n for v in a]
    return a


def interpolate_db(points, f):
    """Piecewise linear in dB over log frequency, flat beyond the ends."""
    if f <= points[0][0]:
        return points[0][1]
    for (f0, g0), (f1, g1) in zip(points, points[1:]):
        if f <= f1:
            t = (math.log(f) - math.log(f0)) / (math.log(f1) - math.log(f0))
            return g0 + t * (g1 - g0)
    return points[-1][1]


def response_db(taps, f, rate=BASE):
    w = 2.0 * math.pi * f / rate
    s = sum(t * cmath.exp(complex(0.0, -w * n)) for n, t in enumerate(taps))
    return 20.0 * math.log10(max(abs(s), 1e-12))


def minimum_phase(magnitudes, n):
    """Minimum-phase spectrum of a magnitude given on all n bins (real cepstrum folding)."""
    logs = [complex(math.log(max(m, 1e-9)), 0.0) for m in magnitudes]
    cep = fft(logs, inverse=True)
    folded = [cep[0]] + [2.0 * cep[k] for k in range(1, n // 2)] + [cep[n // 2]] + [0j] * (n // 2 - 1)
    spectrum = fft(folded)
    return [cmath.exp(v) for v in spectrum]


class FirDesign:
    def __init__(self, name, count, points, first, largest_index, largest_value, free):
        self.name = name
        self.count = count
        self.points = points  # the magnitude targets (Hz, dB) at 44.1 kHz
        self.first = first
        self.largest_index = largest_index
        self.largest_value = largest_value
        self.free = free  # extra shape points between the targets (Hz, dB), may be moved


def design_fir(d, size=2048, rounds=6, iterations=60):
    shape = sorted(d.points + d.free)
    correction = {f: 0.0 for f, _ in d.points}
    taps = None
    for _ in range(rounds):
        curve = [(f, g + correction.get(f, 0.0)) for f, g in shape]
        mags = []
        for k in range(size):
            kk = k if k <= size // 2 else size - k
            f = max(kk * BASE / size, 1.0)
            mags.append(10.0 ** (interpolate_db(curve, f) / 20.0))
        spectrum = minimum_phase(mags, size)
        h = [v.real for v in fft(spectrum, inverse=True)]
        # Move the largest tap to its place, with its sign.
        peak = max(range(d.count), key=lambda i: abs(h[i]))
        shift = d.largest_index - peak
        h = [h[(i - shift) % size] if 0 <= i - shift < size else 0.0 for i in range(size)]
        if (h[d.largest_index] < 0.0) != (d.largest_value < 0.0):
            h = [-v for v in h]
        for _ in range(iterations):
            # Time domain: length, fixed first taps, the largest tap and the bound of the others.
            limit = abs(d.largest_value) * 0.995
            h = [(max(-limit, min(limit, v)) if i < d.count else 0.0) for i, v in enumerate(h)]
            for i, v in enumerate(d.first):
                h[i] = v
            h[d.largest_index] = d.largest_value
            spectrum = fft([complex(v, 0.0) for v in h])
            spectrum = [m * (s / abs(s) if abs(s) > 1e-12 else 1.0) for m, s in zip(mags, spectrum)]
            h = [v.real for v in fft(spectrum, inverse=True)]
        limit = abs(d.largest_value) * 0.995
        h = [(max(-limit, min(limit, v)) if i < d.count else 0.0) for i, v in enumerate(h)]
        for i, v in enumerate(d.first):
            h[i] = v
        h[d.largest_index] = d.largest_value
        taps = h[: d.count]
        for f, g in d.points:
            correction[f] += 0.8 * (g - response_db(taps, f))
    # Alternately onto the points (least squares) and back under the largest tap.
    limit = abs(d.largest_value) * 0.995
    for _ in range(12):
        taps = least_squares_points(taps, d)
        taps = [v if i == d.largest_index or i < len(d.first) else max(-limit, min(limit, v))
                for i, v in enumerate(taps)]
    return taps


def solve(matrix, rhs):
    """Gaussian elimination with partial pivoting."""
    n = len(rhs)
    m = [row[:] + [rhs[i]] for i, row in enumerate(matrix)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c and m[c][c] != 0.0:
                k = m[r][c] / m[c][c]
                for j in range(c, n + 1):
                    m[r][j] -= k * m[c][j]
    return [m[i][n] / m[i][i] for i in range(n)]


def least_squares_points(taps, d):
    """The smallest change of the free taps (all but the fixed first taps and the largest) that
    puts the response exactly on the magnitude points, each keeping its phase."""
    fixed = set(range(len(d.first))) | {d.largest_index}
    free = [i for i in range(d.count) if i not in fixed]
    rows, residual = [], []
    for f, g in d.points:
        w = 2.0 * math.pi * f / BASE
        s = sum(t * cmath.exp(complex(0.0, -w * n)) for n, t in enumerate(taps))
        want = 10.0 ** (g / 20.0) * s / abs(s)
        r = want - s
        rows.append([math.cos(w * n) for n in free])
        residual.append(r.real)
        rows.append([-math.sin(w * n) for n in free])
        residual.append(r.imag)
    gram = [[sum(a * b for a, b in zip(ri, rj)) for rj in rows] for ri in rows]
    y = solve(gram, residual)
    out = list(taps)
    for k, n in enumerate(free):
        out[n] += sum(y[j] * rows[j][k] for j in range(len(rows)))
    return out


def resample(taps, rate, count):
    """The band-limited response through the 44.1 kHz taps, sampled at the rate."""
    out = []
    ratio = BASE / rate
    for n in range(count):
        t = n * ratio
        if abs(t - round(t)) < 1e-12 and 0 <= round(t) < len(taps):
            out.append(taps[int(round(t))])
            continue
        s = 0.0
        for k, v in enumerate(taps):
            x = math.pi * (t - k)
            s += v * math.sin(x) / x
        out.append(s)
    return out


COUNTS = {
    "HornA": [100, 108, 200, 217, 400, 435],
    "HornB": [300, 326, 600, 653, 1200, 1306],
    "HornC": [307, 334, 614, 668, 1228, 1336],
    "DrumA": [200, 217, 400, 435, 800, 870],
}

DESIGNS = [
    FirDesign("HornA", 100, [(50, 4.0), (400, -6.0), (2000, 9.0), (8000, -13.0), (10000, -22.0)],
              [-0.0015, 0.0886, 0.2483, 0.3083, 0.2905], 3, 0.3083,
              [(20, 4.0), (150, 2.0), (1000, 2.0), (4000, 0.0), (16000, -30.0)]),
    FirDesign("HornB", 300, [(50, -20.0), (400, -8.0), (800, 7.0), (2000, 12.5), (10000, -21.0)],
              [0.1959, 0.3270, 0.3282, 0.2478, 0.1253], 2, 0.3282,
              [(20, -30.0), (1300, 9.0), (4000, 2.0), (16000, -30.0)]),
    FirDesign("HornC", 307,
              [(50, -17.0), (400, 2.0), (800, 6.0), (2000, 13.0), (5000, -7.0), (8000, -23.0), (10000, -38.0)],
              [-0.0032, -0.0076, -0.0122, -0.0164, -0.0199], 34, -0.3241,
              [(20, -28.0), (1300, 9.0), (3000, 6.0), (16000, -45.0)]),
    FirDesign("DrumA", 200,
              [(50, 14.0), (200, 18.0), (400, 3.0), (1000, -4.0), (3000, -12.5), (5000, -25.0), (10000, -31.0)],
              [-0.0001, -0.0004, -0.0009, -0.0015, -0.0022], 52, -0.1076,
              [(20, 12.0), (120, 17.0), (280, 14.0), (16000, -35.0)]),
]

# Cabinet response.
CAB_LENGTH = 4778
CAB_FIRST = [-0.1365, 0.2942, 0.2410, 0.4566, 0.2349, 0.8331]
CAB_PEAK = 53
CAB_DECAY = [(0.015, -10.0), (0.037, -20.0), (0.080, -30.0), (0.102, -40.0)]
CAB_COLOUR = [(200, 8.0), (1000, 10.0), (4000, -17.0), (12000, -24.0)]


class Noise:
    """Linear congruential generator, uniform in -1..1, the same on every machine."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 2147483648.0 - 1.0


def band_edges(f):
    return f / 2.0 ** (1.0 / 6.0), f * 2.0 ** (1.0 / 6.0)


def colour_db(h, f, size=8192):
    """Band power of the response around f (a third of an octave) at unit energy, in dB."""
    energy = sum(v * v for v in h)
    lo, hi = band_edges(f)
    k0 = int(math.ceil(lo * size / BASE))
    k1 = int(math.floor(hi * size / BASE))
    total = 0.0
    for k in range(k0, k1 + 1):
        w = 2.0 * math.pi * k / size
        c = cmath.exp(complex(0.0, -w))
        z = 1.0 + 0j
        s = 0j
        for v in h:
            s += v * z
            z *= c
        total += abs(s) ** 2
    return 10.0 * math.log10(total / (k1 - k0 + 1) / energy)


def decay_db(h, t):
    energy = [0.0] * (len(h) + 1)
    for i in range(len(h) - 1, -1, -1):
        energy[i] = energy[i + 1] + h[i] * h[i]
    return 10.0 * math.log10(energy[int(round(t * BASE))] / energy[0])


def target_decay(t):
    knots = [(0.0, 0.0)] + CAB_DECAY + [(CAB_LENGTH / BASE, -70.0)]
    for (t0, d0), (t1, d1) in zip(knots, knots[1:]):
        if t <= t1:
            return d0 + (t - t0) / (t1 - t0) * (d1 - d0)
    return knots[-1][1]


def design_cabinet(size=8192, iterations=40):
    noise = Noise(0x5EED1E5)
    h = [noise.next() for _ in range(CAB_LENGTH)]
    window = 64
    # Energy still to come at each window start, as a fraction of the total.
    remaining = [10.0 ** (target_decay(i / BASE) / 10.0) for i in range(0, CAB_LENGTH + window, window)]
    colour_points = [(20, 4.0), (200, 8.0), (500, 12.0), (1000, 10.0), (1800, 6.0), (2600, -4.0),
                     (4000, -17.0), (8000, -22.0), (12000, -24.0), (20000, -30.0)]
    centres = []
    f = 25.0
    while f < 20000.0:
        centres.append(f)
        f *= 2.0 ** (1.0 / 3.0)
    for _ in range(iterations):
        # Time: energy per window along the decay, scaled to what the fixed opening holds.
        for i, v in enumerate(CAB_FIRST):
            h[i] = v
        h[CAB_PEAK] = 1.0
        head = sum(v * v for v in h[:window])
        total = head / (remaining[0] - remaining[1])
        for w in range(1, (CAB_LENGTH + window - 1) // window):
            a, b = w * window, min(CAB_LENGTH, (w + 1) * window)
            want = total * (remaining[w] - remaining[w + 1]) if w + 1 < len(remaining) else 0.0
            have = sum(v * v for v in h[a:b])
            if have > 0.0:
                g = math.sqrt(max(want, 0.0) / have)
                for i in range(a, b):
                    h[i] *= g
        for i in range(CAB_LENGTH):
            if i != CAB_PEAK:
                h[i] = max(-0.97, min(0.97, h[i]))
        # Frequency: band powers brought to the colour, the fine structure kept.
        spectrum = fft([complex(v, 0.0) for v in h] + [0j] * (size - CAB_LENGTH))
        energy = sum(abs(s) ** 2 for s in spectrum) / size
        gains = [1.0] * (size // 2 + 1)
        for c in centres:
            lo, hi = band_edges(c)
            k0 = max(1, int(math.ceil(lo * size / BASE)))
            k1 = min(size // 2, int(math.floor(hi * size / BASE)))
            if k1 < k0:
                continue
            have = sum(abs(spectrum[k]) ** 2 for k in range(k0, k1 + 1)) / (k1 - k0 + 1) / energy
            want = 10.0 ** (interpolate_db(colour_points, c) / 10.0)
            g = math.sqrt(want / max(have, 1e-20))
            for k in range(k0, k1 + 1):
                gains[k] = g
        for k in range(size):
            kk = k if k <= size // 2 else size - k
            spectrum[k] *= gains[kk]
        h = [v.real for v in fft(spectrum, inverse=True)][:CAB_LENGTH]
    for i, v in enumerate(CAB_FIRST):
        h[i] = v
    h[CAB_PEAK] = 1.0
    for i in range(CAB_LENGTH):
        if i != CAB_PEAK:
            h[i] = max(-0.97, min(0.97, h[i]))
    return h


def c_array(name, values):
    lines = ["const float %s[%d] = {" % (name, len(values))]
    row = []
    for v in values:
        text = "%.9g" % v if abs(v) >= 1e-30 else "0"
        if "." not in text and "e" not in text:
            text += ".0"
        row.append(text + "f")
        if len(row) == 6:
            lines.append("    " + ", ".join(row) + ",")
            row = []
    if row:
        lines.append("    " + ", ".join(row) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "..", "engine", "effects", "modulation", "RotaryResponseData.cpp")
    parts = []
    table = []
    for d in DESIGNS:
        base = design_fir(d)
        print("%s (%d taps at 44.1 kHz):" % (d.name, d.count))
        for f, g in d.points:
            got = response_db(base, f)
            print("  %6.0f Hz  target %6.1f dB  got %6.2f dB  off %+.2f" % (f, g, got, got - g))
        peak = max(range(len(base)), key=lambda i: abs(base[i]))
        print("  largest tap %d (%.4f), first taps %s" % (peak, base[peak], ", ".join("%.4f" % v for v in base[:5])))
        row = []
        for rate, count in zip(RATES, COUNTS[d.name]):
            taps = base if rate == 44100 else resample(base, rate, count)
            name = "rotary%s%d" % (d.name, rate)
            parts.append(c_array(name, taps))
            row.append("{%d, %d, %s}" % (rate, count, name))
        table.append("    {" + ", ".join(row) + "},")
    cab = design_cabinet()
    print("Cabinet (%d samples at 44.1 kHz):" % CAB_LENGTH)
    print("  first samples %s, largest %d (%.4f)" % (
        ", ".join("%.4f" % v for v in cab[:6]), max(range(CAB_LENGTH), key=lambda i: abs(cab[i])), 1.0))
    for t, g in CAB_DECAY:
        got = decay_db(cab, t)
        print("  decay at %5.1f ms  target %6.1f dB  got %6.2f dB  off %+.2f" % (t * 1000, g, got, got - g))
    for f, g in CAB_COLOUR:
        got = colour_db(cab, f)
        print("  colour at %6.0f Hz  target %6.1f dB  got %6.2f dB  off %+.2f" % (f, g, got, got - g))
    parts.append(c_array("rotaryCabinetResponseSamples", cab))
    text = ["// Generated by tools/rotary/make_rotary_responses.py; do not edit.",
            '#include "engine/effects/modulation/RotaryResponses.h"', "", "namespace zeq", "{", "", "namespace", "{", ""]
    text += [p + "\n" for p in parts]
    text += ["} // namespace", "",
             "const RotaryResponseTaps rotaryResponseTable[rotaryResponseCount][rotaryResponseRateCount] = {"]
    text += table
    text += ["};", "", "const float* const rotaryCabinetResponse = rotaryCabinetResponseSamples;", "",
             "} // namespace zeq", ""]
    with open(out_path, "w", newline="\n") as f:
        f.write("\n".join(text))


if __name__ == "__main__":
    main()
