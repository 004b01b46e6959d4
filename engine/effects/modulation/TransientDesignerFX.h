#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// Level follower of the transient designer: a first and a second state that rise together with
// the attack coefficient and fall, the second ten times slower, with the release coefficients;
// the output leans a tenth of the way from the first state to the second.
struct TransientFollower
{
    // Times in ms at a rate: a = 1 - exp(-2.2 / (attack x 0.001 x rate)), r1 likewise from the
    // release time, r2 from ten times the release time. Clears the states.
    void setTimes(float attackMs, float releaseMs, float sampleRate) noexcept;
    // The same from the exponents' numerators (a = 1 - exp(-attackRate / rate), ...).
    void setRates(float attackRate, float releaseRate, float slowReleaseRate, float sampleRate) noexcept;
    void clear() noexcept { output = first = second = 0.0f; }

    float run(float x) noexcept
    {
        const float v = x < 0.0f ? -x : x;
        if (v > output)
        {
            first += (v - first) * attack;
            second += (v - second) * attack;
        }
        else
        {
            first *= 1.0f - release;
            second *= 1.0f - slowRelease;
        }
        output = first + 0.1f * (second - first);
        return output;
    }

    float attackMs = 5.0f;
    float releaseMs = 130.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float slowRelease = 0.0f;
    float output = 0.0f;
    float first = 0.0f;
    float second = 0.0f;
    float sampleRate = 44100.0f;
};

// One channel's detectors, in the order onset-fast, onset-slow, decay-short, decay-long, and
// the amounts of the block.
struct TransientChannel
{
    TransientChannel() noexcept;

    std::array<TransientFollower, 4> followers{};
    float attackAmount = 1.0f;
    float sustainAmount = 1.0f;
};

// Reshapes attack and sustain without a threshold: per channel the difference of a fast and a
// slow-attack follower raises the gain on onsets, that of a long and a short-release follower on
// decays, each to a power set by "AttackGain" or "SustainGain"; "OutputGain" follows (dB).
class TransientDesignerFX : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // The values and the channel records (placed in arena; the heap when null).
        State(const State& other, ScratchArena* arena) noexcept;

        // One record per channel of bus 0 (existing ones kept), every follower set for the rate
        // and cleared.
        void prepare(float sampleRate, int blockSize) override;
        // Clears every follower's states; times and coefficients stay.
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float attackGain = 0.0f;
        float sustainGain = 0.0f;
        float outputGain = 0.0f;
        ArenaVector<TransientChannel> channels;
    };

    // The four followers' settings at a rate, in record order.
    static void configure(TransientChannel& channel, float sampleRate) noexcept;

    explicit TransientDesignerFX(const String& name = String(""));
    ~TransientDesignerFX() override;

    static unsigned attackGainId();
    static unsigned sustainGainId();
    static unsigned outputGainId();

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    // Channels past the records the state was prepared with pass untouched.
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 3> aliases{};
};

} // namespace zeq
