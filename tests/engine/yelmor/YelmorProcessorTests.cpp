/*
 * Runs the chorus as an element: reading defaults, saving and loading XML, preparing inside an
 * engine, feeding the editor's FIFO and surviving damaged files. Tests of values and XML use a
 * bare processor, while those that need prepared channels or audio go through the engine rig.
 * Parameters written through the processor are then looked up in the render state's channels,
 * which shows that a value arrived where the audio code reads it.
 */
#include "YelmorTestRig.h"
#include "support/TapeProcessorChecks.h"

#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/yelmor/YelmorProcessor.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zeq;
using yelmortest::EngineRig;
using yelmortest::id;
using yelmortest::noise;
using P = YelmorParam;

TEST(YelmorProcessor, NewElementReadsItsDefaults)
{
    YelmorProcessor yelmor;
    EXPECT_EQ(yelmor.getTypeName(), "Yelmor");
    EXPECT_EQ(yelmor.getDisplayType(), "Yelmor");
    for (std::size_t i = 0; i < yelmorParameterCount; ++i)
    {
        // The cast relies on parameter values running from 0 without gaps up to the count.
        const P p = static_cast<P>(i);
        float expected = taperig::registeredDefault(id(p));
        // The render state's pad starts at -3 dB, not at the description's 0 dB, until the
        // value is first written.
        if (p == P::OutputPad)
            expected = -3.0f;
        // The tolerance grows with the value, because some values are kept in another form, such
        // as the pad as a gain, and lose a little on the way back. For -3 dB it is 4e-6.
        EXPECT_NEAR(taperig::currentValue(yelmor, id(p)), expected, 1e-6f * (1.0f + std::fabs(expected)))
            << yelmorParameterName(p);
    }
}

TEST(YelmorProcessor, XmlListsTheAttributesInTableOrderAndReadsTheLegacyResistance)
{
    YelmorProcessor source;
    // Values away from their defaults, so that an attribute lost in saving or loading shows up as
    // a difference.
    source.setFloatParameter(id(P::Hysteresis), 0.25f);
    source.setIntParameter(id(P::Voices), 5);
    source.setFloatParameter(id(P::Delay), 0.004f);
    source.setFloatParameter(id(P::Feedback), -0.5f);
    source.setBoolParameter(id(P::LowLatencyMode), true);
    source.setFloatParameter(id(P::OutputPad), 4.0f);

    taperig::SavedElement saved(source, "Yelmor");
    tinyxml2::XMLElement* node = saved.node;
    ASSERT_NE(node, nullptr);
    const auto name = [](std::size_t i) { return yelmorParameterName(static_cast<P>(i)); };
    std::vector<std::string> names = saved.attributeNames();
    // The element's own "SyncToHost" may stand among the base attributes; the chorus's follow in
    // table order.
    names.erase(std::remove(names.begin(), names.end(), std::string("SyncToHost")), names.end());
    EXPECT_EQ(names, taperig::tableAttributes({"Name", "Bypass"}, yelmorParameterCount, name, "YelmorVersion"));
    EXPECT_STREQ(node->Attribute("YelmorVersion"), "1");

    YelmorProcessor loaded(String("Other"));
    XmlLoadContext load;
    ASSERT_TRUE(loaded.loadFromXml(*node, load, 0));
    taperig::expectSameValues(
        source, loaded, yelmorParameterCount, [](std::size_t i) { return id(static_cast<P>(i)); }, name);
    // With the version present the number is taken as it stands; the same 0.25 is read differently
    // below, once the version is gone.
    EXPECT_EQ(loaded.getFloatParameter(id(P::Hysteresis)), 0.25f);
    EXPECT_EQ(loaded.getRenderState().getVoices(), 5);

    // Without the version, 0.25 on the old scale is 0.5.
    node->DeleteAttribute("YelmorVersion");
    YelmorProcessor legacy;
    ASSERT_TRUE(legacy.loadFromXml(*node, load, 0));
    EXPECT_FLOAT_EQ(legacy.getFloatParameter(id(P::Hysteresis)), 0.5f);
    // The version is still absent here, so text that is no number meets the older reading: the
    // load succeeds and the value becomes 0.
    node->SetAttribute("Hysteresis", "soft");
    YelmorProcessor unreadable;
    ASSERT_TRUE(unreadable.loadFromXml(*node, load, 0));
    EXPECT_EQ(unreadable.getFloatParameter(id(P::Hysteresis)), 0.0f);
}

TEST(YelmorProcessor, PrepareFollowsTheBusAndChangesReachEveryChannel)
{
    EngineRig rig(2, 256, 48000.0f);
    rig.set(P::Feedback, 0.3f);
    rig.setInt(P::Voices, 6);
    rig.set(P::Speed, 0.5f);
    const auto& state = rig.state();
    ASSERT_EQ(state.channels.size(), 2u);
    for (const YelmorChannel& channel : state.channels)
    {
        // At 48000 Hz this is one sample short of 0.12 s, twice the base delay of 0.06 s.
        EXPECT_EQ(channel.bufferLength, 5759u);
        EXPECT_FLOAT_EQ(static_cast<float>(channel.feedback), 0.3f);
        EXPECT_EQ(channel.voices, 6u);
        // Speed 0.5 gives 0.1 times the square root of 10, about 0.316. The expected value is
        // rounded to float and widened again because the comparison is exact; the plain double
        // would differ in its last digits.
        EXPECT_EQ(channel.speed, static_cast<double>(static_cast<float>(0.1 * std::sqrt(10.0))));
        for (const TapeReadHead& head : channel.readHeads)
            EXPECT_EQ(head.getSpeedScale(), channel.speed);
    }
    EXPECT_EQ(rig.yelmor->getIntParameter(id(P::Voices)), 6);
    const auto output = rig.run(noise(2, 4096, 3));
    for (const auto& channel : output)
        for (float x : channel)
            ASSERT_TRUE(std::isfinite(x));
}

TEST(YelmorProcessor, MonitoringFifoFollowsTheEditor)
{
    // Asked for before the engine is prepared, the FIFO is empty; the next preparation sizes it
    // to one second.
    {
        Engine engine{String("Engine")};
        auto* unprepared = new YelmorProcessor();
        engine.addElement(unprepared);
        // The pointer is kept across the preparation, so the check after it proves that the same
        // FIFO was resized rather than replaced.
        boost::shared_ptr<SignalMonitoringFIFO> early = unprepared->getMonitoringFIFO();
        EXPECT_EQ(early->capacity(), 0u);
        engine.prepareTree(44100.0f, 256);
        EXPECT_EQ(early->capacity(), 44100u);
    }

    EngineRig rig(2, 512, 48000.0f);
    boost::shared_ptr<SignalMonitoringFIFO> fifo = rig.yelmor->getMonitoringFIFO();
    EXPECT_EQ(fifo->capacity(), 48000u);
    // While somebody holds the FIFO, asking again returns the same object.
    EXPECT_EQ(rig.yelmor->getMonitoringFIFO(), fifo);
    rig.engine.prepareTree(44100.0f, 512);
    EXPECT_EQ(fifo->capacity(), 44100u);
    // Once the last outside holder lets go, the FIFO must be gone, so neither processor nor engine
    // may keep a strong reference.
    boost::weak_ptr<SignalMonitoringFIFO> weak = fifo;
    fifo.reset();
    EXPECT_TRUE(weak.expired());
    rig.run(noise(2, 1024, 7));
    // This request makes a new FIFO, which starts empty: the audio run while nobody held one was
    // not kept for it.
    EXPECT_EQ(rig.yelmor->getMonitoringFIFO()->available(), 0u);
}

TEST(YelmorProcessor, HostileSavedValuesAreSurvived)
{
    // Values a damaged file may carry: out of range, not numbers, huge. Whatever the element makes
    // of them, the chorus renders finite samples with a voice count it has.
    struct Case
    {
        const char* attribute;
        const char* value;
    };
    const Case cases[] = {
        {"Voices", "1000"}, {"Voices", "-3"},   {"Delay", "nan"},      {"Delay", "1e30"},
        {"Speed", "inf"},   {"WowRate", "-5"},  {"DegradeRate", "0"},  {"NoiseReductionEncoder", "9"},
        {"Feedback", "40"}, {"Spread", "-1e9"}, {"OutputPad", "1e38"}, {"Mix", "nan"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.attribute << "=" << c.value);
        // A new rig for each case, so one damaged value cannot disturb the next.
        EngineRig rig(2, 256);
        tinyxml2::XMLDocument document;
        tinyxml2::XMLElement* node = document.NewElement("Yelmor");
        document.InsertEndChild(node);
        node->SetAttribute("Name", "Yelmor");
        // With the version present, the case's own attribute is the only unusual thing in the
        // node.
        node->SetAttribute("YelmorVersion", "1");
        node->SetAttribute(c.attribute, c.value);
        XmlLoadContext load;
        // The result is not checked, since the test allows the element to accept or to refuse a
        // value.
        rig.yelmor->loadFromXml(*node, load, 0);
        // Preparing again after the load lets buffers and channels be set up with the loaded
        // values in place.
        rig.engine.prepareTree(44100.0f, 256);
        const auto output = rig.run(noise(2, 256 * 16, 4));
        for (const auto& channel : output)
            for (float x : channel)
                ASSERT_TRUE(std::isfinite(x));
        const int voices = rig.yelmor->getIntParameter(id(P::Voices));
        // The range matches the limits of the voice setter, and the per-voice arrays are sized for
        // eight.
        EXPECT_GE(voices, 2);
        EXPECT_LE(voices, 8);
    }
}
