#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/core/LinearRamp.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/effects/pitch/PhasorChain.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// A phaser: every channel runs through a chain of 2 to 24 first-order all-passes whose common
// break frequency an LFO sweeps exponentially between a minimum and a maximum, the chain's output
// fed back into its input and mixed with the dry signal. Four LFO shapes, tempo sync, and the
// LFO phase spread across the channels.
class Phasor : public BasicProcessingElement
{
public:
    enum Shape : std::int32_t
    {
        Triangle = 0,
        Sine = 1,
        SampleAndHold = 2,
        Random = 3
    };

    struct Channel
    {
        PhasorChain chain;
        LFOHelper lfo;
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept;
        State(const State& other, ScratchArena* arena) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // Every channel's phase offset from the spread, and its table from the shape.
        void applySpread() noexcept;
        void applyShape() noexcept;
        // One step of the generator: a value in [-1, 1).
        float nextRandom() noexcept;

        float speed = 0.3f;
        float minFreq = 200.0f;
        float maxFreq = 3000.0f;
        float depth = 1.0f;
        float feedback = 0.7f;
        float spread = 1.0f;
        std::int32_t order = 3;
        std::int32_t lfoShape = Triangle;
        std::uint32_t randomSeed = 0;
        float randomTarget = 0.0f;
        float randomValue = 0.0f;
        float smoothing = 0.0f;
        std::uint32_t lastPhase = 0;
        LinearRamp randomRamp{0.0f};
        ArenaVector<Channel> channels;

    private:
        // What prepare sets in the channels it sized: the LFOs at the rate, silent chains.
        void startChannels(float sampleRate) noexcept;
    };

    // The fastest the LFO runs (Hz).
    static constexpr float fastestRate = 10.0f;

    explicit Phasor(const String& name = String(""));
    ~Phasor() override;

    // Registry ids in the element's own order: Speed, MinFreq, MaxFreq, Depth, Feedback, Order,
    // Spread, LFOSHape.
    static const std::array<unsigned, 8>& parameterIds();

    // The frequency text of the sweep limits, read: "1.5 kHz", "440 Hz", "440" or a note name
    // ("A3" is 440 Hz); the units are matched with their letter case. False for anything else.
    static bool parseFrequencyText(const String& text, float& hz);
    // Written: "1.00 kHz (B4)", "440.0 Hz (A3)", the note left out outside 0..127.
    static String frequencyText(float hz);

    TempoSyncSwitch& getSync() noexcept { return sync; }

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    // The LFO rate of the block (before the 10 Hz limit), noting the render's tempo.
    float blockRate(RenderContext& context, const State& s);

    TempoSyncSwitch sync{TempoSyncSwitch::Kind::Rate};
};

} // namespace zeq
