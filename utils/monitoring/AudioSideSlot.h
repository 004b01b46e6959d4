#pragma once

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <thread>
#include <utility>

namespace zeq
{

// An object an editor holds (a display FIFO, a level monitor) that the audio thread feeds while
// someone besides the slot holds it. The audio thread never changes a reference count, so the
// object is never freed there: the slot owns it until the message thread puts another one in,
// clears it, or destroys the slot, and whoever else holds it keeps it alive by themselves.
template <class T> class AudioSideSlot
{
public:
    AudioSideSlot() = default;
    AudioSideSlot(const AudioSideSlot&) = delete;
    AudioSideSlot& operator=(const AudioSideSlot&) = delete;
    ~AudioSideSlot() { clear(); }

    // Message thread: the object while someone besides the slot holds it, else null.
    boost::shared_ptr<T> get() const
    {
        acquire();
        boost::shared_ptr<T> held = owned.use_count() > 1 ? owned : boost::shared_ptr<T>();
        release();
        return held;
    }

    // Message thread: object becomes the one fed while its holder keeps it.
    void set(boost::shared_ptr<T> object)
    {
        boost::shared_ptr<T> previous;
        acquire();
        previous.swap(owned);
        owned = std::move(object);
        release();
        // previous goes here, on this thread
    }

    // Message thread: object becomes the one fed; the handle returned is what keeps it fed, and
    // its last copy going stops the feed (while the object lives on in the slot). A weak
    // reference to the handle tells when nobody holds it any more.
    boost::shared_ptr<T> install(boost::shared_ptr<T> object)
    {
        if (object == nullptr)
        {
            clear();
            return {};
        }
        boost::shared_ptr<T> handle(object.get(), KeepAlive{object});
        set(std::move(object));
        return handle;
    }

    // Message thread: nothing is fed any more.
    void clear() { set(nullptr); }

    // Audio thread: f(object) while someone besides the slot holds it; nothing when nobody does
    // or the message thread is changing the slot. Returns whether f ran.
    template <class F> bool tryUse(F&& f) const noexcept
    {
        if (busy.test_and_set(std::memory_order_acquire))
            return false;
        const bool held = owned.use_count() > 1;
        if (held)
            f(*owned);
        release();
        return held;
    }

private:
    // The deleter of a handle: holds the object for the handle's copies and lets go when the
    // last of them goes.
    struct KeepAlive
    {
        boost::shared_ptr<T> object;
        void operator()(T*) noexcept { object.reset(); }
    };

    void acquire() const noexcept
    {
        while (busy.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void release() const noexcept { busy.clear(std::memory_order_release); }

    mutable std::atomic_flag busy = ATOMIC_FLAG_INIT;
    boost::shared_ptr<T> owned;
};

} // namespace zeq
