/*
 * Pins how the multi-stream granular oscillator is registered, how its parameters are named and
 * numbered, how its streams are placed, timed, pitched and windowed, which region they play and
 * what is saved to XML. Most tests go through Rig: parameters are set on the player, fresh()
 * carries them into the prototype and clones a triggered voice from it, and the engine's streams
 * are then read directly. A voice already cloned is changed through writeToState, setPitch or
 * render instead, so a test that uses the plain setters calls fresh() before it looks. The
 * expected figures rest on a 48 kHz element and a sample of 200000 frames.
 */
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/granular/GranularOscillator.h"
#include "engine/oscillators/granular/MultiGrainOscillator.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "GranularTestSupport.h"
#include "../OscillatorTestSupport.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using zeq::MultiGrainOscillator;
using zeq::MultiGrainOscillatorState;

constexpr float fs = 48000.0f;
// A little over four seconds at 48 kHz. The tests need that room: streams 48000 frames to either
// side of the centre at 100000 stay inside the sample, and so does the stop point at 150000 in the
// region test.
constexpr int sampleFrames = 200000;

// An element at 48 kHz with a loaded mono sample, and voice states cloned from its prototype
// with arenas of their own.
struct Rig
{
    // The argument is the rate of the sample file alone; the element stays at 48 kHz. Passing
    // 44100 therefore makes the two rates differ, which the compensation test relies on.
    explicit Rig(int sampleRate = 48000)
    {
        zeq::registerOscillatorTypes();
        player.prepareTree(fs, 64);
        player.loadSample(zeq::String(
            folder.wav("s.wav", granulartest::tone(440.0, sampleFrames, sampleRate), 1, sampleRate).c_str()));
        player.prepareTree(fs, 64);
    }

    // Starts a new voice from the player's present settings. The arena of the previous voice is
    // destroyed here, so a state or stream reference kept from an earlier call must not be used
    // after this one.
    MultiGrainOscillatorState& fresh()
    {
        // The arena cannot grow, so the voice has to fit in the size the player reports plus 65536
        // bytes of slack for the state itself and its alignment.
        arena = std::make_unique<zeq::ScratchArena>(player.getVoiceArenaBytes() + (1u << 16),
                                                    zeq::ScratchArena::Growth::Fixed);
        // Must come before the clone: parameter values set on the player are still pending, and a
        // voice cloned first would carry the old ones.
        player.applyPendingToPrototype();
        state = static_cast<MultiGrainOscillatorState*>(player.getPrototypeState()->clone(*arena));
        state->prepare(fs, 64);
        // Triggers the state without a setPitch call, so a test sees the streams before any note
        // pitch has arrived. The detune test depends on this.
        state->trigger(context);
        return *state;
    }

    void set(unsigned id, float v) { player.setFloatParameter(id, v); }
    void setInt(unsigned id, int v) { player.setIntParameter(id, v); }

    // Needs a call to fresh() first, since the state pointer is null until then.
    const zeq::MultiGrainEngine::Stream& stream(int i) const { return state->engine.streams[i]; }

    granulartest::Folder folder;
    MultiGrainOscillator player;
    zeq::RenderContext context;
    std::unique_ptr<zeq::ScratchArena> arena;
    // Points into the arena, which owns the memory, so it is never deleted here.
    MultiGrainOscillatorState* state = nullptr;
};

} // namespace

TEST(MultiGrainOscillator, IsRegisteredAsASampleOscillator)
{
    zeq::registerOscillatorTypes();
    const auto& registry = zeq::ElementRegistry::instance();
    ASSERT_TRUE(registry.contains(zeq::String("MultiGrainOscillator")));
    const zeq::ElementTypeInfo info = registry.getTypeInfo(zeq::String("MultiGrainOscillator"));
    EXPECT_EQ(info.displayName, zeq::String("Multi Granular"));
    EXPECT_EQ(info.category, 3);
    EXPECT_EQ(info.subCategory, 0);
    // The caller owns what create returns, hence the unique_ptr. The cast then proves that the
    // name builds this class and not merely some element.
    std::unique_ptr<zeq::Element> made(registry.create(zeq::String("MultiGrainOscillator")));
    auto* player = dynamic_cast<MultiGrainOscillator*>(made.get());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->getDisplayType(), zeq::String("Multi Granular"));
    EXPECT_EQ(player->getVersion(), 1);
}

TEST(MultiGrainOscillator, ParametersKeepTheirNamesAndLegacyOrder)
{
    MultiGrainOscillator player;
    struct Row
    {
        unsigned id;
        const char* name;
        const char* display;
        unsigned legacy;
    };
    // Rows stand in registration order, while the last column is the index that older documents
    // use for the same parameter. Those indices cover 0 to 18 once each, so a new row must not
    // reuse or shift one.
    const Row rows[] = {
        {MultiGrainOscillator::directionId(), "Direction", "Direction", 6},
        {MultiGrainOscillator::speedId(), "Speed", "Speed", 12},
        {MultiGrainOscillator::positionId(), "Position", "Position", 3},
        {MultiGrainOscillator::grainSizeId(), "GrainSize", "Grain Size", 13},
        {MultiGrainOscillator::grainSymmetryId(), "GrainSymmetry", "Grain Symmetry", 16},
        {MultiGrainOscillator::grainFadeId(), "GrainFade", "Grain Fade", 10},
        {MultiGrainOscillator::positionVariationId(), "PositionVariation", "Position Variation", 15},
        {MultiGrainOscillator::numVoicesId(), "NumVoices", "Num Voices", 0},
        {MultiGrainOscillator::positionSpreadId(), "PositionSpread", "Position Spread", 9},
        {MultiGrainOscillator::densityId(), "Density", "Density", 2},
        {MultiGrainOscillator::jitterId(), "Jitter", "Jitter", 4},
        {MultiGrainOscillator::durationVariationId(), "DurationVariation", "Duration Variation", 8},
        {MultiGrainOscillator::detuneId(), "Detune", "Detune", 1},
        {MultiGrainOscillator::windowId(), "Window", "Window", 11},
        {MultiGrainOscillator::loopModeId(), "LoopMode", "Loop Mode", 5},
        {MultiGrainOscillator::reverseId(), "Reverse", "Reverse", 17},
        {MultiGrainOscillator::timeSpreadId(), "TimeSpread", "Time Spread", 7},
        {MultiGrainOscillator::pitchVariationId(), "PitchVariation", "Pitch Variation", 14},
        {MultiGrainOscillator::pitchCompModeId(), "PitchCompMode", "Pitch Correction", 18},
    };
    auto& registry = zeq::ParameterRegistry::instance();
    for (std::size_t k = 0; k < std::size(rows); ++k)
    {
        const Row& r = rows[k];
        // Ids must rise from row to row. Comparing neighbours checks the order without fixing the
        // id values, which may move as other types register.
        if (k > 0)
            EXPECT_GT(r.id, rows[k - 1].id) << r.name; // registered in this order
        EXPECT_EQ(player.toParameterId(zeq::Element::genericParameterId(r.legacy)), r.id) << r.name;
        EXPECT_EQ(registry.getName(r.id), zeq::String(r.name));
        EXPECT_EQ(registry.getDisplayName(r.id), zeq::String(r.display)) << r.name;
    }
    // 19 is the first index past the legacy table, and such an id must come back unchanged instead
    // of being mapped to a parameter.
    EXPECT_EQ(player.toParameterId(zeq::Element::genericParameterId(19)), zeq::Element::genericParameterId(19));
    const auto& correction = registry.findInt(MultiGrainOscillator::pitchCompModeId());
    EXPECT_EQ(correction.minimum, 1);
    EXPECT_EQ(correction.maximum, 2);
    EXPECT_EQ(correction.valueToText(nullptr, 1), zeq::String("Grain size"));
    EXPECT_EQ(correction.valueToText(nullptr, 2), zeq::String("Period"));
    EXPECT_EQ(registry.findInt(MultiGrainOscillator::loopModeId()).valueToText(nullptr, 2),
              zeq::String("Forward-Backward"));
    const auto& spread = registry.findFloat(MultiGrainOscillator::positionSpreadId());
    EXPECT_EQ(spread.maximum, 10000.0f);
    EXPECT_EQ(spread.displayOption, 7);
}

TEST(MultiGrainOscillator, SpreadFactorsPlaceTheStreamsAroundTheCentre)
{
    // Row n - 1 holds the factors for n streams. An odd count puts the first stream on the centre;
    // the others come in pairs, plus before minus, at equal steps out to 1. With six streams there
    // are three pairs, so the steps are 1/3, 2/3 and 1; with five there are two, at 0.5 and 1.
    const std::vector<std::vector<double>> expected = {
        {0.0}, {1.0, -1.0}, {0.0, 1.0, -1.0}, {0.5, -0.5, 1.0, -1.0}, {0.0, 0.5, -0.5, 1.0, -1.0},
        {1.0 / 3, -1.0 / 3, 2.0 / 3, -2.0 / 3, 1.0, -1.0}};
    for (std::size_t n = 1; n <= expected.size(); ++n)
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_DOUBLE_EQ(MultiGrainOscillator::spreadFactor(static_cast<int>(i), static_cast<int>(n)),
                             expected[n - 1][i])
                << i << " of " << n;
}

TEST(MultiGrainOscillator, StreamsSitAroundThePositionBySpread)
{
    Rig rig;
    rig.set(MultiGrainOscillator::positionId(), 0.5f);
    rig.set(MultiGrainOscillator::positionSpreadId(), 1000.0f);
    rig.setInt(MultiGrainOscillator::numVoicesId(), 1);
    // Position 0.5 of 200000 frames is 100000. The spread is in milliseconds, so 1000 at 48 kHz is
    // 48000 frames, and the factors 1 and -1 put two streams at 148000 and 52000. A single stream
    // has factor 0 and ignores the spread.
    const double centre = sampleFrames / 2.0;
    rig.fresh();
    EXPECT_DOUBLE_EQ(rig.state->engine.getPosition(0), centre);
    rig.setInt(MultiGrainOscillator::numVoicesId(), 2);
    rig.fresh();
    EXPECT_DOUBLE_EQ(rig.state->engine.getPosition(0), centre + 48000.0);
    EXPECT_DOUBLE_EQ(rig.state->engine.getPosition(1), centre - 48000.0);

    // A spread change in a voice keeps the streams' common centre.
    zeq::ParameterInfo<float>* info = rig.player.findFloatInfo(MultiGrainOscillator::positionSpreadId());
    ASSERT_NE(info, nullptr);
    // Writes to the running voice, without a new trigger. The streams move from 148000 and 52000
    // to 124000 and 76000, so their mean stays at 100000. The voice keeps the spread it last
    // applied, which the final check reads.
    info->writeToState(rig.player, *rig.state, 500.0f);
    EXPECT_DOUBLE_EQ(rig.state->engine.getPosition(0), centre + 24000.0);
    EXPECT_DOUBLE_EQ(rig.state->engine.getPosition(1), centre - 24000.0);
    EXPECT_FLOAT_EQ(rig.state->appliedSpread, 500.0f);
}

// The default grain lasts 4800 frames, 100 ms, whatever the density. The period is half of that
// divided by the density, so density 2 gives 1200 and density 0.5 gives 4800. The gain is one over
// the root of streams times density, but never above 1: one stream at density 0.5 would come to
// 1.41 and is held at 1.
TEST(MultiGrainOscillator, DurationPeriodAndGainFollowDensityAndSize)
{
    struct Case
    {
        int n;
        float density;
        double period;
        double gain;
    };
    for (const Case c : {Case{1, 1.0f, 2400.0, 1.0}, Case{2, 1.0f, 2400.0, 1.0 / std::sqrt(2.0)},
                         Case{4, 2.0f, 1200.0, 1.0 / std::sqrt(8.0)}, Case{1, 0.5f, 4800.0, 1.0}})
    {
        Rig rig;
        rig.setInt(MultiGrainOscillator::numVoicesId(), c.n);
        rig.set(MultiGrainOscillator::densityId(), c.density);
        rig.set(MultiGrainOscillator::timeSpreadId(), 1.0f);
        rig.fresh();
        for (int i = 0; i < c.n; ++i)
        {
            EXPECT_NEAR(rig.stream(i).grain.duration, 4800.0, 1e-6) << c.n;
            EXPECT_NEAR(rig.stream(i).period, c.period, 1e-6) << c.n;
            EXPECT_NEAR(rig.stream(i).grain.gain, c.gain, 1e-9) << c.n;
            // With full time spread the streams share one period evenly. Four streams with a
            // period of 1200 start at 0, 300, 600 and 900, so their grains do not begin together.
            EXPECT_NEAR(rig.stream(i).grain.timeOffset, i * c.period / c.n, 1e-6) << c.n;
            // No variation parameter is set in these cases, and both factors must then be exactly
            // zero, not just small.
            EXPECT_DOUBLE_EQ(rig.stream(i).periodFactor, 0.0);
            EXPECT_DOUBLE_EQ(rig.stream(i).grain.durationFactor, 0.0);
        }
    }
}

// The same note and sample give different timing in old and new documents. The full ratio is 2 *
// 0.91875 = 1.8375. Version 1 puts the rate part into the duration, 4800 * 0.91875 = 4410, and the
// octave into the period, 2400 / 2 = 1200. Version 0 leaves the duration at 4800 and divides the
// period by the whole ratio, which gives about 1306.
TEST(MultiGrainOscillator, PeriodCompensationFollowsTheDocumentVersion)
{
    // A 44.1 kHz sample on a 48 kHz element, a note an octave up.
    const double rate = 12.0 * std::log2(44100.0 / 48000.0);
    for (int version : {1, 0})
    {
        Rig rig(44100);
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* node = doc.NewElement("MultiGrainOscillator");
        // A player made in code is already at version 1. Reading an element with no attributes as
        // version 0 is what turns it into an old one, and it has to happen before the voice is
        // cloned.
        if (version < 1)
            rig.player.readAttributes(*node, 0);
        EXPECT_EQ(rig.player.getVersion(), version);
        rig.fresh();
        rig.state->noteNumber = 72.0f;
        rig.player.setPitch(*rig.state, rig.context, 72.0f);
        // Pitch is counted from key 60, so note 72 is 12 semitones. The rate part is kept apart
        // from it, about -1.467 semitones, because the two versions use it differently.
        EXPECT_FLOAT_EQ(rig.state->pitchSemitones, 12.0f);
        EXPECT_NEAR(rig.state->rateSemitones, rate, 1e-5);
        if (version == 1)
        {
            EXPECT_NEAR(rig.stream(0).grain.duration, 4800.0 * 44100.0 / 48000.0, 1e-2);
            EXPECT_NEAR(rig.stream(0).period, 1200.0, 1e-3);
        }
        else
        {
            EXPECT_NEAR(rig.stream(0).grain.duration, 4800.0, 1e-6);
            EXPECT_NEAR(rig.stream(0).period, 1200.0 * 48000.0 / 44100.0, 1e-2);
        }
        // Pitch of the grains: the note and the rate.
        EXPECT_NEAR(rig.stream(0).grain.pitchRatio, 2.0 * 44100.0 / 48000.0, 1e-4);
    }
}

// In mode 1 the octave goes into the grain's duration, 4800 to 9600, and the period stays at 2400.
// The version test above, which leaves the mode at its default, shows the reverse: there the
// octave halves the period.
TEST(MultiGrainOscillator, GrainSizeCompensationScalesTheDuration)
{
    Rig rig;
    rig.setInt(MultiGrainOscillator::pitchCompModeId(), 1);
    rig.fresh();
    rig.player.setPitch(*rig.state, rig.context, 72.0f);
    EXPECT_NEAR(rig.stream(0).grain.duration, 9600.0, 1e-3);
    EXPECT_NEAR(rig.stream(0).period, 2400.0, 1e-6);
}

// Detune is in cents and is scaled by the spread factors, so 50 with two streams gives ratios of
// about 1.0293 and 0.9715. Before the first setPitch the value is merely kept in the state and the
// ratio stays 1; once a pitch is known, a new value takes effect at once.
TEST(MultiGrainOscillator, DetuneWaitsForThePitch)
{
    Rig rig;
    rig.setInt(MultiGrainOscillator::numVoicesId(), 2);
    rig.fresh();
    zeq::ParameterInfo<float>* detune = rig.player.findFloatInfo(MultiGrainOscillator::detuneId());
    ASSERT_NE(detune, nullptr);
    detune->writeToState(rig.player, *rig.state, 50.0f);
    EXPECT_FLOAT_EQ(rig.state->detune, 50.0f);
    EXPECT_DOUBLE_EQ(rig.stream(0).grain.pitchRatio, 1.0); // stored only
    rig.player.setPitch(*rig.state, rig.context, 60.0f);
    EXPECT_NEAR(rig.stream(0).grain.pitchRatio, std::exp2(50.0 / 1200.0), 1e-9);
    EXPECT_NEAR(rig.stream(1).grain.pitchRatio, std::exp2(-50.0 / 1200.0), 1e-9);
    detune->writeToState(rig.player, *rig.state, 25.0f);
    EXPECT_NEAR(rig.stream(0).grain.pitchRatio, std::exp2(25.0 / 1200.0), 1e-9);
}

// Each table holds 65536 values for a rising ramp, which is why the stream reports 16 bits. Choice
// 0 has no table, and a null pointer in the stream selects the linear ramp instead.
TEST(MultiGrainOscillator, WindowChoicesGiveTablesOrLinearRamps)
{
    const auto& tables = MultiGrainOscillator::windowTables();
    EXPECT_EQ(tables[0], nullptr);
    for (int w = 1; w <= 3; ++w)
    {
        ASSERT_NE(tables[static_cast<std::size_t>(w)], nullptr);
        EXPECT_EQ(tables[static_cast<std::size_t>(w)][0], 0.0f);
    }
    EXPECT_EQ(tables[1][65535], 1.0f);
    EXPECT_EQ(tables[2][65535], 1.0f);
    // The third window does not quite reach 1 at its last entry; it ends about 2/65536 below. The
    // exact value is pinned because it shapes the sound.
    EXPECT_FLOAT_EQ(tables[3][65535], 0.99996948f);
    EXPECT_NEAR(tables[1][32768], 0.5f, 1e-6f);

    Rig rig;
    rig.fresh();
    EXPECT_EQ(rig.stream(0).attackTable, nullptr); // "Triangle"
    EXPECT_EQ(rig.stream(0).releaseTable, nullptr);
    rig.setInt(MultiGrainOscillator::windowId(), 2);
    rig.fresh();
    // Compares pointers, not contents: the voice refers to the shared table and uses the same one
    // for attack and release.
    EXPECT_EQ(rig.stream(0).attackTable, tables[2]);
    EXPECT_EQ(rig.stream(0).releaseTable, tables[2]);
    EXPECT_EQ(rig.stream(0).tableBits, 16);
}

// Attack and release are fractions of the grain. Fade 0 still leaves 0.01 for each, so neither
// ramp has zero length. At fade 1 the two fill the grain and the symmetry is the share of the
// attack: 0.25 gives 0.25 and 0.75.
TEST(MultiGrainOscillator, GrainFadeZeroLeavesAHundredthEachSide)
{
    Rig rig;
    rig.set(MultiGrainOscillator::grainFadeId(), 0.0f);
    rig.fresh();
    EXPECT_NEAR(rig.stream(0).grain.attackFactor, 0.01, 1e-7);
    EXPECT_NEAR(rig.stream(0).grain.releaseFactor, 0.01, 1e-7);
    rig.set(MultiGrainOscillator::grainFadeId(), 1.0f);
    rig.set(MultiGrainOscillator::grainSymmetryId(), 0.25f);
    rig.fresh();
    EXPECT_NEAR(rig.stream(0).grain.attackFactor, 0.25, 1e-7);
    EXPECT_NEAR(rig.stream(0).grain.releaseFactor, 0.75, 1e-7);
}

// The region is chosen twice. The trigger takes the loop when the parameter asks for one and the
// sample has one; the first rendered block also looks at the loop's own mode. That is why each
// case has a pair of values for both moments, and why only the last case changes between them.
TEST(MultiGrainOscillator, TheRegionFollowsTheLoopOnlyWhenItPlays)
{
    struct Case
    {
        int loopMode;
        bool looping;
        std::int32_t type;
        double triggerStart, triggerEnd, renderStart, renderEnd;
    };
    const Case cases[] = {
        {0, true, 0, 100.0, 150000.0, 100.0, 150000.0},     // "None": start to stop
        {1, true, 0, 1000.0, 5000.0, 1000.0, 5000.0},       // "Forward": the loop
        {1, false, 0, 100.0, 150000.0, 100.0, 150000.0},    // no looping
        {1, true, 2, 1000.0, 5000.0, 100.0, 150000.0},      // a loop not played: replaced at the first block
    };
    for (const Case& c : cases)
    {
        Rig rig;
        rig.player.playbackOptions.start = 100;
        rig.player.playbackOptions.end = 150000;
        rig.player.playbackOptions.hasLoop = c.looping;
        rig.player.playbackOptions.loop.start = 1000;
        rig.player.playbackOptions.loop.end = 5000;
        rig.player.playbackOptions.loop.mode = c.type;
        rig.setInt(MultiGrainOscillator::loopModeId(), c.loopMode);
        rig.fresh();
        EXPECT_DOUBLE_EQ(rig.stream(0).regionStart, c.triggerStart) << c.loopMode << c.looping << c.type;
        EXPECT_DOUBLE_EQ(rig.stream(0).regionEnd, c.triggerEnd);
        std::vector<float> block(64);
        float* out[1] = {block.data()};
        rig.player.render(rig.context, *rig.state, 64, out);
        EXPECT_DOUBLE_EQ(rig.stream(0).regionStart, c.renderStart) << c.loopMode << c.looping << c.type;
        EXPECT_DOUBLE_EQ(rig.stream(0).regionEnd, c.renderEnd);
        // The stream keeps the chosen loop mode even where the region has fallen back to start and
        // stop.
        EXPECT_EQ(rig.stream(0).loopMode, c.loopMode);
    }
}

// A region of no length is the edge case for wrapping: taking the length off until the position
// fits would never end when the length is 0. Rendering 50 blocks has to return at all, and the
// position must stay at 5000.
TEST(MultiGrainOscillator, EqualStartAndStopDoNotHangTheVoice)
{
    Rig rig;
    rig.player.playbackOptions.start = 5000;
    rig.player.playbackOptions.end = 5000;
    rig.setInt(MultiGrainOscillator::loopModeId(), 1);
    rig.fresh();
    std::vector<float> block(64);
    float* out[1] = {block.data()};
    for (int i = 0; i < 50; ++i)
        rig.player.render(rig.context, *rig.state, 64, out);
    EXPECT_DOUBLE_EQ(rig.state->engine.getPosition(0), 5000.0);
}

// Plays half a second through the voice harness instead of a hand-made voice. The peak has a lower
// bound, so silence fails, and an upper one, so stacked streams that are not scaled down fail.
TEST(MultiGrainOscillator, PlaysGrainsOfTheSample)
{
    Rig rig;
    rig.player.setFloatParameter(MultiGrainOscillator::positionId(), 0.5f);
    rig.player.setIntParameter(MultiGrainOscillator::numVoicesId(), 3);
    rig.player.setFloatParameter(MultiGrainOscillator::positionSpreadId(), 200.0f);
    zeqtest::VoiceHarness harness(fs);
    zeqtest::VoiceScript script;
    script.note = 60;
    script.maxFrames = 24000;
    script.stopWhenFinished = false;
    const zeqtest::VoiceRun run = harness.playDirect(rig.player, script);
    ASSERT_FALSE(run.channels.empty());
    EXPECT_TRUE(osctest::allFinite(run));
    EXPECT_GT(run.peak(0, 4800), 0.1f);
    EXPECT_LT(run.peak(0), 2.0f);
    // The grains keep the sample's pitch at the base note.
    EXPECT_NEAR(osctest::cents(osctest::measureFrequency(run.channels[0], fs, 4800), 440.0), 0.0, 30.0);
    // The display shows one position for each stream, so its count follows NumVoices.
    EXPECT_EQ(rig.player.getDisplayCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(rig.player.getDisplayPosition(i), 0.0) << i;
}

TEST(MultiGrainOscillator, WritesPlaybackOptionsAndItsVersion)
{
    Rig rig;
    rig.player.followsSample = false;
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("Root");
    // NewElement only allocates the node in the document; it has to be inserted to become part of
    // the tree.
    doc.InsertEndChild(root);
    zeq::XmlSaveContext save;
    rig.player.writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement("MultiGrainOscillator");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("MultiGrainOscillatorVersion"), "1");
    EXPECT_NE(node->FirstChildElement("PlaybackOptions"), nullptr);
}

// The arena has room for the state but not for the engine's buffer, so the clone succeeds and the
// ring stays null. Trigger and render must both cope with that, and render reports 0. The voice is
// built by hand because fresh() always provides enough memory.
TEST(MultiGrainOscillator, AVoiceWithoutRoomForItsEngineRendersNothing)
{
    Rig rig;
    zeq::ScratchArena small(1u << 16, zeq::ScratchArena::Growth::Fixed);
    rig.player.applyPendingToPrototype();
    auto* state = static_cast<MultiGrainOscillatorState*>(rig.player.getPrototypeState()->clone(small));
    ASSERT_NE(state, nullptr);
    state->prepare(fs, 64);
    rig.player.triggerState(*state, rig.context);
    EXPECT_EQ(state->engine.ring, nullptr);
    std::vector<float> block(64, 7.0f);
    float* out[1] = {block.data()};
    EXPECT_EQ(rig.player.render(rig.context, *state, 64, out), 0u);
}
