#pragma once

// The tape stages with every lane of a vector an independent stage object. Include only from
// the per-level kernel sources: everything here is a template on the architecture A.
//
// Each operation repeats the scalar stage's arithmetic in the same order, so the two differ
// only where a vector function replaces a library call (tanh); iterative solves run with a lane
// mask, every lane stopping after exactly the iterations it would take on its own.

#include "engine/tape/NoiseReduction.h"
#include "engine/tape/TapeLaneKernels.h"
#include "engine/tape/TapeLanePack.h"
#include "engine/tape/TapeRecordStage.h"
#include "utils/simd/SimdBatch.h"

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace zeq::tape_lanes
{

using simd::DoubleMask;
using simd::Doubles;
using simd::roundToFloat;
using simd::tanhLanes;

template <class A> inline Doubles<A> get(const LaneValues& l) noexcept
{
    return Doubles<A>::load_aligned(l.v);
}

template <class A> inline void put(LaneValues& l, Doubles<A> v) noexcept
{
    v.store_aligned(l.v);
}

// One value per lane, read(l) for lane l (spare lanes, copies of lane 0, read as lane 0 reads).
// Built in registers: a vector load of values just stored one by one waits for the stores to
// drain. With fewer machines than lanes (used) the spare lanes take lane 0's value without
// reading it again.
template <class A, typename Read>
[[gnu::always_inline]] inline Doubles<A> gatherLanes(Read&& read,
                                                     std::size_t used = simd::laneCount<A>) noexcept
{
    if constexpr (simd::laneCount<A> == 4)
    {
        if (used == 2)
        {
            const __m128d pair = _mm_setr_pd(read(0), read(1));
            // Lanes 0, 1, 0, 0.
            return Doubles<A>(_mm256_permute4x64_pd(_mm256_castpd128_pd256(pair), 0x04));
        }
        if (used == 1)
            return Doubles<A>(_mm256_set1_pd(read(0)));
        return Doubles<A>(_mm256_setr_pd(read(0), read(1), read(2), read(3)));
    }
    else
    {
        static_assert(simd::laneCount<A> == 2);
        return Doubles<A>(_mm_setr_pd(read(0), read(1)));
    }
}

// Lane l from base[l][index[l]].
template <class A, typename Index>
[[gnu::always_inline]] inline Doubles<A> gather(double* const* base, const Index* index,
                                                std::size_t used = simd::laneCount<A>) noexcept
{
    return gatherLanes<A>([base, index](std::size_t l) { return base[l][index[l]]; }, used);
}

// The first `used` lanes stored at at(l) (spare lanes would write lane 0's value again), straight
// from the register's halves.
template <class A, typename At>
[[gnu::always_inline]] inline void scatterLanes(At&& at, Doubles<A> v,
                                                std::size_t used = simd::laneCount<A>) noexcept
{
    __m128d low;
    if constexpr (simd::laneCount<A> == 4)
        low = _mm256_castpd256_pd128(v);
    else
        low = v;
    _mm_storel_pd(at(0), low);
    if (used > 1)
        _mm_storeh_pd(at(1), low);
    if constexpr (simd::laneCount<A> == 4)
        if (used > 2)
        {
            const __m128d high = _mm256_extractf128_pd(v, 1);
            _mm_storel_pd(at(2), high);
            if (used > 3)
                _mm_storeh_pd(at(3), high);
        }
}

// Lane l to base[l][index[l]].
template <class A>
[[gnu::always_inline]] inline void scatter(double* const* base, const std::uint64_t* index, Doubles<A> v,
                                           std::size_t used = simd::laneCount<A>) noexcept
{
    scatterLanes<A>([base, index](std::size_t l) { return base[l] + index[l]; }, v, used);
}

// The tape positions a head reads at in each lane: newer = write - floor(distance) on the loop
// of length L, older the one before it. With AVX2 the lanes' whole numbers are worked out as
// 64-bit integers in one register (whole < 2^52 is held exactly in the low bits of whole + 2^52);
// a distance of a whole tape or more, which takes a remainder, goes lane by lane.
template <class A> struct TapeIndices
{
    static constexpr std::size_t W = simd::laneCount<A>;
    static constexpr bool wide = W == 4;
    using Bits = xsimd::batch<std::int64_t, A>;

    explicit TapeIndices(const TapeLanePack& p) noexcept : TapeIndices(p, identityLanes) {}

    // Lane l holding the positions of the pack's lane lanes[l] (two machines read twice over).
    TapeIndices(const TapeLanePack& p, const std::size_t* lanes) noexcept
    {
        for (std::size_t l = 0; l < W; ++l)
        {
            write[l] = p.write[lanes[l]];
            length[l] = p.length[lanes[l]];
        }
        if constexpr (wide)
        {
            writeBits = Bits::load_unaligned(reinterpret_cast<const std::int64_t*>(write));
            lengthBits = Bits::load_unaligned(reinterpret_cast<const std::int64_t*>(length));
        }
    }

    void save(TapeLanePack& p) const noexcept
    {
        for (std::size_t l = 0; l < W; ++l)
            p.write[l] = write[l];
    }

    void locate(Doubles<A> whole, std::uint64_t* newer, std::uint64_t* older, std::size_t used) const noexcept
    {
        if constexpr (wide)
        {
            const Doubles<A> shift(4503599627370496.0);
            const Bits back = xsimd::bitwise_cast<Bits>(whole + shift) - xsimd::bitwise_cast<Bits>(shift);
            if (!xsimd::any(back >= lengthBits))
            {
                const Bits ahead = writeBits - back;
                const Bits n = xsimd::select(writeBits < back, ahead + lengthBits, ahead);
                const Bits o = xsimd::select(n == Bits(0), lengthBits, n) - Bits(1);
                n.store_unaligned(reinterpret_cast<std::int64_t*>(newer));
                o.store_unaligned(reinterpret_cast<std::int64_t*>(older));
                return;
            }
        }
        alignas(32) double wholes[maxTapeLanes];
        whole.store_aligned(wholes);
        for (std::size_t l = 0; l < used; ++l)
        {
            const std::uint64_t L = length[l];
            const std::uint64_t w = write[l];
            auto back = static_cast<std::uint64_t>(wholes[l]);
            if (back >= L)
                back %= L;
            newer[l] = w >= back ? w - back : w + L - back;
            older[l] = newer[l] == 0 ? L - 1 : newer[l] - 1;
        }
        // Spare lanes read where lane 0 reads (their pointers are lane 0's).
        for (std::size_t l = used; l < W; ++l)
        {
            newer[l] = newer[0];
            older[l] = older[0];
        }
    }

    void advance() noexcept
    {
        if constexpr (wide)
        {
            const Bits next = writeBits + Bits(1);
            writeBits = xsimd::select(next == lengthBits, Bits(0), next);
            writeBits.store_unaligned(reinterpret_cast<std::int64_t*>(write));
        }
        else
            for (std::size_t l = 0; l < W; ++l)
                write[l] = write[l] + 1 == length[l] ? 0 : write[l] + 1;
    }

    static constexpr std::size_t identityLanes[maxTapeLanes] = {0, 1, 2, 3};

    alignas(32) std::uint64_t write[maxTapeLanes];
    alignas(32) std::uint64_t length[maxTapeLanes];
    Bits writeBits{}, lengthBits{};
};

// What a loop that reads its heads one at a time holds in place of the pairs (a template, as
// everything here, so that no level shares its code).
template <class A> struct NoHeadPairs
{
    explicit NoHeadPairs(const TapeLanePack&) noexcept {}
};

// ----- heads of two machines in pairs --------------------------------------------------------------

// Two machines in four lanes leave two idle: their heads are read two at a time instead, lanes 0
// and 1 one head of both machines, lanes 2 and 3 the next head that is heard or feeds back. The
// readings join the sum head after head in the heads' own order, so the sum is the same.
template <class A> struct HeadPairs
{
    using V = Doubles<A>;
    static_assert(simd::laneCount<A> == 4);
    static constexpr std::size_t maxPairs = maxTapeLaneHeads / 2;
    // The pack's lane each lane of a pair reads for.
    static constexpr std::size_t lanes[maxTapeLanes] = {0, 1, 0, 1};

    // Left uninitialised: a pair is written whole before it is read.
    struct Pair
    {
        alignas(32) double delta[maxTapeLanes];
        alignas(32) double start[maxTapeLanes];
        alignas(32) double gain[maxTapeLanes];
        alignas(32) double level[maxTapeLanes];
        alignas(32) double feedback[maxTapeLanes];
        // Per half (the pair's first head, its second): heard, feeding back.
        bool heard[2];
        bool feeds[2];
    };

    // Whether a pack reads its heads in pairs: two machines in four lanes with two heads or more
    // to read (a lone head gains nothing).
    static bool suits(const TapeLanePack& p) noexcept
    {
        if (p.used != 2 || p.pingPong)
            return false;
        std::size_t active = 0;
        for (std::size_t h = 0; h < p.headCount; ++h)
            if (p.headHeard[h] || p.headFeedsBack[h])
                ++active;
        return active >= 2;
    }

    explicit HeadPairs(const TapeLanePack& p) noexcept
        : indices(p, lanes), lead(laneCopy(p.headLead)), farthest(laneCopy(p.headFarthest)),
          feedbackGain(laneCopy(p.feedbackGain))
    {
        std::size_t half = 0;
        for (std::size_t h = 0; h < p.headCount; ++h)
        {
            if (!p.headHeard[h] && !p.headFeedsBack[h])
                continue;
            Pair& q = pairs[count];
            if (half == 0)
                q.heard[1] = q.feeds[1] = false;
            place(q.delta, half, p.headDelta[h]);
            place(q.start, half, p.headStart[h]);
            place(q.gain, half, p.headGain[h]);
            place(q.level, half, p.headLevel[h]);
            place(q.feedback, half, p.headFeedback[h]);
            q.heard[half] = p.headHeard[h];
            q.feeds[half] = p.headFeedsBack[h];
            if (half == 1)
                ++count;
            half ^= 1;
        }
        // An odd head out: its pair's second half repeats it, heard by nothing.
        if (half == 1)
        {
            Pair& q = pairs[count++];
            for (double* v : {q.delta, q.start, q.gain, q.level, q.feedback})
            {
                v[2] = v[0];
                v[3] = v[1];
            }
        }
        for (std::size_t l = 0; l < maxTapeLanes; ++l)
        {
            tape[l] = p.tape[lanes[l]];
            history[l] = p.history[lanes[l]];
        }
    }

    // The heads' sum for both machines at a sample: lanes 0, 1 and lane 0 again in 2 and 3, as a
    // pack of two holds its spare lanes.
    [[gnu::always_inline]] V sum(V phase) const noexcept
    {
        __m128d total = _mm_setzero_pd();
        for (std::size_t k = 0; k < count; ++k)
        {
            const Pair& q = pairs[k];
            V position = V::load_aligned(q.delta) * phase + V::load_aligned(q.start) - V(1.0) - lead;
            position = xsimd::select(position >= V(0.0), position, V(0.0));
            position = xsimd::select(position > farthest, farthest, position);
            const V whole = simd::floorNonNegative<A>(position);
            const V f = position - whole;
            alignas(32) std::uint64_t newer[maxTapeLanes];
            alignas(32) std::uint64_t older[maxTapeLanes];
            indices.locate(whole, newer, older, maxTapeLanes);
            V heard(0.0);
            if (q.heard[0] || q.heard[1])
            {
                const V read = (V(1.0) - f) * gather<A>(tape, newer) + f * gather<A>(tape, older);
                heard = (read * V::load_aligned(q.gain)) * V::load_aligned(q.level);
            }
            V fed(0.0);
            __m256d feeds = _mm256_setzero_pd();
            if (q.feeds[0] || q.feeds[1])
            {
                const V past = (V(1.0) - f) * gather<A>(history, newer) + f * gather<A>(history, older);
                fed = feedbackGain * past;
                feeds = V::load_aligned(q.feedback) != V(0.0);
            }
            for (int half = 0; half < 2; ++half)
            {
                const __m128d h = half == 0 ? _mm256_castpd256_pd128(heard) : _mm256_extractf128_pd(heard, 1);
                const __m128d b = half == 0 ? _mm256_castpd256_pd128(fed) : _mm256_extractf128_pd(fed, 1);
                const __m128d m = half == 0 ? _mm256_castpd256_pd128(feeds) : _mm256_extractf128_pd(feeds, 1);
                if (q.heard[half])
                    total = _mm_add_pd(total, h);
                if (q.feeds[half])
                    total = _mm_blendv_pd(total, _mm_add_pd(total, b), m);
            }
        }
        return V(_mm256_permute4x64_pd(_mm256_castpd128_pd256(total), 0x04));
    }

    void advance() noexcept { indices.advance(); }

    // Lanes 0, 1, 0, 1 of a pack's values.
    static V laneCopy(const LaneValues& v) noexcept { return V(_mm256_permute4x64_pd(get<A>(v), 0x44)); }

    static void place(double* to, std::size_t half, const LaneValues& from) noexcept
    {
        to[2 * half] = from.v[0];
        to[2 * half + 1] = from.v[1];
    }

    Pair pairs[maxPairs];
    std::size_t count = 0;
    TapeIndices<A> indices;
    double* tape[maxTapeLanes];
    double* history[maxTapeLanes];
    V lead, farthest, feedbackGain;
};

// ----- record stage ------------------------------------------------------------------------------

template <class A> struct RecordStage
{
    using V = Doubles<A>;

    explicit RecordStage(const RecordStageLanes& s) noexcept
        : magnetisation(get<A>(s.magnetisation)), step(get<A>(s.step)), envelope(get<A>(s.envelope)),
          noiseGain(get<A>(s.noiseGain)), sampleRate(get<A>(s.sampleRate)), resistance(get<A>(s.resistance)),
          damping(get<A>(s.damping)), k2(get<A>(s.k2)), k2d(get<A>(s.k2d)),
          envelopeCoefficient(get<A>(s.envelopeCoefficient)), gate(s.noiseGate)
    {
    }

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
        if (gate)
        {
            const V c = envelopeCoefficient;
            const V magnitude = xsimd::abs(roundToFloat<A>(x));
            envelope = roundToFloat<A>((V(1.0) - c) * magnitude + c * envelope);
            const V level = roundToFloat<A>(V(100.0) * envelope);
            // Open in every lane: the gate multiplies by exactly 1.
            if (!xsimd::all(level >= V(TapeRecordStage::gateOpen)))
                noise = roundToFloat<A>(noise * roundToFloat<A>(tanhLanes<A>(level)));
        }
        const V h = x + noiseGain * noise;

        const V M = magnetisation;
        const V p4(0.0224778046);
        const V d3(0.0899112184);
        const V tiny(1e-16);
        const V pM = p4 * M * M * M * M + k2 * M * M;
        V y = step;
        DoubleMask<A> active(true);
        for (int i = 0; i < 10; ++i)
        {
            const V z = M + y;
            const V u = (p4 * z * z * z * z + k2 * z * z - pM) / (y + tiny);
            const V F = h - u - damping * y;
            const V D = (d3 * z * z * z + k2d * z - u) / (y + tiny) + damping + tiny;
            const V correction = F / D;
            y = xsimd::select(active, y + correction, y);
            active = active && (xsimd::abs(correction) > V(1e-6));
            if (!xsimd::any(active))
                break;
        }
        step = y;
        magnetisation = M + y;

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

    void save(FifthOrderLanes& s) const noexcept
    {
        for (int i = 0; i < 5; ++i)
        {
            put<A>(s.x[i], x[i]);
            put<A>(s.y[i], y[i]);
        }
    }

    [[gnu::always_inline]] V process(V in) noexcept
    {
        const V out = b[0] * in + b[1] * x[0] + b[2] * x[1] + b[3] * x[2] + b[4] * x[3] + b[5] * x[4] -
                      a[0] * y[0] - a[1] * y[1] - a[2] * y[2] - a[3] * y[3] - a[4] * y[4];
        // Spelled out: as a loop the compiler makes the shift a library memmove per sample.
        x[4] = x[3];
        x[3] = x[2];
        x[2] = x[1];
        x[1] = x[0];
        x[0] = in;
        y[4] = y[3];
        y[3] = y[2];
        y[2] = y[1];
        y[1] = y[0];
        y[0] = out;
        return out;
    }

    V b[6], a[5], x[5], y[5];
};

template <class A> struct PlaybackHead
{
    using V = Doubles<A>;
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
        startRun();
    }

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
            s.writeIndex[l] = writeIndex[l] + run;
            s.readIndex[l] = readIndex[l] + run;
        }
    }

    [[gnu::always_inline]] V process(V x) noexcept
    {
        if (!enabled)
            return x;
        V v = spacing.process(x);
        const V t = tb0 * v + tb1 * tx1 - ta1 * ty1;
        tx1 = v;
        ty1 = t;
        v = width.process(t);

        // Azimuth: the leaky running average with its fractional end, read from each lane's ring
        // (before this sample's write, which may land where it reads). Within a run every lane's
        // positions move on by one a sample; the sample where one of them wraps goes lane by lane.
        if (run < plain) [[likely]]
        {
            const std::uint32_t at = run;
            delayedMore = gatherLanes<A>([this, at](std::size_t l) { return reading[l][at]; }, used);
            delayed = gatherLanes<A>([this, at](std::size_t l) { return reading[l][at + 1]; }, used);
            scatterLanes<A>([this, at](std::size_t l) { return writing[l] + at; }, v, used);
            ++run;
        }
        else
            wrappingStep(v);
        input = v;
        const V y = c0 * v + c1 * delayed + c2 * delayedMore - a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }

    // The ring positions from where the run has got to: the samples in which no lane's read or
    // write position wraps, read and written through the lanes' pointers to them.
    void startRun() noexcept
    {
        std::uint32_t highest = 0;
        for (std::size_t l = 0; l < simd::laneCount<A>; ++l)
        {
            highest = readIndex[l] > highest ? readIndex[l] : highest;
            highest = writeIndex[l] > highest ? writeIndex[l] : highest;
            reading[l] = ring[l] + readIndex[l];
            writing[l] = ring[l] + writeIndex[l];
        }
        plain = ringSize - 1 - highest;
        run = 0;
    }

    // A sample at which some lane's position wraps, each lane on its own. Spare lanes keep in step
    // with lane 0 but write nothing.
    void wrappingStep(V v) noexcept
    {
        for (std::size_t l = 0; l < simd::laneCount<A>; ++l)
        {
            readIndex[l] += run;
            writeIndex[l] += run;
        }
        std::uint32_t next[maxTapeLanes];
        for (std::size_t l = 0; l < simd::laneCount<A>; ++l)
            next[l] = readIndex[l] + 1 == ringSize ? 0 : readIndex[l] + 1;
        delayedMore = gather<A>(ring, readIndex, used);
        delayed = gather<A>(ring, next, used);
        scatterLanes<A>([this](std::size_t l) { return ring[l] + writeIndex[l]; }, v, used);
        for (std::size_t l = 0; l < simd::laneCount<A>; ++l)
        {
            readIndex[l] = next[l];
            writeIndex[l] = writeIndex[l] + 1 == ringSize ? 0 : writeIndex[l] + 1;
        }
        startRun();
    }

    FifthOrder<A> spacing, width;
    V tb0, tb1, ta1, tx1, ty1;
    V c0, c1, c2, a1, a2, input, delayed, delayedMore, y1, y2;
    double* ring[maxTapeLanes];
    // Positions at the run's start, and the lanes' pointers to them.
    std::uint32_t writeIndex[maxTapeLanes];
    std::uint32_t readIndex[maxTapeLanes];
    double* reading[maxTapeLanes];
    double* writing[maxTapeLanes];
    // Samples into the run, and samples of it without a wrap.
    std::uint32_t run = 0;
    std::uint32_t plain = 0;
    bool enabled;
    std::size_t used;
};

// ----- noise reduction ---------------------------------------------------------------------------

template <class A> struct Emphasis
{
    using V = Doubles<A>;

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
    V level(V step) const noexcept { return (V(0.5) * step + s) * k; }
    void commit() noexcept { s = s + v; }

    V s, v, a, b, k;
};

template <class A> struct Curve
{
    using V = Doubles<A>;

    explicit Curve(const CurveLanes& c) noexcept
        : c0(get<A>(c.c0)), c1(get<A>(c.c1)), c2(get<A>(c.c2)), c3(get<A>(c.c3)), lowerKnee(get<A>(c.lowerKnee)),
          upperKnee(get<A>(c.upperKnee)), ceiling(get<A>(c.ceiling)), topSlope(get<A>(c.topSlope)),
          detector(c.detector)
    {
    }

    void save(CurveLanes& c) const noexcept { detector.save(c.detector); }

    // The curve's output for x with the detector step it would store (written to step).
    V applyTrial(V x, V& step) const noexcept
    {
        step = detector.stepFor(x);
        const V L = (V(0.5) * step + detector.s) * detector.k * V(1.4142135623730951);
        const V cubic = ((c3 * L + c2) * L + c1) * L + c0;
        const V top = (L - upperKnee) * topSlope + ceiling;
        const V f = xsimd::select(L < lowerKnee, L, xsimd::select(L <= upperKnee, cubic, top));
        return f * x / (L + V(1e-16));
    }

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

    V outputFor(V input) const noexcept { return b1 * x1 + b0 * input + b2 * x2 - a1 * y1 - a2 * y2; }

    void commit() noexcept
    {
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }

    V b0, b1, b2, a1, a2, x0, x1, x2, y0, y1, y2;
};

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
            const V in = x * V(gains[i]);
            const V out = bands[i].outputFor(in);
            V step;
            c[i] = curves[i].applyTrial(out, step);
            bands[i].x0 = xsimd::select(keep, in, bands[i].x0);
            bands[i].y0 = xsimd::select(keep, out, bands[i].y0);
            curves[i].detector.v = xsimd::select(keep, step, curves[i].detector.v);
        }
        return ((c[0] + x) + c[1]) + c[2];
    }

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
        V J = lastDecoded;
        M active(true);
        for (int iteration = 0; iteration < 3; ++iteration)
        {
            const V E0 = encode(J, active);
            const V r = y - E0;
            const V E1 = encode(J + V(1e-6), active);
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
        V u = input;
        if constexpr (Decoding)
        {
            V curveStep;
            u = input - curve.applyTrial(a, curveStep);
            curve.detector.v = xsimd::select(keep, curveStep, curve.detector.v);
        }
        const V controlOut = (control.b0 * a + control.b1 * control.x1 - control.a1 * control.y1) / control.a0;
        control.x = xsimd::select(keep, a, control.x);
        control.y = xsimd::select(keep, controlOut, control.y);
        const V levelStep = controlDetector.stepFor(controlOut);
        controlDetector.v = xsimd::select(keep, levelStep, controlDetector.v);
        const V L2 = controlDetector.level(levelStep);

        V wc = (((V(89683.3046) * L2 - V(310543.2)) * L2 + V(309734.797)) * L2 - V(22716.5427)) * L2 +
               V(1956.73632);
        wc = xsimd::select(wc > V(70000.0), V(70000.0), wc);
        const V Aw = gain * wc;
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
        return a - z;
    }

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
    explicit NoiseReductionStep(TapeLanePack&) noexcept {}
    Doubles<A> process(Doubles<A> x) noexcept { return x; }
    void save(TapeLanePack&) const noexcept {}
};

template <class A, bool Decoding> struct NoiseReductionStep<A, NoiseReductionType::BasicPreEmphasis, Decoding>
{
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
// output history, and the output weighs the tape's result against that reading. Paired: the heads
// of a pack of two machines are read two at a time (HeadPairs).
template <class A, NoiseReductionType E, NoiseReductionType D, bool PingPong, bool Paired>
void machineLoop(TapeLanePack& p, std::uint32_t offset, std::uint32_t count) noexcept
{
    using V = Doubles<A>;
    constexpr std::size_t W = simd::laneCount<A>;

    NoiseReductionStep<A, E, false> encoder(p);
    RecordStage<A> record(p.record);
    NoiseReductionStep<A, D, true> decoder(p);
    PlaybackHead<A> head(p.head);
    const bool recording = p.record.enabled;

    const V inputGain = get<A>(p.inputGain);
    const V noiseGain = get<A>(p.noiseGain);
    const V feedbackGain = get<A>(p.feedbackGain);
    const V outputGain = get<A>(p.outputGain);
    const V lead = get<A>(p.headLead);
    const V farthest = get<A>(p.headFarthest);
    const V root(p.groupRoot);
    // x / 1 is x: one group divides by nothing.
    const bool oneGroup = p.groupRoot == 1.0;

    // Lanes beyond U are spare copies of lane 0: they read lane 0's values and write nothing.
    const std::size_t U = p.used < W ? p.used : W;
    TapeIndices<A> indices(p);
    const std::uint64_t* write = indices.write;
    std::conditional_t<Paired, HeadPairs<A>, NoHeadPairs<A>> pairs(p);

    for (std::uint32_t s = offset; s < offset + count; ++s)
    {
        const std::size_t row = static_cast<std::size_t>(s) * maxTapeLanes;
        V t = V::load_aligned(p.input + row) * inputGain;
        if (recording)
            t = V::load_aligned(p.dropoutGain + row) * t;
        scatter<A>(p.tape, write, t, U);

        const V phase(static_cast<double>(p.stepPhase + (s - offset)));
        V sum(0.0);
        V echo(0.0);
        if constexpr (Paired)
            sum = pairs.sum(phase);
        else
        {
            for (std::size_t h = 0; h < p.headCount; ++h)
            {
                if (!p.headHeard[h] && !p.headFeedsBack[h])
                    continue;
                // Never ahead of the write position (not a number reads there too), never beyond the
                // farthest distance.
                V position = get<A>(p.headDelta[h]) * phase + get<A>(p.headStart[h]) - V(1.0) - lead;
                position = xsimd::select(position >= V(0.0), position, V(0.0));
                position = xsimd::select(position > farthest, farthest, position);
                const V whole = simd::floorNonNegative<A>(position);
                const V f = position - whole;
                alignas(32) std::uint64_t newer[maxTapeLanes];
                alignas(32) std::uint64_t older[maxTapeLanes];
                indices.locate(whole, newer, older, U);
                if (p.headHeard[h])
                {
                    const V read = (V(1.0) - f) * gather<A>(p.tape, newer, U) + f * gather<A>(p.tape, older, U);
                    sum = sum + (read * get<A>(p.headGain[h])) * get<A>(p.headLevel[h]);
                }
                if (p.headFeedsBack[h])
                {
                    const auto feeds = get<A>(p.headFeedback[h]) != V(0.0);
                    double* const* source = PingPong ? p.pingPongHistory : p.history;
                    const V past = (V(1.0) - f) * gather<A>(source, newer, U) + f * gather<A>(source, older, U);
                    sum = xsimd::select(feeds, sum + feedbackGain * past, sum);
                    if constexpr (PingPong)
                    {
                        const V heard =
                            (V(1.0) - f) * gather<A>(p.history, newer, U) + f * gather<A>(p.history, older, U);
                        echo = xsimd::select(feeds, heard, echo);
                    }
                }
            }
        }

        const V r = V(100.0) * tanhLanes<A>(((oneGroup ? sum : sum / root) * V::load_aligned(p.drive + row)) * V(0.01));
        const V compensation = V::load_aligned(p.compensation + row);
        record.noiseGain = compensation * noiseGain;
        const V encoded = encoder.process(r);
        const V recorded = recording ? record.process(encoded, V::load_aligned(p.hiss + row)) : encoded;
        const V decoded = decoder.process(recorded);
        const V played = head.process(decoded);
        const V o = xsimd::all(compensation == V(1.0)) ? played : played / compensation;
        scatter<A>(p.history, write, o, U);
        if constexpr (PingPong)
        {
            scatter<A>(p.pingPongHistory, write, echo, U);
            (get<A>(p.tapeWeight) * o + get<A>(p.echoWeight) * echo).store_aligned(p.output + row);
        }
        else
            (o * outputGain).store_aligned(p.output + row);

        indices.advance();
        if constexpr (Paired)
            pairs.advance();
    }

    indices.save(p);
    encoder.save(p);
    record.save(p.record);
    decoder.save(p);
    head.save(p.head);
}

template <class A, NoiseReductionType E, NoiseReductionType D>
void machineChunk(TapeLanePack& p, std::uint32_t offset, std::uint32_t count) noexcept
{
    if (p.pingPong)
        machineLoop<A, E, D, true, false>(p, offset, count);
    else if constexpr (simd::laneCount<A> == 4)
    {
        if (HeadPairs<A>::suits(p))
            machineLoop<A, E, D, false, true>(p, offset, count);
        else
            machineLoop<A, E, D, false, false>(p, offset, count);
    }
    else
        machineLoop<A, E, D, false, false>(p, offset, count);
}

// Record stages alone, with the hiss level the pack holds.
template <class A> void recordChunk(TapeLanePack& p, std::uint32_t offset, std::uint32_t count) noexcept
{
    using V = Doubles<A>;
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
        head.process(V::load_aligned(p.input + row)).store_aligned(p.output + row);
    }
    head.save(p.head);
}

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
    k.width = simd::laneCount<A>;
    fillDecoders<A, NoiseReductionType::None>(k);
    fillDecoders<A, NoiseReductionType::BasicPreEmphasis>(k);
    fillDecoders<A, NoiseReductionType::TypeA>(k);
    fillDecoders<A, NoiseReductionType::TypeB>(k);
    k.recordStage = &recordChunk<A>;
    k.playbackHead = &headChunk<A>;
    return k;
}

} // namespace zeq::tape_lanes
