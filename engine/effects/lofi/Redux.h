#pragma once

#include "engine/dsp/filters/Butterworth.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// The older bit and sample-rate reducer: a sixteenth-order Butterworth anti-alias cascade over the
// block, one jittered sampling period per call, a floor quantiser over 2^Bits levels in [-1, 1)
// with rectangular dither, and a rebuild with tabulated minimum-phase band-limited steps
// ("Blocker") or impulses ("Decimate") added into a 32-sample ring per channel. The biquad, laws
// and mix are those of Redux2. Twelve channels at most; further ones pass unchanged.
class Redux : public BasicProcessingElement
{
public:
    static constexpr int maxChannels = 12;
    static constexpr int ringLength = 32;
    // The anti-alias cutoff as a fraction of the rate never passes this (the design is invalid
    // at and above Nyquist, which a "Frequency" above 4/3 of the rate would ask for).
    static constexpr double highestCutoff = 0.49;

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner);
        State(const State& other) = default;

        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float frequency = 44100.0f;
        float jitter = 0.0f;
        float phase = 0.0f;
        std::array<float, maxChannels> previousInput{};
        std::array<float, maxChannels> held{};
        std::array<std::array<float, ringLength>, maxChannels> rings{};
        std::uint32_t ringPosition = 0;
        std::int32_t type = 1;
        std::int32_t bits = 32;
        std::int32_t quantizeLaw = 0;
        std::int32_t filterPosition = 0;
        std::int32_t filterMode = 0;
        float dither = 0.0f;
        float filterFrequency = 10000.0f;
        float filterResonance = 0.0f;
        float mix = 1.0f;
        bool antialiasing = true;
        std::array<BiquadCascade, maxChannels> cascades{};
        std::array<SmoothedBiquad, maxChannels> filters{};
        std::uint32_t jitterSeed = 0;
        std::uint32_t ditherSeed = 0;
    };

    explicit Redux(const String& name = String(""));
    ~Redux() override;

    static unsigned frequencyId();
    static unsigned bitsId();
    static unsigned jitterId();
    static unsigned typeId();
    static unsigned quantizeLawId();
    static unsigned ditherId();
    static unsigned filterFreqId();
    static unsigned filterResId();
    static unsigned filterModeId();
    static unsigned filterPositionId();
    static unsigned antialiasingId();
    static unsigned mixId();

    // The floor quantiser over `levels` steps of [-1, 1), d the dither offset in steps, in the law
    // (0 linear, 1 mu-law).
    static float quantize(float z, float levels, float d, int law) noexcept;
    // The anti-alias cutoff (fraction of the rate) for the period G.
    static double antialiasCutoff(float period) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 12> aliases{};
};

} // namespace zeq
