/*
 * Drives a small model through interleaved processing and through its parameter tables, and
 * compares what the model saw with what came back. An interleaved buffer goes in, the model's
 * process receives one array per channel, and its changes must land back in interleaved order.
 * Parameters take another path: an index passed to the base interface picks a row, and the row's
 * member pointers lead to the field and, for the gain, to the callback.
 */
#include "engine/containers/ElementLite.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace zeq;

namespace
{

// Records what it sees and adds 10 x (channel + 1) to every sample; its parameters are a gain,
// a mode and a switch, the gain with a change callback.
class RecordingModel : public ElementDispatcher<RecordingModel>
{
public:
    RecordingModel(std::uint32_t channels) : ElementDispatcher(String("Model"), 48000.0f, channels, 3) {}

    static std::span<const Row<float>> floatRows()
    {
        // Static, because the returned span only points at the array; a plain local would be gone
        // once the call returns.
        static const std::array<Row<float>, 1> rows{
            Row<float>{{"Gain", "dB", 0.0, -24.0, 24.0}, &RecordingModel::gain, &RecordingModel::gainChanged}};
        return rows;
    }
    static std::span<const Row<int>> intRows()
    {
        static const std::array<Row<int>, 1> rows{Row<int>{{"Mode", "", 1.0, 0.0, 3.0}, &RecordingModel::mode}};
        return rows;
    }
    static std::span<const Row<bool>> boolRows()
    {
        static const std::array<Row<bool>, 1> rows{Row<bool>{{"On", "", 1.0, 0.0, 1.0}, &RecordingModel::on}};
        return rows;
    }

    void prepare() override { prepared = getOption(); }

    void process(std::uint32_t frames, float* const* channels) override
    {
        // Starts afresh on each call, so seen holds the last block only, with one row per channel
        // even when frames is 0.
        seen.assign(getChannelCount(), {});
        for (std::uint32_t c = 0; c < getChannelCount(); ++c)
            for (std::uint32_t i = 0; i < frames; ++i)
            {
                // Recorded before the change below, so seen keeps the input values.
                seen[c].push_back(channels[c][i]);
                channels[c][i] += 10.0f * float(c + 1);
            }
    }

    void gainChanged() { ++gainChanges; }

    float gain = 0.0f;
    int mode = 1;
    bool on = true;
    int gainChanges = 0;
    // Stays -1 until prepare runs, so a 3 here shows that prepare read the constructor's option.
    int prepared = -1;
    std::vector<std::vector<float>> seen;
};

} // namespace

TEST(ElementLite, StereoModelSeesSeparateChannels)
{
    RecordingModel model(2);
    float buffer[] = {0, 100, 1, 101, 2, 102, 3, 103};
    model.processInterleaved(4, buffer);
    ASSERT_EQ(model.seen.size(), 2u);
    EXPECT_EQ(model.seen[0], (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(model.seen[1], (std::vector<float>{100, 101, 102, 103}));
    // Channel 0 gains 10 and channel 1 gains 20: frame 0 goes from 0, 100 to 10, 120.
    const float expected[] = {10, 120, 11, 121, 12, 122, 13, 123};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(buffer[i], expected[i]) << i;

    // A larger block afterwards, then a smaller one again.
    std::vector<float> big(2 * 300, 1.0f);
    model.processInterleaved(300, big.data());
    // Index 599 is frame 299 of channel 1, the last sample: 1 + 20 = 21.
    EXPECT_EQ(big[599], 21.0f);
    model.processInterleaved(4, buffer);
    // The buffer still holds the first pass's output, so 10 becomes 20.
    EXPECT_EQ(buffer[0], 20.0f);
}

TEST(ElementLite, MonoModelThroughOneChannel)
{
    RecordingModel model(1);
    float buffer[] = {1, 2, 3};
    model.processInterleaved(3, buffer);
    ASSERT_EQ(model.seen.size(), 1u);
    EXPECT_EQ(model.seen[0], (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(buffer[2], 13.0f);
}

TEST(ElementLite, NoChannelsNoFrames)
{
    RecordingModel none(0);
    float buffer[] = {1};
    none.processInterleaved(1, buffer);
    EXPECT_TRUE(none.seen.empty());
    RecordingModel model(2);
    model.processInterleaved(0, buffer);
    // A call to process would have left two empty rows, so an empty seen shows that zero frames do
    // not reach it.
    EXPECT_TRUE(model.seen.empty());
}

TEST(ElementLite, FieldsAndPreparation)
{
    RecordingModel model(2);
    EXPECT_EQ(model.getName(), "Model");
    EXPECT_EQ(model.getSampleRate(), 48000.0f);
    EXPECT_EQ(model.getChannelCount(), 2u);
    model.prepare();
    EXPECT_EQ(model.prepared, 3);
}

TEST(ElementLite, ParametersFromTheTables)
{
    RecordingModel model(2);
    ElementLite& lite = model;
    EXPECT_EQ(lite.floatParameterCount(), 1u);
    EXPECT_EQ(lite.intParameterCount(), 1u);
    EXPECT_EQ(lite.boolParameterCount(), 1u);
    ASSERT_NE(lite.floatParameter(0), nullptr);
    EXPECT_STREQ(lite.floatParameter(0)->name, "Gain");
    EXPECT_EQ(lite.floatParameter(0)->maximum, 24.0);
    EXPECT_EQ(lite.floatParameter(1), nullptr);

    lite.setFloatParameter(0, -6.0f);
    EXPECT_EQ(model.gain, -6.0f);
    EXPECT_EQ(lite.getFloatParameter(0), -6.0f);
    // One write gives one callback; the reads add none.
    EXPECT_EQ(model.gainChanges, 1);
    lite.setIntParameter(0, 2);
    EXPECT_EQ(lite.getIntParameter(0), 2);
    lite.setBoolParameter(0, false);
    EXPECT_FALSE(lite.getBoolParameter(0));

    // Past the tables: reads give 0, writes change nothing.
    lite.setFloatParameter(5, 1.0f);
    EXPECT_EQ(lite.getFloatParameter(5), 0.0f);
    EXPECT_EQ(lite.getIntParameter(9), 0);
    EXPECT_FALSE(lite.getBoolParameter(9));
    EXPECT_EQ(model.gainChanges, 1);
}
