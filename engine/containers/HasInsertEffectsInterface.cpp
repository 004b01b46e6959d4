/*
 * Does the list work that owners of insert effects share: lookup, the steps before adoption, and
 * removal. Each removal holds insertLock, erases the slot and then calls takeOut, so listeners see
 * a list that no longer has the effect.
 */
#include "engine/containers/HasInsertEffectsInterface.h"
#include "engine/elements/ParameterTables.h"

#include "engine/parameters/ParameterDescription.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/ProcessingElement.h"

#include <algorithm>

namespace zeq
{

namespace
{

unsigned registerBypassInsertFX()
{
    ParameterDescription<bool> description(String("BypassInsertFX"), false, false, true);
    // Sets the first two flags and clears the last two, whatever the description started with.
    description.flags = static_cast<uint8_t>((description.flags | Saved | ElementLevel) & ~(Modulable | Computed));
    return ParameterRegistry::instance().registerBool(description);
}

unsigned bypassInsertFX = 0;

void registerInsertTable()
{
    bypassInsertFX = registerBypassInsertFX();
}

} // namespace

ZEQ_PARAMETER_TABLE(HasInsertEffectsInterface, &registerInsertTable);

HasInsertEffectsInterface::~HasInsertEffectsInterface() = default;

unsigned HasInsertEffectsInterface::bypassInsertFXId()
{
    // The id is 0 until the table callback has run, so registration is requested before it is
    // read.
    registerParameterTables();
    return bypassInsertFX;
}

ProcessingElement* HasInsertEffectsInterface::findInsertByName(const String& name) const
{
    for (ProcessingElement* effect : insertEffects)
        if (effect != nullptr && effect->getName() == name)
            return effect;
    return nullptr;
}

bool HasInsertEffectsInterface::contains(const ProcessingElement* effect) const
{
    // Null never counts as contained, which lets the placement templates add several empty slots.
    return effect != nullptr && std::find(insertEffects.begin(), insertEffects.end(), effect) != insertEffects.end();
}

void HasInsertEffectsInterface::nameAndPrepare(ProcessingElement& owner, ProcessingElement& effect,
                                               const char* prefix)
{
    if (effect.getName().isEmpty())
        effect.setName(owner.makeUniqueChildName(String(prefix), 0));
    if (owner.isPrepared())
        effect.prepareTree(owner.getSampleRate(), owner.getBlockSize());
}

void HasInsertEffectsInterface::takeOut(ProcessingElement& owner, ProcessingElement& effect)
{
    // The signal goes first because removeChild may delete the effect.
    insertRemoved.emit(this, &effect);
    owner.removeChild(&effect);
}

bool HasInsertEffectsInterface::takeOutInsertAt(ProcessingElement& owner, unsigned index)
{
    ScopedCriticalSection guard(insertLock);
    if (index >= insertEffects.size())
        return false;
    ProcessingElement* effect = insertEffects[index];
    // Later slots move down by one: removing index 1 from A, empty, B leaves A, B.
    insertEffects.erase(insertEffects.begin() + index);
    if (effect != nullptr)
        takeOut(owner, *effect);
    return true;
}

bool HasInsertEffectsInterface::takeOutInsert(ProcessingElement& owner, ProcessingElement* effect)
{
    ScopedCriticalSection guard(insertLock);
    auto it = std::find(insertEffects.begin(), insertEffects.end(), effect);
    // The null test is needed because the search would match an empty slot.
    if (effect == nullptr || it == insertEffects.end())
        return false;
    insertEffects.erase(it);
    takeOut(owner, *effect);
    return true;
}

void HasInsertEffectsInterface::takeOutAllInserts(ProcessingElement& owner)
{
    ScopedCriticalSection guard(insertLock);
    // Takes the front slot afresh each round and keeps no iterator, since every erase invalidates
    // them.
    while (!insertEffects.empty())
    {
        ProcessingElement* effect = insertEffects.front();
        insertEffects.erase(insertEffects.begin());
        if (effect != nullptr)
            takeOut(owner, *effect);
    }
}

} // namespace zeq
