/*
 * Carries error records up to a receiver and shows them to listeners. ErrorStore passes its
 * records to a parent level through forwardUp, while publishError emits a record at once or stores
 * it until emitAll finds a receiver. Ownership travels as unique_ptr up to the signal, where
 * release gives it to the receiver; deliverError takes a raw pointer back into ownership for the
 * length of one delivery.
 */
#include "utils/errors/Error.h"

#include <string>

namespace zeq
{

String joinSourcePath(const String& head, const String& tail)
{
    const std::string_view a = head.view();
    const std::string_view b = tail.view();
    const bool aEndsInSlash = !a.empty() && a.back() == '/';
    const bool bStartsWithSlash = !b.empty() && b.front() == '/';
    std::string result(a);
    // With "a/" and "b", or "a" and "/b", neither branch applies, as the one slash is already
    // there.
    if (aEndsInSlash && bStartsWithSlash)
        result.pop_back();
    else if (!aEndsInSlash && !bStartsWithSlash)
        result.push_back('/');
    result.append(b);
    return String(result);
}

Error::Error(const String& s, const String& m, const String& t) : source(s), title(t), message(m), details("")
{
}

std::unique_ptr<Error> Error::copy() const
{
    return std::make_unique<Error>(source, message, title);
}

void ErrorStore::append(std::unique_ptr<Error> error)
{
    if (error)
        errors.push_back(std::move(error));
}

void ErrorStore::forwardUp(const String& name,
                           const std::function<void(std::unique_ptr<Error>)>& parentReport)
{
    while (!errors.empty())
    {
        std::unique_ptr<Error> e = std::move(errors.front());
        errors.erase(errors.begin());
        e->prependToSource(name);
        parentReport(std::move(e));
    }
}

void ErrorStore::emitAll(ErrorSignal& signal)
{
    // hasSlots is asked again for each record, since a receiver may disconnect while handling one;
    // the rest then stay stored.
    while (!errors.empty() && signal.hasSlots())
    {
        std::unique_ptr<Error> e = std::move(errors.front());
        errors.erase(errors.begin());
        signal.emit(e.release());
    }
}

std::vector<std::unique_ptr<Error>> ErrorStore::copies() const
{
    std::vector<std::unique_ptr<Error>> out;
    out.reserve(errors.size());
    for (const auto& e : errors)
        out.push_back(e->copy());
    return out;
}

void publishError(std::unique_ptr<Error> error, ErrorSignal& signal, ErrorStore& store)
{
    if (!error)
        return;
    error->prependToSource(String(""));
    if (signal.hasSlots())
        signal.emit(error.release());
    else
        store.append(std::move(error));
}

// The derived object is not built yet here, so a registry may keep the pointer but must not call
// handleError from addErrorListener. The registry has to outlive the listener, whose destructor
// uses it again.
ErrorListener::ErrorListener(ErrorListenerRegistry* r) : registry(r)
{
    if (registry != nullptr)
        registry->addErrorListener(this);
}

ErrorListener::~ErrorListener()
{
    if (registry != nullptr)
        registry->removeErrorListener(this);
}

bool ErrorListenerSet::add(ErrorListener* listener)
{
    const bool wasEmpty = listeners.empty();
    if (listener != nullptr)
        listeners.insert(listener);
    // True only on the change from empty to filled: a null listener or a duplicate gives false.
    return wasEmpty && !listeners.empty();
}

bool ErrorListenerSet::remove(ErrorListener* listener)
{
    const bool wasEmpty = listeners.empty();
    listeners.erase(listener);
    return !wasEmpty && listeners.empty();
}

void ErrorListenerSet::deliverError(Error* error)
{
    if (error == nullptr)
        return;
    std::unique_ptr<Error> owned(error);
    // A listener may unregister (or register another) while handling: walk a snapshot.
    const std::vector<ErrorListener*> snapshot(listeners.begin(), listeners.end());
    // Asking the set again skips a listener that an earlier one removed during this delivery,
    // whose pointer may no longer be valid; one added meanwhile waits for the next record.
    for (ErrorListener* l : snapshot)
        if (listeners.count(l) != 0)
            l->handleError(error);
}

} // namespace zeq
