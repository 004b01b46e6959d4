#pragma once

#include "utils/signals/Signal.h"

#include "utils/platform/BoundedMpmcQueue.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zeq
{

template <typename... Args> class AsyncSignal;

// A parameter-changed signal whose emissions are queued and delivered later on the message
// thread. Posting allocates nothing and never blocks, from any thread.
template <typename Target>
class AsyncSignal<const Target&, unsigned int> : public SignalN<dummy_mutex, const Target&, unsigned int>
{
    using Base = SignalN<dummy_mutex, const Target&, unsigned int>;

public:
    using Body = typename Base::Body;

    // The process-wide queue of pending notifications, drained by a 10 Hz timer on the
    // message thread.
    class alignas(64) Channel : public juce::Timer, public juce::DeletedAtShutdown
    {
    public:
        static constexpr std::size_t capacity = 32768;

        struct Message
        {
            std::weak_ptr<Body> slots;
            unsigned int id = 0;
            const Target* target = nullptr;
        };

        Channel() { startTimerHz(10); }

        ~Channel() override
        {
            stopTimer();
            std::lock_guard<std::mutex> g(creationLock());
            Channel* self = this;
            instancePointer().compare_exchange_strong(self, nullptr);
            // Notifications still waiting are dropped undelivered.
        }

        // Creates the channel when there is none; thread-safe. Not for the audio thread.
        static Channel* ensure()
        {
            if (Channel* c = instancePointer().load(std::memory_order_acquire))
                return c;
            std::lock_guard<std::mutex> g(creationLock());
            Channel* c = instancePointer().load(std::memory_order_acquire);
            if (c == nullptr)
            {
                c = new Channel;
                instancePointer().store(c, std::memory_order_release);
            }
            return c;
        }

        static Channel* getInstance() noexcept { return instancePointer().load(std::memory_order_acquire); }

        // Queues one notification; dropped when 32768 are already waiting.
        void post(std::weak_ptr<Body>&& slots, const Target* target, unsigned int id) noexcept
        {
            Message m;
            m.slots = std::move(slots);
            m.id = id;
            m.target = target;
            pending.tryPush(std::move(m));
        }

        // Delivers what is queued, in posting order. At most one full queue per call so that
        // posters that never pause cannot keep the message thread here forever.
        void timerCallback() override
        {
            Message m;
            for (std::size_t n = 0; n < capacity && pending.tryPop(m); ++n)
            {
                if (auto body = m.slots.lock())
                    body->emit(*m.target, m.id);
                m.slots.reset();
            }
        }

    private:
        static std::atomic<Channel*>& instancePointer() noexcept
        {
            static std::atomic<Channel*> p{nullptr};
            return p;
        }
        static std::mutex& creationLock() noexcept
        {
            static std::mutex m;
            return m;
        }

        // Records live in the ring itself: every slot is taken when the channel is made.
        BoundedMpmcQueue<Message, capacity> pending;
    };

    AsyncSignal() { Channel::ensure(); }

    // Queues a notification for the message thread; callable from any thread, the audio
    // thread included. Receivers are those connected when the message thread delivers it;
    // with no receiver at posting time it reaches nobody.
    void post(const Target& target, unsigned int id) noexcept
    {
        Channel* c = Channel::getInstance();
        if (c == nullptr)
            return;
        c->post(this->weakSlots(), &target, id);
    }
};

} // namespace zeq
