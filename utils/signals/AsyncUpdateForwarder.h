#pragma once

#include "utils/signals/Signal.h"

#include <juce_events/juce_events.h>

namespace zeq
{

// A signal without arguments that any thread can trigger; the message thread then emits it
// once for all triggers made before it ran. JUCE's trigger posts a message under the message
// queue's lock on Linux, so audio-thread code announces through AsyncSignal instead.
class AsyncUpdateForwarder : public SignalN<dummy_mutex>, public juce::AsyncUpdater
{
public:
    AsyncUpdateForwarder() = default;
    ~AsyncUpdateForwarder() override { cancelPendingUpdate(); }

private:
    void handleAsyncUpdate() override { emit(); }
};

} // namespace zeq
