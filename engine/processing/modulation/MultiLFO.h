#pragma once

#include "engine/processing/modulation/LFOBase.h"
#include "engine/processing/modulation/SourceGenerators.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

// The depths of the five shapes and the pulse width, as one mix reads them.
struct MultiLFOMix
{
    double sine = 0.0, triangle = 0.0, saw = 0.0, square = 0.0, noise = 0.0;
    double pulseWidth = 0.5;
    double gain = 1.0;
    // Noise values of the first and second half of the cycle.
    double noiseA = 0.0, noiseB = 0.0;

    static double sineAt(double p) noexcept;
    static double triangleAt(double p) noexcept;
    // Two falling ramps per cycle.
    static double sawAt(double p) noexcept;
    double pulseAt(double p) const noexcept { return p < pulseWidth ? 1.0 : -1.0; }

    // The noise-free sum of the shapes at a phase.
    double shapes(double p) const noexcept;
    // The whole mix at a phase, normalisation gain applied.
    double at(double p) const noexcept;
    // 1 / the peak of the mix over the telling phases when that peak is at least 1, else 1.
    double normalisationGain() const noexcept;
};

class MultiLFOState : public LFOStateBase
{
public:
    explicit MultiLFOState(Element* owner) noexcept;
    MultiLFOState(const MultiLFOState& other) noexcept = default;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float riseTime = 0.0f;
    float smooth = 0.0f;
    float sineDepth = 0.0f, triangleDepth = 0.0f, sawDepth = 0.0f, squareDepth = 0.0f, noiseDepth = 0.0f;
    float pulseWidth = 0.5f;
    double generatorPhase = 0.0;
    double increment = 0.0;
    Mt19937 random;
    double noiseLow = -1.0, noiseHigh = 1.0;
    double riseFrames = 0.0;
    double framesSinceRestart = 0.0;
    double smoothedValue = 0.0;
    double smoothingFrames = 0.0;
    double lastRawValue = 0.0;
    // The copies of the depths, the pulse width and the gain the render took, and the two
    // noise values.
    MultiLFOMix mix;
    double depthCopy = 1.0;
    bool normalize = true, bipolar = true, invert = false;
    float lastOutput = 0.0f;
};

// An LFO that mixes five shapes of one phase (sine, triangle, saw, pulse and a two-step random
// value) with signed depths, scaled so that its peak stays within -1..1 unless told otherwise,
// with an inversion, a rise after each restart, a smoother and a depth. Its noise comes from a
// Mersenne twister reseeded at each restart from the project's generator.
class MultiLFO : public LFOBase
{
public:
    explicit MultiLFO(const String& elementName = String(""));
    ~MultiLFO() override;

    bool getInvert() const noexcept { return invert.load(std::memory_order_relaxed); }
    void setInvert(bool on) noexcept { invert.store(on, std::memory_order_relaxed); }
    bool getNormalize() const noexcept { return normalize.load(std::memory_order_relaxed); }
    void setNormalize(bool on) noexcept { normalize.store(on, std::memory_order_relaxed); }

    static unsigned sineDepthId();
    static unsigned triangleDepthId();
    static unsigned sawDepthId();
    static unsigned squareDepthId();
    static unsigned noiseDepthId();
    static unsigned pulseWidthId();
    static unsigned riseTimeId();
    static unsigned freqId();
    static unsigned depthId();
    static unsigned phaseId();
    static unsigned manualTriggerId();
    static unsigned triggerModeId();
    static unsigned bipolarId();
    static unsigned invertId();
    static unsigned normalizeId();
    static unsigned smoothId();

    unsigned toParameterId(unsigned index) const override;
    using LFOBase::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;

private:
    double outputOf(const MultiLFOState& state, double raw) const noexcept;

    std::atomic<bool> normalize{true};
    std::atomic<bool> invert{false};
};

} // namespace zeq
