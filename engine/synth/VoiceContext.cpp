/*
 * Keeps what one playing voice owns: its element states, the notes it follows and the held counts
 * it registered, all released together by reset. A state request looks in the hash table first; on
 * a miss the element's voice start runs and records a state through the hooks installed here. That
 * state is either newly built in the voice's arena or borrowed from a ReadyStates set. Borrowed
 * states go back to their set, while the others are destroyed before the arena is rewound. setUp
 * resets the voice before it takes a new trigger.
 */
#include "engine/synth/VoiceContext.h"

#include "engine/elements/Element.h"
#include "engine/elements/ElementState.h"
#include "engine/elements/VoiceStates.h"
#include "engine/events/EventTypes.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "utils/render/RenderContext.h"
#include "utils/render/VoiceStartAudit.h"

#include <new>

namespace zeq
{

// ----- the render context's voice operations -----------------------------------------------------

ScratchArena* RenderContext::getScratchArena()
{
    return voiceContext != nullptr ? &voiceContext->getArena() : nullptr;
}

void RenderContext::addVoiceState(Element* element, ElementState* state)
{
    if (voiceContext != nullptr && element != nullptr && state != nullptr)
        voiceContext->addVoiceState(*element, state);
}

ElementState* RenderContext::stateOf(Element* element)
{
    if (element == nullptr)
        return nullptr;
    // A per-voice element asked for outside any voice falls through to its shared state.
    if (voiceContext != nullptr && element->isPerVoice())
        return voiceContext->getState(*this, *element);
    return element->getSharedState();
}

// ----- hooks -------------------------------------------------------------------------------------------

namespace
{

ElementState* findHook(RenderContext& context, Element& element)
{
    VoiceContext* voice = context.getVoiceContext();
    return voice != nullptr ? voice->findState(element) : nullptr;
}

void recordHook(RenderContext& context, Element& element, ElementState* state)
{
    // A state that could not be recorded would never be reached by reset, so it is destroyed here.
    if (VoiceContext* voice = context.getVoiceContext())
        if (!voice->addVoiceState(element, state))
            ElementState::destroyInArena(state);
}

ScratchArena* arenaHook(RenderContext& context)
{
    VoiceContext* voice = context.getVoiceContext();
    // Once a state was refused the voice is given up; nothing more goes into its arena.
    if (voice == nullptr || voice->isExhausted())
        return nullptr;
    return &voice->getArena();
}

ElementState* adoptReadyHook(RenderContext& context, Element& element, bool& madeAhead)
{
    VoiceContext* voice = context.getVoiceContext();
    return voice != nullptr ? voice->adoptReady(element, madeAhead) : nullptr;
}

const VoiceStateHooks voiceHooks{&findHook, &recordHook, &arenaHook, &adoptReadyHook};

void heldCountLink(RenderContext& context, std::int32_t* count)
{
    if (VoiceContext* voice = context.getVoiceContext())
        voice->addModulator(count);
}

// Leaves id untouched and returns false when the context has no voice.
bool voiceIdLink(RenderContext& context, std::int32_t& id)
{
    const VoiceContext* voice = context.getVoiceContext();
    if (voice == nullptr)
        return false;
    id = voice->getId();
    return true;
}

const modulation::VoiceLinks voiceLinks{&heldCountLink, &voiceIdLink};

} // namespace

void VoiceContext::installHooks() noexcept
{
    setVoiceStateHooks(&voiceHooks);
    modulation::setVoiceLinks(&voiceLinks);
}

// ----- states made ahead -------------------------------------------------------------------------------

ReadyStates::ReadyStates() : arena(std::make_unique<ScratchArena>(std::size_t{1} << 14))
{
}

ReadyStates::~ReadyStates()
{
    destroyStates();
}

// The items stay in the list with a null state, so take then finds nothing to lend.
void ReadyStates::destroyStates() noexcept
{
    // The last made first, as a voice destroys its own.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
    {
        ElementState::destroyInArena(it->state);
        it->state = nullptr;
    }
}

void ReadyStates::add(const Element& element, ElementState* state)
{
    if (state != nullptr)
        items.push_back({&element, state, false});
}

// An element has one item at most, so the search ends at the first match, lent out or not.
ElementState* ReadyStates::take(const Element& element) noexcept
{
    for (Item& item : items)
        if (item.element == &element)
        {
            if (item.inUse || item.state == nullptr)
                return nullptr;
            item.inUse = true;
            return item.state;
        }
    return nullptr;
}

void ReadyStates::giveBack(const ElementState* state) noexcept
{
    for (Item& item : items)
        if (item.state == state)
            item.inUse = false;
}

void ReadyStates::forget(const Element& element) noexcept
{
    for (Item& item : items)
        if (item.element == &element && item.state != nullptr)
        {
            ElementState::destroyInArena(item.state);
            item.state = nullptr;
        }
}

// Earlier blocks count at full size and the current one by its use: with block 2 current and 100
// bytes used in it, the sum is block 0 plus block 1 plus 100.
std::size_t ReadyStates::getBytes() const noexcept
{
    std::size_t bytes = arena->getUsedInCurrentBlock();
    for (std::size_t b = 0; b < arena->getCurrentBlock(); ++b)
        bytes += arena->getBlockSize(b);
    return bytes;
}

// ----- the context -------------------------------------------------------------------------------------

VoiceContext::VoiceContext(std::size_t arenaBytes)
    : arena(std::make_unique<ScratchArena>(arenaBytes, ScratchArena::Growth::Fixed)),
      buckets(new Entry*[bucketCount]())
{
    // Making a voice is enough to have the hooks in place; repeating it sets the same pointers
    // again.
    installHooks();
}

VoiceContext::~VoiceContext()
{
    // Must run while ready and the arena still exist, since borrowed states are given back and the
    // others destroyed in place.
    reset();
}

// The mask works as a modulo because bucketCount is a power of two: serials 1 and 1025 both land
// in bucket 1, and findState tells them apart by element address.
std::size_t VoiceContext::bucketOf(const Element& element) noexcept
{
    return static_cast<std::size_t>(element.getSerial()) & (bucketCount - 1);
}

void VoiceContext::setUp(const EngineEvent& event, std::uint64_t frame)
{
    // Has to come before the sets change places, so that borrowed states return to the set that
    // lent them.
    reset();
    // A set made while the voice played takes over now that nothing of the old one is in use;
    // the old one is freed by the message thread. With one still waiting there the old set stays.
    if (pendingReady && !retired)
    {
        retired = std::move(ready);
        ready = std::move(pendingReady);
    }
    trigger = event;
    current = event;
    startFrame = frame;
    // Bit 0 of noteIdSet says whether the event carries its own note id.
    id = (event.noteIdSet & 1) != 0 ? event.noteId : nextNoteId();
    voiceIndex = 0;
    stackSize = 1;
    stage = SetUp;
}

ElementState* VoiceContext::findState(const Element& element) const noexcept
{
    for (const Entry* e = buckets[bucketOf(element)]; e != nullptr; e = e->nextInBucket)
        if (e->element == &element)
            return e->state;
    return nullptr;
}

// On false the caller still owns the state. On success the entry heads both its bucket and the
// made list, which adoptReady relies on.
bool VoiceContext::addVoiceState(Element& element, ElementState* state) noexcept
{
    if (state == nullptr)
        return false;
    void* memory = arena->allocate(sizeof(Entry));
    if (memory == nullptr)
        return false;
    const std::size_t b = bucketOf(element);
    auto* entry = new (memory) Entry{&element, state, buckets[b], made, false};
    buckets[b] = entry;
    made = entry;
    ++stateCount;
    return true;
}

ElementState* VoiceContext::getState(RenderContext& context, Element& element)
{
    if (ElementState* state = findState(element))
        return state;
    // A state made on first use is still part of starting this voice.
    voicestart::Scope starting;
    // The element's voice start records its state through the hooks, so the table is searched
    // again afterwards.
    element.startVoice(context, trigger);
    // An element that starts late in a released voice would otherwise miss the release; it gets
    // the current note, which may differ from the trigger.
    if (stage == Released)
        element.endVoice(context, current);
    if (ElementState* state = findState(element))
        return state;
    return element.getSharedState();
}

// Walks the links rather than the entries, so removing the bucket's head needs no special case.
void VoiceContext::unlink(Entry* entry) noexcept
{
    Entry** link = &buckets[bucketOf(*entry->element)];
    while (*link != nullptr && *link != entry)
        link = &(*link)->nextInBucket;
    if (*link == entry)
        *link = entry->nextInBucket;
}

void VoiceContext::forgetStates(const Element& element) noexcept
{
    Entry** link = &made;
    while (*link != nullptr)
    {
        Entry* e = *link;
        if (e->element != &element)
        {
            link = &e->nextMade;
            continue;
        }
        *link = e->nextMade;
        // Takes the entry out of the table before its state goes. The entry's own memory stays in
        // the arena until the next rewind.
        unlink(e);
        if (e->borrowed)
        {
            e->state->voiceEnded();
            if (ready)
                ready->giveBack(e->state);
        }
        else
            ElementState::destroyInArena(e->state);
        --stateCount;
    }
    // Comes after the loop because a borrowed state lives in one of these sets and must still
    // exist for voiceEnded.
    for (ReadyStates* set : {ready.get(), pendingReady.get(), retired.get()})
        if (set != nullptr)
            set->forget(element);
}

ElementState* VoiceContext::adoptReady(Element& element, bool& madeAhead) noexcept
{
    madeAhead = false;
    if (!ready || element.getPrototypeState() == nullptr)
        return nullptr;
    ElementState* state = ready->take(element);
    if (state == nullptr)
        return nullptr;
    // Set before the restart is tried, so a caller that gets null can tell a failed adoption from
    // having no state ready.
    madeAhead = true;
    if (!state->restartFrom(*element.getPrototypeState()) || !addVoiceState(element, state))
    {
        ready->giveBack(state);
        missedReady = true;
        return nullptr;
    }
    // addVoiceState has just put this entry at the head of made. The mark makes reset return the
    // state instead of destroying memory that belongs to the set.
    made->borrowed = true;
    return state;
}

// Swapping frees nothing here: whatever was in the slot leaves through incoming, for the caller to
// dispose of.
void VoiceContext::installReadyStates(std::unique_ptr<ReadyStates>& incoming) noexcept
{
    if (!isActive())
    {
        ready.swap(incoming);
        return;
    }
    // Its states are in use: the set waits for the next start.
    pendingReady.swap(incoming);
}

// The count is not raised here, only remembered; one that finds no room in the arena is not
// lowered by releaseHeldCounts either.
void VoiceContext::addModulator(std::int32_t* heldCount) noexcept
{
    if (heldCount == nullptr)
        return;
    void* memory = arena->allocate(sizeof(Modulator));
    if (memory == nullptr)
        return;
    modulators = new (memory) Modulator{heldCount, modulators};
    ++modulatorCount;
}

// The list is kept until reset, so a second call for the same voice would lower the counts again.
void VoiceContext::releaseHeldCounts() noexcept
{
    for (Modulator* m = modulators; m != nullptr; m = m->next)
        if (*m->count > 0)
            --*m->count;
}

// Reads each recorded element's serial, so an element must be passed to forgetStates before it is
// destroyed. Held counts are dropped without being lowered; that is releaseHeldCounts' task.
void VoiceContext::reset() noexcept
{
    // Newest first: a state made later may refer to one made before it.
    for (Entry* e = made; e != nullptr; e = e->nextMade)
    {
        // Every entry is going, so emptying the whole bucket is enough, and buckets without
        // entries are not visited.
        buckets[bucketOf(*e->element)] = nullptr;
        if (e->borrowed)
        {
            e->state->voiceEnded();
            if (ready)
                ready->giveBack(e->state);
        }
        else
            ElementState::destroyInArena(e->state);
    }
    // Entries and modulators live in the arena, so both lists are dropped before its memory is
    // reused.
    made = nullptr;
    modulators = nullptr;
    stateCount = 0;
    modulatorCount = 0;
    arena->rewind();
    stage = Idle;
    keygroup = nullptr;
    missedReady = false;
    renderedUpTo = 0;
    fadeInPending = false;
    triggeredByRelease = false;
}

} // namespace zeq
