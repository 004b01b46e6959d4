#pragma once

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A console equaliser: a switchable 50 Hz high-pass of three one-pole sections, a dual shelf
// with switchable corners (60 or 120 Hz, 8 or 12 kHz) and two mid peaks of Q 1 whose upper
// skirts follow the analogue gain at Nyquist. Every channel runs the same chain.
class Trident80B : public BasicProcessingElement
{
public:
    struct Channel
    {
        std::array<OnePoleFilter, 3> highPass{};
        SmoothedBiquad shelf;
        SmoothedBiquad lowMid;
        SmoothedBiquad highMid;
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the values and the channel records (coefficients and histories) into arena
        // (the heap when null).
        State(const State& other, ScratchArena* arena) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        ArenaVector<Channel> channels;
        float low = 0.0f;
        float high = 0.0f;
        float lowMid = 0.0f;
        float highMid = 0.0f;
        float freqLowMid = 500.0f;
        float freqHighMid = 5000.0f;
        bool hp = false;
        bool lowFreq = false;
        bool highFreq = false;
    };

    // The coefficients one call loads, from the values and the rate.
    struct Coefficients
    {
        float highPass = 0.0f;
        BiquadCoeffs shelf;
        BiquadCoeffs lowMid;
        BiquadCoeffs highMid;
    };

    explicit Trident80B(const String& name = String(""));
    ~Trident80B() override;

    static Coefficients design(const State& s, float sampleRate) noexcept;
    // The peak of linear gain g at the normalised centre f0 with Q 1: exactly g at f0, 1 at DC,
    // the analogue peak's gain at Nyquist; the band edges have half the gain in dB up to a
    // factor of 2, and 3.01 dB towards the peak beyond.
    static BiquadCoeffs peak(double g, double f0) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
