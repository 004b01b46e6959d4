/*
 * Tests the tape response curves first as plain functions, then as the components that draw them.
 * The curve tests compare levels in dB with formulas written out here, and then compare the path
 * points with the pixel positions those levels should land on. The waveform test runs a second
 * record stage beside the drawn one and matches them sample by sample. The display tests bind
 * components to a processor through the rig, change parameters, and wait until the settings arrive
 * before looking at curves, recomputation counts or pixels.
 */
#include "products/Wendrel/editor/WendrelTapeParameterIds.h"
#include "products/tapeeditor/TapeResponseDisplay.h"

#include "DisplayTestRig.h"
#include "support/ImageSnapshots.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeq::tape_response;
using P = zeq::WendrelParam;

namespace
{

// The formulas written out in double precision.
double recordFormulaDb(double x, int width, double hardness, double hysteresis)
{
    // The 0.001 keeps the division finite at full hardness: tau runs from about 0.25 at hardness 0
    // to 1000 at hardness 1.
    const double tau = 1.0 / ((4.0 - 4.0 * hardness) + 0.001);
    const double fc = 100.0 * std::pow(10.0, 3.0 * hysteresis);
    // The width spans three decades, from 20 Hz at x = 0 to 20 kHz at x = width.
    const double f = 20.0 * std::pow(10.0, 3.0 * x / width);
    const double l = tau * tau * 4.0 * M_PI * M_PI * f * f;
    // A first-order high-pass as a power ratio, hence 10 and not 20 times the logarithm. Where l
    // equals fc squared the result is about -3 dB, and it approaches 0 dB from below as the
    // frequency rises.
    return 10.0 * std::log10(l / (fc * fc + l));
}

// Multiplies the losses from spacing, thickness and azimuth, with a low-frequency term added to
// the spacing loss. The settings for speed, spacing and thickness are exponents of ten, so speed 0
// gives 0.1 and speed 1 gives 1.0.
double playHeadFormulaDb(double x, int width, const PlayHeadSettings& s)
{
    const double speed = std::pow(10.0, s.speed) * 0.1;
    const double d = std::pow(10.0, s.spacing) * 1e-5;
    const double t = std::pow(10.0, s.thickness) * 5e-6;
    // The added 0.0001 keeps the angle above zero when the azimuth setting is 0; without it sin(b)
    // / b below would be 0 / 0.
    const double a = s.azimuth * 0.0009 + 0.0001;
    const double w = s.trackWidthRatio;
    const double f = 20.0 * std::pow(10.0, 3.0 * x / width);
    const double k = f * 2.0 * M_PI / speed;
    const double e1 = std::exp(-k * d);
    const double lt = (1.0 - std::exp(-k * t)) / (k * t);
    const double b = k * a / (2.0 * M_PI);
    const double la = std::sin(b) / b;
    const double e2 = std::exp(-k * d - (w * 0.00045 + 5.0e-5) * k);
    const double g = ((e1 - e2) * (2000.0 / k) + e1) * lt * la;
    // The azimuth factor sin(b) / b changes sign once b passes pi, so the magnitude is taken
    // before the logarithm.
    return 20.0 * std::log10(std::fabs(g));
}

} // namespace

TEST(TapeResponseCurves, PointsEveryQuarterPixel)
{
    // Four points per pixel plus the one that closes the right edge: 4 x 201 + 1 = 805. The last
    // index, 804, therefore sits exactly at x = 201.
    EXPECT_EQ(pointCount(201), 805);
    EXPECT_EQ(pointCount(225), 901);
    EXPECT_EQ(pointCount(0), 1);
    EXPECT_DOUBLE_EQ(pointX(804), 201.0);
    EXPECT_FLOAT_EQ(frequencyAt(0.0, 201), 20.0f);
    EXPECT_FLOAT_EQ(frequencyAt(201.0, 201), 20000.0f);
    // A third of the width is one decade: 67 of 201 pixels leads from 20 Hz to 200 Hz.
    EXPECT_NEAR(frequencyAt(67.0, 201), 200.0f, 1e-3f);
    // A width of zero or less must give an empty path, even though pointCount(0) is 1.
    EXPECT_TRUE(recordResponseCurve({}, 0, 59).isEmpty());
    EXPECT_TRUE(playHeadResponseCurve({}, -3, 59).isEmpty());
}

TEST(TapeResponseCurves, RecordResponseAgainstTheFormula)
{
    const float hardness[] = {0.0f, 0.3f, 0.75f, 1.0f};
    const float hysteresis[] = {0.0f, 0.2f, 0.5f, 1.0f};
    for (float mh : hardness)
        for (float hy : hysteresis)
        {
            const RecordSettings s{mh, hy, true};
            for (double x : {0.0, 12.25, 67.0, 150.5, 201.0})
                EXPECT_NEAR(recordResponseDb(x, 201, s), recordFormulaDb(x, 201, mh, hy), 2e-3)
                    << mh << " " << hy << " " << x;
        }
}

TEST(TapeResponseCurves, RecordResponseLevelsOnTheDisplay)
{
    const int h = 59;
    // Off: flat at 0 dB, 2/9 of the usable height below the top margin.
    const RecordSettings off{0.2f, 0.7f, false};
    // With h = 59 the usable height is 54 pixels, so 0 dB lies at 2.5 + 12 = 14.5.
    for (const auto& p : zeqtest::pathPoints(recordResponseCurve(off, 201, h)))
        EXPECT_NEAR(p.y, 2.5f + (h - 5) * 2.0f / 9.0f, 1e-4f);
    // The scale covers 90 dB, from +20 at the top margin to -70 at the bottom one, which puts 0 dB
    // at 20 / 90 = 2/9. Louder levels stay on the top line.
    EXPECT_NEAR(recordResponseY(20.0f, h), 2.5f, 1e-4f);
    EXPECT_NEAR(recordResponseY(50.0f, h), 2.5f, 1e-4f);
    // Below the range: on the bottom line, never under it.
    EXPECT_NEAR(recordResponseY(-70.0f, h), h - 2.5f, 1e-4f);
    EXPECT_NEAR(recordResponseY(-300.0f, h), h - 2.5f, 1e-4f);
    // A level that is not a number also goes to the bottom line, so no NaN coordinate gets into
    // the path.
    EXPECT_NEAR(recordResponseY(std::nanf(""), h), h - 2.5f, 1e-4f);
    // A steep cut (soft tape, high resistance) reaches the bottom at the low end.
    const RecordSettings steep{0.0f, 1.0f, true};
    // These settings give fc = 100 kHz and tau of about 0.25, which is about -70.06 dB at 20 Hz:
    // just past the end of the scale, so the first point is clamped.
    const auto points = zeqtest::pathPoints(recordResponseCurve(steep, 201, h));
    // Fatal, because front() is read next and the loop further down relies on index i standing for
    // x = 0.25 * i.
    ASSERT_EQ(points.size(), 805u);
    EXPECT_NEAR(points.front().y, h - 2.5f, 1e-4f);
    for (const auto& p : points)
        EXPECT_LE(p.y, h - 2.5f + 1e-4f);
    for (std::size_t i = 0; i < points.size(); i += 50)
        EXPECT_NEAR(points[i].y, recordResponseY(recordResponseDb(0.25 * i, 201, steep), h), 1e-5f);
}

TEST(TapeResponseCurves, PlayHeadResponseAgainstTheFormula)
{
    const PlayHeadSettings settings[] = {
        {1.0f, 0.0f, 0.0f, 0.0f, 0.8f, true}, // the defaults
        {0.3f, 0.5f, 0.6f, 0.7f, 0.3f, true},
        {1.3f, 0.1f, 1.0f, 1.0f, 1.0f, true},
        {0.0f, 1.0f, 0.0f, 0.2f, 0.0f, true},
    };
    for (const auto& s : settings)
        for (double x : {0.0, 30.25, 100.0, 180.5, 225.0})
        {
            const double expected = playHeadFormulaDb(x, 225, s);
            const float got = playHeadResponseDb(x, 225, s);
            // The tolerance grows with the depth of the loss: 0.001 dB near 0 dB, but 0.011 dB at
            // -100 dB.
            if (expected > -120.0) // far below the display, single precision drifts; it is clamped anyway
                EXPECT_NEAR(got, expected, 1e-3 + 1e-4 * std::fabs(expected)) << s.speed << " " << x;
            else
                EXPECT_LT(got, -100.0f);
        }
}

TEST(TapeResponseCurves, PlayHeadResponseLevelsOnTheDisplay)
{
    const int h = 59;
    const PlayHeadSettings off{0.3f, 0.5f, 0.6f, 0.7f, 0.3f, false};
    for (const auto& p : zeqtest::pathPoints(playHeadResponseCurve(off, 225, h)))
        EXPECT_NEAR(p.y, 2.5f + (h - 5) * 0.25f, 1e-4f); // 0 dB: a quarter of the usable height down
    // This scale covers 80 dB, from +20 down to -60, so 0 dB lies 20 / 80 of the way down, at y =
    // 16.
    EXPECT_NEAR(playHeadResponseY(20.0f, h), 2.5f, 1e-4f);
    EXPECT_NEAR(playHeadResponseY(-60.0f, h), h - 2.5f, 1e-4f);
    EXPECT_NEAR(playHeadResponseY(-400.0f, h), h - 2.5f, 1e-4f);

    // Wide spacing at low speed loses everything at the top: on the bottom line, not below.
    const PlayHeadSettings lossy{0.0f, 1.0f, 0.0f, 0.0f, 0.5f, true};
    // Makes sure the clamp is really exercised. By the formula above, k * d is about 126 at 20
    // kHz, so the spacing alone costs over 1000 dB.
    ASSERT_LT(playHeadResponseDb(225.0, 225, lossy), -60.0f);
    const auto points = zeqtest::pathPoints(playHeadResponseCurve(lossy, 225, h));
    ASSERT_EQ(points.size(), 901u);
    EXPECT_NEAR(points.back().y, h - 2.5f, 1e-4f);
    for (const auto& p : points)
        EXPECT_LE(p.y, h - 2.5f + 1e-4f);
}

TEST(TapeResponseCurves, MagneticWaveformThroughTheRecordStage)
{
    const int w = 201, h = 59;
    // Off: two periods of a clean sine.
    TapeRecordStage unused;
    const auto clean = zeqtest::pathPoints(magneticWaveformCurve({0.5f, 0.5f, false}, w, h, unused));
    ASSERT_EQ(clean.size(), 805u);
    for (std::size_t i = 0; i < clean.size(); i += 13)
    {
        const double x = 0.25 * i;
        // A sample of +1 maps to y = 2.5, 0 to the middle at 29.5 and -1 to 56.5.
        EXPECT_NEAR(clean[i].y, (0.5 - 0.5 * std::sin(x * 4.0 * M_PI / w)) * (h - 5) + 2.5, 1e-4) << x;
    }
    // Index 100 is x = 25, while the crest is at 25.125; the tolerance covers that eighth of a
    // pixel.
    EXPECT_NEAR(clean[static_cast<std::size_t>(w / 2)].y, 2.5f, 0.01f); // the first crest at x = w / 8

    // On: the same samples through a stage driven directly, settled over one pass first.
    for (const RecordSettings s : {RecordSettings{1.0f, 0.0f, true}, RecordSettings{0.2f, 0.6f, true}})
    {
        TapeRecordStage display;
        const auto drawn = zeqtest::pathPoints(magneticWaveformCurve(s, w, h, display));
        TapeRecordStage direct;
        // The sample rate follows the width, 201000 here. It has to equal the rate the drawing
        // uses, or the two stages would not agree sample by sample.
        direct.prepare(w * 1000.0);
        // With the noise silenced, the output depends on the input and the settings alone, which
        // the comparison of two separate stages needs.
        direct.setNoiseGain(0.0);
        direct.setHardness(5.0 - 4.0 * s.magneticHardness);
        direct.setResistance(static_cast<float>(100.0 * std::pow(10.0, 3.0 * s.hysteresis)));
        // The output of this pass is dropped; it just brings the stage's state to where the drawn
        // pass begins. Sample 804 is already at phase 4 pi, so starting again at 0 feeds the zero
        // crossing twice, and the drawing has to do the same to match. The constant is 4 pi
        // rounded to single precision.
        for (int i = 0; i < 805; ++i)
            direct.process(std::sin(0.25 * i * 12.566370964050293 / w));
        ASSERT_EQ(drawn.size(), 805u);
        for (int i = 0; i < 805; ++i)
        {
            const double out = direct.process(std::sin(0.25 * i * 12.566370964050293 / w));
            ASSERT_NEAR(drawn[static_cast<std::size_t>(i)].y, (h - 5) * (0.5 - 0.5 * out) + 2.5, 1e-4) << i;
        }
        // Drawing again gives the same picture: each drawing prepares the stage afresh.
        EXPECT_EQ(zeqtest::pathPoints(magneticWaveformCurve(s, w, h, display)), drawn);
    }
}

TEST(TapeResponseCurves, RecordStageMappings)
{
    EXPECT_DOUBLE_EQ(TapeRecordStage::hardnessFor(1.0f), 1.0);
    EXPECT_DOUBLE_EQ(TapeRecordStage::hardnessFor(0.0f), 5.0);
    // Hardness falls linearly as the setting rises, 5 - 4 x 0.25 = 4, so a setting of 1 gives the
    // smallest value.
    EXPECT_DOUBLE_EQ(TapeRecordStage::hardnessFor(0.25f), 4.0);
    EXPECT_DOUBLE_EQ(TapeRecordStage::resistanceFor(0.0f), 100.0);
    EXPECT_DOUBLE_EQ(TapeRecordStage::resistanceFor(1.0f), 100000.0);
    // The expected value is rounded to float first: 100 x 10^1.5 has no exact float, so the
    // unrounded double would fail this comparison. The two end values above are exact either way.
    EXPECT_DOUBLE_EQ(TapeRecordStage::resistanceFor(0.5f), static_cast<float>(100.0 * std::pow(10.0, 1.5)));
}

// ----- the displays ------------------------------------------------------------------------------------

class TapeResponseDisplays : public ::testing::Test
{
protected:
    // The displays are locals of the tests and hold on to the rig's proxy; as a fixture member the
    // rig outlives them.
    zeqtest::WendrelDisplayRig rig;
    const TapeParameterIds ids = wendrelTapeParameterIds();
};

TEST_F(TapeResponseDisplays, WatchTheProcessorsTapeParameters)
{
    MagneticWaveformDisplay magnetic(*rig.proxy, Path("/Wendrel"), ids);
    RecordResponseDisplay record(*rig.proxy, Path("/Wendrel"), ids);
    PlayHeadResponseDisplay playback(*rig.proxy, Path("/Wendrel"), ids);
    for (const RecordSettings s : {magnetic.getSettings(), record.getSettings()})
    {
        EXPECT_EQ(s.magneticHardness, 1.0f);
        EXPECT_EQ(s.hysteresis, 0.0f);
        EXPECT_TRUE(s.applyRecordHead);
    }
    const PlayHeadSettings p = playback.getSettings();
    // The processor keeps the head parameters in another form: they read back within rounding.
    EXPECT_NEAR(p.speed, 1.0f, 1e-6f);
    EXPECT_NEAR(p.spacing, 0.0f, 1e-6f);
    EXPECT_NEAR(p.thickness, 0.0f, 1e-6f);
    EXPECT_NEAR(p.azimuth, 0.0f, 1e-6f);
    EXPECT_NEAR(p.trackWidthRatio, 0.8f, 1e-6f);
    EXPECT_TRUE(p.applyPlayheadFilter);
    EXPECT_EQ(magnetic.getCurveColour(), juce::Colour(0xff6b82b2));
    EXPECT_EQ(record.getCurveColour(), juce::Colour(0xff6b82b2));
    EXPECT_EQ(playback.getCurveColour(), juce::Colour(0xffa45756));

    // The wait watches the record display alone. The waveform display is read straight after it
    // without a wait of its own, so the change must have reached both by then.
    ASSERT_TRUE(rig.set(P::Hysteresis, 0.4f, [&] { return record.getSettings().hysteresis == 0.4f; }));
    EXPECT_EQ(magnetic.getSettings().hysteresis, 0.4f);
    // Compared within a tolerance, since an exact match might never come for a head parameter that
    // is converted on the way and the wait would then fail.
    ASSERT_TRUE(rig.set(P::Thickness, 0.7f,
                        [&] { return std::fabs(playback.getSettings().thickness - 0.7f) < 1e-5f; }));
    ASSERT_TRUE(rig.setBool(P::ApplyPlayheadFilter, false,
                            [&] { return !playback.getSettings().applyPlayheadFilter; }));
}

TEST_F(TapeResponseDisplays, CurvesAreMadeOnlyWhenAParameterOrTheSizeChanges)
{
    RecordResponseDisplay record(*rig.proxy, Path("/Wendrel"), ids);
    PlayHeadResponseDisplay playback(*rig.proxy, Path("/Wendrel"), ids);
    record.setSize(201, 59);
    playback.setSize(225, 59);
    // The casts give the braced list one pointer type; two different display types would not
    // deduce.
    for (TapeResponseDisplay* d :
         {static_cast<TapeResponseDisplay*>(&record), static_cast<TapeResponseDisplay*>(&playback)})
    {
        zeqtest::renderComponent(*d);
        // The second rendering must reuse the curve of the first, which the count of 1 below
        // shows.
        zeqtest::renderComponent(*d);
        EXPECT_EQ(d->getCurveComputations(), 1);
        EXPECT_FALSE(d->isOpaque()); // only the curve is drawn: what lies behind shows
    }
    EXPECT_EQ(record.getCurve(), recordResponseCurve(record.getSettings(), 201, 59));
    EXPECT_EQ(playback.getCurve(), playHeadResponseCurve(playback.getSettings(), 225, 59));

    ASSERT_TRUE(
        rig.set(P::MagneticHardness, 0.3f, [&] { return record.getSettings().magneticHardness == 0.3f; }));
    // A new parameter value just marks the curve as out of date; several changes between two
    // paints then cost one computation.
    EXPECT_EQ(record.getCurveComputations(), 1); // not before it is painted
    EXPECT_EQ(playback.getCurveComputations(), 1);
    zeqtest::renderComponent(record);
    zeqtest::renderComponent(record);
    EXPECT_EQ(record.getCurveComputations(), 2);
    EXPECT_EQ(record.getCurve(), recordResponseCurve({0.3f, 0.0f, true}, 201, 59));
    zeqtest::renderComponent(playback);
    EXPECT_EQ(playback.getCurveComputations(), 1); // it shows no record parameter

    record.setSize(150, 59);
    zeqtest::renderComponent(record);
    // Three in all: the first paint, the new hardness and the new width.
    EXPECT_EQ(record.getCurveComputations(), 3);
}

TEST_F(TapeResponseDisplays, UnboundDisplaysDrawTheirZeroLines)
{
    // No processor answers to this path, so the settings stay at their switched-off state and the
    // curves are those of the bypassed stages.
    RecordResponseDisplay record(*rig.proxy, Path("/Missing"), ids);
    PlayHeadResponseDisplay playback(*rig.proxy, Path("/Missing"), ids);
    MagneticWaveformDisplay magnetic(*rig.proxy, Path("/Missing"), ids);
    record.setSize(201, 59);
    playback.setSize(225, 59);
    magnetic.setSize(201, 59);
    EXPECT_FALSE(record.getSettings().applyRecordHead);
    // Nothing has been painted yet, so asking for the curve has to be enough to build it. A flat
    // line has bounds of no height, and their centre is its level.
    const auto recordBounds = record.getCurve().getBounds();
    EXPECT_NEAR(recordBounds.getCentreY(), 2.5f + 54.0f * 2.0f / 9.0f, 1e-3f);
    EXPECT_NEAR(playback.getCurve().getBounds().getCentreY(), 2.5f + 54.0f * 0.25f, 1e-3f);
    EXPECT_NEAR(magnetic.getCurve().getBounds().getY(), 2.5f, 0.01f); // the clean sine
    EXPECT_NEAR(magnetic.getCurve().getBounds().getBottom(), 56.5f, 0.01f);

    // Stroked 2 pixels wide in its colour, with nothing else around.
    const juce::Image image = zeqtest::renderComponent(record);
    // The line lies at y = 14.5 and is 2 pixels wide, so it covers 13.5 to 15.5 and fills row 14
    // completely. Setting the alpha to 1 limits the comparison to the colour itself.
    EXPECT_EQ(image.getPixelAt(100, 14).withAlpha(1.0f), juce::Colour(0xff6b82b2));
    EXPECT_EQ(image.getPixelAt(100, 40).getAlpha(), 0);
}
