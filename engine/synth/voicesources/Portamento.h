#pragma once

#include "engine/processing/modulation/ControlSignalSource.h"
#include "utils/vector/DspMath.h"

#include <atomic>
#include <cstdint>

namespace zeq
{

class VoiceContext;

class PortamentoState : public ControlSignalSourceState
{
public:
    PortamentoState(Element* owner, float time, float curve) noexcept;
    PortamentoState(const PortamentoState& other) noexcept;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    CurveSegment segment;
    // The layer's parameters write these from wherever parameters are applied, while voices
    // copy them and glide: single words, read and written whole.
    std::atomic<float> time{0.03f}; // seconds
    std::atomic<float> curve{0.0f}; // -1..1
    float noteOffset = 0.0f;        // the trigger's key offset when the glide started
};

// The pitch glide of a layer's voices: an offset in semitones from the voice's own key that
// starts at the distance from the note it glides from and moves to its target along a curve,
// one value per 32 frames. It also rewrites the key offset of the voice's trigger as it goes
// (the offset the note had plus the glide), so everything that reads the voice's key follows.
class Portamento : public ControlSignalSource
{
public:
    enum Mode : std::int32_t
    {
        ConstantTime = 0,    // every glide lasts the time
        ProportionalTime = 1 // the time per semitone
    };

    Portamento(const String& name, float time, float curve);
    ~Portamento() override;

    std::int32_t getMode() const noexcept { return mode.load(std::memory_order_relaxed); }
    void setMode(std::int32_t value) noexcept { mode.store(value, std::memory_order_relaxed); }
    std::int32_t getLastNote() const noexcept { return lastNote; }
    float getLastValue() const noexcept { return lastValue; }
    PortamentoState& getPrototype() noexcept { return *static_cast<PortamentoState*>(getPrototypeState()); }
    PortamentoState& getCurrent() noexcept { return *static_cast<PortamentoState*>(getSharedState()); }

    // The voice of the context glides from the event's key to its own.
    void glideFromNote(RenderContext& context, const EngineEvent& event);
    // The voice glides from where the last note's glide was (the event's key when there is no
    // last note) to its own key.
    void glideFromLastNote(RenderContext& context, const EngineEvent& event);

    using ControlSignalSource::startVoice;
    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override;
    // A sounding voice moved to the event's note glides there from where it is.
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    using ControlSignalSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;

private:
    PortamentoState* voiceState(RenderContext& context);
    void startGlide(PortamentoState& state, double from, double to);
    void noteLastNote(const VoiceContext& voice) noexcept;

    std::atomic<std::int32_t> mode{ConstantTime}; // written by the layer's parameter
    std::int32_t lastNote = -1;
    float lastValue = 0.0f;
};

} // namespace zeq
