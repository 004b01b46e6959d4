#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/wendrel/WendrelParameters.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "engine/wendrel/WendrelState.h"

#include "../tapeprocessor/TapeParameterSuite.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using namespace zeq;

namespace
{

using Expected = tapetest::ExpectedParameter;

// The table as the product documents it, row by row.
const Expected table[] = {
    {"Fade", "Fade", FloatKind, 0.01f, 0.01f, 0.3f, 2, 0, 0},
    {"MaxRelativeDelay", "Flange Depth", FloatKind, 0.005f, 0.001f, 0.015f, 3, 7, 0},
    {"RelativeDelay", "Manual Flange", FloatKind, -1.0f, -1.0f, 1.0f, 2, 0, 0},
    {"Delay", "Delay", FloatKind, 0.016f, 0.002f, 1.0f, 3, 7, 0},
    {"PhaseInvert", "Phase Invert", BoolKind, 0, 0, 0, 0, 0, 0},
    {"MagneticHardness", "Magnetic Hardness", FloatKind, 1.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Hysteresis", "Magnetic Resistance", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"NoiseGain", "Noise Gain", FloatKind, -80.0f, -80.0f, -20.0f, 9, 0, 0},
    {"Spacing", "Spacing", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Thickness", "Thickness", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Azimuth", "Azimuth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"TrackWidthRatio", "Width", FloatKind, 0.8f, 0.0f, 1.0f, 2, 0, 0},
    {"Speed", "Tape Speed", FloatKind, 1.0f, 0.0f, 1.3f, 2, 0, 0},
    {"WowMod", "Wow Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"WowRate", "Wow Rate", FloatKind, 0.1f, 0.1f, 1.5f, 7, 7, 0},
    {"FlutterMod", "Flutter Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"FlutterRate", "Flutter Rate", FloatKind, 5.0f, 5.0f, 100.0f, 7, 7, 0},
    {"NoiseMod", "Random Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"NoiseRate", "Random Rate", FloatKind, 10.0f, 0.1f, 100.0f, 7, 7, 0},
    {"Feedback", "Feedback", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"InputGain", "Input Gain", FloatKind, 0.0f, -40.0f, 40.0f, 9, 0, 0},
    {"OutputGain", "Output Gain", FloatKind, 0.0f, -40.0f, 40.0f, 9, 0, 0},
    {"ApplyPlayheadFilter", "Apply Playback Filter", BoolKind, 1, 0, 0, 0, 0, 0},
    {"NoiseReductionEncoder", "Noise Reduction Encoder", IntKind, 0, 0, 3, 0, 0, 4},
    {"NoiseReductionDecoder", "Noise Reduction Decoder", IntKind, 0, 0, 3, 0, 0, 4},
    {"FlangeMode", "Flange Mode", IntKind, 1, 0, 1, 0, 0, 4},
    {"LFOFreq", "LFO Rate", FloatKind, 0.1f, 0.01f, 10.0f, 8, 7, 0},
    {"LFOPhase", "LFO Phase", FloatKind, 0.0f, -1.0f, 1.0f, 2, 0, 0},
    {"LFOShape", "LFO Shape", FloatKind, 0.0f, -0.99f, 0.99f, 2, 0, 0},
    {"LFOSymmetry", "LFO Symmetry", FloatKind, 0.0f, -1.0f, 1.0f, 2, 0, 0},
    {"LFOSwing", "LFO Swing", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"ApplyRecordHead", "Apply Tape Simulation", BoolKind, 1, 0, 0, 0, 0, 0},
    {"ApplyTransport", "Apply Transport Modulations", BoolKind, 1, 0, 0, 0, 0, 0},
    {"Drive", "Drive", FloatKind, 0.0f, 0.0f, 40.0f, 9, 0, 0},
    {"NoiseSync", "Random Channel Unsync", BoolKind, 0, 0, 0, 0, 0, 0},
    {"Mix", "Mix", FloatKind, 1.0f, 0.0f, 1.0f, 2, 0, 0},
    {"NRLink", "Link NR Encoder and Decoder", BoolKind, 1, 0, 0, 0, 0, 0},
    {"DegradeDepth", "Demagnetization Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"DegradeRate", "Demagnetization Rate", FloatKind, 10.0f, 5.0f, 50.0f, 7, 7, 0},
    {"ApplyNoiseGate", "Apply Noise Gate", BoolKind, 1, 0, 0, 0, 0, 0},
    {"ApplyCompander", "Apply Compander", BoolKind, 0, 0, 0, 0, 0, 0},
    {"ApplyFeedbackCompensation", "Compensate Feedback", BoolKind, 1, 0, 0, 0, 0, 0},
    {"ApplyLowLatency", "Low Latency Mode", BoolKind, 0, 0, 0, 0, 0, 0},
    {"OutputPad", "Output Pad", FloatKind, 0.0f, -15.0f, 15.0f, 9, 0, 0},
};

const char* const localOrder[] = {
    "FlangeMode",
    "LFOFreq",
    "LFOPhase",
    "LFOShape",
    "LFOSymmetry",
    "LFOSwing",
    "RelativeDelay",
    "MaxRelativeDelay",
    "Delay",
    "Fade",
    "PhaseInvert",
    "ApplyRecordHead",
    "MagneticHardness",
    "Hysteresis",
    "NoiseGain",
    "ApplyNoiseGate",
    "DegradeDepth",
    "DegradeRate",
    "ApplyPlayheadFilter",
    "Spacing",
    "Thickness",
    "Azimuth",
    "TrackWidthRatio",
    "Speed",
    "ApplyTransport",
    "ApplyLowLatency",
    "WowMod",
    "WowRate",
    "FlutterMod",
    "FlutterRate",
    "NoiseSync",
    "NoiseMod",
    "NoiseRate",
    "ApplyFeedbackCompensation",
    "Feedback",
    "InputGain",
    "Drive",
    "OutputGain",
    "Mix",
    "ApplyCompander",
    "NRLink",
    "NoiseReductionEncoder",
    "NoiseReductionDecoder",
    "OutputPad",
};

// Its host order is the plug-in's, which the product's tests check.
static_assert(std::size(table) == wendrelParameterCount && std::size(localOrder) == wendrelParameterCount);

struct WendrelParameterParts
    : TapeParameterPartsOf<WendrelProcessor, WendrelParam, wendrelParameterCount, &registerWendrelParameters,
                           &wendrelParameterId, &wendrelParameterName, &wendrelParameterAtLocalIndex,
                           &wendrelLocalIndexToId, &wendrelHostOrder, table, localOrder, nullptr>
{
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Wendrel, TapeParameters, WendrelParameterParts);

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
    EXPECT_EQ(
        registry.findInt(wendrelParameterId(WendrelParam::NoiseReductionDecoder)).valueToText(nullptr, 3),
        "Type B");
    EXPECT_EQ(registry.findInt(wendrelParameterId(WendrelParam::FlangeMode)).valueToText(nullptr, 0),
              "Manual");
}

TEST(WendrelParameters, WowDepthTextShowsDepthAndCents)
{
    registerWendrelParameters();
    // 0.06 x 1 x 0.15 x 10877.66 = 97.9 cents.
    EXPECT_EQ(wendrelWowDepthText(0.5f, 1.0f, 0.06f), "50.00% (\xE2\x89\x88 98 cents)");
    EXPECT_EQ(wendrelWowDepthText(0.5f, 1.0f, 0.01f), "50.00% (\xE2\x89\x88 16 cents)");
    EXPECT_EQ(wendrelWowDepthText(0.0f, 1.5f, 0.06f), "0.00% (\xE2\x89\x88 0 cents)");
    // Without an element: the default rate and the normal base delay.
    const ParameterDescription<float>& d =
        ParameterRegistry::instance().findFloat(wendrelParameterId(WendrelParam::WowMod));
    EXPECT_EQ(d.valueToText(nullptr, 1.0f), wendrelWowDepthText(1.0f, 0.1f, 0.06f));
}
