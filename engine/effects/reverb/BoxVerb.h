#pragma once

#include "engine/effects/reverb/BoxVerbNetwork.h"
#include "engine/processing/BasicProcessingElement.h"

#include <cstdint>

namespace zeq
{

// A rectangular room heard from inside: each channel a placed source and a listener, early
// images and a late network of room modes.
class BoxVerb : public BasicProcessingElement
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

        // Moves the network's sources to where the source values put them.
        void placeSources();
        // Hands the crossovers and absorptions to the network.
        void copyAbsorption();
        // Hands the room to the network; it keeps a room of its own until then.
        void copyRoom();

        BoxVerbNetwork network;
        float roomWidth = 4.0f;
        float roomHeight = 3.0f;
        float roomDepth = 5.0f;
        float sourceAzimuth = 0.0f;
        float sourceDistance = 0.5f;
        float sourceElevation = 0.5f;
        float sourceWidth = 90.0f;
        float lowCrossover = 250.0f;
        float highCrossover = 2000.0f;
        float lowAbsorption = 0.1f;
        float midAbsorption = 0.17f;
        float highAbsorption = 0.2f;

    private:
        State(const State& other, ScratchArena& arena);
    };

    explicit BoxVerb(const String& name = String(""));
    ~BoxVerb() override;

    // Registry id of a parameter of the table by name (0 when unknown).
    static unsigned parameterId(const char* name);
    // Where source i sits for the source values (unit room coordinates).
    static BoxVerbNetwork::Position sourcePosition(unsigned i, float azimuth, float distance, float elevation,
                                                   float width) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
