#pragma once

namespace zeq
{

// An alias-reduced triangle: parabolic arches of alternating sign, one per half period (the
// phase runs at twice the frequency and the sign flips on every wrap), differentiated over two
// samples and rescaled to an amplitude of about 1. A plain value object for the audio thread.
class DpwTri
{
public:
    DpwTri(float frequency, float phase, float sampleRate) noexcept;
    virtual ~DpwTri() = default;
    DpwTri(const DpwTri&) = default;
    DpwTri& operator=(const DpwTri&) = default;

    // Phase, sign and history stay.
    void setSampleRate(float sampleRate) noexcept;
    void setFrequency(float frequency) noexcept;

    float tick() noexcept;
    void process(float* out, int count) noexcept;
    // Clears the history; phase and sign run on.
    void resetHistory() noexcept;

    float getSampleRate() const noexcept { return sampleRate; }
    float getFrequency() const noexcept { return frequency; }
    float getPhase() const noexcept { return phase; }
    float getIncrement() const noexcept { return increment; }
    float getScale() const noexcept { return scale; }
    float getPrevious() const noexcept { return previous; }
    float getBeforePrevious() const noexcept { return beforePrevious; }
    float getSign() const noexcept { return sign; }

private:
    void derive() noexcept;

    float sampleRate;
    float frequency;
    float phase;
    float increment = 0.0f; // 2 frequency / sampleRate
    float scale = 0.0f;     // sampleRate / (8 frequency)
    float previous = 0.0f;
    float beforePrevious = 0.0f;
    float sign = 1.0f;
};

} // namespace zeq
