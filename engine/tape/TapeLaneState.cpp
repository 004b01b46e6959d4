/*
 * Copies scalar filter, detector and codec state into one slot of structure-of-arrays packs, and
 * copies the changing part back after a block. A caller loads each object into its own lane index,
 * runs the lane code, then stores with that same index, since nothing here records which object
 * filled a lane. Composite loads and stores are built from the small per-section helpers. Hiss
 * takes another path: drawHiss works on the stages directly, four at a time, and its generator,
 * row and counter fields are not part of the record-stage load and store, so the two do not
 * overwrite each other.
 */
#include "engine/tape/TapeLaneState.h"

#include <bit>
#include <emmintrin.h>

namespace zeq
{

namespace
{

// Six feed values sit beside five of everything else, hence the two loops. The arrays are
// transposed: coefficient i of four sections ends up adjacent, so one vector read can fetch it for
// every lane.
void load(FifthOrderLanes& lanes, std::size_t l, const FifthOrderSection& s) noexcept
{
    for (int i = 0; i < 6; ++i)
        lanes.b[i].v[l] = s.b[i];
    for (int i = 0; i < 5; ++i)
    {
        lanes.a[i].v[l] = s.a[i];
        lanes.x[i].v[l] = s.x1[i];
        lanes.y[i].v[l] = s.y1[i];
    }
}

// Only the two histories return to the section; b and a stay as loaded, so a change made to them
// in the pack is lost.
void store(const FifthOrderLanes& lanes, std::size_t l, FifthOrderSection& s) noexcept
{
    for (int i = 0; i < 5; ++i)
    {
        s.x1[i] = lanes.x[i].v[l];
        s.y1[i] = lanes.y[i].v[l];
    }
}

// A template because the pre- and de-emphasis filters are separate types that share these field
// names.
template <typename Filter> void loadFilter(EmphasisLanes& lanes, std::size_t l, const Filter& f) noexcept
{
    lanes.x1.v[l] = f.x1;
    lanes.x.v[l] = f.x;
    lanes.y1.v[l] = f.y1;
    lanes.y.v[l] = f.y;
    lanes.b0.v[l] = f.b0;
    lanes.b1.v[l] = f.b1;
    lanes.a0.v[l] = f.a0;
    lanes.a1.v[l] = f.a1;
}

// Coefficients are left out. A filter whose coefficients move while in the pack needs them written
// separately, as the TypeBLanes store does for its sliding filter.
template <typename Filter> void storeFilter(const EmphasisLanes& lanes, std::size_t l, Filter& f) noexcept
{
    f.x1 = lanes.x1.v[l];
    f.x = lanes.x.v[l];
    f.y1 = lanes.y1.v[l];
    f.y = lanes.y.v[l];
}

void load(DetectorLanes& lanes, std::size_t l, const RcLevelDetector& d) noexcept
{
    lanes.s.v[l] = d.s;
    lanes.v.v[l] = d.v;
    lanes.a.v[l] = d.a;
    lanes.b.v[l] = d.b;
    lanes.k.v[l] = d.k;
}

void store(const DetectorLanes& lanes, std::size_t l, RcLevelDetector& d) noexcept
{
    d.s = lanes.s.v[l];
    d.v = lanes.v.v[l];
}

// There is no matching store for a whole curve: its only changing part is the nested detector,
// which the codec stores write back by themselves. The DetectorLanes overload called at the end
// has to be declared above this one.
void load(CurveLanes& lanes, std::size_t l, const CompanderGainCurve& c) noexcept
{
    lanes.c0.v[l] = c.c0;
    lanes.c1.v[l] = c.c1;
    lanes.c2.v[l] = c.c2;
    lanes.c3.v[l] = c.c3;
    lanes.lowerKnee.v[l] = c.lowerKnee;
    lanes.upperKnee.v[l] = c.upperKnee;
    lanes.ceiling.v[l] = c.ceiling;
    lanes.topSlope.v[l] = c.topSlope;
    load(lanes.detector, l, c.detector);
}

void load(BandLanes& lanes, std::size_t l, const BandSection& b) noexcept
{
    lanes.b0.v[l] = b.b0;
    lanes.b1.v[l] = b.b1;
    lanes.b2.v[l] = b.b2;
    lanes.a1.v[l] = b.a1;
    lanes.a2.v[l] = b.a2;
    lanes.x0.v[l] = b.x0;
    lanes.x1.v[l] = b.x1;
    lanes.x2.v[l] = b.x2;
    lanes.y0.v[l] = b.y0;
    lanes.y1.v[l] = b.y1;
    lanes.y2.v[l] = b.y2;
}

void store(const BandLanes& lanes, std::size_t l, BandSection& b) noexcept
{
    b.x0 = lanes.x0.v[l];
    b.x1 = lanes.x1.v[l];
    b.x2 = lanes.x2.v[l];
    b.y0 = lanes.y0.v[l];
    b.y1 = lanes.y1.v[l];
    b.y2 = lanes.y2.v[l];
}

// Four stages' draws of the cheap random source at once (xorAddDrawUnit per lane): only the lanes
// of mask advance.
inline __m128 drawUnits(__m128i& a, __m128i& b, __m128i mask) noexcept
{
    // The result is b before the step; then a becomes a xor b, and b becomes that plus b, wrapping
    // at 32 bits. With a = 1 and b = 2 the draw is 2 and the new state is a = 3, b = 5.
    const __m128i out = b;
    const __m128i na = _mm_xor_si128(a, b);
    const __m128i nb = _mm_add_epi32(na, b);
    // Lanes outside mask keep their state, so their slot in the result is a value they will draw
    // again later. The caller must ignore it.
    a = _mm_or_si128(_mm_and_si128(mask, na), _mm_andnot_si128(mask, a));
    b = _mm_or_si128(_mm_and_si128(mask, nb), _mm_andnot_si128(mask, b));
    // The factor is 2^-32, which maps a signed 32-bit integer to -0.5 through 0.5; 1073741824
    // gives 0.25. Going through double keeps the integer exact, so rounding happens once, in the
    // narrowing to float.
    const __m128d scale = _mm_set1_pd(2.3283064365386963e-10);
    const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(out), scale));
    // The conversion reads only the two lowest integers, so the shuffle swaps the halves to bring
    // lanes 2 and 3 down.
    const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(out, 0x4e)), scale));
    return _mm_movelh_ps(low, high);
}

} // namespace

bool TapeLaneAccess::drawHiss(TapeRecordStage* const* stages, std::size_t count, std::uint32_t n, double* out) noexcept
{
    if (count == 0 || count > maxTapeLanes)
        return false;
    // One row index is computed per sample for all lanes, which only works if every stage has the
    // same counter. The check comes before any write, so on false the caller can still draw stage
    // by stage.
    const std::uint32_t counter = stages[0]->noiseCounter;
    for (std::size_t i = 1; i < count; ++i)
        if (stages[i]->noiseCounter != counter)
            return false;
    // Lanes beyond count repeat lane 0 and are not stored.
    alignas(16) std::int32_t a[4], b[4];
    // The aligned loads and stores below require 16-byte alignment. The arrays hold four lanes, so
    // maxTapeLanes must not exceed four.
    alignas(16) float rows[5][4], sum[4];
    // Copies of lane 0 accept and reject exactly when lane 0 does, so unused lanes never add
    // passes to the redraw loop.
    for (std::size_t l = 0; l < 4; ++l)
    {
        const TapeRecordStage& s = *stages[l < count ? l : 0];
        a[l] = s.noiseStateA;
        b[l] = s.noiseStateB;
        for (int r = 0; r < 5; ++r)
            rows[r][l] = s.noiseRows[r];
        sum[l] = s.noiseRunningSum;
    }
    __m128i stateA = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
    __m128i stateB = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    __m128 row[5];
    for (int r = 0; r < 5; ++r)
        row[r] = _mm_load_ps(rows[r]);
    __m128 running = _mm_load_ps(sum);
    const __m128i all = _mm_set1_epi32(-1);
    const __m128 low = _mm_set1_ps(-8.0f);
    const __m128 high = _mm_set1_ps(8.0f);
    std::uint32_t k = counter;
    for (std::uint32_t s = 0; s < n; ++s, ++k)
    {
        // The number of trailing zero bits picks the row to replace: odd counts take row 0, k = 12
        // takes row 2, and 16, 32 and 0 take row 4. Low rows therefore change often and high rows
        // rarely.
        int r = k == 0 ? 4 : std::countr_zero(k);
        if (r > 4)
            r = 4;
        // Kept for the whole redraw loop, because row[r] is overwritten even by rejected draws
        // while running still contains this value.
        const __m128 old = row[r];
        __m128i pending = all;
        for (;;)
        {
            const __m128 v = drawUnits(stateA, stateB, pending);
            const __m128 redraw = _mm_castsi128_ps(pending);
            row[r] = _mm_or_ps(_mm_and_ps(redraw, v), _mm_andnot_ps(redraw, row[r]));
            // The sum is updated by difference instead of adding five rows. With running 7.9 and
            // old -0.2, a draw of 0.4 gives 8.5 and is rejected; a following -0.3 gives 7.8 and is
            // accepted.
            const __m128 trial = _mm_add_ps(running, _mm_sub_ps(v, old));
            const __m128 inside = _mm_and_ps(_mm_cmpge_ps(trial, low), _mm_cmple_ps(trial, high));
            const __m128 accept = _mm_and_ps(redraw, inside);
            running = _mm_or_ps(_mm_and_ps(accept, trial), _mm_andnot_ps(accept, running));
            // A lane leaves the loop once its sum is within -8 to 8. Lanes still pending draw
            // again while finished ones hold their generator still, which keeps each stage's
            // random sequence independent of its neighbours.
            pending = _mm_andnot_si128(_mm_castps_si128(inside), pending);
            if (_mm_movemask_epi8(pending) == 0)
                break;
        }
        // Drawn after the row value has settled, from the same generator; swapping the two would
        // change the sequence.
        const __m128 white = drawUnits(stateA, stateB, all);
        const __m128 hiss = _mm_mul_ps(_mm_add_ps(white, running), _mm_set1_ps(0.25f));
        // All four lanes widened in two pairs.
        double* to = out + static_cast<std::size_t>(s) * maxTapeLanes;
        _mm_storeu_pd(to, _mm_cvtps_pd(hiss));
        _mm_storeu_pd(to + 2, _mm_cvtps_pd(_mm_movehl_ps(hiss, hiss)));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(a), stateA);
    _mm_store_si128(reinterpret_cast<__m128i*>(b), stateB);
    for (int r = 0; r < 5; ++r)
        _mm_store_ps(rows[r], row[r]);
    _mm_store_ps(sum, running);
    for (std::size_t l = 0; l < count; ++l)
    {
        TapeRecordStage& st = *stages[l];
        st.noiseStateA = a[l];
        st.noiseStateB = b[l];
        for (int r = 0; r < 5; ++r)
            st.noiseRows[r] = rows[r][l];
        st.noiseRunningSum = sum[l];
        // Equals the starting counter plus n, wrapping at 32 bits, so stages drawn together remain
        // in step for the next call. With n = 0 all state is written back unchanged.
        st.noiseCounter = k;
    }
    return true;
}

void TapeLaneAccess::load(RecordStageLanes& lanes, std::size_t l, const TapeRecordStage& stage) noexcept
{
    lanes.magnetisation.v[l] = stage.magnetisation;
    lanes.step.v[l] = stage.magnetisationStep;
    lanes.envelope.v[l] = stage.envelope;
    lanes.noiseGain.v[l] = stage.noiseGain;
    lanes.sampleRate.v[l] = stage.sampleRate;
    lanes.resistance.v[l] = stage.resistance;
    // Derived once per load; a later change to the stage's sampleRate or resistance reaches the
    // lanes only through another load.
    lanes.damping.v[l] = stage.sampleRate / stage.resistance;
    lanes.k2.v[l] = stage.hardness * 0.5 - 0.427861251;
    // Exactly twice k2: a hardness of 1 gives k2 = 0.072138749 and k2d = 0.144277498.
    lanes.k2d.v[l] = stage.hardness - 0.855722502;
    lanes.envelopeCoefficient.v[l] = stage.envelopeCoefficient;
    // The flags are held once per pack and come from lane 0, so lane 0 must be loaded and stages
    // sharing a pack should agree on them.
    if (l == 0)
    {
        lanes.enabled = stage.enabled;
        lanes.noiseGate = stage.noiseGate;
    }
}

void TapeLaneAccess::store(const RecordStageLanes& lanes, std::size_t l, TapeRecordStage& stage) noexcept
{
    stage.magnetisation = lanes.magnetisation.v[l];
    stage.magnetisationStep = lanes.step.v[l];
    stage.envelope = lanes.envelope.v[l];
    stage.noiseGain = lanes.noiseGain.v[l];
}

void TapeLaneAccess::load(PlaybackHeadLanes& lanes, std::size_t l, TapePlaybackHead& head) noexcept
{
    // The zeq:: prefix is required: inside the class, the member overloads named load hide the
    // helpers of the namespace.
    zeq::load(lanes.spacing, l, head.spacingSection.section);
    zeq::load(lanes.width, l, head.trackWidthSection.section);
    const ThicknessLossFilter& t = head.thicknessSection;
    lanes.thicknessB0.v[l] = t.b0;
    lanes.thicknessB1.v[l] = t.b1;
    lanes.thicknessA1.v[l] = t.a1;
    lanes.thicknessX1.v[l] = t.x1;
    lanes.thicknessY1.v[l] = t.y1;
    AzimuthLossFilter& az = head.azimuthSection;
    lanes.c0.v[l] = az.c0;
    lanes.c1.v[l] = az.c1;
    lanes.c2.v[l] = az.c2;
    lanes.a1.v[l] = az.a1;
    lanes.a2.v[l] = az.a2;
    lanes.input.v[l] = az.input;
    lanes.delayed.v[l] = az.delayed;
    lanes.delayedMore.v[l] = az.delayedMore;
    lanes.y1.v[l] = az.y1;
    lanes.y2.v[l] = az.y2;
    lanes.ring[l] = az.ring;
    // The cast drops any fraction of length, leaving whole samples for the index arithmetic.
    const auto whole = static_cast<std::uint64_t>(az.length);
    constexpr auto size = static_cast<std::uint64_t>(AzimuthLossFilter::ringSize);
    lanes.writeIndex[l] = static_cast<std::uint32_t>(az.writeCounter % size);
    // The subtraction is unsigned and wraps while writeCounter is below whole; adding 611 before
    // the modulo undoes that as long as whole is at most writeCounter + 611. For a counter of 0
    // and whole of 10 the value is 601.
    lanes.readIndex[l] = static_cast<std::uint32_t>((az.writeCounter - whole + 611) % size);
    if (l == 0)
        lanes.enabled = head.enabled;
}

void TapeLaneAccess::store(const PlaybackHeadLanes& lanes, std::size_t l, TapePlaybackHead& head,
                           std::uint64_t advanced) noexcept
{
    // For a disabled pack the head keeps all its state, including the write counter, whatever
    // advanced says.
    if (!lanes.enabled)
        return;
    zeq::store(lanes.spacing, l, head.spacingSection.section);
    zeq::store(lanes.width, l, head.trackWidthSection.section);
    head.thicknessSection.x1 = lanes.thicknessX1.v[l];
    head.thicknessSection.y1 = lanes.thicknessY1.v[l];
    AzimuthLossFilter& az = head.azimuthSection;
    az.input = lanes.input.v[l];
    az.delayed = lanes.delayed.v[l];
    az.delayedMore = lanes.delayedMore.v[l];
    az.y1 = lanes.y1.v[l];
    az.y2 = lanes.y2.v[l];
    // The full counter grows rather than a wrapped index, and the next load derives both ring
    // indices from it. From 100 with advanced = 64 it continues at 164.
    az.writeCounter += advanced;
}

void TapeLaneAccess::load(EmphasisLanes& lanes, std::size_t l, const PreEmphasisFilter& filter) noexcept
{
    loadFilter(lanes, l, filter);
}

void TapeLaneAccess::store(const EmphasisLanes& lanes, std::size_t l, PreEmphasisFilter& filter) noexcept
{
    storeFilter(lanes, l, filter);
}

void TapeLaneAccess::load(EmphasisLanes& lanes, std::size_t l, const DeEmphasisFilter& filter) noexcept
{
    loadFilter(lanes, l, filter);
}

void TapeLaneAccess::store(const EmphasisLanes& lanes, std::size_t l, DeEmphasisFilter& filter) noexcept
{
    storeFilter(lanes, l, filter);
}

// Band i and curve i share an index across the three bands. The last decoded sample is passed
// separately because it is not read from the codec.
void TapeLaneAccess::load(TypeALanes& lanes, std::size_t l, const NoiseReductionTypeA& codec,
                          double lastDecoded) noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        zeq::load(lanes.bands[i], l, codec.bands[i]);
        zeq::load(lanes.curves[i], l, codec.curves[i]);
    }
    lanes.lastDecoded.v[l] = lastDecoded;
}

void TapeLaneAccess::store(const TypeALanes& lanes, std::size_t l, NoiseReductionTypeA& codec,
                           double& lastDecoded) noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        zeq::store(lanes.bands[i], l, codec.bands[i]);
        zeq::store(lanes.curves[i].detector, l, codec.curves[i].detector);
    }
    lastDecoded = lanes.lastDecoded.v[l];
}

void TapeLaneAccess::load(TypeBLanes& lanes, std::size_t l, const NoiseReductionTypeB& codec) noexcept
{
    lanes.lastSolution.v[l] = codec.lastSolution;
    zeq::load(lanes.curve, l, codec.curve);
    loadFilter(lanes.sliding, l, codec.slidingFilter);
    // These three travel beside the shared emphasis layout, which has no room for them.
    lanes.slidingCorner.v[l] = codec.slidingFilter.p0;
    lanes.slidingGain.v[l] = codec.slidingFilter.p1;
    lanes.slidingRate.v[l] = codec.slidingFilter.fs;
    loadFilter(lanes.control, l, codec.controlFilter);
    zeq::load(lanes.controlDetector, l, codec.controlDetector);
}

void TapeLaneAccess::store(const TypeBLanes& lanes, std::size_t l, NoiseReductionTypeB& codec) noexcept
{
    codec.lastSolution = lanes.lastSolution.v[l];
    zeq::store(lanes.curve.detector, l, codec.curve.detector);
    PreEmphasisFilter& sliding = codec.slidingFilter;
    storeFilter(lanes.sliding, l, sliding);
    // Unlike the control filter, the sliding filter gets its coefficients back together with p0,
    // so the codec resumes with coefficients and corner that belong together. p1 and fs are only
    // read at load.
    sliding.b0 = lanes.sliding.b0.v[l];
    sliding.b1 = lanes.sliding.b1.v[l];
    sliding.a0 = lanes.sliding.a0.v[l];
    sliding.a1 = lanes.sliding.a1.v[l];
    sliding.p0 = lanes.slidingCorner.v[l];
    storeFilter(lanes.control, l, codec.controlFilter);
    zeq::store(lanes.controlDetector, l, codec.controlDetector);
}

} // namespace zeq
