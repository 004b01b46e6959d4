/*
 * Pins down what a tape product tells its host and the rules it applies to latency, bus layouts
 * and channels without input. The definition tested is built inside its test and is separate from
 * the one getPluginDefinition hands out. The rule tests call free functions with tables of values,
 * so they need no plug-in and no order among themselves.
 */
#include "host/tapeproduct/TapeProductDefinition.h"
#include "host/tapeproduct/TapeProductRules.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using juce::AudioChannelSet;

// The host module needs the description of the product it is built into; these tests stand
// for a tape product of their own.
zeq::PluginDefinition* zeq::getPluginDefinition()
{
    // Built at the first call and kept to the end of the run, so each caller gets the same object
    // and its pointer stays valid.
    static TapeProductDefinition definition(
        TapeProductInfo{"TapeTest", "audio.zeq.TapeTest", {'Z', 'q', 'T', 't'}});
    return &definition;
}

TEST(TapeProductDefinition, EveryTapeProductAnswersAlikeButForItsNamesAndCode)
{
    const zeq::TapeProductDefinition d(
        zeq::TapeProductInfo{"Omblix", "audio.zeq.Omblix", {'Z', 'q', 'O', 'b'}});
    EXPECT_STREQ(d.getVendor(), "ZEQ");
    EXPECT_STREQ(d.getBundleId(), "audio.zeq.Omblix");
    EXPECT_STREQ(d.getBundleIdPrefix(), "audio.zeq");
    EXPECT_STREQ(d.getProductName(), "Omblix");
    EXPECT_STREQ(d.getApplicationName(), "Omblix");
    EXPECT_STREQ(d.getPresetKind(), "preset");
    EXPECT_STREQ(d.getVersion(), "1.0.0");
    // The first character goes into the highest byte: Z, q, O, b are 5A, 71, 4F, 62 in hex and
    // give 0x5A714F62.
    EXPECT_EQ(d.getPluginCode(), int32_t(('Z' << 24) | ('q' << 16) | ('O' << 8) | 'b'));
    EXPECT_EQ(d.getAuxOutputCount(), 0);
    EXPECT_EQ(d.getAuxBusLayouts(), nullptr);
    // Asserted before the next check, which reads six numbers through a bare pointer: three pairs
    // of input and output channel counts.
    ASSERT_EQ(d.getMainLayoutCount(), 3);
    EXPECT_EQ(std::vector<int32_t>(d.getMainLayouts(), d.getMainLayouts() + 6),
              (std::vector<int32_t>{2, 2, 1, 1, 1, 2}));
    EXPECT_EQ(d.getEditorWidth(), 1130);
    EXPECT_EQ(d.getEditorHeight(), 656);
    EXPECT_FALSE(d.hasLoadSaveMenu());
}

TEST(TapeProductRules, Latency)
{
    struct Case
    {
        double rate;
        bool low;
        int samples;
    };
    // The latency is 60 ms, or 10 ms when low: 48000 * 0.06 = 2880 and 48000 * 0.01 = 480. At
    // 22050 the low one is 220.5 samples and comes out as 220, not rounded up.
    for (auto c : {Case{44100.0, false, 2646}, Case{44100.0, true, 441}, Case{48000.0, false, 2880},
                   Case{48000.0, true, 480}, Case{22050.0, true, 220}, Case{96000.0, false, 5760}})
        EXPECT_EQ(zeq::tapeLatencySamples(c.rate, c.low), c.samples) << c.rate << " " << c.low;
    // A rate that is zero, negative or NaN gives no value, which a caller can tell from a latency
    // of 0.
    EXPECT_FALSE(zeq::tapeLatencySamples(0.0, false).has_value());
    EXPECT_FALSE(zeq::tapeLatencySamples(-48000.0, false).has_value());
    EXPECT_FALSE(zeq::tapeLatencySamples(std::numeric_limits<double>::quiet_NaN(), false).has_value());
}

TEST(TapeProductRules, Layouts)
{
    const auto mono = AudioChannelSet::mono(), stereo = AudioChannelSet::stereo(),
               none = AudioChannelSet::disabled();
    auto make = [](AudioChannelSet in, AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    struct Case
    {
        AudioChannelSet in, out;
        bool plugin, standalone;
    };
    // The plug-in column accepts just the three pairs the definition lists. Standalone differs: it
    // runs without an input and takes four channels, but refuses mono to stereo.
    const Case cases[] = {
        {mono, mono, true, true},
        {mono, stereo, true, false},
        {stereo, stereo, true, true},
        {stereo, mono, false, false},
        {none, stereo, false, true},
        {none, mono, false, true},
        {stereo, none, false, false},
        {AudioChannelSet::quadraphonic(), AudioChannelSet::quadraphonic(), false, true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(zeq::isTapeLayoutSupported(make(c.in, c.out), false), c.plugin)
            << c.in.getDescription() << " -> " << c.out.getDescription();
        EXPECT_EQ(zeq::isTapeLayoutSupported(make(c.in, c.out), true), c.standalone)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    // A layout with no buses at all must be refused as well.
    EXPECT_FALSE(zeq::isTapeLayoutSupported({}, false));
}

TEST(TapeProductRules, MonoInputFeedsBothOutputs)
{
    std::vector<float> left = {1, 2, 3}, right = {9, 9, 9};
    float* ch[] = {left.data(), right.data()};
    zeq::fillUncoveredChannels(ch, 1, 2, 3);
    EXPECT_EQ(right, left);

    right = {9, 9, 9};
    zeq::fillUncoveredChannels(ch, 2, 2, 3);
    EXPECT_EQ(right, (std::vector<float>{9, 9, 9})); // stereo input untouched

    std::vector<float> a = {1, 1}, b = {5, 5};
    float* two[] = {a.data(), b.data()};
    // With no input there is nothing to copy, so both outputs are cleared of their old samples.
    zeq::fillUncoveredChannels(two, 0, 2, 2);
    EXPECT_EQ(a, (std::vector<float>{0, 0}));
    EXPECT_EQ(b, (std::vector<float>{0, 0}));
}
