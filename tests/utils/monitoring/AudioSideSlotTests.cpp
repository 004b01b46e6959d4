#include "utils/monitoring/AudioSideSlot.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using zeq::AudioSideSlot;

namespace
{

// Remembers the thread that destroyed it.
struct Tracked
{
    explicit Tracked(std::vector<std::thread::id>& log, std::mutex& m) : deaths(log), lock(m) {}
    ~Tracked()
    {
        std::lock_guard<std::mutex> guard(lock);
        deaths.push_back(std::this_thread::get_id());
    }
    std::vector<std::thread::id>& deaths;
    std::mutex& lock;
    std::atomic<long> uses{0};
};

} // namespace

TEST(AudioSideSlot, FedWhileAHandleLivesAndFreedOnlyWhenTheSlotLetsGo)
{
    std::vector<std::thread::id> deaths;
    std::mutex lock;
    AudioSideSlot<Tracked> slot;
    EXPECT_FALSE(slot.tryUse([](Tracked&) {}));
    EXPECT_EQ(slot.get(), nullptr);

    boost::shared_ptr<Tracked> handle = slot.install(boost::make_shared<Tracked>(deaths, lock));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(slot.get(), handle);
    EXPECT_TRUE(slot.tryUse([](Tracked& t) { t.uses.fetch_add(1); }));
    EXPECT_EQ(handle->uses.load(), 1);

    // The handle goes: nothing is fed, the object lives on in the slot.
    boost::weak_ptr<Tracked> weak = handle;
    Tracked* raw = handle.get();
    handle.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(slot.tryUse([](Tracked& t) { t.uses.fetch_add(1); }));
    EXPECT_EQ(slot.get(), nullptr);
    EXPECT_TRUE(deaths.empty());
    EXPECT_EQ(raw->uses.load(), 1);
    slot.clear();
    EXPECT_EQ(deaths.size(), 1u);

    // An object set by a caller that keeps it is fed while the caller holds it.
    auto own = boost::make_shared<Tracked>(deaths, lock);
    slot.set(own);
    EXPECT_TRUE(slot.tryUse([](Tracked& t) { t.uses.fetch_add(1); }));
    boost::weak_ptr<Tracked> ownWeak = own;
    own.reset();
    EXPECT_FALSE(slot.tryUse([](Tracked&) {}));
    EXPECT_FALSE(ownWeak.expired());
    slot.set(nullptr);
    EXPECT_TRUE(ownWeak.expired());
    EXPECT_EQ(deaths.size(), 2u);
}

TEST(AudioSideSlot, ConcurrentFeedWhileEditorsComeAndGoNeverFreesOnTheAudioThread)
{
    std::vector<std::thread::id> deaths;
    std::mutex lock;
    std::atomic<long> fed{0};
    std::atomic<bool> stop{false};
    std::thread::id audioId;
    {
        AudioSideSlot<Tracked> slot;
        std::thread audio(
            [&]
            {
                while (!stop.load())
                    if (slot.tryUse([](Tracked& t) { t.uses.fetch_add(1); }))
                        fed.fetch_add(1);
            });
        audioId = audio.get_id();
        // Editors open and close: each takes a handle, lets the feed run a moment, lets go; every
        // other one is replaced before it is let go, the rest after.
        for (int round = 0; round < 2000; ++round)
        {
            boost::shared_ptr<Tracked> handle = slot.install(boost::make_shared<Tracked>(deaths, lock));
            for (int k = 0; k < 20 && handle->uses.load() == 0; ++k)
                std::this_thread::yield();
            if (round % 2 == 0)
                handle.reset();
            else
                slot.clear();
        }
        stop.store(true);
        audio.join();
    }
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(deaths.size(), 2000u);
    for (const std::thread::id& id : deaths)
        ASSERT_NE(id, audioId);
    RecordProperty("fed", static_cast<int>(fed.load()));
}
