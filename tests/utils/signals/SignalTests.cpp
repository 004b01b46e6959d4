#include "utils/signals/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Log = std::vector<std::string>;

struct Receiver : zeq::Trackable
{
    Receiver(Log& l, std::string n) : log(l), name(std::move(n)) {}
    void onValue(int v)
    {
        log.push_back(name + std::to_string(v));
        if (hook)
            hook();
    }
    void other(int v) { log.push_back(name + "other" + std::to_string(v)); }
    Log& log;
    std::string name;
    std::function<void()> hook;
};

// A receiver that is not Trackable.
struct Plain
{
    void onValue(int v) const
    {
        ++(*calls);
        last = v;
    }
    int* calls;
    mutable int last = 0;
};

using IntSignal = zeq::SignalN<zeq::dummy_mutex, int>;

TEST(Signal, EmitWithoutConnectionDoesNothing)
{
    IntSignal s;
    EXPECT_EQ(s.body(), nullptr);
    s.emit(3);
    EXPECT_EQ(s.body(), nullptr);
}

TEST(Signal, NewestSlotFirst)
{
    Log log;
    Receiver a(log, "A"), b(log, "B"), c(log, "C");
    IntSignal s;
    s.connect(&a, &Receiver::onValue);
    s.connect(&b, &Receiver::onValue);
    s.connect(&c, &Receiver::onValue);
    s.emit(1);
    EXPECT_EQ(log, (Log{"C1", "B1", "A1"}));
    EXPECT_EQ(s.slots()->getSlotCount(), 3u);
}

TEST(Signal, NonTrackableConstReceiver)
{
    int calls = 0;
    const Plain p{&calls};
    IntSignal s;
    s.connect(&p, &Plain::onValue);
    s.emit(7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(p.last, 7);
    s.disconnect(&p, &Plain::onValue);
    s.emit(8);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.body(), nullptr);
}

TEST(Signal, DisconnectDuringEmission)
{
    Log log;
    IntSignal s;
    Receiver a(log, "A"), b(log, "B"), c(log, "C");
    s.connect(&a, &Receiver::onValue);
    s.connect(&b, &Receiver::onValue);
    s.connect(&c, &Receiver::onValue);
    // C runs first: disconnects itself and A (not reached yet).
    c.hook = [&]
    {
        s.disconnect(&c, &Receiver::onValue);
        s.disconnect(&a, &Receiver::onValue);
        log.push_back("C-done");
        EXPECT_EQ(s.slots()->getSlotCount(), 3u); // still linked while emitting
        EXPECT_EQ(s.slots()->getPendingRemovalCount(), 2u);
    };
    s.emit(1);
    EXPECT_EQ(log, (Log{"C1", "C-done", "B1"}));
    ASSERT_NE(s.slots(), nullptr);
    EXPECT_EQ(s.slots()->getSlotCount(), 1u);
    EXPECT_EQ(s.slots()->getPendingRemovalCount(), 0u);
    EXPECT_EQ(a.connectionCount(), 0u);
    EXPECT_EQ(c.connectionCount(), 0u);
    EXPECT_EQ(b.connectionCount(), 1u);
    log.clear();
    s.emit(2);
    EXPECT_EQ(log, (Log{"B2"}));
}

TEST(Signal, RevivalDuringEmissionKeepsFirstCallable)
{
    Log log;
    IntSignal s;
    Receiver a(log, "A"), c(log, "C");
    s.connect(&a, &Receiver::onValue);
    s.connect(&c, &Receiver::onValue);
    c.hook = [&, done = false]() mutable
    {
        if (done)
            return;
        done = true;
        s.disconnect(&a, &Receiver::onValue);
        s.connect(&a, &Receiver::onValue); // revived, not a new slot
        EXPECT_EQ(s.slots()->getSlotCount(), 2u);
        EXPECT_EQ(s.slots()->getPendingRemovalCount(), 0u);
    };
    s.emit(5);
    EXPECT_EQ(log, (Log{"C5", "A5"}));
    EXPECT_EQ(a.connectionCount(), 1u);
    log.clear();
    s.emit(6);
    EXPECT_EQ(log, (Log{"C6", "A6"}));
}

TEST(Signal, ConnectDuringEmissionIsNotCalledByThatEmission)
{
    Log log;
    IntSignal s;
    Receiver a(log, "A"), b(log, "B");
    s.connect(&a, &Receiver::onValue);
    a.hook = [&, done = false]() mutable
    {
        if (done)
            return;
        done = true;
        s.connect(&b, &Receiver::onValue);
    };
    s.emit(1);
    EXPECT_EQ(log, (Log{"A1"}));
    log.clear();
    s.emit(2);
    EXPECT_EQ(log, (Log{"B2", "A2"}));
}

TEST(Signal, DoubleConnectGivesTwoSlotsAndDisconnectRemovesNewer)
{
    Log log;
    IntSignal s;
    Receiver x(log, "X"), y(log, "Y");
    s.connect(&x, &Receiver::onValue);
    s.connect(&y, &Receiver::onValue);
    s.connect(&x, &Receiver::onValue);
    s.emit(1);
    EXPECT_EQ(log, (Log{"X1", "Y1", "X1"}));
    log.clear();
    s.disconnect(&x, &Receiver::onValue);
    s.emit(2);
    EXPECT_EQ(log, (Log{"Y2", "X2"}));
}

TEST(Signal, KeysDistinguishMembersAndReceivers)
{
    Log log;
    IntSignal s;
    Receiver x(log, "X"), y(log, "Y");
    s.connect(&x, &Receiver::onValue);
    s.connect(&x, &Receiver::other);
    s.connect(&y, &Receiver::onValue);
    s.disconnect(&x, &Receiver::onValue);
    s.disconnect(&y, &Receiver::other); // never connected: nothing happens
    s.emit(3);
    EXPECT_EQ(log, (Log{"Y3", "Xother3"}));
}

TEST(Signal, TrackableDeathDisconnects)
{
    Log log;
    IntSignal s;
    Receiver a(log, "A");
    {
        Receiver dying(log, "D");
        s.connect(&dying, &Receiver::onValue);
        s.connect(&a, &Receiver::onValue);
        EXPECT_EQ(dying.connectionCount(), 1u);
    }
    s.emit(4);
    EXPECT_EQ(log, (Log{"A4"}));
    EXPECT_EQ(s.slots()->getSlotCount(), 1u);
}

TEST(Signal, TrackableOutlivesSignal)
{
    Log log;
    Receiver a(log, "A");
    {
        IntSignal s;
        s.connect(&a, &Receiver::onValue);
        EXPECT_EQ(a.connectionCount(), 1u);
    }
    EXPECT_EQ(a.connectionCount(), 0u);
}

TEST(Signal, TrackableDiesInsideEmission)
{
    Log log;
    IntSignal s;
    Receiver a(log, "A");
    auto victim = std::make_unique<Receiver>(log, "V");
    s.connect(victim.get(), &Receiver::onValue);
    s.connect(&a, &Receiver::onValue);
    a.hook = [&]
    {
        victim.reset();
    };
    s.emit(1);
    EXPECT_EQ(log, (Log{"A1"}));
    EXPECT_EQ(s.slots()->getSlotCount(), 1u);
}

TEST(Signal, DestroyedInsideOwnSlot)
{
    Log log;
    auto s = std::make_unique<IntSignal>();
    Receiver a(log, "A"), b(log, "B"), c(log, "C");
    s->connect(&a, &Receiver::onValue);
    s->connect(&b, &Receiver::onValue);
    s->connect(&c, &Receiver::onValue);
    std::weak_ptr<zeq::SignalBodyBase> body = s->body();
    bool bodyAliveInSlot = false;
    c.hook = [&]
    {
        s.reset();
        bodyAliveInSlot = !body.expired();
    };
    IntSignal* raw = s.get();
    raw->emit(1);
    EXPECT_EQ(log, (Log{"C1"}));
    EXPECT_TRUE(bodyAliveInSlot);
    EXPECT_TRUE(body.expired());
    EXPECT_EQ(a.connectionCount(), 0u);
    EXPECT_EQ(b.connectionCount(), 0u);
}

TEST(Signal, BodyDroppedAfterLastDisconnect)
{
    Log log;
    IntSignal s;
    Receiver a(log, "A");
    s.connect(&a, &Receiver::onValue);
    std::weak_ptr<zeq::SignalBodyBase> first = s.body();
    s.disconnect(&a, &Receiver::onValue);
    EXPECT_EQ(s.body(), nullptr);
    EXPECT_TRUE(first.expired());
    s.connect(&a, &Receiver::onValue);
    ASSERT_NE(s.body(), nullptr);
    s.emit(9);
    EXPECT_EQ(log, (Log{"A9"}));
}

// An emission from inside a slot must not unlink nodes that the outer walk still stands on.
TEST(Signal, NestedEmissionDefersPurgeToOutermost)
{
    Log log;
    IntSignal s;
    Receiver a(log, "A"), b(log, "B"), c(log, "C");
    s.connect(&a, &Receiver::onValue);
    s.connect(&b, &Receiver::onValue);
    s.connect(&c, &Receiver::onValue);
    b.hook = [&, done = false]() mutable
    {
        if (done)
            return;
        done = true;
        s.disconnect(&b, &Receiver::onValue); // the node the outer walk is on
        s.disconnect(&c, &Receiver::onValue);
        s.emit(2); // nested
        EXPECT_EQ(s.slots()->getPendingRemovalCount(), 2u);
        EXPECT_EQ(s.slots()->getSlotCount(), 3u);
    };
    s.emit(1);
    EXPECT_EQ(log, (Log{"C1", "B1", "A2", "A1"}));
    EXPECT_EQ(s.slots()->getSlotCount(), 1u);
    EXPECT_EQ(s.slots()->getPendingRemovalCount(), 0u);
}

TEST(Signal, DisconnectAllWhileEmittingViaDestroyThenReconnectElsewhere)
{
    Log log;
    IntSignal s;
    Receiver a(log, "A");
    s.connect(&a, &Receiver::onValue);
    // Reviving in a nested emission and disconnecting again must leave counts consistent.
    a.hook = [&, done = false]() mutable
    {
        if (done)
            return;
        done = true;
        s.disconnect(&a, &Receiver::onValue);
        s.connect(&a, &Receiver::onValue);
        s.disconnect(&a, &Receiver::onValue);
    };
    s.emit(1);
    EXPECT_EQ(s.body(), nullptr);
    s.emit(2);
    EXPECT_EQ(log, (Log{"A1"}));
}

// The audio thread emits while the message thread connects, disconnects and drops every
// connection of receivers (what a dying Trackable does); the emitter must never walk a freed
// node. Receivers themselves outlive the emitter: an object must not be destroyed while
// another thread is calling into it.
TEST(SignalConcurrent, EmitWhileConnectingAndDisconnecting)
{
    struct Counter : zeq::Trackable
    {
        void hit(int) { calls.fetch_add(1, std::memory_order_relaxed); }
        std::atomic<int> calls{0};
    };
    IntSignal s;
    Counter steady;
    Counter extra[3];
    s.connect(&steady, &Counter::hit);
    std::atomic<bool> stop{false};
    std::atomic<long> emissions{0};
    std::thread audio(
        [&]
        {
            while (!stop.load())
            {
                s.emit(1);
                emissions.fetch_add(1);
            }
        });
    for (int round = 0; round < 20000; ++round)
    {
        for (auto& e : extra)
            s.connect(&e, &Counter::hit);
        s.disconnect(&extra[1], &Counter::hit);
        if (round % 7 == 0)
            s.disconnect(&steady, &Counter::hit); // the body may be dropped and recreated
        if (round % 7 == 3)
            s.connect(&steady, &Counter::hit);
        extra[0].disconnectAll();
        extra[2].disconnectAll();
        EXPECT_EQ(extra[0].connectionCount(), 0u);
    }
    stop = true;
    audio.join();
    EXPECT_GT(emissions.load(), 0);
    const int before = steady.calls.load();
    s.connect(&steady, &Counter::hit);
    s.emit(1);
    EXPECT_GT(steady.calls.load(), before);
}

} // namespace

namespace
{

TEST(Signal, ThrowingSlotLeavesTheSignalUsable)
{
    struct Thrower : zeq::Trackable
    {
        void boom(int) { throw std::runtime_error("slot failed"); }
    } thrower;
    Log log;
    Receiver a(log, "A");
    IntSignal s;
    s.connect(&a, &Receiver::onValue);
    s.connect(&thrower, &Thrower::boom);
    EXPECT_THROW(s.emit(1), std::runtime_error);
    EXPECT_FALSE(s.slots()->isEmitting());
    s.disconnect(&thrower, &Thrower::boom); // unlinked at once: no emission is running
    EXPECT_EQ(s.slots()->getSlotCount(), 1u);
    s.emit(2);
    EXPECT_EQ(log, (Log{"A2"}));
}

} // namespace

namespace
{

// Receivers connected to a signal that another thread emits all the time are destroyed on
// this thread: once a disconnect (or a Trackable's death) returns, the other thread is no
// longer inside their slot.
TEST(SignalConcurrent, ReceiversDieWhileAnotherThreadEmits)
{
    struct Busy : zeq::Trackable
    {
        // The base's destructor runs after this object's members are gone, too late for a
        // signal emitted on another thread: such receivers disconnect first thing.
        ~Busy() override { disconnectAll(); }
        void hit(int v)
        {
            for (int i = 0; i < 8; ++i)
                values[i] += v; // touches the receiver's memory throughout the call
        }
        long values[8] = {};
    };
    IntSignal s;
    Busy keeper;
    s.connect(&keeper, &Busy::hit);
    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            while (!stop.load())
                s.emit(1);
        });
    for (int round = 0; round < 4000; ++round)
    {
        auto a = std::make_unique<Busy>();
        auto b = std::make_unique<Busy>();
        s.connect(a.get(), &Busy::hit);
        s.connect(b.get(), &Busy::hit);
        s.connect(b.get(), &Busy::hit); // twice: both slots must go with it
        if ((round & 1) != 0)
            s.disconnect(a.get(), &Busy::hit);
        a.reset(); // dies connected (even rounds) or just after its disconnect
        b.reset();
    }
    stop = true;
    audio.join();
    EXPECT_EQ(s.slots()->getSlotCount() - s.slots()->getPendingRemovalCount(), 1u);
}

// A slot that disconnects itself on the emitting thread must not wait for its own emission.
TEST(SignalConcurrent, SelfDisconnectOnEmittingThreadDoesNotWait)
{
    struct Once : zeq::Trackable
    {
        void hit(int)
        {
            ++calls;
            signal->disconnect(this, &Once::hit);
        }
        IntSignal* signal = nullptr;
        int calls = 0;
    } once;
    IntSignal s;
    once.signal = &s;
    s.connect(&once, &Once::hit);
    std::thread worker([&] { s.emit(1); });
    worker.join();
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(s.body(), nullptr);
}

} // namespace

namespace
{

// Two threads emitting one signal, each disconnecting another slot from inside its own
// emission, must not wait for each other forever.
TEST(SignalConcurrent, DisconnectsInsideTwoThreadsEmissionsDoNotDeadlock)
{
    // Each thread's emissions toggle one spare slot (its own), so the other thread's emission
    // is usually under way while it disconnects.
    struct Toggler : zeq::Trackable
    {
        void hit(int)
        {
            if (std::this_thread::get_id() != owner.load())
                return;
            signal->disconnect(other, &Toggler::spare);
            signal->connect(other, &Toggler::spare);
        }
        void spare(int) {}
        IntSignal* signal = nullptr;
        Toggler* other = nullptr;
        std::atomic<std::thread::id> owner{};
    };
    IntSignal s;
    Toggler a, b, spareA, spareB;
    a.signal = b.signal = &s;
    a.other = &spareA;
    b.other = &spareB;
    s.connect(&a, &Toggler::hit);
    s.connect(&b, &Toggler::hit);
    s.connect(&spareA, &Toggler::spare);
    s.connect(&spareB, &Toggler::spare);
    std::atomic<bool> go{false};
    auto run = [&](Toggler& mine)
    {
        mine.owner = std::this_thread::get_id();
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 3000; ++i)
            s.emit(i);
    };
    std::thread t1(run, std::ref(a)), t2(run, std::ref(b));
    go = true;
    t1.join();
    t2.join();
    EXPECT_EQ(s.slots()->getSlotCount() - s.slots()->getPendingRemovalCount(), 4u);
}

} // namespace
