/*
 * Checks the pitch-synchronous granular oscillator from registration to rendered onsets. Loading a
 * sample yields pitch marks, either analysed or read from a marker file beside the sample; the
 * marks decide how much storage a voice gets and where its grains start. Rig makes the sample
 * first and loads it in a separate step, so that a test can look at or plant a marker file before
 * the load. After load(), fresh() clones a voice with the current parameters, and the tests render
 * it in blocks of 16 frames.
 */
#include "engine/elements/ElementRegistry.h"
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/granular/PSOLAOscillator.h"
#include "engine/oscillators/granular/PsolaAnalysis.h"
#include "engine/parameters/ParameterRegistry.h"
#include "GranularTestSupport.h"
#include "../OscillatorTestSupport.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using zeq::PSOLAOscillator;
using zeq::PSOLAOscillatorState;

constexpr float fs = 44100.0f;

struct Rig
{
    // 441 Hz at 44.1 kHz gives a period of exactly 100 frames, and 22050 frames are half a second.
    // The expected spacings and spans below follow from these two figures.
    Rig()
    {
        zeq::registerOscillatorTypes();
        sample = folder.wav("voice.wav", granulartest::tone(441.0, 22050, 44100), 1, 44100);
    }

    void load()
    {
        player.prepareTree(fs, 64);
        player.loadSample(zeq::String(sample.c_str()));
        player.prepareTree(fs, 64);
    }

    // Replaces the arena, so a state returned by an earlier call is gone afterwards. Changed
    // parameters reach a voice through this call, which applies them to the prototype before
    // cloning.
    PSOLAOscillatorState& fresh()
    {
        arena = std::make_unique<zeq::ScratchArena>(8u << 20, zeq::ScratchArena::Growth::Fixed);
        player.applyPendingToPrototype();
        state = static_cast<PSOLAOscillatorState*>(player.getPrototypeState()->clone(*arena));
        state->prepare(fs, 16);
        // The note start as the base gives it: trigger, then the note's pitch (key 60).
        player.triggerState(*state, context);
        return *state;
    }

    // The onsets the scheduler set, block by block, as they appear in its next-onset field.
    std::vector<double> onsets(int blocks)
    {
        std::vector<double> at;
        std::vector<float> block(16);
        float* out[1] = {block.data()};
        for (int b = 0; b < blocks; ++b)
        {
            const double before = state->engine.getNextOnset();
            player.render(context, *state, 16, out);
            if (state->engine.getNextOnset() != before)
                at.push_back(state->engine.getNextOnset());
        }
        return at;
    }

    granulartest::Folder folder;
    std::string sample;
    PSOLAOscillator player;
    zeq::RenderContext context;
    std::unique_ptr<zeq::ScratchArena> arena;
    PSOLAOscillatorState* state = nullptr;
};

TEST(PSOLAOscillator, IsAnInternalTypeOfTheEffectsRegistration)
{
    zeq::registerOscillatorTypes();
    auto& registry = zeq::ElementRegistry::instance();
    registry.registerEffects();
    // Asserted, not just expected, because the type lookup and create below need the name to be
    // known.
    ASSERT_TRUE(registry.contains(zeq::String("PSOLAOscillator")));
    const zeq::ElementTypeInfo info = registry.getTypeInfo(zeq::String("PSOLAOscillator"));
    // The registry's name carries the "[Internal]" suffix, while an instance shows its type
    // without it.
    EXPECT_EQ(info.displayName, zeq::String("Pitch Granular [Internal]"));
    EXPECT_EQ(info.category, 3);
    EXPECT_EQ(info.subCategory, 0);
    std::unique_ptr<zeq::Element> made(registry.create(zeq::String("PSOLAOscillator")));
    auto* psola = dynamic_cast<PSOLAOscillator*>(made.get());
    ASSERT_NE(psola, nullptr);
    EXPECT_EQ(psola->getDisplayType(), zeq::String("Pitch Granular"));
}

TEST(PSOLAOscillator, ParametersKeepTheirTextsAndLegacyOrder)
{
    PSOLAOscillator player;
    // The fields lo, hi and value are the minimum, maximum and default; legacy is the index from
    // older documents. The rows are not in legacy order: Direction comes first here but has index
    // 1, and Position has 0.
    struct Row
    {
        unsigned id;
        const char* name;
        const char* display;
        float lo, hi, value;
        int legacy;
    };
    const Row rows[] = {
        {PSOLAOscillator::directionId(), "Direction", "Direction", -1, 1, 1, 1},
        {PSOLAOscillator::positionId(), "Position", "Position", 0, 1, 0, 0},
        {PSOLAOscillator::speedId(), "Speed", "Speed", 0, 10, 1, 2},
        {PSOLAOscillator::timbreId(), "Timbre", "Timbre", -1200, 1200, 0, 4},
        {PSOLAOscillator::timbreVariationId(), "TimbreVariation", "TimbreVar", 0, 1200, 0, 3},
        {PSOLAOscillator::pulseId(), "Pulse", "Pulse", 0, 1, 0, 5},
        {PSOLAOscillator::unvoicedJitterId(), "UnvoicedJitter", "Jitter", 0, 1, 0, 6},
        {PSOLAOscillator::unvoicedPositionVariationId(), "UnvoicedPositionVariation", "Pos. Var.", 0, 50, 4, 7},
    };
    auto& registry = zeq::ParameterRegistry::instance();
    for (const Row& r : rows)
    {
        EXPECT_EQ(player.toParameterId(zeq::Element::genericParameterId(r.legacy)), r.id) << r.name;
        EXPECT_EQ(registry.getName(r.id), zeq::String(r.name));
        EXPECT_EQ(registry.getDisplayName(r.id), zeq::String(r.display)) << r.name;
        const auto& f = registry.findFloat(r.id);
        EXPECT_EQ(f.minimum, r.lo) << r.name;
        EXPECT_EQ(f.maximum, r.hi) << r.name;
        EXPECT_EQ(f.defaultValue, r.value) << r.name;
    }
    // Loop mode is the one integer parameter, so it stands outside the float table and takes the
    // next legacy index, 8.
    EXPECT_EQ(player.toParameterId(zeq::Element::genericParameterId(8)), PSOLAOscillator::loopModeId());
    const auto& loop = registry.findInt(PSOLAOscillator::loopModeId());
    EXPECT_EQ(loop.valueToText(&player, 0), zeq::String("One Shot"));
    // Texts are compared letter by letter, so the capital W is part of what is pinned.
    EXPECT_EQ(loop.valueToText(&player, 2), zeq::String("Forward-BackWard"));
    EXPECT_EQ(loop.maximum, 2);
}

TEST(PSOLAOscillator, MarkerFileIsWrittenBesideTheSampleAndReadOnTheNextLoad)
{
    Rig rig;
    const juce::File marker = rig.folder.file("voice.wav.psola");
    ASSERT_FALSE(marker.exists());
    rig.load();
    ASSERT_TRUE(rig.player.isReady());
    EXPECT_TRUE(rig.player.marksWereAnalysed());
    ASSERT_TRUE(marker.existsAsFile());
    const std::vector<double> analysed = rig.player.getMarks();
    ASSERT_GT(analysed.size(), 100u);
    // Marks are in seconds. Neighbours in a 441 Hz tone lie 100 frames apart, and half a second
    // holds about 220 of them.
    EXPECT_NEAR((analysed[10] - analysed[9]) * 44100.0, 100.0, 0.5);
    EXPECT_EQ(rig.player.getVoicing().size(), analysed.size());

    // The second load takes the file: marks put there by hand come back.
    ASSERT_TRUE(marker.replaceWithText("0.0\t100\t0.9\t1\t0.1\n0.01\t100\t0.9\t1\t0.1\n0.02\t100\t0.9\t0\t0.1\n"
                                       "0.03\t100\t0.9\t1\t0.1\n"));
    rig.player.loadSample(zeq::String(rig.sample.c_str()));
    EXPECT_FALSE(rig.player.marksWereAnalysed());
    EXPECT_EQ(rig.player.getMarks(), (std::vector<double>{0.0, 0.01, 0.02, 0.03}));
    EXPECT_EQ(rig.player.getVoicing(), (std::vector<float>{1.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_NEAR(rig.player.longestTwoPeriodSpanMs(), 20.0, 1e-9);
}

// Decimal commas make the text unreadable as marks. The load must then analyse the sample and also
// overwrite the file; a separate PsolaAnalysis reads it back to show that it is valid again and
// holds the same number of marks.
TEST(PSOLAOscillator, DamagedMarkerFileIsReplacedByAFreshAnalysis)
{
    Rig rig;
    const juce::File marker = rig.folder.file("voice.wav.psola");
    ASSERT_TRUE(marker.replaceWithText("0,0\t441\t0,9\t1\t0\n0,002268\t441\t0,9\t1\t0\n0,004535\t441\t0,9\t1\t0\n"));
    rig.load();
    EXPECT_TRUE(rig.player.marksWereAnalysed());
    ASSERT_GT(rig.player.getMarks().size(), 100u);
    zeq::PsolaAnalysis rewritten;
    ASSERT_TRUE(rewritten.readMarkerFile(zeq::Path(zeq::String(marker.getFullPathName().toRawUTF8()))));
    EXPECT_TRUE(rewritten.isUsable());
    EXPECT_EQ(rewritten.times.size(), rig.player.getMarks().size());
}

// The distance between onsets is the local period divided by the pitch ratio: 100 frames at key
// 60, 50 at key 72 and 200 at key 48.
TEST(PSOLAOscillator, OctaveUpKeepsGrainsAtHalfTheLocalPeriod)
{
    Rig rig;
    rig.load();
    struct Case
    {
        float note;
        double spacing;
    };
    for (const Case& c : {Case{60.0f, 100.0}, Case{72.0f, 50.0}, Case{48.0f, 200.0}})
    {
        PSOLAOscillatorState& s = rig.fresh();
        // Set after fresh(), which has already started the voice at key 60. The comparison below
        // therefore leaves out the first gap.
        rig.player.setPitch(s, rig.context, c.note);
        const std::vector<double> at = rig.onsets(400);
        ASSERT_GT(at.size(), 5u) << c.note;
        for (std::size_t i = 2; i < at.size(); ++i)
            EXPECT_NEAR(at[i] - at[i - 1], c.spacing, 0.5) << c.note << " " << i;
    }
    // The grains keep their content's pitch: Timbre alone transposes it.
    PSOLAOscillatorState& s = rig.fresh();
    // Has to be read before the next fresh(), which destroys the voice that s refers to.
    EXPECT_EQ(s.engine.getRatio(), 1.0);
    rig.player.setFloatParameter(PSOLAOscillator::timbreId(), 1200.0f);
    EXPECT_NEAR(rig.fresh().engine.getRatio(), 2.0, 1e-9);
}

// Position 0.5 of 22050 frames is 11025, and with speed 0 it must stay there for all 200 blocks.
// The assertion sits inside the loop, so the first drift ends the test.
TEST(PSOLAOscillator, SpeedZeroHoldsTheReadPosition)
{
    Rig rig;
    rig.load();
    rig.player.setFloatParameter(PSOLAOscillator::speedId(), 0.0f);
    rig.player.setFloatParameter(PSOLAOscillator::positionId(), 0.5f);
    rig.fresh();
    std::vector<float> block(16);
    float* out[1] = {block.data()};
    float peak = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        rig.player.render(rig.context, *rig.state, 16, out);
        for (float v : block)
            peak = std::max(peak, std::fabs(v));
        ASSERT_NEAR(rig.state->engine.getPosition(), 11025.0, 1e-3);
    }
    // Grains keep sounding around that place.
    EXPECT_GT(peak, 0.2f);
}

// Both values follow Pulse in a straight line: the offset runs from -1 to -0.1 and the size from 0
// to -1. The middle case shows it: -1 + 0.9 * 0.5 = -0.55, and -0.5.
TEST(PSOLAOscillator, PulseSetsTheReachOfVoicedGrains)
{
    Rig rig;
    rig.load();
    struct Case
    {
        float pulse;
        double offset, size;
    };
    for (const Case& c : {Case{0.0f, -1.0, 0.0}, Case{1.0f, -0.1, -1.0}, Case{0.5f, -0.55, -0.5}})
    {
        rig.player.setFloatParameter(PSOLAOscillator::pulseId(), c.pulse);
        PSOLAOscillatorState& s = rig.fresh();
        EXPECT_NEAR(s.engine.getOffset(), c.offset, 1e-7) << c.pulse;
        EXPECT_NEAR(s.engine.getGrainSize(), c.size, 1e-7) << c.pulse;
    }
}

TEST(PSOLAOscillator, VoiceStorageFollowsTheLongestTwoPeriodSpan)
{
    Rig rig;
    EXPECT_EQ(rig.player.longestTwoPeriodSpanMs(), 100.0);
    rig.load();
    EXPECT_NEAR(rig.player.longestTwoPeriodSpanMs(), 200.0 / 44.1, 0.05);
    PSOLAOscillatorState& s = rig.fresh();
    EXPECT_EQ(s.engine.getMaxGrainFrames(), static_cast<int>(fs * rig.player.longestTwoPeriodSpan()));
    EXPECT_NEAR(s.engine.getLookahead(), s.engine.getMaxGrainFrames() / 2.0, 1e-9);
    EXPECT_NE(s.engine.getGrainBuffer(), nullptr);
}

// The start is 0.99 * 22050 = 21829.5. At speed 1, 100 blocks of 16 frames add 1600, which gives
// 23429.5; taking off the sample length leaves 1379.5.
TEST(PSOLAOscillator, LoopForwardWrapsTheReadPosition)
{
    Rig rig;
    rig.load();
    rig.player.setIntParameter(PSOLAOscillator::loopModeId(), 1);
    rig.player.setFloatParameter(PSOLAOscillator::positionId(), 0.99f);
    rig.fresh();
    std::vector<float> block(16);
    float* out[1] = {block.data()};
    for (int b = 0; b < 100; ++b)
        rig.player.render(rig.context, *rig.state, 16, out);
    EXPECT_NEAR(rig.state->engine.getPosition(), 0.99f * 22050.0f + 1600.0 - 22050.0, 1e-2);
}

} // namespace
