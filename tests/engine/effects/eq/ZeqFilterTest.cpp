/*
 * Tests the one-knob filter, low-pass for a negative cutoff and high-pass for a positive one, and
 * the effect that chains two such cores. Output is compared with sections run by hand, including
 * the two fades made when the cutoff changes sign. Further tests cover how a document's version
 * selects the mapping mode. The last ones follow ownership: a cloned FxFilterState first shares
 * its source's cores, and its prepare then replaces them with new ones from the arena or, lacking
 * room, leaves it without.
 */
#include "engine/effects/eq/FxFilter.h"
#include "engine/effects/eq/ZeqFilter.h"

#include "EqTestSupport.h"

#include "support/AllocationCounter.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace zeq;
using namespace zeqtest;

namespace
{

// A float section run by hand.
std::vector<float> filtered(const BiquadCoeffs& c, const std::vector<float>& x, std::size_t from, std::size_t to)
{
    // Each call starts a new section with cleared histories, so from decides at which frame of x
    // the filter begins.
    SmoothedBiquad s;
    s.setCoefficients(c);
    std::vector<float> out(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to));
    s.process(out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
}

int mappingOf(const BasicProcessingElement& e)
{
    return e.getIntParameter(ZeqFilter::mappingModeId());
}

} // namespace

TEST(ZeqFilter, ACutoffChangingSignFadesTheLowPassOutThenTheHighPassIn)
{
    registerEffectTypes();
    const float rate = 48000.0f;
    FilterUnderTest t("ZeqFilter", {{"Cutoff", -0.5}, {"Q", 0.25}}, rate, 2);
    const std::vector<float> x = benchNoise(1, 1400, 7)[0];
    // None of these sizes divides the fade length of 128, so fades need not line up with block
    // edges.
    const unsigned blocks[] = {100, 37, 512};
    const std::vector<float> before(x.begin(), x.begin() + 600);
    const std::vector<float> after(x.begin() + 600, x.end());
    t.rig.render(Channels{before, before}, blocks);
    applyValues(*t.element, {{"Cutoff", 0.5}});
    const Channels out = t.rig.render(Channels{after, after}, blocks);

    // The standard mapping: 20 x 1102.5^0.5 Hz on either side, Q 0.717 + 11.283 x 0.25.
    const double hz = 20.0 * std::sqrt(1102.5), q = 0.717 + 11.283 * 0.25;
    // Both signs of 0.5 map to the same 664 Hz with a Q of 3.54, so only the filter type changes.
    const BiquadCoeffs lp = BiquadCoeffs::makeLowPass(hz / rate, q);
    const BiquadCoeffs hp = BiquadCoeffs::makeHighPass(hz / rate, q);
    // Runs over all 1400 frames because the old low-pass goes on filtering while it fades out.
    const std::vector<float> low = filtered(lp, x, 0, x.size());
    const std::vector<float> high = filtered(hp, x, 728, x.size()); // the new filter starts cleared
    for (std::size_t j = 0; j < after.size(); ++j)
    {
        const float d = after[j];
        float want;
        // Two linear fades of 128 frames, meeting at the dry signal. At j = 64 the output is half
        // low-pass, half input; at j = 128 it is the input alone; at j = 192 it is half input,
        // half high-pass; from 256 on it is the high-pass. The high-pass starts at frame 600 + 128
        // = 728, hence the index j - 128.
        if (j < 128)
        {
            const float e = static_cast<float>(j) / 128.0f;
            want = (1.0f - e) * low[600 + j] + e * d;
        }
        else if (j < 256)
        {
            const float e = static_cast<float>(j - 128) / 128.0f;
            want = (1.0f - e) * d + e * high[j - 128];
        }
        else
            want = high[j - 128];
        ASSERT_NEAR(out[0][j], want, 1e-5) << "frame " << j;
        ASSERT_EQ(out[1][j], out[0][j]) << "frame " << j;
    }
    const ZeqFilterState& s = sharedStateOf<ZeqFilterState>(*t.element);
    // State 0 means no fade is running: the 800 frames outlast both fades.
    EXPECT_EQ(s.filter.getFadeState(), 0);
}

TEST(ZeqFilter, DocumentsBelowVersionOneTakeTheTableMapping)
{
    registerEffectTypes();
    const std::unique_ptr<BasicProcessingElement> legacy =
        readDocument("ZeqFilter", R"(<Legacy><ZeqFilter ZeqFreq="-0.5"/></Legacy>)");
    EXPECT_EQ(legacy->getFloatParameter(ZeqFilter::cutoffId()), -0.5f);
    // The table mapping, mode 2, is set although the document names no mapping at all.
    EXPECT_EQ(mappingOf(*legacy), 2);

    // A legacy document's own Cutoff is replaced by its ZeqFreq.
    const std::unique_ptr<BasicProcessingElement> both =
        readDocument("ZeqFilter", R"(<Legacy><ZeqFilter Cutoff="0.2" ZeqFreq="0.7" MappingMode="1"/></Legacy>)");
    EXPECT_EQ(both->getFloatParameter(ZeqFilter::cutoffId()), 0.7f);
    // The document's own MappingMode of 1 gives way too.
    EXPECT_EQ(mappingOf(*both), 2);

    const std::unique_ptr<BasicProcessingElement> version0 =
        readDocument("ZeqFilter", R"(<ZEQ4><ZeqFilter Cutoff="0.2" ZeqFreq="0.7" MappingMode="0"/></ZEQ4>)");
    EXPECT_EQ(version0->getFloatParameter(ZeqFilter::cutoffId()), 0.2f); // ZeqFreq is legacy only
    // Without a ZeqFilterVersion attribute the document counts as below version 1, and its
    // MappingMode is overruled even under the current root.
    EXPECT_EQ(mappingOf(*version0), 2);

    for (int mode : {0, 1, 2})
    {
        const std::string text = "<ZEQ4><ZeqFilter ZeqFilterVersion=\"1\" MappingMode=\"" + std::to_string(mode) + "\"/></ZEQ4>";
        EXPECT_EQ(mappingOf(*readDocument("ZeqFilter", text)), mode) << mode;
    }

    // It writes version 1, so its own documents keep their mapping.
    std::unique_ptr<BasicProcessingElement> e = createEffect("ZeqFilter");
    // Mode 0 shows the difference: had no version been written, reading back would give 2.
    applyValues(*e, {{"MappingMode", 0}, {"Cutoff", -0.25}});
    const std::string written = writeDocument(*e);
    EXPECT_NE(written.find("ZeqFilterVersion=\"1\""), std::string::npos) << written;
    const std::unique_ptr<BasicProcessingElement> back = readDocument("ZeqFilter", written);
    EXPECT_EQ(mappingOf(*back), 0);
    EXPECT_EQ(back->getFloatParameter(ZeqFilter::cutoffId()), -0.25f);
}

TEST(ZeqFilter, TheTailIsATenthOfASecondAndACloneCopiesTheCore)
{
    registerEffectTypes();
    FilterUnderTest t("ZeqFilter", {{"Cutoff", -0.3}}, 48000.0f, 2);
    EXPECT_EQ(t.element->getTailLength(), 4800);
    t.rig.render(benchNoise(2, 100, 1), {});
    applyValues(*t.element, {{"Cutoff", 0.3}});
    // 50 frames of a 128-frame fade, so the clone has to take over a fade in progress.
    t.rig.render(benchNoise(2, 50, 2), {}); // in the middle of the first fade
    ScratchArena arena(std::size_t(1) << 16);
    const ZeqFilterState& own = sharedStateOf<ZeqFilterState>(*t.element);
    auto* clone = static_cast<ZeqFilterState*>(own.clone(arena));
    EXPECT_EQ(clone->filter.getFadeState(), 1);
    EXPECT_EQ(clone->filter.getFadeLeft(), own.filter.getFadeLeft());
    EXPECT_EQ(clone->filter.getCutoff(), 0.3f);
    // The clone lies in the arena, so it is destroyed in place and not with delete.
    ElementState::destroyInArena(clone);
}

TEST(FxFilter, ItsCornersComeFromTheTableMapping)
{
    registerEffectTypes();
    // The low corners fit (0.005 + 0.995 x (1 - |c|) squared) of Nyquist: -0.5 gives 0.25375 x
    // 22050 = 5595 Hz. The high ones fit 0.3 x c to the fourth, 413 Hz at 0.5, but never fall
    // below 0.001 of Nyquist: 0.0025 would give almost nothing and is held at 22.05 Hz.
    const struct
    {
        float low, high;
        double lowHz, highHz;
    } rows[] = {
        {-1.0f, 1.0f, 0.005 * 22050.0, 0.3 * 22050.0},   // the ends: about 110 Hz and 6615 Hz
        {-0.5f, 0.5f, (0.005 + 0.995 * 0.25) * 22050.0, 0.3 * 0.0625 * 22050.0},
        {-0.0025f, 0.0025f, (0.005 + 0.995 * 0.9975 * 0.9975) * 22050.0, 0.001 * 22050.0}, // next to off: the floor
    };
    for (const auto& r : rows)
    {
        FilterUnderTest t("FxFilter", {{"LowFreq", r.low}, {"HighFreq", r.high}, {"LowQ", 0.5}}, 44100.0f, 1);
        const FxFilterState& s = sharedStateOf<FxFilterState>(*t.element);
        double hz = 0.0, q = 0.0;
        s.lowFilter->mapControl(hz, q);
        EXPECT_NEAR(hz, r.lowHz, 1e-2) << r.low;
        // LowQ 0.5 gives a Q of 13, while the unset HighQ gives 1.
        EXPECT_NEAR(q, 13.0, 1e-9);
        s.highFilter->mapControl(hz, q);
        EXPECT_NEAR(hz, r.highHz, 1e-2) << r.high;
        EXPECT_NEAR(q, 1.0, 1e-9);
        EXPECT_EQ(s.lowFilter->getMappingMode(), 2);
        EXPECT_EQ(s.highFilter->getMappingMode(), 2);
    }
}

TEST(FxFilter, TheLowPassRunsBeforeTheHighPass)
{
    registerEffectTypes();
    FilterUnderTest t("FxFilter", {{"LowFreq", -0.3}, {"HighFreq", 0.4}, {"HighQ", 0.2}}, 44100.0f, 1);
    const std::vector<float> x = benchNoise(1, 800, 3)[0];
    const std::vector<float> out = t.rig.render(Channels{x}, {})[0];
    ZeqFilterHelper2 low, high;
    // The tuples hold pointers, so the loop configures low and high themselves. The low-pass gets
    // resonance 0 because LowQ is left at its default.
    for (auto [f, control, q] : {std::tuple{&low, -0.3f, 0.0f}, std::tuple{&high, 0.4f, 0.2f}})
    {
        f->setMappingMode(2);
        f->setCutoff(control);
        f->setResonance(q);
        f->prepare(1, 44100.0f);
    }
    std::vector<float> want = x;
    float* p = want.data();
    low.process(&p, static_cast<std::uint32_t>(want.size()));
    high.process(&p, static_cast<std::uint32_t>(want.size()));
    // In exact arithmetic two linear filters give the same result in either order; only rounding
    // tells the orders apart, so the comparison must be exact.
    EXPECT_EQ(out, want);
}

TEST(FxFilter, AnUnpreparedCloneSharesItsSourcesCoresAndItsPrepareTakesNewOnesFromTheArena)
{
    registerEffectTypes();
    FilterUnderTest t("FxFilter", {{"LowFreq", -0.2}, {"HighFreq", 0.1}}, 48000.0f, 2);
    t.rig.render(benchNoise(2, 256, 1), {});
    FxFilterState& own = prototypeStateOf<FxFilterState>(*t.element);
    own.prepare(48000.0f, 512);
    ScratchArena arena(std::size_t(1) << 16);

    auto* clone = static_cast<FxFilterState*>(own.clone(arena));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->lowFilter.get(), own.lowFilter.get());
    EXPECT_EQ(clone->highFilter.get(), own.highFilter.get());
    // The source and its clone are the two holders.
    EXPECT_EQ(own.lowFilter.holders(), 2);

    // Rendered unprepared, it filters with the source's cores: the same output as copies of
    // them, and the source's own cores move on with it.
    ZeqFilterHelper2 low = *own.lowFilter, high = *own.highFilter;
    const Channels in = benchNoise(2, 64, 2);
    // The rig renders with the clone until useState(nullptr) below, which must come before the
    // clone is destroyed.
    t.rig.useState(clone);
    const Channels out = t.rig.render(in, {});
    t.rig.useState(nullptr);
    Channels want = in;
    float* w[2] = {want[0].data(), want[1].data()};
    low.process(w, 64);
    high.process(w, 64);
    EXPECT_EQ(out, want);
    EXPECT_NE(out, in);
    // The copy has advanced by the 64 frames filtered above. The source's core can match it on new
    // noise only if the clone's render advanced that core as well.
    Channels a = benchNoise(2, 32, 3), b = a;
    float* pa[2] = {a[0].data(), a[1].data()};
    float* pb[2] = {b[0].data(), b[1].data()};
    low.process(pa, 32);
    own.lowFilter->process(pb, 32);
    EXPECT_EQ(a, b);

    // Its prepare replaces them by cores of its own, from the arena only.
    const ScratchArena::Mark mark = arena.getMark();
    AllocationCounter::clear();
    {
        // The scope encloses prepare alone, so allocations made by the test's own checks are not
        // counted.
        AllocationCounter::Scope counting;
        clone->prepare(48000.0f, 512);
    }
    if (AllocationCounter::available())
        EXPECT_EQ(AllocationCounter::count(), 0);
    // The arena's position must have moved, which shows where the new cores were placed.
    EXPECT_NE(arena.getMark().position, mark.position);
    EXPECT_NE(clone->lowFilter.get(), own.lowFilter.get());
    EXPECT_NE(clone->highFilter.get(), own.highFilter.get());
    // The clone has given up its share, leaving the source as sole holder.
    EXPECT_EQ(own.lowFilter.holders(), 1);
    // The new cores take over the controls, the mapping and the channel count.
    EXPECT_EQ(clone->lowFilter->getCutoff(), -0.2f);
    EXPECT_EQ(clone->highFilter->getCutoff(), 0.1f);
    EXPECT_EQ(clone->highFilter->getMappingMode(), 2);
    EXPECT_EQ(clone->lowFilter->getChannelCount(), 2);
    ElementState::destroyInArena(clone);
}

TEST(FxFilter, APrepareWithoutRoomInTheArenaPassesTheInput)
{
    registerEffectTypes();
    FilterUnderTest t("FxFilter", {{"LowFreq", -0.8}}, 48000.0f, 1);
    // A fixed arena of 512 bytes holds the cloned state but not the cores that its prepare asks
    // for.
    ScratchArena tiny(512, ScratchArena::Growth::Fixed);
    FxFilterState& own = prototypeStateOf<FxFilterState>(*t.element);
    auto* clone = static_cast<FxFilterState*>(own.clone(tiny));
    ASSERT_NE(clone, nullptr);
    clone->prepare(48000.0f, 512);
    // When a core can't be placed the pointer ends up empty. The clone doesn't fall back on the
    // source's core, and its settings stay.
    EXPECT_FALSE(clone->lowFilter);
    EXPECT_EQ(clone->lowFreq, -0.8f);
    t.rig.useState(clone);
    const Channels in = benchNoise(1, 300, 4);
    // A working low-pass at -0.8 would alter noise, so equality means that nothing filtered it.
    EXPECT_EQ(t.rig.render(in, {}), in);
    t.rig.useState(nullptr);
    ElementState::destroyInArena(clone);
}
