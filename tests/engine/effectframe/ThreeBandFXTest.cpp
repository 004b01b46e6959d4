/*
 * Checks a frame that splits a signal at two crossover frequencies, runs a chain on each of the
 * three bands and adds them up again. Test tones and noise go through the effect block by block,
 * and the measured responses are compared with ones computed from the same Butterworth designs.
 * Gains of 0 or 1 in the bands isolate one of them. Further tests move, cross or overshoot the
 * crossovers, read older attribute names and change parameters from a second thread while blocks
 * are rendered.
 */
#include "FrameTestElements.h"

#include "engine/dsp/filters/Butterworth.h"
#include "engine/parameters/ParameterMapper.h"

#include <gtest/gtest.h>

#include "tests/support/FilterResponses.h"
#include "tests/support/TestSignals.h"
#include "tests/support/ToneResponse.h"

#include <tinyxml2.h>

#include <cmath>
#include <complex>
#include <atomic>
#include <limits>
#include <thread>

namespace zeq
{
namespace
{

using cd = std::complex<double>;
using test::FrameGain;
using test::TestBus;
using zeqtest::decibels;

// A three-band effect whose bands are plain gains (1 unless changed), as a limiter or a
// mastering chain would put processors there.
class TestBands : public ThreeBandFX
{
public:
    TestBands() : ThreeBandFX(String("TestBands"), String("Bands"))
    {
        for (std::size_t b = 0; b < 3; ++b)
        {
            bands[b] = new FrameGain(1.0f, b == 0 ? "Low" : (b == 1 ? "Mid" : "High"));
            addToBand(b, bands[b]);
        }
    }
    FrameGain* bands[3] = {};
};

// The frame as the engine drives it, block by block over one channel of its own.
struct Rig
{
    explicit Rig(float rate, std::uint32_t block = 512, std::uint32_t channels = 1)
        : bus(channels, block), fx(std::make_unique<TestBands>()), frames(block)
    {
        fx->prepareTree(rate, static_cast<int>(block));
        fx->setBus(0, &bus.bus);
    }
    ~Rig() { fx.reset(); }

    // Runs a whole signal through, frames at a time, in place.
    void run(float* x, std::size_t n)
    {
        // Channel 0 alone is fed and read back. The filters keep their history from block to block
        // and from one call to the next, and the last block may be shorter than the others.
        for (std::size_t done = 0; done < n; done += frames)
        {
            const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(frames, n - done));
            std::copy(x + done, x + done + count, bus.samples[0].begin());
            bus.sounding(count);
            fx->render(context, count);
            context.endBlock(count);
            std::copy(bus.samples[0].begin(), bus.samples[0].begin() + count, x + done);
        }
    }
    // The frequency is in cycles per sample, so callers divide Hz by the sample rate. Nothing here
    // resets the filters, so a tone starts on what the previous one left in them.
    cd response(double f)
    {
        return zeqtest::toneResponse([this](float* x, std::size_t n) { run(x, n); }, f, 16384, 8192);
    }

    RenderContext context;
    TestBus bus;
    std::unique_ptr<TestBands> fx;
    std::uint32_t frames;
};

// What the crossover split designs for crossovers lo and hi (Hz) at fs, per band, scaled.
cd expectedBand(int band, double lo, double hi, double fs, double f)
{
    // Clamps to half the sample rate, normalises and then sorts: 30000 Hz at fs = 22050 becomes
    // 11025 / 22050 = 0.5. With crossed values such as 3000 and 500 the low-pass sits at 500 and
    // the high-pass at 3000.
    const double a = std::min(lo, 0.5 * fs) / fs, b = std::min(hi, 0.5 * fs) / fs;
    const double f1 = std::min(a, b), f2 = std::max(a, b);
    if (band == 0)
    {
        const ButterworthDesign d = designButterworth(ButterworthLowPass, f1, f1);
        // Squaring the complex response stands for two passes through the same filter: the
        // magnitude is squared and the phase doubled. The gain correction applies once, after both
        // passes.
        return d.gainCorrection * std::pow(zeqtest::designResponse(d, f), 2);
    }
    if (band == 1)
    {
        // Tests the values as given, before clamping and sorting, because the sorted pair no
        // longer shows that they crossed. The negated form also returns 0 when they are equal.
        if (!(hi > lo))
            return 0.0;
        const ButterworthDesign d = designButterworth(ButterworthBandPass, f1, f2);
        return d.gainCorrection * std::pow(zeqtest::designResponse(d, f), 2);
    }
    const ButterworthDesign d = designButterworth(ButterworthHighPass, f2, f2);
    return d.gainCorrection * std::pow(zeqtest::designResponse(d, f), 2);
}

TEST(ThreeBandFX, ParametersAndTheirDescriptions)
{
    const ParameterDescription<float>& low = ParameterRegistry::instance().findFloat(ThreeBandFX::lowMidFreqId());
    const ParameterDescription<float>& high = ParameterRegistry::instance().findFloat(ThreeBandFX::midHighFreqId());
    EXPECT_EQ(low.name, "LowMidFreq");
    EXPECT_EQ(low.displayName, "Low/Mid Freq");
    EXPECT_EQ(low.defaultValue, 250.0f);
    EXPECT_EQ(high.name, "MidHighFreq");
    EXPECT_EQ(high.displayName, "Mid/High Freq");
    EXPECT_EQ(high.defaultValue, 2000.0f);
    for (const ParameterDescription<float>* d : {&low, &high})
    {
        EXPECT_EQ(d->minimum, 20.0f);
        EXPECT_EQ(d->maximum, 20000.0f);
        EXPECT_EQ(d->unit, Hertz);
        EXPECT_EQ(d->displayOption, static_cast<int>(Hertz));
        EXPECT_EQ(d->modulationResolution, 32);
        EXPECT_FALSE(d->smoothed);
        EXPECT_TRUE(d->isModulable());
        EXPECT_TRUE(d->isSaved());
        EXPECT_NE(dynamic_cast<LogMapper*>(d->mapper.get()), nullptr);
    }

    TestBands fx;
    EXPECT_EQ(fx.toParameterId(Element::genericParameterId(0)), ThreeBandFX::lowMidFreqId());
    EXPECT_EQ(fx.toParameterId(Element::genericParameterId(1)), ThreeBandFX::midHighFreqId());
    // The effect has two parameters of its own here, so generic id 2 has nothing to map to and
    // comes back unchanged.
    EXPECT_EQ(fx.toParameterId(Element::genericParameterId(2)), Element::genericParameterId(2));
    EXPECT_EQ(fx.getFloatParameter(Element::genericParameterId(0)), 250.0f);
    EXPECT_EQ(fx.chainCount(), 3u);
}

TEST(ThreeBandFX, BandsSumToANearlyFlatResponseAtEveryRate)
{
    // The squared Butterworth bands do not reconstruct exactly: with the crossovers three octaves
    // apart the sum stays within -0.4 .. +0.8 dB (it matches the designed bands to 0.01 dB).
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
    {
        Rig rig(rate);
        // The highest tone, 9000 Hz, is still below half of the lowest rate, 22050 / 2 = 11025, so
        // one list serves all the rates.
        for (double hz : {30.0, 100.0, 250.0, 600.0, 1000.0, 2000.0, 5000.0, 9000.0})
        {
            const double f = hz / rate;
            const cd got = rig.response(f);
            // The bands are added as complex numbers, since they overlap near the crossovers and
            // their phases decide how they combine there.
            const cd want = expectedBand(0, 250, 2000, rate, f) + expectedBand(1, 250, 2000, rate, f) +
                            expectedBand(2, 250, 2000, rate, f);
            EXPECT_NEAR(decibels(got), decibels(want), 0.01) << rate << " " << hz;
            // Taking the angle of the ratio avoids a false jump of a full turn when both phases
            // lie near plus or minus pi.
            EXPECT_NEAR(std::arg(got / want), 0.0, 2e-3) << rate << " " << hz;
            EXPECT_GT(decibels(got), -0.4) << rate << " " << hz;
            EXPECT_LT(decibels(got), 0.8) << rate << " " << hz;
        }
    }
}

TEST(ThreeBandFX, EachBandIsItsSquaredButterworthResponse)
{
    for (int band = 0; band < 3; ++band)
    {
        Rig rig(48000.0f);
        // Setting the other two gains to 0 leaves a single band in the sum.
        for (int other = 0; other < 3; ++other)
            rig.fx->bands[other]->setFloatParameter(test::frameTestIds().gain, other == band ? 1.0f : 0.0f);
        for (double hz : {60.0, 250.0, 700.0, 2000.0, 8000.0})
        {
            const double f = hz / 48000.0;
            const cd got = rig.response(f);
            const cd want = expectedBand(band, 250, 2000, 48000, f);
            // The tolerance has a fixed and a relative part: about 1.1e-3 where the band passes,
            // and close to 1e-4 where it blocks and a relative limit alone would be too tight.
            EXPECT_NEAR(std::abs(got), std::abs(want), 1e-4 + 1e-3 * std::abs(want)) << band << " " << hz;
        }
        // Unity at its reference frequency.
        const double reference = band == 0 ? 20.0 : (band == 1 ? 0.5 * (250.0 + 2000.0) : 22000.0);
        // Tests the reference function itself and not the effect. The mid band is evaluated at the
        // arithmetic mean, (250 + 2000) / 2 = 1125 Hz.
        EXPECT_NEAR(std::abs(expectedBand(band, 250, 2000, 48000, reference / 48000.0)), 1.0, 0.03) << band;
    }
}

TEST(ThreeBandFX, MidBandIsSilentWhenTheCrossoversMeetOrCross)
{
    Rig rig(48000.0f);
    rig.fx->setFloatParameter(ThreeBandFX::lowMidFreqId(), 3000.0f);
    rig.fx->setFloatParameter(ThreeBandFX::midHighFreqId(), 500.0f);
    // Crossed values are stored as set; the sorting affects the filter design only.
    EXPECT_EQ(rig.fx->getFloatParameter(ThreeBandFX::lowMidFreqId()), 3000.0f);
    // With the low and high bands muted, whatever is left in the output comes from the mid band.
    rig.fx->bands[0]->setFloatParameter(test::frameTestIds().gain, 0.0f);
    rig.fx->bands[2]->setFloatParameter(test::frameTestIds().gain, 0.0f);
    for (double hz : {500.0, 1200.0, 3000.0})
        EXPECT_LT(std::abs(rig.response(hz / 48000.0)), 1e-6) << hz;

    // The low band is the low-pass at the smaller value, the high band the high-pass at the larger.
    rig.fx->bands[0]->setFloatParameter(test::frameTestIds().gain, 1.0f);
    for (double hz : {200.0, 500.0, 1000.0})
        EXPECT_NEAR(std::abs(rig.response(hz / 48000.0)), std::abs(expectedBand(0, 3000, 500, 48000, hz / 48000.0)),
                    1e-3)
            << hz;
    rig.fx->bands[0]->setFloatParameter(test::frameTestIds().gain, 0.0f);
    rig.fx->bands[2]->setFloatParameter(test::frameTestIds().gain, 1.0f);
    for (double hz : {2000.0, 3000.0, 6000.0})
        EXPECT_NEAR(std::abs(rig.response(hz / 48000.0)), std::abs(expectedBand(2, 3000, 500, 48000, hz / 48000.0)),
                    1e-3)
            << hz;
}

TEST(ThreeBandFX, CrossoversBeyondNyquistAreDesignedInsideButKeptAsSet)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Half the rate is 11025 Hz here. The pairs put both crossovers above it, one above it, both
    // exactly on it, both at or below zero, and one at NaN.
    for (auto [lo, hi] : std::vector<std::pair<float, float>>{{30000.0f, 40000.0f}, {5000.0f, 22050.0f},
                                                              {11025.0f, 11025.0f}, {0.0f, -10.0f}, {nan, 1000.0f}})
    {
        Rig rig(22050.0f);
        rig.fx->setFloatParameter(ThreeBandFX::lowMidFreqId(), lo);
        rig.fx->setFloatParameter(ThreeBandFX::midHighFreqId(), hi);
        const float stored = rig.fx->getFloatParameter(ThreeBandFX::lowMidFreqId());
        // NaN compares unequal to itself, so that pair needs its own test for having been stored
        // as set.
        EXPECT_TRUE(stored == lo || (std::isnan(stored) && std::isnan(lo)));
        // One second of noise gives an unstable filter time to grow past the limit of 10.
        std::vector<float> x = zeqtest::noise(22050, 6);
        rig.run(x.data(), x.size());
        for (float v : x)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 10.0f) << lo << " " << hi;
    }
}

TEST(ThreeBandFX, CrossoversSetBeforePreparingAreDesignedByPrepare)
{
    TestBus bus(2, 256);
    TestBands fx;
    fx.setFloatParameter(ThreeBandFX::lowMidFreqId(), 400.0f);
    // The pointer is taken before preparing and used afterwards, so the test also relies on the
    // shared state staying the same object.
    auto* state = dynamic_cast<ThreeBandFXState*>(fx.getSharedState());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->lowMidFreq, 400.0f);
    // The frequency is stored at once, but no filters exist until the effect has been prepared and
    // given its bus.
    EXPECT_TRUE(state->lowFilters.empty());
    fx.prepareTree(48000.0f, 256);
    fx.setBus(0, &bus.bus);
    ASSERT_EQ(state->lowFilters.size(), 2u);
    ASSERT_EQ(state->midFilters2.size(), 2u);
    // The design frequency is the 400 Hz set before preparing, so the default of 250 must not have
    // been designed instead.
    const ButterworthDesign want = designButterworth(ButterworthLowPass, 400.0 / 48000.0, 400.0 / 48000.0);
    const BiquadTaps taps = butterworthSectionTaps(want);
    EXPECT_DOUBLE_EQ(state->lowFilters[0]->getTaps()[0], taps.b0);
    EXPECT_DOUBLE_EQ(state->lowFilters[1]->getTaps()[10], taps.a1);
    EXPECT_FLOAT_EQ(state->lowGain, static_cast<float>(want.gainCorrection));
    fx.setBus(0, nullptr);
}

TEST(ThreeBandFX, MovingACrossoverKeepsTheFilterHistory)
{
    // A moved crossover continues the running signal: the block after the change starts where the
    // unchanged filter would have gone (no reset to silence).
    Rig moved(48000.0f, 256), still(48000.0f, 256);
    std::vector<float> x = zeqtest::noise(2048, 8);
    std::vector<float> a = x, b = x;
    // Two identical effects get the same first 1024 samples, four full blocks, so their filter
    // histories match when one crossover moves.
    moved.run(a.data(), 1024);
    still.run(b.data(), 1024);
    moved.fx->changeFloatParameter(ThreeBandFX::lowMidFreqId(), 251.0f, true);
    moved.run(a.data() + 1024, 1024);
    still.run(b.data() + 1024, 1024);
    // Only the first 16 samples after the change are compared. A shift from 250 to 251 Hz hardly
    // shows there, whereas cleared filters would give a clear step.
    for (std::size_t i = 1024; i < 1040; ++i)
        EXPECT_NEAR(a[i], b[i], 0.01f) << i;
    EXPECT_EQ(dynamic_cast<ThreeBandFXState*>(moved.fx->getSharedState())->lowMidFreq, 251.0f);
}

TEST(ThreeBandFX, LegacyBandAttributesAreRead)
{
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* node = doc.NewElement("TestBands");
    node->SetAttribute("Name", "Bands");
    node->SetAttribute("Band1_2", "500");
    node->SetAttribute("Band2_3", "4000");
    doc.InsertEndChild(node);

    TestBands legacy;
    // The second argument selects the format: -1 reads Band1_2 and Band2_3, while 0 ignores them
    // and leaves the defaults, as the second effect shows.
    EXPECT_TRUE(legacy.readAttributes(*node, -1));
    EXPECT_EQ(legacy.getFloatParameter(ThreeBandFX::lowMidFreqId()), 500.0f);
    EXPECT_EQ(legacy.getFloatParameter(ThreeBandFX::midHighFreqId()), 4000.0f);

    TestBands current;
    EXPECT_TRUE(current.readAttributes(*node, 0));
    EXPECT_EQ(current.getFloatParameter(ThreeBandFX::lowMidFreqId()), 250.0f);
    EXPECT_EQ(current.getFloatParameter(ThreeBandFX::midHighFreqId()), 2000.0f);

    node->SetAttribute("Band1_2", "loud");
    node->DeleteAttribute("Band2_3");
    TestBands broken;
    // An unreadable number and a missing attribute both leave the default in place, and reading
    // still reports success.
    EXPECT_TRUE(broken.readAttributes(*node, -1));
    EXPECT_EQ(broken.getFloatParameter(ThreeBandFX::lowMidFreqId()), 250.0f);
    EXPECT_EQ(broken.getFloatParameter(ThreeBandFX::midHighFreqId()), 2000.0f);
}

TEST(ThreeBandFX, StereoChannelsAreSplitSeparately)
{
    Rig rig(44100.0f, 128, 2);
    for (int b = 0; b < 3; ++b)
        rig.fx->bands[b]->setFloatParameter(test::frameTestIds().gain, b == 2 ? 1.0f : 0.0f);
    rig.bus.samples[0].assign(128, 1.0f); // DC: nothing of it in the high band
    const std::vector<float> x = zeqtest::noise(128, 9);
    std::copy(x.begin(), x.end(), rig.bus.samples[1].begin());
    // The loop renders by hand because run feeds channel 0 alone. The constant is written again
    // for each block since rendering replaces it, and 40 blocks of 128 samples, about 0.12 s, let
    // the filters settle. Channel 1 is not refilled, so its noise passes the high band 40 times
    // and must still have some energy left.
    for (int k = 0; k < 40; ++k)
    {
        rig.bus.samples[0].assign(128, 1.0f);
        rig.bus.sounding(128);
        rig.fx->render(rig.context, 128);
        rig.context.endBlock(128);
    }
    EXPECT_LT(std::fabs(rig.bus.samples[0][127]), 1e-4f);
    float energy = 0.0f;
    for (float v : rig.bus.samples[1])
        energy += v * v;
    EXPECT_GT(energy, 0.0f);
}

} // namespace
} // namespace zeq

namespace zeq
{
namespace
{

// One thread queues crossover changes while another renders. The audio thread alone touches the
// bus buffers during that time, and results cross between the threads through atomics or after the
// joins.
TEST(ThreeBandFXConcurrent, CrossoverAutomationWhileTheAudioThreadRenders)
{
    TestBus bus(2, 64);
    TestBands fx;
    fx.prepareTree(48000.0f, 64);
    fx.setBus(0, &bus.bus);
    std::atomic<int> changes{0};
    std::atomic<bool> finite{true};

    std::thread automation(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                // The ranges 100 to 499 and 1000 to 1899 do not overlap, so the crossovers never
                // swap and the mid band stays in use.
                fx.changeFloatParameter(ThreeBandFX::lowMidFreqId(), 100.0f + static_cast<float>(i % 400), true);
                fx.changeFloatParameter(ThreeBandFX::midHighFreqId(), 1000.0f + static_cast<float>(i % 900), true);
                changes.fetch_add(1);
                std::this_thread::yield();
            }
        });
    std::thread audio(
        [&]
        {
            RenderContext context;
            const std::vector<float> x = zeqtest::noise(64, 11);
            // Renders at least 500 blocks and goes on until the changes are finished, so both
            // threads overlap throughout. The 2000 here must not exceed the count in the other
            // loop, or this one would never end.
            for (int b = 0; b < 500 || changes.load() < 2000; ++b)
            {
                for (auto& channel : bus.samples)
                    std::copy(x.begin(), x.end(), channel.begin());
                bus.sounding(64);
                fx.render(context, 64);
                context.endBlock(64);
                for (const auto& channel : bus.samples)
                    for (float v : channel)
                        if (!std::isfinite(v))
                            finite.store(false);
            }
        });
    automation.join();
    audio.join();
    EXPECT_TRUE(finite.load());
    // The last change has i = 1999, and 1999 % 400 = 399, so the parameter must read 499 whether
    // or not a later block picked it up.
    EXPECT_EQ(fx.getFloatParameter(ThreeBandFX::lowMidFreqId()), 100.0f + 1999 % 400);
    fx.setBus(0, nullptr);
}

} // namespace
} // namespace zeq
