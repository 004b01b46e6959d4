#pragma once

#include "engine/dsp/delays/NestedTapLine.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/StateVector.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace zeq
{

// The canonical double of two 32-bit draws, low part first: (u0 + u1 2^32) 2^-64.
double canonicalDouble(std::mt19937& generator);

// Each of two channels through a chain of up to 16 damped all-passes whose lengths add up to the
// delay time, the chain outputs fed back through a rotation (cross-talk).
class DiffuseDelay : public BasicProcessingElement
{
public:
    static constexpr int kMaxStages = 16;

    struct Stage
    {
        float a = 0.0f; // damping coefficient
        float s = 0.0f; // damping state
        std::uint32_t writeIndex = 0;
        float g = 0.0f;
        std::uint32_t offset = 0; // into the chain's storage
        std::uint32_t length = 1;
    };

    struct Chain
    {
        StateVector<Stage> stages;
        // Every stage's samples, reserved at prepare for a one-second total.
        StateVector<float> storage;
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) : ProcessingElementState(owner) {}
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        // The chains laid out again without clearing them: the layout of the first block, which
        // the restart leaves due, clears what the stages read.
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        StateVector<Chain> chains;
        StateVector<float> feedbackMemory;
        StateVector<double> stageLengths;
        float feedback = 0.0f;
        float diffusion = 0.5f;
        float delayTime = 0.125f;
        float timeSpread = 1.0f;
        float damp = 0.0f;
        float mix = 0.5f;
        float crossTalk = 0.0f;
        float randomness = 0.0f;
        bool lengthsDirty = false;
        bool synced = false; // the switch position the layout was made for
        ScratchArena* arena = nullptr; // a render clone's: where its chains live
        float preparedRate = 0.0f;     // the rate its chains were made for

    private:
        void takeValues(const State& from) noexcept;
    };

    explicit DiffuseDelay(const String& name = String(""));
    ~DiffuseDelay() override;

    static unsigned parameterId(const char* name);
    // The stage lengths for a total of T samples: geometric with ratio (2/pi)^spread (equal stages
    // without spread), randomised per channel, scaled back to T.
    static void distribute(double total, float spread, float randomness, unsigned channel, int count, double* out);
    // The largest count of 2..16 stages whose shortest is longer than 64 samples, else 1.
    static int stageCount(double total, float spread);

    float effectiveDelayTime(const State& s) const noexcept;
    TempoSyncSwitch& getSync() noexcept { return sync; }

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    void layout(State& s);
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::DelaySeconds};
};

// Each channel through a nested tap line of 16 taps at pseudo-random spacings with velvet-noise
// signs and an envelope of gains; new patterns crossfade in over 100 ms.
class DiffuseDelayNested : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) : ProcessingElementState(owner) {}
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        StateVector<NestedTapLine> tapLines;
        float diffusion = 0.1f;
        float delayTime = 0.05f;
        float timeSpread = 1.0f;
        std::int32_t seed = 0;
        std::int32_t shape = 0;
        float mix = 1.0f;
        bool tapsDirty = false;
        bool synced = false;
        std::mt19937 signs{0u};
        ScratchArena* arena = nullptr; // a render clone's: where its tap lines live
    };

    explicit DiffuseDelayNested(const String& name = String(""));
    ~DiffuseDelayNested() override;

    static unsigned parameterId(const char* name);
    // The 16 (interval, gain) pairs of channel h.
    static void computeTaps(State& s, float sampleRate, float delaySeconds, unsigned channel,
                            std::array<NestedTapLine::Tap, NestedTapLine::kTaps>& out);

    float effectiveDelayTime(const State& s) const noexcept;
    TempoSyncSwitch& getSync() noexcept { return sync; }

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::DelaySeconds};
};

} // namespace zeq
