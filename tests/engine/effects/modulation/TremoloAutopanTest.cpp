/*
 * Checks tremolo and autopan against reference curves computed frame by frame from the engine's
 * own LFO helper. The bench rig renders constants or noise, and the output is compared with the
 * gain or pan law applied to the same input. This works because a new effect and a new helper both
 * start at phase 0 and advance one step per frame. Further tests read the live states for the LFO
 * phase and the mode, and send elements through XML to check how older attributes are read and
 * what is saved.
 */
#include "engine/effects/modulation/Autopan.h"
#include "engine/effects/modulation/Tremolo.h"

#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/elements/ElementXml.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

// At this rate 5 Hz has a whole cycle of 8820 frames and a quarter cycle of 2205, so the extremes
// fall on whole frames.
constexpr float rate = 44100.0f;

// With a constant input of 1 the output is the gain curve itself.
Channels constant(unsigned channels, unsigned frames, float value)
{
    return Channels(channels, std::vector<float>(frames, value));
}

// The unipolar sine of an LFO started at phase 0 at the rate, frame by frame.
std::vector<float> unipolarSine(float hz, unsigned frames)
{
    LFOHelper lfo;
    // The increment must be set before the first call of next, since each call advances the phase
    // by it. The loop below maps the LFO's -1 to 1 onto 0 to 1.
    lfo.increment = phaseIncrement(hz, rate);
    std::vector<float> k(frames);
    for (float& v : k)
        v = (lfo.next() + 1.0f) * 0.5f;
    return k;
}

std::string xmlOf(Element& e)
{
    XmlSaveContext save;
    std::vector<char> text;
    e.toXmlText(text, save);
    return std::string(text.begin(), text.end());
}

// Puts a bare element inside the document's root tag and hands back the loader's verdict. Text
// that already has the root must be cut down to the element first.
bool readText(Element& e, const std::string& xml)
{
    const std::string text = "<ZEQ4>" + xml + "</ZEQ4>";
    XmlLoadContext load;
    return Element::loadFromXmlText(e, std::vector<char>(text.begin(), text.end()), load);
}

TEST(Tremolo, FullDepthSwingsTheGainBetweenOneAndZeroOncePerCycle)
{
    Tremolo t; // 5 Hz: a cycle of 8820 frames
    BenchRig rig(t, rate, 1, 512);
    // Exactly one cycle, so there is one trough, near frame 2205, and one peak, near frame 6615.
    const Channels out = rig.render(constant(1, 8820, 1.0f), {});
    const auto [lo, hi] = std::minmax_element(out[0].begin(), out[0].end());
    EXPECT_NEAR(*lo, 0.0f, 1e-4f);
    EXPECT_NEAR(*hi, 1.0f, 1e-4f);
    EXPECT_NEAR(out[0][0], 0.5f, 1e-6f); // the LFO starts at the middle of its swing
    // Maximum of the LFO (a quarter cycle) is the gain's minimum.
    EXPECT_EQ(static_cast<std::size_t>(lo - out[0].begin()) / 10, 2205u / 10);
    // At depth 1 the gain is 1 - k: a k of 0.5 at frame 0 gives 0.5, and a k of 1 gives silence.
    const std::vector<float> k = unipolarSine(5.0f, 8820);
    for (unsigned i = 0; i < 8820; ++i)
        ASSERT_NEAR(out[0][i], 1.0f - k[i], 1e-6f) << i;
}

TEST(Tremolo, DepthZeroPassesTheSignal)
{
    Tremolo t;
    t.setFloatParameter(Tremolo::depthId(), 0.0f);
    BenchRig rig(t, rate, 2, 512);
    const Channels in = benchNoise(2, 3000, 4);
    // With depth 0 the gain is exactly 1, so the samples can be compared without a tolerance.
    EXPECT_EQ(rig.render(in, {}), in);
}

TEST(Tremolo, EveryChannelGetsTheSameCurve)
{
    Tremolo t;
    t.setFloatParameter(Tremolo::freqId(), 13.0f);
    t.setFloatParameter(Tremolo::depthId(), 0.7f);
    BenchRig rig(t, rate, 2, 512);
    Channels in = constant(2, 4000, 1.0f);
    // Halving is exact in binary floating point at these levels, so the second channel must be
    // exactly half the first if both get the same gain in the same frame.
    std::fill(in[1].begin(), in[1].end(), 0.5f);
    const Channels out = rig.render(in, {});
    for (unsigned i = 0; i < 4000; ++i)
        ASSERT_EQ(out[1][i], 0.5f * out[0][i]) << i;
    // At depth 0.7 the gain runs from 1 at k = 0 down to 0.3 at k = 1.
    const std::vector<float> k = unipolarSine(13.0f, 4000);
    for (unsigned i = 0; i < 4000; ++i)
        ASSERT_NEAR(out[0][i], 1.0f - k[i] * 0.7f, 1e-6f) << i;
}

TEST(Tremolo, SilentInputPausesTheLfoButNotTheAutopans)
{
    Tremolo t;
    Autopan a;
    BenchRig tremoloRig(t, rate, 2, 512);
    BenchRig autopanRig(a, rate, 2, 512);
    // Some audible input first, so that both LFOs have run before the pause.
    tremoloRig.render(benchNoise(2, 700, 5), {});
    autopanRig.render(benchNoise(2, 700, 5), {});
    // These are references to the live states, so the phases read after the silent render are
    // current; the two phases stored below are copies from before it.
    const auto& ts = static_cast<const TremoloState&>(*t.getProcessingSharedState());
    const auto& as = static_cast<const AutopanState&>(*a.getProcessingSharedState());
    const std::uint32_t tremoloPhase = ts.lfo.phase;
    const std::uint32_t autopanPhase = as.lfo.phase;
    // The last argument marks the input as silent; zero samples alone would not say so.
    tremoloRig.render(benchSilence(2, 1024), {}, true);
    autopanRig.render(benchSilence(2, 1024), {}, true);
    EXPECT_EQ(ts.lfo.phase, tremoloPhase);
    // The autopan moves on by one increment per frame at its default 3 Hz. The sum is unsigned
    // 32-bit and wraps at the end of a cycle just as the phase does.
    EXPECT_EQ(as.lfo.phase, autopanPhase + 1024u * phaseIncrementScaled(3.0f, rate));
}

TEST(Tremolo, LegacyTremoloSpeedSetsTheRateAndSavesNoVersion)
{
    Tremolo t;
    XmlLoadContext load;
    tinyxml2::XMLDocument doc;
    // The depth is deliberately not a number: reading must still succeed and leave the depth at 1.
    ASSERT_EQ(doc.Parse(R"(<Tremolo TremoloSpeed="7" TremoloDepth="x"/>)"), tinyxml2::XML_SUCCESS);
    EXPECT_TRUE(t.readXml(*doc.RootElement(), load, -1));
    EXPECT_FLOAT_EQ(t.getFloatParameter(Tremolo::freqId()), 7.0f);
    EXPECT_FLOAT_EQ(t.getFloatParameter(Tremolo::depthId()), 1.0f);
    EXPECT_EQ(xmlOf(t).find("TremoloVersion"), std::string::npos);
}

// The four laws, by the Part's formulas, for a frame of input and the LFO value K.
std::pair<float, float> law(int mode, float depth, float k, float l, float r)
{
    const float u = depth;
    // Depth pulls k towards the centre: k = 0.9 at depth 0.5 gives 0.7, and depth 0 gives 0.5
    // whatever k is.
    const float p = (k - 0.5f) * u + 0.5f;
    switch (mode)
    {
    // Both outputs carry the sum of the inputs. At depth 1 and k = 1 the left is silent and the
    // right has all of it; at depth 0 both have the full sum.
    case 0:
        return {((1.0f - k) * u + (1.0f - u)) * (l + r), (k * u + (1.0f - u)) * (l + r)};
    // The squares of the two gains add up to 0.5 for any p, so the total power stays level during
    // the sweep. At p = 0.5 each side gets half the sum.
    case 1:
        return {std::sqrt(1.0f - p) * 0.70710677f * (l + r), std::sqrt(p) * 0.70710677f * (l + r)};
    // Turns the stereo pair by an angle between -45 and 45 degrees at depth 1. At depth 0 the
    // angle is 0 and the input comes back as it was.
    case 3:
    {
        const double t = (static_cast<double>(k) - 0.5) * 0.5 * u * 3.141592653589793;
        return {static_cast<float>(l * std::cos(t) - r * std::sin(t)),
                static_cast<float>(l * std::sin(t) + r * std::cos(t))};
    }
    // One side is turned down while the other passes unchanged: p = 0.25 halves the left, p = 0.75
    // halves the right, and p = 0.5 leaves both alone. The sides are never mixed.
    default:
        return {p < 0.5f ? l * 2.0f * p : l, p < 0.5f ? r : r * 2.0f * (1.0f - p)};
    }
}

struct LawCase
{
    int mode;
    float depth;
};

TEST(Autopan, TheFourLawsAtDepthZeroAndOneOnStereo)
{
    // Modes 0 to 3 are Linear, Equal-power, Balance and Rotate, with depth at both ends of its
    // range.
    const LawCase cases[] = {{0, 0.0f}, {0, 1.0f}, {1, 0.0f}, {1, 1.0f}, {2, 0.0f}, {2, 1.0f}, {3, 0.0f}, {3, 1.0f}};
    for (const LawCase& c : cases)
    {
        Autopan a;
        a.setIntParameter(Autopan::modeId(), c.mode);
        a.setFloatParameter(Autopan::depthId(), c.depth);
        a.setFloatParameter(Autopan::speedId(), 7.0f);
        BenchRig rig(a, rate, 2, 512);
        const Channels in = benchNoise(2, 7000, 6);
        const Channels out = rig.render(in, {});
        // The effect is new in each case, so its LFO starts at phase 0 together with this curve.
        const std::vector<float> k = unipolarSine(7.0f, 7000);
        for (unsigned i = 0; i < 7000; ++i)
        {
            const auto [l, r] = law(c.mode, c.depth, k[i], in[0][i], in[1][i]);
            ASSERT_NEAR(out[0][i], l, 1e-5f) << "mode " << c.mode << " depth " << c.depth << " frame " << i;
            ASSERT_NEAR(out[1][i], r, 1e-5f) << "mode " << c.mode << " depth " << c.depth << " frame " << i;
        }
        // The other two laws mix left and right even at depth 0, so they can't return the stereo
        // input unchanged.
        if (c.depth == 0.0f && (c.mode == 2 || c.mode == 3))
            EXPECT_EQ(out, in) << "mode " << c.mode;
    }
}

TEST(Autopan, BalanceAndLinearSweepOppositeWays)
{
    // Near the LFO's maximum (K close to 1) only the left channel sounds in "Balance" and only
    // the right one in "Linear".
    const struct
    {
        int mode;
        bool leftSounds;
    } cases[] = {{2, true}, {0, false}, {1, false}};
    for (const auto& c : cases)
    {
        Autopan a;
        a.setIntParameter(Autopan::modeId(), c.mode);
        a.setFloatParameter(Autopan::speedId(), 5.0f);
        BenchRig rig(a, rate, 2, 512);
        // One frame more than a quarter of the 5 Hz cycle, so that index 2205, where k peaks, is
        // the last one rendered.
        const Channels out = rig.render(constant(2, 2205 + 1, 0.5f), {});
        const float left = std::fabs(out[0][2205]);
        const float right = std::fabs(out[1][2205]);
        // The ratio is tested both ways, so a result with both sides sounding fails whichever side
        // is expected.
        EXPECT_EQ(left > 100.0f * right, c.leftSounds) << "mode " << c.mode << ": " << left << " / " << right;
        EXPECT_EQ(right > 100.0f * left, !c.leftSounds) << "mode " << c.mode << ": " << left << " / " << right;
    }
}

TEST(Autopan, AMonoBusGetsTheTremoloLawInEveryMode)
{
    for (int mode = 0; mode < 4; ++mode)
        for (float depth : {0.0f, 1.0f, 0.6f})
        {
            Autopan a;
            a.setIntParameter(Autopan::modeId(), mode);
            a.setFloatParameter(Autopan::depthId(), depth);
            BenchRig rig(a, rate, 1, 512);
            const Channels in = benchNoise(1, 5000, 7);
            const Channels out = rig.render(in, {});
            const std::vector<float> k = unipolarSine(3.0f, 5000);
            // With one channel there is nothing to pan to, so the mode drops out and the gain is 1
            // - depth * k: depth 0.6 at k = 1 leaves 0.4.
            for (unsigned i = 0; i < 5000; ++i)
                ASSERT_FLOAT_EQ(out[0][i], in[0][i] * (1.0f - depth * k[i])) << mode << " " << depth << " " << i;
        }
}

TEST(Autopan, AModeBeyondTheListBehavesAsBalance)
{
    Autopan odd;
    Autopan balance;
    BenchRig oddRig(odd, rate, 2, 512);
    BenchRig balanceRig(balance, rate, 2, 512);
    // The mode is written straight into the states, past the parameter, and into both the
    // prototype and the processing state so that they agree. It is done after the rig is built, so
    // preparation can't replace it.
    static_cast<AutopanState&>(*odd.getPrototypeState()).mode = 7;
    static_cast<AutopanState&>(*odd.getProcessingSharedState()).mode = 7;
    const Channels in = benchNoise(2, 3000, 8);
    const Channels out = oddRig.render(in, {});
    // The second effect is left at its defaults, and a new autopan uses Balance.
    EXPECT_EQ(out, balanceRig.render(in, {}));
    // Guards against both effects merely passing the input, which would also make them equal.
    EXPECT_NE(out, in);
}

TEST(Autopan, OlderDocumentsUseTheLinearLawAndTheVersionIsSaved)
{
    {
        Autopan a; // a new one pans by "Balance"
        EXPECT_EQ(a.getIntParameter(Autopan::modeId()), Autopan::Balance);
        const std::string saved = xmlOf(a);
        EXPECT_NE(saved.find("AutopanVersion=\"1\""), std::string::npos) << saved;
        Autopan back;
        // Cuts the element out of the saved document, from its opening tag up to the closing root
        // tag, because the helper adds a root of its own.
        ASSERT_TRUE(readText(back, saved.substr(saved.find("<Autopan"), saved.find("</ZEQ4>") - saved.find("<Autopan"))));
        EXPECT_EQ(back.getIntParameter(Autopan::modeId()), Autopan::Balance);
    }
    const struct
    {
        const char* xml;
        // The mode expected after loading. A missing version or version 0 gives Linear whatever
        // the Mode attribute says; from version 1 on the attribute counts, so Mode 3 is Rotate.
        int mode;
    } cases[] = {
        {R"(<Autopan Mode="3"/>)", Autopan::Linear},                       // no version attribute
        {R"(<Autopan Mode="3" AutopanVersion="0"/>)", Autopan::Linear},
        {R"(<Autopan Mode="3" AutopanVersion="1"/>)", Autopan::Rotate},
        {R"(<Autopan Mode="1" AutopanVersion="2"/>)", Autopan::EqualPower},
    };
    for (const auto& c : cases)
    {
        Autopan a;
        ASSERT_TRUE(readText(a, c.xml)) << c.xml;
        EXPECT_EQ(a.getIntParameter(Autopan::modeId()), c.mode) << c.xml;
        // Saving writes version 1 no matter which version was read, even none or 2. The mode saved
        // with it therefore keeps its meaning on the next load.
        const std::string saved = xmlOf(a);
        EXPECT_NE(saved.find("AutopanVersion=\"1\""), std::string::npos) << saved;
    }
}

TEST(Autopan, ModeNamesItsLaws)
{
    Autopan a;
    const ParameterInfo<int>* info = a.getIntParameterInfo(Autopan::modeId());
    ASSERT_NE(info, nullptr);
    // The position in this list is the mode's number, which is also what documents store, so the
    // order matters as much as the names.
    const char* names[] = {"Linear", "Equal-power", "Balance", "Rotate"};
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(std::string(info->getDescription().valueToText(&a, v).c_str()), names[v]);
}

TEST(TremoloAutopan, ClonesContinueTheLfoWhereTheSourceStood)
{
    Tremolo t;
    BenchRig rig(t, rate, 2, 512);
    // Moves the LFO away from phase 0, where a newly made state would stand too.
    rig.render(benchNoise(2, 1000, 9), {});
    ScratchArena arena(1 << 16);
    const auto& source = static_cast<const TremoloState&>(*t.getProcessingSharedState());
    auto* clone = static_cast<TremoloState*>(source.clone(arena));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->lfo.phase, source.lfo.phase);
    EXPECT_EQ(clone->lfo.increment, source.lfo.increment);
    EXPECT_EQ(clone->lfo.table, source.lfo.table);
    EXPECT_FLOAT_EQ(clone->rate, source.rate);
    clone->reset(); // reset leaves the phase alone
    EXPECT_EQ(clone->lfo.phase, source.lfo.phase);
    ElementState::destroyInArena(clone);

    Autopan a;
    // Rotate is not the default, so finding 3 in the clone shows that the mode was copied.
    a.setIntParameter(Autopan::modeId(), 3);
    BenchRig autopanRig(a, rate, 2, 512);
    autopanRig.render(benchNoise(2, 900, 9), {});
    const auto& as = static_cast<const AutopanState&>(*a.getProcessingSharedState());
    // Placed in the same arena as the first clone, which has already been destroyed.
    auto* ac = static_cast<AutopanState*>(as.clone(arena));
    ASSERT_NE(ac, nullptr);
    EXPECT_EQ(ac->lfo.phase, as.lfo.phase);
    EXPECT_EQ(ac->mode, 3);
    ElementState::destroyInArena(ac);
}

} // namespace
