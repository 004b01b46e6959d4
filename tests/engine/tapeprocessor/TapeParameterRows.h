#pragma once

// A tape product's parameter table as the product documents it, one row per parameter, the rows
// and orders the products document alike, and the check of a registered description against its
// row.

#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>

namespace tapetest
{

struct ExpectedParameter
{
    const char* name;
    const char* display;
    zeq::ParameterKind kind;
    float defaultValue;
    float minimum;
    float maximum;
    int unit;
    int displayOption;
    int tag;
};

namespace joining
{
template <class Item, class Part> inline constexpr std::size_t itemsIn = 1;
template <class Item, std::size_t N> inline constexpr std::size_t itemsIn<Item, std::array<Item, N>> = N;

template <class Item, std::size_t N>
constexpr void append(Item* to, std::size_t& at, const std::array<Item, N>& part)
{
    for (const Item& item : part)
        to[at++] = item;
}
template <class Item> constexpr void append(Item* to, std::size_t& at, const Item& item)
{
    to[at++] = item;
}
} // namespace joining

// One list from its parts in order: single items and arrays of them.
template <class Item, class... Parts> constexpr auto join(const Parts&... parts)
{
    std::array<Item, (joining::itemsIn<Item, Parts> + ...)> joined{};
    std::size_t at = 0;
    (joining::append<Item>(joined.data(), at, parts), ...);
    return joined;
}
template <class... Parts> constexpr auto joinRows(const Parts&... parts)
{
    return join<ExpectedParameter>(parts...);
}
template <class... Parts> constexpr auto joinNames(const Parts&... parts)
{
    return join<const char*>(parts...);
}

// The names of rows, in their order.
template <std::size_t N>
constexpr std::array<const char*, N> namesOf(const std::array<ExpectedParameter, N>& rows)
{
    std::array<const char*, N> names{};
    for (std::size_t i = 0; i < N; ++i)
        names[i] = rows[i].name;
    return names;
}

using zeq::BoolKind;
using zeq::FloatKind;
using zeq::IntKind;

// The tape machine's rows, registered together in this order by every product, with the
// product's wow depth default and wow rate maximum.
constexpr std::array<ExpectedParameter, 14> machineRows(float wowDepth, float wowRateMaximum)
{
    return {{
        {"MagneticHardness", "Magnetic Hardness", FloatKind, 1.0f, 0.0f, 1.0f, 2, 0, 0},
        {"Hysteresis", "Magnetic Resistance", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
        {"NoiseGain", "Noise Gain", FloatKind, -80.0f, -80.0f, -20.0f, 9, 0, 0},
        {"Spacing", "Spacing", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
        {"Thickness", "Thickness", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
        {"Azimuth", "Azimuth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
        {"TrackWidthRatio", "Width", FloatKind, 0.8f, 0.0f, 1.0f, 2, 0, 0},
        {"Speed", "Tape Speed", FloatKind, 1.0f, 0.0f, 1.3f, 2, 0, 0},
        {"WowMod", "Wow Depth", FloatKind, wowDepth, 0.0f, 1.0f, 2, 0, 0},
        {"WowRate", "Wow Rate", FloatKind, 0.1f, 0.1f, wowRateMaximum, 7, 7, 0},
        {"FlutterMod", "Flutter Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
        {"FlutterRate", "Flutter Rate", FloatKind, 5.0f, 5.0f, 100.0f, 7, 7, 0},
        {"NoiseMod", "Random Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
        {"NoiseRate", "Random Rate", FloatKind, 10.0f, 0.1f, 100.0f, 7, 7, 0},
    }};
}

// The demagnetisation rows, registered together in this order by every product.
inline constexpr std::array<ExpectedParameter, 3> degradeRows{{
    {"DegradeDepth", "Demagnetization Depth", FloatKind, 0.0f, 0.0f, 1.0f, 2, 0, 0},
    {"DegradeRate", "Demagnetization Rate", FloatKind, 10.0f, 5.0f, 50.0f, 7, 7, 0},
    {"ApplyNoiseGate", "Apply Noise Gate", BoolKind, 1, 0, 0, 0, 0, 0},
}};

// Rows every product has, alike.
inline constexpr ExpectedParameter inputGain{
    "InputGain", "Input Gain", FloatKind, 0.0f, -40.0f, 40.0f, 9, 0, 0};
inline constexpr ExpectedParameter outputGain{
    "OutputGain", "Output Gain", FloatKind, 0.0f, -40.0f, 40.0f, 9, 0, 0};
inline constexpr ExpectedParameter playbackFilter{
    "ApplyPlayheadFilter", "Apply Playback Filter", BoolKind, 1, 0, 0, 0, 0, 0};
inline constexpr ExpectedParameter encoder{
    "NoiseReductionEncoder", "Noise Reduction Encoder", IntKind, 0, 0, 3, 0, 0, 4};
inline constexpr ExpectedParameter decoder{
    "NoiseReductionDecoder", "Noise Reduction Decoder", IntKind, 0, 0, 3, 0, 0, 4};
inline constexpr ExpectedParameter recordHead{
    "ApplyRecordHead", "Apply Tape Simulation", BoolKind, 1, 0, 0, 0, 0, 0};
inline constexpr ExpectedParameter transport{
    "ApplyTransport", "Apply Transport Modulations", BoolKind, 1, 0, 0, 0, 0, 0};
inline constexpr ExpectedParameter drive{"Drive", "Drive", FloatKind, 0.0f, 0.0f, 40.0f, 9, 0, 0};
inline constexpr ExpectedParameter noiseSync{
    "NoiseSync", "Random Channel Unsync", BoolKind, 0, 0, 0, 0, 0, 0};
inline constexpr ExpectedParameter nrLink{"NRLink", "Link NR Encoder and Decoder", BoolKind, 1, 0, 0, 0, 0,
                                          0};
inline constexpr ExpectedParameter compander{"ApplyCompander", "Apply Compander", BoolKind, 0, 0, 0, 0, 0, 0};
inline constexpr ExpectedParameter feedbackCompensation{
    "ApplyFeedbackCompensation", "Compensate Feedback", BoolKind, 1, 0, 0, 0, 0, 0};
inline constexpr ExpectedParameter outputPad{
    "OutputPad", "Output Pad", FloatKind, 0.0f, -15.0f, 15.0f, 9, 0, 0};
constexpr ExpectedParameter mix(float defaultValue)
{
    return {"Mix", "Mix", FloatKind, defaultValue, 0.0f, 1.0f, 2, 0, 0};
}
constexpr ExpectedParameter lowLatency(const char* name)
{
    return {name, "Low Latency Mode", BoolKind, 0, 0, 0, 0, 0, 0};
}

// The signal path's rows of the products that register them right after the tape machine's.
inline constexpr std::array<ExpectedParameter, 11> signalPathRows{
    inputGain, outputGain, playbackFilter, encoder, decoder,  recordHead,
    transport, mix(1.0f),  nrLink,         drive,   noiseSync};

// Runs of the local and host orders every product has: the tape stages from the simulation switch
// to the transport switch, and the transport's depths and rates from the wow depth on.
inline constexpr std::array tapeStageOrder{
    "ApplyRecordHead", "MagneticHardness",    "Hysteresis", "NoiseGain", "ApplyNoiseGate", "DegradeDepth",
    "DegradeRate",     "ApplyPlayheadFilter", "Spacing",    "Thickness", "Azimuth",        "TrackWidthRatio",
    "Speed",           "ApplyTransport"};
// The gains' run of every product's local order.
inline constexpr std::array gainStageOrder{"InputGain", "Drive", "OutputGain"};
inline constexpr std::array transportOrder{"WowMod",    "WowRate",  "FlutterMod", "FlutterRate",
                                           "NoiseSync", "NoiseMod", "NoiseRate"};

// Name, kind, display name, default, range, unit, display option and tag; saved and modulable;
// float rows map the middle of the normalised range linearly, or geometrically for display
// option 7 (logarithmic).
inline void expectRegisteredAs(const ExpectedParameter& e, unsigned id)
{
    using namespace zeq;
    ParameterRegistry& registry = ParameterRegistry::instance();
    EXPECT_EQ(registry.getName(id), e.name);
    ASSERT_EQ(registry.getKind(id), e.kind);
    EXPECT_EQ(registry.getDisplayName(id), e.display);
    if (e.kind == FloatKind)
    {
        const ParameterDescription<float>& d = registry.findFloat(id);
        EXPECT_EQ(d.defaultValue, e.defaultValue);
        EXPECT_EQ(d.minimum, e.minimum);
        EXPECT_EQ(d.maximum, e.maximum);
        EXPECT_EQ(static_cast<int>(d.unit), e.unit);
        EXPECT_EQ(d.displayOption, e.displayOption);
        EXPECT_EQ(d.tag, e.tag);
        EXPECT_TRUE(d.isSaved());
        EXPECT_TRUE(d.isModulable());
        EXPECT_FALSE(d.isElementLevel());
        float mid = 0.5f;
        d.mapNormalized(nullptr, mid);
        if (e.displayOption == 7)
            EXPECT_NEAR(mid, std::sqrt(e.minimum * e.maximum), 1e-4f * e.maximum);
        else
            EXPECT_NEAR(mid, 0.5f * (e.minimum + e.maximum), 1e-5f * (1.0f + std::fabs(e.maximum)));
    }
    else if (e.kind == IntKind)
    {
        const ParameterDescription<int>& d = registry.findInt(id);
        EXPECT_EQ(d.defaultValue, static_cast<int>(e.defaultValue));
        EXPECT_EQ(d.minimum, static_cast<int>(e.minimum));
        EXPECT_EQ(d.maximum, static_cast<int>(e.maximum));
        EXPECT_EQ(static_cast<int>(d.unit), e.unit);
        EXPECT_EQ(d.displayOption, e.displayOption);
        EXPECT_EQ(d.tag, e.tag);
        EXPECT_TRUE(d.isSaved());
        EXPECT_TRUE(d.isModulable());
    }
    else
    {
        const ParameterDescription<bool>& d = registry.findBool(id);
        EXPECT_EQ(d.defaultValue, e.defaultValue != 0.0f);
        EXPECT_TRUE(d.isSaved());
        EXPECT_TRUE(d.isModulable());
    }
}

} // namespace tapetest
