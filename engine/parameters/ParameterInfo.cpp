/*
 * Reads and writes live parameter values through type-erased bindings, and hands deferred changes
 * from the writer threads to the audio thread. A deferred change stores its value first and raises
 * the pending flag second; applyPending clears the flag first and fetches the value second, so a
 * change arriving in between is picked up by the next application. Strings travel in heap boxes
 * that writers allocate and free, while the audio side only takes them and gives them back. An
 * immediate change bypasses the queue and writes through the setter directly. The last part
 * answers whether an element follows the host's tempo setting, using one process-wide parameter
 * id.
 */
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterWrites.h"

namespace zeq
{

namespace detail
{

// Takes no lock, so no other thread may still be using the slot. It frees both a box that was
// never applied and those the audio side has handed back.
PendingStringSlot::~PendingStringSlot()
{
    delete queued.exchange(nullptr);
    freeList(retired.exchange(nullptr));
}

void PendingStringSlot::freeList(Box* box)
{
    while (box != nullptr)
    {
        // Read the link before the delete, since it lives inside the box being freed.
        Box* next = box->next;
        delete box;
        box = next;
    }
}

// Replaces any queued box, so only the latest text is applied: storing "a" and then "b" before the
// audio side runs deletes "a" unapplied. It also frees the boxes retired so far.
void PendingStringSlot::store(const String& text)
{
    // Allocate before locking, to keep the time under the mutex short.
    Box* fresh = new Box{text, String(), nullptr};
    Box* previous = nullptr;
    Box* done = nullptr;
    {
        std::lock_guard<std::mutex> lock(writers);
        // The exchange gives each box a single owner: either this writer gets the previous one and
        // deletes it, or the audio side has already taken it and this returns null.
        previous = queued.exchange(fresh);
        done = retired.exchange(nullptr);
    }
    // Deleting outside the lock is possible because both pointers were detached under it, so no
    // peek can still be reading these boxes.
    delete previous;
    freeList(done);
}

// Same hand-over as store, but leaves the slot empty.
void PendingStringSlot::drop()
{
    Box* previous = nullptr;
    Box* done = nullptr;
    {
        std::lock_guard<std::mutex> lock(writers);
        previous = queued.exchange(nullptr);
        done = retired.exchange(nullptr);
    }
    delete previous;
    freeList(done);
}

bool PendingStringSlot::peek(String& out) const
{
    // Holding the lock keeps the box alive during the copy. The audio side may still take and
    // retire it meanwhile, but freeing it requires a writer to get this mutex first.
    std::lock_guard<std::mutex> lock(writers);
    const Box* box = queued.load();
    if (box == nullptr)
        return false;
    out = box->text;
    return true;
}

// Pushes the box on the front of the retired list without locking. Writers detach the whole list
// at once and never pop single boxes, so a reused address can't corrupt the links.
void PendingStringSlot::retire(Box* box) noexcept
{
    Box* head = retired.load(std::memory_order_relaxed);
    do
    {
        // Must be set again on every round: a failed exchange loads the current head into head,
        // and the old link would drop boxes pushed or keep ones already detached. The successful
        // exchange publishes the link and the replaced text to the writer.
        box->next = head;
    } while (!retired.compare_exchange_weak(head, box, std::memory_order_acq_rel, std::memory_order_relaxed));
}

// Has no general definition; each specialisation selects the registry table for its kind, so an id
// is looked up only among parameters of that type.
template <typename T> const ParameterDescription<T>& lookup(unsigned id);

template <> const ParameterDescription<float>& lookup<float>(unsigned id)
{
    return ParameterRegistry::instance().findFloat(id);
}
template <> const ParameterDescription<int>& lookup<int>(unsigned id)
{
    return ParameterRegistry::instance().findInt(id);
}
template <> const ParameterDescription<bool>& lookup<bool>(unsigned id)
{
    return ParameterRegistry::instance().findBool(id);
}
template <> const ParameterDescription<String>& lookup<String>(unsigned id)
{
    return ParameterRegistry::instance().findString(id);
}

} // namespace detail

// Keeps the address of the registry's description rather than a copy, so that description must
// outlive this instance.
template <typename T>
ParameterInfo<T>::ParameterInfo(ParameterOwner&, unsigned id, ParameterGetter<T> g, ParameterSetter<T> s)
    : description(&detail::lookup<T>(id)), getter(g), setter(s)
{
}

template <typename T>
void ParameterInfo<T>::setIndices(uint8_t count, uint16_t i0, uint16_t i1, uint16_t i2) noexcept
{
    indexCount = count;
    index0 = i0;
    index1 = i1;
    index2 = i2;
}

// Returns T() (zero, false or an empty String) whenever the binding can't be called, which a
// caller can't tell apart from a real value of that kind.
template <typename T>
T ParameterInfo<T>::callGetter(const ParameterOwner& element, const ElementState* state, bool ownerForm) const
{
    // The limit has to come before the form is computed: State0 is 1 and Owner0 is 5, so four
    // indices in state form would give 1 + 4 = 5 and pass for Owner0.
    if (indexCount > 3 || getter.function == nullptr)
        return T();
    // The enum order makes this sum work: owner form with two indices gives 5 + 2 = 7, which is
    // Owner2. Reordering ParameterCallForm would break it.
    const auto expected = static_cast<ParameterCallForm>(
        static_cast<int>(ownerForm ? ParameterCallForm::Owner0 : ParameterCallForm::State0) + indexCount);
    // A binding made for another call form is never called through the wrong type.
    if (getter.form != expected || (!ownerForm && state == nullptr))
        return T();

    using G = ParameterGetter<T>;
    void* c = getter.context;
    const unsigned i0 = index0, i1 = index1, i2 = index2;
    // The stored pointer has lost its argument types. Each case casts it back to the type it was
    // built from, as the language requires before a call; the form check above guarantees the
    // match.
    const auto fn = getter.function;

    // String getters return nothing and fill an output argument, so they need calls of a different
    // shape from the other kinds.
    if constexpr (std::is_same_v<T, String>)
    {
        String out;
        switch (expected)
        {
        case ParameterCallForm::State0:
            reinterpret_cast<typename G::template Fn<const ElementState&>>(fn)(c, out, *state);
            break;
        case ParameterCallForm::State1:
            reinterpret_cast<typename G::template Fn<const ElementState&, unsigned>>(fn)(c, out, *state, i0);
            break;
        case ParameterCallForm::State2:
            reinterpret_cast<typename G::template Fn<const ElementState&, unsigned, unsigned>>(fn)(
                c, out, *state, i0, i1);
            break;
        case ParameterCallForm::State3:
            reinterpret_cast<typename G::template Fn<const ElementState&, unsigned, unsigned, unsigned>>(fn)(
                c, out, *state, i0, i1, i2);
            break;
        // Only the owner form without indices receives the element; with indices the function gets
        // just the context and the index numbers.
        case ParameterCallForm::Owner0:
            reinterpret_cast<typename G::template Fn<const ParameterOwner&>>(fn)(c, out, element);
            break;
        case ParameterCallForm::Owner1:
            reinterpret_cast<typename G::template Fn<unsigned>>(fn)(c, out, i0);
            break;
        case ParameterCallForm::Owner2:
            reinterpret_cast<typename G::template Fn<unsigned, unsigned>>(fn)(c, out, i0, i1);
            break;
        case ParameterCallForm::Owner3:
            reinterpret_cast<typename G::template Fn<unsigned, unsigned, unsigned>>(fn)(c, out, i0, i1, i2);
            break;
        default:
            break;
        }
        return out;
    }
    else
    {
        switch (expected)
        {
        case ParameterCallForm::State0:
            return reinterpret_cast<typename G::template Fn<const ElementState&>>(fn)(c, *state);
        case ParameterCallForm::State1:
            return reinterpret_cast<typename G::template Fn<const ElementState&, unsigned>>(fn)(c, *state,
                                                                                                i0);
        case ParameterCallForm::State2:
            return reinterpret_cast<typename G::template Fn<const ElementState&, unsigned, unsigned>>(fn)(
                c, *state, i0, i1);
        case ParameterCallForm::State3:
            return reinterpret_cast<
                typename G::template Fn<const ElementState&, unsigned, unsigned, unsigned>>(fn)(c, *state, i0,
                                                                                                i1, i2);
        case ParameterCallForm::Owner0:
            return reinterpret_cast<typename G::template Fn<const ParameterOwner&>>(fn)(c, element);
        case ParameterCallForm::Owner1:
            return reinterpret_cast<typename G::template Fn<unsigned>>(fn)(c, i0);
        case ParameterCallForm::Owner2:
            return reinterpret_cast<typename G::template Fn<unsigned, unsigned>>(fn)(c, i0, i1);
        case ParameterCallForm::Owner3:
            return reinterpret_cast<typename G::template Fn<unsigned, unsigned, unsigned>>(fn)(c, i0, i1, i2);
        default:
            return T();
        }
    }
}

// Mirrors callGetter's checks and form arithmetic, but does nothing where that would return T().
template <typename T>
void ParameterInfo<T>::callSetter(ParameterOwner&, ElementState* state, bool ownerForm, Arg value) const
{
    if (indexCount > 3 || setter.function == nullptr)
        return;
    const auto expected = static_cast<ParameterCallForm>(
        static_cast<int>(ownerForm ? ParameterCallForm::Owner0 : ParameterCallForm::State0) + indexCount);
    if (setter.form != expected || (!ownerForm && state == nullptr))
        return;
    // Counted only after the checks, so refused writes don't show up in the count.
    countParameterWrite();

    using S = ParameterSetter<T>;
    void* c = setter.context;
    const unsigned i0 = index0, i1 = index1, i2 = index2;
    const auto fn = setter.function;
    switch (expected)
    {
    case ParameterCallForm::State0:
        reinterpret_cast<typename S::template Fn<ElementState&>>(fn)(c, *state, value);
        break;
    case ParameterCallForm::State1:
        reinterpret_cast<typename S::template Fn<ElementState&, unsigned>>(fn)(c, *state, i0, value);
        break;
    case ParameterCallForm::State2:
        reinterpret_cast<typename S::template Fn<ElementState&, unsigned, unsigned>>(fn)(c, *state, i0, i1,
                                                                                         value);
        break;
    case ParameterCallForm::State3:
        reinterpret_cast<typename S::template Fn<ElementState&, unsigned, unsigned, unsigned>>(fn)(
            c, *state, i0, i1, i2, value);
        break;
    // Unlike the matching getter, this form isn't given the element, so the context must lead to
    // whatever is written.
    case ParameterCallForm::Owner0:
        reinterpret_cast<typename S::template Fn<>>(fn)(c, value);
        break;
    case ParameterCallForm::Owner1:
        reinterpret_cast<typename S::template Fn<unsigned>>(fn)(c, i0, value);
        break;
    case ParameterCallForm::Owner2:
        reinterpret_cast<typename S::template Fn<unsigned, unsigned>>(fn)(c, i0, i1, value);
        break;
    case ParameterCallForm::Owner3:
        reinterpret_cast<typename S::template Fn<unsigned, unsigned, unsigned>>(fn)(c, i0, i1, i2, value);
        break;
    default:
        break;
    }
}

template <typename T>
T ParameterInfo<T>::readFromState(const ParameterOwner& element, const ElementState& state) const
{
    return callGetter(element, &state, usesOwnerForm());
}

template <typename T>
void ParameterInfo<T>::writeToState(ParameterOwner& element, ElementState& state, Arg value) const
{
    callSetter(element, &state, usesOwnerForm(), value);
}

// Accepts a null state: a state-form write is then skipped, while an owner-form write still goes
// through because it doesn't use the state.
template <typename T>
void ParameterInfo<T>::writeTo(ParameterOwner& element, ElementState* state, Arg value) const
{
    callSetter(element, state, usesOwnerForm(), value);
}

template <typename T> T ParameterInfo<T>::getValue(const ParameterOwner& element) const
{
    // Forces the owner form whatever the element-level flag says, and ignores any queued value. A
    // computed parameter bound with a state-form getter therefore reads as T().
    if (description->isComputed())
        return callGetter(element, nullptr, true);
    if (pending.load() != 0)
    {
        if constexpr (std::is_same_v<T, String>)
        {
            String queued;
            // The audio side may take the box after the flag was read; the peek then fails and the
            // value comes from the prototype state below.
            if (pendingValue.peek(queued))
                return queued;
        }
        else
        {
            return pendingValue.load();
        }
    }
    return callGetter(element, element.getPrototypeState(), usesOwnerForm());
}

// Runs on the audio side, so the String path neither locks the slot nor frees a box.
template <typename T> void ParameterInfo<T>::applyPending(ParameterOwner& element, ElementState& state)
{
    // Clear before fetching. If 5 is queued and 7 arrives just after this line, the load below may
    // already write 7, and the raised flag merely causes 7 to be written again. Clearing
    // afterwards could erase the flag for a value not yet written.
    pending.exchange(0);
    if constexpr (std::is_same_v<T, String>)
    {
        detail::PendingStringSlot::Box* box = pendingValue.take();
        if (box == nullptr)
            return; // a later application took it already
        // Keep the replaced text alive in the box so it is released by a writer, not here.
        box->replaced = readFromState(element, state);
        {
            // The inner scope ends this copy while the box still holds the same text; after retire
            // a writer may delete the box at any moment.
            const String incoming = box->text;
            writeToState(element, state, incoming);
        }
        // Once retired the box belongs to the writers again.
        pendingValue.retire(box);
    }
    else
    {
        writeToState(element, state, pendingValue.load());
    }
}

// For Strings this locks the slot and frees boxes, so it belongs on the writer side, not the audio
// thread.
template <typename T> void ParameterInfo<T>::setNow(ParameterOwner& element, Arg value)
{
    // Discard the queued change first, otherwise a later application would overwrite the value set
    // here with an older one.
    pending.exchange(0);
    if constexpr (std::is_same_v<T, String>)
        pendingValue.drop();

    ElementState* prototype = element.getPrototypeState();
    writeTo(element, prototype, value);
    // An element-level value lives outside the states, so the single write above already covers
    // it.
    if (!description->isElementLevel())
    {
        ElementState* shared = element.getSharedState();
        // Both pointers can name the same state; the test avoids calling the setter twice for it.
        if (shared != nullptr && shared != prototype)
            writeTo(element, shared, value);
    }
    // Comes after the writes, so an envelope that reads the parameter back sees the new value.
    if (envelope != nullptr)
        element.syncEnvelopeFromParameter(*envelope);
    if (description->isSaved())
        element.markModifiedByParameter();
    element.emitParameterChanged(getId());
}

template <typename T> void ParameterInfo<T>::change(ParameterOwner& element, Arg value, bool deferred)
{
    // The two branches differ in when the value lands: a deferred one reaches a state only through
    // applyPending, though getValue reports it as soon as the flag is up.
    if (deferred)
    {
        // Store before raising the flag; the other way round, the audio side could clear the flag
        // and fetch the previous value.
        pendingValue.store(value);
        pending.exchange(1);
        // Raised after the parameter's own flag, so whoever reacts to the element-wide signal
        // finds this parameter already marked.
        element.raiseChangesPending();
        element.raiseParametersChanged();
    }
    else
    {
        // With the flag down, getValue stops reporting the queued value and returns the one
        // written next.
        pending.exchange(0);
        writeTo(element, element.getPrototypeState(), value);
        element.raiseParametersChanged();
    }
    if (description->isSaved())
        element.markModifiedByParameter();
    element.emitParameterChanged(getId());
}

// The member templates are defined only in this source file, so a kind without a line here would
// not link.
template class ParameterInfo<float>;
template class ParameterInfo<int>;
template class ParameterInfo<bool>;
template class ParameterInfo<String>;

// ---------------------------------------------------------------------------------------------

namespace
{
std::atomic<unsigned> syncToHostId{0};
}

unsigned syncToHostParameterId() noexcept
{
    // Relaxed ordering is enough because the id is the only thing passed; no other data is
    // published with it.
    return syncToHostId.load(std::memory_order_relaxed);
}

void setSyncToHostParameterId(unsigned id) noexcept
{
    syncToHostId.store(id, std::memory_order_relaxed);
}

// Answers false whenever a link in the chain is absent: no element, no mirrored element, no id
// set, or no such bool parameter. The value comes through getValue, so a queued change counts
// before the audio side has applied it.
bool isSyncedToHost(const ParameterOwner* element)
{
    if (element == nullptr)
        return false;
    // From here on the mirrored element is used for both the lookup and the read, which is why
    // null is tested a second time.
    element = element->mirroredElement();
    const unsigned id = syncToHostParameterId();
    if (element == nullptr || id == 0)
        return false;
    const ParameterInfo<bool>* info = element->findBoolParameterById(id);
    return info != nullptr && info->getBool(*element);
}

} // namespace zeq
