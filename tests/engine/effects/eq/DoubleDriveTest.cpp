/*
 * Checks the drive effect from the inside out: its static formulas are called directly against
 * worked numbers, then whole elements are rendered on a bench rig and compared with a result built
 * from those same formulas. The state tests look at the filters an element holds, and at clones
 * made in an arena that take turns rendering on one element without disturbing each other's
 * histories. The last test reads settings from XML text and checks which names count under which
 * kind of root. Each test that creates an element calls registerEffectTypes first, since elements
 * are made by type key.
 */
#include "engine/effects/eq/DoubleDrive.h"

#include "EqTestSupport.h"

#include "support/AllocationCounter.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zeq;
using namespace zeqtest;

TEST(DoubleDrive, SaturationAndClipFollowTheirFormulas)
{
    // The expected values follow k = 2a / (1 - a) with a = 0.95 PreDrive: 1.9 / 0.05 = 38 at full
    // drive and 0.95 / 0.525, about 1.81, at half.
    EXPECT_EQ(DoubleDrive::saturationCoefficient(0.0f), 0.0f);
    EXPECT_NEAR(DoubleDrive::saturationCoefficient(1.0f), 38.0f, 2e-5);
    EXPECT_NEAR(DoubleDrive::saturationCoefficient(0.5f), 2.0 * 0.475 / 0.525, 1e-5);
    // These fit 1 + 32 PostDrive, which a float holds exactly at 0, 0.5 and 1, so plain equality
    // will do.
    EXPECT_EQ(DoubleDrive::clipGainFor(0.0f), 1.0f);
    EXPECT_EQ(DoubleDrive::clipGainFor(1.0f), 33.0f);
    EXPECT_EQ(DoubleDrive::clipGainFor(0.5f), 17.0f);

    // PreDrive 1: y = 39 x / (1 + 38 |x|); PreDrive 0 leaves x.
    const struct
    {
        // For x = 0.5 and k = 38 this is 19.5 / 20 = 0.975. Full scale maps to itself, and a
        // negative input mirrors the positive one.
        float x, k, y;
    } rows[] = {{0.5f, 38.0f, 0.975f}, {-0.5f, 38.0f, -0.975f}, {1.0f, 38.0f, 1.0f}, {0.01f, 38.0f, 0.39f / 1.38f},
                {0.3f, 0.0f, 0.3f},    {-0.7f, 0.0f, -0.7f}};
    for (const auto& r : rows)
        EXPECT_NEAR(DoubleDrive::saturate(r.x, r.k), r.y, 1e-6) << r.x << " " << r.k;

    // A NaN has to leave the clip as -1, a finite sample. This pins how the clip orders its
    // comparisons: a rewrite that returns its input whenever no limit compares true would let the
    // NaN through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float x, y;
    } clips[] = {{0.3f, 0.3f}, {1.5f, 1.0f}, {-1.5f, -1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {nan, -1.0f},
                 {std::numeric_limits<float>::infinity(), 1.0f}, {-std::numeric_limits<float>::infinity(), -1.0f}};
    for (const auto& c : clips)
        EXPECT_EQ(DoubleDrive::clip(c.x), c.y) << c.x;
}

TEST(DoubleDrive, ThePathIsSaturationFiltersClipAndGain)
{
    registerEffectTypes();
    for (float post : {0.0f, 1.0f})
    {
        // LowFreq and HighFreq keep their defaults, where the filters leave the signal untouched,
        // so the expected value below needs no filter term.
        FilterUnderTest t("DoubleDrive", {{"PreDrive", 0.6}, {"PostDrive", post}, {"Gain", 0.5}}, 44100.0f, 2);
        const Channels in = benchNoise(2, 700, 4);
        const Channels out = t.rig.render(in, {});
        // The expectation uses the effect's own functions in float, so the match must be exact and
        // the order is pinned too. With PostDrive 1 the boost is 33, so a saturated sample beyond
        // about 0.03 hits the clip. Gain comes after it and holds the output to 0.5.
        const float k = DoubleDrive::saturationCoefficient(0.6f), boost = DoubleDrive::clipGainFor(post);
        for (unsigned c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < in[c].size(); ++i)
                ASSERT_EQ(out[c][i], DoubleDrive::clip(DoubleDrive::saturate(in[c][i], k) * boost) * 0.5f)
                    << post << " " << c << " " << i;
    }
}

TEST(DoubleDrive, TheFiltersAreTableMappedAndOffAtZero)
{
    registerEffectTypes();
    FilterUnderTest t("DoubleDrive", {{"LowFreq", -1}, {"HighFreq", 1}}, 44100.0f, 1);
    const DoubleDriveState& s = sharedStateOf<DoubleDriveState>(*t.element);
    ASSERT_TRUE(s.lowFilter && s.highFilter);
    EXPECT_EQ(s.lowFilter->getMappingMode(), 2);
    EXPECT_EQ(s.highFilter->getMappingMode(), 2);
    // mapControl returns its results through both arguments. The ends of the control lie at fixed
    // fractions of Nyquist: 0.005 * 22050 = 110.25 Hz for the low filter at -1 and 0.3 * 22050 =
    // 6615 Hz for the high one at 1.
    double hz = 0.0, q = 0.0;
    s.lowFilter->mapControl(hz, q);
    EXPECT_NEAR(hz, 0.005 * 22050.0, 1e-3);
    EXPECT_NEAR(q, 1.0, 1e-12);
    s.highFilter->mapControl(hz, q);
    EXPECT_NEAR(hz, 0.3 * 22050.0, 1e-2);
    EXPECT_EQ(t.element->getFloatParameter(DoubleDrive::lowFreqId()), -1.0f);
    EXPECT_EQ(t.element->getFloatParameter(DoubleDrive::highFreqId()), 1.0f);
    // Preparing keeps the controls.
    t.element->prepareTree(48000.0f, 512);
    // The reference s was taken before the second prepare, so the shared state must stay the same
    // object through a change of rate and block size.
    EXPECT_EQ(s.lowFilter->getCutoff(), -1.0f);
    EXPECT_EQ(s.highFilter->getCutoff(), 1.0f);
    EXPECT_EQ(s.lowFilter->getChannelCount(), 1);
}

TEST(DoubleDrive, ClonesRenderingBesideTheirSourceRenderAsFreshElements)
{
    registerEffectTypes();
    const BenchValues values{{"PreDrive", 0.4}, {"LowFreq", -0.3}, {"HighFreq", 0.2}, {"PostDrive", 0.2}};
    FilterUnderTest source("DoubleDrive", values, 48000.0f, 2);
    FilterUnderTest fresh("DoubleDrive", values, 48000.0f, 2);
    // Both elements hear the same 300 samples, which leaves them with equal filter histories. The
    // source then has a past that its clones must not inherit.
    source.rig.render(benchNoise(2, 300, 1), {});
    fresh.rig.render(benchNoise(2, 300, 1), {});

    // Two voices' clones of the same element, each with filters of its own.
    ScratchArena arena(std::size_t(1) << 20);
    DoubleDriveState* clones[2] = {};
    for (DoubleDriveState*& clone : clones)
    {
        ElementState* made = nullptr;
        // The count is cleared first and the scope holds createState alone, so nothing the
        // assertions allocate is charged to the clone.
        AllocationCounter::clear();
        {
            AllocationCounter::Scope counting;
            made = source.element->createState(arena);
        }
        if (AllocationCounter::available())
            EXPECT_EQ(AllocationCounter::count(), 0) << "the clone took heap memory";
        clone = dynamic_cast<DoubleDriveState*>(made);
        ASSERT_NE(clone, nullptr);
        // One holder means that the clone alone owns this filter core.
        EXPECT_EQ(clone->lowFilter.holders(), 1);
        EXPECT_EQ(clone->lowFilter->getCutoff(), -0.3f);
        EXPECT_EQ(clone->highFilter->getCutoff(), 0.2f);
    }
    const DoubleDriveState& prototype = prototypeStateOf<DoubleDriveState>(*source.element);
    const DoubleDriveState& own = sharedStateOf<DoubleDriveState>(*source.element);
    for (const SharedFilterCore* core : {&prototype.lowFilter, &prototype.highFilter, &own.lowFilter, &own.highFilter})
        for (const DoubleDriveState* clone : clones)
        {
            EXPECT_NE(clone->lowFilter.get(), core->get());
            EXPECT_NE(clone->highFilter.get(), core->get());
        }
    EXPECT_NE(clones[0]->lowFilter.get(), clones[1]->lowFilter.get());

    // These two have never rendered, so a match with them shows that a clone starts from empty
    // histories although its source had already run.
    FilterUnderTest first("DoubleDrive", values, 48000.0f, 2), second("DoubleDrive", values, 48000.0f, 2);
    for (int block = 0; block < 8; ++block)
    {
        const Channels in = benchNoise(2, 256, 10 + static_cast<unsigned>(block));
        // The three states take turns on one element within each block, and null puts the element
        // back on its own state. Histories carry over through the eight blocks, so a state that
        // touched another's filters would break one of the comparisons below.
        source.rig.useState(clones[0]);
        const Channels a = source.rig.render(in, {});
        source.rig.useState(clones[1]);
        const Channels b = source.rig.render(in, {});
        source.rig.useState(nullptr);
        const Channels c = source.rig.render(in, {});
        EXPECT_EQ(a, first.rig.render(in, {})) << "the first clone, block " << block;
        EXPECT_EQ(b, second.rig.render(in, {})) << "the second clone, block " << block;
        EXPECT_EQ(c, fresh.rig.render(in, {})) << "the element, block " << block;
    }
    // The clones live in the arena's memory, so they are destroyed here, before the arena goes out
    // of scope.
    for (DoubleDriveState* clone : clones)
        ElementState::destroyInArena(clone);
}

TEST(DoubleDrive, AFullArenaGivesNoCloneRatherThanSharedFilters)
{
    registerEffectTypes();
    FilterUnderTest t("DoubleDrive", {}, 44100.0f, 1);
    // With fixed growth the arena cannot get past its 64 bytes, so createState runs out of room
    // and has to answer null.
    ScratchArena tiny(64, ScratchArena::Growth::Fixed);
    EXPECT_EQ(t.element->createState(tiny), nullptr);
}

TEST(DoubleDrive, VolumeIsReadOnlyFromLegacyDocuments)
{
    registerEffectTypes();
    const std::unique_ptr<BasicProcessingElement> legacy =
        readDocument("DoubleDrive", R"(<Legacy><DoubleDrive Volume="0.5" DoubleDrivePreDrive="0.25"/></Legacy>)");
    EXPECT_EQ(legacy->getFloatParameter(DoubleDrive::gainId()), 0.5f);
    EXPECT_EQ(legacy->getFloatParameter(DoubleDrive::preDriveId()), 0.25f);

    // Under the current root neither old name is read, so Gain and PreDrive stay at their defaults
    // of 1 and 0.
    const std::unique_ptr<BasicProcessingElement> versioned = readDocument(
        "DoubleDrive", R"(<ZEQ4><DoubleDrive DoubleDriveVersion="1" Volume="0.5" DoubleDrivePreDrive="0.25"/></ZEQ4>)");
    EXPECT_EQ(versioned->getFloatParameter(DoubleDrive::gainId()), 1.0f);
    EXPECT_EQ(versioned->getFloatParameter(DoubleDrive::preDriveId()), 0.0f);

    // Read as legacy, a node that carries a version attribute is not converted either.
    tinyxml2::XMLDocument document;
    // This node is handed to readXml directly, without a document root around it, so the version
    // attribute alone has to stop Volume from becoming Gain.
    ASSERT_EQ(document.Parse(R"(<DoubleDrive DoubleDriveVersion="1" Volume="0.5"/>)"), tinyxml2::XML_SUCCESS);
    std::unique_ptr<BasicProcessingElement> e = createEffect("DoubleDrive");
    XmlLoadContext load;
    EXPECT_TRUE(e->readXml(*document.FirstChildElement(), load, -1));
    EXPECT_EQ(e->getFloatParameter(DoubleDrive::gainId()), 1.0f);

    // Saved, the element writes no version attribute.
    EXPECT_EQ(writeDocument(*legacy).find("Version"), std::string::npos);
}
