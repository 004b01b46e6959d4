#include "../tapeprocessor/TapeParameterSuite.h"
#include "YelmorTestRig.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/yelmor/YelmorParameters.h"
#include "engine/yelmor/YelmorProcessor.h"
#include "utils/signals/Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

using namespace zeq;
using yelmortest::id;
using P = YelmorParam;

namespace
{

using Expected = tapetest::ExpectedParameter;

// The table as the product documents it, row by row in registration order.
const Expected table[] = {
    {"MagneticHardness", "Magnetic Hardness", FloatKind, 1.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Hysteresis", "Magnetic Resistance", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"NoiseGain", "Noise Gain", FloatKind, -80.0f, -80.0f, -20.0f, 9, 0, 0},
    {"Spacing", "Spacing", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Thickness", "Thickness", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"Azimuth", "Azimuth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"TrackWidthRatio", "Width", FloatKind, 0.8f, 0.0f, 1.0f, 2, 0, 0},
    {"Speed", "Tape Speed", FloatKind, 1.0f, 0.0f, 1.3f, 2, 0, 0},
    {"WowMod", "Wow Depth", FloatKind, 0.1f, 0.0f, 1.0f, 2, 0, 0},
    {"WowRate", "Wow Rate", FloatKind, 0.1f, 0.1f, 1.5f, 7, 7, 0},
    {"FlutterMod", "Flutter Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"FlutterRate", "Flutter Rate", FloatKind, 5.0f, 5.0f, 100.0f, 7, 7, 0},
    {"NoiseMod", "Random Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"NoiseRate", "Random Rate", FloatKind, 10.0f, 0.1f, 100.0f, 7, 7, 0},
    {"InputGain", "Input Gain", FloatKind, 0.0f, -40.0f, 40.0f, 9, 0, 0},
    {"OutputGain", "Output Gain", FloatKind, 0.0f, -40.0f, 40.0f, 9, 0, 0},
    {"ApplyPlayheadFilter", "Apply Playback Filter", BoolKind, 1, 0, 0, 0, 0, 0},
    {"NoiseReductionEncoder", "Noise Reduction Encoder", IntKind, 0, 0, 3, 0, 0, 4},
    {"NoiseReductionDecoder", "Noise Reduction Decoder", IntKind, 0, 0, 3, 0, 0, 4},
    {"ApplyRecordHead", "Apply Tape Simulation", BoolKind, 1, 0, 0, 0, 0, 0},
    {"ApplyTransport", "Apply Transport Modulations", BoolKind, 1, 0, 0, 0, 0, 0},
    {"Mix", "Mix", FloatKind, 1.0f, 0.0f, 1.0f, 2, 0, 0},
    {"NRLink", "Link NR Encoder and Decoder", BoolKind, 1, 0, 0, 0, 0, 0},
    {"Drive", "Drive", FloatKind, 0.0f, 0.0f, 40.0f, 9, 0, 0},
    {"NoiseSync", "Random Channel Unsync", BoolKind, 0, 0, 0, 0, 0, 0},
    {"DegradeDepth", "Demagnetization Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"DegradeRate", "Demagnetization Rate", FloatKind, 10.0f, 5.0f, 50.0f, 7, 7, 0},
    {"ApplyNoiseGate", "Apply Noise Gate", BoolKind, 1, 0, 0, 0, 0, 0},
    {"Voices", "Voices", IntKind, 8, 2, 8, 0, 0, 0},
    {"Feedback", "Feedback", FloatKind, 0.0f, -1.0f, 1.0f, 2, 0, 0},
    {"Delay", "Delay", FloatKind, 0.001f, 0.001f, 0.01f, 3, 7, 0},
    {"Spread", "Stereo Spread", FloatKind, 1.0f, 0.0f, 1.0f, 2, 0, 0},
    {"ApplyCompander", "Apply Compander", BoolKind, 0, 0, 0, 0, 0, 0},
    {"ApplyFeedbackCompensation", "Compensate Feedback", BoolKind, 1, 0, 0, 0, 0, 0},
    {"LowLatencyMode", "Low Latency Mode", BoolKind, 0, 0, 0, 0, 0, 0},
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
    "LowLatencyMode",
    "WowMod",
    "WowRate",
    "FlutterMod",
    "FlutterRate",
    "NoiseSync",
    "NoiseMod",
    "NoiseRate",
    "InputGain",
    "Drive",
    "OutputGain",
    "NRLink",
    "NoiseReductionEncoder",
    "NoiseReductionDecoder",
    "Mix",
    "Voices",
    "Feedback",
    "ApplyFeedbackCompensation",
    "Delay",
    "Spread",
    "ApplyCompander",
    "OutputPad",
};

// The product's host order.
const char* const hostOrder[] = {
    "ApplyRecordHead",
    "MagneticHardness",
    "Hysteresis",
    "DegradeDepth",
    "DegradeRate",
    "NoiseGain",
    "ApplyNoiseGate",
    "ApplyPlayheadFilter",
    "Spacing",
    "Thickness",
    "Azimuth",
    "TrackWidthRatio",
    "Speed",
    "ApplyTransport",
    "LowLatencyMode",
    "WowMod",
    "WowRate",
    "FlutterMod",
    "FlutterRate",
    "NoiseSync",
    "NoiseMod",
    "NoiseRate",
    "Drive",
    "InputGain",
    "OutputGain",
    "Mix",
    "NoiseReductionEncoder",
    "NoiseReductionDecoder",
    "NRLink",
    "Voices",
    "Feedback",
    "ApplyFeedbackCompensation",
    "Delay",
    "Spread",
    "ApplyCompander",
    "OutputPad",
};

static_assert(std::size(table) == yelmorParameterCount && std::size(localOrder) == yelmorParameterCount &&
              std::size(hostOrder) == yelmorParameterCount);

struct YelmorParameterParts
    : TapeParameterPartsOf<YelmorProcessor, YelmorParam, yelmorParameterCount, &registerYelmorParameters,
                           &yelmorParameterId, &yelmorParameterName, &yelmorParameterAtLocalIndex,
                           &yelmorLocalIndexToId, &yelmorHostOrder, table, localOrder, hostOrder>
{
};

struct ChangeRecorder : Trackable
{
    void onChanged(const Element&, unsigned int parameter) { ids.push_back(parameter); }
    bool saw(P p) const { return std::find(ids.begin(), ids.end(), id(p)) != ids.end(); }
    std::vector<unsigned> ids;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Yelmor, TapeParameters, YelmorParameterParts);

TEST(YelmorParameters, TheTableHoldsTwentyFourFloatsNineSwitchesAndThreeChoices)
{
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
    const char* const types[] = {"None", "Basic PreEmphasis", "Type A", "Type B"};
    for (P p : {P::NoiseReductionEncoder, P::NoiseReductionDecoder})
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(registry.findInt(id(p)).valueToText(&yelmor, v), types[v]);
    EXPECT_EQ(registry.findInt(id(P::Voices)).valueToText(&yelmor, 5), "5");

    // The depth with one decimal and the pitch swing of a head at the base delay.
    const auto& wow = registry.findFloat(id(P::WowMod));
    EXPECT_EQ(wow.valueToText(&yelmor, 0.1f), "10.0% (\xE2\x89\x88 2 cts)");
    yelmor.setFloatParameter(id(P::WowRate), 1.5f);
    EXPECT_EQ(wow.valueToText(&yelmor, 0.5f), "50.0% (\xE2\x89\x88 147 cts)");
    yelmor.setFloatParameter(id(P::WowRate), 0.1f);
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
    EXPECT_EQ(yelmor.getIntParameter(id(P::NoiseReductionEncoder)), 0);
    EXPECT_EQ(yelmor.getIntParameter(id(P::NoiseReductionDecoder)), 0);

    // With the compander off a chosen type is in force at once, until the switch moves.
    yelmor.setBoolParameter(id(P::NRLink), false);
    yelmor.setIntParameter(id(P::NoiseReductionEncoder), 2);
    EXPECT_EQ(yelmor.getRenderState().channels[0].encoderType, NoiseReductionType::TypeA);
    yelmor.setBoolParameter(id(P::ApplyCompander), true);
    yelmor.setBoolParameter(id(P::ApplyCompander), false);
    EXPECT_EQ(yelmor.getRenderState().channels[0].encoderType, NoiseReductionType::None);
    EXPECT_EQ(yelmor.getRenderState().channels[0].decoderType, NoiseReductionType::None);
}
