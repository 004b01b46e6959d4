/*
 * Tests a wah resonator with a tanh inside its feedback loop, first as numbers and then as sound.
 * coefficientsFor turns pedal, drive, master, model and rate into centre, sharpness, pole radius
 * and gains, which are compared with worked values. The same coefficients then predict what the
 * element renders: linearResponse for quiet tones, where the tanh hardly bends, and a recursion
 * written out by hand for a louder block. The last tests cover the fade-in of a new state, the
 * limits of the model index, and ringing and reset.
 */
#include "engine/effects/filters/CryBaby.h"

#include "FilterTestSupport.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

using cd = std::complex<double>;

CryBaby::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<CryBaby::State&>(*e.getProcessingSharedState());
}

std::string text(const String& s)
{
    // Building a std::string from a null pointer is undefined, so a null text is read as an empty
    // one.
    return std::string(s.c_str() != nullptr ? s.c_str() : "");
}

// The resonator without its tanh: input gain x (1 - z^-2) / (1 + w z^-1 + u z^-2) x output gain.
cd linearResponse(const CryBaby::Coefficients& k, double normalised)
{
    // The argument is hertz divided by the rate. The factor 1 - z^-2 vanishes at DC and at half
    // the rate, so the response falls away on both sides of the resonance.
    const cd z1 = std::polar(1.0, -2.0 * M_PI * normalised);
    return static_cast<double>(k.inputGain) * static_cast<double>(k.outputGain) * (1.0 - z1 * z1) /
           (1.0 + static_cast<double>(k.w) * z1 + static_cast<double>(k.u) * z1 * z1);
}

// The element's gain on a quiet sine, where the tanh is all but straight.
cd quietResponse(FilterUnderTest& t, double hz)
{
    // tanh x departs from x by about x^2 / 3 of its value, some 3e-5 at 0.01. The tone is scaled
    // down on the way in and back up on the way out, so the result reads as a plain gain.
    constexpr float level = 0.01f;
    // One element is measured at many frequencies in turn; without the reset, the ringing of the
    // last tone would leak into this one.
    t.element->reset();
    return toneResponse(
        [&](float* buffer, std::size_t n)
        {
            Channels in(t.rig.channelCount, std::vector<float>(n));
            for (std::size_t i = 0; i < n; ++i)
                in[0][i] = buffer[i] * level;
            // The channels carry the same tone, and the first alone is read back.
            for (auto& c : in)
                c = in[0];
            const Channels out = t.rig.render(in, {});
            for (std::size_t i = 0; i < n; ++i)
                buffer[i] = out[0][i] / level;
        },
        hz / static_cast<double>(t.rig.context.getSampleRate()), 32768, 8192);
}

} // namespace

TEST(CryBaby, TheModelTableHoldsTheSevenPedals)
{
    const auto& m = CryBaby::models();
    struct Row
    {
        int model;
        const char* name;
        float fl, fh, ql, qh;
    };
    const Row rows[] = {{0, "Default", 450, 2216, 8, 2},     {1, "Cry", 464, 2252, 9.4f, 2},
                        {2, "CryB", 778, 1498, 7.64f, 3.5f}, {3, "CryC", 316, 1793, 12, 3.2f},
                        {4, "Vox", 309, 943, 17, 5},         {5, "VoxM", 355, 1640, 18.36f, 3.8f},
                        {6, "CryBassHigh", 244, 546, 1, 12}};
    const ParameterDescription<int>& model = ParameterRegistry::instance().findInt(CryBaby::modelId());
    for (const Row& r : rows)
    {
        const CryBaby::Model& row = m[static_cast<std::size_t>(r.model)];
        EXPECT_STREQ(row.name, r.name);
        EXPECT_EQ(row.lowFrequency, r.fl) << r.name;
        EXPECT_EQ(row.highFrequency, r.fh) << r.name;
        EXPECT_EQ(row.lowQ, r.ql) << r.name;
        EXPECT_EQ(row.highQ, r.qh) << r.name;
        // The parameter's text is compared with the table's name, so the label for a value and the
        // row it selects cannot drift apart.
        EXPECT_EQ(text(model.valueToText(nullptr, r.model)), r.name);
    }
    EXPECT_EQ(model.minimum, 0);
    EXPECT_EQ(model.maximum, 6);

    const ParameterDescription<float>& master = ParameterRegistry::instance().findFloat(CryBaby::masterId());
    // 3.1622777 is 10^(10 / 20), a gain of 10 dB, which is also how the text below shows it.
    EXPECT_FLOAT_EQ(master.defaultValue, 3.1622777f);
    EXPECT_EQ(master.minimum, 0.0f);
    EXPECT_EQ(master.maximum, 10.0f);
    EXPECT_EQ(master.unit, Gain);
    // The pedal and the drive in percent, the master level in decibels.
    EXPECT_EQ(text(master.valueToText(nullptr, master.defaultValue)), "10.00 dB");
    // Zero gain has no finite level in decibels, so it needs a text of its own.
    EXPECT_EQ(text(master.valueToText(nullptr, 0.0f)), "-oo dB");
    EXPECT_EQ(text(ParameterRegistry::instance().findFloat(CryBaby::wahId()).valueToText(nullptr, 0.25f)),
              "25.00%");
    EXPECT_EQ(text(ParameterRegistry::instance().findFloat(CryBaby::driveId()).valueToText(nullptr, 1.0f)),
              "100.00%");

    const std::optional<ElementTypeInfo> info = ElementRegistry::instance().findTypeInfo(String("WahWah"));
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->extraFlag);
}

TEST(CryBaby, ThePedalSweepsCentreAndSharpnessTogether)
{
    struct Row
    {
        int model;
        float wah, rate;
        float centre, quality, radius;
    };
    // Centre and quality move geometrically between the ends of the pedal: halfway on model 0 they
    // are sqrt(450 x 2216) = 998.6 Hz and sqrt(8 x 2) = 4. The radius is 1 - pi x centre / (rate x
    // quality), so the first row gives 1 - 0.0102041 x 0.3926991 = 0.9959929.
    const Row rows[] = {
        {0, 0.0f, 44100, 450.0f, 8.0f, 0.9959929f},
        {0, 1.0f, 44100, 2216.0f, 2.0f, 1.0f - 2216.0f / 44100.0f * 3.1415927f / 2.0f},
        {0, 0.5f, 48000, 998.599f, 4.0f, 1.0f - 998.599f / 48000.0f * 3.1415927f / 4.0f},
        {6, 0.0f, 96000, 244.0f, 1.0f, 1.0f - 244.0f / 96000.0f * 3.1415927f},
        {6, 1.0f, 96000, 546.0f, 12.0f, 1.0f - 546.0f / 96000.0f * 3.1415927f / 12.0f},
    };
    for (const Row& r : rows)
    {
        const CryBaby::Coefficients k = CryBaby::coefficientsFor(r.wah, 0.0f, 1.0f, r.model, r.rate);
        EXPECT_NEAR(k.centre, r.centre, r.centre * 1e-4f) << r.model << " " << r.wah;
        EXPECT_NEAR(k.quality, r.quality, 1e-4f) << r.model << " " << r.wah;
        EXPECT_NEAR(k.radius, r.radius, 2e-7f) << r.model << " " << r.wah;
        // u and w are the denominator of a pole pair at this radius and at the angle of the centre
        // frequency: r^2 and -2 r cos(angle).
        EXPECT_FLOAT_EQ(k.u, k.radius * k.radius);
        EXPECT_NEAR(k.w, -2.0f * k.radius * std::cos(2.0f * 3.1415927f * k.centre / r.rate), 2e-6f);
    }
    // CryBassHigh sharpens toward the toe, the others toward the heel.
    for (int model = 0; model < 7; ++model)
    {
        const float heel = CryBaby::coefficientsFor(0.0f, 0.0f, 1.0f, model, 44100.0f).quality;
        const float toe = CryBaby::coefficientsFor(1.0f, 0.0f, 1.0f, model, 44100.0f).quality;
        EXPECT_EQ(toe > heel, model == 6) << model;
    }
}

TEST(CryBaby, DriveSetsTheGainsSoQuietSignalsKeepTheirLevel)
{
    struct Row
    {
        float drive, master, output, input; // input: the factor on (1 - r^2) / 2
    };
    // The input factor is 10^(2 x drive - 1), running from 0.1 through 1 at half drive to 10. The
    // output gain is the master divided by the tanh of that factor: at drive 0 it is 1 / tanh(0.1)
    // = 10.0333, and at full drive tanh(10) is practically 1, so the master is left alone.
    const Row rows[] = {{0.0f, 1.0f, 10.033311f, 0.1f},
                        {0.5f, 2.0f, 2.0f / std::tanh(1.0f), 1.0f},
                        {1.0f, 3.0f, 3.0f, 10.0f},
                        {0.25f, 1.0f, 1.0f / std::tanh(0.31622776f), 0.31622776f}};
    for (const Row& r : rows)
    {
        const CryBaby::Coefficients k = CryBaby::coefficientsFor(0.3f, r.drive, r.master, 1, 48000.0f);
        EXPECT_NEAR(k.outputGain, r.output, r.output * 2e-6f) << r.drive;
        // Near its centre the resonator's own gain is about 2 / (1 - r^2). Multiplying by the
        // inverse keeps a sharp setting from being louder than a broad one.
        EXPECT_NEAR(k.inputGain, (1.0f - k.u) * 0.5f * r.input, k.inputGain * 2e-6f) << r.drive;
    }
    EXPECT_FLOAT_EQ(CryBaby::coefficientsFor(0.3f, 1.0f, 2.5f, 1, 48000.0f).outputGain, 2.5f);
}

TEST(CryBaby, QuietResponsesPeakAtTheCentreWithTheModelsSharpness)
{
    struct Row
    {
        int model;
        float wah;
    };
    const Row rows[] = {{0, 0.0f}, {0, 0.5f}, {0, 1.0f}, {4, 0.0f}, {4, 1.0f}, {6, 1.0f}};
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const Row& r : rows)
        {
            FilterUnderTest t("WahWah", {{"Model", r.model}, {"Wah", r.wah}}, rate, 2);
            // Drive is not set on the element, so the 0.0 passed here has to agree with the
            // parameter's default. The master is read from the state for the same reason.
            const CryBaby::Coefficients k =
                CryBaby::coefficientsFor(r.wah, 0.0f, stateOf(*t.element).master, r.model, rate);
            const double fc = k.centre, q = k.quality;
            // These are the half-power edges of a resonance of sharpness q: their product is fc^2
            // and their distance fc / q. For q = 8 they fall at 0.939 fc and 1.064 fc, for q = 2
            // at 0.781 fc and 1.281 fc.
            const double edge = std::sqrt(1.0 + 1.0 / (4.0 * q * q));
            const double probes[] = {fc / 4.0, fc / 1.5, fc * (edge - 0.5 / q), fc, fc * (edge + 0.5 / q),
                                     fc * 1.5, fc * 4.0};
            const double peak = std::abs(quietResponse(t, fc));
            // The single-precision recursion rounds its way to within a part in a thousand of the
            // straight response, a little more for a sharp low pedal at high rates.
            for (double hz : probes)
            {
                const double expected = std::abs(linearResponse(k, hz / rate));
                // The limit is 1% of the expected value, so the quiet probes at fc / 4 and 4 fc
                // are held as closely as the peak.
                EXPECT_NEAR(std::abs(quietResponse(t, hz)), expected, 1e-2 * expected)
                    << "model " << r.model << ", wah " << r.wah << " at " << hz << " Hz, " << rate;
            }
            // At drive 0 the peak stands at master x dg / tanh dg (dg = 0.1).
            EXPECT_NEAR(peak, stateOf(*t.element).master * 0.1f / std::tanh(0.1f), 0.05 * peak);
            // A sharp pedal peaks at its centre and is about 3 dB down at the band edges of its q;
            // a broad one leans toward the top, where its zero at DC no longer pulls.
            if (q >= 4.0)
            {
                EXPECT_GT(peak, std::abs(quietResponse(t, fc * 1.03))) << r.model << " " << r.wah;
                EXPECT_GT(peak, std::abs(quietResponse(t, fc / 1.03))) << r.model << " " << r.wah;
                EXPECT_NEAR(std::abs(quietResponse(t, fc * (edge - 0.5 / q))) / peak, M_SQRT1_2, 0.05) << fc;
                EXPECT_NEAR(std::abs(quietResponse(t, fc * (edge + 0.5 / q))) / peak, M_SQRT1_2, 0.05) << fc;
            }
        }
}

TEST(CryBaby, TheFirstBlockAfterCreationOrACloneFadesTheInputIn)
{
    const float rate = 48000.0f;
    const unsigned n = 256;
    FilterUnderTest t("WahWah", {{"Drive", 0.5f}, {"Wah", 0.4f}, {"Model", 2}}, rate, 1);
    const std::vector<float> x = benchNoise(1, n, 46)[0];
    const std::vector<float> out = t.rig.render(Channels{x}, {})[0];

    // The same block by hand: gains gliding from 0 by target / n per frame.
    const CryBaby::Coefficients k = CryBaby::coefficientsFor(0.4f, 0.5f, stateOf(*t.element).master, 2, rate);
    // Frame i is scaled by i / 256 of the target: the first frame gets nothing, the last 255/256.
    // The full gain is reached only once the block is over.
    const float step = k.inputGain / static_cast<float>(n);
    float s1 = 0.0f, s2 = 0.0f;
    for (unsigned i = 0; i < n; ++i)
    {
        const float in = x[i] * (static_cast<float>(i) * step);
        // The order of these three lines is the filter. y uses what earlier frames left in s1,
        // then s1 takes the old s2 before s2 is overwritten; swapping the two updates would lose a
        // sample of delay. The value fed back is y after the tanh, so the loop itself saturates.
        const float y = std::tanh(in + s1);
        s1 = s2 - k.w * y;
        s2 = -in - k.u * y;
        ASSERT_NEAR(out[i], y * k.outputGain, 1e-6f) << i;
    }
    EXPECT_EQ(out[0], 0.0f);
    // The glide must end on the target itself, without a rounding remainder that later blocks
    // would carry on.
    EXPECT_EQ(stateOf(*t.element).inputGain.current(), k.inputGain);

    // A clone (a voice's state) fades in again, while the element's own state runs on.
    ScratchArena arena(std::size_t(1) << 20);
    // dynamic_cast yields null for a null state as well as for one of another type, so the
    // assertion below catches both.
    auto* clone = dynamic_cast<ProcessingElementState*>(t.element->createState(arena));
    ASSERT_NE(clone, nullptr);
    const std::vector<float> more = benchNoise(1, n, 47)[0];
    FilterUnderTest twin("WahWah", {{"Drive", 0.5f}, {"Wah", 0.4f}, {"Model", 2}}, rate, 1);
    // The element's gain is already at its target and its loop still rings, so its first sample is
    // not zero, while the clone's is.
    const std::vector<float> continued = t.rig.render(Channels{more}, {})[0];
    twin.rig.useState(clone);
    const std::vector<float> cloned = twin.rig.render(Channels{more}, {})[0];
    twin.rig.useState(nullptr);
    EXPECT_EQ(cloned[0], 0.0f);
    EXPECT_NE(continued[0], 0.0f);
    FilterUnderTest fresh("WahWah", {{"Drive", 0.5f}, {"Wah", 0.4f}, {"Model", 2}}, rate, 1);
    // Matching a newly built element shows that the clone starts with an empty loop too, not just
    // with its gain at zero.
    EXPECT_EQ(cloned, fresh.rig.render(Channels{more}, {})[0]);
    ElementState::destroyInArena(clone);
}

TEST(CryBaby, AModelOutsideTheTableIsHeldToIt)
{
    struct Row
    {
        int set, held;
    };
    // Values past either end are held to 6 or 0, and 3 shows that one in range is untouched. The
    // table has seven rows, so an index of 7 would already read beyond it.
    const Row rows[] = {{7, 6}, {100, 6}, {-1, 0}, {-100000, 0}, {3, 3}};
    for (const Row& r : rows)
    {
        FilterUnderTest t("WahWah", {{"Drive", 1}}, 44100.0f, 2);
        FilterUnderTest held("WahWah", {{"Drive", 1}, {"Model", r.held}}, 44100.0f, 2);
        t.element->setIntParameter(CryBaby::modelId(), r.set);
        // Reading the parameter back shows that the limited value is what gets stored, not a
        // correction made only when rendering.
        EXPECT_EQ(t.element->getIntParameter(CryBaby::modelId()), r.held) << r.set;
        const Channels in = benchNoise(2, 4096, 48);
        const Channels out = t.rig.render(in, {});
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(out, peak)) << r.set;
        EXPECT_EQ(out, held.rig.render(in, {})) << r.set;
    }
}

TEST(CryBaby, SilenceStaysSilentUntilSoundAndThenRingsOut)
{
    FilterUnderTest t("WahWah", {{"Wah", 0.0f}, {"Model", 4}}, 44100.0f, 2);
    const Channels silence = benchSilence(2, 2048);
    // From rest the loop computes tanh(0) = 0 on every frame, so silence can be compared exactly.
    EXPECT_EQ(t.rig.render(silence, {}), silence);
    t.rig.render(benchNoise(2, 2048, 49), {});
    const Channels after = t.rig.render(silence, {});
    // At 309 Hz and sharpness 17 the radius is about 0.9987, so after 100 frames roughly 88% of
    // the ringing is left. The reset has to clear all of it for the final render to be exactly
    // silent.
    EXPECT_NE(after[0][100], 0.0f);
    t.element->reset();
    EXPECT_EQ(t.rig.render(silence, {}), silence);
}
