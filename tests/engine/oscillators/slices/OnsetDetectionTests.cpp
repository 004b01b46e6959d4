/*
 * Feeds short synthetic signals to detectOnsets and checks the (frame, strength) pairs it returns:
 * their place, order, scaling, and the inputs that give none. The signals are bursts built in
 * memory and held one buffer per channel, beside the pointer array the detector reads. Two tests
 * go below detectOnsets: one calls spectralFlux on a sample too short to analyse, the other fills
 * the series of an OnsetAnalysis by hand so that pickPeaks is tested apart from any audio.
 */
#include "engine/oscillators/slices/OnsetDetection.h"
#include "SliceFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zeq;

namespace
{

// Silent channels, one buffer each, plus the pointer array the detector takes. The pointers refer
// to the inner vectors' storage, so moving the struct keeps them valid, while a copy would still
// point into the original.
struct Channels
{
    Channels(std::uint32_t count, std::uint32_t frames) : data(count, std::vector<float>(frames, 0.0f))
    {
        for (auto& c : data)
            pointers.push_back(c.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<const float*> pointers;
};

// With onlyChannel at its default of ~0u the same click train goes into every channel; otherwise
// one zero-based channel gets it and the others stay at 0.
Channels clicks(std::uint32_t count, std::uint32_t frames, float rate, const std::vector<std::uint32_t>& at,
                std::uint32_t onlyChannel = ~0u)
{
    Channels ch(count, frames);
    const auto value = slicetest::clickTrain(at, rate);
    for (std::uint32_t c = 0; c < count; ++c)
        if (onlyChannel == ~0u || onlyChannel == c)
            for (std::uint32_t f = 0; f < frames; ++f)
                ch.data[c][f] = value(c, f);
    return ch;
}

} // namespace

TEST(OnsetDetection, SizesFollowTheSampleRate)
{
    struct Row
    {
        std::uint32_t rate, window;
    };
    // The window is a power of two lasting about 4 to 5.8 ms at these rates: 128 / 32000 = 4 ms,
    // 256 / 44100 = 5.8 ms.
    for (const Row& row : {Row{22050, 128}, Row{32000, 128}, Row{44100, 256}, Row{48000, 256}, Row{88200, 512},
                           Row{96000, 512}, Row{192000, 1024}})
    {
        const OnsetSizes s = onsetSizes(row.rate);
        EXPECT_EQ(s.window, row.window) << row.rate;
        EXPECT_EQ(s.coarseHop, row.window / 4) << row.rate;
        EXPECT_EQ(s.fineHop, row.window / 16) << row.rate;
        EXPECT_EQ(s.fineWindow, row.window / 4) << row.rate;
        EXPECT_EQ(s.energyWindow, row.window / 8) << row.rate;
    }
}

TEST(OnsetDetection, ClicksAreFoundAtTheirFramesAtFourRates)
{
    for (const std::uint32_t rate : {44100u, 48000u, 88200u, 96000u})
    {
        const std::uint32_t frames = rate; // one second
        std::vector<std::uint32_t> at;
        // The 3 extra frames move clicks off the hop grid: at 48 kHz, 0.5 s is frame 24000, a
        // multiple of the fine hop of 16, and the click goes to 24003.
        for (double t : {0.11, 0.32, 0.5, 0.71, 0.9})
            at.push_back(static_cast<std::uint32_t>(t * rate) + 3);
        Channels ch = clicks(2, frames, static_cast<float>(rate), at);
        const auto onsets = detectOnsets(rate, 2, frames, ch.pointers.data(), 75.0f);
        ASSERT_FALSE(onsets.empty()) << rate;
        // Within two fine hops of the click: the refinement searches 36 frames around its slot.
        const std::int64_t tolerance = 2 * onsetSizes(rate).fineHop;
        for (std::uint32_t p : at)
        {
            // Starts beyond any distance possible in one second, so the first onset replaces it.
            // The sign is kept: negative means the onset came before the click.
            std::int64_t nearest = 1 << 30;
            float strength = 0.0f;
            for (const auto& o : onsets)
                if (std::llabs(static_cast<std::int64_t>(o.first) - p) < std::llabs(nearest))
                {
                    nearest = static_cast<std::int64_t>(o.first) - p;
                    strength = o.second;
                }
            std::printf("rate %u click %u: onset at %+lld frames, strength %.3f\n", rate, p,
                        static_cast<long long>(nearest), strength);
            EXPECT_LE(std::llabs(nearest), tolerance) << rate << " " << p;
            EXPECT_GE(strength, 0.25f) << rate << " " << p;
        }
        // Every strong onset belongs to a click.
        for (const auto& o : onsets)
        {
            // Weaker onsets may lie anywhere, for instance in a click's tail.
            if (o.second < 0.25f)
                continue;
            bool near = false;
            for (std::uint32_t p : at)
                near = near || std::llabs(static_cast<std::int64_t>(o.first) - p) <= tolerance;
            EXPECT_TRUE(near) << rate << " strong onset at " << o.first;
        }
        // Strictly rising frames: the list is sorted and holds no frame twice.
        for (std::size_t i = 1; i < onsets.size(); ++i)
            EXPECT_LT(onsets[i - 1].first, onsets[i].first) << rate;
    }
}

TEST(OnsetDetection, TheStrongestOnsetHasStrengthOne)
{
    const float rate = 44100.0f;
    Channels ch(1, 44100);
    const std::vector<std::uint32_t> at{5000, 15000, 26000, 37000};
    const float levels[] = {0.2f, 0.9f, 0.4f, 0.6f};
    for (std::uint32_t f = 0; f < 44100; ++f)
        for (std::size_t k = 0; k < at.size(); ++k)
            ch.data[0][f] += slicetest::click(static_cast<std::int64_t>(f) - at[k], rate, levels[k]);
    const auto onsets = detectOnsets(44100, 1, 44100, ch.pointers.data(), 75.0f);
    ASSERT_FALSE(onsets.empty());
    float top = 0.0f;
    for (const auto& o : onsets)
    {
        EXPECT_GT(o.second, 0.0f);
        EXPECT_LE(o.second, 1.0f);
        top = std::max(top, o.second);
    }
    // Exact on purpose: the largest value divided by itself is 1 without rounding error.
    EXPECT_EQ(top, 1.0f);
}

TEST(OnsetDetection, SilenceAndShortSamplesGiveNone)
{
    Channels silent(2, 44100);
    EXPECT_TRUE(detectOnsets(44100, 2, 44100, silent.pointers.data(), 75.0f).empty());
    // Fewer frames than four coarse hops (4 x 64 at 44.1 kHz), with a click inside.
    Channels shortOne = clicks(1, 250, 44100.0f, {100});
    EXPECT_TRUE(detectOnsets(44100, 1, 250, shortOne.pointers.data(), 75.0f).empty());
    // With no channels the pointer array may be null.
    EXPECT_TRUE(detectOnsets(44100, 0, 44100, nullptr, 75.0f).empty());
    // The series of such a sample are four zeros.
    const std::vector<float> flux = spectralFlux(shortOne.pointers.data(), 1, 250, 256, 64);
    // 250 frames at a hop of 64 make 3.9 hops, and the series has 4 entries. The window of 256 is
    // longer than the whole sample.
    EXPECT_EQ(flux, std::vector<float>(4, 0.0f));
}

TEST(OnsetDetection, OnlyTheFirstTwoChannelsFeedTheSeries)
{
    const std::uint32_t frames = 44100;
    // A click in the third channel alone is not seen; the same click in channel 1 is.
    Channels third = clicks(4, frames, 44100.0f, {20000}, 2);
    EXPECT_TRUE(detectOnsets(44100, 4, frames, third.pointers.data(), 75.0f).empty());
    Channels second = clicks(4, frames, 44100.0f, {20000}, 1);
    const auto found = detectOnsets(44100, 4, frames, second.pointers.data(), 75.0f);
    ASSERT_FALSE(found.empty());
    Channels mono = clicks(1, frames, 44100.0f, {20000});
    const auto monoFound = detectOnsets(44100, 1, frames, mono.pointers.data(), 75.0f);
    ASSERT_FALSE(monoFound.empty());
    // The silent channel 0 must not shift the result: the last onset falls on the same frame as in
    // the mono sample.
    EXPECT_EQ(found.back().first, monoFound.back().first);
}

TEST(OnsetDetection, EqualFluxValuesBothSurviveASmallerNeighbourDoesNot)
{
    // Two equal coarse peaks 20 frames apart and a smaller one between them, in a pass whose
    // minimum distance is 50 frames (half of it 25): the smaller one goes, the equal ones stay.
    OnsetAnalysis a;
    // Both series cover the same 2560 frames: 40 x 64 and 160 x 16. Coarse entries 10, 20 and 30
    // therefore match fine entries 40, 80 and 120.
    a.coarseHop = 64;
    a.fineHop = 16;
    a.coarse.assign(40, 0.0f);
    a.coarse[10] = 1.0f;
    a.coarse[20] = 0.5f;
    a.coarse[30] = 1.0f;
    a.fine.assign(160, 0.0f);
    a.fine[40] = a.fine[120] = 1.0f;
    a.fine[80] = 0.5f;
    a.energy.assign(160, 0.0f);
    a.peaks.assign(160, {});
    // Silent audio of the matching length; the peaks come from the series filled in above.
    Channels none(1, 2560);
    // The distance is passed in seconds: 50 coarse hops of 64 frames at 44.1 kHz. The peaks are
    // expected one slot before their fine entries, at 39, 79 and 119.
    a.pickPeaks(none.pointers.data(), 1, 2560, 44100, 50.0 * 64 / 44100.0);
    EXPECT_EQ(a.peaks[39].value, 1.0f);
    EXPECT_EQ(a.peaks[119].value, 1.0f);
    EXPECT_EQ(a.peaks[79].value, 0.0f);
    // A larger neighbour beyond half the distance must be larger by the distance weight.
    a.coarse[20] = 0.9f;
    a.fine[80] = 0.9f;
    a.pickPeaks(none.pointers.data(), 1, 2560, 44100, 50.0 * 64 / 44100.0);
    EXPECT_EQ(a.peaks[79].value, 0.0f);
    // Half the distance is now 8 hops. The 1.0 peaks are 10 hops away, beyond that half, and do
    // not exceed 0.9 by enough to remove it.
    a.pickPeaks(none.pointers.data(), 1, 2560, 44100, 16.0 * 64 / 44100.0);
    EXPECT_EQ(a.peaks[79].value, 0.9f);
}
