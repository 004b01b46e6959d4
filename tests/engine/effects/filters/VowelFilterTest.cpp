/*
 * Checks the VowelFilter effect: parallel cookbook biquads, one per formant, with centres morphed
 * between two vowels of a table and then shifted in octaves. The helpers section() and bank() work
 * out the expected complex response from the design formulas, and the tests compare its magnitude
 * with the one measured on a rendered element. Further tests read the parameter descriptions and
 * the shared state, push settings out of range, prepare one element again at another rate, and run
 * a cloned state inside a second element.
 */
#include "engine/effects/filters/VowelFilter.h"

#include "FilterTestSupport.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

using cd = std::complex<double>;

VowelFilter::State& stateOf(BasicProcessingElement& e)
{
    // The cast is unchecked: e must be a VowelFilter element, or reading through the result is
    // undefined.
    return static_cast<VowelFilter::State&>(*e.getProcessingSharedState());
}

std::string text(const String& s)
{
    // Constructing a std::string from a null pointer is undefined, so a null c_str() is turned
    // into empty text first.
    return std::string(s.c_str() != nullptr ? s.c_str() : "");
}

// One cookbook section at f Hz: 0 low-pass, 1 band-pass with a 0 dB peak, 2 high-pass.
cd section(int mode, double rate, double centre, double q, double hz)
{
    // For 700 Hz at 44100 Hz w is about 0.0997, and with q = 10 alpha is about 0.00498.
    const double w = 2.0 * M_PI * centre / rate;
    const double alpha = std::sin(w) / (2.0 * q), c = std::cos(w), a0 = 1.0 + alpha;
    double b0, b1, b2;
    if (mode == 1)
    {
        b0 = alpha;
        b1 = 0.0;
        b2 = -alpha;
    }
    else if (mode == 2)
    {
        // At DC z1 is 1 and the numerator is (1 + c) - (1 + c) = 0, so the high-pass blocks a
        // constant.
        b0 = b2 = (1.0 + c) / 2.0;
        b1 = -(1.0 + c);
    }
    else
    {
        // At DC the numerator is 2 * (1 - c) and the denominator 2 - 2 * c, so the low-pass has a
        // gain of exactly 1.
        b0 = b2 = (1.0 - c) / 2.0;
        b1 = 1.0 - c;
    }
    // z1 is one sample of delay at hz. Numerator and denominator are both left undivided by a0,
    // which cancels in the quotient; dividing only one of them would scale the response.
    const cd z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
    return (b0 + b1 * z1 + b2 * z1 * z1) / (a0 - 2.0 * c * z1 + (1.0 - alpha) * z1 * z1);
}

// The bank: the sum of the sections, their mean for the low- and high-pass types.
cd bank(int mode, double rate, const std::vector<double>& formants, double q, double hz)
{
    cd sum = 0.0;
    for (double f : formants)
        sum += section(mode, rate, f, q, hz);
    // Three low-passes in parallel would give 3 at DC, hence the mean. Band-pass peaks lie at
    // different frequencies and are summed as they are. The low- and high-pass types need at least
    // one formant, or this divides by zero.
    return mode == 1 ? sum : sum / static_cast<double>(formants.size());
}

} // namespace

TEST(VowelFilter, TheVowelTableHoldsElevenRowsOfFormants)
{
    struct Row
    {
        // The index into vowels() and also the parameter value, so the table order and the texts
        // of both filter parameters must stay in step.
        int vowel;
        const char* name;
        double f1, f2, f3, f4;
    };
    const Row rows[] = {{0, "A", 700, 1100, 2450, 2900},       {1, "E (/er/)", 500, 1350, 1700, 2900},
                        {2, "I", 250, 1700, 2500, 2700},       {3, "O", 570, 840, 2400, 3500},
                        {4, "U (/oo/)", 300, 870, 2240, 2650}, {7, "/ae/", 660, 1720, 2410, 2900},
                        {10, "/iy/", 270, 2290, 3010, 3500}};
    const ParameterDescription<int>& a = ParameterRegistry::instance().findInt(VowelFilter::filterAId());
    const ParameterDescription<int>& b = ParameterRegistry::instance().findInt(VowelFilter::filterBId());
    for (const Row& r : rows)
    {
        const VowelFilter::Vowel& v = VowelFilter::vowels()[static_cast<std::size_t>(r.vowel)];
        EXPECT_STREQ(v.name, r.name);
        EXPECT_EQ(v.formants[0], r.f1) << r.name;
        EXPECT_EQ(v.formants[1], r.f2) << r.name;
        EXPECT_EQ(v.formants[2], r.f3) << r.name;
        EXPECT_EQ(v.formants[3], r.f4) << r.name;
        EXPECT_EQ(text(a.valueToText(nullptr, r.vowel)), r.name);
        EXPECT_EQ(text(b.valueToText(nullptr, r.vowel)), r.name);
    }
    EXPECT_EQ(text(a.displayName), "Filter A");
    EXPECT_EQ(b.defaultValue, 2);
    const ParameterDescription<int>& mode = ParameterRegistry::instance().findInt(VowelFilter::modeId());
    EXPECT_EQ(text(mode.valueToText(nullptr, 0)), "LP2");
    EXPECT_EQ(text(mode.valueToText(nullptr, 2)), "HP2");
    const ParameterDescription<float>& q = ParameterRegistry::instance().findFloat(VowelFilter::qId());
    EXPECT_EQ(q.minimum, 10.0f);
    EXPECT_EQ(q.maximum, 20.0f);
    EXPECT_NE(VowelFilter::qId(), filterQId()); // its own "Q", not the shared resonance

    const std::optional<ElementTypeInfo> info =
        ElementRegistry::instance().findTypeInfo(String("VowelFilter"));
    // An assertion that stops the test, because the next line dereferences the optional.
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->extraFlag);
}

TEST(VowelFilter, FormantsMorphBetweenTwoVowelsAtEveryRate)
{
    struct Row
    {
        int a, b, mode, count;
        // morph weights the second vowel and 1 - morph the first; shift is in octaves.
        float morph, shift, q;
    };
    const Row rows[] = {
        {0, 2, 1, 3, 0.5f, 0.0f, 10.0f}, // A to I half way: 475, 1400, 2475 Hz
        {0, 2, 0, 3, 0.5f, 0.0f, 10.0f}, {0, 2, 2, 3, 0.5f, 0.0f, 15.0f},  {3, 10, 1, 4, 0.25f, 0.0f, 20.0f},
        {0, 2, 1, 3, 0.5f, 1.0f, 10.0f}, {4, 9, 1, 2, 0.8f, -1.0f, 12.0f}, {1, 1, 0, 1, 0.0f, 0.5f, 10.0f},
    };
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const Row& r : rows)
        {
            FilterUnderTest t("VowelFilter",
                              {{"FilterA", r.a},
                               {"FilterB", r.b},
                               {"Mode", r.mode},
                               {"NumFormants", r.count},
                               {"Morph", r.morph},
                               {"Formant", r.shift},
                               {"Q", r.q}},
                              rate, 2);
            std::vector<double> formants;
            for (int i = 0; i < r.count; ++i)
            {
                const double fa = VowelFilter::vowels()[static_cast<std::size_t>(r.a)].formants[i];
                const double fb = VowelFilter::vowels()[static_cast<std::size_t>(r.b)].formants[i];
                // formant() gives the morphed frequency before the shift. With A, I, a morph of
                // 0.5 and a shift of 1 it still reads 475 Hz, while the section is designed at 950
                // Hz.
                EXPECT_NEAR(stateOf(*t.element).formant(static_cast<std::size_t>(i)),
                            fb * r.morph + fa * (1.0 - r.morph), 1e-4);
                formants.push_back(std::exp2(static_cast<double>(r.shift)) *
                                   (fb * r.morph + fa * (1.0 - r.morph)));
            }
            // Probes sit on each centre and on both flanks, where a wrong Q shows, and then far
            // below and far above the formants. 12000 Hz is under half of all three rates.
            std::vector<double> probes = formants;
            for (double f : formants)
            {
                probes.push_back(f * 0.9);
                probes.push_back(f * 1.2);
            }
            probes.push_back(60.0);
            probes.push_back(12000.0);
            for (double hz : probes)
            {
                const double expected = std::abs(bank(r.mode, rate, formants, r.q, hz));
                // The tolerance is relative down to a response of 0.01. Below that it stays at
                // 1e-5, so deep stop bands are not held to an impossible precision.
                EXPECT_NEAR(std::abs(t.response(hz, 1)), expected, 1e-3 * std::max(expected, 1e-2))
                    << "vowels " << r.a << "-" << r.b << " mode " << r.mode << " at " << hz << " Hz, "
                    << rate;
            }
        }
    // The telling row: half way from A to I the formants stand at 475, 1400 and 2475 Hz (2800).
    FilterUnderTest t("VowelFilter", {{"FilterA", 0}, {"FilterB", 2}, {"Morph", 0.5f}}, 44100.0f, 1);
    const double expected[] = {475, 1400, 2475, 2800};
    // The fourth formant is morphed as well: 0.5 * 2900 + 0.5 * 2700 = 2800.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(stateOf(*t.element).formant(i), expected[i], 1e-9);
}

TEST(VowelFilter, LowPassesGiveTheirMeanAndBandPassesTheirSum)
{
    struct Row
    {
        int mode, count;
        float dc;
    };
    // At DC each low-pass passes 1 and each band-pass and high-pass nothing.
    const Row rows[] = {{0, 1, 1.0f}, {0, 3, 1.0f}, {0, 4, 1.0f}, {1, 3, 0.0f}, {2, 2, 0.0f}};
    for (const Row& r : rows)
    {
        FilterUnderTest t("VowelFilter", {{"Mode", r.mode}, {"NumFormants", r.count}}, 48000.0f, 3);
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_NEAR(t.settle(1.0f, 48000, c), r.dc, 1e-4f) << r.mode << " " << r.count;
    }
    // One low-pass formant is a plain cookbook low-pass at F1.
    FilterUnderTest one("VowelFilter", {{"Mode", 0}, {"NumFormants", 1}}, 44100.0f, 1);
    // Only the mode and the count are set, so this also leans on the defaults: F1 of vowel A, 700
    // Hz, without morph or shift, and a Q of 10.
    for (double hz : {100.0, 700.0, 3000.0})
        EXPECT_NEAR(std::abs(one.response(hz)), std::abs(section(0, 44100.0, 700.0, 10.0, hz)), 1e-3) << hz;
}

TEST(VowelFilter, FormantsShiftedPastHalfTheRatePassOrSilenceTheirSection)
{
    // F4 of "A" is 2900 Hz; an octave up at 8000 Hz it lies at 0.725 of the rate.
    struct Row
    {
        int mode;
        // Expected gain of the fourth section. A low-pass whose cutoff lies beyond half the rate
        // has nothing left to remove and passes the input, a high-pass has nothing left to pass,
        // and the band-pass is expected to pass too.
        double b0;
    };
    const Row rows[] = {{0, 1.0}, {1, 1.0}, {2, 0.0}};
    for (const Row& r : rows)
    {
        FilterUnderTest t("VowelFilter", {{"Mode", r.mode}, {"NumFormants", 4}, {"Formant", 1}}, 8000.0f, 1);
        // One silent sample goes through first, so the coefficients are read after a block has
        // been processed.
        t.rig.render(benchSilence(1, 1), {});
        const BiquadCoeffs& c = stateOf(*t.element).sections[3][0].getCoefficients();
        EXPECT_EQ(c.b0, r.b0) << r.mode;
        EXPECT_EQ(c.b1, 0.0) << r.mode;
        EXPECT_EQ(c.a1, 0.0) << r.mode;
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(t.rig.render(benchNoise(1, 4096, 61), {}), peak)) << r.mode;
    }
}

TEST(VowelFilter, PreparingAgainRedesignsForTheNewRateAndEveryChannel)
{
    FilterUnderTest t("VowelFilter", {{"FilterA", 3}, {"Mode", 1}, {"NumFormants", 3}}, 44100.0f, 1);
    // The first three formants of vowel 3, "O". The extra probe at 1500 Hz falls between two
    // peaks.
    const std::vector<double> formants = {570, 840, 2400};
    for (double hz : {570.0, 840.0, 2400.0, 1500.0})
        EXPECT_NEAR(std::abs(t.response(hz)), std::abs(bank(1, 44100.0, formants, 10.0, hz)), 1e-3) << hz;

    // The same element on a wider bus at 96 kHz, with no parameter touched in between.
    BenchRig wider(*t.element, 96000.0f, 3, 512);
    for (unsigned c = 0; c < 3; ++c)
    {
        // Clears the histories so that the tone measured for one channel does not ring on into the
        // next measurement.
        t.element->reset();
        const cd got = toneResponse(
            [&](float* buffer, std::size_t n)
            {
                // All three channels get the same tone, but only channel c is copied back over the
                // buffer, so each pass measures one channel.
                const Channels out = wider.render(Channels(3, std::vector<float>(buffer, buffer + n)), {});
                std::copy(out[c].begin(), out[c].end(), buffer);
            },
            570.0 / 96000.0, 32768, 8192);
        EXPECT_NEAR(std::abs(got), std::abs(bank(1, 96000.0, formants, 10.0, 570.0)), 1e-3)
            << "channel " << c;
        // Still a peak at F1 in Hz.
        EXPECT_GT(std::abs(got), 0.9) << "channel " << c;
    }
}

TEST(VowelFilter, OutOfRangeVowelsAndFormantCountsAreHeld)
{
    struct Row
    {
        int a, b, count;
        int heldA, heldB, heldCount;
    };
    // Values are held at the nearest end of their range, 0 to 10 for vowels and 1 to 4 for the
    // count: -1 becomes 0, 99 becomes 10, and a count of 0 becomes 1.
    const Row rows[] = {
        {-1, 11, 0, 0, 10, 1}, {99, -99, 5, 10, 0, 4}, {5, 6, 1000, 5, 6, 4}, {3, 4, -2, 3, 4, 1}};
    for (const Row& r : rows)
        for (int mode : {0, 1, 2})
        {
            FilterUnderTest t("VowelFilter", {{"Mode", mode}}, 44100.0f, 2);
            // Set on the finished element, so that the getters below show the held value and not
            // the one passed in.
            t.element->setIntParameter(VowelFilter::filterAId(), r.a);
            t.element->setIntParameter(VowelFilter::filterBId(), r.b);
            t.element->setIntParameter(VowelFilter::numFormantsId(), r.count);
            EXPECT_EQ(t.element->getIntParameter(VowelFilter::filterAId()), r.heldA);
            EXPECT_EQ(t.element->getIntParameter(VowelFilter::filterBId()), r.heldB);
            EXPECT_EQ(t.element->getIntParameter(VowelFilter::numFormantsId()), r.heldCount);
            // A twin built from the held values. Both run the same arithmetic on the same noise,
            // so the outputs are compared for exact equality.
            FilterUnderTest held(
                "VowelFilter",
                {{"Mode", mode}, {"FilterA", r.heldA}, {"FilterB", r.heldB}, {"NumFormants", r.heldCount}},
                44100.0f, 2);
            const Channels in = benchNoise(2, 4096, 62);
            const Channels out = t.rig.render(in, {});
            float peak = 0.0f;
            EXPECT_TRUE(allFinite(out, peak)) << r.a << " " << r.b << " " << r.count;
            EXPECT_EQ(out, held.rig.render(in, {})) << r.a << " " << r.b << " " << r.count;
        }
}

TEST(VowelFilter, AStateCloneCarriesTheSectionsAndTheirHistories)
{
    FilterUnderTest t("VowelFilter", {{"NumFormants", 4}, {"Morph", 0.3f}}, 48000.0f, 2);
    t.rig.render(benchNoise(2, 900, 63), {});
    // Declared before the clone and destroyed after it, since the clone lives in the arena's
    // memory.
    ScratchArena arena(std::size_t(1) << 20);
    auto* clone = static_cast<ProcessingElementState*>(t.element->getProcessingSharedState()->clone(arena));
    ASSERT_NE(clone, nullptr);
    const Channels next = benchNoise(2, 2000, 64);
    // The original moves on after the clone was taken. If the two shared any history, the second
    // render of the same noise would start from the wrong place and differ.
    const Channels fromElement = t.rig.render(next, {});
    // Built with default parameters on purpose: the outputs can match only if the clone brings its
    // own coefficients, not just its histories.
    FilterUnderTest other("VowelFilter", {}, 48000.0f, 2);
    other.rig.useState(clone);
    EXPECT_EQ(other.rig.render(next, {}), fromElement);
    // The rig must let go of the clone before it is destroyed, or it would be left with a dangling
    // pointer.
    other.rig.useState(nullptr);
    ElementState::destroyInArena(clone);
}
