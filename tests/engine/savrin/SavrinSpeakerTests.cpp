/*
 * Checks the speaker stage, which convolves the tape's output with a loaded response and mixes the
 * result back in. The tests use a response that amounts to a five-sample delay, so the expected
 * output can be written down from a run with the speaker off. The fixture makes the file and the
 * input, and its render() gives each setting a fresh rig. The remaining cases cover the lock
 * shared with the loading side and the speaker's latency, which has to fit inside the tape's and
 * changes with the latency mode.
 */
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

// Each test gets its own folder, holding the response file, and the same seeded noise, so outputs
// from different rigs can be compared sample by sample.
struct SavrinSpeakerTest : ::testing::Test
{
    void SetUp() override
    {
        folder = zeq::test::makeUniqueTempFolder("zeq-savrin-speaker");
        ASSERT_TRUE(folder.isDirectory());
        // A lone tap five samples late, at a quarter of full scale: unit energy makes it a plain
        // five-sample delay.
        std::vector<float> response(6, 0.0f);
        // The energy is 0.25 * 0.25 = 0.0625 and its root 0.25; dividing by that root turns the
        // tap into 1. A response that was not normalised would come out at a quarter of the level.
        response[5] = 0.25f;
        ASSERT_TRUE(writeWav(folder.getChildFile("late.wav"), response, 1, 48000));
        // 4000 frames are longer than the tape's latency of 2880, so the last 1120 carry sound.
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

    // The setup runs after plain() and may override it, and before the first block, so no glide
    // from an earlier setting is heard.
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
    // Each case first loads a working response. Leaving the speaker out must then be the work of
    // the later step, and not of a speaker that was never there.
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
             // A load that fails also drops the response that was in place, instead of going on
             // with the old one.
             r.savrin->loadSpeaker(missing);
         }},
        {"speaker mix 0",
         [&](EngineRig& r)
         {
             r.savrin->loadSpeaker(late());
             // The response stays loaded here; at mix 0 the output still has to be bit-identical
             // to the one with the speaker off.
             r.set(SavrinParam::SpeakerMix, 0.0f);
         }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render(c.setup), off) << c.what;

    // With the amount at zero there is a different reference, since the speaker-off output itself
    // depends on the amount.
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
    // The last argument leaves the rig unprepared, so the load can only note the path until
    // prepare() reads the file.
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
            // The first five samples have nothing before them, so silence is expected there.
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
    // 6 dB is about 1.995, so a sample should be 0.5 times the tape plus about 0.998 times the
    // tape five samples earlier. The gain applies to the convolved part alone.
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
    // Emptied first, so that the count at the end comes from this render only.
    fifo->clear();
    // Steps of the hand-over: 0 is the start, 1 means the lock is held, 2 lets the holder release
    // it.
    std::atomic<int> phase{0};
    std::thread holder(
        [&]
        {
            // Taken on a second thread, so that the render meets a lock its own thread does not
            // own. A render that waited for it would never return, because phase 2 is set only
            // afterwards.
            rig.savrin->speakerLock.enter();
            phase = 1;
            while (phase.load() != 2)
                std::this_thread::yield();
            rig.savrin->speakerLock.exit();
        });
    while (phase.load() != 1)
        std::this_thread::yield();
    const auto locked = rig.run(input);
    // This has to come before join(), as the holder spins until it sees 2.
    phase = 2;
    holder.join();
    EXPECT_EQ(locked, off);
    // One monitor value per frame arrived, so the display is fed even while the speaker is
    // skipped.
    EXPECT_EQ(fifo->available(), static_cast<std::uint32_t>(input[0].size()));
}

TEST(SavrinSpeakerLatency, TheLongestTheHeadLeavesRoomForAtTheFastestTransport)
{
    struct Case
    {
        double rate;
        bool low;
        std::uint32_t latency;
    };
    // Normal mode: 60 ms at 1.4 times the speed is 2057 samples at 48 kHz, 1890 at 44.1 kHz.
    const Case cases[] = {{48000.0, false, 2048}, {96000.0, false, 2048}, {44100.0, false, 1024},
                          {22050.0, false, 512},  {8000.0, false, 256},   {0.0, false, 256},
                          {48000.0, true, 256},   {96000.0, true, 256}};
    // The result is the largest power of two that fits, held between 256 and 2048. At 22.05 kHz
    // 1323 / 1.4 = 945 gives 512; at 96 kHz 4114 would allow 4096 but stays at 2048; a rate of 0
    // gives the lower bound. Low latency gives 256 at both rates, though 685 samples would fit at
    // 96 kHz.
    for (const Case& c : cases)
        EXPECT_EQ(SavrinChannel::speakerLatencyFor(c.rate, c.low), c.latency) << c.rate << " " << c.low;
}

TEST_F(SavrinSpeakerTest, ModeChangesMoveItsLatencyAndItStillWeighsTheTapeItHears)
{
    // Low latency shortens the speaker's latency at once; back in normal mode the longer one
    // waits for the head's half-second glide. Each change starts the speaker's alignment afresh:
    // as many samples of silence as the new latency. Everywhere else the speaker stays a plain
    // five-sample delay of the tape that it leaves out.
    const auto longer = noise(2, 4 * 4000 + 26000, 17);
    const auto piece = [&](std::size_t k, std::size_t length)
    {
        std::vector<std::vector<float>> part(2);
        for (std::size_t c = 0; c < 2; ++c)
            part[c].assign(longer[c].begin() + static_cast<std::ptrdiff_t>(k),
                           longer[c].begin() + static_cast<std::ptrdiff_t>(k + length));
        return part;
    };
    // Plays the same sequence of mode changes with or without the speaker and notes the latency
    // after each piece. The response is loaded either way, so only the switch differs.
    const auto run = [&](bool speaker, std::vector<std::uint32_t>& latencies)
    {
        EngineRig rig(2);
        plain(rig);
        rig.savrin->loadSpeaker(late());
        rig.setBool(SavrinParam::ApplySpeaker, speaker);
        rig.set(SavrinParam::SpeakerMix, 0.5f);
        std::vector<std::vector<float>> out(2);
        std::size_t at = 0;
        // Hands on the next piece of the long signal, so that the rig hears it without a break
        // across the changes.
        const auto take = [&](std::size_t length)
        {
            const auto part = rig.run(piece(at, length));
            for (std::size_t c = 0; c < 2; ++c)
                out[c].insert(out[c].end(), part[c].begin(), part[c].end());
            at += length;
            latencies.push_back(rig.savrin->getRenderState().speakerLatency());
        };
        take(4000);
        rig.setBool(SavrinParam::ApplyLowLatency, true);
        take(4000);
        rig.setBool(SavrinParam::ApplyLowLatency, false);
        take(4000);
        take(4000);
        take(26000);
        return out;
    };
    std::vector<std::uint32_t> latencies;
    std::vector<std::uint32_t> offLatencies;
    const auto on = run(true, latencies);
    const auto off = run(false, offLatencies);
    // The first 256 comes with the switch to low latency. After the switch back at 8000 it stays
    // through 16000, as only a third of the 24000-frame glide has passed, and 2048 returns within
    // the last piece.
    EXPECT_EQ(latencies, (std::vector<std::uint32_t>{2048, 256, 256, 256, 2048}));
    // The latency does not depend on the speaker being on, which keeps both runs aligned for the
    // comparison below.
    EXPECT_EQ(offLatencies, latencies);

    // The silent stretches after the start (the tape's latency) are the two changes.
    std::vector<std::size_t> starts;
    std::vector<std::size_t> lengths;
    // Starting at 3000 skips the 2880 samples of silence at the beginning.
    for (std::size_t i = 3000; i < off[0].size();)
    {
        std::size_t j = i;
        while (j < off[0].size() && off[0][j] == 0.0f && off[1][j] == 0.0f)
            ++j;
        // Both channels have to be zero for 64 samples in a row, so a chance zero in the noise is
        // not taken for a gap.
        if (j - i >= 64)
        {
            starts.push_back(i);
            lengths.push_back(j - i);
        }
        i = j + 1;
    }
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], 4000u);
    EXPECT_EQ(lengths, (std::vector<std::size_t>{256, 2048}));
    // The glide starts at 8000 and lasts 24000 frames. One block of 512 is allowed before its
    // nominal end.
    EXPECT_GT(starts[1], 8000u + 24000u - 512u); // after the glide back
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 5; i < on[c].size(); ++i)
        {
            // The speaker starts afresh with its alignment: what it heard before is gone.
            const bool fresh = (i >= starts[0] && i < starts[0] + 5) || (i >= starts[1] && i < starts[1] + 5);
            const float heard = fresh ? 0.0f : off[c][i - 5];
            ASSERT_NEAR(on[c][i], 0.5f * off[c][i] + 0.5f * heard, 1e-5f) << c << " " << i;
        }
}

} // namespace
} // namespace zeq
