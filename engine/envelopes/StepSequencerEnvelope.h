#pragma once

#include "engine/processing/modulation/ControlSignalSource.h"

#include <cstdint>

namespace zeq::stepseq
{

class StepSequencer;

// One value column of the step sequencer as a per-voice value: a voice started by a step of the
// sequencer gets that step's value, scaled to 0..1 (or -1..1 for a column that goes below 0);
// semitones read as semitones plus cents / 100. Any other voice gets the column's default.
class StepSequencerEnvelope : public ControlSignalSource
{
public:
    class State : public ControlSignalSourceState
    {
    public:
        explicit State(Element* owner) noexcept : ControlSignalSourceState(owner) {}
        State(const State& other) noexcept = default;

        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        float value = 0.0f;
    };

    StepSequencerEnvelope();
    StepSequencerEnvelope(StepSequencer* sequencer, std::int32_t attribute);
    ~StepSequencerEnvelope() override;

    std::int32_t getAttribute() const noexcept { return attribute; }
    StepSequencer* getSequencer() const noexcept { return sequencer; }
    // The value a voice of this event gets.
    float valueFor(const EngineEvent& trigger) const noexcept;
    // The column's default, scaled like its values.
    float defaultValue() const noexcept;

    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    void initialize() override;
    using ControlSignalSource::startVoice;
    void startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset) override;
    using ControlSignalSource::renderControl;
    void renderControl(RenderContext& context, ControlSignalSourceState& state, int frames,
                       bool wholeSpan) override;

private:
    void setAttribute(std::int32_t value) noexcept;
    float scaled(double value) const noexcept;

    StepSequencer* sequencer = nullptr;
    std::int32_t attribute = 0;
};

} // namespace zeq::stepseq
