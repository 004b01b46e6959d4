#include "engine/savrin/SavrinProcessor.h"

#include "tests/engine/savrin/SavrinTestRig.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace zeq
{
namespace
{

using savrintest::EngineRig;
using savrintest::noise;
using savrintest::pathOf;
using savrintest::writeWav;

struct SavrinSpeakerTest : ::testing::Test
{
    void SetUp() override
    {
        folder = zeq::test::makeUniqueTempFolder("zeq-savrin-speaker");
        ASSERT_TRUE(folder.isDirectory());
        // A lone tap five samples late, at a quarter of full scale: unit energy makes it a plain
        // five-sample delay.
        std::vector<float> response(6, 0.0f);
        response[5] = 0.25f;
        ASSERT_TRUE(writeWav(folder.getChildFile("late.wav"), response, 1, 48000));
        input = noise(2, 4000, 31);
    }
    void TearDown() override { folder.deleteRecursively(); }

    String late() const { return String(pathOf(folder.getChildFile("late.wav")).c_str()); }

    // A clean tape without texture, so that only the speaker stage differs between runs.
    static void plain(EngineRig& rig)
    {
        rig.makeClean();
        rig.setBool(SavrinParam::ApplyTexture, false);
        rig.set(SavrinParam::OutputPad, 0.0f);
    }

    std::vector<std::vector<float>> render(const std::function<void(EngineRig&)>& setup)
    {
        EngineRig rig(2);
        plain(rig);
        setup(rig);
        return rig.run(input);
    }

    juce::File folder;
    std::vector<std::vector<float>> input;
};

TEST_F(SavrinSpeakerTest, EveryWayOfLeavingTheSpeakerOutGivesTheSpeakerOffOutput)
{
    const auto off = render([&](EngineRig& r) { r.setBool(SavrinParam::ApplySpeaker, false); });
    const String missing(pathOf(folder.getChildFile("nothing.wav")).c_str());
    struct Case
    {
        const char* what;
        std::function<void(EngineRig&)> setup;
    };
    const std::vector<Case> cases = {
        {"switched off",
         [&](EngineRig& r)
         {
             r.savrin->loadSpeaker(late());
             r.setBool(SavrinParam::ApplySpeaker, false);
         }},
        {"empty path",
         [&](EngineRig& r)
         {
             r.savrin->loadSpeaker(late());
             r.savrin->loadSpeaker(String(""));
         }},
        {"missing file",
         [&](EngineRig& r)
         {
             r.savrin->loadSpeaker(late());
             r.savrin->loadSpeaker(missing);
         }},
        {"speaker mix 0",
         [&](EngineRig& r)
         {
             r.savrin->loadSpeaker(late());
             r.set(SavrinParam::SpeakerMix, 0.0f);
         }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render(c.setup), off) << c.what;

    const auto amountOff = render(
        [&](EngineRig& r)
        {
            r.set(SavrinParam::Amount, 0.0f);
            r.setBool(SavrinParam::ApplySpeaker, false);
        });
    EXPECT_EQ(render(
                  [&](EngineRig& r)
                  {
                      r.savrin->loadSpeaker(late());
                      r.set(SavrinParam::Amount, 0.0f);
                  }),
              amountOff);
}

TEST_F(SavrinSpeakerTest, TheResponseIsNormalisedAlikeWhenChosenAndWhenLoadedAtPreparation)
{
    const auto off = render([&](EngineRig& r) { r.setBool(SavrinParam::ApplySpeaker, false); });
    const auto chosen = render([&](EngineRig& r) { r.savrin->loadSpeaker(late()); });
    EngineRig later(2, 512, 48000.0f, false);
    later.savrin->loadSpeaker(late());
    EXPECT_FALSE(later.savrin->hasSpeakerResponse()); // stored only
    later.prepare();
    EXPECT_TRUE(later.savrin->hasSpeakerResponse());
    plain(later);
    const auto restored = later.run(input);
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < input[c].size(); ++i)
        {
            const float delayed = i >= 5 ? off[c][i - 5] : 0.0f;
            ASSERT_NEAR(chosen[c][i], delayed, 1e-5f) << c << " " << i;
            ASSERT_NEAR(restored[c][i], chosen[c][i], 1e-6f) << c << " " << i;
        }
}

TEST_F(SavrinSpeakerTest, SpeakerGainAndMixWeighTheConvolvedSignal)
{
    const auto off = render([&](EngineRig& r) { r.setBool(SavrinParam::ApplySpeaker, false); });
    const auto half = render(
        [&](EngineRig& r)
        {
            r.savrin->loadSpeaker(late());
            r.set(SavrinParam::SpeakerMix, 0.5f);
            r.set(SavrinParam::SpeakerGain, 6.0f);
        });
    const float g = dbToGain(6.0f);
    for (std::size_t i = 5; i < input[0].size(); ++i)
        ASSERT_NEAR(half[0][i], 0.5f * off[0][i] + 0.5f * g * off[0][i - 5], 1e-5f) << i;
}

TEST_F(SavrinSpeakerTest, AHeldSpeakerLockOnlyLeavesTheSpeakerOut)
{
    const auto off = render([&](EngineRig& r) { r.setBool(SavrinParam::ApplySpeaker, false); });
    EngineRig rig(2);
    plain(rig);
    rig.savrin->loadSpeaker(late());
    auto fifo = rig.savrin->getMonitoringFIFO();
    fifo->clear();
    std::atomic<int> phase{0};
    std::thread holder(
        [&]
        {
            rig.savrin->speakerLock.enter();
            phase = 1;
            while (phase.load() != 2)
                std::this_thread::yield();
            rig.savrin->speakerLock.exit();
        });
    while (phase.load() != 1)
        std::this_thread::yield();
    const auto locked = rig.run(input);
    phase = 2;
    holder.join();
    EXPECT_EQ(locked, off);
    EXPECT_EQ(fifo->available(), static_cast<std::uint32_t>(input[0].size()));
}

} // namespace
} // namespace zeq
