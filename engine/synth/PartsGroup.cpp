/*
 * Narrows the shared container to parts alone: both adding and XML loading admit only Part, so
 * groups cannot nest.
 */
#include "engine/synth/PartsGroup.h"

#include "engine/synth/Part.h"

namespace zeq
{

PartsGroup::PartsGroup() : PartContainer(String("PartsGroup"), String("")) {}

PartsGroup::~PartsGroup()
{
    emitDestroyed();
}

void PartsGroup::addPart(Part* part)
{
    addMember(part);
}

bool PartsGroup::takesMember(Element& element) const
{
    return dynamic_cast<Part*>(&element) != nullptr;
}

} // namespace zeq
