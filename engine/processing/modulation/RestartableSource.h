#pragma once

#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/processing/modulation/TriggerModes.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zeq
{

template <typename T> class ParameterInfo;

// The state of a source that notes restart: its restart request and the count of voices holding
// it (a shared state in "Legato"). A clone starts with neither.
class RestartableState : public ControlSignalSourceState
{
public:
    explicit RestartableState(Element* owner) noexcept : ControlSignalSourceState(owner) {}
    RestartableState(const RestartableState& other) noexcept : ControlSignalSourceState(other) {}

    // The note's release: the voice no longer holds the state.
    void end(const EngineEvent& event) override;

    // As the copy constructor: neither the restart request nor the held count.
    void restartValuesFrom(const RestartableState& other) noexcept
    {
        ControlSignalSourceState::restartValuesFrom(other);
        heldCount = 0;
        restartRequest = 0;
    }

    std::int32_t heldCount = 0;
    std::uint8_t restartRequest = 0;
};

// A source with trigger modes (the LFOs and the random sources) and either polarity. In
// "Retrigger" it renders per voice, restarted at each voice start; in "No Retrigger" and
// "Legato" it keeps one shared state, which "Legato" restarts only for a note that starts while
// no other holds it. The element-wide values are read by the render on the audio thread while
// the message thread sets them, so they are atomic.
class RestartableSource : public ControlSignalSource
{
public:
    ~RestartableSource() override;

    std::int32_t getTriggerMode() const noexcept { return triggerMode.load(std::memory_order_relaxed); }
    // Held to the modes the source offers.
    void setTriggerMode(std::int32_t mode);
    bool getBipolar() const noexcept { return bipolar.load(std::memory_order_relaxed); }
    void setBipolar(bool on);

    bool wantsVoiceStart(RenderContext& context) override;
    bool wantsVoiceEnd(RenderContext& context) override;
    using ControlSignalSource::startVoice;
    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override;

protected:
    // modeCount: 3 without "Song", 4 with it.
    RestartableSource(const String& typeName, const String& elementName, int modeCount);

    ParameterInfo<int>* bindTriggerMode(unsigned id);
    ParameterInfo<bool>* bindBipolar(unsigned id);

    // After the mode was stored and the per-voice flag set.
    virtual void triggerModeChanged(std::int32_t mode);
    // After a voice start acted on the voice's state.
    virtual void voiceStarted(RenderContext& context, RestartableState& state);

    // The rate renders use: the element's once prepared, else the context's.
    float renderSampleRate(const RenderContext& context) const noexcept;
    // The first `count` generic parameter ids map to ids, in order; others pass through.
    static unsigned mapGeneric(unsigned index, const unsigned* ids, unsigned count);

    // The source's own parameters, which its constructor binds and registers.
    std::vector<ParameterInfo<float>*> floatInfos;
    std::vector<ParameterInfo<int>*> intInfos;
    std::vector<ParameterInfo<bool>*> boolInfos;

private:
    std::atomic<std::int32_t> triggerMode{Retrigger};
    std::atomic<bool> bipolar{true};
    const int modeCount;
};

} // namespace zeq
