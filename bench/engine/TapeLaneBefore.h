/*
 * Steps several tape machines at once, one per SIMD lane, and hands the loops out through a table
 * of function pointers. A machine sample goes onto the tape, is read back by the heads together
 * with feedback, then passes drive, encoder, record stage, decoder and playback head into the
 * output history. Each stage loads its lanes from the pack when it is built, works on its own
 * copies and writes the changed state back in save, so a chunk that skips save loses its progress;
 * tape, history and ring samples go straight through pointers instead. The implicit stages are
 * solved by Newton steps under a lane mask, so a lane that has settled stays put while its
 * neighbours go on.
 */
#pragma once

// The tape lane kernels as they stood before the drive's and the gate's tanh took their short
// ways, the gathers were built in registers and the divisions by 1 were left out: the reference
// level of the lane benchmarks, which check that the current kernels give the same bits.
// Include only from sources compiled for one level (a name ending in Avx2.cpp for AVX2).
// A verbatim copy: its warnings stay as they were.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "engine/tape/NoiseReduction.h"
#include "engine/tape/TapeLaneKernels.h"
#include "engine/tape/TapeLanePack.h"
#include "utils/simd/SimdBatch.h"

#include <cstdint>

namespace zeqbench::tape_lanes_before
{

using namespace zeq;

using simd::DoubleMask;
using simd::Doubles;
using simd::roundToFloat;

// The tanh of the lanes as it stood: both branches whenever a lane is small.
template <class A> inline simd::Doubles<A> tanhLanes(simd::Doubles<A> in) noexcept
{
    using V = simd::Doubles<A>;
    using Bits = xsimd::batch<std::int64_t, A>;
    using Reduction = xsimd::kernel::detail::exp_reduction<double, A, xsimd::kernel::detail::exp_tag>;
    // Not-a-number lanes run as 0 so that the exponent arithmetic below has a finite input; the
    // last select returns their original value.
    const simd::DoubleMask<A> nan = xsimd::isnan(in);
    // At 20 the result already rounds to 1 in double precision, so the clamp loses nothing, and it
    // bounds the exponent used below.
    const V self = xsimd::select(nan, V(0.0), xsimd::min(xsimd::max(in, V(-20.0)), V(20.0)));
    const V one(1.0);
    const V x = xsimd::abs(self);
    // Below 0.625 the formula 1 - 2 / (1 + e^(2x)) would subtract nearly equal numbers and lose
    // digits, so those lanes take the library's small-argument kernel.
    const simd::DoubleMask<A> small = x < (V(5.0) / V(8.0));
    const V sign = xsimd::bitofsign(self);
    V z = one;
    if (xsimd::any(small))
        z = xsimd::kernel::detail::tanh_kernel<V>::tanh(x);
    // exp(2|x|) for 0 <= 2|x| <= 40, reduced as the library reduces it; its exponent k is a whole
    // number from 0 to 58, so k + 1.5 * 2^52 holds k in its low bits.
    V hi, lo, r;
    const V k = Reduction::reduce(x + x, hi, lo, r);
    // c is e to the power of the remainder r; the factor 2^k is multiplied in afterwards.
    const V c = Reduction::finalize(r, Reduction::approx(r), hi, lo);
    const V shifter(6755399441055744.0);
    const Bits whole = xsimd::bitwise_cast<Bits>(k + shifter) - xsimd::bitwise_cast<Bits>(shifter);
    // Builds 2^k directly from its bits: the biased exponent is moved above the 52 mantissa bits.
    // For k = 3 the exponent field is 1026, which reads as 8.0.
    const V twoToK = xsimd::bitwise_cast<V>((whole + Bits(1023)) << 52);
    // For |x| = 1, e^2 is 7.389 and 1 - 2 / 8.389 gives 0.7616. The fused multiply-add rounds only
    // once.
    const V big = xsimd::fma(V(-2.0), one / (one + c * twoToK), one);
    // Both branches worked on |x|; the exclusive or puts the sign bit back.
    return xsimd::select(nan, in, xsimd::select(small, z, big) ^ sign);
}

// Reads the first laneCount values; the array must be aligned for the register of A.
template <class A> inline Doubles<A> get(const LaneValues& l) noexcept
{
    return Doubles<A>::load_aligned(l.v);
}

template <class A> inline void put(LaneValues& l, Doubles<A> v) noexcept
{
    v.store_aligned(l.v);
}

// One value per lane, read through a per-lane pointer, for the first `used` lanes; the lanes
// beyond (spare copies of lane 0) take lane 0's value.
template <class A>
inline Doubles<A> gather(double* const* base, const std::uint64_t* index,
                         std::size_t used = simd::laneCount<A>) noexcept
{
    // The buffer has maxTapeLanes places, so a register may not hold more lanes than that. used
    // must be at least 1, because lane 0 supplies the spare lanes.
    alignas(32) double values[maxTapeLanes];
    for (std::size_t l = 0; l < used; ++l)
        values[l] = base[l][index[l]];
    for (std::size_t l = used; l < simd::laneCount<A>; ++l)
        values[l] = values[0];
    return Doubles<A>::load_aligned(values);
}

// The first `used` lanes written through their pointers (spare lanes would write lane 0's value
// again).
template <class A>
inline void scatter(double* const* base, const std::uint64_t* index, Doubles<A> v,
                    std::size_t used = simd::laneCount<A>) noexcept
{
    alignas(32) double values[maxTapeLanes];
    v.store_aligned(values);
    // Stopping at used keeps the pointers and indices of spare lanes from being read at all.
    for (std::size_t l = 0; l < used; ++l)
        base[l][index[l]] = values[l];
}

// ----- record stage ------------------------------------------------------------------------------

template <class A> struct RecordStage
{
    using V = Doubles<A>;

    // The gate is one flag for all lanes, while the other settings are held per lane.
    explicit RecordStage(const RecordStageLanes& s) noexcept
        : magnetisation(get<A>(s.magnetisation)), step(get<A>(s.step)), envelope(get<A>(s.envelope)),
          noiseGain(get<A>(s.noiseGain)), sampleRate(get<A>(s.sampleRate)), resistance(get<A>(s.resistance)),
          damping(get<A>(s.damping)), k2(get<A>(s.k2)), k2d(get<A>(s.k2d)),
          envelopeCoefficient(get<A>(s.envelopeCoefficient)), gate(s.noiseGate)
    {
    }

    // The remaining members are settings that process does not change. noiseGain is written too,
    // because machineLoop replaces it for each sample.
    void save(RecordStageLanes& s) const noexcept
    {
        put<A>(s.magnetisation, magnetisation);
        put<A>(s.step, step);
        put<A>(s.envelope, envelope);
        put<A>(s.noiseGain, noiseGain);
    }

    // x: the sample; noise: the ungated hiss drawn for it (single-precision values).
    V process(V x, V noise) noexcept
    {
        // With the gate on, the hiss follows the signal: a one-pole envelope of |x| is scaled by
        // 100 and bent by tanh, so an envelope of 0.01 lets 76 % of the hiss through and an
        // envelope of 0 none. The rounding to float after each step is part of the result; leaving
        // one out changes the bits.
        if (gate)
        {
            const V c = envelopeCoefficient;
            const V magnitude = xsimd::abs(roundToFloat<A>(x));
            envelope = roundToFloat<A>((V(1.0) - c) * magnitude + c * envelope);
            const V shaped = roundToFloat<A>(tanhLanes<A>(roundToFloat<A>(V(100.0) * envelope)));
            noise = roundToFloat<A>(noise * shaped);
        }
        const V h = x + noiseGain * noise;

        const V M = magnetisation;
        const V p4(0.0224778046);
        // Four times p4, the factor of the derivative of p4 * z^4.
        const V d3(0.0899112184);
        const V tiny(1e-16);
        // The polynomial p4 * M^4 + k2 * M^2 at the old magnetisation, the fixed end of the
        // difference taken in the loop.
        const V pM = p4 * M * M * M * M + k2 * M * M;
        // The unknown y is the change of magnetisation over this sample. The previous change is
        // the first guess, which saves rounds when the signal moves smoothly.
        V y = step;
        DoubleMask<A> active(true);
        for (int i = 0; i < 10; ++i)
        {
            const V z = M + y;
            // u is the slope of the polynomial between M and M + y. tiny keeps the quotient finite
            // at y = 0, where a zero difference gives 0 and not 0 / 0.
            const V u = (p4 * z * z * z * z + k2 * z * z - pM) / (y + tiny);
            const V F = h - u - damping * y;
            // The derivative of u + damping * y with respect to y, so that F / D is the Newton
            // correction towards u + damping * y = h.
            const V D = (d3 * z * z * z + k2d * z - u) / (y + tiny) + damping + tiny;
            const V correction = F / D;
            // The correction is applied before the lane is tested, so a lane's last small
            // correction still counts. Afterwards its value is frozen, and its result does not
            // depend on how many rounds the other lanes need. A not-a-number correction fails the
            // comparison and ends its lane too.
            y = xsimd::select(active, y + correction, y);
            active = active && (xsimd::abs(correction) > V(1e-6));
            if (!xsimd::any(active))
                break;
        }
        step = y;
        magnetisation = M + y;

        // The output is the rate of change, sampleRate * y, divided by a factor that grows with
        // the new magnetisation: at M = 1, q is 1.55 and the divisor is 2.4025 times the
        // resistance.
        const V M2 = magnetisation * magnetisation;
        const V q = V(1.0) + V(0.5) * M2 + V(0.05) * M2 * M2;
        return sampleRate * y / (resistance * q * q);
    }

    V magnetisation, step, envelope, noiseGain;
    V sampleRate, resistance, damping, k2, k2d, envelopeCoefficient;
    bool gate;
};

// ----- playback head -----------------------------------------------------------------------------

template <class A> struct FifthOrder
{
    using V = Doubles<A>;

    // There are six b but only five a: the feedback set leaves out the leading coefficient, which
    // process takes as 1.
    explicit FifthOrder(const FifthOrderLanes& s) noexcept
    {
        for (int i = 0; i < 6; ++i)
            b[i] = get<A>(s.b[i]);
        for (int i = 0; i < 5; ++i)
        {
            a[i] = get<A>(s.a[i]);
            x[i] = get<A>(s.x[i]);
            y[i] = get<A>(s.y[i]);
        }
    }

    // Only the histories are written back; the coefficients are read-only here.
    void save(FifthOrderLanes& s) const noexcept
    {
        for (int i = 0; i < 5; ++i)
        {
            put<A>(s.x[i], x[i]);
            put<A>(s.y[i], y[i]);
        }
    }

    V process(V in) noexcept
    {
        const V out = b[0] * in + b[1] * x[0] + b[2] * x[1] + b[3] * x[2] + b[4] * x[3] + b[5] * x[4] -
                      a[0] * y[0] - a[1] * y[1] - a[2] * y[2] - a[3] * y[3] - a[4] * y[4];
        // Shifts from the oldest end. Counting upwards would copy x[0] and y[0] into every place.
        for (int i = 4; i > 0; --i)
        {
            x[i] = x[i - 1];
            y[i] = y[i - 1];
        }
        x[0] = in;
        y[0] = out;
        return out;
    }

    V b[6], a[5], x[5], y[5];
};

// Filters the signal in three stages (fifth order, first order, fifth order) and then smears it
// with a recursive average whose far end is read from a ring per lane. The rings belong to the
// caller; this object only borrows the pointers.
template <class A> struct PlaybackHead
{
    using V = Doubles<A>;
    // Each lane's ring must hold this many doubles and its indices must start below it; both go
    // back to 0 after 611.
    static constexpr std::uint32_t ringSize = 612;

    explicit PlaybackHead(const PlaybackHeadLanes& s) noexcept
        : spacing(s.spacing), width(s.width), tb0(get<A>(s.thicknessB0)), tb1(get<A>(s.thicknessB1)),
          ta1(get<A>(s.thicknessA1)), tx1(get<A>(s.thicknessX1)), ty1(get<A>(s.thicknessY1)), c0(get<A>(s.c0)),
          c1(get<A>(s.c1)), c2(get<A>(s.c2)), a1(get<A>(s.a1)), a2(get<A>(s.a2)), input(get<A>(s.input)),
          delayed(get<A>(s.delayed)), delayedMore(get<A>(s.delayedMore)), y1(get<A>(s.y1)), y2(get<A>(s.y2)),
          enabled(s.enabled), used(s.used < simd::laneCount<A> ? s.used : simd::laneCount<A>)
    {
        for (std::size_t l = 0; l < maxTapeLanes; ++l)
        {
            ring[l] = s.ring[l];
            writeIndex[l] = s.writeIndex[l];
            readIndex[l] = s.readIndex[l];
        }
    }

    // The ring samples need no saving, since process writes them in place, but the indices must go
    // back or the next chunk would read at the wrong distance.
    void save(PlaybackHeadLanes& s) const noexcept
    {
        spacing.save(s.spacing);
        width.save(s.width);
        put<A>(s.thicknessX1, tx1);
        put<A>(s.thicknessY1, ty1);
        put<A>(s.input, input);
        put<A>(s.delayed, delayed);
        put<A>(s.delayedMore, delayedMore);
        put<A>(s.y1, y1);
        put<A>(s.y2, y2);
        for (std::size_t l = 0; l < maxTapeLanes; ++l)
        {
            s.writeIndex[l] = writeIndex[l];
            s.readIndex[l] = readIndex[l];
        }
    }

    V process(V x) noexcept
    {
        // A disabled head returns its input and moves no filter state, ring or index.
        if (!enabled)
            return x;
        V v = spacing.process(x);
        // First-order filter between the two fifth-order ones. Its input v has to be kept in tx1
        // before v is overwritten with the width filter's result.
        const V t = tb0 * v + tb1 * tx1 - ta1 * ty1;
        tx1 = v;
        ty1 = t;
        v = width.process(t);

        // Azimuth: the leaky running average with its fractional end, read from each lane's ring.
        alignas(32) double older[maxTapeLanes];
        alignas(32) double old[maxTapeLanes];
        alignas(32) double now[maxTapeLanes];
        v.store_aligned(now);
        for (std::size_t l = 0; l < used; ++l)
        {
            // Both delayed samples are read before the new one is stored, so a write index that
            // meets a read index still yields the old sample. The second is the next newer one:
            // for r = 611 it lies at index 0.
            const std::uint32_t r = readIndex[l];
            const std::uint32_t r1 = r + 1 == ringSize ? 0 : r + 1;
            older[l] = ring[l][r];
            old[l] = ring[l][r1];
            ring[l][writeIndex[l]] = now[l];
            readIndex[l] = r1;
            writeIndex[l] = writeIndex[l] + 1 == ringSize ? 0 : writeIndex[l] + 1;
        }
        // Spare lanes have no ring of their own to read or write; copying lane 0 keeps their
        // arithmetic the same as lane 0's.
        for (std::size_t l = used; l < simd::laneCount<A>; ++l)
        {
            older[l] = older[0];
            old[l] = old[0];
        }
        delayedMore = V::load_aligned(older);
        delayed = V::load_aligned(old);
        input = v;
        const V y = c0 * v + c1 * delayed + c2 * delayedMore - a1 * y1 - a2 * y2;
        // y2 must take the old y1 before y1 is replaced.
        y2 = y1;
        y1 = y;
        return y;
    }

    FifthOrder<A> spacing, width;
    V tb0, tb1, ta1, tx1, ty1;
    V c0, c1, c2, a1, a2, input, delayed, delayedMore, y1, y2;
    double* ring[maxTapeLanes];
    std::uint32_t writeIndex[maxTapeLanes];
    std::uint32_t readIndex[maxTapeLanes];
    bool enabled;
    std::size_t used;
};

// ----- noise reduction ---------------------------------------------------------------------------

template <class A> struct Emphasis
{
    using V = Doubles<A>;

    // x1 and y1 are the committed history, x and y the values of the latest trial.
    explicit Emphasis(const EmphasisLanes& s) noexcept
        : x1(get<A>(s.x1)), x(get<A>(s.x)), y1(get<A>(s.y1)), y(get<A>(s.y)), b0(get<A>(s.b0)), b1(get<A>(s.b1)),
          a0(get<A>(s.a0)), a1(get<A>(s.a1))
    {
    }

    void save(EmphasisLanes& s) const noexcept
    {
        put<A>(s.x1, x1);
        put<A>(s.x, x);
        put<A>(s.y1, y1);
        put<A>(s.y, y);
    }

    // Reads only the committed history, so it may be repeated for one sample with different
    // inputs; nothing advances until commit. a0 is a divisor and must not be 0.
    V evaluate(V u) noexcept
    {
        x = u;
        y = (b0 * x + b1 * x1 - a1 * y1) / a0;
        return y;
    }

    void commit() noexcept
    {
        x1 = x;
        y1 = y;
    }

    // Evaluate and commit at once.
    V filter(V u) noexcept
    {
        const V out = evaluate(u);
        commit();
        return out;
    }

    V x1, x, y1, y, b0, b1, a0, a1;
};

// An integrating level detector: s is the committed state and v the step waiting to be added.
// Trials compute steps from s without changing it.
template <class A> struct Detector
{
    using V = Doubles<A>;

    explicit Detector(const DetectorLanes& d) noexcept
        : s(get<A>(d.s)), v(get<A>(d.v)), a(get<A>(d.a)), b(get<A>(d.b)), k(get<A>(d.k))
    {
    }

    void save(DetectorLanes& d) const noexcept
    {
        put<A>(d.s, s);
        put<A>(d.v, v);
    }

    // The step the detector would store for x.
    V stepFor(V x) const noexcept { return xsimd::abs(x) * a + s * b; }
    // Takes the state halfway through the step: with s = 2, step = 1 and k = 1 the level is 2.5,
    // and committing that step then moves s to 3.
    V level(V step) const noexcept { return (V(0.5) * step + s) * k; }
    // v is not cleared, so this must run once per sample, after the final step has been stored.
    void commit() noexcept { s = s + v; }

    V s, v, a, b, k;
};

// A level-dependent gain: the detector's level chooses a point on a three-piece curve, and x is
// scaled by the curve's value over that level.
template <class A> struct Curve
{
    using V = Doubles<A>;

    explicit Curve(const CurveLanes& c) noexcept
        : c0(get<A>(c.c0)), c1(get<A>(c.c1)), c2(get<A>(c.c2)), c3(get<A>(c.c3)), lowerKnee(get<A>(c.lowerKnee)),
          upperKnee(get<A>(c.upperKnee)), ceiling(get<A>(c.ceiling)), topSlope(get<A>(c.topSlope)),
          detector(c.detector)
    {
    }

    // The detector is the only part that changes.
    void save(CurveLanes& c) const noexcept { detector.save(c.detector); }

    // The curve's output for x with the detector step it would store (written to step).
    V applyTrial(V x, V& step) const noexcept
    {
        step = detector.stepFor(x);
        // The detector's level times the square root of 2, using the step of this very x, so the
        // gain reacts without a sample of delay.
        const V L = (V(0.5) * step + detector.s) * detector.k * V(1.4142135623730951);
        const V cubic = ((c3 * L + c2) * L + c1) * L + c0;
        const V top = (L - upperKnee) * topSlope + ceiling;
        // Below the lower knee the curve is L itself, so the gain is about 1; between the knees it
        // is the cubic, and above them a straight line that starts from ceiling at the upper knee.
        const V f = xsimd::select(L < lowerKnee, L, xsimd::select(L <= upperKnee, cubic, top));
        // The small addend makes silence give 0 instead of 0 / 0.
        return f * x / (L + V(1e-16));
    }

    // Stores the step in all lanes, with no mask; the detector still has to be committed.
    V apply(V x) noexcept { return applyTrial(x, detector.v); }

    V c0, c1, c2, c3, lowerKnee, upperKnee, ceiling, topSlope;
    Detector<A> detector;
};

template <class A> struct Band
{
    using V = Doubles<A>;

    explicit Band(const BandLanes& s) noexcept
        : b0(get<A>(s.b0)), b1(get<A>(s.b1)), b2(get<A>(s.b2)), a1(get<A>(s.a1)), a2(get<A>(s.a2)),
          x0(get<A>(s.x0)), x1(get<A>(s.x1)), x2(get<A>(s.x2)), y0(get<A>(s.y0)), y1(get<A>(s.y1)),
          y2(get<A>(s.y2))
    {
    }

    void save(BandLanes& s) const noexcept
    {
        put<A>(s.x0, x0);
        put<A>(s.x1, x1);
        put<A>(s.x2, x2);
        put<A>(s.y0, y0);
        put<A>(s.y1, y1);
        put<A>(s.y2, y2);
    }

    // Leaves the band untouched. The caller stores the input and output in x0 and y0, and commit
    // then moves them into the history.
    V outputFor(V input) const noexcept { return b1 * x1 + b0 * input + b2 * x2 - a1 * y1 - a2 * y2; }

    void commit() noexcept
    {
        // The older places are filled first; the other order would lose the values at distance 1.
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }

    V b0, b1, b2, a1, a2, x0, x1, x2, y0, y1, y2;
};

// Adds three filtered and level-shaped bands to the signal. Encoding is direct; decoding searches
// for the input whose encoding equals the given sample.
template <class A> struct TypeA
{
    using V = Doubles<A>;
    using M = DoubleMask<A>;

    explicit TypeA(const TypeALanes& s) noexcept
        : bands{Band<A>(s.bands[0]), Band<A>(s.bands[1]), Band<A>(s.bands[2])},
          curves{Curve<A>(s.curves[0]), Curve<A>(s.curves[1]), Curve<A>(s.curves[2])},
          lastDecoded(get<A>(s.lastDecoded))
    {
    }

    void save(TypeALanes& s) const noexcept
    {
        for (int i = 0; i < 3; ++i)
        {
            bands[i].save(s.bands[i]);
            curves[i].save(s.curves[i]);
        }
        put<A>(s.lastDecoded, lastDecoded);
    }

    // A trial encoding; the trial values (band inputs and outputs, detector steps) are written
    // only in the lanes of keep.
    V encode(V x, M keep) noexcept
    {
        constexpr double gains[3] = {2.52985696, 2.23676129, 1.78603319};
        V c[3];
        for (int i = 0; i < 3; ++i)
        {
            // The band's own gain comes before its filter, so the filter history holds scaled
            // input.
            const V in = x * V(gains[i]);
            const V out = bands[i].outputFor(in);
            V step;
            c[i] = curves[i].applyTrial(out, step);
            // Lanes outside keep retain the trial values of their last active round, which are the
            // ones commit will use.
            bands[i].x0 = xsimd::select(keep, in, bands[i].x0);
            bands[i].y0 = xsimd::select(keep, out, bands[i].y0);
            curves[i].detector.v = xsimd::select(keep, step, curves[i].detector.v);
        }
        // The order of the additions decides the last bits, so regrouping them would break a
        // bit-exact comparison.
        return ((c[0] + x) + c[1]) + c[2];
    }

    // Belongs once after the last trial of a sample; a commit between trials would make them start
    // from different histories.
    void commit() noexcept
    {
        for (int i = 0; i < 3; ++i)
        {
            bands[i].commit();
            curves[i].detector.commit();
        }
    }

    V encodeStep(V x) noexcept
    {
        const V y = encode(x, M(true));
        commit();
        return y;
    }

    V decode(V y) noexcept
    {
        // The previous solution is the first guess, since neighbouring samples tend to be close.
        V J = lastDecoded;
        M active(true);
        for (int iteration = 0; iteration < 3; ++iteration)
        {
            const V E0 = encode(J, active);
            const V r = y - E0;
            // A second encoding 1e-6 further on gives the slope. It also overwrites the trial
            // state, so what is committed after the loop comes from this call; adding or
            // reordering trials changes the filter history.
            const V E1 = encode(J + V(1e-6), active);
            // y - E1 - r equals E0 - E1, so the divisor is minus the slope. With a slope of 2 and
            // r = 0.2 the step is -0.1, and J rises by 0.1. The small addend avoids a division by
            // 0.
            const V step = r / ((y - E1 - r) * V(1e6) + V(1e-16));
            J = xsimd::select(active, J - step, J);
            active = active && (xsimd::abs(step) > V(1e-6));
            if (!xsimd::any(active))
                break;
        }
        lastDecoded = J;
        commit();
        return J;
    }

    Band<A> bands[3];
    Curve<A> curves[3];
    V lastDecoded;
};

// One band whose filter corner depends on the filter's own output a. Each sample is solved for the
// a that reproduces itself; the encoder then adds the curve of a and the decoder subtracts it.
template <class A> struct TypeB
{
    using V = Doubles<A>;
    using M = DoubleMask<A>;

    explicit TypeB(const TypeBLanes& s) noexcept
        : lastSolution(get<A>(s.lastSolution)), curve(s.curve), sliding(s.sliding), corner(get<A>(s.slidingCorner)),
          gain(get<A>(s.slidingGain)), rate(get<A>(s.slidingRate)), control(s.control),
          controlDetector(s.controlDetector)
    {
    }

    void save(TypeBLanes& s) const noexcept
    {
        put<A>(s.lastSolution, lastSolution);
        curve.save(s.curve);
        sliding.save(s.sliding);
        // The sliding filter's coefficients are recomputed in each trial, so they are state here,
        // and Emphasis::save does not write them.
        put<A>(s.sliding.b0, sliding.b0);
        put<A>(s.sliding.b1, sliding.b1);
        put<A>(s.sliding.a0, sliding.a0);
        put<A>(s.sliding.a1, sliding.a1);
        put<A>(s.slidingCorner, corner);
        control.save(s.control);
        controlDetector.save(s.controlDetector);
    }

    // The residual at a trial value; its filter and detector values are written only in the
    // lanes of keep.
    template <bool Decoding> V residual(V a, V input, M keep) noexcept
    {
        // The encoder filters its input directly. The decoder filters its own output, the input
        // minus the curve of a, and so needs the curve inside the search.
        V u = input;
        if constexpr (Decoding)
        {
            V curveStep;
            u = input - curve.applyTrial(a, curveStep);
            curve.detector.v = xsimd::select(keep, curveStep, curve.detector.v);
        }
        // The same formula as Emphasis::evaluate, written out because evaluate would store its
        // values in all lanes, without regard to keep.
        const V controlOut = (control.b0 * a + control.b1 * control.x1 - control.a1 * control.y1) / control.a0;
        control.x = xsimd::select(keep, a, control.x);
        control.y = xsimd::select(keep, controlOut, control.y);
        const V levelStep = controlDetector.stepFor(controlOut);
        controlDetector.v = xsimd::select(keep, levelStep, controlDetector.v);
        const V L2 = controlDetector.level(levelStep);

        // The corner as a fourth-order polynomial of the control level, capped below: level 0
        // gives 1956.7, level 1 about 68115, and level 2 about 146050, which becomes 70000.
        V wc = (((V(89683.3046) * L2 - V(310543.2)) * L2 + V(309734.797)) * L2 - V(22716.5427)) * L2 +
               V(1956.73632);
        wc = xsimd::select(wc > V(70000.0), V(70000.0), wc);
        const V Aw = gain * wc;
        // A first-order shelf. A constant input passes at gain 1, as (b0 + b1) / (a0 + a1) is 2 Aw
        // / 2 Aw, while a signal alternating in sign at each sample is scaled by gain.
        const V b0 = Aw + V(2.0) * gain * rate;
        const V b1 = Aw - V(2.0) * gain * rate;
        const V a0 = V(2.0) * rate + Aw;
        const V a1 = Aw - V(2.0) * rate;
        const V z = (b0 * u + b1 * sliding.x1 - a1 * sliding.y1) / a0;
        corner = xsimd::select(keep, wc, corner);
        sliding.b0 = xsimd::select(keep, b0, sliding.b0);
        sliding.b1 = xsimd::select(keep, b1, sliding.b1);
        sliding.a0 = xsimd::select(keep, a0, sliding.a0);
        sliding.a1 = xsimd::select(keep, a1, sliding.a1);
        sliding.x = xsimd::select(keep, u, sliding.x);
        sliding.y = xsimd::select(keep, z, sliding.y);
        // Zero when the guess equals the filter output that it brings about.
        return a - z;
    }

    // At most two Newton rounds with a slope taken over 1e-6. For r0 = 0.02 and a slope of 0.5 the
    // step is 0.04, and the guess falls by that much. The trial state left behind is that of the
    // shifted guess.
    template <bool Decoding> V solve(V guess, V input) noexcept
    {
        V g = guess;
        M active(true);
        for (int iteration = 0; iteration < 2; ++iteration)
        {
            const V r0 = residual<Decoding>(g, input, active);
            const V r1 = residual<Decoding>(g + V(1e-6), input, active);
            const V step = r0 / ((r1 - r0) * V(1e6) + V(1e-16));
            g = xsimd::select(active, g - step, g);
            active = active && (xsimd::abs(step) > V(1e-6));
            if (!xsimd::any(active))
                break;
        }
        return g;
    }

    // Moves all four parts on together. It must follow curve.apply, which stores the curve's
    // detector step for the final a.
    void commit() noexcept
    {
        sliding.commit();
        control.commit();
        controlDetector.commit();
        curve.detector.commit();
    }

    V encode(V x) noexcept
    {
        const V a = solve<false>(lastSolution, x);
        lastSolution = a;
        const V c = curve.apply(a);
        commit();
        return x + c;
    }

    V decode(V y) noexcept
    {
        const V a = solve<true>(lastSolution, y);
        lastSolution = a;
        const V c = curve.apply(a);
        // Committing only after the curve has been applied keeps c based on the same history as
        // the search.
        commit();
        return y - c;
    }

    V lastSolution;
    Curve<A> curve;
    Emphasis<A> sliding;
    V corner, gain, rate;
    Emphasis<A> control;
    Detector<A> controlDetector;
};

// ----- kernels -----------------------------------------------------------------------------------

// The encoder (Decoding false) or decoder step of one noise-reduction setting, on the pack's
// object for that side.
template <class A, NoiseReductionType T, bool Decoding> struct NoiseReductionStep
{
    // Settings without a specialisation below pass the signal through and touch nothing in the
    // pack.
    explicit NoiseReductionStep(TapeLanePack&) noexcept {}
    Doubles<A> process(Doubles<A> x) noexcept { return x; }
    void save(TapeLanePack&) const noexcept {}
};

template <class A, bool Decoding> struct NoiseReductionStep<A, NoiseReductionType::BasicPreEmphasis, Decoding>
{
    // Construction and save both choose the lanes here, so the state returns to the side it came
    // from.
    static EmphasisLanes& lanes(TapeLanePack& p) noexcept { return Decoding ? p.deEmphasis : p.preEmphasis; }
    explicit NoiseReductionStep(TapeLanePack& p) noexcept : filter(lanes(p)) {}
    Doubles<A> process(Doubles<A> x) noexcept { return filter.filter(x); }
    void save(TapeLanePack& p) const noexcept { filter.save(lanes(p)); }
    Emphasis<A> filter;
};

template <class A, bool Decoding> struct NoiseReductionStep<A, NoiseReductionType::TypeA, Decoding>
{
    static TypeALanes& lanes(TapeLanePack& p) noexcept { return Decoding ? p.typeADecoder : p.typeAEncoder; }
    explicit NoiseReductionStep(TapeLanePack& p) noexcept : codec(lanes(p)) {}
    // Decoding costs up to six trial encodings per sample, encoding just one.
    Doubles<A> process(Doubles<A> x) noexcept { return Decoding ? codec.decode(x) : codec.encodeStep(x); }
    void save(TapeLanePack& p) const noexcept { codec.save(lanes(p)); }
    TypeA<A> codec;
};

template <class A, bool Decoding> struct NoiseReductionStep<A, NoiseReductionType::TypeB, Decoding>
{
    static TypeBLanes& lanes(TapeLanePack& p) noexcept { return Decoding ? p.typeBDecoder : p.typeBEncoder; }
    explicit NoiseReductionStep(TapeLanePack& p) noexcept : codec(lanes(p)) {}
    Doubles<A> process(Doubles<A> x) noexcept { return Decoding ? codec.decode(x) : codec.encode(x); }
    void save(TapeLanePack& p) const noexcept { codec.save(lanes(p)); }
    TypeB<A> codec;
};

// Machine samples within one control step: tape write, the heads' reading with feedback, drive,
// encoder, record stage, decoder, playback head, level compensation, output history. PingPong:
// the feedback comes from the ping-pong history, which records the feedback head's reading of the
// output history, and the output weighs the tape's result against that reading.
template <class A, NoiseReductionType E, NoiseReductionType D, bool PingPong>
void machineLoop(TapeLanePack& p, std::uint32_t offset, std::uint32_t count) noexcept
{
    using V = Doubles<A>;
    constexpr std::size_t W = simd::laneCount<A>;

    NoiseReductionStep<A, E, false> encoder(p);
    RecordStage<A> record(p.record);
    NoiseReductionStep<A, D, true> decoder(p);
    PlaybackHead<A> head(p.head);
    // One flag for all lanes. When it is off, the dropout gain, the hiss and the record stage are
    // all left out.
    const bool recording = p.record.enabled;

    const V inputGain = get<A>(p.inputGain);
    const V noiseGain = get<A>(p.noiseGain);
    const V feedbackGain = get<A>(p.feedbackGain);
    const V outputGain = get<A>(p.outputGain);
    const V lead = get<A>(p.headLead);
    const V farthest = get<A>(p.headFarthest);
    const V root(p.groupRoot);

    // Lanes beyond U are spare copies of lane 0: they read lane 0's values and write nothing.
    const std::size_t U = p.used < W ? p.used : W;
    // A local copy of the write positions, stored back after the loop. Each must start below its
    // lane's length, which must not be 0.
    std::uint64_t write[maxTapeLanes];
    for (std::size_t l = 0; l < W; ++l)
        write[l] = p.write[l];

    for (std::uint32_t s = offset; s < offset + count; ++s)
    {
        // Rows are always maxTapeLanes apart, whatever the register width, so a narrower register
        // reads just the front of each row.
        const std::size_t row = static_cast<std::size_t>(s) * maxTapeLanes;
        V t = V::load_aligned(p.input + row) * inputGain;
        if (recording)
            t = V::load_aligned(p.dropoutGain + row) * t;
        // The tape is written before the heads read, so distance 0 gives this very sample. The
        // histories are written at the end of the pass, so feedback comes from earlier samples.
        scatter<A>(p.tape, write, t, U);

        // The distance runs along a straight line within the control step. The loop does not
        // advance stepPhase in the pack, so the caller has to set it for a chunk that starts later
        // in the step.
        const V phase(static_cast<double>(p.stepPhase + (s - offset)));
        V sum(0.0);
        V echo(0.0);
        for (std::size_t h = 0; h < p.headCount; ++h)
        {
            if (!p.headHeard[h] && !p.headFeedsBack[h])
                continue;
            // Never ahead of the write position (not a number reads there too), never beyond the
            // farthest distance.
            V position = get<A>(p.headDelta[h]) * phase + get<A>(p.headStart[h]) - V(1.0) - lead;
            position = xsimd::select(position >= V(0.0), position, V(0.0));
            position = xsimd::select(position > farthest, farthest, position);
            // Splits the distance into a whole part and a fraction for linear interpolation: at
            // 2.25 the sample 2 back counts 0.75 and the one 3 back 0.25. The floor relies on the
            // clamp to 0 above.
            const V whole = simd::floorNonNegative<A>(position);
            const V f = position - whole;
            alignas(32) double wholes[maxTapeLanes];
            whole.store_aligned(wholes);
            std::uint64_t newer[maxTapeLanes];
            std::uint64_t older[maxTapeLanes];
            for (std::size_t l = 0; l < U; ++l)
            {
                const std::uint64_t L = p.length[l];
                const std::uint64_t w = write[l];
                auto back = static_cast<std::uint64_t>(wholes[l]);
                // Brings the distance below the length, so one wrap is enough. With L = 10 and w =
                // 3, going 5 back gives 8, with 7 as the older neighbour; going 3 back gives 0,
                // with 9 as the older.
                if (back >= L)
                    back %= L;
                newer[l] = w >= back ? w - back : w + L - back;
                older[l] = newer[l] == 0 ? L - 1 : newer[l] - 1;
            }
            if (p.headHeard[h])
            {
                const V read = (V(1.0) - f) * gather<A>(p.tape, newer, U) + f * gather<A>(p.tape, older, U);
                sum = sum + (read * get<A>(p.headGain[h])) * get<A>(p.headLevel[h]);
            }
            if (p.headFeedsBack[h])
            {
                // headFeedback acts only as a switch per lane; the amount comes from feedbackGain.
                // The select leaves the sum untouched in lanes where this head does not feed back.
                const auto feeds = get<A>(p.headFeedback[h]) != V(0.0);
                double* const* source = PingPong ? p.pingPongHistory : p.history;
                const V past = (V(1.0) - f) * gather<A>(source, newer, U) + f * gather<A>(source, older, U);
                sum = xsimd::select(feeds, sum + feedbackGain * past, sum);
                if constexpr (PingPong)
                {
                    const V heard =
                        (V(1.0) - f) * gather<A>(p.history, newer, U) + f * gather<A>(p.history, older, U);
                    // If several heads feed back in a lane, the sum receives each of them, but
                    // echo keeps the reading of the last.
                    echo = xsimd::select(feeds, heard, echo);
                }
            }
        }

        // A soft limit at plus and minus 100: 10 comes out as 9.97, 100 as 76.2. groupRoot is a
        // divisor and must not be 0.
        const V r = V(100.0) * tanhLanes<A>(((sum / root) * V::load_aligned(p.drive + row)) * V(0.01));
        const V compensation = V::load_aligned(p.compensation + row);
        // The output is divided by the compensation further down, so the hiss is multiplied by it
        // here. This replaces the level loaded from the pack.
        record.noiseGain = compensation * noiseGain;
        const V encoded = encoder.process(r);
        const V recorded = recording ? record.process(encoded, V::load_aligned(p.hiss + row)) : encoded;
        const V decoded = decoder.process(recorded);
        const V played = head.process(decoded);
        const V o = played / compensation;
        // The history takes the sample before outputGain, so the output level does not alter the
        // strength of the feedback.
        scatter<A>(p.history, write, o, U);
        if constexpr (PingPong)
        {
            scatter<A>(p.pingPongHistory, write, echo, U);
            (get<A>(p.tapeWeight) * o + get<A>(p.echoWeight) * echo).store_aligned(p.output + row);
        }
        else
            (o * outputGain).store_aligned(p.output + row);

        // Spare lanes advance too; their positions must stay equal to lane 0's.
        for (std::size_t l = 0; l < W; ++l)
            write[l] = write[l] + 1 == p.length[l] ? 0 : write[l] + 1;
    }

    for (std::size_t l = 0; l < W; ++l)
        p.write[l] = write[l];
    encoder.save(p);
    record.save(p.record);
    decoder.save(p);
    head.save(p.head);
}

// Turns the run-time flag into a template argument once per chunk, which keeps the test out of the
// sample loop.
template <class A, NoiseReductionType E, NoiseReductionType D>
void machineChunk(TapeLanePack& p, std::uint32_t offset, std::uint32_t count) noexcept
{
    if (p.pingPong)
        machineLoop<A, E, D, true>(p, offset, count);
    else
        machineLoop<A, E, D, false>(p, offset, count);
}

// Record stages alone, with the hiss level the pack holds.
template <class A> void recordChunk(TapeLanePack& p, std::uint32_t offset, std::uint32_t count) noexcept
{
    using V = Doubles<A>;
    // Runs whether or not the pack's record stage is enabled, as only machineLoop looks at that
    // flag.
    RecordStage<A> record(p.record);
    for (std::uint32_t s = offset; s < offset + count; ++s)
    {
        const std::size_t row = static_cast<std::size_t>(s) * maxTapeLanes;
        const V x = V::load_aligned(p.input + row);
        record.process(x, V::load_aligned(p.hiss + row)).store_aligned(p.output + row);
    }
    record.save(p.record);
}

// Playback heads alone.
template <class A> void headChunk(TapeLanePack& p, std::uint32_t offset, std::uint32_t count) noexcept
{
    using V = Doubles<A>;
    PlaybackHead<A> head(p.head);
    for (std::uint32_t s = offset; s < offset + count; ++s)
    {
        const std::size_t row = static_cast<std::size_t>(s) * maxTapeLanes;
        // The head's own enabled flag still applies: a disabled head copies input to output.
        head.process(V::load_aligned(p.input + row)).store_aligned(p.output + row);
    }
    head.save(p.head);
}

// The row follows the enum value of the encoder, but the columns are written out by hand as none,
// pre-emphasis, type A and type B; callers must index decoders in that order.
template <class A, NoiseReductionType E> constexpr void fillDecoders(TapeLaneKernels& k) noexcept
{
    constexpr int e = static_cast<int>(E);
    k.machine[e][0] = &machineChunk<A, E, NoiseReductionType::None>;
    k.machine[e][1] = &machineChunk<A, E, NoiseReductionType::BasicPreEmphasis>;
    k.machine[e][2] = &machineChunk<A, E, NoiseReductionType::TypeA>;
    k.machine[e][3] = &machineChunk<A, E, NoiseReductionType::TypeB>;
}

// The kernel table of one architecture; constant-initialised, so no code of the architecture
// runs before a kernel is chosen.
template <class A> constexpr TapeLaneKernels makeKernels() noexcept
{
    TapeLaneKernels k;
    // Tells the caller how many lanes one call handles; the functions are only pointed to here,
    // not run.
    k.width = simd::laneCount<A>;
    fillDecoders<A, NoiseReductionType::None>(k);
    fillDecoders<A, NoiseReductionType::BasicPreEmphasis>(k);
    fillDecoders<A, NoiseReductionType::TypeA>(k);
    fillDecoders<A, NoiseReductionType::TypeB>(k);
    k.recordStage = &recordChunk<A>;
    k.playbackHead = &headChunk<A>;
    return k;
}

} // namespace zeqbench::tape_lanes_before
