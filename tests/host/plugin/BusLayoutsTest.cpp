/*
 * Checks how a product's table of channel layouts decides which bus arrangements a host may use
 * and which AAX id each main pair gets. A small definition supplies the tables, a helper builds
 * the host's proposed layout, and the tests pass both to the functions under test. The standalone
 * flag loosens the rule for the main buses, and auxiliary outputs are compared with a table of
 * their own.
 */
#include "host/plugin/BusLayouts.h"

#include <gtest/gtest.h>

using juce::AudioChannelSet;
using Layout = juce::AudioProcessor::BusesLayout;

namespace
{
// The main table is a flat list of input and output codes in pairs, so its count is half its size;
// the auxiliary table has one code for each extra output bus. Both are handed out as pointers into
// the vectors, so they are valid only while the definition lives.
class TableDefinition : public zeq::PluginDefinition
{
public:
    TableDefinition(std::vector<int32_t> mainTable, std::vector<int32_t> auxTable = {})
        : main(std::move(mainTable)), aux(std::move(auxTable))
    {
    }
    const char* getVendor() const override { return "ZEQ"; }
    const char* getBundleIdPrefix() const override { return "audio.zeq"; }
    const char* getBundleId() const override { return "audio.zeq.Test"; }
    const char* getProductName() const override { return "Test"; }
    const char* getApplicationName() const override { return "Test"; }
    const char* getPresetKind() const override { return "preset"; }
    const char* getVersion() const override { return "1.0.0"; }
    int32_t getPluginCode() const override { return 0x5A715764; }
    int32_t getAuxOutputCount() const override { return int32_t(aux.size()); }
    const int32_t* getAuxBusLayouts() const override { return aux.empty() ? nullptr : aux.data(); }
    int32_t getMainLayoutCount() const override { return int32_t(main.size() / 2); }
    const int32_t* getMainLayouts() const override { return main.data(); }
    int32_t getEditorWidth() const override { return 1130; }
    int32_t getEditorHeight() const override { return 656; }

private:
    std::vector<int32_t> main;
    std::vector<int32_t> aux;
};

Layout layout(AudioChannelSet in, std::vector<AudioChannelSet> outs)
{
    Layout l;
    // A disabled input adds no bus at all, which is how {} comes to mean "no input". Outputs are
    // added even when disabled, so that later ones keep their position.
    if (!in.isDisabled())
        l.inputBuses.add(in);
    for (auto& o : outs)
        l.outputBuses.add(o);
    return l;
}

// Three pairs, in order: stereo to stereo, mono to mono, mono to stereo. The AAX ids below depend
// on this order.
const TableDefinition wendrelLike({2, 2, 1, 1, 1, 2});
} // namespace

TEST(BusLayouts, ChannelCountPerCode)
{
    // Here only 13 and 14 differ from their channel count; 9 and 20 stand for themselves like the
    // rest.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},  {1, 1},  {2, 2}, {3, 3},  {4, 4},
                                                 {5, 5},  {6, 6},  {7, 7}, {8, 8},  {12, 12},
                                                 {13, 4}, {14, 4}, {9, 9}, {20, 20}};
    for (auto [code, count] : cases)
        EXPECT_EQ(zeq::channelCountForLayout(code), count) << code;
}

TEST(BusLayouts, BaseRuleWithThreeEntryTable)
{
    const auto mono = AudioChannelSet::mono(), stereo = AudioChannelSet::stereo();
    struct Case
    {
        Layout l;
        bool standalone;
        bool supported;
        const char* what;
    };
    // In a host the pair has to be in the table. Standalone also takes a missing input and equal
    // sets that are not listed, but still refuses stereo to mono, which is neither listed nor
    // equal.
    const Case cases[] = {
        {layout(stereo, {stereo}), false, true, "stereo/stereo"},
        {layout(mono, {mono}), false, true, "mono/mono"},
        {layout(mono, {stereo}), false, true, "mono/stereo"},
        {layout(stereo, {mono}), false, false, "stereo/mono"},
        {layout(stereo, {mono}), true, false, "stereo/mono standalone"},
        {layout({}, {stereo}), false, false, "no input"},
        {layout({}, {stereo}), true, true, "no input standalone"},
        {layout(AudioChannelSet::quadraphonic(), {AudioChannelSet::quadraphonic()}), true, true,
         "equal sets standalone"},
        {layout(AudioChannelSet::quadraphonic(), {AudioChannelSet::quadraphonic()}), false, false,
         "unlisted sets"},
        {layout(stereo, {stereo, stereo}), false, false, "second output bus without aux outputs"},
        {layout(stereo, {}), false, false, "no output bus"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zeq::isLayoutSupportedByDefinition(wendrelLike, c.l, c.standalone), c.supported) << c.what;
}

TEST(BusLayouts, AuxBusesMatchTheirTableOrAreDisabled)
{
    // One main pair, then a stereo and a mono auxiliary bus. A layout may stop short of the table
    // or disable its buses, but a mono first auxiliary or a third one is refused.
    const TableDefinition def({2, 2}, {2, 1});
    const auto stereo = AudioChannelSet::stereo();
    EXPECT_TRUE(zeq::isLayoutSupportedByDefinition(def, layout(stereo, {stereo, stereo}), false));
    EXPECT_TRUE(zeq::isLayoutSupportedByDefinition(
        def, layout(stereo, {stereo, stereo, AudioChannelSet::mono()}), false));
    EXPECT_TRUE(zeq::isLayoutSupportedByDefinition(
        def, layout(stereo, {stereo, AudioChannelSet::disabled(), AudioChannelSet::disabled()}), false));
    EXPECT_FALSE(
        zeq::isLayoutSupportedByDefinition(def, layout(stereo, {stereo, AudioChannelSet::mono()}), false));
    EXPECT_FALSE(
        zeq::isLayoutSupportedByDefinition(def, layout(stereo, {stereo, stereo, stereo, stereo}), false));
}

TEST(BusLayouts, AaxIds)
{
    const auto mono = AudioChannelSet::mono(), stereo = AudioChannelSet::stereo();
    // Without the last flag the id is 0x41 plus the pair's index in the table.
    EXPECT_EQ(zeq::aaxPluginIdForMainBusConfig(wendrelLike, stereo, stereo, false), 0x41);
    EXPECT_EQ(zeq::aaxPluginIdForMainBusConfig(wendrelLike, mono, mono, false), 0x42);
    EXPECT_EQ(zeq::aaxPluginIdForMainBusConfig(wendrelLike, mono, stereo, false), 0x43);
    // An unlisted pair gets the index after the last entry: 0x41 + 3.
    EXPECT_EQ(zeq::aaxPluginIdForMainBusConfig(wendrelLike, stereo, mono, false), 0x44);
    // With the flag the index is added to the plug-in code and a fixed base instead; mono to
    // stereo is index 2.
    EXPECT_EQ(zeq::aaxPluginIdForMainBusConfig(wendrelLike, mono, stereo, true),
              int32_t(0x5A715764u + 0x41536964u + 2u));
    // The sum wraps around as a 32-bit integer.
    EXPECT_EQ(uint32_t(zeq::aaxPluginIdForMainBusConfig(wendrelLike, stereo, stereo, true)), 0x9BC4C0C8u);
}
