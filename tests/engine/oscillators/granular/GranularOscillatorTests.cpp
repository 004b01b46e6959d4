/*
 * Drives a granular sample player from its parameters down to the grain engine inside one voice
 * and checks the numbers that arrive there. The tests of size, pitch, fades and loops build a Rig,
 * which loads a tone from a temporary WAV file and clones a voice state from the player's
 * prototype. Parameter values travel by way of that prototype, so a test sets them, calls fresh()
 * for a new clone and then reads the engine's getters. The other tests cover registration,
 * parameter metadata, window tables, playback through a voice harness and an absent file.
 */
#include "engine/elements/ElementRegistry.h"
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/granular/GranularOscillator.h"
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

using zeq::GranularOscillator;
using zeq::GranularOscillatorState;

constexpr float fs = 44100.0f;

// A player prepared at 44.1 kHz with a loaded mono sample, and a voice state of its own with
// storage from an arena.
struct Rig
{
    // Rate and length describe the file only; the player stays at fs. Rig(48000) therefore gives a
    // sample that is read 48000 / 44100, about 1.088, times as fast as the output runs, while the
    // default keeps the two equal.
    explicit Rig(int sampleRate = 44100, int frames = 44100)
    {
        zeq::registerOscillatorTypes();
        player.prepareTree(fs, 64);
        player.loadSample(zeq::String(folder.wav("s.wav", granulartest::tone(441.0, frames, sampleRate), 1,
                                                 sampleRate).c_str()));
        player.prepareTree(fs, 64);
        fresh();
    }

    // A new voice state cloned from the prototype, as a voice gets one.
    GranularOscillatorState& fresh()
    {
        // Assigning the new arena frees the old one, and the previous state lived in it.
        // References from an earlier fresh() are dead from here on, so a test must use the new
        // return value or read state again.
        arena = std::make_unique<zeq::ScratchArena>(8u << 20, zeq::ScratchArena::Growth::Fixed);
        // Values set on the player have to be in the prototype before it is cloned, or the new
        // voice would start with the old ones.
        player.applyPendingToPrototype();
        state = static_cast<GranularOscillatorState*>(player.getPrototypeState()->clone(*arena));
        state->prepare(fs, 64);
        state->trigger(context);
        return *state;
    }

    // Only moves the voice forward; the audio is dropped. Whole blocks are rendered, so a count
    // that is not a multiple of 64 is rounded up: 100 would render 128.
    void render(int frames)
    {
        std::vector<float> block(64);
        float* out[1] = {block.data()};
        for (int done = 0; done < frames; done += 64)
            player.render(context, *state, 64, out);
    }

    // Members are destroyed in reverse order, so the player is gone before the folder deletes the
    // WAV file it loaded.
    granulartest::Folder folder;
    GranularOscillator player;
    zeq::RenderContext context;
    std::unique_ptr<zeq::ScratchArena> arena;
    GranularOscillatorState* state = nullptr;
};

TEST(GranularOscillator, IsRegisteredAsABuiltInSampleOscillator)
{
    zeq::registerOscillatorTypes();
    const auto& registry = zeq::ElementRegistry::instance();
    ASSERT_TRUE(registry.contains(zeq::String("GranularOscillator")));
    const zeq::ElementTypeInfo info = registry.getTypeInfo(zeq::String("GranularOscillator"));
    EXPECT_EQ(info.displayName, zeq::String("Granular"));
    EXPECT_EQ(info.category, 3);
    EXPECT_EQ(info.subCategory, 0);
    std::unique_ptr<zeq::Element> made(registry.create(zeq::String("GranularOscillator")));
    auto* granular = dynamic_cast<GranularOscillator*>(made.get());
    ASSERT_NE(granular, nullptr);
    EXPECT_EQ(granular->getDisplayType(), zeq::String("Granular"));
}

TEST(GranularOscillator, ParametersKeepTheirNamesRangesAndLegacyOrder)
{
    GranularOscillator player;
    struct Row
    {
        unsigned id;
        const char* name;
        const char* display;
        float lo, hi, value;
        int legacy;
    };
    const Row rows[] = {
        {GranularOscillator::directionId(), "Direction", "Direction", -1, 1, 1, 0},
        {GranularOscillator::speedId(), "Speed", "Speed", 0, 10, 1, 7},
        {GranularOscillator::grainSizeId(), "GrainSize", "Grain Size", 5, 500, 100, 1},
        {GranularOscillator::grainSymmetryId(), "GrainSymmetry", "Grain Symmetry", 0, 1, 0.5f, 11},
        {GranularOscillator::grainFadeId(), "GrainFade", "Grain Fade", 0, 1, 1, 4},
        {GranularOscillator::densityId(), "Density", "Density", 0.1f, 10, 1, 8},
        {GranularOscillator::jitterId(), "Jitter", "Jitter", 0, 1, 0, 2},
        {GranularOscillator::positionId(), "Position", "Position", 0, 1, 0, 3},
        {GranularOscillator::positionVariationId(), "PositionVariation", "Position Variation", 0, 500, 0, 10},
        {GranularOscillator::pitchVariationId(), "PitchVariation", "Pitch Variation", 0, 1200, 0, 9},
        {GranularOscillator::loopModeId(), "LoopMode", "Loop Mode", 0, 2, 0, 6},
        {GranularOscillator::pitchCompModeId(), "PitchCompMode", "Pitch Correction", 1, 2, 2, 5},
        {GranularOscillator::windowId(), "Window", "Window", 0, 3, 0, 12},
    };
    auto& registry = zeq::ParameterRegistry::instance();
    for (const Row& r : rows)
    {
        // The old numeric index must still lead to the named parameter: 7 has to give speedId(),
        // although Speed stands second in the table. The indices 0 to 12 each appear once.
        EXPECT_EQ(player.toParameterId(zeq::Element::genericParameterId(r.legacy)), r.id) << r.name;
        EXPECT_EQ(registry.getName(r.id), zeq::String(r.name));
        EXPECT_EQ(registry.getDisplayName(r.id), zeq::String(r.display)) << r.name;
        if (registry.getKind(r.id) == zeq::FloatKind)
        {
            const auto& f = registry.findFloat(r.id);
            EXPECT_EQ(f.minimum, r.lo) << r.name;
            EXPECT_EQ(f.maximum, r.hi) << r.name;
            EXPECT_EQ(f.defaultValue, r.value) << r.name;
        }
        else
        {
            const auto& i = registry.findInt(r.id);
            EXPECT_EQ(i.minimum, static_cast<int>(r.lo)) << r.name;
            EXPECT_EQ(i.maximum, static_cast<int>(r.hi)) << r.name;
            EXPECT_EQ(i.defaultValue, static_cast<int>(r.value)) << r.name;
        }
    }
    // Index 13 is one past the last old number and has no counterpart, so it comes back unchanged.
    EXPECT_EQ(player.toParameterId(zeq::Element::genericParameterId(13)), zeq::Element::genericParameterId(13));
    const auto& correction = registry.findInt(GranularOscillator::pitchCompModeId());
    EXPECT_EQ(correction.valueToText(&player, 1), zeq::String("Grain size"));
    EXPECT_EQ(correction.valueToText(&player, 2), zeq::String("Period"));
    EXPECT_EQ(correction.valueToText(&player, 0), zeq::String(""));
    const auto& loop = registry.findInt(GranularOscillator::loopModeId());
    EXPECT_EQ(loop.valueToText(&player, 2), zeq::String("Forward-Backward"));
    const auto& window = registry.findInt(GranularOscillator::windowId());
    EXPECT_EQ(window.valueToText(&player, 1), zeq::String("Hanning"));
}

TEST(GranularOscillator, WindowTablesHoldTheirRisingHalves)
{
    // Neither index has a table: 0 is the default of the Window parameter, and 4 lies above its
    // maximum of 3.
    EXPECT_EQ(GranularOscillator::windowTable(0), nullptr);
    EXPECT_EQ(GranularOscillator::windowTable(4), nullptr);
    for (int k : {0, 1000, 32768, 65535})
    {
        // The last entry read, 65535, stays just below x = 1. At k = 32768, x is 0.5 and the three
        // curves give 0.5, 0.75 and 0.25, so swapped tables would be noticed.
        const double x = k / 65536.0;
        EXPECT_NEAR(GranularOscillator::windowTable(1)[k], (1.0 - std::cos(M_PI * x)) / 2.0, 1e-7);
        EXPECT_NEAR(GranularOscillator::windowTable(2)[k], x * (2.0 - x), 1e-7);
        EXPECT_NEAR(GranularOscillator::windowTable(3)[k], x * x, 1e-7);
    }
}

TEST(GranularOscillator, GrainSizeIntervalAndGainFollowSizeAndDensity)
{
    Rig rig;
    struct Case
    {
        float density;
        double size, period, gain;
    };
    // The default 100 ms are 4410 frames at 44.1 kHz. The period is size / (2 * density), so
    // density 4 gives 4410 / 8 = 551.25. The gain is 1 / sqrt(density) but stays at 1 for
    // densities below 1, where at 0.25 the grains no longer overlap.
    for (const Case& c : {Case{1.0f, 4410.0, 2205.0, 1.0}, Case{4.0f, 4410.0, 551.25, 0.5},
                          Case{0.25f, 4410.0, 8820.0, 1.0}, Case{10.0f, 4410.0, 220.5, 1.0 / std::sqrt(10.0)}})
    {
        rig.player.setFloatParameter(GranularOscillator::densityId(), c.density);
        GranularOscillatorState& s = rig.fresh();
        EXPECT_NEAR(s.engine.getGrainSize(), c.size, 1e-6) << c.density;
        EXPECT_NEAR(s.engine.getPeriod(), c.period, 1e-6) << c.density;
        EXPECT_NEAR(s.engine.getGain(), c.gain, 1e-6) << c.density;
    }
}

TEST(GranularOscillator, PitchCorrectionModesAndTheVersionRule)
{
    // The same element read from a document with and without its version attribute.
    Rig rig(48000);
    const std::string written = osctest::toXml(rig.player);
    ASSERT_NE(written.find("GranularOscillatorVersion=\"1\""), std::string::npos);
    std::string old = written;
    // The assertion above has to stop the test first, because erase() throws when its position is
    // npos.
    old.erase(old.find("GranularOscillatorVersion=\"1\""), std::string("GranularOscillatorVersion=\"1\"").size());
    auto current = osctest::fromXml(written);
    auto legacy = osctest::fromXml(old);
    ASSERT_TRUE(current && legacy);
    EXPECT_EQ(static_cast<GranularOscillator&>(*current).getVersion(), 1);
    EXPECT_LT(static_cast<GranularOscillator&>(*legacy).getVersion(), 1);

    const double rateSemitones = 12.0 * std::log2(48000.0 / 44100.0);
    struct Case
    {
        int mode;
        int version;
        float pitch;   // semitones
        double rate;   // 12 log2(sr / fs)
        double size, period;
    };
    // At +12 semitones a grain reads twice as fast. Mode 1 doubles the size to 8820 and keeps the
    // period; mode 2 keeps the size and halves the period. In mode 2 the version decides where the
    // sample rate goes: version 1 puts it into the size, 4410 * 48000 / 44100 = 4800, while the
    // unversioned element shortens the period to about 2025.8.
    const Case cases[] = {
        {1, 1, 12.0f, 0.0, 8820.0, 2205.0},
        {2, 1, 12.0f, 0.0, 4410.0, 1102.5},
        {2, 0, 12.0f, 0.0, 4410.0, 1102.5},
        {2, 1, 0.0f, rateSemitones, 4800.0, 2205.0},
        {2, 0, 0.0f, rateSemitones, 4410.0, 2205.0 * 44100.0 / 48000.0},
        {1, 0, 0.0f, rateSemitones, 4800.0, 2205.0},
    };
    for (const Case& c : cases)
    {
        GranularOscillator& player = static_cast<GranularOscillator&>(c.version == 1 ? *current : *legacy);
        player.setIntParameter(GranularOscillator::pitchCompModeId(), c.mode);
        player.prepareTree(fs, 64);
        player.applyPendingToPrototype();
        zeq::ScratchArena arena(1u << 16);
        auto* s = static_cast<GranularOscillatorState*>(player.getPrototypeState()->clone(arena));
        s->prepare(fs, 64);
        s->setPitchSemitones(c.pitch, static_cast<float>(c.rate));
        EXPECT_NEAR(s->engine.getGrainSize(), c.size, 1e-2) << c.mode << " v" << c.version;
        EXPECT_NEAR(s->engine.getPeriod(), c.period, 1e-2) << c.mode << " v" << c.version;
    }
}

TEST(GranularOscillator, NotePitchAndSampleRateReachTheEngine)
{
    Rig rig(48000);
    GranularOscillatorState& s = *rig.state;
    // Pitch is counted from note 60, so 72 means 12 semitones. The engine's ratio multiplies note
    // and sample rate: 2 * 1.0884 = 2.1769.
    rig.player.setPitch(s, rig.context, 72.0f);
    EXPECT_NEAR(s.pitchSemitones, 12.0f, 1e-5f);
    EXPECT_NEAR(s.rateSemitones, 12.0 * std::log2(48000.0 / 44100.0), 1e-4);
    EXPECT_NEAR(s.engine.getRatio(), 2.0 * 48000.0 / 44100.0, 1e-4);
    // "Period": the grain covers the sample's own 100 ms and comes twice as often.
    EXPECT_NEAR(s.engine.getGrainSize(), 4800.0, 0.1);
    EXPECT_NEAR(s.engine.getPeriod(), 1102.5, 1e-3);
    // The read position runs at the sample's rate.
    rig.fresh();
    EXPECT_EQ(rig.state->engine.getPosition(), 0.0);
    rig.render(64 * 10);
    // The first render moves the start back by half of the 4800-frame grain. From -2400, ten
    // blocks advance it by 640 * 48000 / 44100 = 696.6, to about -1703.4.
    EXPECT_NEAR(rig.state->engine.getPosition(), -2400.0 + 640.0 * 48000.0 / 44100.0, 1e-6);
    // Note 160 lies 100 semitones above 60; the state holds the pitch at 48.
    rig.player.setPitch(*rig.state, rig.context, 60.0f + 100.0f);
    EXPECT_EQ(rig.state->pitchSemitones, 48.0f);
}

TEST(GranularOscillator, GrainFadeZeroLeavesOnePercentFades)
{
    Rig rig;
    rig.player.setFloatParameter(GranularOscillator::grainFadeId(), 0.0f);
    GranularOscillatorState& s = rig.fresh();
    // The engine reports these fades as negative numbers whose magnitude is a share of the grain.
    // Even a fade of 0 keeps 1% on each side.
    EXPECT_NEAR(s.engine.getAttack(), -0.01, 1e-8);
    EXPECT_NEAR(s.engine.getRelease(), -0.01, 1e-8);
    rig.player.setFloatParameter(GranularOscillator::grainFadeId(), 1.0f);
    rig.player.setFloatParameter(GranularOscillator::grainSymmetryId(), 0.25f);
    GranularOscillatorState& t = rig.fresh();
    // A full fade divides the whole grain by its symmetry: 0.25 rising and 0.75 falling add up to
    // 1.
    EXPECT_DOUBLE_EQ(t.engine.getAttack(), -0.25);
    EXPECT_DOUBLE_EQ(t.engine.getRelease(), -0.75);
}

TEST(GranularOscillator, DirectionAndLoopModesAtTheRegionsEnds)
{
    struct Case
    {
        float position, speed, direction;
        int loopMode;
        int frames;
        double expected;
        double speedAfter;
    };
    // A 10,000-frame sample; the first grain is centred on the position (2205 frames earlier).
    const Case cases[] = {
        {0.5f, 10.0f, -1.0f, 0, 64 * 400, 0.0, -10.0},           // runs back to the start and stays
        {0.9f, 1.0f, 1.0f, 1, 64 * 80, 6795.0 + 5120.0 - 10000.0, 1.0},  // wraps to the start
        {0.9f, 1.0f, 1.0f, 2, 64 * 80, 20000.0 - 6795.0 - 5120.0, -1.0}, // turns at the end
        {0.9f, 1.0f, 1.0f, 0, 64 * 80, 10000.0, 1.0},            // pinned at the end
        {1.0f, 0.0f, 1.0f, 0, 64 * 80, 10000.0 - 2205.0, 0.0},   // stands on the stop frame
    };
    for (const Case& c : cases)
    {
        Rig rig(44100, 10000);
        rig.player.setFloatParameter(GranularOscillator::positionId(), c.position);
        rig.player.setFloatParameter(GranularOscillator::speedId(), c.speed);
        rig.player.setFloatParameter(GranularOscillator::directionId(), c.direction);
        rig.player.setIntParameter(GranularOscillator::loopModeId(), c.loopMode);
        rig.fresh();
        rig.render(c.frames);
        // Position is a single-precision fraction of the range.
        EXPECT_NEAR(rig.state->engine.getPosition(), c.expected, 1e-3) << c.loopMode << " " << c.direction;
        EXPECT_EQ(rig.state->engine.getSpeed(), c.speedAfter) << c.loopMode;
        if (c.loopMode == 1)
            EXPECT_EQ(rig.state->engine.getLoopStart(), 0);
    }
}

TEST(GranularOscillator, PlaysGrainsOfTheSampleInAVoice)
{
    granulartest::Folder folder;
    GranularOscillator player;
    player.loadSample(zeq::String(folder.wav("t.wav", granulartest::tone(441.0, 44100, 44100), 1, 44100).c_str()));
    ASSERT_TRUE(player.isReady());
    zeqtest::VoiceScript script;
    script.note = 60;
    script.maxFrames = 22050;
    script.stopWhenFinished = false;
    zeqtest::VoiceHarness harness(fs);
    const zeqtest::VoiceRun run = harness.playDirect(player, script);
    ASSERT_TRUE(osctest::allFinite(run));
    // Overlapping Triangle grains of a steady tone at density 1: its pitch, at about its level.
    const std::vector<float> x = osctest::mono(run);
    const double f = osctest::measureFrequency(x, fs, 4410);
    EXPECT_NEAR(f, 441.0, 2.0);
    // At density 1 the grains start half a grain apart, and the falling half of one triangle and
    // the rising half of the next sum to 1. The level should therefore stay near the tone's own
    // 0.5.
    EXPECT_GT(run.peak(0, 4410), 0.3f);
    EXPECT_LT(run.peak(0, 4410), 0.75f);
}

TEST(GranularOscillator, MissingSampleIsReportedAndPlaysNothing)
{
    granulartest::Folder folder;
    GranularOscillator player;
    player.loadSample(zeq::String(folder.path("absent.wav").c_str()));
    EXPECT_FALSE(player.isReady());
    EXPECT_TRUE(player.getSampleCopy().empty());
}

} // namespace
