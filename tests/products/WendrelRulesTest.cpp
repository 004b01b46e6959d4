/*
 * Pins the fixed facts by which hosts and saved settings recognise the plug-in. One test reads the
 * plug-in definition and passes it on to the functions that derive the preferences key and the AAX
 * id; the other walks the exported parameter names in index order. No plug-in instance is created.
 */
#include "products/Wendrel/WendrelProduct.h"

#include "host/plugin/BusLayouts.h"
#include "host/plugin/PreferencesKey.h"

#include <gtest/gtest.h>

#include "WendrelExportedNames.h"
#include <vector>

using juce::AudioChannelSet;

TEST(WendrelDefinition, Values)
{
    const zeq::PluginDefinition* d = zeq::getPluginDefinition();
    ASSERT_NE(d, nullptr);
    // A second call must return the same object, not a fresh copy.
    EXPECT_EQ(d, zeq::getPluginDefinition());
    EXPECT_STREQ(d->getVendor(), "ZEQ");
    EXPECT_STREQ(d->getBundleId(), "audio.zeq.Wendrel");
    EXPECT_STREQ(d->getBundleIdPrefix(), "audio.zeq");
    EXPECT_STREQ(d->getProductName(), "Wendrel");
    EXPECT_STREQ(d->getApplicationName(), "Wendrel");
    EXPECT_STREQ(d->getPresetKind(), "preset");
    EXPECT_STREQ(d->getVersion(), "1.0.0");
    EXPECT_EQ(d->getPluginCode(), 0x5A715764);
    EXPECT_FALSE(d->getReservedFlag());
    EXPECT_EQ(d->getAuxOutputCount(), 0);
    EXPECT_EQ(d->getAuxBusLayouts(), nullptr);
    EXPECT_EQ(d->getAuxBusName(0), "Out 2");
    ASSERT_EQ(d->getMainLayoutCount(), 3);
    // Three layouts of two numbers make six values: 2,2 then 1,1 then 1,2. The count is asserted
    // first because this reads through a raw pointer.
    const std::vector<int32_t> table(d->getMainLayouts(), d->getMainLayouts() + 6);
    EXPECT_EQ(table, (std::vector<int32_t>{2, 2, 1, 1, 1, 2}));
    EXPECT_EQ(d->getEditorWidth(), 1130);
    EXPECT_EQ(d->getEditorHeight(), 656);
    EXPECT_FALSE(d->hasLoadSaveMenu());
    EXPECT_FALSE(d->isStandaloneWindowResizable());
    EXPECT_FALSE(d->isStandaloneKioskMode());

    EXPECT_EQ(zeq::preferencesKeyFor(juce::AudioProcessor::wrapperType_VST3, *d),
              "SOFTWARE\\audio.zeq\\Wendrel\\VST3");
    EXPECT_EQ(zeq::aaxPluginIdForMainBusConfig(*d, AudioChannelSet::mono(), AudioChannelSet::stereo(), false),
              0x43);
}

TEST(WendrelRules, ExportOrder)
{
    const auto& expected = wendreltest::exportedNames;
    // Ties the list's length to the record at compile time, so the loop cannot index past its end.
    static_assert(std::size(expected) == std::size_t(zeq::wendrelRecord.hostParameters));
    for (size_t i = 0; i < std::size_t(zeq::wendrelRecord.hostParameters); ++i)
        EXPECT_STREQ(zeq::tapeExportName(zeq::wendrelProduct, i), expected[i]) << i;
    // The index is a literal and does not follow hostParameters.
    EXPECT_EQ(zeq::tapeExportName(zeq::wendrelProduct, 45), nullptr);
}
