#pragma once

#include "engine/effects/reverb/CorvaneNetwork.h"
#include "engine/processing/BasicProcessingElement.h"

#include <cstdint>

namespace zeq
{

// Algorithmic reverb over a feedback delay network whose line lengths follow a room size.
class Corvane : public BasicProcessingElement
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

        CorvaneNetwork network;

    private:
        State(const State& other, ScratchArena& arena)
            : ProcessingElementState(other), network(other.network, &arena)
        {
        }
    };

    explicit Corvane(const String& name = String(""));
    ~Corvane() override;

    // Registry id of a parameter of the table by name (0 when unknown).
    static unsigned parameterId(const char* name);

    unsigned toParameterId(unsigned index) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
