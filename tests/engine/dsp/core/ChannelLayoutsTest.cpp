/*
 * Checks the speaker order of the channel layouts, the matrices and level corrections that convert
 * one layout into another, and the gains that place a source around the listener. The expected
 * matrices are built by expectedMatrix() from two parts: the speaker orders, which route each
 * speaker to its namesake, and the fold-down rows, which add further routes. A few matrices are
 * also written out as literal numbers, so that a mistake in those rules cannot hide itself. The
 * panning tests rely on the same channel orders, but pass a channel count instead of a layout
 * number.
 */
#include "engine/dsp/core/ChannelLayouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zeq;

namespace
{

// Speakers of each layout by short name, where the position in the list is the channel index. The
// key equals the channel count up to 8 and for 12, but layouts 13 and 14 both have four channels.
const std::map<int, std::vector<std::string>> orders = {
    {1, {"M"}},
    {2, {"L", "R"}},
    {3, {"L", "R", "C"}},
    {4, {"L", "R", "Ls", "Rs"}},
    {5, {"L", "R", "C", "Ls", "Rs"}},
    {6, {"L", "R", "C", "LFE", "Ls", "Rs"}},
    {7, {"L", "R", "C", "LFE", "Ls", "Rs", "Cs"}},
    {8, {"L", "R", "C", "LFE", "Ls", "Rs", "Lc", "Rc"}},
    {12, {"L", "R", "C", "Left LFE", "Right LFE", "Ls", "Rs", "Cs", "Lc", "Rc", "LH", "RH"}},
    {13, {"L", "R", "C", "Cs"}},
    {14, {"W", "X", "Y", "Z"}},
};

// The layouts that convert into one another. The order matters: the rows and columns of the level
// correction table follow it.
const int matrixLayouts[] = {1, 2, 3, 4, 5, 6, 7, 8, 12};

// The routing beyond "same speaker into same speaker", written as the conversions' rows:
// comma-separated "source speaker>destination speaker" pairs.
struct Rows
{
    int source;
    int destination;
    const char* rows;
};

// A pair that is absent here has only its same-name routes, and a speaker with neither kind of
// route is dropped. Names must match exactly: "Left LFE" is not "LFE", so 12 into 6 loses both low
// channels while 12 into 8 names them and keeps them.
const Rows foldDowns[] = {
    {4, 2, "Ls>L,Rs>R"},
    {5, 2, "Ls>L,Rs>R"},
    {6, 2, "Ls>L,Rs>R"},
    {7, 2, "Ls>L,Rs>R"},
    {8, 2, "Ls>L,Lc>L,Rs>R,Rc>R"},
    {6, 3, "LFE>C"},
    {7, 3, "LFE>C,Cs>C,Ls>L,Rs>R"},
    {8, 3, "LFE>C,Ls>L,Lc>L,Rs>R,Rc>R"},
    {8, 4, "Lc>L,Rc>R"},
    {12, 2, "LH>L,RH>R,Ls>L,Rs>R,Left LFE>L,Right LFE>R"},
    {12, 3, "Left LFE>L,Ls>L,LH>L,Right LFE>R,Rs>R,RH>R,Cs>C"},
    {12, 4, "Left LFE>L,Lc>L,LH>L,Right LFE>R,Rc>R,RH>R"},
    {12, 5, "LH>L,RH>R"},
    {12, 6, "LH>L,RH>R"},
    {12, 7, "LH>L,RH>R"},
    {12, 8, "Left LFE>LFE,Right LFE>LFE,LH>L,RH>R"},
};

// Gives -1 for a missing speaker; test the sign before casting to an unsigned index, where it
// would become huge.
int indexOf(const std::vector<std::string>& order, const std::string& speaker)
{
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == speaker)
            return static_cast<int>(i);
    return -1;
}

// The expected 0/1 weights of a pair, source rows by destination columns.
std::vector<std::vector<float>> expectedMatrix(int src, int dst)
{
    const auto& from = orders.at(src);
    const auto& to = orders.at(dst);
    std::vector<std::vector<float>> m(from.size(), std::vector<float>(to.size(), 0.0f));
    for (std::size_t s = 0; s < from.size(); ++s)
    {
        // Mono has no namesake elsewhere, so it gets its own rule: both L and R in stereo and
        // quad, otherwise C alone. The unchecked lookup of C holds because layouts 3, 5, 6, 7, 8
        // and 12 all have one.
        if (src == 1 && dst != 1)
        {
            if (dst == 2 || dst == 4)
                m[s][0] = m[s][1] = 1.0f;
            else
                m[s][static_cast<std::size_t>(indexOf(to, "C"))] = 1.0f;
            continue;
        }
        // Into mono every source channel counts fully, the low ones included.
        if (dst == 1)
        {
            m[s][0] = 1.0f;
            continue;
        }
        const int same = indexOf(to, from[s]);
        if (same >= 0)
            m[s][static_cast<std::size_t>(same)] = 1.0f;
    }
    for (const Rows& r : foldDowns)
    {
        if (r.source != src || r.destination != dst)
            continue;
        std::vector<std::string> items;
        std::istringstream list(r.rows);
        // "Ls>L,Rs>R" splits at the comma into two routes, and each of them at '>' into source and
        // destination.
        for (std::string item; std::getline(list, item, ',');)
            items.push_back(item);
        for (const std::string& item : items)
        {
            const std::string a = item.substr(0, item.find('>'));
            const std::string b = item.substr(item.find('>') + 1);
            const int s = indexOf(from, a);
            const int d = indexOf(to, b);
            // A misspelt speaker in the rows fails here by name, and the check below keeps it from
            // writing outside the matrix.
            EXPECT_GE(s, 0) << item;
            EXPECT_GE(d, 0) << item;
            if (s >= 0 && d >= 0)
                m[static_cast<std::size_t>(s)][static_cast<std::size_t>(d)] = 1.0f;
        }
    }
    return m;
}

} // namespace

TEST(ChannelLayouts, ChannelOrdersOfEveryLayout)
{
    for (const auto& [layout, order] : orders)
        for (std::size_t c = 0; c < order.size(); ++c)
            EXPECT_EQ(std::string(channelLayoutSpeakerName(layout, static_cast<std::uint32_t>(c), true)), order[c])
                << "layout " << layout << " channel " << c;
}

TEST(ChannelLayouts, ChannelsPastTheEndAndUnknownLayouts)
{
    struct Case
    {
        int layout;
        std::uint32_t channel;
        SpeakerType expected;
    };
    // A channel past the end gives the layout's first speaker, so 2/9 is left and 14/4 is W; only
    // an unknown layout gives SpeakerUnknown.
    const Case cases[] = {
        {1, 0, SpeakerMono},     {1, 5, SpeakerMono},   {2, 1, SpeakerRight},    {2, 0, SpeakerLeft},
        {2, 2, SpeakerLeft},     {2, 9, SpeakerLeft},   {6, 6, SpeakerLeft},     {12, 12, SpeakerLeft},
        {13, 4, SpeakerLeft},    {14, 4, SpeakerW},     {14, 3, SpeakerZ},       {0, 0, SpeakerUnknown},
        {9, 0, SpeakerUnknown},  {10, 0, SpeakerUnknown}, {11, 0, SpeakerUnknown}, {15, 0, SpeakerUnknown},
        {-1, 0, SpeakerUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(channelLayoutSpeaker(c.layout, c.channel), c.expected) << c.layout << "/" << c.channel;
}

TEST(ChannelLayouts, SpeakerNames)
{
    EXPECT_STREQ(channelLayoutSpeakerName(6, 3, false), "LFE");
    EXPECT_STREQ(channelLayoutSpeakerName(12, 3, true), "Left LFE");
    EXPECT_STREQ(channelLayoutSpeakerName(14, 0, true), "W");
    EXPECT_STREQ(channelLayoutSpeakerName(8, 6, false), "Left Center");
    EXPECT_STREQ(channelLayoutSpeakerName(12, 10, false), "Left High");
    EXPECT_STREQ(channelLayoutSpeakerName(7, 6, false), "Center Surround");
    EXPECT_STREQ(speakerName(SpeakerMono, false), "Mono");
    EXPECT_STREQ(speakerName(SpeakerRightSurround, true), "Rs");
    EXPECT_STREQ(speakerName(SpeakerRightSurround, false), "Right Surround");
    // An unknown speaker has an empty name, not a null one, in both the short and the long form.
    EXPECT_STREQ(speakerName(18, true), "");
    EXPECT_STREQ(speakerName(18, false), "");
    EXPECT_STREQ(speakerName(-1, false), "");
    for (int layout : {0, 9, 10, 11})
    {
        EXPECT_STREQ(channelLayoutSpeakerName(layout, 0, true), "") << layout;
        EXPECT_STREQ(channelLayoutSpeakerName(layout, 0, false), "") << layout;
    }
}

// Every pair of the nine convertible layouts, row by row.
TEST(ChannelLayouts, MatricesRowByRow)
{
    for (int src : matrixLayouts)
        for (int dst : matrixLayouts)
        {
            // The weights lie source row by source row, as wide as the destination has channels.
            // In 6 into 2, Ls is row 4, so its weight into L is entry 4 * 2 + 0 = 8.
            const float* m = channelLayoutPosition(src, dst);
            ASSERT_NE(m, nullptr) << src << " to " << dst;
            const auto expected = expectedMatrix(src, dst);
            const std::size_t columns = orders.at(dst).size();
            for (std::size_t s = 0; s < expected.size(); ++s)
                for (std::size_t d = 0; d < columns; ++d)
                    EXPECT_EQ(m[s * columns + d], expected[s][d])
                        << src << " to " << dst << ": " << orders.at(src)[s] << " into " << orders.at(dst)[d];
        }
}

// Rows written out in full for the pairs whose routing matters most.
TEST(ChannelLayouts, LiteralRowsOfSelectedPairs)
{
    struct Pair
    {
        int src;
        int dst;
        std::vector<float> weights;
    };
    const Pair pairs[] = {
        {1, 2, {1, 1}},
        {2, 1, {1, 1}},
        {1, 6, {0, 0, 1, 0, 0, 0}},
        // L R C LFE Ls Rs into L R: C and LFE dropped.
        {6, 2, {1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1}},
        // Each side of the 12-channel layout stays on its side; C, Cs, Lc and Rc are dropped.
        {12,
         2,
         {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1}},
        // 12 into quad: Rs goes to Rs only.
        {12,
         4,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
          0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}},
        // 7 into 8: Ls and Rs keep their speakers, Cs has none.
        {7, 8, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // 5 into 7: Ls and Rs keep their speakers.
        {5, 7, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
    };
    for (const Pair& p : pairs)
    {
        const float* m = channelLayoutPosition(p.src, p.dst);
        ASSERT_NE(m, nullptr);
        for (std::size_t i = 0; i < p.weights.size(); ++i)
            EXPECT_EQ(m[i], p.weights[i]) << p.src << " to " << p.dst << " entry " << i;
    }
}

TEST(ChannelLayouts, PairsWithoutMatrix)
{
    // One end without a matrix is enough for a null pointer and a gain of 0, whichever end it is.
    // Layouts 13 and 14 have speaker orders but do not convert.
    for (int other : {0, 9, 10, 11, 13, 14, 15})
        for (int layout : matrixLayouts)
        {
            EXPECT_EQ(channelLayoutPosition(other, layout), nullptr);
            EXPECT_EQ(channelLayoutPosition(layout, other), nullptr);
            EXPECT_EQ(channelLayoutPositionGain(other, layout), 0.0f);
            EXPECT_EQ(channelLayoutPositionGain(layout, other), 0.0f);
        }
}

TEST(ChannelLayouts, LevelCorrections)
{
    // Source layouts by row, destinations by column. Mono into stereo is 0.7071 because two full
    // copies at that level carry the power of one. The values do not simply follow from the
    // matrices, though: 8 into 2 sums three channels on each side, yet its level is 0.5 and not
    // 1/sqrt(3) = 0.577.
    const float table[9][9] = {
        {1, 0.70710677f, 1, 0.70710677f, 1, 1, 1, 1, 1},
        {0.70710677f, 1, 1, 1, 1, 1, 1, 1, 1},
        {0.57735026f, 1, 1, 1, 1, 1, 1, 1, 1},
        {0.5f, 0.70710677f, 1, 1, 1, 1, 1, 1, 1},
        {0.40824828f, 0.57735026f, 0.70710677f, 0.70710677f, 1, 1, 1, 1, 1},
        {0.40824828f, 0.57735026f, 0.70710677f, 0.70710677f, 1, 1, 1, 1, 1},
        {0.3779645f, 0.5345225f, 0.70710677f, 0.70710677f, 1, 1, 1, 1, 1},
        {0.35355338f, 0.5f, 0.70710677f, 0.57735026f, 0.70710677f, 0.70710677f, 0.70710677f, 1, 0.70710677f},
        {0.28867513f, 0.40824828f, 0.5f, 0.47140455f, 0.6324555f, 0.6324555f, 0.6324555f, 0.6324555f, 1},
    };
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j)
            EXPECT_EQ(channelLayoutPositionGain(matrixLayouts[i], matrixLayouts[j]), table[i][j])
                << matrixLayouts[i] << " to " << matrixLayouts[j];
}

namespace
{

TEST(SurroundPanGains, QuadCornersAsTheLawGives)
{
    float g[4] = {};
    EXPECT_EQ(computeSurroundPanGains(0.0f, 4, g), 0);
    // Front: c = 1 (held), s = 0.
    EXPECT_NEAR(g[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(g[1], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(g[2], 0.0f, 1e-6f);
    EXPECT_NEAR(g[3], 0.0f, 1e-6f);
    computeSurroundPanGains(0.5f, 4, g); // right
    // Looser than at the front: a rounding error of 1e-7 under a square root already becomes about
    // 3e-4.
    EXPECT_NEAR(g[1], std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(g[3], std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(g[0], 0.0f, 1e-3f);
    computeSurroundPanGains(0.125f, 4, g);
    // A position of 0.125 is 22.5 degrees right of front. The sine gives s = 0.541, while the
    // cosine gives 1.307 and is held at 1; without that hold 1 - c would be negative under the
    // square root. The front pair gets about 0.479 and 0.878, whose squares add up to 1, and the
    // rear pair is silent.
    const float s = std::min(1.0f, std::sqrt(2.0f) * std::sin(3.14159265f * 0.125f));
    const float c = std::min(1.0f, std::sqrt(2.0f) * std::cos(3.14159265f * 0.125f));
    EXPECT_NEAR(g[0], std::sqrt((1 + c) / 2 * (1 - s) / 2), 1e-6f);
    EXPECT_NEAR(g[1], std::sqrt((1 + c) / 2 * (1 + s) / 2), 1e-6f);
    EXPECT_NEAR(g[2], std::sqrt((1 - c) / 2 * (1 - s) / 2), 1e-6f);
    EXPECT_NEAR(g[3], std::sqrt((1 - c) / 2 * (1 + s) / 2), 1e-6f);
}

TEST(SurroundPanGains, ConstantPowerAtEveryPositionAndSilentLfeAndHeights)
{
    struct Silent
    {
        int channels;
        std::vector<int> zero;
    };
    // The lists name the channels that must stay silent: 3 is the LFE, and with twelve channels 3
    // and 4 are the two LFEs and 10 and 11 the heights. The 13 here is a channel count and has
    // nothing to do with the four-speaker layout 13.
    const Silent layouts[] = {{4, {}}, {5, {}}, {6, {3}}, {7, {3}}, {8, {3}}, {12, {3, 4, 10, 11}}, {13, {3, 4, 10, 11, 12}}};
    for (const Silent& l : layouts)
        for (int step = -100; step <= 100; ++step)
        {
            const float p = static_cast<float>(step) / 100.0f;
            // Filled with -1 so that a gain left unwritten fails the sign check below.
            std::vector<float> g(static_cast<std::size_t>(l.channels), -1.0f);
            computeSurroundPanGains(p, l.channels, g.data());
            double power = 0.0;
            for (float v : g)
            {
                ASSERT_GE(v, 0.0f) << l.channels << " at " << p;
                power += double(v) * v;
            }
            ASSERT_NEAR(power, 1.0, 1e-5) << l.channels << " channels at " << p;
            for (int z : l.zero)
                ASSERT_EQ(g[static_cast<std::size_t>(z)], 0.0f) << l.channels << " channel " << z;
        }
}

TEST(SurroundPanGains, CentreAndSideSpeakersShare)
{
    float g[8] = {};
    computeSurroundPanGains(0.0f, 5, g); // straight ahead: the centre alone
    EXPECT_NEAR(g[2], 1.0f, 1e-6f);
    EXPECT_NEAR(g[0], 0.0f, 1e-6f);
    computeSurroundPanGains(-0.5f, 8, g); // hard left: the left centre speaker alone
    EXPECT_NEAR(g[6], 1.0f, 1e-3f);
    EXPECT_NEAR(g[0], 0.0f, 1e-3f);
    EXPECT_NEAR(g[4], 0.0f, 1e-3f);
    // Positions run from -1 to 1 with both ends behind the listener; in the 7-channel order index
    // 6 is Cs, whereas in the 8-channel order above it is Lc.
    computeSurroundPanGains(1.0f, 7, g); // behind: the centre surround alone
    EXPECT_NEAR(g[6], 1.0f, 1e-3f);
}

TEST(SurroundPanGains, OtherCountsLeaveTheGainsUntouched)
{
    for (int count : {0, 1, 2, 3, 9, 10, 11, 14, 16})
    {
        std::vector<float> g(16, 0.25f);
        // The result is 0 here as well as for supported counts, so a caller cannot tell from it
        // whether the gains were written.
        EXPECT_EQ(computeSurroundPanGains(0.3f, count, g.data()), 0);
        for (float v : g)
            ASSERT_EQ(v, 0.25f) << count;
    }
}

} // namespace
