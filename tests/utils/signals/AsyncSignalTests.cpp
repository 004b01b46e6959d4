/*
 * Exercises AsyncSignal, whose posts go into one shared channel and reach the slots later, when a
 * timer tick runs on the message thread. The tests post, often from other threads, check that
 * nothing has arrived yet, and then pump the message loop until the deliveries show up in a
 * Listener's log. They cover order, overflow, signals that die with posts pending, and receivers
 * that connect late. AsyncUpdateForwarder, which merges many triggers into one emission, is tested
 * the same way.
 */
#include "utils/signals/AsyncSignal.h"
#include "utils/signals/AsyncUpdateForwarder.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace
{

struct TestElement
{
    int tag = 0;
};

using ParamSignal = zeq::AsyncSignal<const TestElement&, unsigned int>;
using Channel = ParamSignal::Channel;

// Logs the element's tag, not the reference, so the log can still be compared once the element is
// gone.
struct Listener : zeq::Trackable
{
    void changed(const TestElement& e, unsigned int id) { got.emplace_back(e.tag, id); }
    std::vector<std::pair<int, unsigned>> got;
};

// Each test owns the JUCE run time, so the channel (deleted at JUCE shutdown) starts empty.
class AsyncChannel : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

// Waits for one tick of the channel's timer: a marker posted last comes through.
void waitForTick(ParamSignal& marker, TestElement& e, Listener& l)
{
    // The listener must already be connected to the marker. The size check comes first so that
    // back() is not called on an empty log, and the marker is popped afterwards, which leaves only
    // the deliveries under test.
    const std::size_t before = l.got.size();
    marker.post(e, 999999u);
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return l.got.size() > before && l.got.back().second == 999999u; }));
    l.got.pop_back();
}

TEST_F(AsyncChannel, ConstructionCreatesTheChannel)
{
    EXPECT_EQ(Channel::getInstance(), nullptr);
    ParamSignal s;
    ASSERT_NE(Channel::getInstance(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Channel::getInstance()) % 64, 0u);
    ParamSignal t;
    EXPECT_EQ(Channel::getInstance(), Channel::ensure());
}

TEST_F(AsyncChannel, DeliversInPostingOrderInOneTickOnTheMessageThread)
{
    ParamSignal a, b;
    TestElement ea{1}, eb{2};
    Listener l;
    a.connect(&l, &Listener::changed);
    b.connect(&l, &Listener::changed);
    bool onMessageThread = true;
    // The result is and-ed into the flag, so a single delivery on a wrong thread keeps it false.
    // The pointer has no initial value and must be set before the message loop runs.
    struct Checker : zeq::Trackable
    {
        void changed(const TestElement&, unsigned)
        {
            *flag = *flag && juce::MessageManager::existsAndIsCurrentThread();
        }
        bool* flag;
    } checker;
    checker.flag = &onMessageThread;
    a.connect(&checker, &Checker::changed);

    // Posted from another thread; nothing is delivered until the message loop runs.
    std::thread poster(
        [&]
        {
            // The repeated (1, 7) posts would collapse if equal notifications were merged. All
            // five are expected.
            a.post(ea, 7);
            b.post(eb, 3);
            a.post(ea, 7);
            a.post(ea, 7);
            b.post(eb, 4);
        });
    poster.join();
    EXPECT_TRUE(l.got.empty());
    // Pumping stops once the log is no longer empty, so finding all five entries there means that
    // they came together.
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return !l.got.empty(); }));
    // All five arrived in the same tick, in posting order across both signals.
    const std::vector<std::pair<int, unsigned>> expected{{1, 7}, {2, 3}, {1, 7}, {1, 7}, {2, 4}};
    EXPECT_EQ(l.got, expected);
    EXPECT_TRUE(onMessageThread);
    zeqtest::pumpFor(250);
    EXPECT_EQ(l.got, expected); // delivered once
}

TEST_F(AsyncChannel, DestroyedSignalIsSkipped)
{
    ParamSignal marker;
    TestElement e{5}, markerElement{0};
    Listener l;
    marker.connect(&l, &Listener::changed);
    {
        // The element dies before its signal does. Delivering this post would make the listener
        // read the tag of a freed object.
        auto doomed = std::make_unique<TestElement>(TestElement{9});
        ParamSignal s;
        s.connect(&l, &Listener::changed);
        s.post(*doomed, 1);
        doomed.reset();
    } // the signal (and its slot list) goes before the tick
    waitForTick(marker, markerElement, l);
    EXPECT_TRUE(l.got.empty());
    (void)e;
}

TEST_F(AsyncChannel, ReceiversAreThoseAtDeliveryTime)
{
    ParamSignal marker, withSlot, withoutSlot;
    TestElement e{4}, m{0};
    // The marker has a listener of its own, so its entries stay out of the logs being compared.
    Listener l, late, lateToEmpty, markerListener;
    marker.connect(&markerListener, &Listener::changed);
    withSlot.connect(&l, &Listener::changed);
    withSlot.post(e, 11);
    withoutSlot.post(e, 12); // no slot list yet: reaches nobody
    withSlot.connect(&late, &Listener::changed);
    withoutSlot.connect(&lateToEmpty, &Listener::changed);
    waitForTick(marker, m, markerListener);
    // The slots are looked up at the tick, so the late receiver hears post 11 too. Post 12 was
    // made while its signal had no slot list, and connecting afterwards does not bring it back.
    EXPECT_EQ(l.got, (std::vector<std::pair<int, unsigned>>{{4, 11}}));
    EXPECT_EQ(late.got, (std::vector<std::pair<int, unsigned>>{{4, 11}}));
    EXPECT_TRUE(lateToEmpty.got.empty());
}

TEST_F(AsyncChannel, DropsWhenFullAndRecovers)
{
    ParamSignal s;
    TestElement e{1};
    Listener l;
    s.connect(&l, &Listener::changed);
    // One post more than the channel holds, all made before the message loop runs, so no record is
    // freed in between.
    for (unsigned i = 0; i <= Channel::capacity; ++i) // 32769 posts
        s.post(e, i);
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return !l.got.empty(); }));
    ASSERT_EQ(l.got.size(), Channel::capacity);
    // Ids 0 to 32767 arrive in order, so the post that was dropped is the last one, 32768, and not
    // the oldest.
    for (unsigned i = 0; i < Channel::capacity; ++i)
        ASSERT_EQ(l.got[i].second, i);
    l.got.clear();
    s.post(e, 123456);
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return !l.got.empty(); }));
    EXPECT_EQ(l.got, (std::vector<std::pair<int, unsigned>>{{1, 123456}}));
}

TEST_F(AsyncChannel, PostWithoutReceiverReleasesTheRecord)
{
    ParamSignal s;
    TestElement e;
    // Fill the channel with posts nobody hears; after a tick every record is free again.
    for (unsigned i = 0; i < Channel::capacity; ++i)
        s.post(e, i);
    zeqtest::pumpFor(300);
    Listener l;
    s.connect(&l, &Listener::changed);
    // A full second round fits only if the unheard posts gave back all their records. Any record
    // still held would cost a post, and the count below would not be reached.
    for (unsigned i = 0; i < Channel::capacity; ++i)
        s.post(e, i);
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return l.got.size() == Channel::capacity; }));
}

// Several threads post while the message thread drains and receivers come and go.
TEST_F(AsyncChannel, ConcurrentPostersWhileMessageThreadDrains)
{
    constexpr int threads = 4;
    // 4 times 5000 is 20000 posts, fewer than the 32768 records, so none is dropped even if no
    // tick runs until all are posted.
    constexpr unsigned perThread = 5000;
    std::vector<std::unique_ptr<ParamSignal>> signals;
    std::vector<TestElement> elements(threads);
    Listener l;
    // All signals are in place before the first thread starts, because growing the vector while
    // posters read it would be a data race.
    for (int t = 0; t < threads; ++t)
    {
        elements[static_cast<size_t>(t)].tag = t;
        signals.push_back(std::make_unique<ParamSignal>());
        signals.back()->connect(&l, &Listener::changed);
    }
    std::atomic<int> finished{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(
            [&, t]
            {
                for (unsigned i = 0; i < perThread; ++i)
                    signals[static_cast<size_t>(t)]->post(elements[static_cast<size_t>(t)], i);
                finished.fetch_add(1);
            });
    Listener extra;
    int round = 0;
    ASSERT_TRUE(zeqtest::pumpUntil(
        [&]
        {
            // Each check of the condition changes the slot list of signal 0, connecting on odd
            // rounds and disconnecting on even ones, while its poster may be running.
            if ((++round & 1) != 0)
                signals[0]->connect(&extra, &Listener::changed);
            else
                signals[0]->disconnect(&extra, &Listener::changed);
            return finished.load() == threads && l.got.size() == threads * perThread;
        },
        20000));
    for (auto& th : pool)
        th.join();
    // Per poster, its notifications arrive in its own order.
    std::vector<unsigned> next(threads, 0);
    // The tag is the poster's index, and next holds the id expected from that poster. Posters may
    // interleave freely, but a lost, repeated or swapped id fails here.
    for (auto& [tag, id] : l.got)
    {
        ASSERT_EQ(id, next[static_cast<size_t>(tag)]);
        ++next[static_cast<size_t>(tag)];
    }
}

TEST_F(AsyncChannel, ForwarderEmitsOnceForManyTriggers)
{
    struct Counter : zeq::Trackable
    {
        void hit() { ++calls; }
        int calls = 0;
    } c;
    zeq::AsyncUpdateForwarder f;
    f.connect(&c, &Counter::hit);
    std::thread t(
        [&]
        {
            for (int i = 0; i < 100; ++i)
                f.triggerAsyncUpdate();
        });
    t.join();
    // A trigger on the message thread is deferred as well: the count stays 0 until the loop runs.
    f.triggerAsyncUpdate();
    EXPECT_EQ(c.calls, 0);
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return c.calls > 0; }));
    // Pumps on after the first call, so that a second emission from the 101 triggers would be
    // seen.
    zeqtest::pumpFor(100);
    EXPECT_EQ(c.calls, 1);
}

TEST_F(AsyncChannel, ForwarderDestroyedWithPendingUpdateDoesNotEmit)
{
    struct Counter : zeq::Trackable
    {
        void hit() { ++calls; }
        int calls = 0;
    } c;
    {
        // The forwarder goes with its update still pending, while the counter outlives it and can
        // show a stray call.
        zeq::AsyncUpdateForwarder f;
        f.connect(&c, &Counter::hit);
        f.triggerAsyncUpdate();
    }
    zeqtest::pumpFor(100);
    EXPECT_EQ(c.calls, 0);
}

} // namespace

namespace
{

// Element code may build signals before (or without) the JUCE run time: the channel is made,
// posts queue up harmlessly, and JUCE's shutdown list still deletes it.
TEST(AsyncChannelWithoutJuce, PostingIsHarmless)
{
    {
        ParamSignal s;
        TestElement e;
        Listener l;
        s.connect(&l, &Listener::changed);
        ASSERT_NE(Channel::getInstance(), nullptr);
        s.post(e, 1);
        // No message loop runs in this test, so an entry here could only come from a direct call
        // inside post.
        EXPECT_TRUE(l.got.empty());
    }
    // Called directly, since this test has no JUCE initialiser whose end would do it. The signal
    // is already gone by then.
    juce::DeletedAtShutdown::deleteAll();
    EXPECT_EQ(Channel::getInstance(), nullptr);
}

} // namespace
