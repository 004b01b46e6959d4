#pragma once

#include "engine/effects/reverb/PianoVerbNetwork.h"
#include "engine/processing/BasicProcessingElement.h"

#include <cstdint>

namespace zeq
{

// Sympathetic strings of the lowest piano notes, rung by the input while the sustain pedal is
// down; MIDI controller 64 plays the pedal unless the connection is removed.
class PianoVerb : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) : ProcessingElementState(owner) {}
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        // The clone's network is in its arena, and so is what its preparation builds.
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        PianoVerbNetwork network;

    private:
        State(const State& other, ScratchArena& arena)
            : ProcessingElementState(other), network(other.network, &arena)
        {
        }
    };

    explicit PianoVerb(const String& name = String(""));
    ~PianoVerb() override;

    // Registry id of a parameter of the table by name (0 when unknown).
    static unsigned parameterId(const char* name);
    // The controller whose messages play the pedal.
    static constexpr int pedalController = 64;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
