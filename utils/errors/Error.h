#pragma once

#include "utils/signals/Signal.h"
#include "utils/text/String.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace zeq
{

// Joins two parts of an element path with exactly one '/' between them: "" + "b" gives "/b",
// "a" + "" gives "a/", "a/" + "/b" gives "a/b".
String joinSourcePath(const String& head, const String& tail);

// A failure the user should hear about, travelling up the element tree.
class Error
{
public:
    Error(const String& source, const String& message, const String& title);
    virtual ~Error() = default;

    const String& getSource() const noexcept { return source; }
    const String& getTitle() const noexcept { return title; }
    const String& getMessage() const noexcept { return message; }
    const String& getDetails() const noexcept { return details; }
    void setSource(const String& s) { source = s; }
    void setTitle(const String& t) { title = t; }
    void setMessage(const String& m) { message = m; }
    void setDetails(const String& d) { details = d; }

    // One level up: the reporting level's name goes in front of the source.
    void prependToSource(const String& name) { source = joinSourcePath(name, source); }

    // A fresh record with the same source, title and message.
    std::unique_ptr<Error> copy() const;

private:
    String source;
    String title;
    String message;
    String details;
};

using ErrorSignal = SignalN<dummy_mutex, Error*>;

// Records kept while nobody listens; owns them, oldest first.
class ErrorStore
{
public:
    ErrorStore() = default;
    ErrorStore(const ErrorStore&) = delete;
    ErrorStore& operator=(const ErrorStore&) = delete;

    void append(std::unique_ptr<Error> error);
    bool isEmpty() const noexcept { return errors.empty(); }
    std::size_t size() const noexcept { return errors.size(); }
    const Error& operator[](std::size_t i) const { return *errors[i]; }

    // Hands every record to the parent level, oldest first, each with this level's name in
    // front of its source. A record leaves the store before it is passed on, so it is never
    // reported twice even when the parent stores it again.
    void forwardUp(const String& name, const std::function<void(std::unique_ptr<Error>)>& parentReport);

    // With a receiver on the signal, emits every record oldest first; the receiver takes
    // ownership of each. Without one the records stay.
    void emitAll(ErrorSignal& signal);

    // Copies of every record (same source, title and message), oldest first.
    std::vector<std::unique_ptr<Error>> copies() const;

    void clear() { errors.clear(); }

private:
    std::vector<std::unique_ptr<Error>> errors;
};

// The top of the tree: the source gets its leading '/', then the record goes to the signal's
// receiver (which owns it from then on) or, with no receiver, into the store.
void publishError(std::unique_ptr<Error> error, ErrorSignal& signal, ErrorStore& store);

class ErrorListener;

// What an error listener registers with (the engine proxy).
class ErrorListenerRegistry
{
public:
    virtual ~ErrorListenerRegistry() = default;
    virtual void addErrorListener(ErrorListener* listener) = 0;
    virtual void removeErrorListener(ErrorListener* listener) = 0;
};

// Receives every published record; the record stays owned by whoever delivers it, so a
// listener copies what it wants to keep.
class ErrorListener
{
public:
    explicit ErrorListener(ErrorListenerRegistry* registry);
    virtual ~ErrorListener();
    ErrorListener(const ErrorListener&) = delete;
    ErrorListener& operator=(const ErrorListener&) = delete;

    virtual void handleError(Error* error) = 0;

    ErrorListenerRegistry* getRegistry() const noexcept { return registry; }

private:
    ErrorListenerRegistry* registry;
};

// The registered listeners in address order, and delivery to them.
class ErrorListenerSet
{
public:
    // Returns true when the set was empty before.
    bool add(ErrorListener* listener);
    // Returns true when the set became empty.
    bool remove(ErrorListener* listener);
    bool isEmpty() const noexcept { return listeners.empty(); }
    std::size_t size() const noexcept { return listeners.size(); }

    // Hands the record to every listener in address order, then deletes it. A null record is
    // skipped: no listener is called.
    void deliverError(Error* error);

private:
    std::set<ErrorListener*> listeners;
};

} // namespace zeq
