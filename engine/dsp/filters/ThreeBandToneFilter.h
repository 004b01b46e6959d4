#pragma once

#include "engine/dsp/filters/Biquad.h"
#include "engine/dsp/filters/SmoothedBiquad.h"

#include <cstdint>

namespace zeq
{

// A one-section tone control: one gain below a low transition, one between the transitions and
// one above the high transition, as two first-order shelves multiplied into one biquad.
class ThreeBandToneFilter
{
public:
    struct Settings
    {
        float lowGainDb = 0.0f;      // at DC
        float midGainDb = 0.0f;      // between the transitions
        float highGainDb = 0.0f;     // at Nyquist
        float lowFrequency = 0.1f;   // low transition, f / sample rate
        float highFrequency = 0.4f;  // high transition, f / sample rate
    };

    ThreeBandToneFilter() = default;

    // Takes effect on the next sample, without a glide. Transitions at or beyond Nyquist (or at
    // or below DC) are designed just inside the band; the settings keep the values as given.
    void set(const Settings& newSettings);
    void reset() { filter.reset(); }
    void process(float* buffer, std::uint32_t count) { filter.process(buffer, count); }

    const Settings& getSettings() const { return settings; }
    const BiquadCoeffs& getCoefficients() const { return filter.getCoefficients(); }

    // The section the settings give.
    static BiquadCoeffs design(const Settings& settings);

private:
    Settings settings;
    SmoothedBiquad filter;
};

} // namespace zeq
