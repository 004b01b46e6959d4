/*
 * Checks a product's definition against its record, then constructs the plug-in and checks its
 * name, parameter list, editor and processor.
 */
#pragma once

// A product's record against a plug-in of it: what the build and the other tests take from the
// record must be what the plug-in does.

#include "TapeLatencyFigures.h"

#include "host/tapeproduct/TapeProductDefinition.h"
#include "host/tapeproduct/TapeProductPlugin.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace taperecord
{

template <typename ProductPlugin> void expectPluginFollowsRecord(const zeq::TapeProduct& product)
{
    const zeq::TapeProductRecord& record = product.record;
    const zeq::PluginDefinition& d = product.definition();
    EXPECT_EQ(zeq::getPluginDefinition(), &d);
    EXPECT_STREQ(d.getProductName(), record.name);
    EXPECT_STREQ(d.getBundleId(), record.bundleId);
    EXPECT_STREQ(d.getVersion(), record.version);
    // Fatal, because the lambda below indexes four characters of the code.
    ASSERT_EQ(std::strlen(record.code), 4u);
    const auto byte = [&](int i)
    {
        // The step through unsigned char keeps a character above 0x7F from being sign-extended
        // into the higher bytes.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(record.code[i]));
    };
    // The first character lands in the top byte: a code of "abcd" would give 0x61626364.
    EXPECT_EQ(static_cast<std::uint32_t>(d.getPluginCode()),
              (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3));

    ProductPlugin plugin;
    EXPECT_EQ(plugin.getName(), juce::String(record.name));
    // Fatal on a mismatch, since the input gain is looked up by index further down and its pointer
    // is dereferenced unchecked.
    ASSERT_EQ(plugin.getParameters().size(), record.hostParameters);
    // Asking one past the last parameter must give null, so the export names and the host
    // parameters end at the same index.
    EXPECT_EQ(zeq::tapeExportName(product, static_cast<std::size_t>(record.hostParameters)), nullptr);
    if (record.syncToHostFirst)
        EXPECT_STREQ(zeq::tapeExportName(product, 0), "SyncToHost");
    else
        EXPECT_STRNE(zeq::tapeExportName(product, 0), "SyncToHost");
    EXPECT_STREQ(zeq::tapeExportName(product, static_cast<std::size_t>(record.inputGainIndex)), "InputGain");
    EXPECT_EQ(plugin.getParameters()[record.inputGainIndex]->getName(100),
              juce::String(record.inputGainHostName));
    EXPECT_TRUE(plugin.hasEditor());
    EXPECT_NE(plugin.findProcessor(), nullptr);
}

} // namespace taperecord
