#pragma once

#include "engine/effectframe/EffectFrame.h"

namespace zeq
{

// Runs several chains of inner elements in parallel, each on its own copy of the element's input,
// sums the chains and runs the post chain, when there is one, over the sum. A chain without
// elements contributes its copy of the input (a dry path).
class ParallelFX : public EffectFrame
{
public:
    // The inner states one state of the element reaches: the prototype lists the inner prototype
    // states and the render state the inner render states (not owned); a render clone owns clones
    // of the inner prototype states, in its arena.
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) : ProcessingElementState(owner) {}
        State(const State& other) = delete;
        ~State() override;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        // The clone's linked parameters reach its own inner states.
        ElementState* clone(ScratchArena& arena) const override;
        // A render clone whose inner states all restart.
        bool restartable() const override;
        // The values a clone copies, each owned inner state restarted from the source's.
        bool restartFrom(const ElementState& prototype) override;

        InnerStates postStates;
        InnerChainStates chainStates;
        bool ownsInner = false;

    private:
        explicit State(const ProcessingElementState& base) : ProcessingElementState(base) {}
    };

    ParallelFX(const String& typeName, const String& name);
    ~ParallelFX() override;

    void setChainCount(std::size_t n) { resizeChains(n); }
    bool addToChain(std::size_t chain, BasicProcessingElement* element)
    {
        return EffectFrame::addToChain(chain, element);
    }

    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

protected:
    InnerStates* postStatesOf(ElementState& state) override;
    InnerChainStates* chainStatesOf(ElementState& state) override;
};

} // namespace zeq
