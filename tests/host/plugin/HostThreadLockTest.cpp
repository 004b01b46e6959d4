#include "host/plugin/HostThreadLock.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace
{

TEST(HostThreadLock, TakesNothingOnTheMessageThreadOrWhenNotWanted)
{
    juce::ScopedJuceInitialiser_GUI gui;
    zeq::HostThreadLock onMessageThread;
    EXPECT_FALSE(onMessageThread.holdsLock());
    std::atomic<bool> heldUnwanted{true};
    std::thread other([&] { heldUnwanted.store(zeq::HostThreadLock(false).holdsLock()); });
    other.join();
    EXPECT_FALSE(heldUnwanted.load());
}

// While a host thread holds it, nothing posted to the message thread runs there (the message
// thread itself waits inside the loop for the lock to go); once it lets go, what waited runs.
TEST(HostThreadLock, HoldsTheMessageThreadStillWhileAHostThreadWorksThreaded)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto ran = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> holding{false}, nested{true}, ranWhileHeld{false}, done{false};
    std::thread host(
        [&]
        {
            {
                zeq::HostThreadLock lock;
                holding.store(lock.holdsLock());
                // A second one on the same thread takes nothing more.
                nested.store(zeq::HostThreadLock().holdsLock());
                juce::MessageManager::callAsync([ran] { ran->fetch_add(1); });
                for (int i = 0; i < 20000; ++i)
                {
                    if (ran->load() != 0)
                        ranWhileHeld.store(true);
                    std::this_thread::yield();
                }
            }
            done.store(true);
        });
    EXPECT_TRUE(zeqtest::pumpUntil([&] { return done.load() && ran->load() == 1; }, 60000));
    host.join();
    EXPECT_TRUE(holding.load());
    EXPECT_FALSE(nested.load());
    EXPECT_FALSE(ranWhileHeld.load());
    EXPECT_EQ(ran->load(), 1);
}

// A bounded lock does without when the message thread does not come in time (here it waits for
// the host thread to end), and takes the lock as the unbounded one does when the loop runs.
TEST(HostThreadLock, ABoundedWaitGivesUpOnAMessageThreadThatWaitsForTheHostThreaded)
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::atomic<bool> missed{false}, held{true};
    std::thread blocked(
        [&]
        {
            zeq::HostThreadLock lock(true, 5);
            missed.store(lock.missed());
            held.store(lock.holdsLock());
        });
    blocked.join(); // the message thread does not pump meanwhile
    EXPECT_TRUE(missed.load());
    EXPECT_FALSE(held.load());

    std::promise<bool> gained;
    std::future<bool> result = gained.get_future();
    std::thread served(
        [&]
        {
            zeq::HostThreadLock lock(true, 600000);
            gained.set_value(lock.holdsLock() && !lock.missed());
        });
    EXPECT_TRUE(zeqtest::pumpUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 600000));
    served.join();
    EXPECT_TRUE(result.get());
    // Where nothing is needed, nothing is missed.
    zeq::HostThreadLock here(true, 5);
    EXPECT_FALSE(here.missed());
    EXPECT_FALSE(here.holdsLock());
}

} // namespace
