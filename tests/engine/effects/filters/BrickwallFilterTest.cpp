/*
 * Verifies the BrickwallFilter element: the order each slope gives, its Butterworth response, its
 * defaults and its soft bypass fade. The fade tests run a twin element that filters without bypass
 * and rebuild the expected mix from the twin's output and the dry input. For that to hold, the
 * filter must keep running while it is bypassed. The last two tests show that a change of type
 * keeps the filter histories and that a cloned state continues both the histories and the fade.
 */
#include "engine/effects/filters/BrickwallFilter.h"

#include "FilterTestSupport.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ElementXml.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

using cd = std::complex<double>;

BrickwallFilter::State& stateOf(BasicProcessingElement& e)
{
    // Meant for elements created as "BrickwallFilter"; another type would be misread without
    // notice.
    return static_cast<BrickwallFilter::State&>(*e.getProcessingSharedState());
}

// The Butterworth magnitude of the order at f Hz, cutoff fc, after the bilinear transform.
double butterworth(int order, bool highPass, double rate, double fc, double f)
{
    // The ratio is taken between tangents because the bilinear transform bends the frequency axis.
    // It is 1 at the cutoff, so the gain there is 1 / sqrt(2) for any order.
    double ratio = std::tan(M_PI * f / rate) / std::tan(M_PI * fc / rate);
    if (highPass)
        ratio = 1.0 / ratio;
    // For order 4 at a ratio of 2 this is 1 / sqrt(1 + 256), or about 0.062.
    return 1.0 / std::sqrt(1.0 + std::pow(ratio, 2.0 * order));
}

std::vector<float> mono(const Channels& c, unsigned channel = 0)
{
    // Returns a copy, so it can be used directly on the temporary that a render returns.
    return c[channel];
}

} // namespace

TEST(BrickwallFilter, SlopesGiveOrdersFourEightAndSixteen)
{
    struct Row
    {
        int slope;
        std::size_t sections;
    };
    // Any slope outside the list is the steepest.
    const Row rows[] = {{0, 2}, {1, 4}, {2, 8}, {3, 8}, {-1, 8}};
    for (const Row& r : rows)
        for (unsigned width : {1u, 2u, 12u})
        {
            FilterUnderTest t("BrickwallFilter", {{"Freq", 1000}}, 44100.0f, width);
            t.element->setIntParameter(BrickwallFilter::slopeId(), r.slope);
            t.rig.render(benchSilence(width, 1), {});
            const BrickwallFilter::State& s = stateOf(*t.element);
            EXPECT_EQ(s.coefficientCount, r.sections) << r.slope;
            // A section is second order, so orders 4, 8 and 16 need 2, 4 and 8 of them. Every
            // channel has its own cascade, and the new design must reach each one, up to the
            // twelfth.
            for (unsigned c = 0; c < width; ++c)
                EXPECT_EQ(s.cascades[c].getSectionCount(), r.sections) << r.slope << " channel " << c;
        }
}

TEST(BrickwallFilter, ResponsesAreButterworthAndThreeDecibelsDownAtTheCutoff)
{
    struct Row
    {
        int type, slope;
        float freq;
    };
    const Row rows[] = {{0, 2, 1000}, {0, 0, 1000}, {0, 1, 5000}, {1, 2, 1000}, {1, 0, 300}, {1, 1, 8000}};
    const double ratios[] = {0.25, 0.5, 0.8, 1.0, 1.25, 2.0};
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const Row& r : rows)
        {
            FilterUnderTest t("BrickwallFilter", {{"Type", r.type}, {"Slope", r.slope}, {"Freq", r.freq}},
                              rate, 2);
            const int order = BrickwallFilter::State::orderOf(r.slope);
            for (double ratio : ratios)
            {
                const double hz = r.freq * ratio;
                const double expected = butterworth(order, r.type == 1, rate, r.freq, hz);
                const double got = std::abs(t.response(hz, 1));
                // The tolerance stops shrinking at 1e-5. Order 16 at twice the cutoff is already
                // down to about 1.5e-5 or less, where a purely relative limit would ask for too
                // much precision.
                EXPECT_NEAR(got, expected, 1e-3 * std::max(expected, 1e-2))
                    << "type " << r.type << " slope " << r.slope << " " << r.freq << " Hz at " << hz << ", "
                    << rate;
            }
            // Half the power is -3.0103 dB, which holds at the cutoff for both types, all three
            // slopes and each rate.
            EXPECT_NEAR(decibels(t.response(r.freq)), -3.0103, 0.01)
                << r.type << " " << r.slope << " " << rate;
        }
}

TEST(BrickwallFilter, ANewElementFiltersAtTwentyKilohertzAndXmlWithoutFreqReadsTheDefault)
{
    std::unique_ptr<BasicProcessingElement> fresh = createEffect("BrickwallFilter");
    ASSERT_NE(fresh, nullptr);
    // Two different defaults are in play: a newly created element starts at 20000 Hz, while XML
    // that omits the cutoff sets 1000 Hz, as checked below.
    EXPECT_EQ(fresh->getFloatParameter(filterFreqId()), 20000.0f);
    {
        FilterUnderTest t("BrickwallFilter", {}, 48000.0f, 1);
        EXPECT_NEAR(decibels(t.response(20000.0)), -3.0103, 0.01);
        EXPECT_NEAR(std::abs(t.response(5000.0)), 1.0, 1e-3);
    }

    // The element reads no legacy cutoff: with or without a version, a missing "Freq" is the
    // description default.
    for (int version : {-1, 1})
    {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(R"(<BrickwallFilter Type="1"/>)"), tinyxml2::XML_SUCCESS);
        std::unique_ptr<BasicProcessingElement> e = createEffect("BrickwallFilter");
        XmlLoadContext load;
        ASSERT_TRUE(e->readXml(*document.FirstChildElement(), load, version));
        EXPECT_EQ(e->getFloatParameter(filterFreqId()), 1000.0f) << version;
        EXPECT_EQ(e->getIntParameter(BrickwallFilter::typeId()), 1) << version;
    }
}

TEST(BrickwallFilter, SoftBypassJumpsBeforeTheFirstBlock)
{
    for (float rate : {44100.0f, 96000.0f})
    {
        FilterUnderTest t("BrickwallFilter", {{"Freq", 500}}, rate, 2);
        t.element->setBoolParameter(BrickwallFilter::softBypassId(), true);
        // Nothing has been rendered yet, so there is no sound to fade from and the mix goes
        // straight to its target.
        EXPECT_FALSE(stateOf(*t.element).mix.isRamping());
        const Channels in = benchNoise(2, 3000, 21);
        // Exact equality: the very first frame must already be the untouched input.
        EXPECT_EQ(t.rig.render(in, {}), in) << rate;
    }
}

TEST(BrickwallFilter, SoftBypassFadesEveryChannelTogetherOverATenthOfASecond)
{
    struct Row
    {
        float rate;
        unsigned width;
        unsigned block;
        bool sameInput; // one signal on every channel: the channels must stay equal
    };
    // In the first three rows the fade ends inside a block, for example 4800 / 512 = 9.375 blocks,
    // so the change from ramp to settled has to be right at the frame and not just at a block
    // edge.
    const Row rows[] = {
        {48000, 2, 512, true}, {44100, 2, 100, false}, {96000, 3, 512, false}, {48000, 12, 64, false}};
    for (const Row& r : rows)
    {
        const unsigned fade = static_cast<unsigned>(r.rate * 0.1f);
        // The frames cover 1024 before the switch, the whole fade, and 2000 after it to look at
        // the settled state.
        const unsigned frames = 1024 + fade + 2000;
        Channels in = benchNoise(r.width, frames, 22);
        if (r.sameInput)
            for (auto& c : in)
                c = in[0];
        // The twin filters all along; the fade mixes its output with the dry input.
        FilterUnderTest t("BrickwallFilter", {{"Freq", 700}, {"Slope", 1}}, r.rate, r.width);
        FilterUnderTest twin("BrickwallFilter", {{"Freq", 700}, {"Slope", 1}}, r.rate, r.width);
        const unsigned blocks[] = {r.block};
        // The twin uses the same block size, so the part before the switch can be compared bit for
        // bit.
        const Channels filtered = twin.rig.render(in, blocks);

        Channels head(r.width), tail(r.width);
        for (unsigned c = 0; c < r.width; ++c)
        {
            head[c].assign(in[c].begin(), in[c].begin() + 1024);
            tail[c].assign(in[c].begin() + 1024, in[c].end());
        }
        const Channels before = t.rig.render(head, blocks);
        // Set between two renders, so the fade starts at the first frame of the tail.
        t.element->setBoolParameter(BrickwallFilter::softBypassId(), true);
        EXPECT_TRUE(stateOf(*t.element).mix.isRamping());
        const Channels after = t.rig.render(tail, blocks);

        for (unsigned c = 0; c < r.width; ++c)
        {
            for (unsigned i = 0; i < 1024; ++i)
                ASSERT_EQ(before[c][i], filtered[c][i]) << r.rate << " channel " << c << " at " << i;
            for (unsigned i = 0; i < tail[c].size(); ++i)
            {
                // Frame 0 of the fade is still fully filtered, and the wet share reaches zero at
                // frame number fade: 4800 at 48000 Hz.
                const float wet = i < fade ? 1.0f - static_cast<float>(i) / static_cast<float>(fade) : 0.0f;
                const float dry = in[c][1024 + i];
                const float expected = dry * (1.0f - wet) + filtered[c][1024 + i] * wet;
                if (i >= fade)
                {
                    ASSERT_EQ(after[c][i], dry)
                        << r.rate << " channel " << c << ": not dry once settled at " << i;
                }
                else
                {
                    // The element's ramp may round differently from this formula, so a small
                    // difference is allowed while fading.
                    ASSERT_NEAR(after[c][i], expected, 2e-6f) << r.rate << " channel " << c << " at " << i;
                }
                if (r.sameInput)
                {
                    // A ramp that moved on per channel instead of per frame would give equal
                    // inputs different gains and fail here.
                    ASSERT_EQ(after[c][i], after[0][i]) << r.rate << " channel " << c << " at " << i;
                }
            }
        }
        EXPECT_FALSE(stateOf(*t.element).mix.isRamping());
        // Half way through, the fade stands half way on every channel.
        const unsigned mid = fade / 2;
        for (unsigned c = 0; c < r.width; ++c)
            EXPECT_NEAR(after[c][mid], 0.5f * (in[c][1024 + mid] + filtered[c][1024 + mid]), 1e-3f) << c;
    }
}

TEST(BrickwallFilter, SoftBypassOffFadesBackToTheFilteredSignal)
{
    const float rate = 44100.0f;
    const unsigned fade = 4410;
    FilterUnderTest t("BrickwallFilter", {{"Freq", 2000}, {"Type", 1}}, rate, 1);
    FilterUnderTest twin("BrickwallFilter", {{"Freq", 2000}, {"Type", 1}}, rate, 1);
    // Set before the first render, so the element starts out dry without a fade.
    t.element->setBoolParameter(BrickwallFilter::softBypassId(), true);
    const std::vector<float> x = benchNoise(1, 2 * fade + 4096, 23)[0];
    // The twin filters the entire signal. The fade back can match its later part only if the
    // bypassed filter kept its histories up to date during the first 4096 frames.
    const std::vector<float> filtered = twin.rig.render(Channels{x}, {})[0];

    const std::vector<float> first(x.begin(), x.begin() + 4096);
    const std::vector<float> rest(x.begin() + 4096, x.end());
    EXPECT_EQ(mono(t.rig.render(Channels{first}, {})), first); // settled dry, the filter running
    t.element->setBoolParameter(BrickwallFilter::softBypassId(), false);
    const std::vector<float> out = mono(t.rig.render(Channels{rest}, {}));
    for (unsigned i = 0; i < rest.size(); ++i)
    {
        // The mirror of the fade in: the wet share starts at 0 and reaches 1 after 4410 frames, a
        // tenth of a second.
        const float wet = i < fade ? static_cast<float>(i) / static_cast<float>(fade) : 1.0f;
        ASSERT_NEAR(out[i], rest[i] * (1.0f - wet) + filtered[4096 + i] * wet, 2e-6f) << i;
    }
}

TEST(BrickwallFilter, TypeChangesRedesignAtTheNextBlockKeepingTheHistories)
{
    const float rate = 48000.0f;
    const std::vector<float> x = benchNoise(1, 2048, 24)[0];
    FilterUnderTest t("BrickwallFilter", {{"Freq", 3000}, {"Slope", 0}}, rate, 1);
    const std::vector<float> a(x.begin(), x.begin() + 1000), b(x.begin() + 1000, x.end());
    std::vector<float> out = mono(t.rig.render(Channels{a}, {}));
    t.element->setIntParameter(BrickwallFilter::typeId(), 1);
    const std::vector<float> second = mono(t.rig.render(Channels{b}, {}));
    out.insert(out.end(), second.begin(), second.end());

    // The same cascade taking the high-pass design mid-way without a reset.
    BiquadCascade reference;
    reference.setOrder(4);
    std::vector<BiquadCoeffs> low, high;
    // The design takes the cutoff as a fraction of the rate, here 0.0625. Order 4 matches slope 0,
    // and the third argument matches the element's type number.
    BiquadCascade::design(3000.0 / rate, 4, 0, low, true);
    BiquadCascade::design(3000.0 / rate, 4, 1, high, true);
    std::vector<float> y = x;
    reference.setCoefficients(low);
    reference.process(y.data(), 1000);
    // Just the coefficients are replaced, at frame 1000 where the second render began. The section
    // histories carry over, and a reset at this point would break the exact match below.
    reference.setCoefficients(high);
    reference.process(y.data() + 1000, static_cast<std::uint32_t>(x.size() - 1000));
    EXPECT_EQ(out, y);
}

TEST(BrickwallFilter, AStateCloneCarriesTheHistoriesAndTheFade)
{
    FilterUnderTest t("BrickwallFilter", {{"Freq", 900}}, 48000.0f, 2);
    t.rig.render(benchNoise(2, 700, 25), {});
    t.element->setBoolParameter(BrickwallFilter::softBypassId(), true);
    // 300 frames go into a fade of 4800, so the clone is taken in mid-fade. The 2000 frames
    // compared later still lie within it.
    t.rig.render(benchNoise(2, 300, 26), {});

    ScratchArena arena(std::size_t(1) << 20);
    // The clone must be made before the element renders on, since that render changes the original
    // state.
    auto* clone = static_cast<ProcessingElementState*>(t.element->getProcessingSharedState()->clone(arena));
    ASSERT_NE(clone, nullptr);
    const Channels next = benchNoise(2, 2000, 27);
    const Channels fromElement = t.rig.render(next, {});
    // Bypass is not set on this element, so the fade it renders has to come from the clone.
    FilterUnderTest other("BrickwallFilter", {{"Freq", 900}}, 48000.0f, 2);
    // The clone renders on a twin element's bus, from where the original stood.
    other.rig.useState(clone);
    EXPECT_EQ(other.rig.render(next, {}), fromElement);
    // Detached first, so the rig does not keep pointing at a state that is about to be destroyed.
    other.rig.useState(nullptr);
    ElementState::destroyInArena(clone);
}
