/*
 * Drives WendrelStateData directly, without a processor around it, and checks what its setters
 * store, return and pass on to the tape machines. A table pairs each parameter with its setter and
 * getter, and three tests walk it to check defaults, reading back and reach across channels. The
 * other tests take single rules with worked numbers: conversions, setters that change a second
 * parameter and report it through Notify flags, random seeds and dropout timing. The last ones
 * cover preparing, resetting, copying and widening, where prepareChannels sizes the channels and
 * their buffers and must come before a test touches the tape or a second channel.
 */
#include "engine/parameters/ParameterRegistry.h"
#include "engine/wendrel/WendrelParameters.h"
#include "engine/wendrel/WendrelState.h"
#include "support/TapeProcessorChecks.h"
#include "utils/platform/Random.h"
#include "utils/vector/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace zeq;

namespace
{

using P = WendrelParam;

// Setter and getter of one parameter on a state, as floats.
struct Binding
{
    // Used to look up the name, the default and the test value; set and get do not consult it.
    P parameter;
    // Integers and switches travel as floats too, so one loop can drive all kinds. The Notify
    // flags a setter may return are dropped here; the tests that care call the setter directly.
    std::function<void(WendrelStateData&, float)> set;
    std::function<float(const WendrelStateData&)> get;
};

// Takes the bare enumerator name, since the macro puts P:: in front of it. The lambdas capture
// nothing and work on whichever state they are handed, so one table serves all tests.
#define FLOAT_BINDING(p, setter, getter)                                                                     \
    Binding                                                                                                  \
    {                                                                                                        \
        P::p, [](WendrelStateData& s, float v) { s.setter(v); },                                             \
            [](const WendrelStateData& s)                                                                    \
        {                                                                                                    \
            return static_cast<float>(s.getter());                                                           \
        }                                                                                                    \
    }
// Nonzero means on, and the getter answers exactly 1 or 0, so the result can be compared with a
// default or test value like a float.
#define BOOL_BINDING(p, setter, getter)                                                                      \
    Binding                                                                                                  \
    {                                                                                                        \
        P::p, [](WendrelStateData& s, float v) { s.setter(v != 0.0f); },                                     \
            [](const WendrelStateData& s)                                                                    \
        {                                                                                                    \
            return s.getter() ? 1.0f : 0.0f;                                                                 \
        }                                                                                                    \
    }
// The cast to int truncates, so pass whole numbers: 2.9 would be set as 2.
#define INT_BINDING(p, setter, getter)                                                                       \
    Binding                                                                                                  \
    {                                                                                                        \
        P::p, [](WendrelStateData& s, float v) { s.setter(static_cast<int>(v)); },                           \
            [](const WendrelStateData& s)                                                                    \
        {                                                                                                    \
            return static_cast<float>(s.getter());                                                           \
        }                                                                                                    \
    }

// Built on the first call and shared afterwards. The order matters to a test that sets the entries
// one after another on one state: the depth comes before low latency, which limits it, and the
// encoder and decoder come before the compander switch, which makes both read 0 when off.
const std::vector<Binding>& bindings()
{
    static const std::vector<Binding> list = {
        FLOAT_BINDING(Fade, setFade, getFade),
        FLOAT_BINDING(MaxRelativeDelay, setMaxRelativeDelay, getMaxRelativeDelay),
        FLOAT_BINDING(RelativeDelay, setRelativeDelay, getRelativeDelay),
        FLOAT_BINDING(Delay, setDelay, getDelay),
        BOOL_BINDING(PhaseInvert, setPhaseInvert, getPhaseInvert),
        FLOAT_BINDING(MagneticHardness, setMagneticHardness, getMagneticHardness),
        FLOAT_BINDING(Hysteresis, setHysteresis, getHysteresis),
        FLOAT_BINDING(NoiseGain, setNoiseGain, getNoiseGain),
        FLOAT_BINDING(Spacing, setSpacing, getSpacing),
        FLOAT_BINDING(Thickness, setThickness, getThickness),
        FLOAT_BINDING(Azimuth, setAzimuth, getAzimuth),
        FLOAT_BINDING(TrackWidthRatio, setTrackWidthRatio, getTrackWidthRatio),
        FLOAT_BINDING(Speed, setSpeed, getSpeed),
        FLOAT_BINDING(WowMod, setWowMod, getWowMod),
        FLOAT_BINDING(WowRate, setWowRate, getWowRate),
        FLOAT_BINDING(FlutterMod, setFlutterMod, getFlutterMod),
        FLOAT_BINDING(FlutterRate, setFlutterRate, getFlutterRate),
        FLOAT_BINDING(NoiseMod, setNoiseMod, getNoiseMod),
        FLOAT_BINDING(NoiseRate, setNoiseRate, getNoiseRate),
        FLOAT_BINDING(Feedback, setFeedback, getFeedback),
        FLOAT_BINDING(InputGain, setInputGain, getInputGain),
        FLOAT_BINDING(OutputGain, setOutputGain, getOutputGain),
        BOOL_BINDING(ApplyPlayheadFilter, setApplyPlayheadFilter, getApplyPlayheadFilter),
        INT_BINDING(NoiseReductionEncoder, setNoiseReductionEncoder, getNoiseReductionEncoder),
        INT_BINDING(NoiseReductionDecoder, setNoiseReductionDecoder, getNoiseReductionDecoder),
        INT_BINDING(FlangeMode, setFlangeMode, getFlangeMode),
        Binding{P::LFOFreq, [](WendrelStateData& s, float v) { s.setLfoFreq(v, false, 120.0f); },
                [](const WendrelStateData& s)
                {
                    // Returns the number that was set, not the rate the machines run at. The two
                    // agree here because the setter is called with false; with true, 4 at a tempo
                    // of 120 reads back as 4 while the machines run at 0.5.
                    return s.getLfoFreq();
                }},
        FLOAT_BINDING(LFOPhase, setLfoPhase, getLfoPhase),
        FLOAT_BINDING(LFOShape, setLfoShape, getLfoShape),
        FLOAT_BINDING(LFOSymmetry, setLfoSymmetry, getLfoSymmetry),
        FLOAT_BINDING(LFOSwing, setLfoSwing, getLfoSwing),
        BOOL_BINDING(ApplyRecordHead, setApplyRecordHead, getApplyRecordHead),
        BOOL_BINDING(ApplyTransport, setApplyTransport, getApplyTransport),
        FLOAT_BINDING(Drive, setDrive, getDrive),
        BOOL_BINDING(NoiseSync, setNoiseSync, getNoiseSync),
        FLOAT_BINDING(Mix, setMix, getMix),
        BOOL_BINDING(NRLink, setNrLink, getNrLink),
        FLOAT_BINDING(DegradeDepth, setDegradeDepth, getDegradeDepth),
        FLOAT_BINDING(DegradeRate, setDegradeRate, getDegradeRate),
        BOOL_BINDING(ApplyNoiseGate, setApplyNoiseGate, getApplyNoiseGate),
        BOOL_BINDING(ApplyCompander, setApplyCompander, getApplyCompander),
        BOOL_BINDING(ApplyFeedbackCompensation, setApplyFeedbackCompensation, getApplyFeedbackCompensation),
        Binding{P::ApplyLowLatency,
                [](WendrelStateData& s, float v) { s.setApplyLowLatency(v != 0.0f, 0.005f); },
                [](const WendrelStateData& s)
                {
                    return s.getApplyLowLatency() ? 1.0f : 0.0f;
                }},
        FLOAT_BINDING(OutputPad, setOutputPad, getOutputPad),
    };
    return list;
}

// Registers the table before looking in it, so a test can run alone or in any order. It is called
// once or more per parameter, so registration has to tolerate repeats.
float descriptionDefault(P p)
{
    registerWendrelParameters();
    return taperig::registeredDefault(wendrelParameterId(p));
}

// A value inside the range, away from the default.
float testValue(P p)
{
    registerWendrelParameters();
    ParameterRegistry& registry = ParameterRegistry::instance();
    const unsigned id = wendrelParameterId(p);
    switch (registry.getKind(id))
    {
    case FloatKind:
    {
        const auto& d = registry.findFloat(id);
        // Takes the point 37% into the range, or 61% if that happens to be the default. A range of
        // 0 to 1 gives 0.37, and 0.61 only where the default is 0.37 itself.
        const float v = d.minimum + 0.37f * (d.maximum - d.minimum);
        return v == d.defaultValue ? d.minimum + 0.61f * (d.maximum - d.minimum) : v;
    }
    case IntKind:
        // Gives 1 for a default of 0 and otherwise 0, so an integer parameter must allow both
        // values to be usable here.
        return registry.findInt(id).defaultValue == 0 ? 1.0f : 0.0f;
    default:
        return registry.findBool(id).defaultValue ? 0.0f : 1.0f;
    }
}

// Grows with the value but never drops to zero: 2e-6 at 0 and 4.2e-5 at 20. A purely relative
// tolerance would demand an exact match at 0.
float relativeTolerance(float v)
{
    return 2e-6f * (1.0f + std::fabs(v));
}

} // namespace

// Reads a state that was never prepared. It already holds one channel, which the getters need
// because many values live in the machines.
TEST(WendrelState, NewStateReadsTheDefaultsExceptTheOutputPad)
{
    WendrelStateData state;
    ASSERT_EQ(state.channels.size(), 1u);
    // Catches a parameter that was added without a binding, which the loops over the table would
    // otherwise pass by in silence.
    ASSERT_EQ(bindings().size(), wendrelParameterCount);
    for (const Binding& b : bindings())
    {
        SCOPED_TRACE(wendrelParameterName(b.parameter));
        // A new state starts with the pad at -1 dB, not at the registered default, so it is
        // checked by its own number. As a gain that is 10^(-1/20) = 0.89125, the value tested
        // after the loop.
        if (b.parameter == P::OutputPad)
            EXPECT_NEAR(b.get(state), -1.0f, 1e-5f);
        else
            EXPECT_NEAR(b.get(state), descriptionDefault(b.parameter),
                        relativeTolerance(descriptionDefault(b.parameter)));
    }
    EXPECT_NEAR(state.outputPad, 0.891250938f, 1e-6f);
}

// All values are set on the same state, so each setter also runs with the earlier test values in
// force.
TEST(WendrelState, EveryParameterReadsBackWhatWasSet)
{
    WendrelStateData state;
    state.prepareChannels(48000.0, 256, 2);
    for (const Binding& b : bindings())
    {
        SCOPED_TRACE(wendrelParameterName(b.parameter));
        const float v = testValue(b.parameter);
        // Read back straight after setting, before another setter can change the value as a side
        // effect, as the encoder does to the decoder while they are linked.
        b.set(state, v);
        EXPECT_NEAR(b.get(state), v, relativeTolerance(v));
    }
}

// Sets the test values once and then compares each machine with the first channel's reference
// machine. Equality alone would also hold if the setters did nothing, hence the checks against
// defaults at the end.
TEST(WendrelState, SettersReachBothMachinesOfEveryChannel)
{
    WendrelStateData state;
    state.prepareChannels(44100.0, 128, 3);
    ASSERT_EQ(state.channels.size(), 3u);
    // With the compander on, the chosen types really reach the machines, and with the link off the
    // encoder does not overwrite the decoder. The loop leaves both switches out so they stay this
    // way. It also leaves out the flange mode, because mode 0 resets the relative position set
    // earlier in the table.
    state.setApplyCompander(true);
    state.setNrLink(false);
    for (const Binding& b : bindings())
        if (b.parameter != P::ApplyCompander && b.parameter != P::NRLink && b.parameter != P::FlangeMode)
            b.set(state, testValue(b.parameter));

    // The reference points into the channel vector, so nothing below may prepare the state again
    // or resize the channels.
    const FlangerTapeMachine& r = state.channels[0].reference;
    for (const WendrelChannel& channel : state.channels)
    {
        for (const FlangerTapeMachine* m : {&channel.reference, &channel.flanged})
        {
            EXPECT_EQ(m->fadeWidth, r.fadeWidth);
            EXPECT_EQ(m->relativePosition, r.relativePosition);
            EXPECT_EQ(m->readHeads[1].getDelay(), r.readHeads[1].getDelay());
            EXPECT_EQ(m->readHeads[0].getDelay(), r.readHeads[0].getDelay());
            EXPECT_EQ(m->recordStage.getHardness(), r.recordStage.getHardness());
            EXPECT_EQ(m->recordStage.getResistance(), r.recordStage.getResistance());
            EXPECT_EQ(m->noiseGain, r.noiseGain);
            EXPECT_EQ(m->playbackHead.getSpacing(), r.playbackHead.getSpacing());
            EXPECT_EQ(m->playbackHead.getThickness(), r.playbackHead.getThickness());
            EXPECT_EQ(m->playbackHead.getAzimuth(), r.playbackHead.getAzimuth());
            EXPECT_EQ(m->playbackHead.getWidthRatio(), r.playbackHead.getWidthRatio());
            EXPECT_EQ(m->playbackHead.getSpeed(), r.playbackHead.getSpeed());
            EXPECT_EQ(m->speed, r.speed);
            // Speed is held in three places: the machine, its playback head and the first read
            // head. A setter that missed one would leave them disagreeing.
            EXPECT_EQ(m->readHeads[0].getSpeedScale(), r.speed);
            EXPECT_EQ(m->wowDepth, r.wowDepth);
            EXPECT_EQ(m->wowRate, r.wowRate);
            EXPECT_EQ(m->flutterDepth, r.flutterDepth);
            EXPECT_EQ(m->flutterRate, r.flutterRate);
            EXPECT_EQ(m->driftDepth, r.driftDepth);
            EXPECT_EQ(m->driftRate, r.driftRate);
            EXPECT_EQ(m->feedback, r.feedback);
            EXPECT_EQ(m->inputGain, r.inputGain);
            EXPECT_EQ(m->playbackHead.isEnabled(), r.playbackHead.isEnabled());
            EXPECT_EQ(m->encoderType, r.encoderType);
            EXPECT_EQ(m->decoderType, r.decoderType);
            EXPECT_EQ(m->lfoRate, r.lfoRate);
            EXPECT_EQ(m->lfoPhaseOffset, r.lfoPhaseOffset);
            EXPECT_EQ(m->lfoShape, r.lfoShape);
            EXPECT_EQ(m->lfoSymmetry, r.lfoSymmetry);
            EXPECT_EQ(m->lfoSwing, r.lfoSwing);
            EXPECT_EQ(m->recordStage.isEnabled(), r.recordStage.isEnabled());
            EXPECT_EQ(m->transportEnabled, r.transportEnabled);
            EXPECT_EQ(m->drive, r.drive);
            EXPECT_EQ(m->dropoutDepth, r.dropoutDepth);
            EXPECT_EQ(m->dropoutRate, r.dropoutRate);
            EXPECT_EQ(m->recordStage.getNoiseGate(), r.recordStage.getNoiseGate());
            EXPECT_EQ(m->feedbackCompensationEnabled, r.feedbackCompensationEnabled);
            EXPECT_EQ(m->feedbackCompensation, r.feedbackCompensation);
        }
        // The depth is compared among the flanged machines only, because the reference machines do
        // not carry it.
        EXPECT_EQ(channel.flanged.flangeDepth, state.channels[0].flanged.flangeDepth);
        EXPECT_EQ(channel.phaseInvert, state.channels[0].phaseInvert);
    }
    // The values really moved away from the defaults.
    EXPECT_NE(r.fadeWidth, static_cast<double>(0.01f));
    EXPECT_NE(r.wowDepth, 0.0);
    // The integer test value is 1 where the default is 0, and type 1 is BasicPreEmphasis.
    EXPECT_EQ(r.encoderType, NoiseReductionType::BasicPreEmphasis);
    EXPECT_EQ(r.decoderType, NoiseReductionType::BasicPreEmphasis);
}

// Runs on an unprepared state, since these conversions need no sample rate. Some results are read
// from the reference machine and some from the flanged one.
TEST(WendrelState, MachineValuesFollowTheirFormulas)
{
    WendrelStateData state;
    // The power is worked out in double and rounded to float before it is stored, so the expected
    // value takes the same steps. 1.3 gives 0.1 * 10^1.3, about 1.995; leaving out the float cast
    // would miss the strict comparison.
    state.setSpeed(1.3f);
    EXPECT_DOUBLE_EQ(
        state.channels[0].reference.speed,
        static_cast<double>(static_cast<float>(0.1 * std::pow(10.0, static_cast<double>(1.3f)))));
    // The middle setting gives 100 * 10^1.5, about 3162, again rounded through float.
    state.setHysteresis(0.5f);
    EXPECT_DOUBLE_EQ(state.channels[0].reference.recordStage.getResistance(),
                     static_cast<double>(static_cast<float>(100.0 * std::pow(10.0, 1.5))));
    state.setMagneticHardness(0.25f);
    EXPECT_DOUBLE_EQ(state.channels[0].flanged.recordStage.getHardness(), 4.0);
    // The modulation amounts are scaled to small depths: 0.5 of wow becomes 0.15, full flutter
    // 0.05 and full drift 0.1.
    state.setWowMod(0.5f);
    EXPECT_DOUBLE_EQ(state.channels[0].flanged.wowDepth, 0.15);
    state.setFlutterMod(1.0f);
    EXPECT_DOUBLE_EQ(state.channels[0].flanged.flutterDepth, 0.05);
    state.setNoiseMod(1.0f);
    EXPECT_DOUBLE_EQ(state.channels[0].flanged.driftDepth, 0.1);
    // Moves the range -1 to 1 onto 0 to 1: (0.5 + 1) / 2 = 0.75. The lower end, -1, is position 0,
    // which the flange mode test relies on.
    state.setRelativeDelay(0.5f);
    EXPECT_DOUBLE_EQ(state.channels[0].reference.relativePosition, 0.75);
    state.setAzimuth(1.0f);
    EXPECT_NEAR(state.channels[0].reference.playbackHead.getAzimuth(), 1e-3, 1e-9);
    state.setTrackWidthRatio(1.0f);
    EXPECT_NEAR(state.channels[0].reference.playbackHead.getWidthRatio(), 2.0, 1e-6);
    state.setOutputGain(6.0f);
    EXPECT_EQ(state.outputGain, dbToGain(6.0f));
}

// Follows the depth and the main read head through switching low latency on and off. The limit of
// 0.009 lies just under the head's shorter delay of 0.01.
TEST(WendrelState, LowLatencyClampsTheDepthAndMovesTheMainHead)
{
    WendrelStateData state;
    state.setMaxRelativeDelay(0.015f);
    EXPECT_EQ(state.getMaxRelativeDelay(), 0.015f);
    // The flag reports that the depth changed as well, since 0.015 was cut to 0.009.
    EXPECT_EQ(state.setApplyLowLatency(true, 0.015f), unsigned(NotifyMaxRelativeDelay));
    EXPECT_EQ(state.getMaxRelativeDelay(), 0.009f);
    EXPECT_EQ(state.baseDelay, 0.01f);
    EXPECT_EQ(state.channels[0].reference.readHeads[0].getDelay(), static_cast<double>(0.01f));
    EXPECT_EQ(state.channels[0].flanged.readHeads[0].getDelay(), static_cast<double>(0.01f));
    // The limit also applies to later settings while the mode is on: 0.012 is cut to 0.009, while
    // 0.004 lies below it and is kept.
    state.setMaxRelativeDelay(0.012f);
    EXPECT_EQ(state.getMaxRelativeDelay(), 0.009f);
    state.setMaxRelativeDelay(0.004f);
    EXPECT_EQ(state.getMaxRelativeDelay(), 0.004f);
    state.setMaxRelativeDelay(0.015f);
    // Switching off moves the head back from 0.01 to 0.06 but leaves the depth alone, so there is
    // no second parameter to report.
    EXPECT_EQ(state.setApplyLowLatency(false, 0.015f), unsigned(NotifyNone));
    EXPECT_EQ(state.getMaxRelativeDelay(), 0.009f); // not restored
    EXPECT_EQ(state.baseDelay, 0.06f);
    EXPECT_EQ(state.channels[0].reference.readHeads[0].getDelay(), static_cast<double>(0.06f));
    // Only the flanged machine carries the depth.
    EXPECT_EQ(state.channels[0].reference.flangeDepth, static_cast<double>(0.005f));
}

// Uses the type numbers 0 None, 1 BasicPreEmphasis, 2 TypeA and 3 TypeB. One state runs through
// the whole test, so each step starts from the types the step before it left.
TEST(WendrelState, NoiseReductionLinkAndCompander)
{
    WendrelStateData state;
    state.prepareChannels(48000.0, 64, 2);
    // Linked: the encoder choice also sets the decoder.
    EXPECT_EQ(state.setNoiseReductionEncoder(3), unsigned(NotifyDecoder));
    EXPECT_EQ(state.getNoiseReductionEncoder(), 3);
    EXPECT_EQ(state.getNoiseReductionDecoder(), 3);
    EXPECT_EQ(state.channels[1].flanged.decoderType, NoiseReductionType::TypeB);

    // Unlinking changes neither type and reports nothing; from here the encoder moves to 2 while
    // the decoder stays at 3.
    EXPECT_EQ(state.setNrLink(false), unsigned(NotifyNone));
    EXPECT_EQ(state.setNoiseReductionEncoder(2), unsigned(NotifyNone));
    EXPECT_EQ(state.getNoiseReductionDecoder(), 3);
    state.setNoiseReductionDecoder(1);
    EXPECT_EQ(state.getNoiseReductionDecoder(), 1);
    // Linking again copies the encoder to the decoder.
    EXPECT_EQ(state.setNrLink(true), unsigned(NotifyDecoder));
    EXPECT_EQ(state.getNoiseReductionDecoder(), 2);
    // The stored type has to follow the link too, because it is what comes back when the compander
    // is switched on again.
    EXPECT_EQ(state.storedDecoderType, 2);

    // Compander off reads None but keeps the filter state; on restores the stored types.
    state.setNrLink(false);
    // Different types, 2 and 3, so that a restore which copied one onto the other, or swapped
    // them, would show.
    state.setNoiseReductionDecoder(3);
    state.channels[0].reference.typeAEncoder.commit();
    // Both flags come back combined, as both types now read 0, in the getters and in the machines.
    EXPECT_EQ(state.setApplyCompander(false), unsigned(NotifyEncoder | NotifyDecoder));
    EXPECT_EQ(state.getNoiseReductionEncoder(), 0);
    EXPECT_EQ(state.getNoiseReductionDecoder(), 0);
    EXPECT_EQ(state.channels[1].flanged.encoderType, NoiseReductionType::None);
    EXPECT_EQ(state.setApplyCompander(true), unsigned(NotifyEncoder | NotifyDecoder));
    EXPECT_EQ(state.getNoiseReductionEncoder(), 2);
    EXPECT_EQ(state.getNoiseReductionDecoder(), 3);
    EXPECT_EQ(state.channels[1].flanged.encoderType, NoiseReductionType::TypeA);
    EXPECT_EQ(state.channels[1].flanged.decoderType, NoiseReductionType::TypeB);
}

// Mode 0 puts the relative delay back to -1, which is position 0 in the machines, and reports it.
// Mode 1 leaves the 0.4 set before it untouched.
TEST(WendrelState, FlangeModeManualResetsThePosition)
{
    WendrelStateData state;
    state.prepareChannels(48000.0, 64, 2);
    state.setRelativeDelay(0.4f);
    EXPECT_EQ(state.setFlangeMode(1), unsigned(NotifyNone));
    EXPECT_NEAR(state.getRelativeDelay(), 0.4f, 1e-6f);
    EXPECT_EQ(state.setFlangeMode(0), unsigned(NotifyRelativeDelay));
    EXPECT_EQ(state.getRelativeDelay(), -1.0f);
    // The second channel is checked to show that both the mode and the reset position reach beyond
    // the first.
    EXPECT_EQ(state.channels[1].flangeMode, 0);
    EXPECT_EQ(state.channels[1].reference.relativePosition, 0.0);
}

TEST(WendrelState, LfoRateInHertzOrBeats)
{
    WendrelStateData state;
    state.setLfoFreq(0.5f, false, 120.0f);
    EXPECT_EQ(state.channels[0].flanged.lfoRate, 0.5f);
    // With true the value counts beats and the machine gets a rate: 120 beats a minute is 2 a
    // second, and one cycle over 4 beats gives 0.5. The getter still answers 4.
    state.setLfoFreq(4.0f, true, 120.0f);
    EXPECT_EQ(state.getLfoFreq(), 4.0f);
    EXPECT_EQ(state.channels[0].flanged.lfoRate, 120.0f * 0.016666668f / 4.0f);
    // Setting the wow rate raises the flag of another parameter, the wow amount.
    EXPECT_EQ(state.setWowRate(1.0f), unsigned(NotifyWowMod));
}

// Turning sync on seeds the drift of each machine from the shared random generator; turning it off
// puts fixed values back.
TEST(WendrelState, NoiseSyncSeeds)
{
    WendrelStateData state;
    state.prepareChannels(48000.0, 64, 2);
    // Both generators start from 77, so the local one replays the draws the setter makes. An extra
    // draw, or machines visited in another order, would shift all later values.
    zeq::srand(77);
    Rand15 expected(77);
    state.setNoiseSync(true);
    // Machines in channel order, reference first, two draws each.
    for (const WendrelChannel& c : state.channels)
        for (const FlangerTapeMachine* m : {&c.reference, &c.flanged})
        {
            const int r1 = expected.next();
            const int r2 = expected.next();
            // Worked with small numbers, draws of 5 and 3 give a first state of 5 ^ 3 = 6, a
            // second of 6 + 3 = 9 and a target of 3 / 2^32.
            EXPECT_EQ(m->driftStateA, r1 ^ r2);
            EXPECT_EQ(m->driftStateB, (r1 ^ r2) + r2);
            EXPECT_EQ(m->driftTarget, static_cast<double>(static_cast<float>(r2 / 4294967296.0)));
        }
    const auto& a = state.channels[0].reference;
    const auto& b = state.channels[1].flanged;
    EXPECT_NE(a.driftStateA, b.driftStateA);
    // The dropout generator is left alone.
    EXPECT_EQ(b.dropoutStateA, 16807);

    // Switching off gives all machines the same drift values again and, unlike switching on, also
    // restarts the dropouts: the event starts at the machine's current sample and lasts 4800
    // samples, 0.1 s at 48000.
    state.setNoiseSync(false);
    for (const WendrelChannel& c : state.channels)
        for (const FlangerTapeMachine* m : {&c.reference, &c.flanged})
        {
            EXPECT_EQ(m->driftStateA, 0x10d67b56);
            EXPECT_EQ(m->driftStateB, 0x21acb647);
            EXPECT_DOUBLE_EQ(m->driftTarget, 0.0657688940409571);
            EXPECT_EQ(m->dropoutStateA, 16807);
            EXPECT_EQ(m->dropoutStateB, 0x10d63af1);
            EXPECT_EQ(m->dropoutEventStart, static_cast<std::int64_t>(m->sampleCounter));
            EXPECT_EQ(m->dropoutEventLength, 4800);
        }
}

TEST(WendrelState, DegradeRateRestartsTheDropoutTiming)
{
    WendrelStateData state;
    state.prepareChannels(48000.0, 64, 1);
    // A counter away from 0 shows that the new event starts at the current sample and not at the
    // beginning.
    state.channels[0].reference.sampleCounter = 1234;
    state.setDegradeRate(20.0f);
    // The length is the sample rate over the dropout rate: 48000 / 20 = 2400 samples.
    EXPECT_EQ(state.channels[0].reference.dropoutEventLength, 2400);
    EXPECT_EQ(state.channels[0].reference.dropoutEventStart, 1234);
    EXPECT_EQ(state.getDegradeRate(), 20.0f);
}

TEST(WendrelState, PrepareFollowsTheChannelCountAndRate)
{
    WendrelStateData state;
    state.prepareChannels(48000.0, 512, 2);
    EXPECT_EQ(state.channels.size(), 2u);
    EXPECT_EQ(state.dryDelays.size(), 2u);
    // The tape holds two seconds: 96000 samples at 48000, and 88200 at 44100 further down.
    EXPECT_EQ(state.channels[1].flanged.bufferLength, 96000u);
    EXPECT_EQ(state.channels[1].flanged.tape.size(), 96000u);
    // The dry delay has room for 0.06 s, the longer main head delay: 0.06 * 48000 = 2880.
    EXPECT_EQ(state.dryDelays[0].getDelayCapacity(), 2880u);
    EXPECT_TRUE(state.isReady());

    // Marks one tape sample so that the next prepare, with another rate and fewer channels, can be
    // seen to clear it.
    state.channels[0].reference.tape[5] = 1.0;
    state.prepareChannels(44100.0, 512, 1);
    EXPECT_EQ(state.channels.size(), 1u);
    EXPECT_EQ(state.channels[0].reference.bufferLength, 88200u);
    EXPECT_EQ(state.channels[0].reference.tape[5], 0.0);

    // A bus without channels still leaves one record for the getters.
    state.prepareChannels(44100.0, 512, 0);
    EXPECT_EQ(state.channels.size(), 1u);
    EXPECT_EQ(state.dryDelays.size(), 1u);
    EXPECT_TRUE(state.isReady());

    // A new state has a channel but no prepared buffers, so having a channel does not make it
    // ready.
    WendrelStateData unprepared;
    EXPECT_FALSE(unprepared.isReady());
}

// Leaves traces of a run in the last machine, random seeds, a tape sample and a moved counter, and
// checks that a reset removes them.
TEST(WendrelState, ResetClearsAndReseeds)
{
    WendrelStateData state;
    state.prepareChannels(48000.0, 64, 2);
    state.setNoiseSync(true);
    state.channels[1].flanged.tape[10] = 0.5;
    state.channels[1].flanged.sampleCounter = 640;
    state.resetChannels();
    EXPECT_EQ(state.channels[1].flanged.tape[10], 0.0);
    // The fixed drift value returns although noise sync was turned on before; the reset draws no
    // new seeds.
    EXPECT_EQ(state.channels[1].flanged.driftStateA, 0x10d67b56);
    // With the counter at 640 before the reset, a start of 0 shows that the dropout timing begins
    // from the start again instead of from the current sample.
    EXPECT_EQ(state.channels[1].flanged.dropoutEventStart, 0);
}

// Gives the state values away from its starting ones where it can, so a copy that built a new
// state and missed a field would differ.
TEST(WendrelState, CopyKeepsEveryStateValue)
{
    WendrelStateData state;
    state.prepareChannels(48000.0, 64, 2);
    state.setMix(0.3f);
    state.setOutputGain(3.0f);
    state.setOutputPad(2.0f);
    state.setApplyLowLatency(true, 0.005f);
    // Unlinked before the types are chosen, otherwise the encoder's 2 would also land in the
    // decoder and the two stored types could not be told apart.
    state.setNrLink(false);
    state.setApplyCompander(true);
    state.setNoiseReductionEncoder(2);
    state.setNoiseReductionDecoder(3);
    state.setLfoFreq(2.0f, false, 120.0f);
    // Sync draws random seeds, so the comparison of the drift state below fails if the copy starts
    // from the fixed values or draws its own.
    state.setNoiseSync(true);
    state.setFade(0.2f);

    WendrelStateData copy(state);
    EXPECT_EQ(copy.channels.size(), 2u);
    EXPECT_EQ(copy.dryDelays.size(), 2u);
    EXPECT_EQ(copy.mix, 0.3f);
    EXPECT_EQ(copy.outputGain, state.outputGain);
    EXPECT_EQ(copy.outputPad, state.outputPad);
    EXPECT_TRUE(copy.lowLatency);
    // The shorter head delay comes from low latency being on; a copy that took the switch but not
    // the delay would still hold 0.06.
    EXPECT_EQ(copy.baseDelay, 0.01f);
    EXPECT_FALSE(copy.nrLink);
    EXPECT_TRUE(copy.applyCompander);
    EXPECT_TRUE(copy.noiseSync);
    EXPECT_EQ(copy.storedEncoderType, 2);
    EXPECT_EQ(copy.storedDecoderType, 3);
    EXPECT_EQ(copy.lfoRateValue, 2.0f);
    EXPECT_EQ(copy.getFade(), 0.2f);
    EXPECT_EQ(copy.channels[1].flanged.driftStateA, state.channels[1].flanged.driftStateA);
    // Own samples, not the source's.
    EXPECT_NE(copy.dryDelays[0].getData(), state.dryDelays[0].getData());
    EXPECT_EQ(copy.dryDelays[0].getRingLength(), state.dryDelays[0].getRingLength());
}

// The settings are made while there is one channel and must show up in the two that a later
// prepare adds.
TEST(WendrelState, ChannelsAddedByAWiderBusKeepTheSettings)
{
    WendrelStateData state;
    state.prepareChannels(48000.0, 64, 1);
    state.setFade(0.25f);
    state.setWowMod(0.5f);
    state.setFlangeMode(0);
    state.setNoiseReductionEncoder(2);
    // Marks the first channel's tape: the added channels may take over its settings but not its
    // audio, and the first must come out cleared as well.
    state.channels[0].reference.tape[3] = 1.0;
    state.prepareChannels(48000.0, 64, 3);
    ASSERT_EQ(state.channels.size(), 3u);
    for (const WendrelChannel& c : state.channels)
    {
        EXPECT_EQ(c.flanged.fadeWidth, static_cast<double>(0.25f));
        EXPECT_DOUBLE_EQ(c.reference.wowDepth, 0.15);
        EXPECT_EQ(c.flangeMode, 0);
        // Type 2, chosen while there was a single channel, has to reach the new machines as TypeA.
        EXPECT_EQ(c.flanged.encoderType, NoiseReductionType::TypeA);
        EXPECT_EQ(c.reference.tape[3], 0.0);
        EXPECT_EQ(c.reference.tape.size(), 96000u);
    }
}
