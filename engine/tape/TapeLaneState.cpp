#include "engine/tape/TapeLaneState.h"

namespace zeq
{

namespace
{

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

void store(const FifthOrderLanes& lanes, std::size_t l, FifthOrderSection& s) noexcept
{
    for (int i = 0; i < 5; ++i)
    {
        s.x1[i] = lanes.x[i].v[l];
        s.y1[i] = lanes.y[i].v[l];
    }
}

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

} // namespace

void TapeLaneAccess::load(RecordStageLanes& lanes, std::size_t l, const TapeRecordStage& stage) noexcept
{
    lanes.magnetisation.v[l] = stage.magnetisation;
    lanes.step.v[l] = stage.magnetisationStep;
    lanes.envelope.v[l] = stage.envelope;
    lanes.noiseGain.v[l] = stage.noiseGain;
    lanes.sampleRate.v[l] = stage.sampleRate;
    lanes.resistance.v[l] = stage.resistance;
    lanes.damping.v[l] = stage.sampleRate / stage.resistance;
    lanes.k2.v[l] = stage.hardness * 0.5 - 0.427861251;
    lanes.k2d.v[l] = stage.hardness - 0.855722502;
    lanes.envelopeCoefficient.v[l] = stage.envelopeCoefficient;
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
    const auto whole = static_cast<std::uint64_t>(az.length);
    constexpr auto size = static_cast<std::uint64_t>(AzimuthLossFilter::ringSize);
    lanes.writeIndex[l] = static_cast<std::uint32_t>(az.writeCounter % size);
    lanes.readIndex[l] = static_cast<std::uint32_t>((az.writeCounter - whole + 611) % size);
    if (l == 0)
        lanes.enabled = head.enabled;
}

void TapeLaneAccess::store(const PlaybackHeadLanes& lanes, std::size_t l, TapePlaybackHead& head,
                           std::uint64_t advanced) noexcept
{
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
    sliding.b0 = lanes.sliding.b0.v[l];
    sliding.b1 = lanes.sliding.b1.v[l];
    sliding.a0 = lanes.sliding.a0.v[l];
    sliding.a1 = lanes.sliding.a1.v[l];
    sliding.p0 = lanes.slidingCorner.v[l];
    storeFilter(lanes.control, l, codec.controlFilter);
    zeq::store(lanes.controlDetector, l, codec.controlDetector);
}

} // namespace zeq
