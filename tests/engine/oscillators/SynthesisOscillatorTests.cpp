// What every synthesis oscillator of this module must do: be in the element registry, sound at the
// note's pitch across the keyboard and at the usual rates, stay finite at the ends of every
// range, render without touching the heap and give the same noise for the same seed.
#include "OneKeygroupProgram.h"
#include "OscillatorTestSupport.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/oscillators/OscillatorTypes.h"
#include "engine/oscillators/synthesis/DrumOscillator.h"
#include "engine/oscillators/synthesis/FmOscillator.h"
#include "engine/oscillators/synthesis/NoiseOscillator.h"
#include "engine/oscillators/synthesis/Organ.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthTypes.h"
#include "support/AllocationCounter.h"
#include "utils/platform/Random.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace
{

using namespace zeq;
using osctest::allFinite;
using osctest::measureFrequency;

// ----- registry ----------------------------------------------------------------------------------------

struct TypeRow
{
    const char* key;
    // Compared with the registry's entry, whereas displayType is compared with what a created
    // instance reports.
    const char* displayName;
    const char* displayType;
};

class OscillatorTypeRows : public ::testing::TestWithParam<TypeRow>
{
};

TEST_P(OscillatorTypeRows, AreRegisteredAsSynthesisOscillators)
{
    // The registry has to be filled before the lookup. Each row calls this again, so repeated
    // registration must leave the entries intact.
    registerOscillatorTypes();
    const TypeRow row = GetParam();
    const std::optional<ElementTypeInfo> info = ElementRegistry::instance().findTypeInfo(String(row.key));
    ASSERT_TRUE(info.has_value()) << row.key;
    EXPECT_EQ(info->displayName, row.displayName);
    EXPECT_EQ(info->category, 3);
    EXPECT_EQ(info->subCategory, 1);
    EXPECT_FALSE(info->hidden);
    EXPECT_TRUE(info->extraFlag);
    // The registry hands over a raw pointer that the caller owns; the cast below only borrows it.
    std::unique_ptr<Element> made(ElementRegistry::instance().create(String(row.key)));
    ASSERT_NE(made, nullptr);
    // The name an element reports must be the key it was created under, since fromXml passes a
    // node's name to the registry to make the element again.
    EXPECT_EQ(made->getTypeName(), row.key);
    auto* oscillator = dynamic_cast<Oscillator*>(made.get());
    ASSERT_NE(oscillator, nullptr);
    EXPECT_EQ(oscillator->getDisplayType(), row.displayType);
}

INSTANTIATE_TEST_SUITE_P(Synthesis, OscillatorTypeRows,
                         ::testing::Values(TypeRow{"FmOscillator", "FM", "FM"},
                                           TypeRow{"Organ", "Organ", "Organ"},
                                           TypeRow{"NoiseOscillator", "Noise", "Noise"},
                                           TypeRow{"DrumOscillator", "Drum", "Drum"},
                                           TypeRow{"BowedStringOscillatorModal", "Bowed String", "Bowed String"}));

// ----- pitch -------------------------------------------------------------------------------------------

enum class Kind
{
    Fm,
    Organ,
    // The four drum kinds are one oscillator class with different waveforms, each a pitch case of
    // its own.
    DrumSine,
    DrumTriangle,
    DrumSaw,
    DrumPulse
};

// The result becomes part of a test name, where GoogleTest accepts only letters, digits and
// underscores, so it must hold no spaces.
const char* kindName(Kind k)
{
    switch (k)
    {
    case Kind::Fm:
        return "Fm";
    case Kind::Organ:
        return "Organ";
    case Kind::DrumSine:
        return "DrumSine";
    case Kind::DrumTriangle:
        return "DrumTriangle";
    case Kind::DrumSaw:
        return "DrumSaw";
    case Kind::DrumPulse:
        return "DrumPulse";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a kind added without a name.
    return "";
}

// Each element set up to sound its note's fundamental alone (the drum tuned so that BaseNote
// plays middle C, with a long decay and no noise).
std::unique_ptr<Oscillator> pitched(Kind kind)
{
    switch (kind)
    {
    case Kind::Fm:
    {
        auto fm = std::make_unique<FmOscillator>();
        fm->setIntParameter(FmOscillator::topologyId(), 10);
        return fm;
    }
    case Kind::Organ:
        return std::make_unique<Organ>();
    default:
    {
        auto drum = std::make_unique<DrumOscillator>();
        // The drum kinds map to the waveform parameter in the order of the enum. DrumPulse is the
        // fallback, so a kind added later would also land on 3 unless it gets its own case above.
        const int waveform = kind == Kind::DrumSine       ? 0
                             : kind == Kind::DrumTriangle ? 1
                             : kind == Kind::DrumSaw      ? 2
                                                          : 3;
        drum->setIntParameter(DrumOscillator::waveformId(), waveform);
        // Note 60 gives 440 * 2^(-9/12) = 261.63 Hz. The other notes are expected to follow from
        // it, so note 72 should sound at 523.25 Hz.
        drum->setFloatParameter(DrumOscillator::oscFreqId(), static_cast<float>(osctest::noteFrequency(60)));
        // The tone must last through the half second that is measured, because the frequency is
        // read from its zero crossings.
        drum->setFloatParameter(DrumOscillator::oscDecayId(), 10.0f);
        drum->setFloatParameter(DrumOscillator::mixId(), 0.0f);
        return drum;
    }
    }
    return nullptr;
}

struct PitchCase
{
    Kind kind;
    int note;
    float rate;
};

// Builds names such as FmNote21At44100. The rate is cut to an integer because a decimal point is
// not allowed in a test name, and kind, note and rate together keep the names unique.
std::string pitchCaseName(const ::testing::TestParamInfo<PitchCase>& info)
{
    return std::string(kindName(info.param.kind)) + "Note" + std::to_string(info.param.note) + "At" +
           std::to_string(static_cast<int>(info.param.rate));
}

class OscillatorPitch : public ::testing::TestWithParam<PitchCase>
{
};

// Plays one note directly through the harness, without a program, and compares the pitch counted
// from rising zero crossings with equal temperament.
TEST_P(OscillatorPitch, IsWithinOneCentOfTheNote)
{
    const PitchCase c = GetParam();
    std::unique_ptr<Oscillator> oscillator = pitched(c.kind);
    zeqtest::VoiceHarness harness(c.rate);
    zeqtest::VoiceScript script;
    script.note = c.note;
    script.span = 64;
    // Half a second, 22050 frames at 44100 Hz. The lowest case, note 21 at 27.5 Hz, still gives
    // about 13 periods, enough to average over.
    script.maxFrames = static_cast<std::uint64_t>(c.rate * 0.5f);
    script.stopWhenFinished = false;
    const zeqtest::VoiceRun run = harness.playDirect(*oscillator, script);
    ASSERT_TRUE(allFinite(run));
    const double expected = osctest::noteFrequency(c.note);
    // The first 10 ms are left out (441 samples at 44100 Hz), so that the start of the note does
    // not shift the first crossing.
    const double measured =
        measureFrequency(run.channels[0], c.rate, static_cast<std::size_t>(c.rate * 0.01f));
    std::printf("%s note %d at %.0f Hz: %.4f Hz (expected %.4f, %.3f cents)\n", kindName(c.kind), c.note,
                c.rate, measured, expected, osctest::cents(measured, expected));
    // One cent is about 0.06 percent, or 0.25 Hz at 440 Hz. A silent run fails as well:
    // measureFrequency returns 0, and the logarithm of 0 makes the distance infinite.
    EXPECT_LT(std::fabs(osctest::cents(measured, expected)), 1.0);
}

// Lists 3 * 7 * 3 = 63 cases for the first three kinds and 3 * 3 * 2 = 18 for the other waveforms,
// 81 in all.
std::vector<PitchCase> pitchCases()
{
    std::vector<PitchCase> cases;
    for (Kind kind : {Kind::Fm, Kind::Organ, Kind::DrumSine})
        for (int note : {21, 36, 60, 69, 84, 108, 120})
            for (float rate : {44100.0f, 48000.0f, 96000.0f})
                cases.push_back({kind, note, rate});
    // The alias-reduced waveforms, below the highest octaves where their harmonics fold over.
    for (Kind kind : {Kind::DrumTriangle, Kind::DrumSaw, Kind::DrumPulse})
        for (int note : {28, 60, 93})
            for (float rate : {44100.0f, 96000.0f})
                cases.push_back({kind, note, rate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Keyboard, OscillatorPitch, ::testing::ValuesIn(pitchCases()), pitchCaseName);

TEST(OscillatorPitch, FollowsTheTuningReference)
{
    for (Kind kind : {Kind::Fm, Kind::Organ, Kind::DrumSine})
    {
        std::unique_ptr<Oscillator> oscillator = pitched(kind);
        zeqtest::VoiceHarness harness(48000.0f);
        zeqtest::VoiceScript script;
        script.note = 69;
        // 432 Hz lies about 32 cents below 440 Hz, so an oscillator that ignored the reference
        // would miss the one-cent limit by far. The drum has to follow too, although its base
        // frequency was computed with A at 440 Hz.
        script.tuningReference = 432.0f;
        script.maxFrames = 24000;
        script.stopWhenFinished = false;
        const zeqtest::VoiceRun run = harness.playDirect(*oscillator, script);
        const double measured = measureFrequency(run.channels[0], 48000.0, 480);
        EXPECT_LT(std::fabs(osctest::cents(measured, 432.0)), 1.0) << kindName(kind);
    }
}

// ----- the ends of every range -------------------------------------------------------------------------

struct EndsCase
{
    const char* key;
};

class OscillatorRangeEnds : public ::testing::TestWithParam<EndsCase>
{
};

// Moves one parameter at a time to its ends while the others keep their values, so combinations of
// extremes are not covered here.
TEST_P(OscillatorRangeEnds, GiveFiniteOutputAtTheLowestAndHighestNotes)
{
    registerOscillatorTypes();
    std::unique_ptr<Element> made(ElementRegistry::instance().create(String(GetParam().key)));
    auto* oscillator = dynamic_cast<Oscillator*>(made.get());
    ASSERT_NE(oscillator, nullptr);
    for (float rate : {44100.0f, 96000.0f})
    {
        zeqtest::VoiceHarness harness(rate);
        // The same oscillator serves both rates; this works because forEachRangeEnd puts each
        // value back before it goes on.
        osctest::forEachRangeEnd(*oscillator,
                                 [&](const std::string& setting)
                                 {
                                     // The ends of the MIDI keyboard, about 8.18 Hz and 12544 Hz
                                     // before the element's own tuning applies.
                                     for (int note : {0, 127})
                                     {
                                         zeqtest::VoiceScript script;
                                         script.note = note;
                                         script.maxFrames = 3000;
                                         // Releasing at frame 2000 of 3000 leaves up to 1000
                                         // frames in which the release is checked too.
                                         script.releaseAt = 2000;
                                         const zeqtest::VoiceRun run =
                                             harness.playDirect(*oscillator, script);
                                         // An expectation, not an assertion: an assertion would
                                         // leave only this lambda, and the remaining notes of the
                                         // setting would go unplayed. The message names the
                                         // setting because the test's own name gives only the
                                         // element.
                                         EXPECT_TRUE(allFinite(run)) << GetParam().key << " " << setting
                                                                     << " note " << note << " at " << rate;
                                     }
                                 });
    }
}

INSTANTIATE_TEST_SUITE_P(Synthesis, OscillatorRangeEnds,
                         ::testing::Values(EndsCase{"FmOscillator"}, EndsCase{"Organ"},
                                           EndsCase{"NoiseOscillator"}, EndsCase{"DrumOscillator"},
                                           EndsCase{"BowedStringOscillatorModal"}));

// Runs 2 * 15 * 3 * 3 = 270 combinations.
TEST(NoiseOscillatorRangeEnds, EveryTypeIsFiniteWithItsChannelCount)
{
    for (bool stereo : {false, true})
        for (int type = 0; type < 15; ++type)
            for (float value : {0.0f, 0.5f, 1.0f})
                for (int note : {0, 60, 127})
                {
                    // A new oscillator for each combination, so that no state or setting carries
                    // over from the one before.
                    NoiseOscillator noise;
                    noise.setBoolParameter(NoiseOscillator::stereoId(), stereo);
                    noise.setIntParameter(NoiseOscillator::noiseTypeId(), type);
                    noise.setFloatParameter(NoiseOscillator::valueId(), value);
                    // Pitch and coarse tune are both raised, which pushes the generators beyond
                    // what the keyboard alone asks for.
                    noise.setFloatParameter(Oscillator::pitchId(), 48.0f);
                    noise.setIntParameter(Oscillator::coarseTuneId(), 48);
                    zeqtest::VoiceHarness harness(44100.0f);
                    zeqtest::VoiceScript script;
                    script.note = note;
                    script.maxFrames = 20000;
                    const zeqtest::VoiceRun run = harness.playDirect(noise, script);
                    // Asserted because the checks below would pass without looking at a sample if
                    // the run had no channels.
                    ASSERT_EQ(run.channels.size(), stereo ? 2u : 1u);
                    EXPECT_TRUE(allFinite(run))
                        << "type " << type << " value " << value << " note " << note << " stereo " << stereo;
                    float peak = 0.0f;
                    // The peak cannot replace the finiteness check: std::max(peak, NaN) keeps
                    // peak, so a NaN would go unnoticed here.
                    for (const auto& channel : run.channels)
                        for (float v : channel)
                            peak = std::max(peak, std::fabs(v));
                    // A loose bound that catches output which grows out of hand while still
                    // finite.
                    EXPECT_LT(peak, 100.0f) << "type " << type;
                }
}

// ----- no heap on the audio thread ---------------------------------------------------------------------

TEST(SynthesisOscillators, TriggerRenderAndReleaseAllocateNothing)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocation hooks need a sanitizer build";
    registerSynthTypes();
    registerOscillatorTypes();
    for (const char* key :
         {"FmOscillator", "Organ", "NoiseOscillator", "DrumOscillator", "BowedStringOscillatorModal"})
    {
        // Held as a raw pointer because the rig's program takes ownership through the keygroup.
        auto* oscillator = dynamic_cast<Oscillator*>(ElementRegistry::instance().create(String(key)));
        ASSERT_NE(oscillator, nullptr);
        oscillator->setBoolParameter(Organ::percussionId(), true);
        osctest::OneKeygroupProgram rig(oscillator, 48000.0f);
        const auto on = osctest::OneKeygroupProgram::on;
        const auto off = osctest::OneKeygroupProgram::off;
        // Whatever is allocated once per process must exist before counting starts, or the first
        // note would be blamed for it. The counter is therefore cleared after this round.
        rig.playFirstRound();
        zeqtest::AllocationCounter::clear();
        {
            // Counts until the closing brace, which keeps the expectation below and the rig's
            // destruction out of the result.
            zeqtest::AllocationCounter::Scope counting;
            rig.render({on(60, 0), on(67, 17)});
            rig.renderSilence(8);
            // A start and a release share one block at different offsets, so the block is split
            // around events while another note sounds. At most three notes are held at a time,
            // within the rig's polyphony of four.
            rig.render({on(72, 5), off(60, 20)});
            rig.render({off(67, 0), off(72, 33)});
            rig.renderSilence(4);
        }
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0) << key;
    }
}

// ----- determinism -------------------------------------------------------------------------------------

zeqtest::VoiceRun seededRun(Oscillator& oscillator, std::uint32_t seed)
{
    // The generator is shared by the whole process, so it is seeded before anything else here can
    // draw from it. Without this, each run would continue where the last one stopped.
    zeq::srand(seed);
    zeqtest::VoiceHarness harness(44100.0f);
    zeqtest::VoiceScript script;
    script.note = 64;
    script.maxFrames = 4096;
    script.stopWhenFinished = false;
    return harness.playDirect(oscillator, script);
}

TEST(SynthesisOscillators, NoiseTypesRepeatForTheSameSeed)
{
    for (int type = 0; type < 15; ++type)
    {
        NoiseOscillator noise;
        noise.setBoolParameter(NoiseOscillator::stereoId(), true);
        noise.setIntParameter(NoiseOscillator::noiseTypeId(), type);
        noise.setFloatParameter(NoiseOscillator::valueId(), 0.7f);
        // All three runs use the same oscillator, so equal output also demands that nothing is
        // left over from the voice played before.
        const zeqtest::VoiceRun a = seededRun(noise, 1234);
        const zeqtest::VoiceRun b = seededRun(noise, 1234);
        const zeqtest::VoiceRun c = seededRun(noise, 99);
        EXPECT_EQ(a.channels, b.channels) << "type " << type;
        // The other seed must change the output; otherwise silence or a constant signal would
        // satisfy the comparison above.
        EXPECT_NE(a.channels, c.channels) << "type " << type;
    }
}

TEST(SynthesisOscillators, DrumNoiseRepeatsForTheSameSeed)
{
    DrumOscillator drum;
    // The pitch tests set this mix to 0 to silence the noise; 1 brings it in, so the output
    // depends on the seed.
    drum.setFloatParameter(DrumOscillator::mixId(), 1.0f);
    drum.setFloatParameter(DrumOscillator::noiseDecayId(), 1.0f);
    drum.setIntParameter(DrumOscillator::pitchModTypeId(), 2);
    drum.setFloatParameter(DrumOscillator::pitchModAmountId(), 12.0f);
    const zeqtest::VoiceRun a = seededRun(drum, 7);
    const zeqtest::VoiceRun b = seededRun(drum, 7);
    const zeqtest::VoiceRun c = seededRun(drum, 8);
    // Rules out a silent run, which would make the equality below meaningless.
    EXPECT_GT(a.peak(0), 0.01f);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_NE(a.channels, c.channels);
}

} // namespace
