#pragma once

#include "engine/processing/modulation/RestartableSource.h"
#include "engine/processing/modulation/SourceGenerators.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

// Smooth noise: once per 32 frames a Gaussian number passes two one-pole low-pass stages tuned
// to "Rate" and a soft limiter that keeps it within -1..1, scaled by "Depth"; the unipolar form
// outputs its magnitude.
class StdRandom : public RestartableSource
{
public:
    // The generators and the two low-pass stages.
    struct Noise
    {
        MinStdRandom uniform;
        PolarNormal normal;
        float firstStage = 0.0f;
        float secondStage = 0.0f;
    };

    class State : public RestartableState
    {
    public:
        explicit State(Element* owner) noexcept : RestartableState(owner) {}
        // A voice's copy keeps depth and rate; it starts its generators and stages afresh.
        State(const State& other) noexcept;

        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float depth = 1.0f;
        float rate = 1.0f;
        Noise noise;
    };

    // The system time in 100-nanosecond ticks since 1970, from which a restart seeds.
    using Clock = std::uint64_t (*)();

    explicit StdRandom(const String& elementName = String(""));
    ~StdRandom() override;

    bool getRandomStart() const noexcept { return randomStart.load(std::memory_order_relaxed); }
    void setRandomStart(bool on) noexcept { randomStart.store(on, std::memory_order_relaxed); }
    // Replaces the clock restarts seed from (the system time unless set).
    void setClock(Clock clock) noexcept { seedClock.store(clock, std::memory_order_relaxed); }
    static std::uint64_t systemTicks() noexcept;

    // One control step of len frames: the next Gaussian number through both stages, limited
    // and scaled by the depth.
    static float step(Noise& noise, float depth, float rate, float sampleRate, int len) noexcept;
    // The soft limiter y / (1 + y^8)^(1/8).
    static float limit(float y) noexcept;

    static unsigned rateId();
    static unsigned triggerModeId();
    static unsigned depthId();
    static unsigned bipolarId();
    static unsigned randomStartId();

    unsigned toParameterId(unsigned index) const override;
    using RestartableSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;

private:
    void restart(State& state) const noexcept;

    std::atomic<bool> randomStart{false};
    std::atomic<Clock> seedClock{&systemTicks};
};

} // namespace zeq
