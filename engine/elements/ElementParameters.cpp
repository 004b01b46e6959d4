/*
 * Implements an element's parameters: registration, lookup, typed access, change notification, the
 * queue of pending values and signal connections. The parameters vector is kept sorted by id,
 * which the binary searches rely on, and modulable parameters get an envelope that is also a child
 * element. Immediate setters write under the values lock, while deferred changes wait until
 * applyPendingToPrototype, or the preparation steps, move them into the prototype state. Copies
 * into the shared state leave out computed and element-level values. Ids of the base's own
 * parameters come from a table that is registered before it is read.
 */
#include "engine/elements/Element.h"
#include "engine/elements/ModulationInterfaces.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"

#include <boost/ptr_container/exception.hpp>

#include <algorithm>
#include <iostream>

namespace zeq
{

// ----- the element base's parameter table ------------------------------------------------------------

namespace
{

struct ElementTable
{
    unsigned displayType = 0;
    unsigned memorySize = 0;
    unsigned bypass = 0;
    unsigned firstGeneric = 0;
};

// constinit sets the zeros at compile time, so no later dynamic initializer can overwrite ids that
// were registered during static initialization.
constinit ElementTable elementTable;

void registerElementTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();

    ParameterDescription<String> displayType(String("DisplayType"), String("Element"), true, true);
    // Clearing a bit with ~ works in int, hence the cast back to the width of the flags field.
    displayType.flags = static_cast<uint8_t>(displayType.flags & ~Saved);
    elementTable.displayType = registry.registerString(displayType);

    ParameterDescription<float> memorySize(String("MemorySize"), 0.0f, ParameterRange<float>{1.0f, 0.0f},
                                           Megabytes, 0, {}, false, false, 32);
    // Computed keeps prepareParameterInfo from making an envelope, and together with ElementLevel
    // it keeps the value out of the copies into the shared state.
    memorySize.flags =
        static_cast<uint8_t>((memorySize.flags & ~(Saved | Modulable)) | Computed | ElementLevel);
    elementTable.memorySize = registry.registerFloat(memorySize);

    ParameterDescription<bool> bypass(String("Bypass"), false);
    elementTable.bypass = registry.registerBool(bypass);

    // Only the first id is kept: the generic names take consecutive ids, which genericParameterId
    // relies on.
    elementTable.firstGeneric = registerGenericParameterNames(registry);
}

const ElementTable& table()
{
    // Registration has to come before the read, or the ids would still be the initial zeros. Every
    // id getter goes through here for that reason.
    registerParameterTables();
    return elementTable;
}

} // namespace

ZEQ_PARAMETER_TABLE(Element, &registerElementTable);

unsigned Element::displayTypeId()
{
    return table().displayType;
}

unsigned Element::memorySizeId()
{
    return table().memorySize;
}

unsigned Element::bypassId()
{
    return table().bypass;
}

unsigned Element::genericParameterId(unsigned k)
{
    // With a first id of 200, k = 5 gives 205 and k = 127 gives 327; k = 128 gives 0, the same "no
    // parameter" answer that getParameterIdByName uses.
    return k < 128 ? table().firstGeneric + k : 0;
}

// ----- registration ----------------------------------------------------------------------------------

namespace
{

bool byId(const ParameterInfoBase* a, const ParameterInfoBase* b)
{
    return a->getId() < b->getId();
}

template <typename T>
void appendAll(std::vector<ParameterInfoBase*>& to, const std::vector<ParameterInfo<T>*>* list)
{
    if (list == nullptr)
        return;
    for (ParameterInfo<T>* info : *list)
    {
        // Thrown here because the sort that follows in registerParameters reads the id through
        // each pointer.
        if (info == nullptr)
            throw boost::bad_pointer("Null pointer in 'push_back()'");
        to.push_back(info);
    }
}

} // namespace

// Drops any value still queued on the parameter and gives it an envelope if it can be modulated.
// An envelope needs four things: the caller's request, a modulable description, a value that is
// not computed, and an installed creator. Otherwise the parameter is left with a null envelope,
// which users of getEnvelope must expect.
void Element::prepareParameterInfo(ParameterInfoBase* base, bool withEnvelope)
{
    ElementParamEnvelope* envelope = nullptr;
    const ParameterDescriptionBase& description = base->getDescription();
    const ElementParamEnvelope::Creator creator = ElementParamEnvelope::getCreator();
    if (withEnvelope && description.isModulable() && !description.isComputed() && creator != nullptr)
        envelope = creator(*base, *this);
    // clearPending and setEnvelope are called on the typed class, so the kind selects the cast.
    switch (base->getKind())
    {
    case FloatKind:
        static_cast<ParameterInfo<float>*>(base)->clearPending();
        static_cast<ParameterInfo<float>*>(base)->setEnvelope(envelope);
        break;
    case IntKind:
        static_cast<ParameterInfo<int>*>(base)->clearPending();
        static_cast<ParameterInfo<int>*>(base)->setEnvelope(envelope);
        break;
    case BoolKind:
        static_cast<ParameterInfo<bool>*>(base)->clearPending();
        static_cast<ParameterInfo<bool>*>(base)->setEnvelope(envelope);
        break;
    case StringKind:
        static_cast<ParameterInfo<String>*>(base)->clearPending();
        static_cast<ParameterInfo<String>*>(base)->setEnvelope(nullptr);
        break;
    default:
        break;
    }
    if (envelope != nullptr)
    {
        envelopes.push_back(envelope);
        // The child handle owns the envelope; the envelopes list and the parameter hold plain
        // pointers to it. Whoever removes the child must clear the lists too, as removeParameter
        // does.
        addChild(boost::shared_ptr<Element>(envelope));
    }
}

void Element::registerParameters(const String&, const std::vector<ParameterInfo<float>*>* floatInfos,
                                 const std::vector<ParameterInfo<bool>*>* boolInfos,
                                 const std::vector<ParameterInfo<int>*>* intInfos,
                                 const std::vector<ParameterInfo<String>*>* stringInfos)
{
    appendAll(parameters, boolInfos);
    appendAll(parameters, floatInfos);
    appendAll(parameters, intInfos);
    appendAll(parameters, stringInfos);
    // The sort comes before any envelope is made, so the lookups by id already work when the
    // creator and addChild run. Being stable, it keeps equal ids in the order of the appends
    // above.
    std::stable_sort(parameters.begin(), parameters.end(), byId);

    // Envelopes are made list by list, so their order is bool, float, int and then by position in
    // the list, not by id.
    if (boolInfos != nullptr)
        for (auto* info : *boolInfos)
            prepareParameterInfo(info, true);
    if (floatInfos != nullptr)
        for (auto* info : *floatInfos)
            prepareParameterInfo(info, true);
    if (intInfos != nullptr)
        for (auto* info : *intInfos)
            prepareParameterInfo(info, true);
    if (stringInfos != nullptr)
        for (auto* info : *stringInfos)
            prepareParameterInfo(info, false);
}

// Adds one parameter to an element that may already be in use. A null pointer is ignored here,
// unlike in registerParameters, where it throws.
void Element::insertParameter(ParameterInfoBase* info)
{
    if (info == nullptr)
        return;
    // upper_bound keeps the vector sorted and puts a parameter with an id already present after
    // the existing one. With ids 3, 7, 9, a new 7 goes to position 2, and lookups by id still find
    // the older one.
    parameters.insert(std::upper_bound(parameters.begin(), parameters.end(), info, byId), info);
    const std::size_t before = envelopes.size();
    prepareParameterInfo(info, info->getKind() != StringKind);
    // A grown list means an envelope was made, and it is the last entry. On an already prepared
    // element it has to be prepared here, with the same rate and block size, because it was not
    // yet a child when the tree was prepared.
    if (envelopes.size() != before && isPrepared())
        envelopes.back()->prepareTree(sampleRate, blockSize);
}

void Element::addFloatParameter(ParameterInfo<float>* info)
{
    insertParameter(info);
}

void Element::addIntParameter(ParameterInfo<int>* info)
{
    insertParameter(info);
}

void Element::addBoolParameter(ParameterInfo<bool>* info)
{
    insertParameter(info);
}

void Element::addStringParameter(ParameterInfo<String>* info)
{
    insertParameter(info);
}

void Element::removeParameter(unsigned id)
{
    auto it = std::lower_bound(parameters.begin(), parameters.end(), id,
                               [](const ParameterInfoBase* p, unsigned v) { return p->getId() < v; });
    // lower_bound stops at the first id that is not smaller, which may be a different one:
    // searching 8 in 3, 7, 9 stops at 9. An unknown id is therefore left alone.
    if (it == parameters.end() || (*it)->getId() != id)
        return;
    ParameterInfoBase* info = *it;
    if (ElementParamEnvelope* envelope = info->getEnvelope())
    {
        // Both lists let go of the envelope before removeChild gives up the owning handle, so
        // neither is left with a pointer to a destroyed envelope. The parameter is deleted last,
        // since the envelope was created with a reference to it.
        envelopes.erase(std::remove(envelopes.begin(), envelopes.end(), envelope), envelopes.end());
        modulatedEnvelopes.erase(std::remove(modulatedEnvelopes.begin(), modulatedEnvelopes.end(), envelope),
                                 modulatedEnvelopes.end());
        removeChild(envelope);
    }
    parameters.erase(it);
    // The element owns its registered parameters from here on back to their registration, so the
    // caller must not keep or delete the pointer.
    delete info;
}

// ----- lookups ---------------------------------------------------------------------------------------

unsigned Element::toParameterId(unsigned index) const
{
    // The base uses indices as ids unchanged. Lookups by index pass through this virtual method,
    // so an override changes them all at once; findParameterInfoById and removeParameter take real
    // ids and bypass it.
    return index;
}

unsigned Element::getParameterIdByName(const char* parameterName) const
{
    if (parameterName == nullptr)
        return 0;
    // A linear search, as the vector is ordered by id and not by name. The first match wins, which
    // for equal names is the one with the lowest id.
    for (const ParameterInfoBase* info : parameters)
        if (info->getDescription().name == parameterName)
            return info->getId();
    return 0;
}

ParameterInfoBase* Element::findParameterInfoById(unsigned id) const
{
    // The binary search needs the order by id that registerParameters and insertParameter keep.
    // The id is compared again below because the search also stops at the next larger one.
    auto it = std::lower_bound(parameters.begin(), parameters.end(), id,
                               [](const ParameterInfoBase* p, unsigned v) { return p->getId() < v; });
    if (it == parameters.end() || (*it)->getId() != id)
        return nullptr;
    return *it;
}

ParameterInfoBase* Element::findParameterInfo(unsigned index) const
{
    return findParameterInfoById(toParameterId(index));
}

// The kind is checked: host automation and files reach these with indices of any kind, and a
// value of one kind must never be read through an instance of another.
ParameterInfo<float>* Element::findFloatInfo(unsigned index) const
{
    ParameterInfoBase* info = findParameterInfo(index);
    return info != nullptr && info->getKind() == FloatKind ? static_cast<ParameterInfo<float>*>(info)
                                                           : nullptr;
}

ParameterInfo<int>* Element::findIntInfo(unsigned index) const
{
    ParameterInfoBase* info = findParameterInfo(index);
    return info != nullptr && info->getKind() == IntKind ? static_cast<ParameterInfo<int>*>(info) : nullptr;
}

ParameterInfo<bool>* Element::findBoolInfo(unsigned index) const
{
    ParameterInfoBase* info = findParameterInfo(index);
    return info != nullptr && info->getKind() == BoolKind ? static_cast<ParameterInfo<bool>*>(info) : nullptr;
}

ParameterInfo<String>* Element::findStringInfo(unsigned index) const
{
    ParameterInfoBase* info = findParameterInfo(index);
    return info != nullptr && info->getKind() == StringKind ? static_cast<ParameterInfo<String>*>(info)
                                                            : nullptr;
}

ParameterInfo<bool>* Element::findBoolParameterById(unsigned id) const
{
    // Takes an id, not an index, so toParameterId is not applied.
    ParameterInfoBase* info = findParameterInfoById(id);
    return info != nullptr && info->getKind() == BoolKind ? static_cast<ParameterInfo<bool>*>(info) : nullptr;
}

ElementParamEnvelope* Element::findParameterEnvelope(unsigned index) const
{
    ParameterInfoBase* info = findParameterInfo(index);
    return info != nullptr ? info->getEnvelope() : nullptr;
}

ParameterSummary Element::describeParameterAt(unsigned position) const
{
    ParameterSummary summary;
    // Past the end the summary keeps its defaults: an empty name, kind 5 and id 0.
    if (position >= parameters.size())
        return summary;
    const ParameterInfoBase* info = parameters[position];
    summary.name = info->getDescription().name;
    summary.id = info->getId();
    // The kind is looked up in the registry by id, not taken from the parameter instance.
    summary.kind = static_cast<int>(ParameterRegistry::instance().getKind(summary.id));
    return summary;
}

// ----- typed access ----------------------------------------------------------------------------------

namespace
{
// A deferred change only queues. A change made at once writes the prototype state (the audio
// thread's parameter events): while another thread holds the values lock, it is queued instead.
template <typename Change> void changeAtOnceOrQueue(CriticalSection& values, bool deferred, Change&& change)
{
    if (deferred)
    {
        change(true);
        return;
    }
    // Trying instead of waiting keeps the audio thread from blocking. When the lock is obtained it
    // is held until change returns, so the write to the prototype is covered; otherwise
    // change(true) queues the value.
    ScopedTryLock lock(values);
    change(!lock.isEntered());
}
} // namespace

// The four setters wait for the values lock and write at once, so they can block the calling
// thread. An unknown index, or one of another kind, changes nothing and reports nothing.
void Element::setStringParameter(unsigned index, const String& value)
{
    ScopedCriticalSection values(valuesLock);
    if (auto* info = findStringInfo(index))
        info->setStringNow(*this, value);
}

void Element::setIntParameter(unsigned index, int value)
{
    ScopedCriticalSection values(valuesLock);
    if (auto* info = findIntInfo(index))
        info->setIntNow(*this, value);
}

void Element::setBoolParameter(unsigned index, bool value)
{
    ScopedCriticalSection values(valuesLock);
    if (auto* info = findBoolInfo(index))
        info->setBoolNow(*this, value);
}

void Element::setFloatParameter(unsigned index, float value)
{
    ScopedCriticalSection values(valuesLock);
    if (auto* info = findFloatInfo(index))
        info->setFloatNow(*this, value);
}

void Element::changeStringParameter(unsigned index, const String& value, bool deferred)
{
    // The parameter is looked up before the lock is tried, so the values lock guards the values
    // and not the parameters vector. Adding or removing parameters needs its own protection.
    if (auto* info = findStringInfo(index))
        changeAtOnceOrQueue(valuesLock, deferred,
                            [&](bool queued) { info->changeString(*this, value, queued); });
}

void Element::changeIntParameter(unsigned index, int value, bool deferred)
{
    if (auto* info = findIntInfo(index))
        changeAtOnceOrQueue(valuesLock, deferred, [&](bool queued) { info->change(*this, value, queued); });
}

void Element::changeBoolParameter(unsigned index, bool value, bool deferred)
{
    if (auto* info = findBoolInfo(index))
        changeAtOnceOrQueue(valuesLock, deferred, [&](bool queued) { info->change(*this, value, queued); });
}

void Element::changeFloatParameter(unsigned index, float value, bool deferred)
{
    if (auto* info = findFloatInfo(index))
        changeAtOnceOrQueue(valuesLock, deferred, [&](bool queued) { info->change(*this, value, queued); });
}

// The getters wait for the values lock, so they cannot read while the audio thread is writing
// queued changes into the prototype. A missing parameter or another kind gives the zero value of
// the type: 0.0f, false, 0 or an empty string.
float Element::getFloatParameter(unsigned index, int* error) const
{
    ScopedCriticalSection values(valuesLock);
    if (error != nullptr)
        *error = 0;
    const auto* info = findFloatInfo(index);
    return info != nullptr ? info->getFloat(*this) : 0.0f;
}

bool Element::getBoolParameter(unsigned index, int* error) const
{
    ScopedCriticalSection values(valuesLock);
    if (error != nullptr)
        *error = 0;
    const auto* info = findBoolInfo(index);
    return info != nullptr ? info->getBool(*this) : false;
}

int Element::getIntParameter(unsigned index, int* error) const
{
    ScopedCriticalSection values(valuesLock);
    if (error != nullptr)
        *error = 0;
    const auto* info = findIntInfo(index);
    return info != nullptr ? info->getInt(*this) : 0;
}

String Element::getStringParameter(unsigned index, int* error) const
{
    ScopedCriticalSection values(valuesLock);
    if (error != nullptr)
        *error = 0;
    const auto* info = findStringInfo(index);
    return info != nullptr ? info->getString(*this) : String();
}

ParameterInfo<float>* Element::getFloatParameterInfo(unsigned index) const
{
    return findFloatInfo(index);
}

ParameterInfo<bool>* Element::getBoolParameterInfo(unsigned index) const
{
    return findBoolInfo(index);
}

ParameterInfo<int>* Element::getIntParameterInfo(unsigned index) const
{
    return findIntInfo(index);
}

ParameterInfo<String>* Element::getStringParameterInfo(unsigned index) const
{
    return findStringInfo(index);
}

// ----- notifications ---------------------------------------------------------------------------------

void Element::emitParameterChanged(unsigned id)
{
    // The signal block is created on demand, so without one nobody has connected and there is
    // nothing to send.
    ElementSignals* block = findSignals();
    if (block == nullptr)
        return;
    // Direct listeners run here, on the calling thread, before the asynchronous notice is posted.
    block->parameterChanged.emit(*this, id);
    block->parameterChangedAsync.post(*this, id);
}

void Element::notifyParameterChanged(unsigned id, bool markAsModified)
{
    // Marked first, so a listener that asks isModified during the signal already sees the new
    // answer.
    if (markAsModified)
        markModified();
    emitParameterChanged(id);
}

void Element::syncEnvelopeFromParameter(ElementParamEnvelope& envelope)
{
    envelope.syncFromParameter();
}

// ----- per block -------------------------------------------------------------------------------------

void Element::applyPendingParameters(ElementState& state)
{
    // Two marks are taken in turn. The first says that something changed and raises changeCount,
    // which makes evaluateModulation run all envelopes for states with the older count. The second
    // says that values are queued; without it the walk over all parameters is skipped.
    if (!takeParametersChanged())
        return;
    ++changeCount;
    if (!takeChangesPending())
        return;
    for (ParameterInfoBase* info : parameters)
        if (info->hasPending())
            info->applyPending(*this, state);
}

void Element::applyPendingToPrototype()
{
    if (prototypeState == nullptr)
        return;
    // If the lock is busy, applyPendingParameters is not entered and neither mark is taken, so the
    // next call still finds the changes.
    ScopedTryLock values(valuesLock);
    if (values.isEntered())
        applyPendingParameters(*prototypeState);
}

namespace
{
// The value the element holds for one parameter, written into a state.
void writeValueToState(Element& element, ParameterInfoBase* base, ElementState& state)
{
    switch (base->getKind())
    {
    case FloatKind:
    {
        auto* info = static_cast<ParameterInfo<float>*>(base);
        // Reading and writing both go through the typed parameter, so each value keeps its own
        // type; a kind not listed here writes nothing.
        info->writeFloatToState(element, state, info->getFloat(element));
        break;
    }
    case IntKind:
    {
        auto* info = static_cast<ParameterInfo<int>*>(base);
        info->writeIntToState(element, state, info->getInt(element));
        break;
    }
    case BoolKind:
    {
        auto* info = static_cast<ParameterInfo<bool>*>(base);
        info->writeBoolToState(element, state, info->getBool(element));
        break;
    }
    case StringKind:
    {
        auto* info = static_cast<ParameterInfo<String>*>(base);
        info->writeStringToState(element, state, info->getString(element));
        break;
    }
    default:
        break;
    }
}
} // namespace

void Element::applyQueuedChangesToStates()
{
    if (prototypeState == nullptr)
        return;
    // Waits for the lock, unlike applyPendingToPrototype, which is why this must not run while
    // rendering.
    ScopedCriticalSection values(valuesLock);
    takeQueuedIntoStates(true);
}

void Element::settleQueuedChanges()
{
    {
        // This inner scope ends before the children are visited, so no element's values lock is
        // held while another element is settled.
        ScopedTryLock values(valuesLock);
        if (values.isEntered() && prototypeState != nullptr)
        {
            takeQueuedIntoStates(false);
            // All envelopes are synced, not just those whose parameter had a queued value, and
            // this happens under the lock so that they match the prototype just written.
            for (ElementParamEnvelope* envelope : envelopes)
                syncEnvelopeFromParameter(*envelope);
        }
    }
    // The children are visited even when this element's lock was busy. They include the envelopes,
    // which prepareParameterInfo adds as children.
    for (const auto& child : children)
        child->settleQueuedChanges();
}

void Element::takeQueuedIntoStates(bool withTexts)
{
    for (ParameterInfoBase* base : parameters)
    {
        // Without withTexts, strings are passed over and stay pending for the usual path. The
        // changed and pending marks are not taken here, so a later applyPendingParameters still
        // raises changeCount.
        if (!base->hasPending() || (!withTexts && base->getKind() == StringKind))
            continue;
        base->applyPending(*this, *prototypeState);
        // Element-level values live on the element itself; computed ones are not written.
        const ParameterDescriptionBase& description = base->getDescription();
        // When both pointers name the same state, applyPending has already written the value, and
        // a second write would be redundant.
        if (sharedState == nullptr || sharedState == prototypeState || description.isComputed() ||
            description.isElementLevel())
            continue;
        // Runs after applyPending, so the value read back from the element is the one just taken
        // from the queue.
        writeValueToState(*this, base, *sharedState);
    }
}

// Writes every value that is neither computed nor element-level, whether it changed or not.
// startVoice calls it for elements that get no state per voice, and setPolyphonic when such an
// element stops being per voice.
void Element::copyValuesToSharedState()
{
    if (sharedState == nullptr)
        return;
    for (ParameterInfoBase* base : parameters)
    {
        const ParameterDescriptionBase& description = base->getDescription();
        if (description.isComputed() || description.isElementLevel())
            continue;
        writeValueToState(*this, base, *sharedState);
    }
}

void Element::setPolyphonic(bool on)
{
    for (ElementParamEnvelope* envelope : envelopes)
        envelope->setPolyphonic(on);
    // Tested before the flag changes below, so the copy happens on the switch from per voice to
    // shared and not when the element was shared already.
    if (isPerVoice() && !on)
        copyValuesToSharedState();
    if (on)
        flags.fetch_or(FlagPerVoice, std::memory_order_relaxed);
    else
        flags.fetch_and(static_cast<uint8_t>(~FlagPerVoice), std::memory_order_relaxed);
}

// Keeps modulatedEnvelopes, the short list evaluateModulation uses while no value has changed, in
// step with the envelope's active connections. It has to be called after those change. Repeated
// calls are harmless: an envelope is never added twice, and one that is absent is not erased.
void Element::updateModulatedEnvelopes(ElementParamEnvelope* envelope)
{
    if (envelope == nullptr)
        return;
    auto it = std::find(modulatedEnvelopes.begin(), modulatedEnvelopes.end(), envelope);
    if (envelope->hasActiveConnections())
    {
        if (it == modulatedEnvelopes.end())
            modulatedEnvelopes.push_back(envelope);
    }
    else if (it != modulatedEnvelopes.end())
        modulatedEnvelopes.erase(it);
}

// ----- connections -----------------------------------------------------------------------------------

String Element::makeConnectionName(unsigned index)
{
    ElementParamEnvelope* envelope = findParameterEnvelope(index);
    if (envelope == nullptr)
        return String();
    // Takes the lowest free number. With "SignalConnection 0" and "SignalConnection 2" present,
    // the result is "SignalConnection 1". Names are compared within this parameter's envelope, so
    // two parameters can both have a "SignalConnection 0". A parameter without an envelope gives
    // an empty string.
    for (int n = 0;; ++n)
    {
        String candidate = String("SignalConnection %1").arg(n);
        if (envelope->findElement(candidate) == nullptr)
            return candidate;
    }
}

void Element::addConnection(const ConnectionRequest& request, bool lock)
{
    ElementParamEnvelope* envelope = findParameterEnvelope(request.parameterIndex);
    if (envelope == nullptr)
        return;
    const String connectionName =
        request.name.isEmpty() ? makeConnectionName(request.parameterIndex) : request.name;
    // With lock false the guard receives a null pointer instead of the element's lock. The flag is
    // also passed on to the envelope.
    ScopedCriticalSection guard(lock ? &getLock() : nullptr);
    envelope->addConnection(connectionName, request, lock);
}

void Element::removeConnection(unsigned index, const String& connectionName, bool lock)
{
    ElementParamEnvelope* envelope = findParameterEnvelope(index);
    if (envelope == nullptr)
        return;
    // findElement can return any kind of element, so the cast makes sure that nothing but a signal
    // connection is removed; an unknown name ends here as well.
    auto* connection = dynamic_cast<SignalConnection*>(envelope->findElement(connectionName));
    if (connection == nullptr)
        return;
    ScopedCriticalSection guard(lock ? &getLock() : nullptr);
    envelope->removeConnection(connection);
}

void Element::getConnections(unsigned index, std::vector<String>& out, int list)
{
    ElementParamEnvelope* envelope = findParameterEnvelope(index);
    if (envelope == nullptr)
        return;
    // Names are appended and out is not cleared, so a caller can gather several lists into one
    // vector. The meaning of list is left to the envelope.
    for (const SignalConnection* connection : envelope->getConnectionList(list))
        out.push_back(connection->getName());
}

// ----- diagnostics -----------------------------------------------------------------------------------

void Element::DumpParameters() const
{
    // Writes to standard output in id order, as the vector is sorted that way. The values are read
    // through the parameters directly, without taking the values lock as the getters do.
    std::ostream& out = std::cout;
    out << "****" << std::endl << "****" << std::endl << "Element::DumpParameters()" << std::endl;
    out << parameters.size() << " parameters" << std::endl;
    for (std::size_t position = 0; position < parameters.size(); ++position)
    {
        const ParameterInfoBase* base = parameters[position];
        const ParameterDescriptionBase& description = base->getDescription();
        out << "****" << std::endl;
        out << "Parameter " << position << ":" << std::endl;
        out << "Id:" << base->getId() << std::endl;
        out << "Name:" << description.name.c_str() << std::endl;
        // Range is printed for float and int only. A parameter of a kind not listed gets just its
        // position, id and name.
        switch (base->getKind())
        {
        case FloatKind:
        {
            const auto* info = static_cast<const ParameterInfo<float>*>(base);
            out << "Type:"
                << "Float" << std::endl;
            out << "DisplayName:" << description.displayName.c_str() << std::endl;
            out << "Range:" << info->getDescription().minimum << "/" << info->getDescription().maximum
                << std::endl;
            out << "Value:" << info->getFloat(*this) << std::endl;
            break;
        }
        case IntKind:
        {
            const auto* info = static_cast<const ParameterInfo<int>*>(base);
            out << "Type:"
                << "Int" << std::endl;
            out << "DisplayName:" << description.displayName.c_str() << std::endl;
            out << "Range:" << info->getDescription().minimum << "/" << info->getDescription().maximum
                << std::endl;
            out << "Value:" << info->getInt(*this) << std::endl;
            break;
        }
        case BoolKind:
        {
            const auto* info = static_cast<const ParameterInfo<bool>*>(base);
            out << "Type:"
                << "Bool" << std::endl;
            out << "DisplayName:" << description.displayName.c_str() << std::endl;
            out << "Value:" << (info->getBool(*this) ? 1 : 0) << std::endl;
            break;
        }
        case StringKind:
        {
            const auto* info = static_cast<const ParameterInfo<String>*>(base);
            out << "Type:"
                << "String" << std::endl;
            out << "DisplayName:" << description.displayName.c_str() << std::endl;
            out << "Value:" << info->getString(*this).c_str() << std::endl;
            break;
        }
        default:
            break;
        }
    }
}

} // namespace zeq
