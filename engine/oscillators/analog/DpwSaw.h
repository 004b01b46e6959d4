#pragma once

namespace zeq
{

// An alias-reduced rising saw: the trivial saw squared into a parabola, differentiated over two
// samples and rescaled. Once the two history values are filled it ramps from about -1 to +1,
// one sample behind its phase; the first two ticks after construction or resetHistory carry the
// scaled parabola itself. A plain value object for the audio thread.
class DpwSaw
{
public:
    DpwSaw(float frequency, float phase, float sampleRate) noexcept;
    virtual ~DpwSaw() = default;
    DpwSaw(const DpwSaw&) = default;
    DpwSaw& operator=(const DpwSaw&) = default;

    // Phase and history stay: the rate or frequency may change on any sample without a jump.
    void setSampleRate(float sampleRate) noexcept;
    void setFrequency(float frequency) noexcept;

    float tick() noexcept;
    void process(float* out, int count) noexcept;
    // Clears the history (the next two ticks start the ramp afresh); the phase runs on.
    void resetHistory() noexcept;

    float getSampleRate() const noexcept { return sampleRate; }
    float getFrequency() const noexcept { return frequency; }
    float getPhase() const noexcept { return phase; }
    float getIncrement() const noexcept { return increment; }
    float getScale() const noexcept { return scale; }
    float getPrevious() const noexcept { return previous; }
    float getBeforePrevious() const noexcept { return beforePrevious; }

private:
    void derive() noexcept;

    float sampleRate;
    float frequency;
    float phase;
    float increment = 0.0f; // frequency / sampleRate
    float scale = 0.0f;     // sampleRate / (4 frequency)
    float previous = 0.0f;
    float beforePrevious = 0.0f;
};

} // namespace zeq
