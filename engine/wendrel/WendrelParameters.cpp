#include "engine/wendrel/WendrelParameters.h"

#include "engine/elements/Element.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterDescription.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/tape/NoiseReduction.h"
#include "engine/wendrel/WendrelState.h"

#include <boost/make_shared.hpp>

namespace zeq
{

namespace
{

using P = WendrelParam;

enum class Kind
{
    Float,
    Int,
    Bool
};

enum class Mapping
{
    Linear,
    Log,
    SyncLog
};

struct Row
{
    P parameter;
    const char* name;
    const char* display; // null: the name
    Kind kind;
    float defaultValue;
    float minimum;
    float maximum;
    ParameterUnit unit;
    Mapping mapping;
};

constexpr Row rows[wendrelParameterCount] = {
    {P::Fade, "Fade", nullptr, Kind::Float, 0.01f, 0.01f, 0.3f, NormalizedPercent, Mapping::Linear},
    {P::MaxRelativeDelay, "MaxRelativeDelay", "Flange Depth", Kind::Float, 0.005f, 0.001f, 0.015f, Seconds,
     Mapping::Log},
    {P::RelativeDelay, "RelativeDelay", "Manual Flange", Kind::Float, -1.0f, -1.0f, 1.0f, NormalizedPercent,
     Mapping::Linear},
    {P::Delay, "Delay", nullptr, Kind::Float, 0.016f, 0.002f, 1.0f, Seconds, Mapping::Log},
    {P::PhaseInvert, "PhaseInvert", "Phase Invert", Kind::Bool, 0, 0, 0, NoUnit, Mapping::Linear},
    {P::MagneticHardness, "MagneticHardness", "Magnetic Hardness", Kind::Float, 1.0f, 0.0f, 1.0f,
     NormalizedPercent, Mapping::Linear},
    {P::Hysteresis, "Hysteresis", "Magnetic Resistance", Kind::Float, 0.0f, 0.0f, 1.0f, NormalizedPercent,
     Mapping::Linear},
    {P::NoiseGain, "NoiseGain", "Noise Gain", Kind::Float, -80.0f, -80.0f, -20.0f, Decibels, Mapping::Linear},
    {P::Spacing, "Spacing", nullptr, Kind::Float, 0.0f, 0.0f, 1.0f, NormalizedPercent, Mapping::Linear},
    {P::Thickness, "Thickness", nullptr, Kind::Float, 0.0f, 0.0f, 1.0f, NormalizedPercent, Mapping::Linear},
    {P::Azimuth, "Azimuth", nullptr, Kind::Float, 0.0f, 0.0f, 1.0f, NormalizedPercent, Mapping::Linear},
    {P::TrackWidthRatio, "TrackWidthRatio", "Width", Kind::Float, 0.8f, 0.0f, 1.0f, NormalizedPercent,
     Mapping::Linear},
    {P::Speed, "Speed", "Tape Speed", Kind::Float, 1.0f, 0.0f, 1.3f, NormalizedPercent, Mapping::Linear},
    {P::WowMod, "WowMod", "Wow Depth", Kind::Float, 0.0f, 0.0f, 1.0f, NormalizedPercent, Mapping::Linear},
    {P::WowRate, "WowRate", "Wow Rate", Kind::Float, 0.1f, 0.1f, 1.5f, Hertz, Mapping::Log},
    {P::FlutterMod, "FlutterMod", "Flutter Depth", Kind::Float, 0.0f, 0.0f, 1.0f, NormalizedPercent,
     Mapping::Linear},
    {P::FlutterRate, "FlutterRate", "Flutter Rate", Kind::Float, 5.0f, 5.0f, 100.0f, Hertz, Mapping::Log},
    {P::NoiseMod, "NoiseMod", "Random Depth", Kind::Float, 0.0f, 0.0f, 1.0f, NormalizedPercent,
     Mapping::Linear},
    {P::NoiseRate, "NoiseRate", "Random Rate", Kind::Float, 10.0f, 0.1f, 100.0f, Hertz, Mapping::Log},
    {P::Feedback, "Feedback", nullptr, Kind::Float, 0.0f, 0.0f, 1.0f, NormalizedPercent, Mapping::Linear},
    {P::InputGain, "InputGain", "Input Gain", Kind::Float, 0.0f, -40.0f, 40.0f, Decibels, Mapping::Linear},
    {P::OutputGain, "OutputGain", "Output Gain", Kind::Float, 0.0f, -40.0f, 40.0f, Decibels, Mapping::Linear},
    {P::ApplyPlayheadFilter, "ApplyPlayheadFilter", "Apply Playback Filter", Kind::Bool, 1, 0, 0, NoUnit,
     Mapping::Linear},
    {P::NoiseReductionEncoder, "NoiseReductionEncoder", "Noise Reduction Encoder", Kind::Int, 0, 0, 3, NoUnit,
     Mapping::Linear},
    {P::NoiseReductionDecoder, "NoiseReductionDecoder", "Noise Reduction Decoder", Kind::Int, 0, 0, 3, NoUnit,
     Mapping::Linear},
    {P::FlangeMode, "FlangeMode", "Flange Mode", Kind::Int, 1, 0, 1, NoUnit, Mapping::Linear},
    {P::LFOFreq, "LFOFreq", "LFO Rate", Kind::Float, 0.1f, 0.01f, 10.0f, SyncHertz, Mapping::SyncLog},
    {P::LFOPhase, "LFOPhase", "LFO Phase", Kind::Float, 0.0f, -1.0f, 1.0f, NormalizedPercent,
     Mapping::Linear},
    {P::LFOShape, "LFOShape", "LFO Shape", Kind::Float, 0.0f, -0.99f, 0.99f, NormalizedPercent,
     Mapping::Linear},
    {P::LFOSymmetry, "LFOSymmetry", "LFO Symmetry", Kind::Float, 0.0f, -1.0f, 1.0f, NormalizedPercent,
     Mapping::Linear},
    {P::LFOSwing, "LFOSwing", "LFO Swing", Kind::Float, 0.0f, 0.0f, 1.0f, NormalizedPercent, Mapping::Linear},
    {P::ApplyRecordHead, "ApplyRecordHead", "Apply Tape Simulation", Kind::Bool, 1, 0, 0, NoUnit,
     Mapping::Linear},
    {P::ApplyTransport, "ApplyTransport", "Apply Transport Modulations", Kind::Bool, 1, 0, 0, NoUnit,
     Mapping::Linear},
    {P::Drive, "Drive", "Drive", Kind::Float, 0.0f, 0.0f, 40.0f, Decibels, Mapping::Linear},
    {P::NoiseSync, "NoiseSync", "Random Channel Unsync", Kind::Bool, 0, 0, 0, NoUnit, Mapping::Linear},
    {P::Mix, "Mix", nullptr, Kind::Float, 1.0f, 0.0f, 1.0f, NormalizedPercent, Mapping::Linear},
    {P::NRLink, "NRLink", "Link NR Encoder and Decoder", Kind::Bool, 1, 0, 0, NoUnit, Mapping::Linear},
    {P::DegradeDepth, "DegradeDepth", "Demagnetization Depth", Kind::Float, 0.0f, 0.0f, 1.0f,
     NormalizedPercent, Mapping::Linear},
    {P::DegradeRate, "DegradeRate", "Demagnetization Rate", Kind::Float, 10.0f, 5.0f, 50.0f, Hertz,
     Mapping::Log},
    {P::ApplyNoiseGate, "ApplyNoiseGate", "Apply Noise Gate", Kind::Bool, 1, 0, 0, NoUnit, Mapping::Linear},
    {P::ApplyCompander, "ApplyCompander", "Apply Compander", Kind::Bool, 0, 0, 0, NoUnit, Mapping::Linear},
    {P::ApplyFeedbackCompensation, "ApplyFeedbackCompensation", "Compensate Feedback", Kind::Bool, 1, 0, 0,
     NoUnit, Mapping::Linear},
    {P::ApplyLowLatency, "ApplyLowLatency", "Low Latency Mode", Kind::Bool, 0, 0, 0, NoUnit, Mapping::Linear},
    {P::OutputPad, "OutputPad", "Output Pad", Kind::Float, 0.0f, -15.0f, 15.0f, Decibels, Mapping::Linear},
};

constexpr bool rowsInOrder()
{
    for (std::size_t i = 0; i < wendrelParameterCount; ++i)
        if (static_cast<std::size_t>(rows[i].parameter) != i)
            return false;
    return true;
}
static_assert(rowsInOrder());

constexpr P localIndexTable[wendrelParameterCount] = {
    P::FlangeMode,
    P::LFOFreq,
    P::LFOPhase,
    P::LFOShape,
    P::LFOSymmetry,
    P::LFOSwing,
    P::RelativeDelay,
    P::MaxRelativeDelay,
    P::Delay,
    P::Fade,
    P::PhaseInvert,
    P::ApplyRecordHead,
    P::MagneticHardness,
    P::Hysteresis,
    P::NoiseGain,
    P::ApplyNoiseGate,
    P::DegradeDepth,
    P::DegradeRate,
    P::ApplyPlayheadFilter,
    P::Spacing,
    P::Thickness,
    P::Azimuth,
    P::TrackWidthRatio,
    P::Speed,
    P::ApplyTransport,
    P::ApplyLowLatency,
    P::WowMod,
    P::WowRate,
    P::FlutterMod,
    P::FlutterRate,
    P::NoiseSync,
    P::NoiseMod,
    P::NoiseRate,
    P::ApplyFeedbackCompensation,
    P::Feedback,
    P::InputGain,
    P::Drive,
    P::OutputGain,
    P::Mix,
    P::ApplyCompander,
    P::NRLink,
    P::NoiseReductionEncoder,
    P::NoiseReductionDecoder,
    P::OutputPad,
};

constinit std::array<unsigned, wendrelParameterCount> ids{};

boost::shared_ptr<ParameterMapper> makeMapper(const Row& row)
{
    const ParameterRange<float> range{row.minimum, row.maximum};
    switch (row.mapping)
    {
    case Mapping::Log:
        return boost::make_shared<LogMapper>(range, 0.0);
    case Mapping::SyncLog:
        return boost::make_shared<SyncLogMapper>(range, 0.0);
    default:
        return {};
    }
}

unsigned registerRow(ParameterRegistry& registry, const Row& row)
{
    const String name(row.name);
    switch (row.kind)
    {
    case Kind::Float:
    {
        const int option = row.mapping == Mapping::Linear ? 0 : 7;
        ParameterDescription<float> d(name, row.defaultValue, {row.minimum, row.maximum}, row.unit, option,
                                      makeMapper(row), false, false);
        if (row.display != nullptr)
            d.displayName = String(row.display);
        if (row.parameter == P::WowMod)
            d.formatter = [](const ParameterOwner* element, float v)
            {
                return wendrelWowDepthText(element, v);
            };
        return registry.registerFloat(d);
    }
    case Kind::Int:
    {
        ParameterDescription<int> d(
            name, static_cast<int>(row.defaultValue),
            ParameterRange<int>{static_cast<int>(row.minimum), static_cast<int>(row.maximum)}, NoUnit, 0,
            false, false);
        if (row.display != nullptr)
            d.displayName = String(row.display);
        d.tag = 4;
        if (row.parameter == P::FlangeMode)
            d.formatter = [](const ParameterOwner*, int v)
            {
                return flangeModeText(v);
            };
        else
            d.formatter = [](const ParameterOwner*, int v)
            {
                return noiseReductionTypeText(v);
            };
        return registry.registerInt(d);
    }
    case Kind::Bool:
    default:
    {
        ParameterDescription<bool> d(name, row.defaultValue != 0.0f, false, false);
        if (row.display != nullptr)
            d.displayName = String(row.display);
        return registry.registerBool(d);
    }
    }
}

} // namespace

const char* wendrelParameterName(WendrelParam parameter) noexcept
{
    const auto i = static_cast<std::size_t>(parameter);
    return i < wendrelParameterCount ? rows[i].name : "";
}

namespace
{
void registerWendrelTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    for (std::size_t i = 0; i < wendrelParameterCount; ++i)
        ids[i] = registerRow(registry, rows[i]);
}
} // namespace

ZEQ_PARAMETER_TABLE(WendrelProcessor, &registerWendrelTable);

void registerWendrelParameters()
{
    registerParameterTables();
}

unsigned wendrelParameterId(WendrelParam parameter) noexcept
{
    const auto i = static_cast<std::size_t>(parameter);
    if (i >= wendrelParameterCount)
        return 0;
    registerParameterTables();
    return ids[i];
}

WendrelParam wendrelParameterAtLocalIndex(std::size_t k) noexcept
{
    return k < wendrelParameterCount ? localIndexTable[k] : WendrelParam::OutputPad;
}

unsigned wendrelLocalIndexToId(unsigned index, unsigned first) noexcept
{
    if (first == 0 || index < first || index - first >= wendrelParameterCount)
        return index;
    return wendrelParameterId(localIndexTable[index - first]);
}

String noiseReductionTypeText(int value)
{
    return String(noiseReductionTypeName(value));
}

String flangeModeText(int value)
{
    switch (value)
    {
    case 0:
        return String("Manual");
    case 1:
        return String("LFO");
    default:
        return String("");
    }
}

String wendrelWowDepthText(float depth, float wowRate, float baseDelay)
{
    // Peak pitch deviation of a sine delay modulation: 2 pi f A (in cents: x 1200 / ln 2).
    const double cents = static_cast<double>(baseDelay) * static_cast<double>(wowRate) *
                         (0.3 * static_cast<double>(depth) * 10877.664340385265);
    return String::numberFloat(100.0f * depth, 2) + String("%") + String(" (\xE2\x89\x88 ") +
           String::numberFloat(static_cast<float>(cents), 0) + String(" cents)");
}

String wendrelWowDepthText(const ParameterOwner* owner, float depth)
{
    float rate = 0.1f;
    float baseDelay = WendrelStateData::normalBaseDelay;
    if (const auto* element = dynamic_cast<const Element*>(owner))
        rate = element->getFloatParameter(wendrelParameterId(WendrelParam::WowRate));
    if (owner != nullptr)
        if (const auto* state = dynamic_cast<const WendrelStateData*>(owner->getSharedState()))
            baseDelay = state->baseDelay;
    return wendrelWowDepthText(depth, rate, baseDelay);
}

} // namespace zeq
