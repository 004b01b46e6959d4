/*
 * Checks the stored cabinet impulse responses and the microphone delay line. The table tests
 * compare entries and lookups with a separate list of sample counts. The loading tests go through
 * response(), which fills a vector at a chosen rate, and levelDb(), which measures that vector at
 * one frequency, so replacing a stored response means meeting the lengths and levels set here. The
 * delay line tests feed blocks in place and compare them with the input shifted by whole samples,
 * also after a change of delay, a clear and a restart.
 */
#include "engine/dsp/cabinets/BoxModels.h"
#include "engine/dsp/cabinets/MicDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <string>
#include <vector>

namespace zeq
{
namespace
{

constexpr double kPi = 3.141592653589793;

// Sample counts by model (row) and microphone (column), kept apart from the table under test so
// that a changed response shows up as a mismatch.
const std::uint32_t kLengths[15][3] = {
    {880, 1321, 1320}, {676, 1117, 1116}, {600, 1041, 1040}, {880, 1321, 1320}, {1114, 1555, 1554},
    {688, 1129, 1128}, {814, 1255, 1254}, {1294, 1735, 1734}, {852, 1293, 1292}, {111, 552, 552},
    {1094, 1535, 1534}, {600, 1041, 1040}, {882, 1323, 1322}, {1513, 1954, 1954}, {882, 1323, 1322},
};

// Level in dB of a response at a frequency.
double levelDb(const std::vector<float>& h, double hz, double rate = 44100.0)
{
    // One bin of a Fourier sum: z turns by a fixed angle per sample, which saves an exponential
    // for each. The sum is not divided by the length, so a single sample of 1.0 reads 0 dB at
    // every frequency.
    std::complex<double> acc = 0.0;
    const std::complex<double> step = std::exp(std::complex<double>(0.0, -2.0 * kPi * hz / rate));
    std::complex<double> z = 1.0;
    for (float v : h)
    {
        acc += static_cast<double>(v) * z;
        z *= step;
    }
    return 20.0 * std::log10(std::abs(acc) + 1e-12);
}

std::vector<float> response(int model, int mic, double rate = 44100.0)
{
    std::vector<float> h;
    loadBoxModel(h, rate, model, mic);
    return h;
}

TEST(BoxModels, TableHoldsEveryModelAndMicrophone)
{
    for (int m = 0; m < kBoxModels; ++m)
        for (int mic = 0; mic < kBoxModelMicrophones; ++mic)
        {
            // The table is flat with three microphones per model: model 9, microphone 1 is entry
            // 28, named Model9.dat1.
            const BoxModelEntry& e = kBoxModelTable[m * 3 + mic];
            EXPECT_EQ(std::string(e.name), "Model" + std::to_string(m) + ".dat" + std::to_string(mic));
            EXPECT_EQ(e.byteSize, 2 * kLengths[m][mic]) << e.name;
            const BoxModelData d = findBoxModelData(m, mic);
            EXPECT_EQ(d.count, kLengths[m][mic]);
            EXPECT_EQ(d.samples, e.samples);
        }
    // One entry past the counted ones ends the table with a null name, so the array must stay one
    // longer than kBoxModelEntries.
    EXPECT_EQ(kBoxModelTable[kBoxModelEntries].name, nullptr);
}

TEST(BoxModels, UnknownModelOrMicrophoneGivesTheFirstResponse)
{
    // One bad index is enough: model 4 with microphone -2 gives entry 0, not model 4's own first
    // response.
    for (auto [m, mic] : {std::pair{15, 0}, std::pair{0, 3}, std::pair{-1, 1}, std::pair{4, -2}})
    {
        const BoxModelData d = findBoxModelData(m, mic);
        EXPECT_EQ(d.samples, kBoxModelTable[0].samples) << m << " " << mic;
        EXPECT_EQ(d.count, 880u);
    }
}

TEST(BoxModels, LoadAtTheTableRateConvertsTheSamples)
{
    const std::vector<float> h = response(9, 0);
    ASSERT_EQ(h.size(), 111u);
    const BoxModelData d = findBoxModelData(9, 0);
    // Nothing is resampled at 44100 Hz, so the 16-bit values divided by 32768 must match exactly.
    for (std::size_t i = 0; i < h.size(); ++i)
        ASSERT_EQ(h[i], d.samples[i] / 32768.0f);
}

// Resampled, a response keeps its length in time and its summed gain.
TEST(BoxModels, LoadAtOtherRatesKeepsDurationAndGain)
{
    struct Case
    {
        int model, mic;
        double rate;
    };
    for (const Case& c : {Case{9, 0, 88200.0}, Case{0, 1, 48000.0}, Case{13, 2, 96000.0}, Case{4, 0, 22050.0}})
    {
        const std::vector<float> base = response(c.model, c.mic);
        const std::vector<float> h = response(c.model, c.mic, c.rate);
        // 111 samples at 88200 Hz should become 222, and 1321 at 48000 Hz about 1437.8; two
        // samples of slack cover the rounding.
        const double expected = base.size() * c.rate / 44100.0;
        EXPECT_NEAR(static_cast<double>(h.size()), expected, 2.0) << c.model << " at " << c.rate;
        const double sum0 = std::accumulate(base.begin(), base.end(), 0.0);
        const double sum1 = std::accumulate(h.begin(), h.end(), 0.0);
        // Positive and negative samples can nearly cancel in the plain sum, so the tolerance is
        // taken from the sum of magnitudes. Keeping the sum at twice the rate means that each
        // sample has to come out about half as large.
        double scale = 0.0;
        for (float v : base)
            scale += std::fabs(v);
        EXPECT_NEAR(sum1, sum0, 0.02 * scale) << c.model << " at " << c.rate;
        // The same level in the pass band.
        EXPECT_NEAR(levelDb(h, 1000.0, c.rate), levelDb(base, 1000.0), 0.5) << c.model << " at " << c.rate;
    }
    // Starts filled, so an early return that left the old contents in place would be noticed.
    std::vector<float> h(5, 1.0f);
    loadBoxModel(h, -1.0, 0, 0);
    EXPECT_TRUE(h.empty());
}

// Every response is a finished signal: finite, not clipping, louder at its start than its end,
// its loudest frequency near full level.
TEST(BoxModels, ResponsesAreWellFormed)
{
    for (int m = 0; m < kBoxModels; ++m)
        for (int mic = 0; mic < kBoxModelMicrophones; ++mic)
        {
            const std::vector<float> h = response(m, mic);
            float peak = 0.0f;
            for (float v : h)
                peak = std::max(peak, std::fabs(v));
            EXPECT_GT(peak, 0.02f) << m << "/" << mic;
            EXPECT_LT(peak, 0.99f) << m << "/" << mic;
            EXPECT_LT(std::fabs(h.back()), 0.002f) << m << "/" << mic;
            double best = -1e9;
            for (double hz = 40.0; hz < 16000.0; hz *= 1.005)
                best = std::max(best, levelDb(h, hz));
            EXPECT_GT(best, -3.0) << m << "/" << mic;
            EXPECT_LT(best, -0.9) << m << "/" << mic;
        }
}

// Loudspeakers roll off at both ends; the bass cabinet reaches lowest and the radio is a narrow band.
TEST(BoxModels, ResponsesAreShapedLikeTheirCabinets)
{
    for (int m = 0; m <= 8; ++m)
    {
        const std::vector<float> h = response(m, 0);
        EXPECT_GT(levelDb(h, 2000.0), levelDb(h, 14000.0) + 20.0) << m;
        EXPECT_GT(levelDb(h, 1000.0), levelDb(h, 30.0) + 3.0) << m;
    }
    const std::vector<float> bass = response(4, 0), radio = response(9, 0), combo = response(1, 0);
    EXPECT_GT(levelDb(bass, 50.0), levelDb(combo, 50.0) + 10.0);
    EXPECT_LT(levelDb(bass, 6400.0), levelDb(combo, 6400.0) - 10.0);
    EXPECT_GT(levelDb(radio, 900.0), levelDb(radio, 100.0) + 20.0);
    EXPECT_GT(levelDb(radio, 900.0), levelDb(radio, 10000.0) + 20.0);
    // The ribbon is darker than the dynamic microphone on every amplifier cabinet.
    for (int m = 0; m <= 8; ++m)
        EXPECT_LT(levelDb(response(m, 2), 7000.0), levelDb(response(m, 0), 7000.0)) << m;
}

TEST(MicDelayLine, SizeAndDelayLimits)
{
    // 10 ms at 48 kHz is 480 samples; the ring has one more because the current sample and the one
    // 480 back must both be held.
    MicDelayLine line(48000.0f, 10.0f);
    EXPECT_EQ(line.getLength(), 481u);
    EXPECT_EQ(line.getDelaySamples(), 0u);
    line.setDelayMs(12.0f);
    EXPECT_EQ(line.getDelayMs(), 10.0f);
    EXPECT_EQ(line.getDelaySamples(), 480u);
    line.setDelayMs(-3.0f);
    EXPECT_EQ(line.getDelayMs(), 0.0f);
    EXPECT_EQ(line.getDelaySamples(), 0u);
    line.setDelayMs(1.01f); // 48.48 samples
    EXPECT_EQ(line.getDelaySamples(), 48u);
    // NaN is ignored and the last delay stays, unlike out-of-range numbers, which are held to the
    // limits.
    line.setDelayMs(std::nanf(""));
    EXPECT_EQ(line.getDelayMs(), 1.01f);

    const MicDelayLine odd(44100.0f, 0.0f);
    EXPECT_EQ(odd.getLength(), 1u);
    const MicDelayLine bad(44100.0f, std::nanf(""));
    EXPECT_EQ(bad.getLength(), 1u);
}

TEST(MicDelayLine, DelaysByWholeSamples)
{
    for (float ms : {0.0f, 0.1f, 2.5f, 10.0f})
    {
        MicDelayLine line(48000.0f, 10.0f);
        line.setDelayMs(ms);
        const std::uint32_t d = line.getDelaySamples();
        std::vector<float> x(2000);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(i + 1);
        std::vector<float> y = x;
        // Blocks of 97 do not divide the 481-sample ring, so the wrap falls at different places
        // within the blocks; the last block has only 60 samples.
        for (std::size_t i = 0; i < y.size(); i += 97)
            line.process(static_cast<std::uint32_t>(std::min<std::size_t>(97, y.size() - i)), y.data() + i);
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_EQ(y[i], i < d ? 0.0f : x[i - d]) << ms << " " << i;
    }
}

TEST(MicDelayLine, SameDelayIsIgnoredAndChangesAreImmediate)
{
    // At 1000 Hz a millisecond is one sample, so the delays can be read off the values.
    MicDelayLine line(1000.0f, 20.0f);
    line.setDelayMs(5.0f);
    std::vector<float> x = {1, 2, 3, 4, 5, 6, 7, 8};
    line.process(8, x.data());
    EXPECT_EQ(x, (std::vector<float>{0, 0, 0, 0, 0, 1, 2, 3}));
    line.setDelayMs(5.0f); // unchanged: the running read goes on
    std::vector<float> y = {9, 10};
    line.process(2, y.data());
    EXPECT_EQ(y, (std::vector<float>{4, 5}));
    // The read jumps at once: two behind the eleventh sample is 9, so 6 to 8 never come out.
    line.setDelayMs(2.0f);
    std::vector<float> z = {11, 12, 13};
    line.process(3, z.data());
    EXPECT_EQ(z, (std::vector<float>{9, 10, 11}));
}

TEST(MicDelayLine, ClearDropsWhatWaitsToBeRead)
{
    MicDelayLine line(48000.0f, 10.0f);
    line.setDelayMs(5.0f);
    std::vector<float> loud(1000, 0.9f);
    line.process(1000, loud.data());
    // Without it the last 240 loud samples would come out at the start of the quiet block.
    line.clear();
    std::vector<float> quiet(1000, 0.0f);
    line.process(1000, quiet.data());
    for (float v : quiet)
        ASSERT_EQ(v, 0.0f);
}

TEST(MicDelayLine, ARestartedLineReadsAsANewOneWhateverItsDelayBecomes)
{
    // Full of a loud signal, then started over: its delay moving back past what was written
    // since reads silence, as in a new line, and once round the ring the samples written.
    MicDelayLine used(48000.0f, 10.0f);
    used.setDelayMs(7.0f);
    std::vector<float> loud(2000);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = 0.5f + 0.001f * static_cast<float>(i % 97);
    used.process(static_cast<std::uint32_t>(loud.size()), loud.data());
    used.restart();
    MicDelayLine fresh(48000.0f, 10.0f);
    EXPECT_EQ(used.getDelaySamples(), fresh.getDelaySamples());
    const auto play = [](MicDelayLine& line)
    {
        std::vector<float> out;
        // Delays of 96, 432, 0 and 480 samples over blocks of 300. The second block begins reading
        // 132 samples before anything written since the restart, which is where leftovers of the
        // loud signal would appear; they would be positive, while the new samples are all
        // negative.
        for (float ms : {2.0f, 9.0f, 0.0f, 10.0f})
        {
            line.setDelayMs(ms);
            std::vector<float> block(300);
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = -0.25f + 0.002f * static_cast<float>((out.size() + i) % 53);
            line.process(static_cast<std::uint32_t>(block.size()), block.data());
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    const std::vector<float> fromUsed = play(used);
    const std::vector<float> fromFresh = play(fresh);
    ASSERT_EQ(fromUsed.size(), fromFresh.size());
    for (std::size_t i = 0; i < fromUsed.size(); ++i)
        ASSERT_EQ(fromUsed[i], fromFresh[i]) << "at " << i;
}

} // namespace
} // namespace zeq
