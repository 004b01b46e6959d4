/*
 * Runs a composite effect: parallel chains of inner elements, each chain on a bus of its own, are
 * rendered and summed, and an optional post chain processes the sum before it reaches the frame's
 * input bus. The states of the inner elements sit in lists inside the outer state, in the same
 * order as the elements, so a voice can clone, restart or destroy them together. Linked outer
 * parameters find their inner counterpart through chain, position and number. The usual order is
 * resizeChains(), then adding elements, then linking their parameters.
 */
#include "engine/effectframe/EffectFrame.h"

#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/render/VoiceStartAudit.h"

#include <new>
#include <type_traits>
#include <typeinfo>

namespace zeq
{

namespace
{

// A raw element already owned by a shared handle joins that ownership.
boost::shared_ptr<BasicProcessingElement> adoptInner(BasicProcessingElement* element)
{
    // A second shared_ptr made from the raw pointer would have its own count and delete the
    // element twice. Without an existing owner the new handle becomes the owner, so the element
    // must come from new.
    if (boost::shared_ptr<Element> existing = element->weak_from_this().lock())
        return boost::static_pointer_cast<BasicProcessingElement>(existing);
    return boost::shared_ptr<BasicProcessingElement>(element);
}

// Picks the typed lookup at compile time; a type other than float, int or bool falls to the string
// lookup.
template <typename T> ParameterInfo<T>* findInfo(Element& element, unsigned index)
{
    if constexpr (std::is_same_v<T, float>)
        return element.findFloatInfo(index);
    else if constexpr (std::is_same_v<T, int>)
        return element.findIntInfo(index);
    else if constexpr (std::is_same_v<T, bool>)
        return element.findBoolInfo(index);
    else
        return element.findStringInfo(index);
}

} // namespace

// The getter and setter of a linked outer parameter: they reach the inner parameter's binding in
// the inner state that matches the outer state they are given.
template <typename T> struct EffectFrame::Forward
{
    // Looks everything up by index on every call, so it holds no pointer that could go stale when
    // chains change. If the link, the element or its state is missing, it answers with a default
    // value.
    static T get(void* context, const ElementState& outer, unsigned chain, unsigned position, unsigned number)
    {
        auto& frame = *static_cast<EffectFrame*>(context);
        ParameterInfo<T>* info = frame.linkedInfo<T>(chain, position, number);
        BasicProcessingElement* inner = frame.innerElement(chain, position);
        // The cast only serves innerState(), which takes a mutable reference; the state is just
        // read here.
        ElementState* state = frame.innerState(const_cast<ElementState&>(outer), chain, position);
        if (info == nullptr || inner == nullptr || state == nullptr)
            return T();
        return info->readFromState(*inner, *state);
    }

    static void getString(void* context, String& out, const ElementState& outer, unsigned chain,
                          unsigned position, unsigned number)
    {
        // Strings are handed back through a reference, so this adapts get() to that signature.
        out = get(context, outer, chain, position, number);
    }

    static void set(void* context, ElementState& outer, unsigned chain, unsigned position, unsigned number,
                    ParameterArg<T> value)
    {
        auto& frame = *static_cast<EffectFrame*>(context);
        ParameterInfo<T>* info = frame.linkedInfo<T>(chain, position, number);
        BasicProcessingElement* inner = frame.innerElement(chain, position);
        ElementState* state = frame.innerState(outer, chain, position);
        // A write to an inner parameter that can't be found is dropped without notice.
        if (info != nullptr && inner != nullptr && state != nullptr)
            info->writeToState(*inner, *state, value);
    }
};

EffectFrame::EffectFrame(const String& typeName, const String& name) : BasicProcessingElement(typeName, name) {}

EffectFrame::~EffectFrame()
{
    // Runs while chains, post chain and buses are all still in place.
    emitDestroyed();
    // The inner elements go before the buses they stand on.
    chains.clear();
    postChain.clear();
    mixBus.reset();
    chainBuses.clear();
}

// These specialisations map a parameter type to its member lists, so that linkList() and link()
// can be written once for the four types. They must stand before the templates that use them,
// since a specialisation may not follow its first implicit use.
template <> std::vector<std::vector<ParameterInfo<float>*>>& EffectFrame::postLinks<float>()
{
    return postFloatLinks;
}
template <> std::vector<std::vector<ParameterInfo<int>*>>& EffectFrame::postLinks<int>()
{
    return postIntLinks;
}
template <> std::vector<std::vector<ParameterInfo<bool>*>>& EffectFrame::postLinks<bool>()
{
    return postBoolLinks;
}
template <> std::vector<std::vector<ParameterInfo<String>*>>& EffectFrame::postLinks<String>()
{
    return postStringLinks;
}
template <> std::vector<std::vector<std::vector<ParameterInfo<float>*>>>& EffectFrame::chainLinks<float>()
{
    return chainFloatLinks;
}
template <> std::vector<std::vector<std::vector<ParameterInfo<int>*>>>& EffectFrame::chainLinks<int>()
{
    return chainIntLinks;
}
template <> std::vector<std::vector<std::vector<ParameterInfo<bool>*>>>& EffectFrame::chainLinks<bool>()
{
    return chainBoolLinks;
}
template <> std::vector<std::vector<std::vector<ParameterInfo<String>*>>>& EffectFrame::chainLinks<String>()
{
    return chainStringLinks;
}

// Chain number 0 means the post chain and number c + 1 means chains[c]; the links use the same
// numbering. Zero is handled first, because chain - 1 would wrap around on an unsigned value.
// Out-of-range numbers give null.
BasicProcessingElement* EffectFrame::innerElement(unsigned chain, unsigned position) const
{
    const Chain* list = chain == 0 ? &postChain : (chain - 1 < chains.size() ? &chains[chain - 1] : nullptr);
    if (list == nullptr || position >= list->size())
        return nullptr;
    return (*list)[position].get();
}

// Resolves the same numbers as innerElement(), but in the lists of the given outer state. The
// prototype and each voice therefore reach their own inner state through one link.
ElementState* EffectFrame::innerState(ElementState& outer, unsigned chain, unsigned position)
{
    InnerStates* list = nullptr;
    if (chain == 0)
        list = postStatesOf(outer);
    else if (InnerChainStates* all = chainStatesOf(outer); all != nullptr && chain - 1 < all->size())
        list = &(*all)[chain - 1];
    if (list == nullptr || position >= list->size())
        return nullptr;
    return (*list)[position];
}

// The lists are sized when an element is added, so null here means that no element was added at
// that place.
template <typename T> std::vector<ParameterInfo<T>*>* EffectFrame::linkList(unsigned chain, unsigned position)
{
    if (chain == 0)
    {
        auto& post = postLinks<T>();
        return position < post.size() ? &post[position] : nullptr;
    }
    auto& all = chainLinks<T>();
    if (chain - 1 < all.size() && position < all[chain - 1].size())
        return &all[chain - 1][position];
    return nullptr;
}

template <typename T> ParameterInfo<T>* EffectFrame::linkedInfo(unsigned chain, unsigned position, unsigned number)
{
    const std::vector<ParameterInfo<T>*>* list = linkList<T>(chain, position);
    if (list == nullptr || number >= list->size())
        return nullptr;
    return (*list)[number];
}

// Records the inner parameter in the link list of its element, then creates an outer parameter
// that carries chain, position and number. On each access Forward receives those three numbers and
// follows them back to the inner parameter. The element must already be in the frame, otherwise
// nothing is added to list.
template <typename T>
void EffectFrame::link(std::vector<ParameterInfo<T>*>& list, unsigned chain, unsigned position,
                       unsigned innerIndex, unsigned outerId)
{
    BasicProcessingElement* inner = innerElement(chain, position);
    std::vector<ParameterInfo<T>*>* links = linkList<T>(chain, position);
    if (inner == nullptr || links == nullptr)
        return;
    // Taken before the push, so it is the index of the new entry. Outer parameters keep this
    // number, so entries must not be removed or reordered.
    const auto number = static_cast<unsigned>(links->size());
    // A null result is stored as well and takes up a number; Forward then returns the default
    // value for it.
    links->push_back(findInfo<T>(*inner, innerIndex));

    ParameterGetter<T> getter;
    if constexpr (std::is_same_v<T, String>)
        getter = ParameterGetter<T>(this, &Forward<T>::getString);
    else
        getter = ParameterGetter<T>(this, &Forward<T>::get);
    auto* info = new ParameterInfo<T>(*this, outerId, getter, ParameterSetter<T>(this, &Forward<T>::set));
    // The indices are narrowed to 16 bits, so chain, position and number must not exceed 65535.
    info->setIndices(3, static_cast<uint16_t>(chain), static_cast<uint16_t>(position),
                     static_cast<uint16_t>(number));
    list.push_back(info);
}

// The four typed methods from here on are plain entry points that instantiate link(), whose
// definition is confined to this source file.
void EffectFrame::linkFloatParameter(std::vector<ParameterInfo<float>*>& list, unsigned chain, unsigned position,
                                     unsigned innerIndex, unsigned outerId)
{
    link<float>(list, chain, position, innerIndex, outerId);
}

void EffectFrame::linkIntParameter(std::vector<ParameterInfo<int>*>& list, unsigned chain, unsigned position,
                                   unsigned innerIndex, unsigned outerId)
{
    link<int>(list, chain, position, innerIndex, outerId);
}

void EffectFrame::linkBoolParameter(std::vector<ParameterInfo<bool>*>& list, unsigned chain, unsigned position,
                                    unsigned innerIndex, unsigned outerId)
{
    link<bool>(list, chain, position, innerIndex, outerId);
}

void EffectFrame::linkStringParameter(std::vector<ParameterInfo<String>*>& list, unsigned chain,
                                      unsigned position, unsigned innerIndex, unsigned outerId)
{
    link<String>(list, chain, position, innerIndex, outerId);
}

// Stores pointers to the element's own states, not copies. A null state is pushed too, which keeps
// list positions equal to element positions. When both lists are the same one, it gets a single
// entry.
void EffectFrame::appendState(InnerStates* prototypeList, InnerStates* sharedList, BasicProcessingElement& element)
{
    if (prototypeList != nullptr)
        prototypeList->push_back(element.getPrototypeState());
    if (sharedList != nullptr && sharedList != prototypeList)
        sharedList->push_back(element.getSharedState());
}

// Changes the chains, their link lists and the state lists together, since they share one index.
// Outer parameters linked into a removed chain then read default values and ignore writes, because
// their lookups return null.
void EffectFrame::resizeChains(std::size_t n)
{
    // When shrinking, the elements of the dropped chains are released here, before the buses they
    // render on go below.
    chains.resize(n);
    chainFloatLinks.resize(n);
    chainIntLinks.resize(n);
    chainBoolLinks.resize(n);
    chainStringLinks.resize(n);
    ElementState* prototype = getPrototypeState();
    ElementState* shared = getSharedState();
    for (ElementState* state : {prototype, shared})
        if (state != nullptr)
            if (InnerChainStates* lists = chainStatesOf(*state))
                lists->resize(n);
    // Without an input bus there is no layout to copy, so growing creates no buses until setBus()
    // supplies one. Shrinking still drops the surplus ones.
    if (getInputBus() != nullptr || chainBuses.size() > n)
    {
        const std::size_t old = chainBuses.size();
        chainBuses.resize(n);
        for (std::size_t c = old; c < n; ++c)
            chainBuses[c] = makeBusLike(getInputBus());
    }
}

// Returns false for a null element or a chain that does not exist; resizeChains() has to make the
// chain first. The state and the element are appended in the same call, so entry k of the state
// list belongs to element k of the chain.
bool EffectFrame::addToChain(std::size_t c, BasicProcessingElement* element)
{
    if (element == nullptr || c >= chains.size())
        return false;
    InnerStates* lists[2] = {nullptr, nullptr};
    ElementState* states[2] = {getPrototypeState(), getSharedState()};
    for (int k = 0; k < 2; ++k)
    {
        // Prototype and shared state may be one object, which must receive the inner state once.
        if (states[k] == nullptr || (k == 1 && states[1] == states[0]))
            continue;
        if (InnerChainStates* all = chainStatesOf(*states[k]))
        {
            // A state whose list is still shorter than the frame's chains is brought up to size
            // before it is indexed.
            if (all->size() < chains.size())
                all->resize(chains.size());
            lists[k] = &(*all)[c];
        }
    }
    appendState(lists[0], lists[1], *element);
    chains[c].push_back(adoptInner(element));
    const std::size_t count = chains[c].size();
    // Existing links keep their places; the new element starts with empty lists for link() to
    // fill.
    chainFloatLinks[c].resize(count);
    chainIntLinks[c].resize(count);
    chainBoolLinks[c].resize(count);
    chainStringLinks[c].resize(count);
    // If the frame has no buses yet, setBus() attaches the element later.
    if (Bus* bus = getChainBus(c))
        element->setBus(0, bus);
    prepareInner(*element);
    return true;
}

void EffectFrame::addToPostChain(BasicProcessingElement* element)
{
    if (element == nullptr)
        return;
    InnerStates* prototypeList = getPrototypeState() != nullptr ? postStatesOf(*getPrototypeState()) : nullptr;
    // The shared list stays null when both states are the same object, so the inner state is not
    // entered twice.
    InnerStates* sharedList =
        getSharedState() != nullptr && getSharedState() != getPrototypeState() ? postStatesOf(*getSharedState())
                                                                                : nullptr;
    appendState(prototypeList, sharedList, *element);
    postChain.push_back(adoptInner(element));
    const std::size_t count = postChain.size();
    postFloatLinks.resize(count);
    postIntLinks.resize(count);
    postBoolLinks.resize(count);
    postStringLinks.resize(count);
    if (!mixBus && getInputBus() != nullptr)
    {
        mixBus = makeBusLike(getInputBus());
        // The mix bus is created on first need, so every element already in the post chain gets it
        // along with the new one.
        for (const auto& e : postChain)
            e->setBus(0, mixBus.get());
    }
    else if (mixBus)
        element->setBus(0, mixBus.get());
    prepareInner(*element);
}

// Elements added earlier than that are reached by prepare() instead, so either order of adding and
// preparing works.
void EffectFrame::prepareInner(BasicProcessingElement& element)
{
    // Elements added to a prepared frame are prepared at once.
    if (isPrepared())
        element.prepareTree(getSampleRate(), getBlockSize());
}

// Copies the layout, not the samples, and uses the block size the frame has at the time of the
// call. A null bus gives an empty handle, which the render loop skips.
std::shared_ptr<Bus> EffectFrame::makeBusLike(const Bus* bus) const
{
    if (bus == nullptr)
        return {};
    return std::make_shared<Bus>(bus->layout, static_cast<std::uint32_t>(getBlockSize()));
}

// Follows a change of the input bus by rebuilding the internal buses in its layout. Other indices
// are passed to the base class and leave the inner elements alone.
void EffectFrame::setBus(unsigned index, Bus* bus)
{
    BasicProcessingElement::setBus(index, bus);
    if (index != 0)
        return;
    // The new buses are built and handed to the elements while the old ones still exist. The move
    // below then frees the old ones, so at no point does an element hold a pointer to a freed bus.
    std::vector<std::shared_ptr<Bus>> fresh(chains.size());
    for (std::size_t c = 0; c < chains.size(); ++c)
    {
        fresh[c] = makeBusLike(bus);
        for (const auto& e : chains[c])
            e->setBus(0, fresh[c].get());
    }
    chainBuses = std::move(fresh);
    if (!postChain.empty())
    {
        std::shared_ptr<Bus> mix = makeBusLike(bus);
        for (const auto& e : postChain)
            e->setBus(0, mix.get());
        mixBus = std::move(mix);
    }
}

void EffectFrame::prepare()
{
    // The base class goes first, then the sample rate and block size are passed down to the inner
    // elements.
    BasicProcessingElement::prepare();
    for (const Chain& chain : chains)
        for (const auto& e : chain)
            e->prepareTree(getSampleRate(), getBlockSize());
    for (const auto& e : postChain)
        e->prepareTree(getSampleRate(), getBlockSize());
}

std::int32_t EffectFrame::getTailLength()
{
    // A fixed answer; the inner elements are not asked for theirs.
    return -1;
}

// Makes a voice's own copy of all inner states in the arena, with null entries kept so that
// positions still match the elements. On failure it returns false and leaves both target lists
// empty. Pass in empty lists: if reserving the chain list throws, post is still as the caller gave
// it, and the clean-up destroys whatever it holds.
bool EffectFrame::cloneInnerStates(const InnerStates& fromPost, const InnerChainStates& fromChains,
                                   InnerStates& post, InnerChainStates& chains, ScratchArena& arena)
{
    const auto cloneList = [&arena](const InnerStates& from, InnerStates& into)
    {
        // The old list is replaced without destroying the states it pointed to.
        into = InnerStates(ArenaAllocator<ElementState*>(&arena));
        // With the room reserved, push_back() below can't throw, so a fresh clone can't be lost
        // before the list knows it.
        into.reserve(from.size());
        for (const ElementState* inner : from)
        {
            if (inner != nullptr)
                voicestart::countClone();
            ElementState* copy = inner != nullptr ? inner->clone(arena) : nullptr;
            if (inner != nullptr && copy == nullptr)
                return false;
            into.push_back(copy);
        }
        return true;
    };
    bool complete = true;
    try
    {
        chains = InnerChainStates(ArenaAllocator<InnerStates>(&arena));
        chains.reserve(fromChains.size());
        complete = cloneList(fromPost, post);
        // Stops at the first failed list, since cloning more would only use up arena space.
        for (std::size_t c = 0; complete && c < fromChains.size(); ++c)
        {
            chains.emplace_back(ArenaAllocator<ElementState*>(&arena));
            complete = cloneList(fromChains[c], chains.back());
        }
    }
    catch (const std::bad_alloc&)
    {
        complete = false; // a full voice arena
    }
    // Destroys the copies made so far, so the caller does not have to clean up after a false
    // result.
    if (!complete)
        destroyInnerStates(post, chains);
    return complete;
}

namespace
{

// Visits the post chain first and then the chains in order, skipping null entries, so visitors can
// take a reference.
template <typename Visit> void forEachInner(InnerStates& post, InnerChainStates& chains, Visit visit)
{
    for (ElementState* inner : post)
        if (inner != nullptr)
            visit(*inner);
    for (InnerStates& chain : chains)
        for (ElementState* inner : chain)
            if (inner != nullptr)
                visit(*inner);
}

} // namespace

void EffectFrame::prepareInnerStates(InnerStates& post, InnerChainStates& chains, float sampleRate, int blockSize)
{
    forEachInner(post, chains, [&](ElementState& inner) { inner.prepare(sampleRate, blockSize); });
}

void EffectFrame::resetInnerStates(InnerStates& post, InnerChainStates& chains)
{
    forEachInner(post, chains, [](ElementState& inner) { inner.reset(); });
}

// Meant for clones living in an arena, not for the prototype states that the elements own.
// Emptying the lists afterwards makes a second call do nothing.
void EffectFrame::destroyInnerStates(InnerStates& post, InnerChainStates& chains)
{
    forEachInner(post, chains, [](ElementState& inner) { ElementState::destroyInArena(&inner); });
    post.clear();
    chains.clear();
}

// A single state that can't restart rules out all of them. Null entries don't count, and empty
// lists pass.
bool EffectFrame::innerStatesRestartable(const InnerStates& post, const InnerChainStates& chains)
{
    const auto listRestarts = [](const InnerStates& list)
    {
        for (const ElementState* inner : list)
            if (inner != nullptr && !inner->restartable())
                return false;
        return true;
    };
    if (!listRestarts(post))
        return false;
    for (const InnerStates& chain : chains)
        if (!listRestarts(chain))
            return false;
    return true;
}

// Reuses a voice's existing states instead of cloning again, in two passes. The first compares
// shapes and types and changes nothing, so a mismatch leaves the states as they were. The second
// restarts them; if one refuses there, those before it have already been restarted, so after false
// the states can be a mixture.
bool EffectFrame::restartInnerStates(InnerStates& post, InnerChainStates& chains, const InnerStates& fromPost,
                                     const InnerChainStates& fromChains)
{
    const auto sameShape = [](const InnerStates& list, const InnerStates& from)
    {
        if (list.size() != from.size())
            return false;
        for (std::size_t i = 0; i < list.size(); ++i)
            if ((list[i] == nullptr) != (from[i] == nullptr) ||
                (list[i] != nullptr && (!list[i]->restartable() || typeid(*list[i]) != typeid(*from[i]))))
                return false;
        return true;
    };
    if (!sameShape(post, fromPost) || chains.size() != fromChains.size())
        return false;
    for (std::size_t c = 0; c < chains.size(); ++c)
        if (!sameShape(chains[c], fromChains[c]))
            return false;
    const auto restartList = [](InnerStates& list, const InnerStates& from)
    {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] != nullptr && !list[i]->restartFrom(*from[i]))
                return false;
        return true;
    };
    if (!restartList(post, fromPost))
        return false;
    for (std::size_t c = 0; c < chains.size(); ++c)
        if (!restartList(chains[c], fromChains[c]))
            return false;
    return true;
}

void EffectFrame::renderInner(RenderContext& context, BasicProcessingElement& element, const InnerStates* states,
                              std::size_t position, unsigned frames)
{
    // An element without an entry in the voice's list renders through its plain render() call
    // instead. The cast below requires that the states of inner elements derive from
    // ProcessingElementState.
    ElementState* state = states != nullptr && position < states->size() ? (*states)[position] : nullptr;
    if (state != nullptr)
        element.renderWithState(context, frames, static_cast<ProcessingElementState&>(*state));
    else
        element.render(context, frames);
}

// Renders the chains one after another, and the elements of a chain in order on their common bus,
// so each works on the result of the one before. Nothing here puts the input on the chain buses;
// that has to happen before the call.
void EffectFrame::renderChainsAndSum(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    const InnerChainStates* chainStates = chainStatesOf(state);
    const InnerStates* postStates = postStatesOf(state);
    for (std::size_t c = 0; c < chains.size(); ++c)
    {
        const InnerStates* states = chainStates != nullptr && c < chainStates->size() ? &(*chainStates)[c] : nullptr;
        for (std::size_t k = 0; k < chains[c].size(); ++k)
            renderInner(context, *chains[c][k], states, k, frames);
    }

    Bus* out = getInputBus();
    // Without chains there is nothing to sum, so the post chain does not run either and the output
    // stays untouched.
    if (out == nullptr || chains.empty())
        return;
    // Transfers into the output bus use this offset; the ones into the mix bus pass 0.
    const auto offset = static_cast<std::uint32_t>(state.renderOffset);
    if (postChain.empty())
    {
        bool first = true;
        for (const auto& bus : chainBuses)
        {
            if (!bus)
                continue;
            // The first bus replaces what the output held and the others add to it. With three
            // chains that is one copy and two additions. An empty handle is skipped before this
            // test, so it can't use up the copy.
            if (first)
                bus->copyTo(*out, frames, offset, 0);
            else
                bus->addTo(*out, frames, offset, 0);
            first = false;
        }
        return;
    }
    if (!mixBus)
        return;
    // Sets the mix bus up for this block's frame count before the first copy lands in it.
    mixBus->prepare(&context.getRenderArena(), frames);
    bool first = true;
    for (const auto& bus : chainBuses)
    {
        if (!bus)
            continue;
        if (first)
            bus->copyTo(*mixBus, frames, 0, 0);
        else
            bus->addTo(*mixBus, frames, 0, 0);
        first = false;
    }
    // The post chain works in place on the sum, so it must run after the last chain was added and
    // before the copy to the output.
    for (std::size_t k = 0; k < postChain.size(); ++k)
        renderInner(context, *postChain[k], postStates, k, frames);
    mixBus->copyTo(*out, frames, offset, 0);
}

} // namespace zeq
