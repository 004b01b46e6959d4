/*
 * Builds the top-level container under the key "Synth" with an empty name, and limits its members
 * to parts and parts groups; both add calls go through addMember.
 */
#include "engine/synth/Synth.h"

#include "engine/synth/Part.h"
#include "engine/synth/PartsGroup.h"

namespace zeq
{

Synth::Synth() : PartContainer(String("Synth"), String("")) {}

Synth::~Synth()
{
    emitDestroyed();
}

void Synth::addPart(Part* part)
{
    addMember(part);
}

void Synth::addPartsGroup(PartsGroup* group)
{
    addMember(group);
}

bool Synth::takesMember(Element& element) const
{
    return dynamic_cast<Part*>(&element) != nullptr || dynamic_cast<PartsGroup*>(&element) != nullptr;
}

} // namespace zeq
