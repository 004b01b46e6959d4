#pragma once

#include <cstdint>

namespace zeq
{

// Rational approximation of tanh that the drive mode applies to both integrator states:
// s (s^2 + 27) / (9 s^2 + 27).
float saturateState(float s) noexcept;

// Two-integrator state-variable filter with trapezoidal integration, one per channel. Its
// outputs are the analog prototype's low-, band- and high-pass 1 / D, s / D and s^2 / D with
// D = s^2 + 2 k s + 1, s = j tan(pi f / rate) / g, and their sums.
class SvfCore
{
public:
    enum Output : int
    {
        LowPass = 0,
        BandPass = 1,
        HighPass = 2,
        LowMinusHigh = 3,
        LowPlusHigh = 4,
    };

    SvfCore() = default;

    void reset() noexcept
    {
        s1 = 0.0f;
        s2 = 0.0f;
    }
    // Resonance 0..1; 1 is the undamped filter.
    void setResonance(float resonance) noexcept { k = 1.0f - resonance; }
    // Keeps the cutoff as given; g is designed no higher than just below Nyquist (a negative or
    // NaN cutoff counts as 0), so the filter stays stable at every setting.
    void setCutoff(float frequency, float sampleRate) noexcept;
    // In place. Types other than 1..4 give the low-pass; drive mode 1 saturates the states.
    void process(float* buffer, std::uint32_t n, int type, int driveMode) noexcept;

    float getDamping() const noexcept { return k; }
    float getCutoff() const noexcept { return cutoff; }
    float getG() const noexcept { return g; }
    float getBandState() const noexcept { return s1; }
    float getLowState() const noexcept { return s2; }

private:
    template <int Type, bool Drive> static void run(SvfCore& core, float* buffer, std::uint32_t n) noexcept;

    float k = 0.0f;
    float cutoff = 0.0f;
    float g = 0.0f;
    float s1 = 0.0f; // band integrator
    float s2 = 0.0f; // low integrator
};

} // namespace zeq
