#pragma once

#include "engine/effects/reverb/ResonatorBankPair.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A spring reverb of up to 512 decaying modes per channel placed by the dispersion law
// Cutoff x sin(k d), d = 1 / (Delay x Cutoff): the low modes lie about 1/Delay apart, which
// repeats the sound like an echo, and crowd together towards the cutoff (the spring's chirp). All
// modes share one decay; their signs alternate from -g at k = 1 and the gains fall towards the
// cutoff. Channels 0 and 1 run through identical modes independently; further channels pass
// untouched. All wet: no dry signal, no mix.
class SpringReverb : public BasicProcessingElement
{
public:
    static constexpr std::uint32_t maxModes = 512;

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;

        // Places every mode from the values (the ringing states stay). Skipped when the values,
        // the rate and the channel count are those of the last update.
        void updateModes() noexcept;
        // The mode count the values give (Delay in ms, Cutoff in Hz), at most maxModes.
        static std::uint32_t modeCount(float delay, float cutoff) noexcept;
        unsigned processedChannels() const noexcept;

        ResonatorBankPair banks;
        float decay = 1.0f;
        float delay = 52.0f;
        float cutoff = 3600.0f;

    private:
        std::array<float, 5> updatedFor{};
        bool updated = false;
    };

    explicit SpringReverb(const String& name = String(""));
    ~SpringReverb() override;

    static unsigned decayId();
    static unsigned delayId();
    static unsigned cutoffId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
