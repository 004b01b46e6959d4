/*
 * Checks a stereo delay whose left and right lines are coupled by matrices, on two levels. Static
 * helpers are compared directly with closed forms: width and rotation matrices, ratio splitting
 * and its texts, sub-block and delay limits. The other tests create the effect by name, apply
 * parameter values and then mostly render through a BenchRig built afterwards, so the rig prepares
 * an effect that already has its settings. Impulses show where and with what sign echoes land;
 * noise with near-exact comparison shows what must stay unchanged.
 */
#include "engine/effects/delay/DualDelay.h"
#include "engine/effects/delay/MatrixDelayChannel.h"
#include "engine/effects/delay/MatrixDelayTexts.h"
#include "engine/parameters/ParameterRegistry.h"
#include "support/effectbench/EffectBench.h"
#include "engine/elements/ElementXml.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using zeq::DualDelay;
using zeq::Matrix2;
using zeq::MatrixDelayChannel;
using zeqtest::BenchRig;
using zeqtest::Channels;

constexpr float pi = 3.14159265358979f;

// Expected entries come row by row. They are doubles while the matrix is built from float
// arguments, hence the 1e-6 tolerance instead of equality. The label names the failing case.
void expectMatrix(const Matrix2& m, double a, double b, double c, double d, const std::string& label)
{
    EXPECT_NEAR(m.m00, a, 1e-6) << label;
    EXPECT_NEAR(m.m01, b, 1e-6) << label;
    EXPECT_NEAR(m.m10, c, 1e-6) << label;
    EXPECT_NEAR(m.m11, d, 1e-6) << label;
}

// R(a) W(w) and W(w) R(a) against their products written out.
TEST(DualDelayTest, MatricesFollowTheClosedForms)
{
    struct Case
    {
        // Angles are in radians, since they go straight into std::cos and std::sin.
        float width;
        float angle;
    } cases[] = {{1.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.0f}, {0.25f, pi / 4.0f}, {0.8f, -pi / 4.0f}, {0.0f, 1.0f}};
    for (const Case& k : cases)
    {
        const double w = k.width;
        // Width 1 gives p = 1, q = 0, the identity; width 0 gives 0.5 for both, so each side
        // becomes the mean of the two.
        const double p = 0.5 * (1.0 + w), q = 0.5 * (1.0 - w);
        const double c = std::cos(double(k.angle)), s = std::sin(double(k.angle));
        const std::string label = "width " + std::to_string(w) + " angle " + std::to_string(k.angle);
        expectMatrix(DualDelay::widthMatrix(k.width), p, q, q, p, label);
        // The order of the product matters as soon as width and angle both act. At width 0.25 and
        // 45 degrees p is 0.625 and q 0.375: the top left entry is 0.707 * (0.625 - 0.375) = 0.177
        // here, but 0.707 for the output matrix, so swapped factors fail.
        expectMatrix(DualDelay::inputMatrix(k.width, k.angle), c * p - s * q, c * q - s * p, s * p + c * q,
                     s * q + c * p, label);
        expectMatrix(DualDelay::outputMatrix(k.width, k.angle), p * c + q * s, -p * s + q * c, q * c + p * s,
                     -q * s + p * c, label);
        expectMatrix(DualDelay::rotationMatrix(k.angle), c, -s, s, c, label);
    }
    expectMatrix(DualDelay::rotationPlus45(), std::sqrt(0.5), -std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5), "+45");
    expectMatrix(DualDelay::rotationMinus45(), std::sqrt(0.5), std::sqrt(0.5), -std::sqrt(0.5), std::sqrt(0.5), "-45");
    // Their entries are one over the square root of two, in single precision.
    EXPECT_EQ(DualDelay::rotationPlus45().m00, 0.70710677f);
    EXPECT_EQ(DualDelay::rotationMinus45().m01, 0.70710677f);
    EXPECT_EQ(DualDelay::rotationMinus45().m10, -0.70710677f);
}

TEST(DualDelayTest, RatiosSplitAndRead)
{
    // The sign picks the side that is reduced. At +0.5 the right value is scaled by 1 - 0.5,
    // giving 0.8 and 0.4; at -0.5 the left one is halved instead. Zero leaves both equal.
    EXPECT_EQ(DualDelay::splitByRatio(0.8f, 0.5f), std::make_pair(0.8f, 0.4f));
    EXPECT_EQ(DualDelay::splitByRatio(0.2f, -0.5f), std::make_pair(0.1f, 0.2f));
    EXPECT_EQ(DualDelay::splitByRatio(0.3f, 0.0f), std::make_pair(0.3f, 0.3f));
    const zeq::ParameterDescription<float>& d =
        zeq::ParameterRegistry::instance().findFloat(DualDelay::parameterId("FeedbackRatio"));
    EXPECT_EQ(d.displayName.toStdString(), "Feedback L/R");
    // The text shows the factor left on the reduced side, not the ratio: -0.25 prints as L x 0.75.
    struct Text
    {
        float value;
        const char* text;
    } texts[] = {{0.0f, "Same"}, {0.5f, "R x 0.50"}, {-0.25f, "L x 0.75"}, {0.9f, "R x 0.10"}};
    for (const Text& t : texts)
        EXPECT_EQ(d.valueToText(nullptr, t.value).toStdString(), t.text);
    // Parsing has to undo that. A bare positive number counts as the right factor, so 0.66 becomes
    // 1 - 0.66 = 0.34, while -0.5 comes back as -0.5.
    struct Parse
    {
        const char* text;
        bool ok;
        float value;
    } parses[] = {{"Same", true, 0.0f},  {"R x 0.5", true, 0.5f}, {"L x 0.75", true, -0.25f},
                  {"0.66", true, 0.34f}, {"-0.5", true, -0.5f},   {"R x abc", false, 0.0f},
                  {"abc", false, 0.0f}};
    for (const Parse& p : parses)
    {
        float v = 0.0f;
        EXPECT_EQ(d.textToValue(nullptr, zeq::String(p.text), v), p.ok) << p.text;
        // After a failed parse only the return value is checked; what v then holds is left open.
        if (p.ok) {
            EXPECT_NEAR(v, p.value, 1e-6f) << p.text; }
    }
    const zeq::ParameterDescription<float>& rotation =
        zeq::ParameterRegistry::instance().findFloat(DualDelay::parameterId("Rotation"));
    // The two escaped bytes are the degree sign in UTF-8. The parser must accept the same suffix
    // that the formatter appends.
    EXPECT_EQ(rotation.valueToText(nullptr, 90.0f).toStdString(), "90.0\xC2\xB0");
    float v = 0.0f;
    EXPECT_TRUE(rotation.textToValue(nullptr, zeq::String("-45.5\xC2\xB0"), v));
    EXPECT_FLOAT_EQ(v, -45.5f);
}

TEST(DualDelayTest, SubBlockAndShortestReadDelay)
{
    // The shortest delay is never below the sub-block length in these pairs (21 against 20 frames,
    // 1 against 1), so a sub-block reads only frames that were written before it began.
    EXPECT_EQ(MatrixDelayChannel::subBlockLength(44100.0f), 20u);
    EXPECT_EQ(MatrixDelayChannel::minimumDelay(44100.0f), 21.0f);
    EXPECT_EQ(MatrixDelayChannel::subBlockLength(48000.0f), 22u);
    EXPECT_EQ(MatrixDelayChannel::subBlockLength(192000.0f), 64u);
    // Below 6 kHz half the shortest delay leaves no frame: one frame still makes progress.
    EXPECT_EQ(MatrixDelayChannel::subBlockLength(4000.0f), 1u);
    EXPECT_EQ(MatrixDelayChannel::minimumDelay(4000.0f), 1.0f);
    EXPECT_EQ(MatrixDelayChannel::subBlockLength(1000.0f), 1u);
    // Five seconds plus room for modulation: a sine sweep at 0.1 Hz that bends the pitch by 20
    // cents swings the delay by about 806 frames at 44.1 kHz. The sum is rounded up, so the
    // deepest read still fits.
    EXPECT_EQ(MatrixDelayChannel::maximumDelay(44100.0f),
              static_cast<std::uint32_t>(std::ceil(5.0 * 44100.0 + (1.0 - std::pow(2.0, -20.0 / 1200.0)) * 44100.0 /
                                                                          (2.0 * 3.141592653589793 * 0.1))));
    // A glide lasts at least 4800 frames here, a tenth of a second. A jump of 4800 frames takes
    // one frame more, which keeps the change per frame below one sample.
    EXPECT_EQ(MatrixDelayChannel::glideLength(4800.0f, 9600.0f, 48000.0f), 4801);
    EXPECT_EQ(MatrixDelayChannel::glideLength(100.0f, 101.0f, 48000.0f), 4800);
}

// An impulse on the left only: with InputWidth 0 both lines hear (L + R) / 2, so both echoes are
// the same; at full width the right echo stays silent.
TEST(DualDelayTest, InputWidthZeroSumsToMono)
{
    for (const float width : {0.0f, 1.0f})
    {
        auto e = zeqtest::createEffect("DualDelay");
        // Mix 1 removes the dry signal, so whatever is heard is an echo. The delay is 441 frames
        // at 44.1 kHz.
        zeqtest::applyValues(*e, {{"InputWidth", width}, {"Feedback", 1.0}, {"Mix", 1.0}, {"DelayTime", 0.01}});
        BenchRig rig(*e, 44100.0f, 2, 256);
        Channels in(2, std::vector<float>(2048, 0.0f));
        in[0][0] = 1.0f;
        const Channels out = rig.render(in, {});
        double left = 0.0, right = 0.0, diff = 0.0;
        // 800 frames take in the first echo at 441 but end before the second at 882.
        for (std::size_t i = 0; i < 800; ++i)
        {
            left += std::fabs(out[0][i]);
            right += std::fabs(out[1][i]);
            diff += std::fabs(out[0][i] - out[1][i]);
        }
        // Requires an audible echo first; otherwise a silent render could pass for a silent right
        // channel.
        EXPECT_GT(left, 0.1) << width;
        if (width == 0.0f)
            EXPECT_LT(diff, 1e-6 * left);
        else
            EXPECT_EQ(right, 0.0);
        // Nothing before the delay time.
        for (std::size_t i = 0; i < 400; ++i)
            ASSERT_EQ(out[0][i], 0.0f) << i;
    }
}

// Rotation 90 degrees: the left echo comes back on the right and the right, inverted, on the left.
TEST(DualDelayTest, RotationMovesRepeatsAcross)
{
    auto e = zeqtest::createEffect("DualDelay");
    // Each pass round the loop turns the pair by 90 degrees: (1, 0) becomes (0, 1), then (-1, 0).
    // The cuts are set far apart so that the filters take little from the echoes.
    zeqtest::applyValues(*e, {{"Rotation", 90.0}, {"Feedback", 1.0}, {"Mix", 1.0}, {"DelayTime", 0.01},
                              {"HighCut", 20000.0}, {"LowCut", 20.0}});
    BenchRig rig(*e, 44100.0f, 2, 256);
    Channels in(2, std::vector<float>(1400, 0.0f));
    in[0][0] = 1.0f;
    const Channels out = rig.render(in, {});
    // Returns the sum of squares, which tells on which side an echo sounds, and the plain sum,
    // whose sign tells whether it is inverted.
    auto energy = [&](int c, std::size_t from, std::size_t to)
    {
        double sum = 0.0, signedSum = 0.0;
        for (std::size_t i = from; i < to; ++i)
        {
            sum += double(out[c][i]) * out[c][i];
            signedSum += out[c][i];
        }
        return std::make_pair(sum, signedSum);
    };
    // First echo (441 frames) on the left, the second (882) on the right.
    EXPECT_GT(energy(0, 430, 800).first, 1e-3);
    EXPECT_LT(energy(1, 430, 800).first, 1e-12);
    EXPECT_GT(energy(1, 870, 1300).first, 1e-3);
    // What stays on the left is the low cut's slow tail of the first echo.
    EXPECT_LT(energy(0, 870, 1300).first, 0.2 * energy(1, 870, 1300).first);
    // The third echo comes back on the left, inverted.
    EXPECT_LT(energy(0, 1315, 1400).second, -0.1);
}

// A three-channel bus and a mono bus pass unchanged.
TEST(DualDelayTest, OnlyStereoBusesAreProcessed)
{
    for (const unsigned width : {1u, 3u})
    {
        auto e = zeqtest::createEffect("DualDelay");
        // With Mix 1 and a delay of about 44 frames, a processed bus would lose its dry signal at
        // once, so equality shows that the effect stepped aside.
        zeqtest::applyValues(*e, {{"Mix", 1.0}, {"DelayTime", 0.001}});
        BenchRig rig(*e, 44100.0f, width, 128);
        const Channels in = zeqtest::benchNoise(width, 1000, 3);
        EXPECT_EQ(rig.render(in, {}), in) << width;
    }
}

TEST(DualDelayTest, FeedbackZeroLeavesTheDrySignal)
{
    auto e = zeqtest::createEffect("DualDelay");
    // The dry gain is the square root of 1 - 0.36, which is 0.8. DelayTime is left unset, and the
    // tail of 6000 frames at 48 kHz puts it at 0.125 s, so 20000 frames would reveal several
    // echoes.
    zeqtest::applyValues(*e, {{"Feedback", 0.0}, {"Mix", 0.36}});
    BenchRig rig(*e, 48000.0f, 2, 512);
    const Channels in = zeqtest::benchNoise(2, 20000, 5);
    const Channels out = rig.render(in, {});
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_FLOAT_EQ(out[c][i], in[c][i] * 0.8f) << i;
    EXPECT_EQ(e->getTailLength(), 6000);
}

TEST(DualDelayTest, TailLengths)
{
    // A tail of -1 means no finite length. It is expected when feedback reaches 1, and when a 6 dB
    // peak lifts a feedback of 0.5 to almost 1. A negative peak does not shorten the tail: 0.5
    // needs 14.95 repeats to fall by 90 dB. At 0.999 and 5 s the count would be about 2.28e9
    // frames, more than an int32 holds.
    struct Case
    {
        double feedback;
        double peakGain;
        double time;
        std::int32_t frames;
    } cases[] = {{1.0, 0.0, 0.125, -1},
                 {0.5, 6.0, 0.125, -1},
                 {0.5, -6.0, 1.0, static_cast<std::int32_t>(-4.5 / std::log10(0.5) * 1.0 * 44100.0)},
                 {0.0, 0.0, 0.5, 22050},
                 {0.999, 0.0, 5.0, -1}};
    for (const Case& k : cases)
    {
        auto e = zeqtest::createEffect("DualDelay");
        zeqtest::applyValues(*e, {{"Feedback", k.feedback}, {"PeakGain", k.peakGain}, {"DelayTime", k.time}});
        BenchRig rig(*e, 44100.0f, 2, 64);
        const std::int32_t got = e->getTailLength();
        // One frame of slack covers truncation after float and double arithmetic; -1 and other
        // non-positive answers must match exactly.
        if (k.frames > 0)
            EXPECT_NEAR(got, k.frames, 1) << k.feedback;
        else
            EXPECT_EQ(got, k.frames) << k.feedback;
    }
}

// Documents from before the version attribute held ModDepth in other units: times 2 pi, held to 20.
TEST(DualDelayTest, OlderModDepthIsConverted)
{
    // A depth of 2 becomes 12.566, and 5 would become 31.4 and is held to 20. In the last case the
    // attribute in the element wins over the version 0 passed to readXml, so the value stays 2.
    struct Case
    {
        const char* xml;
        int version;
        double depth;
    } cases[] = {{R"(<DualDelay ModDepth="2"/>)", 0, 12.566371},
                 {R"(<DualDelay ModDepth="5"/>)", 0, 20.0},
                 {R"(<DualDelay DualDelayVersion="1" ModDepth="2"/>)", 0, 2.0}};
    for (const Case& k : cases)
    {
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(k.xml), tinyxml2::XML_SUCCESS);
        auto e = zeqtest::createEffect("DualDelay");
        zeq::XmlLoadContext load;
        EXPECT_TRUE(e->readXml(*doc.FirstChildElement(), load, k.version));
        EXPECT_NEAR(*zeqtest::readValue(*e, "ModDepth"), k.depth, 1e-4) << k.xml << " " << k.version;
    }
    // What the element writes carries version 1.
    auto e = zeqtest::createEffect("DualDelay");
    tinyxml2::XMLDocument out;
    // Starts at 0, so the 1 checked below must come from writeAttributes.
    int version = 0;
    tinyxml2::XMLElement* node = out.NewElement("DualDelay");
    e->writeAttributes(*node, version);
    EXPECT_EQ(version, 1);
}

// At 4 kHz a sub-block would hold no frame: the render still finishes and stays finite.
TEST(DualDelayTest, RendersAtFourKilohertz)
{
    auto e = zeqtest::createEffect("DualDelay");
    zeqtest::applyValues(*e, {{"DelayTime", 0.001}, {"ModDepth", 20.0}, {"Feedback", 0.9}, {"Interpolation", 9}});
    BenchRig rig(*e, 4000.0f, 2, 64);
    const Channels out = rig.render(zeqtest::benchNoise(2, 4000, 2), {});
    float peak = 0.0f;
    EXPECT_TRUE(zeqtest::allFinite(out, peak));
    // Rules out a silent render, which would also count as finite.
    EXPECT_GT(peak, 0.0f);
}

} // namespace
