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
    // The inner states one state of the element reaches (not owned): the prototype lists the inner
    // prototype states, the render state the inner render states.
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) : ProcessingElementState(owner) {}
        State(const State& other) = default;
        // A clone keeps the lists, so a linked parameter written into it still reaches the inner states.
        ElementState* clone(ScratchArena& arena) const override;

        std::vector<ElementState*> postStates;
        std::vector<std::vector<ElementState*>> chainStates;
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
    std::vector<ElementState*>* postStatesOf(ElementState& state) override;
    std::vector<std::vector<ElementState*>>* chainStatesOf(ElementState& state) override;
};

} // namespace zeq
