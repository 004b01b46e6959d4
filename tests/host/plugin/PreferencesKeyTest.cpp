/*
 * Checks which preferences key belongs to each way a plug-in can be wrapped, including the types
 * that get none. JUCE is told the wrapper type first, then a minimal processor is built that picks
 * it up, and that recorded type goes into the key lookup with a fixed product definition. The
 * result is compared with a table of expected paths.
 */
#include "host/plugin/PreferencesKey.h"

#include <gtest/gtest.h>

namespace
{
// Fixed answers for the lookup. The expected keys are built from "audio.zeq" and "Wendrel"; the
// vendor name appears in none of them.
class Definition : public zeq::PluginDefinition
{
public:
    const char* getVendor() const override { return "ZEQ"; }
    const char* getBundleIdPrefix() const override { return "audio.zeq"; }
    const char* getBundleId() const override { return "audio.zeq.Wendrel"; }
    const char* getProductName() const override { return "Wendrel"; }
    const char* getApplicationName() const override { return "Wendrel"; }
    const char* getPresetKind() const override { return "preset"; }
    const char* getVersion() const override { return "1.0.0"; }
    int32_t getPluginCode() const override { return 0x5A715764; }
    // The null layout pointers go with counts of 0, so there is no entry to read.
    int32_t getAuxOutputCount() const override { return 0; }
    const int32_t* getAuxBusLayouts() const override { return nullptr; }
    int32_t getMainLayoutCount() const override { return 0; }
    const int32_t* getMainLayouts() const override { return nullptr; }
    int32_t getEditorWidth() const override { return 1130; }
    int32_t getEditorHeight() const override { return 656; }
};

// The smallest processor: only here to learn the wrapper type the library
// records for a new instance.
class Probe : public juce::AudioProcessor
{
public:
    // The overrides are here because AudioProcessor declares them pure virtual; the test only
    // builds a Probe and reads its wrapperType.
    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};
} // namespace

TEST(PreferencesKey, PerWrapperTypeOfNewInstance)
{
    using W = juce::AudioProcessor::WrapperType;
    const Definition d;
    struct Case
    {
        W type;
        const char* key; // null: no store
    };
    // Four types have a key, each with its own last part, so their settings stay apart; Standalone
    // ends in SA. The other two have none.
    const Case cases[] = {
        {juce::AudioProcessor::wrapperType_VST, "SOFTWARE\\audio.zeq\\Wendrel\\VST"},
        {juce::AudioProcessor::wrapperType_VST3, "SOFTWARE\\audio.zeq\\Wendrel\\VST3"},
        {juce::AudioProcessor::wrapperType_AAX, "SOFTWARE\\audio.zeq\\Wendrel\\AAX"},
        {juce::AudioProcessor::wrapperType_Standalone, "SOFTWARE\\audio.zeq\\Wendrel\\SA"},
        {juce::AudioProcessor::wrapperType_AudioUnit, nullptr},
        {juce::AudioProcessor::wrapperType_Undefined, nullptr},
    };
    for (const auto& c : cases)
    {
        // Has to come before the Probe is built: the AudioProcessor constructor copies this
        // setting into wrapperType, which is constant from then on.
        juce::AudioProcessor::setTypeOfNextNewPlugin(c.type);
        Probe probe;
        // Stops the test if the type was not taken over, since the key would then be checked
        // against the wrong row.
        ASSERT_EQ(probe.wrapperType, c.type);
        const zeq::String key = zeq::preferencesKeyFor(probe.wrapperType, d);
        // No store means a null string, not merely an empty one, and the separate branch keeps the
        // null pointer out of the comparison.
        if (c.key == nullptr)
            EXPECT_TRUE(key.isNull()) << key.c_str();
        else
            EXPECT_EQ(key, c.key);
    }
    // The setting would otherwise carry over to processors built later on this thread. Resetting
    // it here holds whatever row the table ends with.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
}
