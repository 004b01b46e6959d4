/*
 * Checks the Retro ladder filter sample by sample, by its response, for stability, and for loading
 * and cloning. simulate() is a reference version in double that takes the stage coefficient, Q and
 * mode, and the first test holds the element to it in three modes. Later tests look at parts of
 * the same recursion: the cap on the coefficient, the slopes for small signals and the bound at
 * full resonance. The last two cover how stored modes are read from XML and whether a clone,
 * prepared on its own, renders what its element does.
 */
#include "engine/effects/filters/Retro.h"

#include "FilterTestSupport.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

RetroState& stateOf(BasicProcessingElement& e)
{
    return static_cast<RetroState&>(*e.getProcessingSharedState());
}

std::string text(const String& s)
{
    // A null pointer from the String is replaced, since std::string cannot be built from null.
    return std::string(s.c_str() != nullptr ? s.c_str() : "");
}

// The ladder in double, from its coefficients.
std::vector<float> simulate(const std::vector<float>& input, double f, float q, int mode)
{
    // At the cap f = 0.5 this gives d = 0.7, c = 0.4 and a factor of 1.475 on the resonance.
    // Because 1 + c = 2d, each stage passes a constant at unit gain for any f.
    const double g = 1.0 - f;
    const double d = f * 0.8 * g + f;
    const double c = 2.0 * d - 1.0;
    const double k = static_cast<double>(static_cast<float>(0.95 * q)) * ((5.6 * g * g + f) * g * 0.5 + 1.0);
    double tp = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    std::vector<float> out(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        // The input is limited to -1..1 before the feedback is subtracted, so t itself may go
        // beyond that range.
        const double x = std::min(1.0, std::max(-1.0, static_cast<double>(input[i])));
        // The feedback uses the last stage's output from the previous frame, which is why no
        // equation has to be solved.
        const double t = x - k * s4;
        const double n1 = (t + tp) * d - s1 * c;
        const double n2 = (s1 + n1) * d - s2 * c;
        const double n3 = (s2 + n2) * d - s3 * c;
        const double v = (s3 + n3) * d - s4 * c;
        // The last stage is bent by about v^3 / 6: 1 becomes 0.833, while 0.01 loses less than
        // 2e-7. The bent value is also what is stored and fed back, which limits the resonance.
        const double n4 = v - v * v * v * 0.166667;
        // The states are replaced after the four stages are computed, because each stage needs the
        // previous output of the one before it.
        tp = t;
        s1 = n1;
        s2 = n2;
        s3 = n3;
        s4 = n4;
        // The high-pass starts from t, the input after feedback, and not from x. The band-pass is
        // three times the difference of the last two stages.
        out[i] = static_cast<float>(mode == 0 ? n4 : mode == 1 ? t - n4 : 3.0 * (n3 - n4));
    }
    return out;
}

} // namespace

TEST(Retro, TheLadderRecursionInEveryMode)
{
    struct Row
    {
        float rate, freq, q;
        int mode;
        float inputScale;
    };
    // The rows with an input scale of 3 bring the limit of the input into play for samples that
    // end up beyond 1.
    const Row rows[] = {{44100, 1000, 0, 0, 1}, {44100, 1000, 0.7f, 1, 1}, {48000, 3000, 1, 2, 1},
                        {96000, 200, 0.9f, 0, 3}, {44100, 20000, 0.5f, 1, 3}};
    for (const Row& r : rows)
    {
        std::vector<float> x = benchNoise(1, 4000, 7)[0];
        for (float& v : x)
            v *= r.inputScale;
        FilterUnderTest t("Retro", {{"Freq", r.freq}, {"Q", r.q}, {"Mode", r.mode}}, r.rate, 2);
        // The product is formed in float and then capped in double. 1000 Hz at 44100 Hz gives
        // about 0.0404; 20000 Hz would give 0.807 and is held at 0.5.
        const double f = std::min(0.5, static_cast<double>((1.78f / r.rate) * r.freq));
        const std::vector<float> expected = simulate(x, f, r.q, r.mode);
        const Channels out = t.rig.render(Channels{x, x}, {});
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_NEAR(out[0][i], expected[i], 1e-5) << r.freq << " mode " << r.mode << " frame " << i;
            // Both channels get the same input, so they have to match exactly, while the double
            // reference is allowed 1e-5.
            ASSERT_EQ(out[1][i], out[0][i]);
        }
    }
}

TEST(Retro, StageCoefficientCapsAtHalf)
{
    struct Row
    {
        float freq;
        bool capped;
    };
    // The cap is reached at 0.5 * 44100 / 1.78 = 12387.6 Hz, so the two middle rows sit on either
    // side of it.
    const Row rows[] = {{12000, false}, {12387, false}, {12388, true}, {20000, true}};
    for (const Row& r : rows)
    {
        FilterUnderTest t("Retro", {{"Freq", r.freq}}, 44100.0f, 1);
        const double f = r.capped ? 0.5 : (1.78f / 44100.0f) * r.freq;
        EXPECT_NEAR(stateOf(*t.element).d, 1.8 * f - 0.8 * f * f, 1e-6) << r.freq;
        // The comparison is exact, so the capped value is written with the same steps as the
        // formula for d; 0.7 as a literal might differ in the last bit.
        EXPECT_EQ(stateOf(*t.element).d == 0.5 * 0.8 * 0.5 + 0.5, r.capped) << r.freq;
    }
}

TEST(Retro, SmallSignalShapes)
{
    // Without resonance: unity pass band, four one-pole stages falling about 23 dB per octave
    // between four and eight times the cutoff; the high-pass is the input minus the low-pass,
    // rising 6 dB per octave far below the cutoff.
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float freq : {100.0f, 300.0f})
        {
            FilterUnderTest lp("Retro", {{"Freq", freq}}, rate, 1);
            EXPECT_NEAR(std::abs(lp.quietResponse(freq / 30.0, 0.01f)), 1.0, 0.01) << rate << " " << freq;
            const double octave = 20.0 * std::log10(std::abs(lp.quietResponse(freq * 8.0, 0.01f)) /
                                                    std::abs(lp.quietResponse(freq * 4.0, 0.01f)));
            // Four analog poles give 40 * log10(17 / 65) = -23.3 dB from four to eight times the
            // cutoff.
            EXPECT_NEAR(octave, -23.3, 2.0) << rate << " " << freq;
            FilterUnderTest hp("Retro", {{"Freq", freq}, {"Mode", 1}}, rate, 1);
            EXPECT_NEAR(std::abs(hp.quietResponse(freq * 30.0, 0.01f)), 1.0, 0.05) << rate << " " << freq;
            const double low = std::abs(hp.quietResponse(freq / 60.0, 0.01f));
            // Far below the cutoff, 1 minus four poles is about 4 * f / fc. Doubling the tone
            // doubles the output, and at 1/60 of the cutoff it is about 0.067, under the limit of
            // 0.1.
            EXPECT_NEAR(std::abs(hp.quietResponse(freq / 30.0, 0.01f)) / low, 2.0, 0.1) << rate << " " << freq;
            EXPECT_LT(low, 0.1) << rate << " " << freq;
        }
    // Resonance peaks near the cutoff.
    FilterUnderTest flat("Retro", {{"Freq", 1000}}, 48000.0f, 1);
    FilterUnderTest peaked("Retro", {{"Freq", 1000}, {"Q", 0.8f}}, 48000.0f, 1);
    double best = 0.0;
    // Dividing by the filter without resonance removes the ladder's own slope, so what remains is
    // the effect of Q.
    for (double hz = 500; hz <= 2000; hz += 100)
        best = std::max(best, std::abs(peaked.quietResponse(hz, 0.01f)) / std::abs(flat.quietResponse(hz, 0.01f)));
    EXPECT_GT(best, 2.0);
}

TEST(Retro, FullResonanceStaysBoundedAtEveryRate)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (int mode : {0, 1, 2})
            for (float freq : {20.0f, 800.0f, 20000.0f})
            {
                FilterUnderTest t("Retro", {{"Freq", freq}, {"Q", 1}, {"Mode", mode}}, rate, 1);
                // As many frames as the rate make one second at each rate, giving slow growth time
                // to show.
                Channels in = benchNoise(1, static_cast<unsigned>(rate), 3);
                for (float& x : in[0])
                    x *= 10.0f;
                float peak = 0.0f;
                // allFinite also reports the peak, so it has to run before the next check.
                EXPECT_TRUE(allFinite(t.rig.render(in, {}), peak)) << rate << " " << mode << " " << freq;
                EXPECT_LT(peak, 100.0f) << rate << " " << mode << " " << freq;
            }
}

TEST(Retro, LegacyModeIsTakenAsStoredAndAModeOffTheListRendersNothing)
{
    struct Row
    {
        const char* xml;
        int mode;
        float freq;
    };
    // Under the first root element RetroMode is taken as it stands, even 5 or -1, and a missing
    // Freq gives 20 Hz. Under ZEQ4 it is ignored: Mode decides, with 0 and 1000 Hz when the
    // attributes are absent.
    const Row rows[] = {
        {R"(<TollicProgram><Retro RetroMode="2"/></TollicProgram>)", 2, 20.0f},
        {R"(<TollicProgram><Retro RetroMode="5" Freq="900"/></TollicProgram>)", 5, 900.0f},
        {R"(<TollicProgram><Retro RetroMode="-1" Freq="900"/></TollicProgram>)", -1, 900.0f},
        {R"(<ZEQ4><Retro RetroMode="2" RetroVersion="1"/></ZEQ4>)", 0, 1000.0f},
        {R"(<ZEQ4><Retro RetroMode="2" Mode="1" Freq="700"/></ZEQ4>)", 1, 700.0f},
    };
    for (const Row& r : rows)
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect("Retro");
        const std::string xml(r.xml);
        XmlLoadContext load;
        ASSERT_TRUE(Element::loadFromXmlText(*e, std::vector<char>(xml.begin(), xml.end()), load)) << xml;
        EXPECT_EQ(e->getIntParameter(Retro::modeId()), r.mode) << xml;
        EXPECT_EQ(e->getFloatParameter(filterFreqId()), r.freq) << xml;
    }
    const ParameterDescription<int>& mode = ParameterRegistry::instance().findInt(Retro::modeId());
    EXPECT_EQ(text(mode.valueToText(nullptr, 0)), "LP");
    EXPECT_EQ(text(mode.valueToText(nullptr, 1)), "HP");
    EXPECT_EQ(text(mode.valueToText(nullptr, 2)), "BP");
    // A mode without a name is shown as its number.
    EXPECT_EQ(text(mode.valueToText(nullptr, 3)), "3");
    EXPECT_EQ(text(mode.valueToText(nullptr, -4)), "-4");

    FilterUnderTest t("Retro", {{"Freq", 500}}, 44100.0f, 2);
    t.element->setIntParameter(Retro::modeId(), 5);
    const Channels in = benchNoise(2, 777, 4);
    // A mode off the list leaves the buffer as it came, so the output equals the input bit for
    // bit.
    EXPECT_EQ(t.rig.render(in, {}), in);
}

TEST(Retro, ClonesCarryTheValuesAndTheNote)
{
    FilterUnderTest t("Retro", {{"Freq", 700}, {"Q", 0.6f}, {"Mode", 2}, {"KeyTracking", 1}}, 48000.0f, 2);
    EngineEvent on{};
    on.type = 144;
    on.data1 = 72;
    // The voice starts before the clone is taken, so note 72 has to be in it. With full tracking
    // 700 Hz becomes 1400 Hz, and a lost note would change the sound.
    t.element->startVoice(t.rig.context, on);
    const Channels in = benchNoise(2, 1500, 8);
    ScratchArena arena(std::size_t(1) << 20);
    auto* clone = static_cast<ProcessingElementState*>(t.element->getProcessingSharedState()->clone(arena));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(static_cast<RetroState*>(clone)->note, 72.0f);
    // The element renders for the first time here, so it starts as empty as the clone taken above.
    const Channels fromElement = t.rig.render(in, {});
    // This element keeps its default values, so matching output has to come from the clone's
    // state. The clone is prepared at the same 48000 Hz before it renders.
    FilterUnderTest other("Retro", {}, 48000.0f, 2);
    other.rig.useState(clone);
    clone->prepare(48000.0f, 512);
    EXPECT_EQ(other.rig.render(in, {}), fromElement);
    // The rig lets go of the clone before it is destroyed, and the arena it lives in has to
    // outlast both steps.
    other.rig.useState(nullptr);
    ElementState::destroyInArena(clone);
}
