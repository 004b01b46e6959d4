// The analog stack: eight minBLEP generators per voice, their tuning, sync, mix and documents.

#include "engine/oscillators/analog/MinBlepGeneratorStack.h"
#include "../OscillatorTestSupport.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using zeq::MinBlepGeneratorStack;
using zeq::MinBlepGeneratorStackState;

namespace
{

constexpr float fs = 48000.0f;

// Plays one note through a fresh harness and returns the recorded channels. Note 69 sounds at the
// tuning reference, so tests pick a frequency directly through tuning: 100.0f gives 100 Hz, a
// period of 480 frames at this rate.
zeqtest::VoiceRun play(MinBlepGeneratorStack& stack, int note = 69, float tuning = 440.0f,
                       std::uint64_t frames = 24000, unsigned span = 64)
{
    zeqtest::VoiceScript script;
    script.note = note;
    script.tuningReference = tuning;
    script.maxFrames = frames;
    script.span = span;
    // Keeps the run at its full frame count, which the comparisons between distant frames depend
    // on.
    script.stopWhenFinished = false;
    zeqtest::VoiceHarness harness(fs);
    return harness.playDirect(stack, script);
}

// Largest |x[n] - x[n + shift]| from frame begin on.
float shiftedDifference(const std::vector<float>& x, std::size_t shift, std::size_t begin)
{
    float worst = 0.0f;
    for (std::size_t n = begin; n + shift < x.size(); ++n)
        worst = std::max(worst, std::fabs(x[n] - x[n + shift]));
    return worst;
}

// Reads a document and hands back the stack in it, or null when the reader gives no element or one
// of another type. The tests pass version -1 with the legacy markup and 1 with text written by
// toXml.
std::unique_ptr<MinBlepGeneratorStack> stackFrom(const std::string& xml, int version)
{
    std::unique_ptr<zeq::Element> element = osctest::fromXml(xml, version);
    auto* stack = dynamic_cast<MinBlepGeneratorStack*>(element.get());
    if (stack == nullptr)
        return nullptr;
    // Ownership is given up only after the cast has succeeded. Until then element still deletes
    // the object on the early return; without the release, two pointers would delete the same
    // stack.
    element.release();
    return std::unique_ptr<MinBlepGeneratorStack>(stack);
}

} // namespace

TEST(MinBlepGeneratorStack, IsRegisteredWithItsLegacyKey)
{
    // Has to come before the lookups below, which expect the type to be in the registry.
    zeq::registerOscillatorTypes();
    const auto& registry = zeq::ElementRegistry::instance();
    ASSERT_TRUE(registry.contains(zeq::String("MinBlepGeneratorStack")));
    const zeq::ElementTypeInfo info = registry.getTypeInfo(zeq::String("MinBlepGeneratorStack"));
    EXPECT_EQ(info.displayName, zeq::String("Analog Stack"));
    EXPECT_EQ(info.category, 3);
    EXPECT_EQ(info.subCategory, 1);
    // Both keys must create the same class, since legacy documents use Generator as their tag
    // name.
    for (const char* key : {"MinBlepGeneratorStack", "Generator"})
    {
        std::unique_ptr<zeq::Element> made(registry.create(zeq::String(key)));
        auto* stack = dynamic_cast<MinBlepGeneratorStack*>(made.get());
        ASSERT_NE(stack, nullptr) << key;
        EXPECT_EQ(stack->getDisplayType(), zeq::String("Analog Stack"));
    }
}

TEST(MinBlepGeneratorStack, ANewStackSoundsGeneratorOneCentred)
{
    MinBlepGeneratorStack stack;
    EXPECT_FALSE(stack.getBoolParameter(MinBlepGeneratorStack::bypassId(0)));
    for (int g = 1; g < 8; ++g)
        EXPECT_TRUE(stack.getBoolParameter(MinBlepGeneratorStack::bypassId(g))) << g;
    const zeqtest::VoiceRun run = play(stack);
    ASSERT_EQ(run.channels.size(), 2u);
    // One cent at 440 Hz is about 0.25 Hz, so this is a tight check on the tuning as well as on
    // the note.
    EXPECT_NEAR(osctest::cents(osctest::measureFrequency(run.channels[0], fs, 100), 440.0), 0.0, 1.0);
    EXPECT_NEAR(run.peak(0, 100), 0.5f, 0.02f); // a centred mono source reaches each side at half
    // Exact comparison: a centred generator has to reach both sides through identical arithmetic,
    // not merely at a similar level.
    for (std::size_t n = 0; n < run.channels[0].size(); ++n)
        ASSERT_EQ(run.channels[0][n], run.channels[1][n]) << n;
}

// Octave, coarse tune, fine tune and pitch offset add up on a semitone scale before they become a
// frequency ratio. Fine tune counts in cents, while the pitch offset is in semitones and may be
// fractional.
TEST(MinBlepGeneratorStack, PitchFollowsNoteOctaveCoarseAndFineTune)
{
    struct Case
    {
        const char* what;
        int octave, coarse, fine;
        float pitch;
        int note;
        double expected;
    };
    // The last case combines them all: note 57 is 220 Hz, the octave makes it 440 Hz, and -5 - 1 +
    // 0.2 = -5.8 semitones bring it to about 314.7 Hz.
    const Case cases[] = {
        {"note 69", 0, 0, 0, 0.0f, 69, 440.0},
        {"octave up", 1, 0, 0, 0.0f, 69, 880.0},
        {"octave down", -1, 0, 0, 0.0f, 69, 220.0},
        {"fifth", 0, 7, 0, 0.0f, 69, 440.0 * std::pow(2.0, 7.0 / 12.0)},
        {"fine 100", 0, 0, 100, 0.0f, 69, 440.0 * std::pow(2.0, 1.0 / 12.0)},
        {"fine -37", 0, 0, -37, 0.0f, 69, 440.0 * std::pow(2.0, -37.0 / 1200.0)},
        {"pitch offset", 0, 0, 0, 3.5f, 69, 440.0 * std::pow(2.0, 3.5 / 12.0)},
        {"note 57 and everything", 1, -5, 20, -1.0f, 57, 220.0 * 2.0 * std::pow(2.0, (-5.0 - 1.0 + 0.2) / 12.0)},
    };
    for (const Case& c : cases)
    {
        MinBlepGeneratorStack stack;
        stack.setIntParameter(MinBlepGeneratorStack::octaveId(0), c.octave);
        stack.setIntParameter(MinBlepGeneratorStack::coarseTuneId(0), c.coarse);
        stack.setIntParameter(MinBlepGeneratorStack::fineTuneId(0), c.fine);
        stack.setFloatParameter(MinBlepGeneratorStack::pitchId(0), c.pitch);
        const zeqtest::VoiceRun run = play(stack, c.note);
        EXPECT_NEAR(osctest::cents(osctest::measureFrequency(run.channels[0], fs, 100), c.expected), 0.0, 1.0)
            << c.what;
    }
}

TEST(MinBlepGeneratorStack, HardSyncRestartsGeneratorTwoAtEveryPeriodOfGeneratorOne)
{
    // Generator 1 at 100 Hz (480 frames) leads, silent; generator 2 runs at 150 Hz.
    for (bool synced : {true, false})
    {
        MinBlepGeneratorStack stack;
        // The master is silenced by its gain, not by its bypass, because a bypassed master no
        // longer syncs its slave, as the last part of this test shows.
        stack.setFloatParameter(MinBlepGeneratorStack::gainId(0), 0.0f);
        stack.setBoolParameter(MinBlepGeneratorStack::bypassId(1), false);
        // A ratio of 1.5 is about 7.02 semitones. The slave's own period is then 320 frames, so
        // 480 frames are one and a half periods: running free it is half a period out and differs
        // strongly, while a synced slave repeats.
        stack.setFloatParameter(MinBlepGeneratorStack::pitchId(1), static_cast<float>(12.0 * std::log2(1.5)));
        stack.setBoolParameter(MinBlepGeneratorStack::syncModeId(1), synced);
        const zeqtest::VoiceRun run = play(stack, 69, 100.0f, 9600);
        // Two master periods are skipped so that the start of the note does not enter the
        // comparison.
        const float difference = shiftedDifference(run.channels[0], 480, 960);
        std::printf("sync %d: largest difference one master period apart %.4f\n", synced ? 1 : 0, difference);
        if (synced)
            EXPECT_LT(difference, 0.1f);
        else
            EXPECT_GT(difference, 0.5f);
    }
    // Without its master the slave runs free.
    MinBlepGeneratorStack stack;
    // Here the master is bypassed while sync stays on for the slave, which must then keep its own
    // 150 Hz and not restart at 100 Hz.
    stack.setBoolParameter(MinBlepGeneratorStack::bypassId(0), true);
    stack.setBoolParameter(MinBlepGeneratorStack::bypassId(1), false);
    stack.setFloatParameter(MinBlepGeneratorStack::pitchId(1), static_cast<float>(12.0 * std::log2(1.5)));
    stack.setBoolParameter(MinBlepGeneratorStack::syncModeId(1), true);
    const zeqtest::VoiceRun run = play(stack, 69, 100.0f, 9600);
    EXPECT_NEAR(osctest::measureFrequency(run.channels[0], fs, 100), 150.0, 0.2);
}

TEST(MinBlepGeneratorStack, AFastMasterSyncsItsSlaveOverTheWholeSpan)
{
    // A 10 kHz master wraps about 53 times in a span of 256 frames: every wrap restarts the
    // slave, so the output repeats every five master periods (24 frames).
    for (bool synced : {true, false})
    {
        MinBlepGeneratorStack stack;
        stack.setFloatParameter(MinBlepGeneratorStack::gainId(0), 0.0f);
        stack.setBoolParameter(MinBlepGeneratorStack::bypassId(1), false);
        stack.setFloatParameter(MinBlepGeneratorStack::pitchId(1), static_cast<float>(12.0 * std::log2(1.5)));
        stack.setBoolParameter(MinBlepGeneratorStack::syncModeId(1), synced);
        // The master's period is 48000 / 10000 = 4.8 frames, so 24 frames are the shortest whole
        // number of frames that holds whole periods. The free slave at 15 kHz makes 7.5 periods in
        // that time and ends up half a period out.
        const zeqtest::VoiceRun run = play(stack, 69, 10000.0f, 4096, 256);
        ASSERT_TRUE(osctest::allFinite(run));
        // A span of 256 is not a multiple of 24, so the compared frames also lie on both sides of
        // span borders. A slave synced for only part of a span would show up here.
        const float difference = shiftedDifference(run.channels[0], 24, 512);
        std::printf("10 kHz master, sync %d: largest difference 24 frames apart %.4f\n", synced ? 1 : 0,
                    difference);
        if (synced)
            EXPECT_LT(difference, 0.15f);
        else
            EXPECT_GT(difference, 0.5f);
    }
}

// Drives a voice by hand instead of through the harness, so that the buffers can be filled
// beforehand and the return value of render can be seen.
TEST(MinBlepGeneratorStack, AllBypassedGivesZeros)
{
    MinBlepGeneratorStack stack;
    stack.setBoolParameter(MinBlepGeneratorStack::bypassId(0), true);
    stack.prepareTree(fs, 64);
    zeq::RenderContext context;
    zeq::ScratchArena arena(1u << 16);
    // The prototype is brought up to date before it is cloned, so that the voice starts from the
    // settings made above. The clone is built in the arena, which must outlive it, and is then
    // prepared before it is triggered.
    stack.applyPendingToPrototype();
    auto* state = static_cast<MinBlepGeneratorStackState*>(stack.getPrototypeState()->clone(arena));
    state->prepare(fs, 64);
    state->trigger(context);
    // The 7s show that render writes the zeros itself. Leaving the buffers alone would let old
    // content through.
    std::vector<float> left(64, 7.0f), right(64, 7.0f);
    float* out[2] = {left.data(), right.data()};
    // Silence still counts as a full span: the result is 64, not 0.
    EXPECT_EQ(stack.render(context, *state, 64, out), 64u);
    for (int n = 0; n < 64; ++n)
    {
        ASSERT_EQ(left[static_cast<std::size_t>(n)], 0.0f);
        ASSERT_EQ(right[static_cast<std::size_t>(n)], 0.0f);
    }
}

// Hard right passes the whole gain to one side, so a gain of 0.5 peaks at 0.5 there. A centred
// generator at full gain peaks at 0.5 too, but on both sides.
TEST(MinBlepGeneratorStack, GainAndPanPlaceEachGenerator)
{
    MinBlepGeneratorStack stack;
    stack.setFloatParameter(MinBlepGeneratorStack::panId(0), 1.0f);
    stack.setFloatParameter(MinBlepGeneratorStack::gainId(0), 0.5f);
    const zeqtest::VoiceRun run = play(stack);
    EXPECT_LT(run.peak(0, 100), 1e-6f);
    EXPECT_NEAR(run.peak(1, 100), 0.5f, 0.02f);
}

TEST(MinBlepGeneratorStack, FreeRunningStartPhasesComeFromTheElementsSequence)
{
    MinBlepGeneratorStack stack;
    stack.setFloatParameter(MinBlepGeneratorStack::startPhaseId(0), 0.75f);
    stack.prepareTree(fs, 64);
    zeq::RenderContext context;
    zeq::ScratchArena arena(1u << 16);
    // Starts one more voice from the same element and returns the phase its first generator begins
    // with. The state is new on each call, so a changing phase can only come from a sequence kept
    // outside the voice.
    const auto voice = [&]
    {
        stack.applyPendingToPrototype();
        auto* state = static_cast<MinBlepGeneratorStackState*>(stack.getPrototypeState()->clone(arena));
        state->prepare(fs, 64);
        state->trigger(context);
        return state->generators[0].startPhase;
    };
    EXPECT_FLOAT_EQ(voice(), 0.75f);
    EXPECT_FLOAT_EQ(voice(), 0.75f);
    stack.setBoolParameter(MinBlepGeneratorStack::freeRunningId(0), true);
    // Seeded only now: the two voices above ran with free running off, and the expected sequence
    // has to begin at the next voice.
    stack.setPhaseSeed(12345u);
    std::uint32_t seed = 12345u;
    for (int i = 0; i < 3; ++i)
    {
        // The multiplication wraps at 32 bits on purpose, as the sequence is taken modulo 2^32.
        // The seed is stepped before it is used: 12345 becomes 87628868, u is about 0.0204, and
        // the phase is about 0.7704.
        seed = seed * 1664525u + 1013904223u;
        const float u = static_cast<float>(seed * (1.0 / 4294967296.0));
        // The set start phase is added to the random one, and the sum is wrapped back below 1.
        EXPECT_FLOAT_EQ(voice(), std::fmod(u + 0.75f, 1.0f)) << i;
    }
}

TEST(MinBlepGeneratorStack, LegacyDocumentsFillTheGeneratorsTheyName)
{
    const std::string two =
        R"(<ZEQ4><Generator Name="G"><GenOscillator GenWaveForm="1" GenFine="0.5" GenGain="0.25" GenPan="-0.5" GenOctave="1" GenCoarse="-3"/>)"
        R"(<GenOscillator GenWaveForm="6" GenPwm="0.3" GenSyncMode="1" GenInvPhase="1"/></Generator></ZEQ4>)";
    std::unique_ptr<MinBlepGeneratorStack> stack = stackFrom(two, -1);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->getIntParameter(MinBlepGeneratorStack::waveformId(0)), 1);
    // GenFine is a fraction of a semitone, while the parameter holds cents: 0.5 becomes 50.
    EXPECT_EQ(stack->getIntParameter(MinBlepGeneratorStack::fineTuneId(0)), 50);
    EXPECT_FLOAT_EQ(stack->getFloatParameter(MinBlepGeneratorStack::gainId(0)), 0.25f);
    EXPECT_FLOAT_EQ(stack->getFloatParameter(MinBlepGeneratorStack::panId(0)), -0.5f);
    EXPECT_EQ(stack->getIntParameter(MinBlepGeneratorStack::octaveId(0)), 1);
    EXPECT_EQ(stack->getIntParameter(MinBlepGeneratorStack::coarseTuneId(0)), -3);
    EXPECT_EQ(stack->getIntParameter(MinBlepGeneratorStack::waveformId(1)), 6);
    EXPECT_FLOAT_EQ(stack->getFloatParameter(MinBlepGeneratorStack::pwmId(1)), 0.3f);
    EXPECT_TRUE(stack->getBoolParameter(MinBlepGeneratorStack::syncModeId(1)));
    EXPECT_TRUE(stack->getBoolParameter(MinBlepGeneratorStack::invPhaseId(1)));
    EXPECT_FALSE(stack->getBoolParameter(MinBlepGeneratorStack::bypassId(0)));
    EXPECT_FALSE(stack->getBoolParameter(MinBlepGeneratorStack::bypassId(1)));
    // Generators without a child of their own must be bypassed. Those with one are switched on,
    // although the document names no bypass for them.
    for (int g = 2; g < 8; ++g)
        EXPECT_TRUE(stack->getBoolParameter(MinBlepGeneratorStack::bypassId(g))) << g;

    // Ten children: the eight generators take the first eight, the rest is left out.
    std::string ten = R"(<ZEQ4><Generator Name="G">)";
    // The coarse tune equals the child's position, so the check below shows both that the order is
    // kept and that children 8 and 9 replace none of the earlier ones. The waveform runs from 1 to
    // 6 and then starts over.
    for (int i = 0; i < 10; ++i)
        ten += "<GenOscillator GenWaveForm=\"" + std::to_string(1 + i % 6) + "\" GenCoarse=\"" + std::to_string(i) +
               "\"/>";
    ten += "</Generator></ZEQ4>";
    stack = stackFrom(ten, -1);
    ASSERT_NE(stack, nullptr);
    for (int g = 0; g < 8; ++g)
    {
        EXPECT_FALSE(stack->getBoolParameter(MinBlepGeneratorStack::bypassId(g))) << g;
        EXPECT_EQ(stack->getIntParameter(MinBlepGeneratorStack::coarseTuneId(g)), g) << g;
    }
    const zeqtest::VoiceRun run = play(*stack);
    EXPECT_TRUE(osctest::allFinite(run));

    // No child at all: every generator is bypassed.
    stack = stackFrom(R"(<ZEQ4><Generator Name="G"/></ZEQ4>)", -1);
    ASSERT_NE(stack, nullptr);
    for (int g = 0; g < 8; ++g)
        EXPECT_TRUE(stack->getBoolParameter(MinBlepGeneratorStack::bypassId(g))) << g;
}

TEST(MinBlepGeneratorStack, ADocumentWithoutBypass1ReadsItAsBypassed)
{
    MinBlepGeneratorStack original;
    std::string xml = osctest::toXml(original);
    // Attribute names count generators from one, so Bypass1 belongs to generator 0. The leading
    // space is erased together with the attribute, and the remaining markup stays well formed.
    const std::string attribute = " Bypass1=\"0\"";
    const std::size_t at = xml.find(attribute);
    ASSERT_NE(at, std::string::npos) << xml;
    // The control case: with the attribute present, generator 0 reads as switched on, so the
    // change below is due to the missing attribute alone.
    std::unique_ptr<MinBlepGeneratorStack> kept = stackFrom(xml, 1);
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->getBoolParameter(MinBlepGeneratorStack::bypassId(0)));
    xml.erase(at, attribute.size());
    std::unique_ptr<MinBlepGeneratorStack> read = stackFrom(xml, 1);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->getBoolParameter(MinBlepGeneratorStack::bypassId(0)));
}

// A generic id k stands for parameter k % 13 of generator k / 13. For example 46 = 13 * 3 + 7 is
// the fine tune of generator 3, and 103 = 13 * 7 + 12 is the bypass of the last generator.
TEST(MinBlepGeneratorStack, GenericIdsMapToGroupsOfThirteen)
{
    MinBlepGeneratorStack stack;
    const auto P = [](unsigned k) { return zeq::Element::genericParameterId(k); };
    EXPECT_EQ(stack.toParameterId(P(0)), MinBlepGeneratorStack::waveformId(0));
    EXPECT_EQ(stack.toParameterId(P(2)), MinBlepGeneratorStack::gainId(0));
    EXPECT_EQ(stack.toParameterId(P(12)), MinBlepGeneratorStack::bypassId(0));
    EXPECT_EQ(stack.toParameterId(P(13)), MinBlepGeneratorStack::waveformId(1));
    EXPECT_EQ(stack.toParameterId(P(13 * 3 + 7)), MinBlepGeneratorStack::fineTuneId(3));
    EXPECT_EQ(stack.toParameterId(P(103)), MinBlepGeneratorStack::bypassId(7));
    // The first index past the eight groups is returned unchanged, as is an id that is already
    // specific.
    EXPECT_EQ(stack.toParameterId(P(104)), P(104));
    EXPECT_EQ(stack.toParameterId(MinBlepGeneratorStack::panId(2)), MinBlepGeneratorStack::panId(2));
}

// Names starting with Gen carry an index from 0, but Waveform2 counts from one and means generator
// 1. A name that fits neither scheme gives 0.
TEST(MinBlepGeneratorStack, LegacyNamesCountGeneratorsFromZero)
{
    MinBlepGeneratorStack stack;
    struct Case
    {
        const char* name;
        unsigned id;
    };
    const Case cases[] = {
        {"GenCoarse3", MinBlepGeneratorStack::coarseTuneId(3)},
        {"GenPwm0", MinBlepGeneratorStack::pwmId(0)},
        {"GenGain7", MinBlepGeneratorStack::gainId(7)},
        {"GenPan1", MinBlepGeneratorStack::panId(1)},
        {"GenPitchMod2", MinBlepGeneratorStack::pitchId(2)},
        {"GenOctave5", MinBlepGeneratorStack::octaveId(5)},
        {"GenFine6", MinBlepGeneratorStack::fineTuneId(6)},
        {"Waveform2", MinBlepGeneratorStack::waveformId(1)},
        {"GenFine8", 0},
        {"GenCoarse99999999999999", 0},
        {"GenGain-1", 0},
        {"GenSomething0", 0},
        {"Nothing", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stack.getParameterIdByName(c.name), c.id) << c.name;
}

TEST(MinBlepGeneratorStack, EveryWaveformStaysFinite)
{
    for (int waveform = 1; waveform <= 6; ++waveform)
    {
        MinBlepGeneratorStack stack;
        for (int g = 0; g < 8; ++g)
        {
            stack.setBoolParameter(MinBlepGeneratorStack::bypassId(g), false);
            stack.setIntParameter(MinBlepGeneratorStack::waveformId(g), waveform);
            // Octaves cycle through -2 to 2 and coarse tunes run from -12 to 9, so the generators
            // sound at widely different pitches. At note 127, generator 4 reaches about 50 kHz,
            // well past half the rate.
            stack.setIntParameter(MinBlepGeneratorStack::octaveId(g), g % 5 - 2);
            stack.setIntParameter(MinBlepGeneratorStack::coarseTuneId(g), 3 * g - 12);
            stack.setBoolParameter(MinBlepGeneratorStack::syncModeId(g), g % 2 == 1);
            stack.setFloatParameter(MinBlepGeneratorStack::pwmId(g), 0.01f + 0.12f * g);
            // Eight gains of 0.125 add up to 1, so the peak limits below apply to a mix at
            // ordinary level.
            stack.setFloatParameter(MinBlepGeneratorStack::gainId(g), 0.125f);
        }
        for (int note : {0, 60, 127})
        {
            const zeqtest::VoiceRun run = play(stack, note, 440.0f, 4800);
            EXPECT_TRUE(osctest::allFinite(run)) << waveform << " " << note;
            // Far above the Nyquist frequency the triangle's integrator grows with the step.
            EXPECT_LT(run.peak(0), note < 100 ? 4.0f : 100.0f) << waveform << " " << note;
            std::printf("waveform %d, note %d: peak %.3f\n", waveform, note, run.peak(0));
            // Finite output alone would also be met by silence.
            EXPECT_GT(run.peak(0), 0.0f) << waveform << " " << note;
        }
    }
}
