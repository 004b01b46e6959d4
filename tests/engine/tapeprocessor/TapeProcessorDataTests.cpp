#include "engine/parameters/ParameterRegistry.h"
#include "engine/tapeprocessor/TapeParameterSet.h"
#include "engine/tapeprocessor/TapeProcessorData.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace zeq;

TEST(TapeProcessorData, DryPathDelaysByTheBaseDelayAndMixesAgainstTheWetSignal)
{
    TapeProcessorData data(1.0f, 0.06f);
    data.prepareDryPath(1000.0, 16, 1, 0.06f); // 60 samples of delay room
    std::vector<float> in(200), dry(200);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float(i + 1);
    // Blocks of 50, longer than the delay of 25 and in pieces of the line's 16.
    for (std::size_t at = 0; at < in.size(); at += 50)
        data.delayDry(0, in.data() + at, dry.data() + at, 50, 25.0);
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(dry[i], i >= 25 ? in[i - 25] : 0.0f) << i;

    data.setMix(0.25f);
    data.setOutputGain(6.0f);
    data.setOutputPad(-3.0f);
    std::vector<float> wet{1.0f, -2.0f, 0.5f};
    const std::vector<float> d{4.0f, 8.0f, -1.0f};
    const float gain = (0.25f * data.outputGain) * data.outputPad;
    data.mixWetAndDry(wet.data(), d.data(), 3);
    EXPECT_FLOAT_EQ(wet[0], 1.0f * gain + 4.0f * 0.75f);
    EXPECT_FLOAT_EQ(wet[1], -2.0f * gain + 8.0f * 0.75f);
    EXPECT_FLOAT_EQ(wet[2], 0.5f * gain - 0.75f);
    EXPECT_NEAR(data.getOutputGain(), 6.0f, 1e-5f);
    EXPECT_NEAR(data.getOutputPad(), -3.0f, 1e-5f);
}

TEST(TapeProcessorData, CopyKeepsEveryValueAndTheDryContents)
{
    TapeProcessorData data(0.5f, 0.01f);
    data.prepareDryPath(1000.0, 8, 2, 0.06f);
    std::vector<float> in(40, 1.0f), dry(40);
    data.delayDry(1, in.data(), dry.data(), 40, 10.0);
    data.mix = 0.4f;
    data.storedEncoderType = 2;
    data.lowLatency = true;
    data.setValueOf(3) = {1.5f, 1.4999999f, true};

    TapeProcessorData copy(data);
    EXPECT_EQ(copy.mix, 0.4f);
    EXPECT_EQ(copy.outputPad, 0.5f);
    EXPECT_EQ(copy.baseDelay, 0.01f);
    EXPECT_EQ(copy.storedEncoderType, 2);
    EXPECT_TRUE(copy.lowLatency);
    EXPECT_EQ(copy.setValueOf(3).value, 1.5f);
    ASSERT_EQ(copy.dryChannelCount(), 2u);
    // The copy carries on from the same delayed samples, in storage of its own.
    std::vector<float> a(20), b(20), zeros(20, 0.0f);
    data.delayDry(1, zeros.data(), a.data(), 20, 10.0);
    copy.delayDry(1, zeros.data(), b.data(), 20, 10.0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_NE(copy.dryDelays[1].getData(), data.dryDelays[1].getData());
    copy.clearDryPath();
    copy.delayDry(1, zeros.data(), b.data(), 20, 10.0);
    EXPECT_EQ(b, zeros);
}

namespace
{
// A processor with a table of three parameters, to check what a table must hold together.
struct ProbeProcessor
{
    struct State : TapeProcessorData
    {
        State() : TapeProcessorData(1.0f, 0.06f) {}
        float level = 0.0f;
        int mode = 0;
        bool on = false;
        float getLevel() const { return level; }
        void setLevel(float v) { level = v; }
        int getMode() const { return mode; }
        unsigned setMode(int v)
        {
            mode = v;
            return 1u; // the first row shows it
        }
        bool getOn() const { return on; }
        void setOn(bool v) { on = v; }
    };
};
using S = ProbeProcessor::State;

String modeText(int v)
{
    return String(v == 0 ? "A" : "B");
}

constexpr TapeParameterRow<ProbeProcessor> good[] = {
    tapeRow<ProbeProcessor, &S::getLevel, &S::setLevel>("Level", "", tapePercent(0.5f, 0.0f, 1.0f), 2, 3),
    tapeRow<ProbeProcessor, &S::getMode, &S::setMode>("Mode", "", tapeList(0, 0, 1, &modeText), 0, 1),
    tapeRow<ProbeProcessor, &S::getOn, &S::setOn>("On", "", tapeBool(true), 1, 2),
};
static_assert(isTapeTableConsistent(good));

// A float description over an int getter.
constexpr TapeParameterRow<ProbeProcessor> wrongKind[] = {
    tapeRow<ProbeProcessor, &S::getMode, &S::setMode>("Mode", "", tapePercent(0.0f, 0.0f, 1.0f), 0, 1),
};
static_assert(!isTapeTableConsistent(wrongKind));

// A local index taken twice; a host position past the exported ones; position 0 is "SyncToHost".
constexpr TapeParameterRow<ProbeProcessor> twiceLocal[] = {
    tapeRow<ProbeProcessor, &S::getLevel, &S::setLevel>("Level", "", tapePercent(0.5f, 0.0f, 1.0f), 0, 1),
    tapeRow<ProbeProcessor, &S::getOn, &S::setOn>("On", "", tapeBool(true), 0, 2),
};
static_assert(!isTapeTableConsistent(twiceLocal));
constexpr TapeParameterRow<ProbeProcessor> gap[] = {
    tapeRow<ProbeProcessor, &S::getLevel, &S::setLevel>("Level", "", tapePercent(0.5f, 0.0f, 1.0f), 0, 2),
};
static_assert(!isTapeTableConsistent(gap));
constexpr TapeParameterRow<ProbeProcessor> syncPosition[] = {
    tapeRow<ProbeProcessor, &S::getLevel, &S::setLevel>("Level", "", tapePercent(0.5f, 0.0f, 1.0f), 0, 0),
};
static_assert(!isTapeTableConsistent(syncPosition));
// Not exported at all is fine.
constexpr TapeParameterRow<ProbeProcessor> unexported[] = {
    tapeRow<ProbeProcessor, &S::getLevel, &S::setLevel>("Level", "", tapePercent(0.5f, 0.0f, 1.0f), 0, -1),
};
static_assert(isTapeTableConsistent(unexported));
} // namespace

TEST(TapeParameterTable, RowsReachTheState)
{
    ProbeProcessor processor;
    S state;
    EXPECT_EQ(good[0].setFloat(processor, state, 0.75f), 0u);
    EXPECT_EQ(good[0].getFloat(state), 0.75f);
    EXPECT_EQ(good[1].setInt(processor, state, 1), 1u); // the state's own bits, as rows
    EXPECT_EQ(good[1].getInt(state), 1);
    good[2].setBool(processor, state, true);
    EXPECT_TRUE(good[2].getBool(state));
}

namespace
{
enum class ProbeParam : int
{
    Level,
    Mode,
    On
};
} // namespace

TEST(TapeParameterTable, TheSetGivesNamesIdsTheHostOrderAndLocalIndices)
{
    TapeParameterSet<ProbeParam, 3> set{good};
    EXPECT_STREQ(set.name(ProbeParam::Mode), "Mode");
    EXPECT_STREQ(set.name(static_cast<ProbeParam>(3)), "");
    const std::array<ProbeParam, 3> hostOrder{ProbeParam::Mode, ProbeParam::On, ProbeParam::Level};
    EXPECT_EQ(set.hostOrder(), hostOrder);
    // Local index k stands for the row whose local index is k; the last row outside them.
    EXPECT_EQ(set.atLocalIndex(0), ProbeParam::Mode);
    EXPECT_EQ(set.atLocalIndex(1), ProbeParam::On);
    EXPECT_EQ(set.atLocalIndex(2), ProbeParam::Level);
    EXPECT_EQ(set.atLocalIndex(3), ProbeParam::On);

    // Registered in row order, so the ids follow each other.
    set.registerRows();
    const unsigned level = set.id(ProbeParam::Level);
    EXPECT_EQ(set.id(ProbeParam::Mode), level + 1);
    EXPECT_EQ(set.id(ProbeParam::On), level + 2);
    EXPECT_EQ(set.id(static_cast<ProbeParam>(3)), 0u);
    EXPECT_EQ(set.rowIds()[2], level + 2);
    const ParameterRegistry& registry = ParameterRegistry::instance();
    EXPECT_EQ(registry.getName(level + 1), String("Mode"));
    EXPECT_EQ(registry.getKind(level + 2), BoolKind);

    // Local index k after the first generic id is the id of its row; others pass unchanged.
    EXPECT_EQ(set.localIndexToId(50, 50), level + 1);
    EXPECT_EQ(set.localIndexToId(51, 50), level + 2);
    EXPECT_EQ(set.localIndexToId(52, 50), level);
    EXPECT_EQ(set.localIndexToId(53, 50), 53u);
    EXPECT_EQ(set.localIndexToId(49, 50), 49u);
    EXPECT_EQ(set.localIndexToId(1, 0), 1u);
}

TEST(TapeParameterTable, TheSetRejectsATableThatDoesNotHoldTogether)
{
    EXPECT_ANY_THROW((TapeParameterSet<ProbeParam, 1>{wrongKind}));
    EXPECT_ANY_THROW((TapeParameterSet<ProbeParam, 2>{twiceLocal}));
    EXPECT_NO_THROW((TapeParameterSet<ProbeParam, 1>{unexported}));
}
