// Partials files in both forms, what they refuse and what they drop, and the tracks built from
// them.
#include "engine/oscillators/additive/AdditiveSound.h"
#include "engine/oscillators/additive/AdditiveSoundTracks.h"
#include "support/ByteStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using namespace zeq;

const std::string kHeader = "par-text-frame-format\n"
                            "point-type index frequency amplitude\n"
                            "partials-count 8\n";

std::unique_ptr<AdditiveSound> read(const std::string& text)
{
    test::ByteStream stream(text);
    return AdditiveSound::read(stream);
}

std::string keyword(const std::string& frameCount, const std::string& frames)
{
    return kHeader + "frame-count " + frameCount + "\nframe-data\n" + frames;
}

TEST(AdditiveSound, ReadsTheKeywordForm)
{
    auto sound = read(keyword("2", "0 2 0 100 0.5 5 550 0.25\n0.5 1 2 300 1\n"));
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->frames.size(), 2u);
    EXPECT_EQ(sound->frames[0].time, 0.0);
    ASSERT_EQ(sound->frames[0].points.size(), 2u);
    EXPECT_EQ(sound->frames[0].points[1].index, 5);
    EXPECT_EQ(sound->frames[0].points[1].frequency, 550.0);
    EXPECT_EQ(sound->frames[0].points[1].amplitude, 0.25);
    EXPECT_EQ(sound->frames[0].points[1].extra, 550.0);
    EXPECT_EQ(sound->frames[1].time, 0.5);
    EXPECT_EQ(sound->frames[1].points[0].index, 2);

    auto tracks = AdditiveSoundTracks::build(*sound);
    EXPECT_EQ(tracks->trackCount, 6u);
    for (std::uint32_t k : {1u, 3u, 4u})
        for (std::size_t f = 0; f < 2; ++f)
            EXPECT_FALSE(tracks->entry(f, k).present) << k;
    EXPECT_TRUE(tracks->entry(0, 0).present);
    EXPECT_TRUE(tracks->entry(0, 5).present);
    EXPECT_FALSE(tracks->entry(1, 5).present);
    EXPECT_TRUE(tracks->entry(1, 2).present);
    EXPECT_EQ(tracks->entry(1, 2).frequency, 300.0);
}

TEST(AdditiveSound, KeywordFormRefusesWhatBreaksItsRules)
{
    const char* bad[] = {
        "frame-count 0\nframe-data\n0 0\n",                     // no frame
        "frame-count 1\nframe-data\n0 3 0 1 1 1 1 1 2 1\n",      // 3 points in 10 words
        "frame-count 1\nframe-data\n0 1 0 1 1\n0.5 0\n",         // a line beyond the frame count
        "frame-count 1\nframe-data\n0 1 0 x 1\n",                // no number
        "frame-count 1\nframe-data\n0  1 0 1 1\n",               // a double blank
        "frame-count 1 2\nframe-data\n",                         // three words
        "frame-count\nframe-data\n",                             // one word
        "frame-count 1\nframe data\n",                           // not the data keyword
        "frame-count 1000001\nframe-data\n",                     // beyond the frame cap
        "frame-count 99999999999999999999\nframe-data\n",        // far beyond it
        "frame-count -3\nframe-data\n",
    };
    for (const char* tail : bad)
        EXPECT_EQ(read(kHeader + tail), nullptr) << tail;
    EXPECT_EQ(read("par-text-frame-format\npoint-type index frequency\n"), nullptr);
    EXPECT_EQ(read("par-text-frame-format\npoint-type index frequency amplitude\npartials 8\n"), nullptr);
}

TEST(AdditiveSound, KeywordFormKeepsEmptyFramesAndSkipsUnsafeIndices)
{
    auto sound = read(keyword("2", "0.25 1 0 100 1\n"));
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->frames.size(), 2u);
    EXPECT_EQ(sound->frames[1].time, 0.0);
    EXPECT_TRUE(sound->frames[1].points.empty());

    // The whole frame count is held, even without lines.
    auto big = read(keyword("1000000", ""));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->frames.size(), 1000000u);
    EXPECT_EQ(AdditiveSoundTracks::build(*big)->frames.size(), 1u);

    // Negative and huge indices have no slot: skipped, the rest of the frame kept.
    auto unsafe = read(keyword("1", "0 4 -1 100 1 3 300 1 4096 5 1 99999999999999 7 1\n"));
    ASSERT_NE(unsafe, nullptr);
    ASSERT_EQ(unsafe->frames[0].points.size(), 1u);
    EXPECT_EQ(unsafe->frames[0].points[0].index, 3);
    EXPECT_EQ(AdditiveSoundTracks::build(*unsafe)->trackCount, 4u);

    // Index 4095 is the last slot: it counts as a track but is never played.
    auto high = read(keyword("1", "0 1 4095 100 1\n"));
    ASSERT_NE(high, nullptr);
    auto tracks = AdditiveSoundTracks::build(*high);
    EXPECT_EQ(tracks->trackCount, 4096u);
    EXPECT_TRUE(tracks->frames[0].points.empty());
}

TEST(AdditiveSound, ReadsTheTabSeparatedForm)
{
    auto sound = read("0.5\t2\n100\t0.5\t1\n200\t0.25\t2\n\n-1\t1\n300\t1\t0\n");
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->frames.size(), 2u);
    EXPECT_EQ(sound->frames[0].time, 0.5);
    ASSERT_EQ(sound->frames[0].points.size(), 2u);
    EXPECT_EQ(sound->frames[0].points[0].index, 0);
    EXPECT_EQ(sound->frames[0].points[1].index, 1);
    EXPECT_EQ(sound->frames[0].points[1].frequency, 200.0);
    EXPECT_EQ(sound->frames[0].points[1].amplitude, 0.25);
    EXPECT_EQ(sound->frames[0].points[1].extra, 2.0);
    EXPECT_EQ(sound->frames[1].time, 0.0); // -1 reads as 0
    ASSERT_EQ(sound->frames[1].points.size(), 1u);

    // n 0: the next line is a header again.
    auto empty = read("0.1\t0\n0.2\t1\n5\t1\t1\n");
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(empty->frames.size(), 2u);
    EXPECT_TRUE(empty->frames[0].points.empty());
    EXPECT_EQ(empty->frames[1].points.size(), 1u);

    // An empty stream is a sound of no frames.
    auto none = read("");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->frames.empty());
}

TEST(AdditiveSound, TabSeparatedFormSkipsShortLines)
{
    // A point line of two columns is skipped (it is no point), as is a header of one column.
    auto sound = read("lonely\n0.5\t3\n100\t1\n200\t1\t0\n300\t1\t0\n");
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->frames.size(), 1u);
    ASSERT_EQ(sound->frames[0].points.size(), 2u);
    EXPECT_EQ(sound->frames[0].points[0].frequency, 200.0);
    EXPECT_EQ(sound->frames[0].points[0].index, 0);
    EXPECT_EQ(sound->frames[0].points[1].index, 1);
    // A frame whose points the stream cuts short ends there.
    auto cut = read("0.5\t100\n100\t1\t0");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->frames[0].points.size(), 1u);
}

TEST(AdditiveSoundTracks, DropFramesWhoseTimeDoesNotRise)
{
    auto sound = read(keyword("5", "0 1 0 100 1\n1 1 0 200 1\n0.5 1 0 300 1\n1 1 0 400 1\n2 1 0 500 1\n"));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->frames.size(), 5u);
    auto tracks = AdditiveSoundTracks::build(*sound);
    ASSERT_EQ(tracks->frames.size(), 3u);
    EXPECT_EQ(tracks->frames[1].time, 1.0);
    EXPECT_EQ(tracks->entry(1, 0).frequency, 200.0);
    EXPECT_EQ(tracks->frames[2].time, 2.0);
    EXPECT_EQ(tracks->entry(2, 0).frequency, 500.0);
    // A later point of the same number wins.
    auto twice = read(keyword("1", "0 2 1 100 1 1 150 0.5\n"));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(AdditiveSoundTracks::build(*twice)->entry(0, 1).frequency, 150.0);
}

} // namespace
