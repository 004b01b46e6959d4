#pragma once

#include "engine/parameters/ParameterInfo.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/StateVector.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

namespace zeq
{

class Bus;

// The inner states one state of a frame reaches: those of the post chain, and per chain those of
// its elements.
using InnerStates = StateVector<ElementState*>;
using InnerChainStates = StateVector<InnerStates>;

// What ParallelFX and ThreeBandFX share: fixed chains of private inner elements run inside one
// element, each chain in place on a bus of its own, an optional post chain run on the sum, and
// linked parameters through which the outer element publishes chosen inner parameters under its
// own names.
//
// The inner elements have no parent, are not found by path and are not written to XML: what is
// saved of them is saved through the outer element's linked parameters. The outer element's
// prototype state reaches the inner prototype states and its render state the inner render
// states, so setting, automating or modulating a linked parameter writes the inner parameter in
// the matching state. Outer descriptions of linked parameters are render-state parameters. A
// render clone (a voice's) owns inner states of its own, cloned from the inner prototype states
// into its arena, and renders the inner elements with them: no two voices share an inner
// element's history.
//
// Chains and links are built when the element is built; setBus and prepare give the inner
// elements their buses and preparation; rendering happens inside the outer element's process on
// the audio thread, with chain buses taken from the render arena. No locks of its own.
class EffectFrame : public BasicProcessingElement
{
public:
    using Chain = std::vector<boost::shared_ptr<BasicProcessingElement>>;

    ~EffectFrame() override;

    void prepare() override;
    std::int32_t getTailLength() override;
    void setBus(unsigned index, Bus* bus) override;

    // Post-chain elements run on the sum of the chains; the element is adopted.
    void addToPostChain(BasicProcessingElement* element);

    // Publishes local parameter innerIndex of the element at position in chain (0: the post chain,
    // c + 1: chain c) as a new outer parameter whose description is registered under outerId, and
    // appends it to list, which the subclass hands to registerParameters.
    void linkFloatParameter(std::vector<ParameterInfo<float>*>& list, unsigned chain, unsigned position,
                            unsigned innerIndex, unsigned outerId);
    void linkIntParameter(std::vector<ParameterInfo<int>*>& list, unsigned chain, unsigned position,
                          unsigned innerIndex, unsigned outerId);
    void linkBoolParameter(std::vector<ParameterInfo<bool>*>& list, unsigned chain, unsigned position,
                           unsigned innerIndex, unsigned outerId);
    void linkStringParameter(std::vector<ParameterInfo<String>*>& list, unsigned chain, unsigned position,
                             unsigned innerIndex, unsigned outerId);

    std::size_t chainCount() const noexcept { return chains.size(); }
    const Chain& getChain(std::size_t c) const { return chains[c]; }
    const Chain& getPostChain() const noexcept { return postChain; }
    Bus* getChainBus(std::size_t c) const { return c < chainBuses.size() ? chainBuses[c].get() : nullptr; }
    Bus* getMixBus() const noexcept { return mixBus.get(); }

    // What the states of the subclasses do with their inner states. A render clone's inner states
    // are clones of those the source reaches, placed in the clone's arena and owned by it; false
    // (and none kept) when the arena is full.
    static bool cloneInnerStates(const InnerStates& fromPost, const InnerChainStates& fromChains, InnerStates& post,
                                 InnerChainStates& chains, ScratchArena& arena);
    static void prepareInnerStates(InnerStates& post, InnerChainStates& chains, float sampleRate, int blockSize);
    static void resetInnerStates(InnerStates& post, InnerChainStates& chains);
    static void destroyInnerStates(InnerStates& post, InnerChainStates& chains);
    // Whether every inner state the lists reach can restart a state made ahead.
    static bool innerStatesRestartable(const InnerStates& post, const InnerChainStates& chains);
    // Each inner state restarted from the one at its place in the source lists; false when the
    // lists' shapes differ or an inner state does not restart (the caller then makes a new state).
    static bool restartInnerStates(InnerStates& post, InnerChainStates& chains, const InnerStates& fromPost,
                                   const InnerChainStates& fromChains);

protected:
    EffectFrame(const String& typeName, const String& name);

    // The inner-state lists one of this element's states holds; null for a state of another class.
    virtual InnerStates* postStatesOf(ElementState& state) = 0;
    virtual InnerChainStates* chainStatesOf(ElementState& state) = 0;

    // n chains; chains beyond n go with their elements, new chains are empty.
    void resizeChains(std::size_t n);
    // Appends the element (adopted) to chain c; false when there is no chain c.
    bool addToChain(std::size_t c, BasicProcessingElement* element);
    // The chain buses, prepared for frames from the render arena and filled by the subclass, are
    // rendered through their chains; the sum (through the post chain when there is one) is
    // written into the element's bus at the state's render offset.
    void renderChainsAndSum(RenderContext& context, ProcessingElementState& state, unsigned frames);
    std::vector<std::shared_ptr<Bus>>& getChainBuses() noexcept { return chainBuses; }

private:
    template <typename T> struct Forward;
    template <typename T> std::vector<std::vector<ParameterInfo<T>*>>& postLinks();
    template <typename T> std::vector<std::vector<std::vector<ParameterInfo<T>*>>>& chainLinks();
    template <typename T>
    void link(std::vector<ParameterInfo<T>*>& list, unsigned chain, unsigned position, unsigned innerIndex,
              unsigned outerId);
    // The links of the element at position in chain (0: the post chain); null when there is none.
    template <typename T> std::vector<ParameterInfo<T>*>* linkList(unsigned chain, unsigned position);
    template <typename T> ParameterInfo<T>* linkedInfo(unsigned chain, unsigned position, unsigned number);
    BasicProcessingElement* innerElement(unsigned chain, unsigned position) const;
    ElementState* innerState(ElementState& outer, unsigned chain, unsigned position);
    void appendState(InnerStates* prototypeList, InnerStates* sharedList, BasicProcessingElement& element);
    // Renders an inner element with the state the outer state lists for it, or with its own
    // when there is none.
    static void renderInner(RenderContext& context, BasicProcessingElement& element, const InnerStates* states,
                            std::size_t position, unsigned frames);
    std::shared_ptr<Bus> makeBusLike(const Bus* bus) const;
    void prepareInner(BasicProcessingElement& element);

    std::vector<std::vector<ParameterInfo<float>*>> postFloatLinks;
    std::vector<std::vector<std::vector<ParameterInfo<float>*>>> chainFloatLinks;
    std::vector<std::vector<ParameterInfo<int>*>> postIntLinks;
    std::vector<std::vector<std::vector<ParameterInfo<int>*>>> chainIntLinks;
    std::vector<std::vector<ParameterInfo<bool>*>> postBoolLinks;
    std::vector<std::vector<std::vector<ParameterInfo<bool>*>>> chainBoolLinks;
    std::vector<std::vector<ParameterInfo<String>*>> postStringLinks;
    std::vector<std::vector<std::vector<ParameterInfo<String>*>>> chainStringLinks;
    std::vector<Chain> chains;
    Chain postChain;
    std::vector<std::shared_ptr<Bus>> chainBuses;
    std::shared_ptr<Bus> mixBus;
};

} // namespace zeq
