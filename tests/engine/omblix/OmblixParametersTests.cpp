/*
 * Writes out the expected Omblix parameters as compile-time data and hands them to the shared
 * TapeParameters suite, which is instantiated here for one type. The head rows are generated from
 * name arrays by position and joined with the rows shared by the tape processors into one table.
 * Two further name lists give the local and the host order, built largely from the same groups. A
 * separate test checks the value texts and parsers of the feedback head, the synced multiplier and
 * the free multiplier.
 */
#include "engine/elements/Element.h"
#include "engine/omblix/OmblixParameters.h"
#include "engine/omblix/OmblixProcessor.h"
#include "engine/parameters/ParameterRegistry.h"

#include "../tapeprocessor/TapeParameterSuite.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

using namespace zeq;

namespace
{

using Expected = tapetest::ExpectedParameter;

// The heads' rows register head by head and go so in the local order, kind by kind in the host
// order.
constexpr std::array headsByHead{"Delay1", "DelaySync1", "Level1", "Pan1",       "Delay2", "DelaySync2",
                                 "Level2", "Pan2",       "Delay3", "DelaySync3", "Level3", "Pan3",
                                 "Delay4", "DelaySync4", "Level4", "Pan4"};
// Holds the same sixteen names as headsByHead, in another order: "Delay2" is at index 4 there and
// at index 1 here. A renamed or added row has to change in both.
constexpr std::array headsByKind{"Delay1",     "Delay2",     "Delay3", "Delay4", "DelaySync1", "DelaySync2",
                                 "DelaySync3", "DelaySync4", "Level1", "Level2", "Level3",     "Level4",
                                 "Pan1",       "Pan2",       "Pan3",   "Pan4"};
// Runs parallel to headsByHead, since headRows reads both at the same index; reordering one alone
// would pair names with the wrong display texts.
constexpr std::array headDisplays{
    "Delay 1", "Delay 1 Sync", "Level 1", "Pan 1", "Delay 2", "Delay 2 Sync", "Level 2", "Pan 2",
    "Delay 3", "Delay 3 Sync", "Level 3", "Pan 3", "Delay 4", "Delay 4 Sync", "Level 4", "Pan 4"};

// Head k's rows (1..4), in the local order's names: its delay, delay sync multiple, level and pan.
constexpr std::array<Expected, 4> headRows(std::size_t k, float level)
{
    // Each head takes four consecutive entries: head 3 starts at 4 x 2 = 8, which is "Delay3". A k
    // outside 1..4 would index past the arrays, which the compiler rejects while evaluating the
    // constexpr table.
    const std::size_t i = 4 * (k - 1);
    // The defaults grow with the head number: head 3 gets a delay of 0.75 and a sync multiple of
    // 3. The level is passed in because head 1 alone starts at 1.
    const auto n = static_cast<float>(k);
    return {{{headsByHead[i], headDisplays[i], FloatKind, 0.25f * n, 0.01f, 4.0f, 3, 7, 0},
             {headsByHead[i + 1], headDisplays[i + 1], FloatKind, n, 1.0f, 16.0f, 0, 0, 0},
             {headsByHead[i + 2], headDisplays[i + 2], FloatKind, level, 0.0f, 1.0f, 2, 0, 0},
             {headsByHead[i + 3], headDisplays[i + 3], FloatKind, 0.0f, -1.0f, 1.0f, 12, 0, 0}}};
}

// The table as the product documents it, row by row, in registration order.
constexpr auto table = tapetest::joinRows(
    tapetest::machineRows(0.0f, 5.0f), headRows(1, 1.0f), headRows(2, 0.0f), headRows(3, 0.0f),
    headRows(4, 0.0f), Expected{"Feedback", "Feedback", FloatKind, 0.2f, 0.0f, 1.1f, 2, 0, 0},
    tapetest::inputGain, tapetest::outputGain, tapetest::mix(0.3f), tapetest::playbackFilter,
    tapetest::encoder, tapetest::decoder,
    Expected{"FeedbackHead", "Feedback Head", IntKind, 4, 0, 4, 0, 0, 4},
    Expected{"Multiplier", "Multiplier", FloatKind, 1.0f, 0.1f, 10.0f, 0, 7, 0},
    Expected{"MultiplierSync", "Multiplier Sync", IntKind, 22, 0, 29, 0, 0, 0},
    Expected{"PingPongMode", "Ping-Pong Mode", BoolKind, 0, 0, 0, 0, 0, 0},
    Expected{"Spread", "Stereo Spread", FloatKind, -1.0f, -1.0f, 1.0f, 12, 0, 0}, tapetest::nrLink,
    tapetest::recordHead, tapetest::transport, tapetest::drive, tapetest::noiseSync, tapetest::degradeRows,
    tapetest::compander, tapetest::feedbackCompensation, tapetest::outputPad);

// This group and the next two go into both orders below, so an edit here moves the parameter for
// the local and the host order alike.
constexpr std::array stereo{"PingPongMode", "Spread"};
constexpr std::array feedbackPath{"Multiplier", "MultiplierSync", "FeedbackHead", "Feedback",
                                  "ApplyFeedbackCompensation"};
constexpr std::array mixStage{"Mix",    "ApplyCompander", "NoiseReductionEncoder", "NoiseReductionDecoder",
                              "NRLink", "OutputPad"};

// Differs from the host order in three places: the heads go head by head, the gains come from the
// shared group instead of being written out, and "SyncToHost" is absent.
constexpr auto localOrder =
    tapetest::joinNames(tapetest::tapeStageOrder, tapetest::transportOrder, stereo, headsByHead, feedbackPath,
                        tapetest::gainStageOrder, mixStage);
// Host positions 0..53, "SyncToHost" first.
constexpr auto hostOrder =
    tapetest::joinNames(std::array{"SyncToHost"}, tapetest::tapeStageOrder, tapetest::transportOrder, stereo,
                        headsByKind, feedbackPath, std::array{"Drive", "InputGain", "OutputGain"}, mixStage);

// Binds the Omblix functions to the expected data. The table and both orders are template
// arguments, so they must remain constant expressions.
struct OmblixParameterParts
    : TapeParameterPartsOf<TAPE_PARAMETER_FUNCTIONS(omblix, Omblix), table, localOrder, hostOrder>
{
};

} // namespace

// Without this instantiation the shared suite would not run for Omblix at all.
INSTANTIATE_TYPED_TEST_SUITE_P(Omblix, TapeParameters, OmblixParameterParts);

TEST(OmblixParameters, ValueTextsAndTheirReadings)
{
    // The registry is a process-wide instance, so the test registers for itself and also passes
    // when run alone or first.
    registerOmblixParameters();
    ParameterRegistry& registry = ParameterRegistry::instance();
    // Stored values count from 0 and the texts from 1: value 0 reads "Head 1", and value 4 is
    // "Last" rather than a fifth head.
    const auto& head = registry.findInt(omblixParameterId(OmblixParam::FeedbackHead));
    const char* heads[] = {"Head 1", "Head 2", "Head 3", "Head 4", "Last"};
    for (int v = 0; v < 5; ++v)
        EXPECT_EQ(head.valueToText(nullptr, v), heads[v]);

    // Spot checks in the range 0..29. Index 16 is one beat, and 29 is the shortest note: a
    // sixteenth of a beat times two thirds, 1/24 beat.
    const auto& note = registry.findInt(omblixParameterId(OmblixParam::MultiplierSync));
    EXPECT_EQ(note.valueToText(nullptr, 16), "1/4");
    EXPECT_EQ(note.valueToText(nullptr, 22), "1/16");
    EXPECT_EQ(note.valueToText(nullptr, 29), "1/64 tri");
    // Starts at -1, outside the range, so that a parser that reports success without writing is
    // noticed.
    int index = -1;
    EXPECT_TRUE(note.parser(nullptr, String("1/16"), index));
    EXPECT_EQ(index, 22);
    index = -1;
    // One trailing space is enough to refuse the text, and a refused text must leave the caller's
    // value as it was.
    EXPECT_FALSE(note.parser(nullptr, String("1/16 "), index));
    EXPECT_EQ(index, -1);

    const auto& multiplier = registry.findFloat(omblixParameterId(OmblixParam::Multiplier));
    EXPECT_EQ(multiplier.valueToText(nullptr, 1.0f), "x 1.00");
    struct Reading
    {
        const char* text;
        bool ok;
        float value;
    };
    // The bare number and the parameter's own lower-case form are accepted; an upper-case prefix
    // or a prefix without a number is refused.
    for (const Reading r : {Reading{"2.5", true, 2.5f}, Reading{"x 2.50", true, 2.5f},
                            Reading{"X 2.50", false, 0}, Reading{"x", false, 0}})
    {
        // No valid multiplier is negative, so finding -1 afterwards proves that a refused text
        // wrote nothing.
        float v = -1.0f;
        EXPECT_EQ(multiplier.parser(nullptr, String(r.text), v), r.ok) << r.text;
        EXPECT_EQ(v, r.ok ? r.value : -1.0f) << r.text;
    }
}
