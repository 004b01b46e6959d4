/*
 * Checks the flanger's parameter descriptions against a table written out by hand, and the texts
 * made from their values. The table, the local order and the exported names are joined at compile
 * time and handed as one type to the typed suite shared with the tape processors, which does the
 * comparing. The remaining tests call the text functions directly and through the registry, and
 * each registers the parameters first, so they don't depend on the order in which tests run.
 */
#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/wendrel/WendrelParameters.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "engine/wendrel/WendrelState.h"

#include "../tapeprocessor/TapeParameterSuite.h"
#include "tests/products/WendrelExportedNames.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace zeq;

namespace
{

using Expected = tapetest::ExpectedParameter;

// The table as the product documents it, row by row.
constexpr auto table = tapetest::joinRows(
    Expected{"Fade", "Fade", FloatKind, 0.01f, 0.01f, 0.3f, 2, 0, 0},
    Expected{"MaxRelativeDelay", "Flange Depth", FloatKind, 0.005f, 0.001f, 0.015f, 3, 7, 0},
    Expected{"RelativeDelay", "Manual Flange", FloatKind, -1.0f, -1.0f, 1.0f, 2, 0, 0},
    Expected{"Delay", "Delay", FloatKind, 0.016f, 0.002f, 1.0f, 3, 7, 0},
    Expected{"PhaseInvert", "Phase Invert", BoolKind, 0, 0, 0, 0, 0, 0}, tapetest::machineRows(0.0f, 1.5f),
    Expected{"Feedback", "Feedback", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0}, tapetest::inputGain,
    tapetest::outputGain, tapetest::playbackFilter, tapetest::encoder, tapetest::decoder,
    Expected{"FlangeMode", "Flange Mode", IntKind, 1, 0, 1, 0, 0, 4},
    Expected{"LFOFreq", "LFO Rate", FloatKind, 0.1f, 0.01f, 10.0f, 8, 7, 0},
    Expected{"LFOPhase", "LFO Phase", FloatKind, 0.0f, -1.0f, 1.0f, 2, 0, 0},
    Expected{"LFOShape", "LFO Shape", FloatKind, 0.0f, -0.99f, 0.99f, 2, 0, 0},
    Expected{"LFOSymmetry", "LFO Symmetry", FloatKind, 0.0f, -1.0f, 1.0f, 2, 0, 0},
    Expected{"LFOSwing", "LFO Swing", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0}, tapetest::recordHead,
    tapetest::transport, tapetest::drive, tapetest::noiseSync, tapetest::mix(1.0f), tapetest::nrLink,
    tapetest::degradeRows, tapetest::compander, tapetest::feedbackCompensation,
    tapetest::lowLatency("ApplyLowLatency"), tapetest::outputPad);

// The flange's controls first.
constexpr std::array flange{"FlangeMode",  "LFOFreq",  "LFOPhase",      "LFOShape",
                            "LFOSymmetry", "LFOSwing", "RelativeDelay", "MaxRelativeDelay",
                            "Delay",       "Fade",     "PhaseInvert"};
// These six names close the local order and so take the indices 38 (Mix) to 43 (OutputPad), which
// the processor tests use as numbers.
constexpr std::array mixStage{
    "Mix", "ApplyCompander", "NRLink", "NoiseReductionEncoder", "NoiseReductionDecoder", "OutputPad"};
// A name's position in the joined list is its local index, starting with FlangeMode at 0. Moving a
// name or a whole group shifts the index of everything after it.
constexpr auto localOrder = tapetest::joinNames(
    flange, tapetest::tapeStageOrder, std::array{"ApplyLowLatency"}, tapetest::transportOrder,
    std::array{"ApplyFeedbackCompensation", "Feedback"}, tapetest::gainStageOrder, mixStage);

// Its host order is the plug-in's.
struct WendrelParameterParts : TapeParameterPartsOf<TAPE_PARAMETER_FUNCTIONS(wendrel, Wendrel), table,
                                                    localOrder, ::wendreltest::exportedNames>
{
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Wendrel, TapeParameters, WendrelParameterParts);

// Values outside the list, such as mode 2 or type -1, must give an empty text instead of reading
// past the names.
TEST(WendrelParameters, ValueTexts)
{
    registerWendrelParameters();
    const char* names[] = {"None", "Basic PreEmphasis", "Type A", "Type B"};
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(noiseReductionTypeText(v), names[v]);
    EXPECT_EQ(flangeModeText(0), "Manual");
    EXPECT_EQ(flangeModeText(1), "LFO");
    EXPECT_TRUE(flangeModeText(2).isEmpty());
    EXPECT_TRUE(noiseReductionTypeText(-1).isEmpty());

    ParameterRegistry& registry = ParameterRegistry::instance();
    EXPECT_EQ(registry.findInt(wendrelParameterId(WendrelParam::FlangeMode)).valueToText(nullptr, 0),
              "Manual");
}

TEST(WendrelParameters, WowDepthTextShowsDepthAndCents)
{
    registerWendrelParameters();
    // 0.06 x 1 x 0.15 x 10877.66 = 97.9 cents.
    EXPECT_EQ(wendrelWowDepthText(0.5f, 1.0f, 0.06f), "50.00% (\xE2\x89\x88 98 cents)");
    // The cents scale with the base delay: 0.01 x 1 x 0.15 x 10877.66 = 16.3, shown as 16.
    EXPECT_EQ(wendrelWowDepthText(0.5f, 1.0f, 0.01f), "50.00% (\xE2\x89\x88 16 cents)");
    EXPECT_EQ(wendrelWowDepthText(0.0f, 1.5f, 0.06f), "0.00% (\xE2\x89\x88 0 cents)");
    // Without an element: the default rate and the normal base delay.
    const ParameterDescription<float>& d =
        ParameterRegistry::instance().findFloat(wendrelParameterId(WendrelParam::WowMod));
    // With a null element there is no rate or latency switch to ask, so the text has to match the
    // one for 0.1 Hz and 0.06 s.
    EXPECT_EQ(d.valueToText(nullptr, 1.0f), wendrelWowDepthText(1.0f, 0.1f, 0.06f));
}
