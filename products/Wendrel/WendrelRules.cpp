#include "products/Wendrel/WendrelRules.h"

#include <cstring>

namespace zeq
{

const std::array<WendrelParam, wendrelExportCount - 1>& wendrelExportOrder() noexcept
{
    using P = WendrelParam;
    static constexpr std::array<WendrelParam, wendrelExportCount - 1> order = {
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
        P::Delay,
        P::ApplyFeedbackCompensation,
        P::Feedback,
        P::Drive,
        P::InputGain,
        P::OutputGain,
        P::Mix,
        P::MaxRelativeDelay,
        P::RelativeDelay,
        P::Fade,
        P::PhaseInvert,
        P::FlangeMode,
        P::LFOFreq,
        P::LFOPhase,
        P::LFOShape,
        P::LFOSymmetry,
        P::LFOSwing,
        P::ApplyCompander,
        P::NoiseReductionEncoder,
        P::NoiseReductionDecoder,
        P::NRLink,
        P::OutputPad,
    };
    return order;
}

const char* wendrelExportName(std::size_t index) noexcept
{
    if (index == 0)
        return "SyncToHost";
    if (index >= wendrelExportCount)
        return nullptr;
    return wendrelParameterName(wendrelExportOrder()[index - 1]);
}

std::optional<int> wendrelLatencySamples(double sampleRate, bool lowLatency) noexcept
{
    if (!(sampleRate > 0.0))
        return std::nullopt;
    // 0.06 as its single-precision value, so 44.1 kHz gives 2646 as hosts expect.
    const double seconds = lowLatency ? 0.01 : double(0.06f);
    return int(float(sampleRate * seconds));
}

bool isWendrelLayoutSupported(const juce::AudioProcessor::BusesLayout& layout, bool standalone)
{
    const auto in =
        layout.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layout.getMainInputChannelSet();
    const auto out =
        layout.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layout.getMainOutputChannelSet();
    if (standalone)
        return out == in || in.isDisabled();
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    return (in == mono && (out == mono || out == stereo)) || (in == stereo && out == stereo);
}

void fillUncoveredChannels(float* const* channels, int inputs, int outputs, int frames) noexcept
{
    if (inputs >= outputs || frames <= 0)
        return;
    for (int c = inputs < 0 ? 0 : inputs; c < outputs; ++c)
        std::memset(channels[c], 0, size_t(frames) * sizeof(float));
    if (inputs == 1)
        std::memcpy(channels[1], channels[0], size_t(frames) * sizeof(float));
}

} // namespace zeq
