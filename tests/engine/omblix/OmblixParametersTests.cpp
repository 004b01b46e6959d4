#include "engine/elements/Element.h"
#include "engine/omblix/OmblixParameters.h"
#include "engine/omblix/OmblixProcessor.h"
#include "engine/parameters/ParameterRegistry.h"

#include "../tapeprocessor/TapeParameterSuite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

using namespace zeq;

namespace
{

using Expected = tapetest::ExpectedParameter;

// The table as the product documents it, row by row, in registration order.
const Expected table[] = {
    {"MagneticHardness", "Magnetic Hardness", FloatKind, 1.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Hysteresis", "Magnetic Resistance", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"NoiseGain", "Noise Gain", FloatKind, -80.0f, -80.0f, -20.0f, 9, 0, 0},
    {"Spacing", "Spacing", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Thickness", "Thickness", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Azimuth", "Azimuth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"TrackWidthRatio", "Width", FloatKind, 0.8f, 0.0f, 1.0f, 2, 0, 0},
    {"Speed", "Tape Speed", FloatKind, 1.0f, 0.0f, 1.3f, 2, 0, 0},
    {"WowMod", "Wow Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"WowRate", "Wow Rate", FloatKind, 0.1f, 0.1f, 5.0f, 7, 7, 0},
    {"FlutterMod", "Flutter Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"FlutterRate", "Flutter Rate", FloatKind, 5.0f, 5.0f, 100.0f, 7, 7, 0},
    {"NoiseMod", "Random Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"NoiseRate", "Random Rate", FloatKind, 10.0f, 0.1f, 100.0f, 7, 7, 0},
    {"Delay1", "Delay 1", FloatKind, 0.25f, 0.01f, 4.0f, 3, 7, 0},
    {"DelaySync1", "Delay 1 Sync", FloatKind, 1.0f, 1.0f, 16.0f, 0, 0, 0},
    {"Level1", "Level 1", FloatKind, 1.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Pan1", "Pan 1", FloatKind, 0.0f, -1.0f, 1.0f, 12, 0, 0},
    {"Delay2", "Delay 2", FloatKind, 0.5f, 0.01f, 4.0f, 3, 7, 0},
    {"DelaySync2", "Delay 2 Sync", FloatKind, 2.0f, 1.0f, 16.0f, 0, 0, 0},
    {"Level2", "Level 2", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Pan2", "Pan 2", FloatKind, 0.0f, -1.0f, 1.0f, 12, 0, 0},
    {"Delay3", "Delay 3", FloatKind, 0.75f, 0.01f, 4.0f, 3, 7, 0},
    {"DelaySync3", "Delay 3 Sync", FloatKind, 3.0f, 1.0f, 16.0f, 0, 0, 0},
    {"Level3", "Level 3", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Pan3", "Pan 3", FloatKind, 0.0f, -1.0f, 1.0f, 12, 0, 0},
    {"Delay4", "Delay 4", FloatKind, 1.0f, 0.01f, 4.0f, 3, 7, 0},
    {"DelaySync4", "Delay 4 Sync", FloatKind, 4.0f, 1.0f, 16.0f, 0, 0, 0},
    {"Level4", "Level 4", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Pan4", "Pan 4", FloatKind, 0.0f, -1.0f, 1.0f, 12, 0, 0},
    {"Feedback", "Feedback", FloatKind, 0.2f, 0.0f, 1.1f, 2, 0, 0},
    {"InputGain", "Input Gain", FloatKind, 0.0f, -40.0f, 40.0f, 9, 0, 0},
    {"OutputGain", "Output Gain", FloatKind, 0.0f, -40.0f, 40.0f, 9, 0, 0},
    {"Mix", "Mix", FloatKind, 0.3f, 0.0f, 1.0f, 2, 0, 0},
    {"ApplyPlayheadFilter", "Apply Playback Filter", BoolKind, 1, 0, 0, 0, 0, 0},
    {"NoiseReductionEncoder", "Noise Reduction Encoder", IntKind, 0, 0, 3, 0, 0, 4},
    {"NoiseReductionDecoder", "Noise Reduction Decoder", IntKind, 0, 0, 3, 0, 0, 4},
    {"FeedbackHead", "Feedback Head", IntKind, 4, 0, 4, 0, 0, 4},
    {"Multiplier", "Multiplier", FloatKind, 1.0f, 0.1f, 10.0f, 0, 7, 0},
    {"MultiplierSync", "Multiplier Sync", IntKind, 22, 0, 29, 0, 0, 0},
    {"PingPongMode", "Ping-Pong Mode", BoolKind, 0, 0, 0, 0, 0, 0},
    {"Spread", "Stereo Spread", FloatKind, -1.0f, -1.0f, 1.0f, 12, 0, 0},
    {"NRLink", "Link NR Encoder and Decoder", BoolKind, 1, 0, 0, 0, 0, 0},
    {"ApplyRecordHead", "Apply Tape Simulation", BoolKind, 1, 0, 0, 0, 0, 0},
    {"ApplyTransport", "Apply Transport Modulations", BoolKind, 1, 0, 0, 0, 0, 0},
    {"Drive", "Drive", FloatKind, 0.0f, 0.0f, 40.0f, 9, 0, 0},
    {"NoiseSync", "Random Channel Unsync", BoolKind, 0, 0, 0, 0, 0, 0},
    {"DegradeDepth", "Demagnetization Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"DegradeRate", "Demagnetization Rate", FloatKind, 10.0f, 5.0f, 50.0f, 7, 7, 0},
    {"ApplyNoiseGate", "Apply Noise Gate", BoolKind, 1, 0, 0, 0, 0, 0},
    {"ApplyCompander", "Apply Compander", BoolKind, 0, 0, 0, 0, 0, 0},
    {"ApplyFeedbackCompensation", "Compensate Feedback", BoolKind, 1, 0, 0, 0, 0, 0},
    {"OutputPad", "Output Pad", FloatKind, 0.0f, -15.0f, 15.0f, 9, 0, 0},
};

const char* const localOrder[] = {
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
    "WowMod",
    "WowRate",
    "FlutterMod",
    "FlutterRate",
    "NoiseSync",
    "NoiseMod",
    "NoiseRate",
    "PingPongMode",
    "Spread",
    "Delay1",
    "DelaySync1",
    "Level1",
    "Pan1",
    "Delay2",
    "DelaySync2",
    "Level2",
    "Pan2",
    "Delay3",
    "DelaySync3",
    "Level3",
    "Pan3",
    "Delay4",
    "DelaySync4",
    "Level4",
    "Pan4",
    "Multiplier",
    "MultiplierSync",
    "FeedbackHead",
    "Feedback",
    "ApplyFeedbackCompensation",
    "InputGain",
    "Drive",
    "OutputGain",
    "Mix",
    "ApplyCompander",
    "NoiseReductionEncoder",
    "NoiseReductionDecoder",
    "NRLink",
    "OutputPad",
};

// Host positions 1..53 ("SyncToHost" is 0).
const char* const hostOrder[] = {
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
    "WowMod",
    "WowRate",
    "FlutterMod",
    "FlutterRate",
    "NoiseSync",
    "NoiseMod",
    "NoiseRate",
    "PingPongMode",
    "Spread",
    "Delay1",
    "Delay2",
    "Delay3",
    "Delay4",
    "DelaySync1",
    "DelaySync2",
    "DelaySync3",
    "DelaySync4",
    "Level1",
    "Level2",
    "Level3",
    "Level4",
    "Pan1",
    "Pan2",
    "Pan3",
    "Pan4",
    "Multiplier",
    "MultiplierSync",
    "FeedbackHead",
    "Feedback",
    "ApplyFeedbackCompensation",
    "Drive",
    "InputGain",
    "OutputGain",
    "Mix",
    "ApplyCompander",
    "NoiseReductionEncoder",
    "NoiseReductionDecoder",
    "NRLink",
    "OutputPad",
};

static_assert(std::size(table) == omblixParameterCount && std::size(localOrder) == omblixParameterCount &&
              std::size(hostOrder) == omblixParameterCount);

struct OmblixParameterParts
    : TapeParameterPartsOf<OmblixProcessor, OmblixParam, omblixParameterCount, &registerOmblixParameters,
                           &omblixParameterId, &omblixParameterName, &omblixParameterAtLocalIndex,
                           &omblixLocalIndexToId, &omblixHostOrder, table, localOrder, hostOrder>
{
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Omblix, TapeParameters, OmblixParameterParts);

TEST(OmblixParameters, ValueTextsAndTheirReadings)
{
    registerOmblixParameters();
    ParameterRegistry& registry = ParameterRegistry::instance();
    const auto& encoder = registry.findInt(omblixParameterId(OmblixParam::NoiseReductionEncoder));
    const char* types[] = {"None", "Basic PreEmphasis", "Type A", "Type B"};
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(encoder.valueToText(nullptr, v), types[v]);
    const auto& head = registry.findInt(omblixParameterId(OmblixParam::FeedbackHead));
    const char* heads[] = {"Head 1", "Head 2", "Head 3", "Head 4", "Last"};
    for (int v = 0; v < 5; ++v)
        EXPECT_EQ(head.valueToText(nullptr, v), heads[v]);

    const auto& note = registry.findInt(omblixParameterId(OmblixParam::MultiplierSync));
    EXPECT_EQ(note.valueToText(nullptr, 16), "1/4");
    EXPECT_EQ(note.valueToText(nullptr, 22), "1/16");
    EXPECT_EQ(note.valueToText(nullptr, 29), "1/64 tri");
    int index = -1;
    EXPECT_TRUE(note.parser(nullptr, String("1/16"), index));
    EXPECT_EQ(index, 22);
    index = -1;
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
    for (const Reading r : {Reading{"2.5", true, 2.5f}, Reading{"x 2.50", true, 2.5f},
                            Reading{"X 2.50", false, 0}, Reading{"x", false, 0}})
    {
        float v = -1.0f;
        EXPECT_EQ(multiplier.parser(nullptr, String(r.text), v), r.ok) << r.text;
        EXPECT_EQ(v, r.ok ? r.value : -1.0f) << r.text;
    }
}
