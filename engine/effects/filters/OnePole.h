#pragma once

#include "engine/effects/filters/KeyTrackedFilter.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

// The 6 dB per octave low-pass or high-pass with a key-tracked cutoff. No resonance and no tail:
// it stops as soon as its input falls silent.
class OnePole : public KeyTrackedFilter<OnePole, 3>
{
public:
    // Every field is copied by a clone, histories and pole included.
    class State : public ProcessingElementState
    {
    public:
        // The two-channel path's history of one channel.
        struct PairHistory
        {
            float x1 = 0.0f; // last input
            float y1 = 0.0f; // last two outputs
            float y2 = 0.0f;
        };

        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other) noexcept = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // The pole from the key-tracked cutoff, limited to half the rate; clears dirty.
        void updatePole() noexcept;

        std::array<PairHistory, 2> pair{};
        bool dirty = false;
        float freq = 1000.0f;
        float keyTracking = 0.0f;
        float note = 60.0f;
        float pole = 0.0f;
        std::array<float, 12> outputs{}; // the per-channel path, one per channel of the widest bus
        std::int32_t mode = 0;           // 0 low-pass, any other high-pass
    };

    explicit OnePole(const String& name = String(""));
    ~OnePole() override;

    // Registry id of "Mode".
    static unsigned modeId();

    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
