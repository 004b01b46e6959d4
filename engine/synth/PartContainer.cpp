/*
 * Keeps an ordered list of members and makes them act as one element: events and rendering go to
 * them in list order, and they share the container's signal bus. The list holds plain pointers
 * beside the element's child list, so adding and removing must change both, which addMember and
 * removeMember do under the lock. A new member catches up on preparation and bus when it is added;
 * later changes arrive through prepare and signalBusChanged.
 */
#include "engine/synth/PartContainer.h"

#include "engine/containers/ContainerXml.h"
#include "engine/processing/EventProcessor.h"
#include "engine/synth/Dimension.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthSources.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <tinyxml2.h>

#include <algorithm>
#include <utility>

namespace zeq
{

PartContainer::PartContainer(const String& typeName, const String& name) : BasicSynthElement(typeName, name)
{
    setPolyphonic(false);
}

PartContainer::~PartContainer()
{
    // Voices are stopped while the members still exist. Clearing the list afterwards deletes
    // nothing, since it holds plain pointers.
    stopVoicesBelow(*this);
    members.clear();
}

void PartContainer::addMember(BasicSynthElement* member)
{
    // Null, the container itself and a member already listed are ignored; a duplicate would be
    // rendered twice per block.
    if (member == nullptr || member == this ||
        std::find(members.begin(), members.end(), member) != members.end())
        return;
    ScopedCriticalSection guard(getLock());
    // The name is made before the member joins, so it is compared with the existing children only.
    if (member->getName().isEmpty())
        member->setName(makeUniqueChildName(String("Part "), 0));
    members.push_back(member);
    addChildElement(member);
    if (isPrepared())
        member->prepareTree(getSampleRate(), getBlockSize());
    member->setBus(0, getSignalBus());
    notifyMemorySizeChanged();
}

bool PartContainer::removeMember(BasicSynthElement* member)
{
    auto it = std::find(members.begin(), members.end(), member);
    if (member == nullptr || it == members.end())
        return false;
    ScopedCriticalSection guard(getLock());
    // Voices stop and dimensions drop their references first, because both steps need the member
    // alive. It leaves the list and the child tree only then.
    stopVoicesBelow(*member);
    for (EventProcessor* processor : getEventProcessors())
        if (auto* dimension = dynamic_cast<Dimension*>(processor))
            dimension->forgetTarget(*member);
    members.erase(it);
    removeChild(member);
    notifyMemorySizeChanged();
    return true;
}

void PartContainer::removeAllMembers()
{
    // Going through removeMember gives each member the full clean-up, and taking the last one
    // keeps the others at their index.
    while (!members.empty())
        removeMember(members.back());
}

int PartContainer::indexOfMember(const Element& member) const noexcept
{
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i] == &member)
            return static_cast<int>(i);
    return -1;
}

void PartContainer::prepare()
{
    BasicSynthElement::prepare();
    for (BasicSynthElement* member : members)
        member->prepareTree(getSampleRate(), getBlockSize());
}

void PartContainer::signalBusChanged()
{
    for (BasicSynthElement* member : members)
        member->setBus(0, getSignalBus());
}

ControlSignalSource* PartContainer::findControlSignalSource(const String& name, bool lock)
{
    if (ControlSignalSource* held = findHeldSource(*this, name))
        return held;
    // Reached only when no held source has the name, so a MIDI source is not made a second time.
    if (ControlSignalSource* made = makeMidiSource(*this, name, lock))
        return made;
    return BasicSynthElement::findControlSignalSource(name, lock);
}

void PartContainer::collectControlSignalSourceNames(std::vector<String>& out)
{
    appendMidiSourceNames(out);
}

void PartContainer::handleEvents(RenderContext& context, const EngineEventList& events, unsigned frames)
{
    BasicSynthElement::handleEvents(context, events, frames);
    passEventsToChildren(context, events, frames, members);
}

void PartContainer::renderBlock(RenderContext& context, unsigned frames, ProcessingElementState& baseState)
{
    renderSignal(context, frames, baseState, false,
                 [&](Bus&)
                 {
                     // Members write to the bus set by addMember or signalBusChanged, which is why
                     // the callback's argument is unused.
                     for (BasicSynthElement* member : members)
                         member->render(context, frames);
                 });
}

void PartContainer::writeChildren(tinyxml2::XMLElement& node, XmlSaveContext& context)
{
    writeTaggedChildList(node, context, "Parts", members);
}

bool PartContainer::readChildren(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // Reading replaces the members instead of adding to them.
    removeAllMembers();
    ChildListReading how;
    how.accepts = [this](Element& e)
    {
        return takesMember(e);
    };
    how.add = [this](Element* e)
    {
        // The cast is unchecked, so takesMember must accept only elements derived from
        // BasicSynthElement.
        addMember(static_cast<BasicSynthElement*>(e));
    };
    return readTaggedChildList(node, context, version, "Parts", std::move(how));
}

} // namespace zeq
