#pragma once

#include "engine/processing/modulation/CheckedValue.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "utils/signals/AsyncSignal.h"
#include "utils/signals/Signal.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

// Up to 128 levels played in turn, a step per note value (synchronised) or per 1/freq seconds,
// held or joined by a periodic spline, optionally smoothed. Without retriggering the steps follow
// the song position, so the pattern stays on the bar.
class StepEnvelope : public ControlSignalSource
{
public:
    static constexpr int maxSteps = 128;

    enum Interpolation : std::int32_t
    {
        Hold = 0,
        Spline = 1
    };

    class State : public ControlSignalSourceState
    {
    public:
        explicit State(Element* owner) noexcept : ControlSignalSourceState(owner) {}
        State(const State& other) noexcept;
        ~State() override;

        ElementState* clone(ScratchArena& arena) const override;
        void end(const EngineEvent& event) override;

        float freq = 0.25f;
        double position = 0.0;
        float smoothTime = 0.0f;
        float smoothCoefficient = 0.0f;
        float smoothedValue = 0.0f;
        std::int32_t smoothPeriod = 32;
        std::int32_t heldCount = 0;
        float manualTrigger = 0.0f;
        bool triggered = false;
        // The element whose shown step a destroyed state clears; null once the element goes.
        StepEnvelope* stepOwner = nullptr;
    };

    explicit StepEnvelope(const String& elementName = String(""));
    ~StepEnvelope() override;

    static unsigned numStepsId();
    static unsigned levelId(unsigned step);
    static unsigned freqId();
    static unsigned manualTriggerId();
    static unsigned triggerModeId();
    static unsigned bipolarId();
    static unsigned interpolationModeId();
    static unsigned smoothId();

    std::int32_t getNumSteps() const noexcept { return numSteps.load(std::memory_order_relaxed); }
    void setNumSteps(std::int32_t count) noexcept;
    // A read beyond the levels gives 0; a write beyond them is ignored.
    float getLevel(unsigned step) const noexcept
    {
        return step < maxSteps ? levels[step].load(std::memory_order_relaxed) : 0.0f;
    }
    void setLevel(unsigned step, float level) noexcept;
    std::int32_t getTriggerMode() const noexcept { return triggerMode; }
    void setTriggerMode(std::int32_t mode);
    std::int32_t getInterpolationMode() const noexcept { return interpolationMode.load(std::memory_order_relaxed); }
    void setInterpolationMode(std::int32_t mode) noexcept;
    bool isSyncedToHost() const noexcept { return syncToHost; }
    void setSyncToHost(bool on);
    void setBipolarLevels(bool on);
    CheckedValue<unsigned int> getLastStep() const noexcept { return lastStep; }
    // The cubic of one step of the spline (c0..c3), from the levels now; any thread (the render
    // keeps a spline of its own, rebuilt there when the levels changed).
    std::array<float, 4> splineOf(unsigned step) const;

    unsigned toParameterId(unsigned index) const override;
    bool wantsVoiceStart(RenderContext& context) override;
    bool wantsVoiceEnd(RenderContext& context) override;
    using ControlSignalSource::startVoice;
    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override;
    using ControlSignalSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;

    // Message thread: the step the displayed state plays, whenever it changes.
    SignalN<dummy_mutex, StepEnvelope*, CheckedValue<unsigned int>> stepChanged;

private:
    friend class State;

    // The render's spline from the levels; the render thread only.
    void rebuildSpline() noexcept;
    // The cubics of every step from the levels now.
    void computeSpline(std::array<float, maxSteps * 4>& coefficients) const noexcept;
    void deliverStep(const StepEnvelope&, unsigned int step);

    bool syncToHost = true;
    // Edits set the levels, their count and the interpolation while the render reads them.
    std::atomic<std::int32_t> interpolationMode{Hold};
    std::int32_t triggerMode = 0;
    std::array<std::atomic<float>, maxSteps> levels{};
    std::array<float, maxSteps * 4> splineCoefficients{}; // the render's
    std::atomic<bool> levelsChanged{true};
    std::atomic<std::int32_t> numSteps{16};
    float tempo = 120.0f;
    CheckedValue<unsigned int> lastStep;
    AsyncSignal<const StepEnvelope&, unsigned int> stepPost;
    std::vector<ParameterInfo<float>*> floatInfos;
    std::vector<ParameterInfo<int>*> intInfos;
    std::vector<ParameterInfo<bool>*> boolInfos;
};

} // namespace zeq
