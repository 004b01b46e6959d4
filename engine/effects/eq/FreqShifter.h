#pragma once

#include "engine/dsp/filters/Butterworth.h"
#include "engine/dsp/filters/CrossoverSections.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <cstdint>

namespace zeq
{

// A single-sideband frequency shifter: a quadrature modulator at a quarter of the sample rate
// around two identical elliptic half-band low-passes, the shift oscillator joining the rotation
// before or after the filters by the sign of the shift and Mirror; with an optional high-pass
// ahead, a crossover that keeps the low band unshifted, a wet gain and an equal-power mix.
class FreqShifter : public BasicProcessingElement
{
public:
    struct Channel
    {
        HalfBandLowPass inPhase;
        HalfBandLowPass quadrature;
        BiquadCascade crossoverLow;
        BiquadCascade crossoverHigh;
        BiquadCascade preHighPass;
        float phi = 0.0f;   // shift oscillator
        float alpha = 0.0f; // rising quarter-rate carrier
        float beta = 0.0f;  // falling quarter-rate carrier
        float psi = 0.0f;   // correction that keeps the rotations continuous across a routing change
        float increment = 0.0f;
        bool shiftAfter = false;
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the values; no channels, in arena (the heap when null), until prepare.
        State(const State& other, ScratchArena* arena) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float coarse = 0.0f;
        float fine = 0.0f;
        float spread = 0.0f;
        float preHighPassFreq = 20.0f;
        float crossoverFreq = 20.0f;
        float wetGain = 0.0f;
        float mix = 1.0f;
        bool mirror = false;
        bool preHighPassOn = false;
        bool crossoverOn = false;
        float designedPreHighPass = -1.0f;
        float designedCrossover = -1.0f;
        ArenaVector<Channel> channels;
    };

    explicit FreqShifter(const String& name = String(""));
    ~FreqShifter() override;

    // The shift of channel c of a bus of `count` channels, in Hz.
    static float channelShift(const State& s, unsigned channel, unsigned count) noexcept;
    // True when the shift oscillator joins after the low-passes: (h <= 0) equals Mirror, a shift
    // that is not a number counting as <= 0.
    static bool shiftsAfterFilters(float h, bool mirror) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;
};

} // namespace zeq
