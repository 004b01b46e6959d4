#pragma once

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterInfo.h"
#include "utils/files/Path.h"

#include <functional>
#include <mutex>
#include <vector>

namespace zeq
{

class SamplePrompt;
class SampleRef;

// What the two impulse-response elements (the convolver and the sampled reverb) share.

// The impulse file path of a convolution element: set on the message thread, read by the
// rebuild and loading threads too, under a lock of its own; bound to the element's string
// parameter.
class GuardedPath
{
public:
    Path get() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return path;
    }
    void set(const Path& value)
    {
        std::lock_guard<std::mutex> guard(lock);
        path = value;
    }
    // change(path) under the lock.
    template <class Change> void update(Change&& change)
    {
        std::lock_guard<std::mutex> guard(lock);
        change(path);
    }

    // The string parameter id of owner that reads and stores this path (storing loads nothing).
    ParameterInfo<String>* bind(ParameterOwner& owner, unsigned id)
    {
        return new ParameterInfo<String>(
            owner, id,
            ParameterGetter<String>(
                this, +[](void* c, String& out, const ParameterOwner&)
                      { out = static_cast<GuardedPath*>(c)->get(); }),
            ParameterSetter<String>(
                this, +[](void* c, const String& v) { static_cast<GuardedPath*>(c)->set(Path(v)); }));
    }

private:
    mutable std::mutex lock;
    Path path;
};

// A sample's channels copied into vectors of their own, and pointers to them.
struct ImpulseChannels
{
    bool stereoPairs = false;
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;
    std::vector<const float*> pointers;
};

// The channels of the sample the reference holds in memory; false (out unchanged) when it holds
// none.
bool copyImpulseChannels(SampleRef* reference, ImpulseChannels& out);

// Asks through the save's prompt whether the edits of the held sample are saved; true when it
// asked, and then saved holds the path they went to (empty when none).
bool askToSaveEdits(SamplePrompt& prompt, SampleRef* held, String& saved);

// The job of an element's rebuild thread: under the element's build lock, the rebuild of its
// shared state (nothing while it has none).
template <class State, void (State::*rebuild)()>
std::function<void()> sharedStateRebuild(Element& element, std::mutex& buildLock)
{
    return [&element, &buildLock]
    {
        std::lock_guard<std::mutex> guard(buildLock);
        if (auto* s = static_cast<State*>(element.getSharedState()))
            (s->*rebuild)();
    };
}

} // namespace zeq
