/*
 * Feeds one block of audio to several chains in turn and replaces the block with their sum. setBus
 * builds two private buses in the layout of the rack's own bus and hands them to the chains as raw
 * pointers; process refills the first before each chain renders and copies the second back after
 * the last. Voice events and preparation go to the rack's own element first, then to the chains in
 * list order. Saving nests the chains in a list node, and loading empties the rack before it reads
 * that list back.
 */
#include "engine/containers/EffectRack.h"

#include "engine/containers/AuxEffect.h"
#include "engine/containers/ChildLists.h"
#include "engine/containers/ContainerXml.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/PlainProcessingState.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <tinyxml2.h>

#include <algorithm>

namespace zeq
{

EffectRack::EffectRack(const String& typeName, const String& name) : BasicProcessingElement(typeName, name)
{
    setStates(new PlainProcessingState(this), new PlainProcessingState(this));
    // Only the display name is set here. The element name is separate, and addAuxEffect generates
    // one if it is empty.
    auto* first = new AuxEffect(String(""));
    first->setStringParameter(AuxEffect::displayNameId(), String("Chain1"));
    addAuxEffect(first);
    setDisplayType(String("Effect Rack"));
    registerParameters(String("EffectRack"), nullptr, nullptr, nullptr, nullptr);
}

EffectRack::~EffectRack()
{
    // Listeners are told first, while the chains and both buses still exist.
    emitDestroyed();
    // Nothing renders an element that is being destroyed.
    takeOutAllChains();
    // The chains were given raw pointers to these buses, so the buses go only after the chains
    // have been taken out.
    chainSum.reset();
    chainInput.reset();
}

// Parameter index and id are the same number here, and the index is not range checked.
unsigned EffectRack::toParameterId(unsigned index) const
{
    return index;
}

// ----- chains ------------------------------------------------------------------------------------------

bool EffectRack::addAuxEffect(AuxEffect* aux)
{
    ScopedCriticalSection guard(getLock());
    if (aux == nullptr || std::find(chains.begin(), chains.end(), aux) != chains.end())
        return false;
    // Naming comes before adoption, so the generated name is chosen against the children already
    // there.
    if (aux->getName().isEmpty())
        aux->setName(makeUniqueChildName(String("Chain"), 1));
    aux->setChainMode(true);
    chains.push_back(aux);
    // A chain that joins a prepared rack has missed prepare and setBus, so it catches up here.
    // Both buses may still be null; a later setBus hands out real ones.
    if (isPrepared())
    {
        aux->prepareTree(getSampleRate(), getBlockSize());
        aux->setBus(0, chainInput.get());
        aux->setBus(1, chainSum.get());
    }
    // Adoption comes last, when the chain is already named, in chain mode and listed.
    addChildElement(aux);
    return true;
}

bool EffectRack::removeAuxEffect(AuxEffect* aux)
{
    ScopedCriticalSection guard(getLock());
    return removeListedChild(*this, chains, aux);
}

void EffectRack::removeAllAuxEffects()
{
    ScopedCriticalSection guard(getLock());
    takeOutAllChains();
}

// Takes no lock itself: removeAllAuxEffects calls it with the lock held, the destructor without.
void EffectRack::takeOutAllChains()
{
    removeAllListedChildren(*this, chains);
}

// ----- element operations ------------------------------------------------------------------------------

void EffectRack::reset()
{
    Element::reset();
}

void EffectRack::startVoice(RenderContext& context, const EngineEvent& event)
{
    Element::startVoice(context, event);
    for (AuxEffect* aux : chains)
        aux->startVoice(context, event);
}

void EffectRack::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    Element::releaseVoice(context, event);
    for (AuxEffect* aux : chains)
        aux->releaseVoice(context, event);
}

void EffectRack::endVoice(RenderContext& context, const EngineEvent& event)
{
    Element::endVoice(context, event);
    for (AuxEffect* aux : chains)
        aux->endVoice(context, event);
}

// Chain mode is set again ahead of prepareTree, so that each chain prepares itself in that mode.
void EffectRack::prepare()
{
    ProcessingElement::prepare();
    for (AuxEffect* aux : chains)
    {
        aux->setChainMode(true);
        aux->prepareTree(getSampleRate(), getBlockSize());
    }
    // setBus sizes the buses with the block size of its moment, so a changed size is carried over
    // here. Both are null until setBus has received a bus.
    const auto frames = static_cast<std::uint32_t>(getBlockSize());
    if (chainInput)
        chainInput->setNumFrames(frames);
    if (chainSum)
        chainSum->setNumFrames(frames);
}

std::int32_t EffectRack::getTailLength()
{
    if (chains.empty())
        return 0;
    std::int32_t longest = 0;
    for (AuxEffect* aux : chains)
    {
        // A list being edited cannot be walked: assume the longest tail until it can.
        ScopedTryLock guard(aux->getInsertLock());
        if (!guard.isEntered())
            return -1;
        for (ProcessingElement* effect : aux->getInsertEffects())
        {
            // An insert list may hold empty slots.
            if (effect == nullptr)
                continue;
            const std::int32_t tail = effect->getTailLength();
            if (tail == -1)
                return -1;
            // Tails are compared, not added, even for inserts in series: 100 and 400 in one chain
            // and 250 in another give 400.
            longest = std::max(longest, tail);
        }
    }
    return longest;
}

void EffectRack::setBus(unsigned index, Bus* bus)
{
    BasicProcessingElement::setBus(index, bus);
    if (index != 0)
        return;
    // The old buses stay alive in these locals until the function returns, when the chains already
    // point to the new ones. With a null bus both members stay null, and the chains are given null
    // too.
    std::unique_ptr<Bus> oldInput = std::move(chainInput);
    std::unique_ptr<Bus> oldSum = std::move(chainSum);
    if (bus != nullptr)
    {
        const auto frames = static_cast<std::uint32_t>(getBlockSize());
        chainInput = std::make_unique<Bus>(bus->layout, frames);
        chainSum = std::make_unique<Bus>(bus->layout, frames);
    }
    for (AuxEffect* aux : chains)
    {
        aux->setBus(0, chainInput.get());
        aux->setBus(1, chainSum.get());
    }
}

// ----- render ------------------------------------------------------------------------------------------

void EffectRack::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float**,
                         bool& inputSilent)
{
    // Without the buses the block is left as it came in.
    if (!chainInput || !chainSum || inputBus == nullptr)
        return;
    ScratchArena& arena = context.getRenderArena();
    chainInput->prepare(&arena, frames);
    // The sum is prepared once, outside the loop, because it must collect the returns of all
    // chains.
    chainSum->prepare(&arena, frames);
    // The rack's bus is addressed from this offset, the private buses from 0. With offset 64 and
    // 32 frames, frames 64 to 95 are copied to 0 to 31 and the sum goes back to 64 to 95.
    const auto offset = static_cast<std::uint32_t>(state.renderOffset);
    for (AuxEffect* aux : chains)
    {
        // Each chain starts from the rack's input, not from what the previous chain made of it.
        if (inputSilent)
            chainInput->setSilent(true);
        else
            inputBus->copyTo(*chainInput, frames, 0, offset);
        // A chain renders even when the input is silent; its input bus is then just marked so.
        aux->render(context, frames);
    }
    // This must wait for the last chain, since every chain copies its input from the same bus that
    // is overwritten here.
    chainSum->copyTo(*inputBus, frames, offset, 0);
}

// ----- XML ---------------------------------------------------------------------------------------------

void EffectRack::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    writeWithStoredBackgroundImage(*this, parent, context);
    // The node just written is found as the parent's last child, so nothing else may be appended
    // in between.
    tinyxml2::XMLElement* node = parent.LastChildElement();
    if (node == nullptr || chains.empty())
        return;
    tinyxml2::XMLElement* list = node->GetDocument()->NewElement("Chains");
    node->InsertEndChild(list);
    for (AuxEffect* aux : chains)
        if (aux->isSaved())
            aux->writeXml(*list, context);
}

bool EffectRack::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // Held for the whole load. The add and remove calls below take the same lock again on this
    // thread, so it has to be re-entrant.
    ScopedCriticalSection guard(getLock());
    // A copy, so the caller's context keeps its own readConnections setting.
    XmlLoadContext withConnections = context;
    withConnections.readConnections = true;
    const bool own = ProcessingElement::readXml(node, withConnections, version);
    if (own)
        resolveBackgroundImage(*this, withConnections);
    // Drops the chain made by the constructor, which would otherwise stay beside the loaded ones.
    // A node without a list leaves the rack empty, which matches writeXml, and does not count as a
    // failure.
    removeAllAuxEffects();
    bool read = true;
    if (tinyxml2::XMLElement* list = node.FirstChildElement("Chains"))
    {
        ChildListReading how;
        how.accepts = [](Element& e) { return dynamic_cast<AuxEffect*>(&e) != nullptr; };
        // The static_cast relies on the accepts test above, which admits only aux effects.
        how.add = [this](Element* e) { addAuxEffect(static_cast<AuxEffect*>(e)); };
        read = readChildList(*list, withConnections, version, how);
    }
    return own && read;
}

} // namespace zeq
