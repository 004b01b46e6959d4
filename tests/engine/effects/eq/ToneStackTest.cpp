/*
 * Checks the tone stack effect against a ToneStackModel set up by hand from the same table of 26
 * component sets. Parameter values take effect in a block: the element holds them, the next render
 * compares them with what it last applied, and only then do the per-channel models in the shared
 * state get new coefficients. The tests therefore render first and read sharedStateOf afterwards.
 * Output is compared sample by sample with a third-order recursion, and the last test measures
 * peaks while settings jump.
 */
#include "engine/effects/eq/ToneStack.h"

#include "EqTestSupport.h"

#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace zeq;
using namespace zeqtest;

namespace
{

// Maps a null c_str() to "", so the names of indices outside the table can be compared with ""
// without building a std::string from null.
std::string text(const String& s)
{
    return s.c_str() != nullptr ? s.c_str() : "";
}

} // namespace

TEST(ToneStackEffect, ModelNamesAndTheGainFactor)
{
    // The element hands out the one table of the shared model.
    EXPECT_EQ(&ToneStack::models(), &toneStackModels());
    ASSERT_EQ(ToneStack::models().size(), 26u);
    // Indices 26, -1 and 1000 lie outside 0 to 25 and must give an empty name, both directly and
    // through the parameter's valueToText.
    const struct
    {
        int index;
        const char* name;
    } names[] = {{0, "Bass"}, {3, "Prince"}, {9, "AC-30"}, {16, "Jazz chorus"}, {25, "gs12"}, {26, ""}, {-1, ""}, {1000, ""}};
    const ParameterDescription<int>& model = ParameterRegistry::instance().findInt(ToneStack::modelId());
    EXPECT_EQ(model.minimum, 0);
    EXPECT_EQ(model.maximum, 25);
    for (const auto& n : names)
    {
        EXPECT_EQ(text(ToneStack::modelName(n.index)), n.name) << n.index;
        EXPECT_EQ(text(model.valueToText(nullptr, n.index)), n.name) << n.index;
    }
    // The factor is 10 to the power of the control: 0 gives 1, 1 gives 10 (+20 dB), and 0.3 gives
    // 1.995 (+6 dB).
    EXPECT_EQ(ToneStack::gainFactor(0.0f), 1.0f);
    EXPECT_EQ(ToneStack::gainFactor(1.0f), 10.0f);
    EXPECT_NEAR(ToneStack::gainFactor(0.3f), 1.99526231, 1e-6);
}

TEST(ToneStackEffect, TheFirstBlockSetsEveryModelUp)
{
    registerEffectTypes();
    FilterUnderTest t("ToneStack", {{"Model", 4}, {"Bass", 0.2}, {"Treble", 0.9}}, 44100.0f, 3);
    ToneStack::State& s = sharedStateOf<ToneStack::State>(*t.element);
    // No table index is -1, so the first block finds a difference whichever model is selected.
    EXPECT_EQ(s.appliedModel, -1);
    ASSERT_EQ(s.models.size(), 3u);
    // Silence is enough here, since only the coefficients are read afterwards.
    t.rig.render(benchSilence(3, 16), {});
    EXPECT_EQ(s.appliedModel, 4);
    ToneStackModel want;
    want.setComponents(toneStackModels()[4]);
    want.sampleRate = 44100.0f;
    want.bass = 0.2f;
    want.treble = 0.9f;
    want.update();
    // Exact equality holds because both sides run the same update on the same floats. Mid is set
    // on neither side, so the model's own default has to agree with the parameter's.
    for (const ToneStackModel& m : s.models)
    {
        EXPECT_EQ(m.r1, want.r1);
        EXPECT_EQ(m.c1, want.c1);
        EXPECT_EQ(m.b0, want.b0);
        EXPECT_EQ(m.a3, want.a3);
    }
}

TEST(ToneStackEffect, AModelChangeAloneRecomputesEveryChannel)
{
    registerEffectTypes();
    FilterUnderTest t("ToneStack", {}, 48000.0f, 2);
    const Channels noise = benchNoise(2, 256, 3);
    t.rig.render(noise, {});
    ToneStack::State& s = sharedStateOf<ToneStack::State>(*t.element);
    // Copied by value, because s refers to the live state that the next render changes.
    const float before = s.models[1].b1;
    applyValues(*t.element, {{"Model", 12}});
    t.rig.render(noise, {});
    EXPECT_EQ(s.appliedModel, 12);
    EXPECT_EQ(s.models[1].r1, toneStackModels()[12].r1);
    EXPECT_EQ(s.models[0].c1, toneStackModels()[12].c1);
    EXPECT_NE(s.models[1].b1, before);

    // Unchanged controls recompute nothing: a coefficient changed by hand stays.
    s.models[0].b3 = 0.125f;
    // The edited b3 acts as a marker: an update in this block would overwrite it.
    t.rig.render(noise, {});
    EXPECT_EQ(s.models[0].b3, 0.125f);
    // A knob does.
    applyValues(*t.element, {{"Mid", 0.75}});
    t.rig.render(noise, {});
    EXPECT_NE(s.models[0].b3, 0.125f);
    EXPECT_EQ(s.models[1].mid, 0.75f);
}

TEST(ToneStackEffect, OutputIsTheThirdOrderFilterTimesTheGain)
{
    registerEffectTypes();
    for (float gain : {0.0f, 0.3f, 1.0f})
    {
        FilterUnderTest t("ToneStack", {{"Model", 7}, {"Gain", gain}, {"Bass", 0.6}}, 44100.0f, 1);
        const std::vector<float> x = benchNoise(1, 1000, 9)[0];
        const std::vector<float> out = t.rig.render(Channels{x}, {})[0];
        ToneStackModel m;
        m.setComponents(toneStackModels()[7]);
        m.sampleRate = 44100.0f;
        m.bass = 0.6f;
        m.update();
        const float g = ToneStack::gainFactor(gain);
        // The output history keeps the unrounded double yd, while only the delivered sample is
        // rounded to float. Feeding the rounded y back would drift away from the effect and fail
        // the exact comparison.
        double x1 = 0, x2 = 0, x3 = 0, y1 = 0, y2 = 0, y3 = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double yd = m.b0 * x[i] + m.b1 * x1 + m.b2 * x2 + m.b3 * x3 - m.a1 * y1 - m.a2 * y2 - m.a3 * y3;
            const float y = static_cast<float>(yd);
            // The oldest value moves first; in the reverse order x[i] would end up in all three
            // histories.
            x3 = x2;
            x2 = x1;
            x1 = x[i];
            y3 = y2;
            y2 = y1;
            y1 = yd;
            ASSERT_EQ(out[i], gain == 0.0f ? y : y * g) << gain << " at " << i;
        }
    }
}

TEST(ToneStackEffect, AModelOutsideTheTableReadsNoMemoryPastIt)
{
    registerEffectTypes();
    // One past the end, below zero, and far beyond: the index is held to the nearer end, so -3
    // uses entry 0 and 26 uses entry 25.
    for (int model : {26, -3, 1 << 20})
    {
        FilterUnderTest t("ToneStack", {}, 44100.0f, 2);
        t.element->setIntParameter(ToneStack::modelId(), model);
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(t.rig.render(benchNoise(2, 512, 1), {}), peak)) << model;
        const ToneStack::State& s = sharedStateOf<ToneStack::State>(*t.element);
        const ToneStackEntry& nearest = toneStackModels()[model < 0 ? 0 : 25];
        EXPECT_EQ(s.models[0].r4, nearest.r4) << model;
    }
}

// A knob or the model jumped from one end to the other and back, in blocks of 64, on every
// component set: the output stays within 20 dB of the louder of the two settings held (a direct
// form rang through its near-DC pole at up to 380 times the input). Gain 0: the filter alone.
TEST(ToneStackEffect, AJumpOfAKnobOrTheModelDoesNotRing)
{
    registerEffectTypes();
    const unsigned n = 2400;
    Channels signal = benchNoise(1, 3 * n, 5);
    for (std::size_t i = 0; i < signal[0].size(); ++i)
        signal[0][i] = 0.125f * signal[0][i] + 0.125f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * i / 48000.0));
    const unsigned blocks[] = {64};
    // Plays three equal parts through one element, with the knob at a, then b, then a, and returns
    // the highest peak. Passing a equal to b gives the peak of a setting held throughout. The
    // element lives across the parts, so its histories meet each change as they would in playback.
    const auto peakOf = [&](int model, const char* knob, double a, double b)
    {
        // When the knob is "Model" the list names it twice, and the later entry has to win: the
        // run that holds b depends on it.
        FilterUnderTest t("ToneStack", {{"Model", model}, {"Gain", 0}, {knob, a}}, 48000.0f, 1);
        float peak = 0.0f;
        for (unsigned k = 0; k < 3; ++k)
        {
            if (k == 1)
                applyValues(*t.element, {{knob, b}});
            if (k == 2)
                applyValues(*t.element, {{knob, a}});
            const Channels part{std::vector<float>(signal[0].begin() + k * n, signal[0].begin() + (k + 1) * n)};
            float p = 0.0f;
            EXPECT_TRUE(allFinite(t.rig.render(part, blocks), p));
            peak = std::max(peak, p);
        }
        return peak;
    };
    double worst = -100.0;
    for (int model = 0; model < 26; ++model)
    {
        struct Jump
        {
            const char* knob;
            double a, b;
        };
        // The model jumps to its mirror image in the table, 0 to 25 or 12 to 13. Since 25 is odd,
        // a model never maps to itself.
        const Jump jumps[] = {{"Bass", 0, 1}, {"Mid", 0, 1}, {"Treble", 0, 1},
                              {"Model", static_cast<double>(model), static_cast<double>(25 - model)}};
        for (const Jump& j : jumps)
        {
            const float steady = std::max(peakOf(model, j.knob, j.a, j.a), peakOf(model, j.knob, j.b, j.b));
            const float turned = peakOf(model, j.knob, j.a, j.b);
            // 20 dB is a factor of ten: with a held peak of 0.2, a jump may reach 2.0.
            const double over = 20.0 * std::log10(turned / steady);
            worst = std::max(worst, over);
            EXPECT_LE(over, 20.0) << toneStackModels()[model].name << " " << j.knob << " " << j.a << " -> " << j.b;
        }
    }
    std::printf("tone stack: a jump peaks at most %+.1f dB over the settings held\n", worst);
}
