#pragma once

#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// The one-knob passive tone control of a fuzz pedal as one second-order section per channel:
// Tone moves from full bass without treble (0) to reduced bass with full treble (10), Gain adds
// make-up gain in dB. The first block after construction or a voice start takes the exact
// coefficients; later changes glide.
class BigMuffTone : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Tone, Gain, every section with its coefficients and history, and the first-block flag;
        // the sections are placed in arena (the heap when null).
        State(const State& other, ScratchArena* arena) noexcept;

        // One section per channel of bus 0, at most twelve; new ones are identities.
        void prepare(float sampleRate, int blockSize) override;
        // Every section anew (identity, cleared history); the first-block flag stays.
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float tone = 5.0f;
        float gain = 6.0f;
        ArenaVector<SmoothedBiquad> sections;
        bool firstBlock = true;
    };

    static constexpr unsigned maxChannels = 12;
    // Where the bilinear transform matches the analogue network, in rad/s (about 859.1 Hz).
    static constexpr double prewarp = 5397.9189453125;

    explicit BigMuffTone(const String& name = String(""));
    ~BigMuffTone() override;

    unsigned toParameterId(unsigned index) const override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

    // The section for Tone (0..10) and Gain (dB) at the sample rate: the network
    // (a s^2 + b s + c) / (d s^2 + e s + f) through the pre-warped bilinear transform, its
    // numerator times the gain.
    static BiquadCoeffs design(float tone, float gainDb, float sampleRate) noexcept;

private:
    std::array<unsigned, 2> aliases{};
};

} // namespace zeq
