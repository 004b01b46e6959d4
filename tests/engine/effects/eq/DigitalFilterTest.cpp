/*
 * Tests a multi-channel filter by measuring its response and comparing it with Butterworth closed
 * forms, and by calling its static cutoff and magnitude helpers. Parameter changes reach the audio
 * at the next render, where the new design goes into the sections of each channel, at once on a
 * fresh state or after a voice start and otherwise by a glide. A voice start stores the note, but
 * the cutoff follows it at the next design, so those tests start the voice first and then change a
 * parameter.
 */
#include "engine/effects/eq/DigitalFilter.h"

#include "EqTestSupport.h"

#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

using State = DigitalFilter::State;

// |H| of the second-order Butterworth low pass at fc through the prewarped bilinear map.
double butterworthLowPass(double hz, double fc, double rate, int order = 2)
{
    // Returns a linear magnitude, not dB. At hz = fc, x is 1 and the result is √0.5 for any order,
    // which is why -3.01 dB marks the cutoff in the tests below.
    const double x = std::tan(M_PI * hz / rate) / std::tan(M_PI * fc / rate);
    return 1.0 / std::sqrt(1.0 + std::pow(x, 2 * order));
}

double gainDb(FilterUnderTest& t, double hz, unsigned channel = 0)
{
    return db(t.response(hz, channel));
}

EngineEvent noteEvent(int note)
{
    // 144 is 0x90, the MIDI note-on status; data1 carries the key and data2 the velocity.
    EngineEvent e;
    e.type = 144;
    e.data1 = note;
    e.data2 = 100;
    return e;
}

String floatText(const char* name, float v)
{
    // A default element serves both to look up the id and as the context for the text.
    DigitalFilter f;
    const unsigned id = f.getParameterIdByName(name);
    return ParameterRegistry::instance().findFloat(id).valueToText(&f, v);
}

} // namespace

TEST(DigitalFilter, DefaultsAreASecondOrderButterworthLowPassAt1kHzOnEveryChannel)
{
    FilterUnderTest t("DigitalFilter", {}, 44100.0f, 3);
    EXPECT_EQ(readValue(*t.element, "Type"), 0.0);
    EXPECT_EQ(readValue(*t.element, "Slope"), 1.0);
    EXPECT_EQ(readValue(*t.element, "Freq"), 1000.0);
    EXPECT_FLOAT_EQ(static_cast<float>(*readValue(*t.element, "Q")), 0.70710677f);
    for (unsigned c = 0; c < 3; ++c)
        for (double hz : {200.0, 1000.0, 3000.0})
            EXPECT_NEAR(gainDb(t, hz, c), 20.0 * std::log10(butterworthLowPass(hz, 1000, 44100)), 0.01) << c << " " << hz;
}

TEST(DigitalFilter, SpreadMovesTheStereoCutoffsApartAndLeavesThreeChannelsAlone)
{
    FilterUnderTest stereo("DigitalFilter", {{"Spread", 24}}, 48000.0f, 2);
    // The spread is split in half: 24 semitones move the left cutoff down an octave to 500 Hz and
    // the right one up an octave to 2000 Hz.
    EXPECT_NEAR(gainDb(stereo, 500, 0), -3.01, 0.01);
    EXPECT_NEAR(gainDb(stereo, 2000, 1), -3.01, 0.01);
    EXPECT_NEAR(gainDb(stereo, 1000, 0), 20.0 * std::log10(butterworthLowPass(1000, 500, 48000)), 0.01);
    FilterUnderTest three("DigitalFilter", {{"Spread", 24}}, 48000.0f, 3);
    for (unsigned c = 0; c < 3; ++c)
        EXPECT_NEAR(gainDb(three, 1000, c), -3.01, 0.01) << c;
    // Six channels: left and right pairs move, the centre pair stays.
    FilterUnderTest six("DigitalFilter", {{"Spread", -24}}, 48000.0f, 6);
    // A negative spread reverses the directions: channel 0 goes up to 2000 Hz, channel 5 down to
    // 500 Hz, and channel 2 keeps 1000 Hz.
    EXPECT_NEAR(gainDb(six, 2000, 0), -3.01, 0.01);
    EXPECT_NEAR(gainDb(six, 1000, 2), -3.01, 0.01);
    EXPECT_NEAR(gainDb(six, 500, 5), -3.01, 0.01);
}

TEST(DigitalFilter, SpreadValueTexts)
{
    EXPECT_EQ(floatText("Spread", 0.0f), String("None"));
    EXPECT_EQ(floatText("Spread", 12.5f), String("12.50 Semi"));
    EXPECT_EQ(floatText("Spread", -1.0f), String("-1.00 Semi"));
    // Below one semitone in either direction the text changes to cents: 0.25 * 100 = 25. Exactly
    // -1 is still written in semitones.
    EXPECT_EQ(floatText("Spread", 0.25f), String("25 Cents"));
    EXPECT_EQ(floatText("Spread", -0.5f), String("-50 Cents"));
    EXPECT_EQ(floatText("Bandwidth", 1.5f), String("1.50 Oct"));
}

TEST(DigitalFilter, KeyTrackingFollowsTheLastNoteUpAndDown)
{
    for (float tracking : {1.0f, -1.0f})
    {
        FilterUnderTest t("DigitalFilter", {{"KeyTracking", tracking}}, 44100.0f, 1);
        t.element->startVoice(t.rig.context, noteEvent(72));
        // A voice start alone designs nothing: the note moves the cutoff at the next design.
        EXPECT_EQ(sharedStateOf<State>(*t.element).note, 72.0f);
        // Writing Q, even with its default value, asks for a new design, and that design picks up
        // the stored note. Note 72 is an octave above 60: 2000 Hz with tracking 1, 500 Hz with -1.
        applyValues(*t.element, {{"Q", 0.70710677}});
        const double moved = tracking > 0 ? 2000.0 : 500.0;
        EXPECT_NEAR(gainDb(t, moved), -3.01, 0.01) << tracking;
        EXPECT_EQ(DigitalFilter::channelCutoff(sharedStateOf<State>(*t.element), 1, 0), static_cast<float>(moved));
    }
    // Freq 10 with the note 36 asks for 2.5 Hz and designs at 10 Hz.
    DigitalFilter f;
    State s(&f);
    s.freq = 10.0f;
    s.keyTracking = 1.0f;
    s.note = 36.0f;
    // Note 36 is two octaves below 60, so 10 / 4 = 2.5 Hz is raised to the lower limit of 10 Hz.
    EXPECT_EQ(DigitalFilter::channelCutoff(s, 1, 0), 10.0f);
}

// At 32 kHz a 22 kHz cutoff lies above half the rate; the design is asked for just below it and
// stays a stable low pass that lets the audio band through.
TEST(DigitalFilter, ACutoffAboveHalfTheRateGivesAStableLowPass)
{
    // Slope 1 is second order and slope 2 third order, so cascades with and without a first-order
    // section are both tried.
    for (int slope : {0, 1, 2, 7})
    {
        FilterUnderTest t("DigitalFilter", {{"Freq", 22000}, {"Slope", slope}}, 32000.0f, 1);
        const Channels out = t.rig.render(benchNoise(1, 32000, 3), {});
        float peak = 0.0f;
        for (float v : out[0])
        {
            // Needed before the peak is taken: std::max(peak, NaN) returns peak, so a NaN would
            // pass unnoticed.
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 20.0f) << slope;
        EXPECT_NEAR(gainDb(t, 1000), 0.0, 0.05) << slope;
        // a2 is the product of a section's two poles; for a complex pair it is the squared radius,
        // which has to stay below 1 for the filter to be stable.
        for (const BiquadCoeffs& c : sharedStateOf<State>(*t.element).design)
            EXPECT_LT(c.a2, 1.0);
    }
}

// From 18 to 24 dB the first-order section goes at once and the response is the fourth-order one.
TEST(DigitalFilter, AnOddToEvenSlopeChangeDropsTheFirstOrderSection)
{
    FilterUnderTest t("DigitalFilter", {{"Slope", 2}}, 44100.0f, 1);
    EXPECT_NEAR(gainDb(t, 2000), 20.0 * std::log10(butterworthLowPass(2000, 1000, 44100, 3)), 0.01);
    EXPECT_TRUE(sharedStateOf<State>(*t.element).design.hasFirstOrder);
    applyValues(*t.element, {{"Slope", 3}});
    // At 2 kHz third order gives about -18.3 dB and fourth order about -24.3 dB, so a first-order
    // section left running would miss the 0.01 dB tolerance.
    EXPECT_NEAR(gainDb(t, 2000), 20.0 * std::log10(butterworthLowPass(2000, 1000, 44100, 4)), 0.01);
    EXPECT_FALSE(sharedStateOf<State>(*t.element).design.hasFirstOrder);
    // Fourth order is made of two biquads.
    EXPECT_EQ(sharedStateOf<State>(*t.element).design.size(), 2u);
}

// The first design of a state and the one after a voice start load at once; a later change glides.
TEST(DigitalFilter, ChangesGlideExceptOnAFreshStateAndAfterAVoiceStart)
{
    FilterUnderTest t("DigitalFilter", {}, 44100.0f, 1);
    t.rig.render(benchNoise(1, 64, 1), {});
    State& s = sharedStateOf<State>(*t.element);
    EXPECT_FALSE(s.channels[0].sections[0].isGliding());
    applyValues(*t.element, {{"Freq", 5000}});
    // Eight frames are too few for the glide to finish; the 4096 that follow are enough.
    t.rig.render(benchNoise(1, 8, 2), {});
    EXPECT_TRUE(s.channels[0].sections[0].isGliding());
    t.rig.render(benchNoise(1, 4096, 3), {});
    EXPECT_FALSE(s.channels[0].sections[0].isGliding());
    t.element->startVoice(t.rig.context, noteEvent(70));
    applyValues(*t.element, {{"Freq", 300}});
    t.rig.render(benchNoise(1, 8, 4), {});
    EXPECT_FALSE(s.channels[0].sections[0].isGliding());
    // The design has used up the request, so a later change glides again.
    EXPECT_FALSE(s.applyAtOnce);
}

TEST(DigitalFilter, ResetSilencesEverySectionAndKeepsTheDesign)
{
    FilterUnderTest t("DigitalFilter", {{"Type", 6}, {"Slope", 7}, {"Gain", 12}}, 44100.0f, 2);
    t.rig.render(benchNoise(2, 4096, 5), {});
    // Index 15 exists because this type and slope use at least sixteen sections; the last one of
    // the second channel stands for the others.
    const BiquadCoeffs before = sharedStateOf<State>(*t.element).channels[1].sections[15].getCoefficients();
    t.element->reset();
    const Channels out = t.rig.render(benchSilence(2, 256), {});
    for (const auto& ch : out)
        for (float v : ch)
            ASSERT_EQ(v, 0.0f);
    const BiquadCoeffs after = sharedStateOf<State>(*t.element).channels[1].sections[15].getCoefficients();
    EXPECT_EQ(before.b0, after.b0);
    EXPECT_EQ(before.a2, after.a2);
    // The peak still measures 12 dB without a parameter change: unlike the tone control's reset,
    // this one keeps the coefficients.
    EXPECT_NEAR(gainDb(t, 1000), 12.0, 0.05);
}

// The prototype magnitude matches every designed type at the Butterworth spread.
TEST(DigitalFilter, MagnitudeAtDescribesThePrototypes)
{
    EXPECT_NEAR(DigitalFilter::magnitudeAt(1000, 0, 2, 1000, 0.70710677, 0, 1), std::sqrt(0.5), 1e-6);
    // The root is √(1.25 - 2 + 1) = 0.5, so the expected magnitude at the cutoff is 2, the value
    // of Q.
    EXPECT_NEAR(DigitalFilter::magnitudeAt(1000, 1, 4, 1000, 2.0, 0, 1), 1.0 / std::sqrt(1.0 + 1.0 / 4 - 2.0 + 1.0), 1e-9);
    // Far below the cutoff type 4 shows its full gain, 10^(12/20) = 3.98; type 5 is checked far
    // above it, where -6 dB gives 0.501.
    EXPECT_NEAR(DigitalFilter::magnitudeAt(1e-3, 4, 4, 1000, 0.70710677, 12, 1), std::pow(10.0, 0.6), 1e-3);
    EXPECT_NEAR(DigitalFilter::magnitudeAt(1000, 6, 2, 1000, 0.70710677, 12, 1), std::pow(10.0, 0.6), 1e-4);
    EXPECT_NEAR(DigitalFilter::magnitudeAt(1e6, 5, 2, 1000, 0.70710677, -6, 1), std::pow(10.0, -0.3), 1e-3);
    // Type 3 has a null at its centre frequency, so an upper bound is checked instead of a ratio.
    EXPECT_LT(DigitalFilter::magnitudeAt(1000, 3, 2, 1000, 0.70710677, 0, 1), 1e-9);
}

TEST(DigitalFilter, FrequencyTextsBothWays)
{
    // Octaves are numbered so that A3 is 440 Hz and A4 is 880 Hz. 1000 Hz takes the name of its
    // nearest note, B4 at about 988 Hz.
    EXPECT_EQ(floatText("Freq", 440.0f), String("440.0 Hz (A3)"));
    EXPECT_EQ(floatText("Freq", 1000.0f), String("1.00 kHz (B4)"));
    EXPECT_EQ(floatText("Freq", 22000.0f), String("22.00 kHz"));
    DigitalFilter f;
    const auto& d = ParameterRegistry::instance().findFloat(f.getParameterIdByName("Freq"));
    struct Row
    {
        const char* text;
        float hz;
    };
    // Case and the space before the unit do not matter, a bare k means thousands, a plain number
    // is hertz, and note names use the same numbering as the display.
    const Row rows[] = {{"2.5 kHz", 2500.0f}, {"2.5KHZ", 2500.0f}, {"440 Hz", 440.0f}, {"3k", 3000.0f},
                        {"123.5", 123.5f}, {"A3", 440.0f}, {"A4", 880.0f}};
    for (const Row& r : rows)
    {
        // Starts at a value no row expects, so a parser that reports success without writing
        // fails.
        float v = -1.0f;
        EXPECT_TRUE(d.textToValue(&f, String(r.text), v)) << r.text;
        EXPECT_NEAR(v, r.hz, 1e-3f) << r.text;
    }
    float v = 7.0f;
    EXPECT_FALSE(d.textToValue(&f, String("loud"), v));
    // A valid unit does not rescue text without a number.
    EXPECT_FALSE(d.textToValue(&f, String("x kHz"), v));
}

// Prepared again for a wider bus, the new channels are designed too, without a parameter change.
TEST(DigitalFilter, ChannelsAddedByANewPrepareAreDesigned)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("DigitalFilter");
    ASSERT_NE(e, nullptr);
    applyValues(*e, {{"Slope", 7}, {"Freq", 500}});
    {
        BenchRig mono(*e, 48000.0f, 1, 512);
        // This render takes up the pending parameter change, so the second channel can get its
        // design only from the new prepare. The inner scope ends the mono rig before the stereo
        // one takes over the element.
        mono.render(benchNoise(1, 1024, 1), {});
    }
    BenchRig stereo(*e, 48000.0f, 2, 512);
    const std::complex<double> h = toneResponse(
        [&](float* b, std::size_t n)
        {
            const Channels out = stereo.render(Channels(2, std::vector<float>(b, b + n)), {});
            // Both channels receive the tone, but the result is read from channel 1, which the
            // mono rig never had.
            std::copy(out[1].begin(), out[1].end(), b);
        },
        500.0 / 48000.0, 16384, 8192);
    EXPECT_NEAR(db(h), -3.01, 0.01);
}
