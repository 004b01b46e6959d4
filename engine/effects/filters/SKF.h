#pragma once

#include "engine/effects/filters/KeyTrackedFilter.h"

#include <array>
#include <cstdint>

namespace zeq
{

// "Sallen-Key Filter": the two capacitor voltages of a second-order Sallen-Key low-pass whose
// amplifier (gain K) saturates at two rails, simulated per channel at two trapezoidal sub-steps
// per sample. "Soft" outputs the amplifier's input, "Hard" its output clipped at the rails over K
// (anti-aliased through the clip's antiderivative). Older files held the rails as
// "PositiveSaturation" and "NegativeSaturation".
class SKF : public KeyTrackedFilter<SKF, 6>
{
public:
    enum Output : std::int32_t
    {
        Soft = 0,
        Hard = 1
    };

    struct Channel
    {
        // One sample in, one out.
        float process(float a) noexcept;
        // Empties the capacitors and the last input.
        void clear() noexcept;

        double cutoff = 1000.0;
        double q = 1.0;
        double upperRail = 5.0;
        double lowerRail = -5.0;
        std::int32_t output = Soft;
        double x1 = 0.0;
        double x2 = 0.0;
        double prevInput = 0.0;
        double gain = 0.0;
        double stepConstant = 0.0;
    };

    class State : public ChannelFilterState<State, Channel>
    {
    public:
        using ChannelFilterState::ChannelFilterState;

        // Every channel's rails, gain and step constant from the values; clears dirty.
        void updateCoefficients() noexcept;

        float saturationRange = 15.0f;
        float saturationBias = 0.0f;
        std::int32_t output = Soft;
    };

    static constexpr int currentVersion = 1;

    explicit SKF(const String& name = String(""));
    ~SKF() override;

    static unsigned saturationRangeId();
    static unsigned saturationBiasId();
    static unsigned outputId();

    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
