// What only Wendrel's built bundle keeps in a host: the flanger's attributes in their fixed order
// and the very text earlier builds saved.

#include "TapeVst3Rig.h"
#include "WendrelSavedStates.h"

#include "products/Wendrel/WendrelRecord.h"
#include "support/WendrelAttributeOrder.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iterator>
#include <string>
#include <vector>

namespace
{

class WendrelBundle : public ::testing::Test
{
protected:
    // EXPECT is used because gtest's ASSERT macros only work in functions returning void. A failed
    // load therefore still returns null, and each test has to assert the pointer before using it.
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        auto plugin = tapevst3::load({zeq::wendrelRecord.name, ZEQ_WENDREL_VST3, 0}, 48000.0, 512);
        EXPECT_NE(plugin, nullptr);
        return plugin;
    }

    // As a fixture member it outlives the test body, so the plug-in held there is destroyed while
    // JUCE is still running.
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(WendrelBundle, SavedStateListsTheFlangersAttributesInTheFixedOrder)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    // The element pointers below point into this document, which must stay alive as long as they
    // are used.
    const auto document = juce::parseXML(tapevst3::savedXml(*p));
    ASSERT_NE(document, nullptr);
    const auto* engine = document->getFirstChildElement();
    ASSERT_NE(engine, nullptr);
    const auto* wendrel = engine->getChildByName("Wendrel");
    ASSERT_NE(wendrel, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < wendrel->getNumAttributes(); ++i)
        names.push_back(wendrel->getAttributeName(i).toStdString());
    const std::vector<std::string> expected(std::begin(wendreltest::savedAttributeOrder),
                                            std::end(wendreltest::savedAttributeOrder));
    // Comparing whole vectors catches a missing, added or renamed attribute as well as a changed
    // order.
    EXPECT_EQ(names, expected);
}

TEST_F(WendrelBundle, SavesTheSameTextAsEarlierBuilds)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(48000.0, 512);
    // Must come before the parameters are touched, as it checks the untouched state.
    EXPECT_EQ(tapevst3::savedXml(*p).toStdString(), wendreltest::savedDefaultState);
    // Spreads the values over 0 to 1: indices 0, 1, 2 and 3 get 0, 0.37, 0.74 and 0.10, the last
    // because 111 mod 101 is 10.
    for (int i = 0; i < zeq::wendrelRecord.hostParameters; ++i)
        p->getParameters()[i]->setValueNotifyingHost(float((i * 37) % 101) / 100.0f);
    juce::AudioBuffer<float> buffer(2, 512);
    // The second channel's sine advances twice as fast as the first's, so the two channels differ.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample(c, i, 0.25f * std::sin(0.01f * float(i + 1) * float(c + 1)));
    juce::MidiBuffer midi;
    p->processBlock(buffer, midi);
    tapevst3::pump();
    EXPECT_EQ(tapevst3::savedXml(*p).toStdString(), wendreltest::savedAutomatedState);
}

} // namespace
