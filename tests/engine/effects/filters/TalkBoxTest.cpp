/*
 * Checks the TalkBox effect against a reference computed in double: a four-stage ladder with
 * feedback, followed by a ten-pole recursive formant filter chosen by vowel. The tests build an
 * element with named parameters, render noise, steps or silence through its rig, and compare the
 * samples or read the coefficients in its shared state. ReferenceTalkBox carries history from
 * sample to sample, so one instance serves one channel of one render, fed in order from the first
 * sample.
 */
#include "engine/effects/filters/TalkBox.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

TalkBoxState& stateOf(BasicProcessingElement& e)
{
    // The cast is unchecked, so e must be a TalkBox element. The reference is to the live state,
    // which lets a test read it again after another render.
    return static_cast<TalkBoxState&>(*e.getProcessingSharedState());
}

// The ladder and the formants written out sample by sample, as a reference for one channel.
struct ReferenceTalkBox
{
    ReferenceTalkBox(double rate, float freq, float q, int mode, int vowel) : mode(mode)
    {
        float fc = freq * 1.78f / static_cast<float>(rate);
        // The cap is reached near 12388 Hz at 44100 Hz. There f = g = 0.5, which gives p = 0.5 *
        // 0.8 * 0.5 + 0.5 = 0.7 and k = 0.4.
        fc = std::clamp(fc, 0.0f, 0.5f);
        const double f = fc, g = 1.0 - f;
        p = f * 0.8 * g + f;
        k = 2.0 * p - 1.0;
        r = static_cast<double>(q * 0.95f) * ((g * 5.6 * g + f) * g * 0.5 + 1.0);
        row = &TalkBox::vowelRow(vowel);
    }

    float step(float sample)
    {
        double x = sample;
        if (mode >= 0 && mode <= 2)
        {
            // The clamp covers the input alone. The feedback, the fourth stage's output from the
            // previous sample, is subtracted afterwards, so in may go beyond 1.
            const double in = std::clamp(x, -1.0, 1.0) - r * b[4];
            // Each stage needs the previous sample's values of its own output and of the stage
            // before it, so b is replaced only after n4 is done.
            const double n1 = (in + b[0]) * p - b[1] * k;
            const double n2 = (n1 + b[1]) * p - b[2] * k;
            const double n3 = (n2 + b[2]) * p - b[3] * k;
            double n4 = (n3 + b[3]) * p - b[4] * k;
            // A cubic soft limit, n - n^3 / 6: a value of 1 becomes about 0.8333. It runs before b
            // is stored, so the shaped value is what feeds back.
            n4 -= n4 * n4 * (n4 * 0.166667);
            b = {in, n1, n2, n3, n4};
            x = static_cast<float>(mode == 0 ? n4 : mode == 1 ? in - n4 : 3.0 * (n3 - n4));
        }
        const TalkBox::VowelRow& c = *row;
        double y = c[0] * x;
        // m[0] is the latest output, so c[j + 1] weights the output from j + 1 samples ago.
        for (int j = 0; j < 10; ++j)
            y += c[j + 1] * m[j];
        // Shifting from the oldest end keeps the values apart; running upwards would copy m[0]
        // into every slot.
        for (int j = 9; j > 0; --j)
            m[j] = m[j - 1];
        m[0] = y;
        return static_cast<float>(y);
    }

    int mode;
    double p = 0.0, k = 0.0, r = 0.0;
    const TalkBox::VowelRow* row = nullptr;
    std::array<double, 5> b{};
    std::array<double, 10> m{};
};

} // namespace

TEST(TalkBox, TheVowelTableHoldsTheVoicedRows)
{
    EXPECT_EQ(TalkBox::vowelRow(0)[0], 8.11044e-06);
    EXPECT_EQ(TalkBox::vowelRow(0)[10], -0.923313471);
    EXPECT_EQ(TalkBox::vowelRow(1)[4], -152.422234);
    EXPECT_EQ(TalkBox::vowelRow(2)[6], -150.315433);
    EXPECT_EQ(TalkBox::vowelRow(3)[5], 184.596544);
    EXPECT_EQ(TalkBox::vowelRow(4)[0], 4.09431e-07);
    EXPECT_EQ(TalkBox::vowelRow(4)[9], 8.338655623);
    // Out of range, negative ones too, the first row.
    EXPECT_EQ(&TalkBox::vowelRow(9), &TalkBox::vowelRow(0));
    EXPECT_EQ(&TalkBox::vowelRow(-1), &TalkBox::vowelRow(0));
    EXPECT_EQ(&TalkBox::vowelRow(5), &TalkBox::vowelRow(0));
}

TEST(TalkBox, TheLadderCoefficientsFollowTheCutoffUpToItsCap)
{
    const struct
    {
        float rate, freq, q;
        // The expected cutoff after the cap: 12388 * 1.78 / 44100 is 0.500015 and 6200 * 1.78 /
        // 22050 is 0.5005, both held at 0.5.
        double fc;
    } rows[] = {
        {44100.0f, 1000.0f, 0.2f, 0.0403628},
        {44100.0f, 12388.0f, 0.0f, 0.5},
        {44100.0f, 20000.0f, 1.0f, 0.5},
        {22050.0f, 6200.0f, 0.5f, 0.5},
        {48000.0f, 20.0f, 0.7f, 20.0 * 1.78 / 48000.0},
    };
    for (const auto& row : rows)
    {
        FilterUnderTest t("TalkBox", {{"Freq", row.freq}, {"Q", row.q}}, row.rate, 1);
        const TalkBoxState& s = stateOf(*t.element);
        const double f = row.fc, g = 1.0 - f;
        const double p = f * 0.8 * g + f;
        EXPECT_NEAR(s.p, p, 1e-6) << row.freq << " Hz at " << row.rate;
        EXPECT_NEAR(s.k, 2.0 * p - 1.0, 2e-6);
        EXPECT_NEAR(s.r, row.q * 0.95 * ((g * 5.6 * g + f) * g * 0.5 + 1.0), 1e-5);
    }
}

TEST(TalkBox, RendersAsTheLadderIntoTheFormantsInEveryMode)
{
    const struct
    {
        int mode, vowel;
        float freq, q, amplitude;
    } rows[] = {
        {0, 0, 1000.0f, 0.2f, 0.5f}, {1, 1, 300.0f, 0.9f, 0.5f}, {2, 2, 2500.0f, 0.5f, 0.5f},
        {0, 3, 800.0f, 1.0f, 3.0f},  // loud input: the limiter is in the path
        {7, 4, 1000.0f, 0.5f, 3.0f}, // no ladder: the formants take the input unlimited
        {1, 9, 5000.0f, 0.0f, 0.5f}, // a vowel out of range renders the first row
    };
    for (const auto& row : rows)
    {
        FilterUnderTest t("TalkBox", {{"FilterMode", row.mode}, {"VowelMode", row.vowel}, {"Freq", row.freq}, {"Q", row.q}},
                          44100.0f, 2);
        Channels in = benchNoise(2, 3000, 7);
        for (auto& ch : in)
            for (float& x : ch)
                x *= row.amplitude;
        const Channels out = t.rig.render(in, {});
        for (unsigned c = 0; c < 2; ++c)
        {
            // A fresh reference for each channel, so history leaking between the channels of the
            // element would show as a difference.
            ReferenceTalkBox ref(44100.0, row.freq, row.q, row.mode, row.vowel);
            float worst = 0.0f, peak = 0.0f;
            for (std::size_t i = 0; i < in[c].size(); ++i)
            {
                const float want = ref.step(in[c][i]);
                worst = std::max(worst, std::fabs(want - out[c][i]));
                peak = std::max(peak, std::fabs(want));
            }
            // The limit is absolute for peaks up to 1 and scales with the peak for the loud rows.
            EXPECT_LE(worst, 1e-5f * std::max(1.0f, peak)) << "mode " << row.mode << " vowel " << row.vowel;
            EXPECT_GT(peak, 0.0f);
        }
    }
}

TEST(TalkBox, TheLimiterComesBeforeTheFeedback)
{
    for (int mode : {0, 1, 2})
    {
        // At full feedback the order shows. With 0.5 fed back, limiting first gives 1 - 0.5 for
        // both inputs, while limiting last would give 1 for the input of 4 and 0.5 for the input
        // of 1.
        FilterUnderTest loud("TalkBox", {{"FilterMode", mode}, {"Q", 1}}, 44100.0f, 1);
        FilterUnderTest unit("TalkBox", {{"FilterMode", mode}, {"Q", 1}}, 44100.0f, 1);
        const Channels a = loud.rig.render(Channels{std::vector<float>(400, 4.0f)}, {});
        const Channels b = unit.rig.render(Channels{std::vector<float>(400, 1.0f)}, {});
        EXPECT_EQ(a, b) << "mode " << mode;
    }
    // Without the ladder the first output is the input times the input gain of the row.
    FilterUnderTest bypass("TalkBox", {{"FilterMode", 7}}, 44100.0f, 1);
    const Channels out = bypass.rig.render(Channels{{4.0f, 0.0f}}, {});
    EXPECT_FLOAT_EQ(out[0][0], static_cast<float>(4.0 * TalkBox::vowelRow(0)[0]));
}

TEST(TalkBox, SilenceStaysExactSilenceInEveryMode)
{
    for (int mode : {0, 1, 2, 7})
        for (int vowel : {0, 4})
        {
            FilterUnderTest t("TalkBox", {{"FilterMode", mode}, {"VowelMode", vowel}, {"Q", 1}}, 48000.0f, 2);
            const Channels out = t.rig.render(Channels(2, std::vector<float>(2048, 0.0f)), {});
            for (const auto& ch : out)
                for (float x : ch)
                    ASSERT_EQ(x, 0.0f) << "mode " << mode << " vowel " << vowel;
        }
}

TEST(TalkBox, AVowelChangeKeepsTheLadderAndTakesTheNewRowAtTheNextBlock)
{
    FilterUnderTest t("TalkBox", {{"Freq", 700}, {"Q", 0.6}}, 44100.0f, 1);
    TalkBoxState& s = stateOf(*t.element);
    t.rig.render(benchNoise(1, 64, 3), {});
    // Copied by value, because s refers to the live state and the next render could change it.
    const double p = s.p, k = s.k, r = s.r;
    t.element->setIntParameter(TalkBox::vowelModeId(), 3);
    EXPECT_TRUE(s.dirty);
    t.rig.render(benchNoise(1, 64, 4), {});
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.p, p);
    EXPECT_EQ(s.k, k);
    EXPECT_EQ(s.r, r);
    EXPECT_EQ(s.vowel, 3);
}
