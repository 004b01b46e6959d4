/*
 * Checks the OnePole low-pass and high-pass against the exponential pole formula, the exact
 * first-order response and a recursion run here in double. The helpers supply the expected pole,
 * response and samples, and the tests compare them with the element's state or its rendered
 * output. Widths of one, two and three channels are used because stereo and per-channel processing
 * take different paths that have to agree. The stored output is what links one render to the next,
 * so the last two tests follow it through a mode change and through silence.
 */
#include "engine/effects/filters/OnePole.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;
using namespace zeqtest;

namespace
{

OnePole::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<OnePole::State&>(*e.getProcessingSharedState());
}

double expectedPole(double rate, double freq, double tracking = 0.0, double note = 60.0)
{
    // Note 60 leaves the cutoff alone, and with tracking 1 each 12 semitones double it. The limit
    // comes after tracking: 1000 Hz at note 72 becomes 2000 Hz, which at 44100 Hz gives a pole of
    // about 0.752.
    const double f = std::min(freq * std::pow(2.0, (note - 60.0) * tracking / 12.0), 0.5 * rate);
    return std::exp(-2.0 * M_PI * f / rate);
}

std::complex<double> lowPass(double f, double p)
{
    // Here f is in cycles per sample, so callers divide by the rate first. At f = 0 the delay
    // factor is 1 and the quotient is exactly 1.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f);
    return (1.0 - p) / (1.0 - p * z1);
}

// y[n] = y[n-1] + (x[n] - y[n-1])(1 - p) in double, with the mode switching at the given frame.
std::vector<double> simulate(const std::vector<float>& x, double p, bool highFirst, bool highThen, std::size_t at)
{
    std::vector<double> out(x.size());
    double y = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // The low-pass output is updated in both modes, and the high-pass is just the input minus
        // it. A mode change therefore goes on from the same y without a restart.
        y += (x[i] - y) * (1.0 - p);
        const bool high = i < at ? highFirst : highThen;
        out[i] = high ? x[i] - y : y;
    }
    return out;
}

} // namespace

TEST(OnePole, ThePoleFollowsTheTrackedCutoffUpToHalfTheRate)
{
    struct Row
    {
        float rate, freq, tracking;
        int note;
    };
    // In the last row 36 semitones would take 20000 Hz to 160000 Hz, and the limit brings it to
    // 22050 Hz.
    const Row rows[] = {
        {44100, 1000, 0, 60},  {48000, 20, 0, 60},     {96000, 5000, 0, 60}, {44100, 1000, 1, 72},
        {44100, 1000, 1, 48},  {44100, 1000, 0.5f, 84}, // the same 2000 Hz
        {32000, 20000, 0, 60}, {44100, 20000, 1, 96},   // both limited to half the rate
    };
    for (const Row& r : rows)
    {
        FilterUnderTest t("OnePole", {{"Freq", r.freq}, {"KeyTracking", r.tracking}}, r.rate, 1);
        EngineEvent on{};
        // 144 is 0x90, the MIDI note-on status, with the note number in data1.
        on.type = 144;
        on.data1 = r.note;
        t.element->startVoice(t.rig.context, on);
        // One frame is enough to bring the pole up to date; it is read from the state right after.
        t.rig.render(benchSilence(1, 1), {});
        EXPECT_NEAR(stateOf(*t.element).pole, expectedPole(r.rate, r.freq, r.tracking, r.note), 1e-6)
            << r.rate << " " << r.freq << " " << r.note;
    }
    // 20000 Hz at 32000 Hz is taken as 16000 Hz: the pole is e^-pi.
    FilterUnderTest capped("OnePole", {{"Freq", 20000}}, 32000.0f, 2);
    capped.rig.render(benchSilence(2, 1), {});
    EXPECT_NEAR(stateOf(*capped.element).pole, std::exp(-M_PI), 1e-6);
}

TEST(OnePole, LowPassSettlesAtOneAndHighPassAtZero)
{
    for (unsigned width : {1u, 2u, 3u})
        for (float freq : {20.0f, 1000.0f, 20000.0f})
        {
            // In single precision a slow pole stops creeping within (1 - p) / 2 ulp of the input.
            FilterUnderTest low("OnePole", {{"Freq", freq}}, 44100.0f, width);
            // At 20 Hz, 1 - p is about 0.00285, so the creeping stops roughly 1e-5 short of 1,
            // well within the tolerance.
            EXPECT_NEAR(low.settle(1.0f, 44100, width - 1), 1.0f, 1e-4) << freq << " on " << width;
            FilterUnderTest high("OnePole", {{"Mode", 1}, {"Freq", freq}}, 44100.0f, width);
            EXPECT_NEAR(high.settle(1.0f, 44100, width - 1), 0.0f, 1e-4) << freq << " on " << width;
        }
}

TEST(OnePole, ResponsesAreTheFirstOrderSections)
{
    const double at[] = {50.0, 500.0, 1000.0, 2000.0, 8000.0, 15000.0};
    for (int mode : {0, 1})
        for (unsigned width : {1u, 2u, 3u})
        {
            FilterUnderTest t("OnePole", {{"Mode", mode}, {"Freq", 1000}}, 44100.0f, width);
            const double p = expectedPole(44100.0, 1000.0);
            for (double hz : at)
            {
                const std::complex<double> low = lowPass(hz / 44100.0, p);
                // The low-pass is subtracted from 1 as a complex number, before taking the
                // magnitude. Near the cutoff both magnitudes are about 0.7, which 1 - |low| would
                // miss.
                const double expected = std::abs(mode == 0 ? low : 1.0 - low);
                EXPECT_NEAR(std::abs(t.response(hz, width - 1)), expected, 1e-3)
                    << "mode " << mode << " at " << hz << " Hz on " << width;
            }
        }
}

TEST(OnePole, StereoAndPerChannelPathsAgreeAndKeepTheirOutputsThroughAModeChange)
{
    const std::vector<float> x = benchNoise(1, 2051, 31)[0];
    const double p = expectedPole(48000.0, 700.0);
    // Each channel gets the same input, so one simulated signal serves all widths. The mode
    // switches at frame 1027, where the second render begins.
    const std::vector<double> expected = simulate(x, p, false, true, 1027);
    for (unsigned width : {1u, 2u, 3u})
    {
        FilterUnderTest t("OnePole", {{"Freq", 700}}, 48000.0f, width);
        // Uneven block sizes, down to a single frame, would show a stored output that is lost or
        // shifted at a block border.
        const unsigned blocks[] = {7, 32, 1, 512};
        const Channels a = t.rig.render(Channels(width, std::vector<float>(x.begin(), x.begin() + 1027)), blocks);
        t.element->setIntParameter(OnePole::modeId(), 1);
        const Channels b = t.rig.render(Channels(width, std::vector<float>(x.begin() + 1027, x.end())), blocks);
        for (unsigned c = 0; c < width; ++c)
        {
            for (std::size_t i = 0; i < a[c].size(); ++i)
                ASSERT_NEAR(a[c][i], expected[i], 1e-5) << width << " channels, frame " << i;
            for (std::size_t i = 0; i < b[c].size(); ++i)
                ASSERT_NEAR(b[c][i], expected[1027 + i], 1e-5) << width << " channels, frame " << 1027 + i;
        }
    }
}

TEST(OnePole, SilenceStopsItAtOnceAndTheStoredOutputWaits)
{
    for (unsigned width : {1u, 2u})
    {
        FilterUnderTest t("OnePole", {{"Freq", 100}}, 44100.0f, width);
        EXPECT_EQ(t.element->getTailLength(), 0);
        EXPECT_NEAR(t.settle(1.0f, 44100, 0), 1.0f, 1e-5);
        t.rig.render(benchSilence(width, 2048), {}, true);
        EXPECT_TRUE(t.element->isSilentMode());
        // Sound returns: the low-pass starts from the output it had, not from a decayed one.
        const Channels out = t.rig.render(benchSilence(width, 1), {});
        // With zero input the first output is p times the stored 1, about 0.986. Had the filter
        // run on through the 2048 silent frames, it would be near 2e-13.
        EXPECT_NEAR(out[0][0], expectedPole(44100.0, 100.0), 1e-5) << width;
    }
}
