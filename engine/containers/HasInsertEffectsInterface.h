#pragma once

#include "utils/platform/CriticalSection.h"
#include "utils/signals/Signal.h"
#include "utils/text/String.h"

#include <cstddef>
#include <vector>

namespace zeq
{

class ProcessingElement;

// Second base of every element that owns an ordered list of insert effects (the aux effect, the
// effect graph, the synth containers). The effects are the owner's children; the list only
// orders them, and may hold empty slots (null) where the owner allows them.
//
// Threads: the audio thread walks the list under a try-lock of insertLock and skips the list for
// a block when the lock is busy. Every list operation holds insertLock for its whole change,
// owner follow-ups included; code that makes several changes in a row holds it across them.
// The signals are emitted on the changing thread, with the lock held.
//
// Arguments that the list cannot take (a past-end index, an effect that is not in the list or is
// there already, the owner itself) change nothing and return false; the caller keeps an effect
// that was refused.
class HasInsertEffectsInterface
{
public:
    using InsertSignal = SignalN<dummy_mutex, HasInsertEffectsInterface*, ProcessingElement*>;

    HasInsertEffectsInterface() = default;
    virtual ~HasInsertEffectsInterface();
    HasInsertEffectsInterface(const HasInsertEffectsInterface&) = delete;
    HasInsertEffectsInterface& operator=(const HasInsertEffectsInterface&) = delete;

    // Puts the effect into slot index (growing the list with empty slots where the owner has
    // them); an effect already in the slot is taken out first.
    virtual bool setInsertAt(ProcessingElement* effect, unsigned index) = 0;
    // Inserts before position index (index equal to the size appends).
    virtual bool insertInsertAt(ProcessingElement* effect, unsigned index) = 0;
    virtual bool addInsert(ProcessingElement* effect) = 0;
    virtual bool removeInsertAt(unsigned index) = 0;
    virtual bool removeInsert(ProcessingElement* effect) = 0;
    virtual void removeAllInserts() = 0;

    // First effect of that element name, skipping empty slots; null when none.
    ProcessingElement* findInsertByName(const String& name) const;
    const std::vector<ProcessingElement*>& getInsertEffects() const noexcept { return insertEffects; }
    CriticalSection& getInsertLock() noexcept { return insertLock; }

    // Registry id of the bool "BypassInsertFX" that the synth containers bind.
    static unsigned bypassInsertFXId();

    InsertSignal insertAdded;   // after an effect was placed and adopted
    InsertSignal insertRemoved; // when an effect leaves the list, before it is detached

protected:
    bool contains(const ProcessingElement* effect) const;
    // The common steps of taking in an effect: a name from prefix when it has none (counting
    // from 0), preparation when the owner is prepared. The owner then wires its buses, adopts
    // the effect as a child and emits insertAdded.
    static void nameAndPrepare(ProcessingElement& owner, ProcessingElement& effect, const char* prefix);
    // insertRemoved, then the effect is detached from the owner (which may delete it).
    void takeOut(ProcessingElement& owner, ProcessingElement& effect);
    // The removals of an owner with no follow-ups of its own, each under insertLock: the slot at
    // index (false past the end; an empty slot just goes), the effect (false when not listed),
    // then every slot from the first.
    bool takeOutInsertAt(ProcessingElement& owner, unsigned index);
    bool takeOutInsert(ProcessingElement& owner, ProcessingElement* effect);
    void takeOutAllInserts(ProcessingElement& owner);

    // The placements of an owner that allows empty slots, each under insertLock, as setInsertAt,
    // insertInsertAt and addInsert say; adopt(effect) takes in each effect placed (not an empty
    // slot) with the owner's own steps.
    template <class Adopt>
    bool placeInsertAt(ProcessingElement& owner, ProcessingElement* effect, unsigned index, Adopt&& adopt)
    {
        ScopedCriticalSection guard(insertLock);
        if (effect == &owner)
            return false;
        if (index < insertEffects.size() && insertEffects[index] == effect)
            return true;
        if (contains(effect))
            return false;
        if (index >= insertEffects.size())
            insertEffects.resize(std::size_t(index) + 1, nullptr);
        if (ProcessingElement* old = insertEffects[index])
        {
            insertEffects[index] = nullptr;
            takeOut(owner, *old);
        }
        insertEffects[index] = effect;
        if (effect != nullptr)
            adopt(effect);
        return true;
    }
    template <class Adopt>
    bool insertInsertBefore(ProcessingElement& owner, ProcessingElement* effect, unsigned index,
                            Adopt&& adopt)
    {
        ScopedCriticalSection guard(insertLock);
        if (effect == &owner || index > insertEffects.size() || contains(effect))
            return false;
        insertEffects.insert(insertEffects.begin() + index, effect);
        if (effect != nullptr)
            adopt(effect);
        return true;
    }
    template <class Adopt>
    bool appendInsert(ProcessingElement& owner, ProcessingElement* effect, Adopt&& adopt)
    {
        ScopedCriticalSection guard(insertLock);
        if (effect == &owner || contains(effect))
            return false;
        insertEffects.push_back(effect);
        if (effect != nullptr)
            adopt(effect);
        return true;
    }

    std::vector<ProcessingElement*> insertEffects;
    CriticalSection insertLock;
};

} // namespace zeq
