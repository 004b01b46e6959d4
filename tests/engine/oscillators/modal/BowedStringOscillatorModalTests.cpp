/*
 * Tests the bowed string oscillator from its registration and parameter texts down to the sound it
 * renders. Sound is made in two ways: play() runs a whole note through the voice harness, while
 * DirectVoice holds the element, its bus and its shared state and renders block by block, so that
 * a test can change the state between blocks. Two tests go lower still and build a BowedState by
 * hand, where prepare comes first, then the fields, then updateFromParameters, which works out the
 * string and the gesture from them. The helpers rms and periodicPitch turn samples into a level
 * and a pitch.
 */
#include "../OscillatorTestSupport.h"

#include "engine/oscillators/modal/BowedStringOscillatorModal.h"
#include "engine/processing/ProcessingElement.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace zeq;
using Bowed = BowedStringOscillatorModal;
using BowedState = BowedStringOscillatorModalState;

namespace
{

// Plays one note in spans of 64 frames. It is not released unless releaseAt is given, and the run
// is not cut short when the voice finishes, so tests can index samples up to the frame count they
// asked for.
zeqtest::VoiceRun play(Bowed& bowed, int note = 48, std::uint64_t frames = 24000,
                       std::uint64_t releaseAt = zeqtest::VoiceScript::never)
{
    zeqtest::VoiceHarness harness(48000.0f);
    zeqtest::VoiceScript script;
    script.note = note;
    script.span = 64;
    script.maxFrames = frames;
    script.releaseAt = releaseAt;
    script.stopWhenFinished = false;
    return harness.playDirect(bowed, script);
}

// Needs end greater than begin, as an empty range would divide 0 by 0. The sum is kept in double
// so that long ranges of small squares do not lose precision.
double rms(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// The fundamental from the autocorrelation: the shortest lag (between 1/2000 and 1/40 of a
// second) whose correlation comes within 10 percent of the best, refined by a parabola.
double periodicPitch(const std::vector<float>& x, double rate, std::size_t begin, std::size_t length)
{
    const auto lo = static_cast<std::size_t>(rate / 2000.0), hi = static_cast<std::size_t>(rate / 40.0);
    std::vector<double> r(hi + 2, 0.0);
    // One lag more than the search needs on either side, because the peak test and the parabola
    // look at both neighbours.
    for (std::size_t lag = lo - 1; lag <= hi + 1; ++lag)
    {
        double sum = 0.0, e0 = 0.0, e1 = 0.0;
        for (std::size_t i = begin; i < begin + length; ++i)
        {
            sum += static_cast<double>(x[i]) * x[i + lag];
            e0 += static_cast<double>(x[i]) * x[i];
            e1 += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        // Dividing by the energy of both windows keeps a note that swells or fades from favouring
        // some lags. The tiny term keeps silence from dividing by zero.
        r[lag] = sum / std::sqrt(e0 * e1 + 1e-30);
    }
    double best = 0.0;
    for (std::size_t lag = lo; lag <= hi; ++lag)
        best = std::max(best, r[lag]);
    // Two periods correlate about as well as one, so the best lag could be an octave or more too
    // low. Taking the first peak near the best avoids that: note 48 has its period at lag 367 and
    // would peak again near 734.
    for (std::size_t lag = lo; lag <= hi; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            // The top of the parabola through the three points, in samples from the middle one.
            // With 0.8, 1.0 and 0.9 it is 0.5 * -0.1 / -0.3, a sixth of a sample towards the
            // longer lag. Three equal points have no top, and the shift stays 0.
            const double shift = (a - 2.0 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
            return rate / (static_cast<double>(lag) + shift);
        }
    return 0.0;
}

// The element's shared state rendered straight into a bus of the given channels.
struct DirectVoice
{
    static constexpr unsigned block = 64;
    Bowed bowed;
    std::vector<float> left = std::vector<float>(block), right = std::vector<float>(block);
    // Members are initialised in the order they are declared, so the buffers have to stand before
    // these pointers and the pointers before the bus that is built on them.
    float* pointers[2] = {left.data(), right.data()};
    Bus bus;
    RenderContext context;
    // Borrowed from the element and fetched once prepareTree has run; it is not deleted here.
    BowedState* state = nullptr;

    explicit DirectVoice(std::uint32_t channels) : bus(channels, block, pointers)
    {
        bowed.initialize();
        bowed.setBus(0, &bus);
        bowed.prepareTree(48000.0f, static_cast<int>(block));
        context.setSampleRate(48000.0f);
        state = static_cast<BowedState*>(bowed.getSharedState());
    }
    // The bus is declared after the element and so is destroyed before it. Detaching it first
    // keeps the element from holding a pointer to a bus that is gone.
    ~DirectVoice() { bowed.setBus(0, nullptr); }

    // The frequency is set before the trigger, so the note starts at its own pitch.
    void start(float frequency)
    {
        state->frequency = frequency;
        state->trigger(context);
    }
    void render() { bowed.render(context, *state, block, pointers); }
};

} // namespace

TEST(BowedStringOscillatorModal, IsRegisteredAsTheBowedStringSynthesisOscillator)
{
    // The lookups below find the type by name, so it has to be registered first, whatever other
    // tests have run.
    registerOscillatorTypes();
    const auto info = ElementRegistry::instance().findTypeInfo(String("BowedStringOscillatorModal"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, "Bowed String");
    EXPECT_EQ(info->category, 3);
    EXPECT_EQ(info->subCategory, 1);
    std::unique_ptr<Element> made(ElementRegistry::instance().create(String("BowedStringOscillatorModal")));
    auto* bowed = dynamic_cast<Bowed*>(made.get());
    ASSERT_NE(bowed, nullptr);
    EXPECT_EQ(bowed->getDisplayType(), "Bowed String");
    EXPECT_EQ(bowed->getNumChannels(), 1u);
}

TEST(BowedStringOscillatorModal, ParametersKeepTheirNamesDefaultsAndPositions)
{
    Bowed bowed;
    EXPECT_FLOAT_EQ(bowed.getFloatParameter(Bowed::bowForceId()), 0.7f);
    EXPECT_FLOAT_EQ(bowed.getFloatParameter(Bowed::bowVelocityId()), 0.25f);
    // Compared bit by bit, so a default that is even one rounding step away fails; EXPECT_FLOAT_EQ
    // would let it pass.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(bowed.getFloatParameter(Bowed::strokePhaseOffsetId())), 0x3E96C16Cu);
    EXPECT_EQ(bowed.getIntParameter(Bowed::instrumentId()), 2);
    EXPECT_EQ(bowed.getIntParameter(Bowed::stringNumberId()), 0);
    EXPECT_EQ(bowed.getIntParameter(Bowed::playingModeId()), 0);
    const auto& registry = ParameterRegistry::instance();
    EXPECT_EQ(registry.findFloat(Bowed::absorbtionId()).displayName, "HF Damping");
    EXPECT_EQ(registry.findFloat(Bowed::airAbsorbtionId()).displayName, "Air Absortion");
    EXPECT_EQ(registry.findFloat(Bowed::decayId()).displayOption, 7);
    EXPECT_EQ(registry.findFloat(Bowed::strokeDurationId()).unit, SyncSeconds);
    EXPECT_EQ(registry.findFloat(Bowed::strokeFreqId()).unit, SyncHertz);
    EXPECT_EQ(registry.findInt(Bowed::playingModeId()).valueToText(&bowed, 2), "Fast Martel\xC3\xA9");
    EXPECT_EQ(registry.findInt(Bowed::instrumentId()).valueToText(&bowed, 0), "Violin");
    EXPECT_EQ(registry.findInt(Bowed::stringNumberId()).valueToText(&bowed, 3), "Lowest");
    EXPECT_EQ(registry.findFloat(Bowed::bowForceId()).valueToText(&bowed, 0.5f), "0.50 N");
    EXPECT_EQ(registry.findFloat(Bowed::bowVelocityId()).valueToText(&bowed, -0.25f), "-0.25 m/s");

    struct Position
    {
        unsigned k;
        unsigned id;
    };
    // Generic parameter ids address an element's parameters by position. Inserting or reordering a
    // parameter would make a position point to a different one, which these samples from the
    // start, middle and end of the list would show.
    for (const Position& p : {Position{0, Bowed::bowForceId()}, Position{3, Bowed::decayId()},
                              Position{4, Bowed::absorbtionId()}, Position{12, Bowed::tensionMultId()},
                              Position{13, Bowed::playingModeId()}, Position{21, Bowed::manualBowPositionId()},
                              Position{22, Bowed::instrumentId()}, Position{23, Bowed::stringNumberId()}})
        EXPECT_EQ(bowed.toParameterId(Element::genericParameterId(p.k)), p.id) << p.k;
    // The positions end at 23; an id past them comes back as it was.
    EXPECT_EQ(bowed.toParameterId(Element::genericParameterId(24)), Element::genericParameterId(24));
}

TEST(BowedStringOscillatorModal, TheTensionTextShowsTheSecondRowOfTheInstrument)
{
    Bowed bowed;
    const auto& d = ParameterRegistry::instance().findFloat(Bowed::tensionMultId());
    // The base tension in the text is 102.6 N, doubled here. It depends on the instrument alone:
    // choosing string 3 below leaves it as it is, while instrument 0 brings 57.1 N and instrument
    // 1 brings 62.8 N.
    EXPECT_EQ(d.valueToText(&bowed, 2.0f), "x 2.00 (205.2 N)");
    bowed.setIntParameter(Bowed::stringNumberId(), 3);
    EXPECT_EQ(d.valueToText(&bowed, 2.0f), "x 2.00 (205.2 N)");
    bowed.setIntParameter(Bowed::instrumentId(), 0);
    EXPECT_EQ(d.valueToText(&bowed, 2.0f), "x 2.00 (114.2 N)");
    bowed.setIntParameter(Bowed::instrumentId(), 1);
    EXPECT_EQ(d.valueToText(&bowed, 0.5f), "x 0.50 (31.4 N)");
}

TEST(BowedStringOscillatorModal, TheStringRowRuleAndTheDefaultString)
{
    // Every instrument has four rows, and the string number counts back from the last of them: 4 *
    // 2 + 3 - 0 = 11 and 4 * 2 + 3 - 3 = 8. String 0 is therefore the lowest row of pitch, such as
    // G3 for instrument 0.
    EXPECT_EQ(Bowed::rowOf(2, 0), 11);
    EXPECT_EQ(Bowed::rowOf(2, 3), 8);
    EXPECT_EQ(Bowed::rowOf(0, 0), 3);
    EXPECT_STREQ(Bowed::stringRow(Bowed::rowOf(0, 0)).name, "G3");
    EXPECT_STREQ(Bowed::stringRow(Bowed::rowOf(1, 3)).name, "A4");

    Bowed bowed;
    BowedState state(&bowed);
    state.prepare(48000.0f, 64);
    state.frequency = 65.4f;
    state.tensionMult = 1.5f;
    state.updateFromParameters(120.0);
    EXPECT_DOUBLE_EQ(state.string.linearDensity, 0.0212);
    EXPECT_DOUBLE_EQ(state.string.diameter, 2.0 * 0.00072);
    // A multiplier of 1.5 is exact in a float, so the product can be compared as a double.
    EXPECT_DOUBLE_EQ(state.string.tension, 172.74 * 1.5);
    EXPECT_DOUBLE_EQ(state.string.youngsModulus, 2.24e10);
    EXPECT_NEAR(state.string.dynamicFriction, 0.28, 1e-7);
    EXPECT_GT(state.string.getModeCount(), 100);
}

TEST(BowedStringOscillatorModal, NoPitchGivesNoModesAndSilence)
{
    // Zero and a negative frequency must both end in an empty set of modes, and the render must
    // still write its block, as exact zeros.
    for (float f : {0.0f, -20.0f})
    {
        DirectVoice voice(1);
        voice.start(f);
        voice.render();
        EXPECT_EQ(voice.state->string.getModeCount(), 0);
        for (float v : voice.left)
            ASSERT_EQ(v, 0.0f) << f;
    }
}

TEST(BowedStringOscillatorModal, ABowAtRestLeavesTheStringSilent)
{
    Bowed bowed;
    bowed.setFloatParameter(Bowed::bowVelocityId(), 0.0f);
    const auto run = play(bowed);
    // Exactly zero is expected, so no noise or leftover offset may excite a string whose bow does
    // not move.
    EXPECT_EQ(run.peak(0), 0.0f);
}

TEST(BowedStringOscillatorModal, ANegativeBowVelocityInvertsTheOutput)
{
    Bowed up, down;
    up.setFloatParameter(Bowed::bowVelocityId(), 0.3f);
    down.setFloatParameter(Bowed::bowVelocityId(), -0.3f);
    const auto a = play(up);
    const auto b = play(down);
    const float peak = a.peak(0);
    // Two silent runs would also cancel perfectly, so the note has to be audible before the
    // comparison means anything.
    ASSERT_GT(peak, 1e-4f);
    double worst = 0.0;
    // Opposite signals add up to 0, so the largest sum is the error.
    for (std::size_t i = 0; i < a.channels[0].size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(a.channels[0][i]) + b.channels[0][i]));
    EXPECT_LE(worst, 1e-3 * peak);
}

TEST(BowedStringOscillatorModal, TheBowedNoteSoundsAtItsPitch)
{
    Bowed bowed;
    // Without inharmonicity the partials are whole multiples of the fundamental, and the waveform
    // repeats at the pitch that the autocorrelation measures.
    bowed.setFloatParameter(Bowed::inharmonicityId(), 0.0f);
    const auto run = play(bowed, 48, 48000);
    ASSERT_TRUE(osctest::allFinite(run));
    // The window starts half a second in, when the attack is over.
    const double measured = periodicPitch(run.channels[0], 48000.0, 24000, 8192);
    const double expected = osctest::noteFrequency(48);
    std::printf("bowed note 48: %.3f Hz (expected %.3f, %.2f cents), peak %.4f\n", measured, expected,
                osctest::cents(measured, expected), run.peak(0));
    // Five cents at this note are about 0.38 Hz, or one sample of lag, so the parabola's fraction
    // of a sample matters.
    EXPECT_LT(std::fabs(osctest::cents(measured, expected)), 5.0);
}

TEST(BowedStringOscillatorModal, SwitchingTempoSyncConvertsStrokesAndBackLeavesThem)
{
    Bowed bowed;
    bowed.setFloatParameter(Bowed::strokeDurationId(), 0.3f);
    bowed.setFloatParameter(Bowed::strokeFreqId(), 4.0f);
    const unsigned sync = ProcessingElement::syncToHostId();
    bowed.setBoolParameter(sync, true);
    EXPECT_TRUE(bowed.isSyncedToHost());
    // At 120 beats per minute: 0.6 beats, and half a beat per stroke.
    EXPECT_FLOAT_EQ(bowed.getFloatParameter(Bowed::strokeDurationId()), 0.6f);
    EXPECT_FLOAT_EQ(bowed.getFloatParameter(Bowed::strokeFreqId()), 0.5f);
    // Switching on what is already on must not convert a second time, which would give 1.2 beats.
    bowed.setBoolParameter(sync, true);
    EXPECT_FLOAT_EQ(bowed.getFloatParameter(Bowed::strokeDurationId()), 0.6f);
    bowed.setBoolParameter(sync, false);
    EXPECT_FALSE(bowed.isSyncedToHost());
    EXPECT_FLOAT_EQ(bowed.getFloatParameter(Bowed::strokeDurationId()), 0.3f);
    EXPECT_FLOAT_EQ(bowed.getFloatParameter(Bowed::strokeFreqId()), 4.0f);
}

TEST(BowedStringOscillatorModal, SyncedStrokesLastTheirBeatsAtTheTempo)
{
    // The stroke's force lifts at its end: the sample where a martelé stroke's force reaches 0.
    auto strokeEnd = [](bool synced, double tempo)
    {
        Bowed bowed;
        bowed.setFloatParameter(Bowed::strokeDurationId(), 0.25f);
        if (synced)
            bowed.setBoolParameter(ProcessingElement::syncToHostId(), true);
        // Whatever the switch converted, the duration is read as 0.25 (beats when synced).
        BowedState state(&bowed);
        state.prepare(48000.0f, 64);
        state.playingMode = BowGesture::FastMartele;
        state.strokeDuration = 0.25f;
        state.updateFromParameters(tempo);
        state.gesture.start();
        // The limit keeps a stroke that does not lift from looping for ever; the -1 returned then
        // fails every check below.
        for (int i = 0; i < 200000; ++i)
        {
            double f, v;
            state.gesture.next(f, v);
            if (f == 0.0)
                return i;
        }
        return -1;
    };
    // Without sync the duration is in seconds, 0.25 * 48000 = 12000 samples at either tempo. With
    // sync it is in beats, so 120 beats per minute halve it to 6000 and 30 double it to 24000.
    EXPECT_NEAR(strokeEnd(false, 60.0), 12000, 2);
    EXPECT_NEAR(strokeEnd(false, 180.0), 12000, 2);
    EXPECT_NEAR(strokeEnd(true, 60.0), 12000, 2);  // a quarter beat at one beat per second
    EXPECT_NEAR(strokeEnd(true, 120.0), 6000, 2);
    EXPECT_NEAR(strokeEnd(true, 30.0), 24000, 2);
}

TEST(BowedStringOscillatorModal, AStereoBusGetsTheSameSignalOnBothChannels)
{
    DirectVoice voice(2);
    voice.start(130.8f);
    float peak = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        voice.render();
        for (unsigned i = 0; i < DirectVoice::block; ++i)
        {
            ASSERT_EQ(voice.left[i], voice.right[i]) << block << " " << i;
            peak = std::max(peak, std::fabs(voice.left[i]));
        }
    }
    // Guards against a pass on silence, where the channels would be equal too.
    EXPECT_GT(peak, 1e-4f);
}

TEST(BowedStringOscillatorModal, RetriggeringKeepsTheStringRinging)
{
    DirectVoice voice(1);
    voice.start(130.8f);
    for (int block = 0; block < 40; ++block)
        voice.render();
    float energy = 0.0f;
    for (int k = 0; k < voice.state->string.getModeCount(); ++k)
        energy += std::fabs(voice.state->string.u[k]) + std::fabs(voice.state->string.v[k]);
    ASSERT_GT(energy, 0.0f);
    const float before = voice.state->string.u[0];
    voice.state->trigger(voice.context);
    // Checked straight after the trigger, before a render can change the value, so an exact match
    // shows that the trigger itself leaves the string alone.
    EXPECT_EQ(voice.state->string.u[0], before);
    voice.render();
    EXPECT_GT(rms(voice.left, 0, DirectVoice::block), 1e-5);
}

TEST(BowedStringOscillatorModal, TheVoiceEndDampsTheStringTenTimesFaster)
{
    auto ringOut = [](bool ended)
    {
        DirectVoice voice(1);
        voice.start(220.0f);
        for (int block = 0; block < 150; ++block)
            voice.render();
        // The bow lifts; only the string's own decay remains.
        voice.state->bowForce = 0.0f;
        voice.state->bowVelocity = 0.0f;
        if (ended)
            voice.state->onVoiceEnd(voice.context);
        voice.render();
        // Both runs are measured against their own level just after the bow lifts, so the result
        // depends on the decay and not on how loud the note was.
        const double start = rms(voice.left, 0, DirectVoice::block);
        for (int block = 0; block < 75; ++block) // 0.1 s
            voice.render();
        return rms(voice.left, 0, DirectVoice::block) / start;
    };
    const double free = ringOut(false);
    const double damped = ringOut(true);
    std::printf("after 0.1 s: %.4g of the level ringing, %.4g damped\n", free, damped);
    // Decay 1 at 220 Hz: 60 dB in 2 s ringing, in 0.2 s damped (30 dB after 0.1 s).
    EXPECT_GT(free, 0.3);
    // Losing 30 dB leaves a factor of 0.032, while the free string loses only 3 dB and keeps 0.71.
    // The limits of 0.1 and 0.3 lie well between the two.
    EXPECT_LT(damped, 0.1);
    EXPECT_TRUE(DirectVoice(1).state != nullptr);
}

TEST(BowedStringOscillatorModal, EveryModeInstrumentAndStringStaysFinite)
{
    for (int mode = 0; mode < BowGesture::modeCount; ++mode)
        for (int instrument = 0; instrument < 3; ++instrument)
            for (int number : {0, 3})
            {
                Bowed bowed;
                bowed.setIntParameter(Bowed::playingModeId(), mode);
                bowed.setIntParameter(Bowed::instrumentId(), instrument);
                bowed.setIntParameter(Bowed::stringNumberId(), number);
                bowed.setFloatParameter(Bowed::bowForceId(), 2.0f);
                bowed.setFloatParameter(Bowed::bowVelocityId(), -1.0f);
                bowed.setFloatParameter(Bowed::manualBowPositionId(), 1.0f);
                // The release at frame 6000 of 9600 puts the tail of each mode under test as well,
                // at notes 36, 48 and 60 for the three instruments.
                const auto run = play(bowed, 36 + 12 * instrument, 9600, 6000);
                ASSERT_TRUE(osctest::allFinite(run)) << mode << " " << instrument << " " << number;
                // Catches a string that grows without bound but has not yet reached infinity
                // within the run.
                EXPECT_LT(run.peak(0), 1e3f) << mode << " " << instrument << " " << number;
            }
}

TEST(BowedStringOscillatorModal, ASyncedStateReadsBackInBeats)
{
    Bowed bowed;
    bowed.setFloatParameter(Bowed::strokeDurationId(), 0.3f);
    // Set after the duration, so the 0.3 seconds become 0.6 beats before the element is written.
    bowed.setBoolParameter(ProcessingElement::syncToHostId(), true);
    bowed.setIntParameter(Bowed::playingModeId(), 7);
    const std::string text = osctest::toXml(bowed);
    const std::unique_ptr<Element> read = osctest::fromXml(text);
    auto* copy = dynamic_cast<Bowed*>(read.get());
    ASSERT_NE(copy, nullptr) << text;
    EXPECT_TRUE(copy->isSyncedToHost());
    // Reading has to take the stored number as beats already. Restoring the switch with a
    // conversion would double it to 1.2.
    EXPECT_FLOAT_EQ(copy->getFloatParameter(Bowed::strokeDurationId()), 0.6f);
    // The stroke frequency was not set here, so this is its default after the switch to beats: one
    // beat at 120 per minute, or two strokes a second.
    EXPECT_FLOAT_EQ(copy->getFloatParameter(Bowed::strokeFreqId()), 1.0f);
    EXPECT_EQ(copy->getIntParameter(Bowed::playingModeId()), 7);
}
