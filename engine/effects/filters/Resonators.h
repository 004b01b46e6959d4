#pragma once

#include "engine/dsp/filters/StateVariableSection.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// One band of one channel: gain (1 + z^-2) / (1 + a1 z^-1 + a2 z^-2), in double precision.
struct ResonatorSection
{
    double a1 = 0.0;
    double a2 = 0.0;
    double gain = 0.0;
    // gain (1 + z^-2) / (1 + a1 z^-1 + a2 z^-2) in coupled form, z1 and z2 its state: a resonance
    // moved across the range at once rings on at its level (the direct form's states, read by the
    // new poles, grew by hundreds of times at each turn). Direct form where it has none.
    RotatingForm form{};
    bool direct = false;
    double z1 = 0.0;
    double z2 = 0.0;
};

// Eight parallel two-pole resonators per channel; a channel's output is the sum of its enabled
// bands, with no dry signal. "GainScaling" normalises a band's gain by its pole radius: not at
// all, by a peak or by a power factor.
class Resonators : public BasicProcessingElement
{
public:
    static constexpr int bandCount = 8;

    enum GainScaling : std::int32_t
    {
        NoScaling = 0,
        PeakScaling = 1,
        PowerScaling = 2
    };

    class State : public ProcessingElementState
    {
    public:
        struct Band
        {
            explicit Band(ScratchArena* arena = nullptr) noexcept : sections(arena) {}

            std::uint8_t enable = 1;
            float frequency = 440.0f;
            float gain = 0.0f;    // dB
            float decay = 100.0f; // ms
            ArenaVector<ResonatorSection> sections; // one per channel of bus 0
        };

        explicit State(Element* owner) noexcept;
        // Every field copied, the sections into arena (the heap when null).
        State(const State& other, ScratchArena* arena);

        // The sections sized to bus 0 (kept ones keep coefficients and histories).
        void prepare(float sampleRate, int blockSize) override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // The coefficients of every enabled band from its values; clears dirty.
        void updateCoefficients() noexcept;

        std::array<Band, bandCount> bands;
        bool dirty = false;
        std::int32_t gainScaling = PeakScaling;
    };

    explicit Resonators(const String& name = String(""));
    ~Resonators() override;

    // Registry ids of band b's (0..7) parameters and of "GainScaling".
    static unsigned freqId(int band);
    static unsigned decayId(int band);
    static unsigned gainId(int band);
    static unsigned enableId(int band);
    static unsigned gainScalingId();

    // The default "Freq%1" of band b (0..7): the C of MIDI note 24 + 12 b.
    static float defaultFrequency(int band) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
