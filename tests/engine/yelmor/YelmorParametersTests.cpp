/*
 * Checks the chorus's parameters as a host and an editor meet them: their table, their order,
 * their value texts and the change signals their setters send. The table and the local order are
 * built at compile time from rows shared with other tape processors, and the parts type hands them
 * to a shared typed suite. The remaining tests drive a processor directly. They show that one
 * setter can change or announce other parameters, so signals, values read back and channel state
 * are checked together.
 */
#include "../tapeprocessor/TapeParameterSuite.h"
#include "YelmorTestRig.h"
#include "tests/products/YelmorExportedNames.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/yelmor/YelmorParameters.h"
#include "engine/yelmor/YelmorProcessor.h"
#include "utils/signals/Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace zeq;
using zeq::yelmortest::id;
using P = YelmorParam;

namespace
{

using Expected = tapetest::ExpectedParameter;

// The table as the product documents it, row by row in registration order.
constexpr auto table = tapetest::joinRows(
    tapetest::machineRows(0.1f, 1.5f), tapetest::signalPathRows, tapetest::degradeRows,
    Expected{"Voices", "Voices", IntKind, 8, 2, 8, 0, 0, 0},
    Expected{"Feedback", "Feedback", FloatKind, 0.0f, -1.0f, 1.0f, 2, 0, 0},
    Expected{"Delay", "Delay", FloatKind, 0.001f, 0.001f, 0.01f, 3, 7, 0},
    Expected{"Spread", "Stereo Spread", FloatKind, 1.0f, 0.0f, 1.0f, 2, 0, 0}, tapetest::compander,
    tapetest::feedbackCompensation, tapetest::lowLatency("LowLatencyMode"), tapetest::outputPad);

// These names close the local order below; a renamed parameter has to be changed here as well as
// in the table.
constexpr std::array chorusStage{"Voices",         "Feedback", "ApplyFeedbackCompensation", "Delay", "Spread",
                                 "ApplyCompander", "OutputPad"};
// This order is separate from the registration order of the table: here Mix comes before Voices,
// and LowLatencyMode follows the tape stage.
constexpr auto localOrder = tapetest::joinNames(
    tapetest::tapeStageOrder, std::array{"LowLatencyMode"}, tapetest::transportOrder,
    tapetest::gainStageOrder, std::array{"NRLink", "NoiseReductionEncoder", "NoiseReductionDecoder", "Mix"},
    chorusStage);

// Its host order is the plug-in's.
struct YelmorParameterParts : TapeParameterPartsOf<TAPE_PARAMETER_FUNCTIONS(yelmor, Yelmor), table,
                                                   localOrder, ::yelmortest::exportedNames>
{
};

// Keeps the announced ids in order of arrival, repeats included. The list grows until a test
// clears it, so a check made without clearing may be met by an earlier setter.
struct ChangeRecorder : Trackable
{
    void onChanged(const Element&, unsigned int parameter) { ids.push_back(parameter); }
    bool saw(P p) const { return std::find(ids.begin(), ids.end(), id(p)) != ids.end(); }
    std::vector<unsigned> ids;
};

} // namespace

// Runs each test of the shared suite against the one parts type, so a test added there applies
// here too.
INSTANTIATE_TYPED_TEST_SUITE_P(Yelmor, TapeParameters, YelmorParameterParts);

TEST(YelmorParameters, TheTableHoldsTwentyFourFloatsNineSwitchesAndThreeChoices)
{
    // This guards the declared count at compile time, while the loop counts the table's rows by
    // kind: 24 + 9 + 3 = 36. A new parameter has to be entered in both.
    static_assert(yelmorParameterCount == 36);
    int floats = 0, ints = 0, bools = 0;
    for (const Expected& e : table)
    {
        floats += e.kind == FloatKind ? 1 : 0;
        ints += e.kind == IntKind ? 1 : 0;
        bools += e.kind == BoolKind ? 1 : 0;
    }
    EXPECT_EQ(floats, 24);
    EXPECT_EQ(bools, 9);
    EXPECT_EQ(ints, 3);
}

TEST(YelmorParameters, ValueTexts)
{
    YelmorProcessor yelmor;
    ParameterRegistry& registry = ParameterRegistry::instance();
    EXPECT_EQ(registry.findInt(id(P::Voices)).valueToText(&yelmor, 5), "5");

    // The depth with one decimal and the pitch swing of a head at the base delay.
    const auto& wow = registry.findFloat(id(P::WowMod));
    // The rate is still at its default of 0.1. The space after the last escape matters, since a
    // hex digit there would be read as part of it.
    EXPECT_EQ(wow.valueToText(&yelmor, 0.1f), "10.0% (\xE2\x89\x88 2 cts)");
    // The text function receives only the depth, so the rate has to be set on the processor before
    // the text is asked for.
    yelmor.setFloatParameter(id(P::WowRate), 1.5f);
    EXPECT_EQ(wow.valueToText(&yelmor, 0.5f), "50.0% (\xE2\x89\x88 147 cts)");
    yelmor.setFloatParameter(id(P::WowRate), 0.1f);
    // With the rate back at 0.1, only the base delay differs from the first case: 0.01 s instead
    // of 0.06 s. The swing of 2 cents shrinks to about a third of a cent and prints as 0.
    yelmor.setBoolParameter(id(P::LowLatencyMode), true);
    EXPECT_EQ(wow.valueToText(&yelmor, 0.1f), "10.0% (\xE2\x89\x88 0 cts)");
}

TEST(YelmorParameters, SettersAnnounceTheParametersTheyChange)
{
    YelmorProcessor yelmor;
    ChangeRecorder recorder;
    yelmor.getSignals().parameterChanged.connect(&recorder, &ChangeRecorder::onChanged);

    // The depth's text shows the rate.
    yelmor.setFloatParameter(id(P::WowRate), 1.0f);
    EXPECT_TRUE(recorder.saw(P::WowMod));

    // Linked, the decoder follows the encoder.
    recorder.ids.clear();
    // The link is on by default, so this one write has to reach both types in every channel.
    yelmor.setIntParameter(id(P::NoiseReductionEncoder), 3);
    EXPECT_TRUE(recorder.saw(P::NoiseReductionDecoder));
    EXPECT_EQ(yelmor.getIntParameter(id(P::NoiseReductionDecoder)), 3);
    for (const YelmorChannel& channel : yelmor.getRenderState().channels)
        EXPECT_EQ(channel.decoderType, NoiseReductionType::TypeB);

    // The compander switch puts the stored types in force and takes them out again.
    recorder.ids.clear();
    yelmor.setBoolParameter(id(P::ApplyCompander), true);
    EXPECT_TRUE(recorder.saw(P::NoiseReductionEncoder));
    EXPECT_TRUE(recorder.saw(P::NoiseReductionDecoder));
    yelmor.setBoolParameter(id(P::ApplyCompander), false);
    // Reading back gives the type in force, so it is 0 here although 3 was chosen earlier.
    EXPECT_EQ(yelmor.getIntParameter(id(P::NoiseReductionEncoder)), 0);
    EXPECT_EQ(yelmor.getIntParameter(id(P::NoiseReductionDecoder)), 0);

    // With the compander off a chosen type is in force at once, until the switch moves.
    yelmor.setBoolParameter(id(P::NRLink), false);
    yelmor.setIntParameter(id(P::NoiseReductionEncoder), 2);
    EXPECT_EQ(yelmor.getRenderState().channels[0].encoderType, NoiseReductionType::TypeA);
    // The switch is already off, so it has to go on and off again to make a real change.
    yelmor.setBoolParameter(id(P::ApplyCompander), true);
    yelmor.setBoolParameter(id(P::ApplyCompander), false);
    EXPECT_EQ(yelmor.getRenderState().channels[0].encoderType, NoiseReductionType::None);
    EXPECT_EQ(yelmor.getRenderState().channels[0].decoderType, NoiseReductionType::None);
}
