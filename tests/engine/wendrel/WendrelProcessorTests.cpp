/*
 * Tests the flanger as an element: its parameters, XML, signals and host sync, and its rendering
 * inside an engine. Tests of parameters alone use a bare WendrelProcessor, while those that need
 * audio use EngineRig, which runs input through the engine and gives access to the render state
 * behind it. Two of them also run the kernel directly on a copy of that state and expect the
 * engine's next block to match it bit for bit. Such a copy has to be taken before the engine
 * renders that block, because rendering advances the live state.
 */
#include "WendrelTestRig.h"
#include "support/TapeProcessorChecks.h"

#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/TempoSync.h"
#include "engine/processing/Engine.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "utils/platform/Random.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/signals/Signal.h"
#include "utils/vector/DspMath.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace zeq;

namespace
{

using wendreltest::EngineRig;
using wendreltest::noise;
using P = WendrelParam;
using NR = NoiseReductionType;

unsigned id(P p)
{
    return wendrelParameterId(p);
}

// Keeps the ids in the order the signals came, repeats included. Tests clear the list before each
// step, so that saw() can't be satisfied by a change from an earlier one.
struct ChangeRecorder : Trackable
{
    void onChanged(const Element&, unsigned int parameter) { ids.push_back(parameter); }
    bool saw(P p) const { return std::find(ids.begin(), ids.end(), id(p)) != ids.end(); }
    std::vector<unsigned> ids;
};

} // namespace

TEST(WendrelProcessor, NewElementReadsItsDefaults)
{
    WendrelProcessor w;
    EXPECT_EQ(w.getTypeName(), "Wendrel");
    EXPECT_EQ(w.getName(), "Wendrel");
    EXPECT_EQ(w.getDisplayType(), "Wendrel");
    EXPECT_EQ(w.getTailLength(), -1);
    // Before any preparation there is already one channel record, so getters that read the state
    // have something to read.
    EXPECT_EQ(w.getRenderState().channels.size(), 1u);
    EXPECT_EQ(w.getTempo(), 120.0f);
    EXPECT_FALSE(w.getSyncToHost());
    EXPECT_EQ(w.getFlangePosition(), 0.0f);
    // 44 own parameters, "SyncToHost", and the processing element's two.
    EXPECT_EQ(w.getParameterCount(), 47u);
    for (std::size_t i = 0; i < wendrelParameterCount; ++i)
    {
        const P p = static_cast<P>(i);
        SCOPED_TRACE(wendrelParameterName(p));
        const float expected = p == P::OutputPad ? -1.0f : taperig::registeredDefault(id(p));
        // The tolerance grows with the value, since some parameters are held converted (a gain as
        // dbToGain of its decibels) and come back with rounding. For a default of 1.0 it is 4e-6.
        EXPECT_NEAR(taperig::currentValue(w, id(p)), expected, 2e-6f * (1.0f + std::fabs(expected)));
        EXPECT_EQ(w.getParameterIdByName(wendrelParameterName(p)), id(p));
    }
    ASSERT_NE(w.getBoolParameterInfo(ProcessingElement::syncToHostId()), nullptr);
}

TEST(WendrelProcessor, LocalIndicesReachTheirParameters)
{
    WendrelProcessor w;
    const unsigned first = Element::genericParameterId(0);
    EXPECT_EQ(w.toParameterId(first), id(P::FlangeMode));
    EXPECT_EQ(w.toParameterId(first + 43), id(P::OutputPad));
    // Index 43 is the last in the local order. 44 lies just past it and must come back unchanged
    // instead of being mapped to some parameter.
    EXPECT_EQ(w.toParameterId(first + 44), first + 44);
    w.setFloatParameter(first + 38, 0.25f); // local 38: "Mix"
    EXPECT_EQ(w.getFloatParameter(id(P::Mix)), 0.25f);
    EXPECT_EQ(w.getRenderState().mix, 0.25f);
}

TEST(WendrelProcessor, DryPathThroughTheEngineIsDelayedByTheBaseDelay)
{
    for (bool lowLatency : {false, true})
    {
        EngineRig rig;
        rig.set(P::Mix, 0.0f);
        // At Mix 0 only the dry path is heard. The 12 dB are there to show that the output gain
        // leaves it alone: the samples below must equal the input exactly.
        rig.set(P::OutputGain, 12.0f);
        rig.setBool(P::ApplyLowLatency, lowLatency);
        const auto input = noise(2, 48000, 17);
        const auto output = rig.run(input);
        // At 48000 Hz the base delays of 0.01 s and 0.06 s are 480 and 2880 frames, and the output
        // before that point must be exact zeros.
        const std::size_t delay = lowLatency ? 480 : 2880;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < input[c].size(); ++i)
                ASSERT_EQ(output[c][i], i < delay ? 0.0f : input[c][i - delay]) << lowLatency << " " << i;
        EXPECT_EQ(rig.wendrel->getRenderState().baseDelay, lowLatency ? 0.01f : 0.06f);
    }
}

TEST(WendrelProcessor, PrepareFollowsTheBus)
{
    EngineRig stereo(2);
    EXPECT_EQ(stereo.wendrel->getRenderState().channels.size(), 2u);
    // The tape holds two seconds: 96000 frames at 48000 Hz, and 88200 once prepared at 44100 Hz
    // below.
    EXPECT_EQ(stereo.wendrel->getRenderState().channels[1].flanged.bufferLength, 96000u);
    EngineRig mono(1);
    EXPECT_EQ(mono.wendrel->getRenderState().channels.size(), 1u);

    // A bus without channels keeps one record; getters and rendering still work.
    EngineRig none(0);
    EXPECT_EQ(none.wendrel->getRenderState().channels.size(), 1u);
    EXPECT_EQ(none.wendrel->getFloatParameter(id(P::Fade)), 0.01f);
    none.bus.setNumFrames(512);
    none.engine.render(none.context, 512);

    // Preparing again at another rate rebuilds and clears the tapes.
    stereo.run(noise(2, 4096, 1));
    stereo.engine.prepareTree(44100.0f, 512);
    const auto& channel = stereo.wendrel->getRenderState().channels[0];
    EXPECT_EQ(channel.reference.bufferLength, 88200u);
    EXPECT_EQ(channel.reference.sampleCounter, 0u);
    for (double x : channel.flanged.tape)
        ASSERT_EQ(x, 0.0);
}

TEST(WendrelProcessor, ParameterChangesReachEveryChannel)
{
    // Queued changes, as the host and the editor make them; floats glide to their value.
    EngineRig rig(2);
    WendrelProcessor& w = *rig.wendrel;
    w.changeFloatParameter(id(P::Fade), 0.2f, true);
    w.changeFloatParameter(id(P::WowMod), 0.5f, true);
    w.changeFloatParameter(id(P::Feedback), 0.3f, true);
    w.changeFloatParameter(id(P::Speed), 0.7f, true);
    w.changeBoolParameter(id(P::PhaseInvert), true, true);
    w.changeIntParameter(id(P::FlangeMode), 0, true);
    // One second of audio gives the gliding values time to arrive before they are compared.
    rig.run(noise(2, 48000, 3));
    const auto& state = rig.wendrel->getRenderState();
    for (const WendrelChannel& channel : state.channels)
    {
        for (const FlangerTapeMachine* m : {&channel.reference, &channel.flanged})
        {
            EXPECT_NEAR(m->fadeWidth, 0.2, 1e-6);
            // The machines hold converted values: a WowMod of 0.5 becomes a depth of 0.15, and a
            // Speed of 0.7 becomes 0.1 x 10^0.7 = 0.501.
            EXPECT_NEAR(m->wowDepth, 0.15, 1e-6);
            EXPECT_NEAR(m->feedback, 0.3, 1e-6);
            EXPECT_NEAR(m->speed, 0.1 * std::pow(10.0, 0.7), 1e-5);
            // Compared exactly, unlike the targets above: a glide may stop a rounding error short,
            // but both machines of every channel must stop at the same value or they would drift
            // apart.
            EXPECT_EQ(m->fadeWidth, state.channels[0].reference.fadeWidth);
            EXPECT_EQ(m->speed, state.channels[0].reference.speed);
        }
        EXPECT_EQ(channel.phaseInvert, 1);
        EXPECT_EQ(channel.flangeMode, 0);
    }
    EXPECT_EQ(rig.wendrel->getFloatParameter(id(P::Fade)), 0.2f);
    EXPECT_EQ(rig.wendrel->getFloatParameter(id(P::RelativeDelay)), -1.0f);
}

// Sends a single impulse and looks for its two copies. The reference machine answers after 0.06 s
// (2880 frames). The flanged one is later by 0.8 of the default depth of 0.005 s, that is 0.004 s
// or 192 frames, so it answers after 3072.
TEST(WendrelProcessor, ManualFlangeDelaysTheSecondMachine)
{
    EngineRig rig(1);
    rig.makeClean();
    // The mode comes before the position, because switching to manual sets RelativeDelay back to
    // -1.
    rig.setInt(P::FlangeMode, 0);
    rig.set(P::RelativeDelay, 0.8f); // 0.064 s
    rig.set(P::OutputPad, 0.0f);
    std::vector<std::vector<float>> input(1, std::vector<float>(48000, 0.0f));
    input[0][24000] = 1.0f;
    const auto output = rig.run(input);
    // Adds up nine samples around the expected place, since the model may spread an impulse over
    // its neighbours. Each machine should contribute half of the input's 1.0.
    auto near = [&](std::size_t centre)
    {
        double e = 0.0;
        for (std::size_t i = centre - 4; i <= centre + 4; ++i)
            e += output[0][i];
        return e;
    };
    EXPECT_NEAR(near(24000 + 2880), 0.5, 0.02);
    EXPECT_NEAR(near(24000 + 3072), 0.5, 0.02);
    EXPECT_FLOAT_EQ(rig.wendrel->getFlangePosition(), 0.8f);
}

TEST(WendrelProcessor, LfoFlangeSweepsTheDisplayPosition)
{
    EngineRig rig(2, 480);
    rig.set(P::LFOFreq, 5.0f);
    // Each starts at the opposite end of the range, so the first reading replaces both unless it
    // lies at that end.
    float lowest = 1.0f, highest = -1.0f;
    const auto input = noise(2, 480, 4);
    // Each run is 480 frames or 0.01 s, so 40 of them cover 0.4 s, two full cycles at 5 Hz with 20
    // readings in each. That is dense enough to catch positions beyond 0.9 on both sides.
    for (int block = 0; block < 40; ++block)
    {
        rig.run(input);
        lowest = std::min(lowest, rig.wendrel->getFlangePosition());
        highest = std::max(highest, rig.wendrel->getFlangePosition());
    }
    EXPECT_LT(lowest, -0.9f);
    EXPECT_GT(highest, 0.9f);
    EXPECT_GE(lowest, -1.0f);
    EXPECT_LE(highest, 1.0f);
}

namespace
{

// Checks that the engine picks the kernel instance named by the template arguments. The caller
// must pass the same pairing twice, as types for the direct call and as integers for the
// parameters.
template <NR E, NR D, bool Lfo> void checkInstance(int mode, int e, int d)
{
    EngineRig rig(2, 256);
    rig.setBool(P::NRLink, false);
    rig.setBool(P::ApplyCompander, true);
    rig.setInt(P::NoiseReductionEncoder, e);
    rig.setInt(P::NoiseReductionDecoder, d);
    rig.setInt(P::FlangeMode, mode);
    rig.set(P::WowMod, 0.3f);
    const auto warm = noise(2, 256 * 16, 8);
    rig.run(warm); // settles the values and fills the tape

    const auto& state = rig.wendrel->getRenderState();
    // Without these checks a setting that never arrived would show up only as a difference in
    // samples, with no hint of the cause.
    ASSERT_EQ(state.channels[1].flanged.encoderType, E);
    ASSERT_EQ(state.channels[1].flanged.decoderType, D);

    // The same next block through the instance named directly, on a copy of the state.
    WendrelStateData copy(state);
    WendrelKernelFields fields;
    fields.tempo = rig.wendrel->getTempo();
    ScratchArena arena(512000);
    const auto input = noise(2, 256, 9);
    auto expected = input;
    float* pointers[2] = {expected[0].data(), expected[1].data()};
    // The kernel works in place: expected goes in as the input and comes out as the reference. It
    // gets the rig's own transport, and the tempo was copied into the fields above.
    processWendrelKernel<E, D, Lfo>(fields, 48000.0f, rig.context.transport, arena, copy, 256, pointers, 2);
    const auto output = rig.run(input);
    ASSERT_EQ(output, expected) << mode << e << d;
}

} // namespace

TEST(WendrelProcessor, EveryNoiseReductionPairingRunsItsInstance)
{
    for (int mode = 0; mode < 2; ++mode)
        for (int e = 0; e < 4; ++e)
            for (int d = 0; d < 4; ++d)
                FlangerTapeMachine::dispatch(static_cast<NR>(e), static_cast<NR>(d),
                                             [&]<NR E, NR D>()
                                             {
                                                 if (mode == 1)
                                                     checkInstance<E, D, true>(mode, e, d);
                                                 else
                                                     checkInstance<E, D, false>(mode, e, d);
                                             });
}

TEST(WendrelProcessor, CloneRendersTheSameSamples)
{
    EngineRig rig(2, 256);
    rig.set(P::Mix, 0.6f);
    rig.set(P::OutputGain, 5.0f);
    rig.set(P::OutputPad, 2.0f);
    rig.setBool(P::ApplyLowLatency, true);
    rig.setBool(P::ApplyCompander, true);
    rig.setInt(P::NoiseReductionEncoder, 3);
    rig.set(P::NoiseMod, 0.4f);
    rig.run(noise(2, 256 * 12, 5));

    ScratchArena arena(4 * 1024 * 1024);
    ElementState* cloned = rig.wendrel->getRenderState().clone(arena);
    // clone() hands back the base type, so the cast also proves that the copy is a full flanger
    // state.
    auto* clone = dynamic_cast<WendrelProcessor::State*>(cloned);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->mix, 0.6f);
    EXPECT_EQ(clone->outputGain, dbToGain(5.0f));
    EXPECT_EQ(clone->outputPad, dbToGain(2.0f));
    EXPECT_TRUE(clone->lowLatency);
    EXPECT_EQ(clone->baseDelay, 0.01f);
    EXPECT_TRUE(clone->applyCompander);
    EXPECT_EQ(clone->storedEncoderType, 3);

    WendrelKernelFields fields;
    ScratchArena scratch(512000);
    const auto input = noise(2, 256, 6);
    auto expected = input;
    float* pointers[2] = {expected[0].data(), expected[1].data()};
    // The clone renders first and the original second, from the same input. If they shared a tape
    // or a counter, the first run would move the original on and the samples would differ.
    ASSERT_TRUE(runWendrelKernel(fields, 48000.0f, rig.context.transport, scratch, *clone, 256, pointers, 2));
    const auto output = rig.run(input);
    EXPECT_EQ(output, expected);
    // The clone lives in the arena's memory, so it is destroyed in place instead of deleted, and
    // this must happen while the arena still exists.
    ElementState::destroyInArena(cloned);
}

TEST(WendrelProcessor, XmlListsTheAttributesInTableOrderAndRoundTrips)
{
    WendrelProcessor source;
    source.setFloatParameter(id(P::Fade), 0.123f);
    source.setFloatParameter(id(P::Hysteresis), 0.5f);
    source.setFloatParameter(id(P::LFOFreq), 3.5f);
    source.setIntParameter(id(P::FlangeMode), 0);
    source.setBoolParameter(id(P::PhaseInvert), true);
    source.setFloatParameter(id(P::OutputPad), 4.0f);

    taperig::SavedElement saved(source, "Wendrel");
    tinyxml2::XMLElement* node = saved.node;
    ASSERT_NE(node, nullptr);
    const auto name = [](std::size_t i) { return wendrelParameterName(static_cast<P>(i)); };
    EXPECT_EQ(saved.attributeNames(),
              taperig::tableAttributes({"Name", "Bypass", "SyncToHost"}, wendrelParameterCount, name, "WendrelVersion"));
    EXPECT_STREQ(node->Attribute("WendrelVersion"), "1");

    WendrelProcessor loaded(String("Other"));
    XmlLoadContext load;
    ASSERT_TRUE(loaded.loadFromXml(*node, load, 0));
    taperig::expectSameValues(
        source, loaded, wendrelParameterCount, [](std::size_t i) { return id(static_cast<P>(i)); }, name);
    EXPECT_EQ(loaded.getFloatParameter(id(P::Hysteresis)), 0.5f);

    // Without the version the magnetic resistance is converted from the old scale.
    node->DeleteAttribute("WendrelVersion");
    WendrelProcessor legacy;
    ASSERT_TRUE(legacy.loadFromXml(*node, load, 0));
    EXPECT_FLOAT_EQ(legacy.getFloatParameter(id(P::Hysteresis)), 0.6666667f);
    EXPECT_EQ(legacy.getFloatParameter(id(P::Fade)), 0.123f);

    // A missing or unreadable attribute is left as read.
    node->SetAttribute("Hysteresis", "soft");
    WendrelProcessor unreadable;
    ASSERT_TRUE(unreadable.loadFromXml(*node, load, 0));
    EXPECT_EQ(unreadable.getFloatParameter(id(P::Hysteresis)), 0.0f);
    node->DeleteAttribute("Hysteresis");
    WendrelProcessor missing;
    ASSERT_TRUE(missing.loadFromXml(*node, load, 0));
    EXPECT_EQ(missing.getFloatParameter(id(P::Hysteresis)), 0.0f);
}

// Some setters change a second parameter, or the text shown for one, and must announce that as
// well so that listeners read it again.
TEST(WendrelProcessor, SettersEmitTheDependentChanges)
{
    WendrelProcessor w;
    ChangeRecorder recorder;
    w.getSignals().parameterChanged.connect(&recorder, &ChangeRecorder::onChanged);

    // Moved away from -1 first, as otherwise the return to -1 on entering manual mode couldn't be
    // seen.
    w.setFloatParameter(id(P::RelativeDelay), 0.2f);
    recorder.ids.clear();
    w.setIntParameter(id(P::FlangeMode), 0);
    EXPECT_TRUE(recorder.saw(P::RelativeDelay));
    EXPECT_EQ(w.getFloatParameter(id(P::RelativeDelay)), -1.0f);
    recorder.ids.clear();
    w.setIntParameter(id(P::FlangeMode), 1);
    EXPECT_FALSE(recorder.saw(P::RelativeDelay));

    w.setFloatParameter(id(P::MaxRelativeDelay), 0.015f);
    recorder.ids.clear();
    w.setBoolParameter(id(P::ApplyLowLatency), true);
    EXPECT_TRUE(recorder.saw(P::MaxRelativeDelay));
    // In low latency the depth is held to 0.009 s, which stays below the base delay of 0.01 s. The
    // cut is lasting: switching back doesn't restore 0.015.
    EXPECT_EQ(w.getFloatParameter(id(P::MaxRelativeDelay)), 0.009f);
    w.setBoolParameter(id(P::ApplyLowLatency), false);
    EXPECT_EQ(w.getFloatParameter(id(P::MaxRelativeDelay)), 0.009f);

    recorder.ids.clear();
    // NRLink is on by default, so the decoder follows the encoder without being set.
    w.setIntParameter(id(P::NoiseReductionEncoder), 3);
    EXPECT_TRUE(recorder.saw(P::NoiseReductionDecoder));
    EXPECT_EQ(w.getIntParameter(id(P::NoiseReductionDecoder)), 3);

    recorder.ids.clear();
    w.setBoolParameter(id(P::ApplyCompander), false);
    EXPECT_TRUE(recorder.saw(P::NoiseReductionEncoder));
    EXPECT_TRUE(recorder.saw(P::NoiseReductionDecoder));
    // With the compander off the types only read as 0. The chosen ones are kept, which is why 3 is
    // back once it is on again.
    EXPECT_EQ(w.getIntParameter(id(P::NoiseReductionEncoder)), 0);
    w.setBoolParameter(id(P::ApplyCompander), true);
    EXPECT_EQ(w.getIntParameter(id(P::NoiseReductionEncoder)), 3);

    recorder.ids.clear();
    w.setFloatParameter(id(P::WowRate), 1.0f);
    // The wow depth itself is unchanged, but its text shows cents that depend on the rate.
    EXPECT_TRUE(recorder.saw(P::WowMod));
}

TEST(WendrelProcessor, WowDepthTextUsesTheRateAndBaseDelay)
{
    WendrelProcessor w;
    w.setFloatParameter(id(P::WowRate), 1.0f);
    const auto& description = ParameterRegistry::instance().findFloat(id(P::WowMod));
    EXPECT_EQ(description.valueToText(&w, 0.5f), "50.00% (\xE2\x89\x88 98 cents)");
    w.setBoolParameter(id(P::ApplyLowLatency), true);
    EXPECT_EQ(description.valueToText(&w, 0.5f), "50.00% (\xE2\x89\x88 16 cents)");
}

TEST(WendrelProcessor, SyncToHostConvertsTheLfoRate)
{
    WendrelProcessor w;
    w.setFloatParameter(id(P::LFOFreq), 0.5f);
    w.setBoolParameter(ProcessingElement::syncToHostId(), true);
    EXPECT_TRUE(w.getSyncToHost());
    EXPECT_EQ(w.getFloatParameter(id(P::LFOFreq)), snapRateToSyncValue(0.5f, 120.0f));
    // Synced, the parameter counts beats per cycle instead of Hz. At 120 BPM there are 2 beats a
    // second, so 0.5 Hz is 2 / 0.5 = 4 beats, and switching back gives 2 / 4 = 0.5 Hz.
    EXPECT_EQ(w.getFloatParameter(id(P::LFOFreq)), 4.0f);
    w.setBoolParameter(ProcessingElement::syncToHostId(), false);
    EXPECT_FLOAT_EQ(w.getFloatParameter(id(P::LFOFreq)), 0.5f);

    // Back from a short note value: clamped to 10 Hz.
    w.setBoolParameter(ProcessingElement::syncToHostId(), true);
    // A cycle of 0.0625 beats would be 2 / 0.0625 = 32 Hz, above the parameter's range.
    w.setFloatParameter(id(P::LFOFreq), 0.0625f);
    w.setBoolParameter(ProcessingElement::syncToHostId(), false);
    EXPECT_EQ(w.getFloatParameter(id(P::LFOFreq)), 10.0f);
}

TEST(WendrelProcessor, SyncedRenderFollowsTheHostTempo)
{
    EngineRig rig(1, 256);
    rig.wendrel->setBoolParameter(ProcessingElement::syncToHostId(), true);
    // Set after sync is on, since turning it on would convert a value already there.
    rig.set(P::LFOFreq, 2.0f); // beats per cycle
    rig.context.transport.tempo = 90.0f;
    rig.context.transport.positionChanged = 1;
    rig.context.transport.playPosition = 3.0;
    rig.run(noise(1, 256, 2));
    EXPECT_EQ(rig.wendrel->getTempo(), 90.0f);
    const auto& m = rig.wendrel->getRenderState().channels[0].flanged;
    const float rate = 90.0f * 0.016666668f / 2.0f;
    EXPECT_EQ(m.lfoRate, rate);
    // Beat 3.0 at 2 beats per cycle is 1.5 cycles, so the block starts at phase 0.5. The rate is
    // 1.5 / 2 = 0.75 Hz, and 256 frames add 0.004.
    EXPECT_FLOAT_EQ(m.lfoPhase, 0.5f + 256.0f * static_cast<float>(rate / 48000.0));
}

TEST(WendrelProcessor, MonitoringFifoFollowsTheEditor)
{
    EngineRig rig(2, 512);
    boost::shared_ptr<SignalMonitoringFIFO> fifo = rig.wendrel->getMonitoringFIFO();
    ASSERT_TRUE(fifo);
    EXPECT_EQ(fifo->capacity(), 48000u);
    EXPECT_EQ(rig.wendrel->getMonitoringFIFO(), fifo);
    rig.run(noise(2, 1024, 7));
    // One value per frame, not per channel: two channels of 1024 frames leave 1024 values.
    EXPECT_EQ(fifo->available(), 1024u);
    rig.engine.prepareTree(44100.0f, 512);
    EXPECT_EQ(fifo->capacity(), 44100u);

    boost::weak_ptr<SignalMonitoringFIFO> weak = fifo;
    fifo.reset();
    // The processor doesn't own the FIFO. Once the editor lets go of it, it is gone, and the next
    // run has to render without one.
    EXPECT_TRUE(weak.expired());
    rig.run(noise(2, 1024, 7));
    boost::shared_ptr<SignalMonitoringFIFO> again = rig.wendrel->getMonitoringFIFO();
    EXPECT_EQ(again->capacity(), 44100u);
    EXPECT_EQ(again->available(), 0u);

    // Before preparation the FIFO stays unsized.
    WendrelProcessor unprepared;
    EXPECT_EQ(unprepared.getMonitoringFIFO()->capacity(), 0u);
}

TEST(WendrelProcessor, ResetClearsTheTapesAndDryPath)
{
    EngineRig rig(2, 512);
    rig.run(noise(2, 4096, 12));
    rig.engine.reset();
    const auto& state = rig.wendrel->getRenderState();
    for (double x : state.channels[1].reference.tape)
        ASSERT_EQ(x, 0.0);
    EXPECT_EQ(state.channels[1].reference.sampleCounter, 0u);
    // At Mix 0 whatever the dry delay still held from the noise would come out within the first
    // 2880 frames, and 4096 frames of silence cover them all.
    rig.set(P::Mix, 0.0f);
    std::vector<std::vector<float>> silence(2, std::vector<float>(4096, 0.0f));
    const auto output = rig.run(silence);
    for (float x : output[0])
        ASSERT_EQ(x, 0.0f);
}

TEST(WendrelProcessor, LowLatencyOnTheRenderSideNeverWaitsForTheElementsValuesThreaded)
{
    // The render state takes the switch while another thread holds the element's values: the
    // depth comes from the element when its values are free, else from the state, but the
    // setter never waits. A setter that waited would hold this test until its time-out.
    EngineRig rig;
    rig.set(P::MaxRelativeDelay, 0.004f);
    auto* shared = static_cast<WendrelProcessor::State*>(rig.wendrel->getSharedState());
    ASSERT_NE(shared, nullptr);
    ParameterInfo<bool>* info = rig.wendrel->getBoolParameterInfo(id(P::ApplyLowLatency));
    ASSERT_NE(info, nullptr);
    // The state's depth apart from the element's, to tell where the depth was read.
    shared->setMaxRelativeDelay(0.006f);

    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread holder(
        [&]
        {
            ScopedCriticalSection values(rig.wendrel->getValuesLock());
            held.store(true);
            while (!done.load())
                std::this_thread::yield();
        });
    // The setter may only be called once the other thread really holds the lock, or the test could
    // pass without any contention.
    while (!held.load())
        std::this_thread::yield();
    info->writeBoolToState(*rig.wendrel, *shared, true);
    done.store(true);
    // The checks wait until after the join: leaving the test early with a joinable thread would
    // terminate the program.
    holder.join();
    EXPECT_TRUE(shared->getApplyLowLatency());
    EXPECT_FLOAT_EQ(shared->getMaxRelativeDelay(), 0.006f);

    // With the values free the element's own depth is read.
    info->writeBoolToState(*rig.wendrel, *shared, false);
    EXPECT_FLOAT_EQ(shared->getMaxRelativeDelay(), 0.006f);
    info->writeBoolToState(*rig.wendrel, *shared, true);
    EXPECT_FLOAT_EQ(shared->getMaxRelativeDelay(), 0.004f);
}
