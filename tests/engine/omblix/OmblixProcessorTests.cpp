/*
 * Checks the Omblix element from outside through its parameters, and from inside through the
 * render state those parameters drive. Tests that need no audio use a bare OmblixProcessor; the
 * others use EngineRig, which supplies a transport and runs blocks. Most setters reach the render
 * state at once, whereas switching the host sync converts the head times in a following block, so
 * those tests run audio before reading the converted values. The remaining tests cover noise
 * reduction types, drift seeds, XML and the monitoring FIFO.
 */
#include "OmblixTestRig.h"
#include "support/TapeProcessorChecks.h"

#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/TempoSync.h"
#include "engine/processing/ProcessingElement.h"
#include "utils/vector/DspMath.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zeq;
using omblixtest::EngineRig;
using omblixtest::id;
using omblixtest::noise;
using P = OmblixParam;

namespace
{

// The switch belongs to the processing element and not to OmblixParam, hence its own id. Run a
// block after calling this before reading the converted times or notes.
void setSync(OmblixProcessor& o, bool on)
{
    o.setBoolParameter(ProcessingElement::syncToHostId(), on);
}

// The head time the render state's machines hold for head k (0-based).
double headTime(EngineRig& rig, std::size_t k, std::size_t channel = 0)
{
    // This is the time the head is heading for; while it glides, getDistance tells where it is at
    // the moment.
    return rig.state().channels[channel].readHeads[k].getDelay();
}

} // namespace

TEST(OmblixProcessor, NewElementPlaysItsDescriptionDefaults)
{
    OmblixProcessor o;
    EXPECT_EQ(o.getTypeName(), "Omblix");
    EXPECT_EQ(o.getName(), "Omblix");
    EXPECT_EQ(o.getDisplayType(), "Omblix");
    EXPECT_EQ(o.getTailLength(), -1);
    EXPECT_EQ(o.getTempo(), 120.0f);
    EXPECT_FALSE(o.getSyncToHost());
    // Counts switches of the host sync, so a new element that merely loads its defaults must still
    // show 0.
    EXPECT_EQ(o.getSyncSwitchCount(), 0);
    // 53 own parameters, "SyncToHost", and the processing element's two.
    EXPECT_EQ(o.getParameterCount(), 56u);
    for (std::size_t i = 0; i < omblixParameterCount; ++i)
    {
        const P p = static_cast<P>(i);
        SCOPED_TRACE(omblixParameterName(p));
        const float expected = taperig::registeredDefault(id(p));
        // The tolerance grows with the value: 2e-6 for a default of 0, about 4.6e-5 for the sync
        // note's 22.
        EXPECT_NEAR(taperig::currentValue(o, id(p)), expected, 2e-6f * (1.0f + std::fabs(expected)));
        EXPECT_EQ(o.getParameterIdByName(omblixParameterName(p)), id(p));
    }
    // Both states play the description defaults: sync multiples 1..4, not the construction's
    // 2, 4, 6, 8.
    for (const OmblixProcessor::State* s : {&o.getPrototype(), &o.getRenderState()})
    {
        EXPECT_EQ(s->headSyncMultiples, (std::array<float, 4>{1.0f, 2.0f, 3.0f, 4.0f}));
        EXPECT_EQ(s->headTimes, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
        EXPECT_EQ(s->mix, 0.3f);
        // Held as a linear factor, although the parameter is in decibels; 1 leaves the level
        // unchanged.
        EXPECT_EQ(s->outputPad, 1.0f);
        EXPECT_EQ(s->syncNote, 22);
        // A new element already has one channel before it has been prepared, so parameter changes
        // have a machine to act on.
        ASSERT_EQ(s->channels.size(), 1u);
        const OmblixChannel& m = s->channels[0];
        EXPECT_EQ(m.headGains[0], 1.0);
        EXPECT_EQ(m.headGains[3], 0.0);
        // 4 stands for "Last", not for an index into the four heads.
        EXPECT_EQ(m.feedbackHead, 4u);
        // The float default is widened to double. Comparing with the literal 0.2 would fail,
        // because 0.2f is a slightly different number.
        EXPECT_EQ(m.feedback, static_cast<double>(0.2f));
        EXPECT_EQ(m.spreadGain, static_cast<double>(std::sqrt(2.0f)));
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(m.readHeads[k].getDelay(), 0.25 * double(k + 1)) << k;
    }
}

// The time in force is the delay times the multiplier, held within 0.01 to 4 seconds.
TEST(OmblixProcessor, HeadTimesAreLimitedToTheTape)
{
    OmblixProcessor o;
    struct Case
    {
        float delay;
        float multiplier;
        double expected;
    };
    // In turn: 3 x 2 = 6 is cut to 4, 0.01 x 0.1 = 0.001 is raised to 0.01, 0.5 x 3 = 1.5 passes,
    // and a delay that is not a number ends at the lower limit.
    for (const Case c : {Case{3.0f, 2.0f, 4.0}, Case{0.01f, 0.1f, 0.01f}, Case{0.5f, 3.0f, 1.5f},
                         Case{std::nanf(""), 1.0f, 0.01f}})
    {
        // One element serves every case, so both factors are written each time; the check comes
        // after the second write, when both are in place.
        o.setFloatParameter(id(P::Multiplier), c.multiplier);
        o.setFloatParameter(id(P::Delay1), c.delay);
        EXPECT_NEAR(o.getRenderState().channels[0].readHeads[0].getDelay(), c.expected, 1e-6) << c.delay;
    }
}

TEST(OmblixProcessor, SyncToHostKeepsTheHeadsWhereTheyAre)
{
    EngineRig rig(2, 256);
    OmblixProcessor& o = *rig.omblix;
    setSync(o, true);
    EXPECT_TRUE(o.getSyncToHost());
    EXPECT_EQ(o.getSyncSwitchCount(), 1);
    // The switch has been counted by now, but the notes and multiples are worked out while audio
    // runs.
    rig.run(noise(2, 256 * 2, 1));
    // The shortest head, 0.25 s, is half a beat at 120 BPM: eighth notes, multiples 1..4.
    EXPECT_EQ(o.getIntParameter(id(P::MultiplierSync)), 19);
    // With an eighth note as the unit, the fourth head's 1.0 s becomes multiple 4, and neither
    // channel's head time may move.
    for (std::size_t k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(o.getFloatParameter(id(omblixDelaySyncParam(k))), float(k + 1)) << k;
        EXPECT_NEAR(headTime(rig, k), 0.25 * double(k + 1), 1e-6) << k;
        EXPECT_NEAR(headTime(rig, k, 1), 0.25 * double(k + 1), 1e-6) << k;
    }
    // While locked, the free values are stored but move nothing; the synced ones move at once.
    rig.set(P::Delay1, 2.0f);
    EXPECT_EQ(o.getFloatParameter(id(P::Delay1)), 2.0f);
    // The parameter now reads 2 seconds while the head stays at its synced 0.25.
    EXPECT_NEAR(headTime(rig, 0), 0.25, 1e-6);
    rig.set(P::DelaySync1, 3.0f);
    // Three eighth notes at 120 BPM: 3 x 0.25 s.
    EXPECT_NEAR(headTime(rig, 0), 0.75, 1e-6);
    // Put back so that the unlocking below starts from the original spacing.
    rig.set(P::DelaySync1, 1.0f);

    setSync(o, false);
    rig.run(noise(2, 256 * 2, 2));
    // Unlocking writes the synced times into the free delays with a multiplier of 1, so the 2
    // seconds stored for head 1 while locked are replaced by its 0.25.
    EXPECT_EQ(o.getFloatParameter(id(P::Multiplier)), 1.0f);
    for (std::size_t k = 0; k < 4; ++k)
    {
        // Computed with the constant just below 60: a hair under the time it was.
        const float t = o.getFloatParameter(id(omblixDelayParam(k)));
        EXPECT_NEAR(t, 0.25f * float(k + 1), 1e-6f) << k;
        EXPECT_LE(t, 0.25f * float(k + 1)) << k;
        EXPECT_NEAR(headTime(rig, k), 0.25 * double(k + 1), 1e-6) << k;
    }
}

TEST(OmblixProcessor, SyncToHostFromExtremeHeadTimesHitsTheLimits)
{
    EngineRig rig(1, 256);
    OmblixProcessor& o = *rig.omblix;
    rig.set(P::Delay1, 0.01f);
    rig.set(P::Delay4, 4.0f);
    setSync(o, true);
    rig.run(noise(1, 256 * 2, 3));
    // 0.02 beats is shorter than every note: the shortest, 1/24 beat; 192 multiples become 16.
    EXPECT_EQ(o.getIntParameter(id(P::MultiplierSync)), 29);
    // At 120 BPM 4 s are 8 beats, and 8 x 24 = 192 units exceed the largest multiple.
    EXPECT_EQ(o.getFloatParameter(id(P::DelaySync4)), 16.0f);
    // 0.02 beats come to 0.48 of a unit, which is raised to the smallest multiple.
    EXPECT_EQ(o.getFloatParameter(id(P::DelaySync1)), 1.0f);
    // 16 units of 1/24 beat are 2/3 beat, at half a second per beat 1/3 s, so the 4 s head cannot
    // keep its place here.
    EXPECT_NEAR(headTime(rig, 3), 1.0 / 3.0, 1e-6);
}

TEST(OmblixProcessor, LockedHeadsFollowTheHostTempo)
{
    EngineRig rig(1, 480);
    OmblixProcessor& o = *rig.omblix;
    setSync(o, true);
    // Lets the conversion to synced values happen first; it would otherwise replace the note and
    // multiple chosen next.
    rig.run(noise(1, 480, 4));
    rig.set(P::MultiplierSync, 16.0f); // not an int: ignored
    rig.setInt(P::MultiplierSync, 16); // one beat
    rig.set(P::DelaySync1, 2.0f);
    // Two beats of half a second each.
    EXPECT_NEAR(headTime(rig, 0), 1.0, 1e-6);
    const auto& head = rig.state().channels[0].readHeads[0];

    // A slower host glides the head over half a second to the new time.
    rig.context.transport.tempo = 60.0f;
    rig.run(noise(1, 480, 5));
    EXPECT_EQ(o.getTempo(), 60.0f);
    // The target changes at once with the tempo: two beats now last 2 s.
    EXPECT_NEAR(head.getDelay(), 2.0, 1e-6);
    // After 480 frames, a hundredth of a second, the head must still be well short of its target.
    EXPECT_LT(head.getDistance(), 1.9f);
    // A full second of audio, longer than the glide, so the head has arrived.
    rig.run(noise(1, 48000, 6));
    EXPECT_NEAR(head.getDistance(), 2.0f, 1e-5f);

    rig.context.transport.tempo = 20.0f;
    rig.run(noise(1, 480, 7));
    // Two beats at 20 BPM would be 6 s, so the limit of the tape applies to synced times as well.
    EXPECT_NEAR(head.getDelay(), 4.0, 1e-6);

    // Unlocked, the tempo moves nothing.
    setSync(o, false);
    rig.run(noise(1, 480, 8));
    // Read after the unlocking block, so that the comparison below sees the tempo change alone.
    const double free = head.getDelay();
    rig.context.transport.tempo = 140.0f;
    rig.run(noise(1, 480, 9));
    EXPECT_EQ(head.getDelay(), free);
}

TEST(OmblixProcessor, PanAndSpreadGains)
{
    OmblixProcessor o;
    o.setFloatParameter(id(P::Pan2), -1.0f);
    const auto& s = o.getRenderState();
    // The first index is the side and the second the head. A centred head has gain 1 on both
    // sides, and a hard pan gives sqrt(2) and 0, so the squares add up to 2 either way.
    EXPECT_FLOAT_EQ(s.panGains[0][1], std::sqrt(2.0f));
    EXPECT_EQ(s.panGains[1][1], 0.0f);
    EXPECT_EQ(s.panGains[0][0], 1.0f);
    EXPECT_EQ(s.panGains[1][0], 1.0f);
    EXPECT_FLOAT_EQ(o.getFloatParameter(id(P::Pan2)), -1.0f);
    o.setFloatParameter(id(P::Spread), 1.0f);
    // The gain falls from sqrt(2) at the default spread of -1 through 1 at spread 0 to nothing at
    // spread 1.
    EXPECT_EQ(s.channels[0].spreadGain, 0.0);
    o.setFloatParameter(id(P::Spread), 0.0f);
    EXPECT_EQ(s.channels[0].spreadGain, 1.0);
}

TEST(OmblixProcessor, CompanderAndLinkDecideTheTypesInForce)
{
    OmblixProcessor o;
    const auto& m = o.getRenderState().channels[0];
    // With the compander off a chosen type is in force at once...
    o.setIntParameter(id(P::NoiseReductionEncoder), 2);
    EXPECT_EQ(m.encoderType, NoiseReductionType::TypeA);
    EXPECT_EQ(m.decoderType, NoiseReductionType::TypeA);
    // ...until the switch next changes.
    o.setBoolParameter(id(P::ApplyCompander), true);
    // Switching the compander off also resets both chosen types to 0, not just the types in force.
    o.setBoolParameter(id(P::ApplyCompander), false);
    EXPECT_EQ(o.getIntParameter(id(P::NoiseReductionEncoder)), 0);
    EXPECT_EQ(o.getIntParameter(id(P::NoiseReductionDecoder)), 0);
    o.setBoolParameter(id(P::ApplyCompander), true);
    o.setIntParameter(id(P::NoiseReductionEncoder), 3);
    EXPECT_EQ(o.getIntParameter(id(P::NoiseReductionDecoder)), 3);
    EXPECT_EQ(m.decoderType, NoiseReductionType::TypeB);
    // Unlinked, the decoder stays.
    o.setBoolParameter(id(P::NRLink), false);
    o.setIntParameter(id(P::NoiseReductionEncoder), 1);
    EXPECT_EQ(o.getIntParameter(id(P::NoiseReductionDecoder)), 3);
    // Linking again takes the encoder's choice: the decoder goes from 3 to 1 without being set.
    o.setBoolParameter(id(P::NRLink), true);
    EXPECT_EQ(o.getIntParameter(id(P::NoiseReductionDecoder)), 1);
}

TEST(OmblixProcessor, NoiseSyncDrawsFromTheElementsOwnGenerator)
{
    EngineRig rig(2, 256);
    const auto& channels = rig.state().channels;
    const auto seeds = [&](std::size_t c)
    {
        return std::pair(channels[c].driftStateA, channels[c].driftStateB);
    };
    // Taken while the noise sync is off, as the reference for every later return to fixed seeds.
    const auto fixed = seeds(0);
    EXPECT_EQ(seeds(1), fixed);
    // The C library's generator is not touched: its sequence goes on as before.
    zeq::srand(7);
    // The first number a generator seeded with 7 gives. If switching the sync on drew from the
    // shared generator, the call to rand below would already be further along the sequence.
    const int expectedNext = []
    {
        Rand15 r(7);
        return r.next();
    }();
    rig.setBool(P::NoiseSync, true);
    EXPECT_NE(seeds(0), fixed);
    // Different seeds for each channel let the channels drift independently.
    EXPECT_NE(seeds(0), seeds(1));
    EXPECT_EQ(zeq::rand(), expectedNext);
    // Audio moves the drift states on, so finding the fixed values again shows a real reseeding.
    rig.run(noise(2, 256 * 4, 1));
    // Off again: the fixed seeds, the same for both channels, each time it is switched off.
    for (int round = 0; round < 2; ++round)
    {
        rig.setBool(P::NoiseSync, false);
        EXPECT_EQ(seeds(0), fixed) << round;
        EXPECT_EQ(seeds(1), fixed) << round;
        rig.setBool(P::NoiseSync, true);
        rig.run(noise(2, 256 * 4, 2));
    }
}

TEST(OmblixProcessor, XmlRoundTripsAndConvertsTheLegacyResistance)
{
    OmblixProcessor source;
    // Each value differs from its default, and together they cover float, int and bool parameters.
    source.setFloatParameter(id(P::Hysteresis), 0.25f);
    source.setFloatParameter(id(P::Delay3), 1.5f);
    source.setFloatParameter(id(P::Pan4), 0.5f);
    source.setIntParameter(id(P::MultiplierSync), 12);
    source.setBoolParameter(id(P::PingPongMode), true);

    taperig::SavedElement saved(source, "Omblix");
    // The node belongs to saved, which therefore has to live until the last load below.
    tinyxml2::XMLElement* node = saved.node;
    ASSERT_NE(node, nullptr);
    const auto name = [](std::size_t i) { return omblixParameterName(static_cast<P>(i)); };
    std::vector<std::string> names = saved.attributeNames();
    // Compares the names as one list, so a missing, additional or reordered attribute fails.
    EXPECT_EQ(names, taperig::tableAttributes({"Name", "Bypass", "SyncToHost"}, omblixParameterCount, name, "OmblixVersion"));
    EXPECT_STREQ(node->Attribute("OmblixVersion"), "1");

    OmblixProcessor loaded(String("Other"));
    XmlLoadContext load;
    ASSERT_TRUE(loaded.loadFromXml(*node, load, 0));
    taperig::expectSameValues(
        source, loaded, omblixParameterCount, [](std::size_t i) { return id(static_cast<P>(i)); }, name);
    EXPECT_EQ(loaded.getFloatParameter(id(P::Hysteresis)), 0.25f);
    // Loading must reach the render state too, not just the stored parameter: head 3 stands at 1.5
    // s.
    EXPECT_NEAR(loaded.getRenderState().channels[0].readHeads[2].getDelay(), 1.5, 1e-6);

    // Without the version, "Hysteresis" x is read as (2x + 1) / 3.
    node->DeleteAttribute("OmblixVersion");
    OmblixProcessor legacy;
    ASSERT_TRUE(legacy.loadFromXml(*node, load, 0));
    // The saved 0.25 becomes (2 x 0.25 + 1) / 3 = 0.5.
    EXPECT_FLOAT_EQ(legacy.getFloatParameter(id(P::Hysteresis)), 0.5f);
    // The conversion is confined to the one attribute; other values load as they were written.
    EXPECT_EQ(legacy.getIntParameter(id(P::MultiplierSync)), 12);
}

TEST(OmblixProcessor, MonitoringFifoFollowsTheEditor)
{
    OmblixProcessor unprepared;
    // Before preparation the caller still gets an object, but one without room.
    EXPECT_EQ(unprepared.getMonitoringFIFO()->capacity(), 0u);

    EngineRig rig(2, 512);
    boost::shared_ptr<SignalMonitoringFIFO> fifo = rig.omblix->getMonitoringFIFO();
    ASSERT_TRUE(fifo);
    EXPECT_EQ(fifo->capacity(), 48000u);
    // While someone holds the FIFO, asking again returns the same one.
    EXPECT_EQ(rig.omblix->getMonitoringFIFO(), fifo);
    rig.run(noise(2, 1024, 7));
    // One entry per frame, not per channel: two channels of 1024 frames give 1024.
    EXPECT_EQ(fifo->available(), 1024u);

    // Released between blocks: the next block pushes nothing, and a new one starts empty.
    boost::weak_ptr<SignalMonitoringFIFO> weak = fifo;
    fifo.reset();
    // The test held the last owning reference, so the element itself does not keep the FIFO alive.
    EXPECT_TRUE(weak.expired());
    const auto before = rig.state().channels[0].sampleCounter;
    rig.run(noise(2, 1024, 8));
    // The echo runs on with nobody watching: the tape advances by all 1024 frames.
    EXPECT_EQ(rig.state().channels[0].sampleCounter, before + 1024);
    boost::shared_ptr<SignalMonitoringFIFO> again = rig.omblix->getMonitoringFIFO();
    EXPECT_EQ(again->capacity(), 48000u);
    EXPECT_EQ(again->available(), 0u);
    rig.run(noise(2, 512, 9));
    // Counts the last block alone; what played while no FIFO existed is not made up for.
    EXPECT_EQ(again->available(), 512u);
}
