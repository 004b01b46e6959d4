/*
 * Checks how a response gets from a pool, a file or a plain array into a convolution engine, and
 * what that engine does to sound. The usual order is format, then response, then a check that an
 * engine exists, since later calls reach through the engine pointer. Output is compared with a
 * directly computed convolution, or with the response read back by sending an impulse. Other tests
 * feed input that gives no engine or leaves the present one in place: odd rates, failed loads,
 * missing samples, an empty response.
 */
#include "engine/convolver/ImpulseResponseConvolver.h"

#include "tests/support/TempFolder.h"
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include "tests/support/DirectConvolution.h"
#include "tests/support/TestSignals.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace zeq
{
namespace
{

using Status = ImpulseResponseSample::Status;
using zeqtest::noise;

// A stand-in for the sample pool: paths it knows load, "bad" ones fail to read, others are absent.
struct FakePool
{
    std::map<std::string, ImpulseResponseSample> files;
    int loads = 0;

    ImpulseResponseLoader loader()
    {
        // Captures the pool by pointer, so the pool must outlive any convolver that holds the
        // loader; the tests declare the pool first.
        return [this](const Path& path)
        {
            ++loads;
            const std::string key(path.toStdString());
            auto it = files.find(key);
            if (it != files.end())
                return it->second;
            ImpulseResponseSample s;
            // rfind with position 0 can match only at the start, so this is a prefix test:
            // "bad/unreadable.wav" gives NotLoaded, "nowhere.wav" gives NoSample.
            s.status = key.rfind("bad", 0) == 0 ? Status::NotLoaded : Status::NoSample;
            return s;
        };
    }

    void add(const std::string& path, std::vector<float> frames, double rate, std::uint32_t channels = 1)
    {
        ImpulseResponseSample s;
        s.status = Status::Loaded;
        // The values are interleaved, so 40 of them in 2 channels make 20 frames. The size has to
        // be read before frames is moved from below.
        s.frameCount = static_cast<std::uint32_t>(frames.size() / channels);
        s.channelCount = channels;
        s.frames = std::move(frames);
        s.sampleRate = rate;
        files[path] = std::move(s);
    }
};

TEST(ImpulseResponseConvolver, FullScaleSingleSampleIsAUnitImpulse)
{
    FakePool pool;
    pool.add("$Resource/resource/fir/one.wav", {1.0f}, 48000.0);
    ImpulseResponseConvolver c(pool.loader());
    c.setFormat(48000.0f, 2);
    c.load(Path("$Resource/resource/fir/one.wav"), true);
    ASSERT_TRUE(c.getEngine());
    const std::vector<float> left = noise(2000, 1), right = noise(2000, 2);
    std::vector<float> outLeft(2000), outRight(2000);
    const float* in[] = {left.data(), right.data()};
    float* out[] = {outLeft.data(), outRight.data()};
    // A lone 1.0 already has unit energy, so normalising leaves it alone. The exact comparison
    // below also shows that no delay is added.
    c.process(out, in, 2000);
    EXPECT_EQ(outLeft, left);
    EXPECT_EQ(outRight, right);
}

// The engine's response, measured by sending it a unit impulse.
std::vector<float> measuredResponse(ImpulseResponseConvolver& c)
{
    // Needs an engine, so callers assert one first. The 8 extra samples let the output run past
    // the response's end.
    const std::uint32_t length = c.getEngine()->getIrLength() + 8;
    std::vector<float> x(length, 0.0f);
    x[0] = 1.0f;
    std::vector<float> y(x.size(), 0.0f);
    // The same pointers twice, so the function serves one channel or two.
    const float* in[] = {x.data(), x.data()};
    float* out[] = {y.data(), y.data()};
    // Clears what earlier input left behind, which would otherwise ring on into the measurement.
    c.reset();
    c.process(out, in, length);
    return y;
}

// The response's gain in dB at frequency f.
double gainDbAt(const std::vector<float>& h, double f, double rate)
{
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n)
    {
        const double w = 2.0 * 3.141592653589793 * f * double(n) / rate;
        re += h[n] * std::cos(w);
        im -= h[n] * std::sin(w);
    }
    // The sum is a power, hence 10 and not 20 before the logarithm: a response of the single value
    // 0.5 gives 10 x log10(0.25), about -6 dB.
    return 10.0 * std::log10(re * re + im * im);
}

// A response sounds the same at every rate: normalised, it has unit energy at its own rate and
// the same gain at every frequency both rates hold, its first sample kept; not normalised, it
// keeps its gains as the file has them.
TEST(ImpulseResponseConvolver, AResponseKeepsItsLevelAndGainsAtEveryRate)
{
    // A loudspeaker's shape: a few resonances, decaying at their own rates, set going by a cone
    // that takes a few samples to move.
    std::vector<float> ir(2205, 0.0f);
    // Each row is a frequency in Hz, a decay length in samples at 44100 Hz, and a level. The
    // frequencies stay below 22050 Hz, half the file's rate.
    constexpr double modes[][3] = {{180.0, 600.0, 0.3}, {1800.0, 90.0, 0.6}, {7000.0, 25.0, 0.8}, {13000.0, 9.0, 0.5}};
    for (std::size_t i = 0; i < ir.size(); ++i)
        for (const auto& m : modes)
            ir[i] += static_cast<float>(m[2] * std::exp(-double(i) / m[1]) *
                                        std::sin(2.0 * 3.141592653589793 * m[0] * double(i) / 44100.0) *
                                        std::pow(1.0 - std::exp(-double(i) / 4.0), 2.0));
    double energy = 0.0;
    for (float v : ir)
        energy += double(v) * v;
    FakePool pool;
    pool.add("speaker.wav", ir, 44100.0);
    constexpr double frequencies[] = {100.0, 1000.0, 4000.0, 10000.0, 16000.0};
    for (const bool normalise : {true, false})
    {
        ImpulseResponseConvolver own(pool.loader());
        own.setFormat(44100.0f, 1);
        own.load(Path("speaker.wav"), normalise);
        ASSERT_TRUE(own.getEngine());
        // Measured at the file's own rate; the other rates below are judged against this.
        const std::vector<float> reference = measuredResponse(own);
        double ownEnergy = 0.0;
        for (float v : reference)
            ownEnergy += double(v) * v;
        // The tolerance is relative, since the energy of the response as it is can be far from 1.
        EXPECT_NEAR(ownEnergy, normalise ? 1.0 : energy, 1e-4 * ownEnergy) << normalise;
        for (const double rate : {48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
        {
            SCOPED_TRACE(testing::Message() << rate << (normalise ? " normalised" : " as it is"));
            ImpulseResponseConvolver c(pool.loader());
            c.setFormat(static_cast<float>(rate), 1);
            c.load(Path("speaker.wav"), normalise);
            ASSERT_TRUE(c.getEngine());
            // The length grows with the rate, so the duration stays the same: at 88200 Hz the
            // engine holds about twice as many samples.
            EXPECT_NEAR(double(c.getEngine()->getIrLength()) / double(own.getEngine()->getIrLength()),
                        rate / 44100.0, 0.01);
            const std::vector<float> h = measuredResponse(c);
            // Each response is measured with its own rate, so f means the same pitch on both
            // sides.
            for (const double f : frequencies)
                EXPECT_NEAR(gainDbAt(h, f, rate), gainDbAt(reference, f, 44100.0), 0.05) << f;
            // It starts where the file's response starts.
            const auto onset = [](const std::vector<float>& r)
            {
                const float largest = std::abs(*std::max_element(r.begin(), r.end(), [](float x, float y)
                                                                 { return std::abs(x) < std::abs(y); }));
                // The onset is the first sample above 30 percent of the largest magnitude, which
                // passes over small ripple ahead of the attack.
                return double(std::find_if(r.begin(), r.end(), [&](float v) { return std::abs(v) > 0.3f * largest; }) -
                              r.begin());
            };
            // Allows one sample of the file's rate either way: at 88200 Hz the onset index
            // doubles, give or take 2.
            EXPECT_NEAR(onset(h), onset(reference) * rate / 44100.0, rate / 44100.0);
        }
    }
}

// Rates a damaged header claims: one no sound is recorded at gives no response (it would grow
// without bound), and one whose ratio to the host's has no small terms converts as its nearest
// hundreds of hertz, quickly and to the length its own rate gives.
TEST(ImpulseResponseConvolver, ARateOfADamagedHeaderGivesNoResponseOrConvertsAsItsNeighbour)
{
    const std::vector<float> ir = noise(4000, 6);
    // 1.0e6f + 1.0f is exactly 1000001, as a float holds whole numbers up to 16777216 without
    // rounding.
    for (const float rate : {1.0f, 999.0f, 1.0e6f + 1.0f, 1.9e9f})
    {
        ImpulseResponseConvolver c;
        c.setFormat(48000.0f, 1);
        c.setImpulseResponse(ir.data(), static_cast<std::uint32_t>(ir.size()), rate, false);
        EXPECT_FALSE(c.getEngine()) << rate;
    }
    // Neither rate shares a factor with 48000. Taken as 44100 the first reduces to 160:147, and as
    // 768000 the second to 1:16.
    for (const float rate : {44101.0f, 767999.0f})
    {
        ImpulseResponseConvolver c;
        c.setFormat(48000.0f, 1);
        c.setImpulseResponse(ir.data(), static_cast<std::uint32_t>(ir.size()), rate, false);
        ASSERT_TRUE(c.getEngine()) << rate;
        // For 44101 the expected length is 4000 x 48000 / 44101, about 4354, and for 767999 about
        // 250. The tolerance is 40 samples in both cases.
        EXPECT_NEAR(double(c.getEngine()->getIrLength()), double(ir.size()) * 48000.0 / rate, 0.01 * ir.size())
            << rate;
    }
}

TEST(ImpulseResponseConvolver, ConvolvesEveryChannelWithTheOneResponse)
{
    const std::vector<float> ir = noise(10000, 4);
    ImpulseResponseConvolver c;
    c.setFormat(48000.0f, 2);
    c.setImpulseResponse(ir.data(), 10000, 48000.0f, false);
    ASSERT_TRUE(c.getEngine());
    EXPECT_EQ(c.getEngine()->getChannels(), 2u);
    EXPECT_EQ(c.getEngine()->getHeadLength(), 256u);
    EXPECT_EQ(c.getEngine()->getRingLength(), 8192u);
    std::vector<float> left(20000, 0.0f), right(20000, 0.0f);
    const std::vector<float> burst = noise(500, 5);
    std::copy(burst.begin(), burst.end(), left.begin());
    // The same burst 9000 samples later on the right, so history shared between the channels would
    // show up as an error.
    std::copy(burst.begin(), burst.end(), right.begin() + 9000);
    float* io[] = {left.data(), right.data()};
    // Copied before the call, because process writes its output over the input here.
    const std::vector<float> inLeft = left, inRight = right;
    c.process(io, io, 20000);
    EXPECT_LT(zeqtest::relativeError(left, zeqtest::directConvolution(inLeft, ir, 20000)), 1e-5);
    EXPECT_LT(zeqtest::relativeError(right, zeqtest::directConvolution(inRight, ir, 20000)), 1e-5);
}

TEST(ImpulseResponseConvolver, ALatencyGivesNoHeadAndTheResponseThatMuchLate)
{
    // A speaker-sized response against noise fed in blocks of uneven sizes.
    const std::vector<float> ir = noise(8640, 6);
    const std::vector<float> input = noise(24000, 7);
    for (std::uint32_t latency : {64u, 256u, 512u, 1024u})
    {
        SCOPED_TRACE(latency);
        ImpulseResponseConvolver c;
        c.setFormat(48000.0f, 2);
        // Set before the response, so that the engine built from it is planned for this latency.
        c.setLatency(latency);
        EXPECT_EQ(c.getLatency(), latency);
        c.setImpulseResponse(ir.data(), static_cast<std::uint32_t>(ir.size()), 48000.0f, false);
        ASSERT_TRUE(c.getEngine());
        EXPECT_EQ(c.getEngineLatency(), latency);
        // No head; segments from the latency's block size, doubling up to 2048, covering the
        // response from the latency on.
        EXPECT_FALSE(c.getEngine()->hasHead());
        const auto& plan = c.getEngine()->getPlan();
        ASSERT_FALSE(plan.empty());
        // Offsets count from the output's start, delay included, so the first segment sits at the
        // latency and not at 0.
        std::uint32_t covered = latency;
        for (std::size_t i = 0; i < plan.size(); ++i)
        {
            EXPECT_EQ(plan[i].kind, ConvolutionEngine::SegmentPlan::segment);
            EXPECT_EQ(plan[i].offset, covered);
            // For a latency of 512 the block sizes run 512, 1024, 2048 and then stay at 2048.
            EXPECT_EQ(plan[i].blockSize, std::min(latency << i, std::max(latency, 2048u)));
            covered += plan[i].length;
        }
        // With each offset equal to the sum so far, this total shows that the segments cover the
        // response without gap or overlap.
        EXPECT_EQ(covered, latency + ir.size());

        std::vector<float> left = input, right(input.size(), 0.0f);
        std::copy(input.begin(), input.begin() + 3000, right.begin() + 5000);
        const std::vector<float> inLeft = left, inRight = right;
        // Sizes below, above and out of step with the block sizes, so that block boundaries fall
        // in the middle of calls.
        const std::uint32_t sizes[] = {512, 100, 1, 777, 64, 2047, 13};
        for (std::uint32_t at = 0, k = 0; at < input.size(); ++k)
        {
            // The last piece is cut to what remains: six rounds of 3514 samples and five more
            // sizes leave 1462 of the 24000, so 2047 becomes 1462.
            const auto n = std::min<std::uint32_t>(sizes[k % 7], static_cast<std::uint32_t>(input.size()) - at);
            float* io[] = {left.data() + at, right.data() + at};
            c.process(io, io, n);
            at += n;
        }
        // Output t is the convolution at t - latency: nothing before it, then the direct sum.
        for (std::uint32_t t = 0; t < latency; ++t)
            ASSERT_EQ(left[t], 0.0f) << t;
        const std::size_t late = input.size() - latency;
        // Dropping the first latency samples lines the output up with the direct sum, which is
        // computed for just as many samples as are left.
        const std::vector<float> gotLeft(left.begin() + latency, left.end());
        const std::vector<float> gotRight(right.begin() + latency, right.end());
        EXPECT_LT(zeqtest::relativeError(gotLeft, zeqtest::directConvolution(inLeft, ir, late)), 1e-5);
        EXPECT_LT(zeqtest::relativeError(gotRight, zeqtest::directConvolution(inRight, ir, late)), 1e-5);
    }
}

TEST(ImpulseResponseConvolver, LatenciesThatAreNoPlanGiveZeroLatency)
{
    const std::vector<float> ir = noise(3000, 8);
    // 300 is not a power of two; 32 and 16384 are, and are still refused, so the size counts as
    // well. A refused value reads back as 0 at once, before a response is set.
    for (std::uint32_t latency : {0u, 32u, 300u, 16384u})
    {
        ImpulseResponseConvolver c;
        c.setFormat(48000.0f, 1);
        c.setLatency(latency);
        EXPECT_EQ(c.getLatency(), 0u) << latency;
        c.setImpulseResponse(ir.data(), static_cast<std::uint32_t>(ir.size()), 48000.0f, false);
        ASSERT_TRUE(c.getEngine());
        EXPECT_EQ(c.getEngineLatency(), 0u);
        EXPECT_TRUE(c.getEngine()->hasHead()) << latency;
    }
}

TEST(ImpulseResponseConvolver, WithoutAnEngineOutputsAreUntouched)
{
    ImpulseResponseConvolver c;
    EXPECT_EQ(c.getChannels(), 2);
    EXPECT_EQ(c.getSampleRate(), 0.0f);
    // The outputs start at 3 and the inputs at 1, so neither copying the input nor clearing the
    // output could pass for leaving it alone.
    std::vector<float> in(64, 1.0f), out(64, 3.0f);
    const float* ins[] = {in.data(), in.data()};
    float* outs[] = {out.data(), out.data()};
    c.process(outs, ins, 64);
    // Must be callable without an engine too.
    c.reset();
    EXPECT_EQ(out, std::vector<float>(64, 3.0f));
    // A file the pool cannot read.
    c.load(Path("anything.wav"), true);
    EXPECT_FALSE(c.getEngine());
}

TEST(ImpulseResponseConvolver, FailedLoadsKeepTheResponseAndMissingSamplesDropIt)
{
    FakePool pool;
    pool.add("good.wav", noise(3000, 6), 48000.0);
    ImpulseResponseConvolver c(pool.loader());
    c.setFormat(48000.0f, 2);
    c.load(Path("good.wav"), true);
    // Holding this reference keeps the first engine alive, so a newly built one cannot turn up at
    // the same address and make the comparisons below pass.
    const std::shared_ptr<ConvolutionEngine> first = c.getEngine();
    ASSERT_TRUE(first);

    c.load(Path("bad/unreadable.wav"), true);
    EXPECT_EQ(c.getEngine(), first);
    c.setLoader(nullptr);
    // The path is one the pool knows, so it is the absent loader that makes this load fail.
    c.load(Path("good.wav"), true);
    EXPECT_EQ(c.getEngine(), first);

    c.setLoader(pool.loader());
    c.load(Path("nowhere.wav"), true);
    EXPECT_FALSE(c.getEngine());

    // An empty response leaves no engine either.
    c.load(Path("good.wav"), true);
    // Loaded again so that the empty response has an engine to drop.
    ASSERT_TRUE(c.getEngine());
    c.setImpulseResponse(nullptr, 0, 48000.0f, true);
    EXPECT_FALSE(c.getEngine());
}

TEST(ImpulseResponseConvolver, SeveralChannelsAreMixedToOne)
{
    // Left a click at 0, right a click at 10: the mono response holds half of each.
    std::vector<float> frames(2 * 20, 0.0f);
    frames[0] = 1.0f;
    // Frame 10, channel 1 of interleaved stereo is index 2 x 10 + 1 = 21. Mixed down, the frame
    // becomes (0 + 1) / 2 = 0.5.
    frames[2 * 10 + 1] = 1.0f;
    FakePool pool;
    pool.add("stereo.wav", frames, 48000.0, 2);
    ImpulseResponseConvolver c(pool.loader());
    c.setFormat(48000.0f, 1);
    // Not normalised, since scaling to unit energy would hide the halves that the mix leaves.
    c.load(Path("stereo.wav"), false);
    ASSERT_TRUE(c.getEngine());
    EXPECT_EQ(c.getEngine()->getIrLength(), 20u);
    std::vector<float> x(40, 0.0f);
    x[0] = 1.0f;
    const float* in = x.data();
    std::vector<float> y(40);
    float* out = y.data();
    c.process(&out, &in, 40);
    for (std::size_t i = 0; i < y.size(); ++i)
        EXPECT_NEAR(y[i], i == 0 || i == 10 ? 0.5f : 0.0f, 1e-7) << i;

    // A frame count beyond the values handed over is never trusted.
    ImpulseResponseSample lying;
    lying.status = Status::Loaded;
    lying.frames = {1.0f, 0.5f};
    lying.frameCount = 1000;
    lying.sampleRate = 48000.0;
    ImpulseResponseConvolver d([lying](const Path&) { return lying; });
    d.setFormat(48000.0f, 1);
    d.load(Path("x"), false);
    ASSERT_TRUE(d.getEngine());
    // Two values were handed over, so the length is 2 and not the claimed 1000.
    EXPECT_EQ(d.getEngine()->getIrLength(), 2u);
}

TEST(ImpulseResponseConvolver, ValuesThatAreNotFiniteReadAsSilence)
{
    std::vector<float> ir = noise(600, 7);
    ir[3] = std::numeric_limits<float>::quiet_NaN();
    ir[400] = -std::numeric_limits<float>::infinity();
    ImpulseResponseConvolver c;
    c.setFormat(44100.0f, 1);
    // The rates differ and normalising is on, so the bad values would meet both the conversion and
    // the energy sum. A single NaN in that sum would spoil the scale, and with it every sample.
    c.setImpulseResponse(ir.data(), 600, 48000.0f, true);
    ASSERT_TRUE(c.getEngine());
    std::vector<float> x = noise(3000, 8);
    float* io = x.data();
    c.process(&io, &io, 3000);
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); }));
}

} // namespace
} // namespace zeq

namespace zeq
{
namespace
{

TEST(ImpulseResponseConvolver, DefaultLoaderReadsTheFileThroughTheSamplePool)
{
    // Done before the load below, which names its file by an absolute path on a drive.
    VFSHolder::instance()->mountDrives();
    const juce::File folder = zeq::test::makeUniqueTempFolder("zeq-ir");
    ASSERT_TRUE(folder.isDirectory());
    const juce::File file = folder.getChildFile("room.wav");
    const std::vector<float> response = {0.5f, -0.25f, 0.125f};
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    // A float format stores the three values exactly, so rounding to integers adds no error to the
    // comparison.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    // Counts frames, not values; with one channel the two are the same.
    sf_writef_float(out, response.data(), static_cast<sf_count_t>(response.size()));
    // Must come before the load: closing completes the header and flushes the data to disk.
    sf_close(out);

    ImpulseResponseConvolver c;
    c.setFormat(48000.0f, 1);
    c.load(Path(file.getFullPathName().toRawUTF8()), false);
    ASSERT_TRUE(c.getEngine());
    std::vector<float> x(16, 0.0f), y(16, 0.0f);
    x[0] = 1.0f;
    const float* in[] = {x.data()};
    float* outs[] = {y.data()};
    c.process(outs, in, 16);
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_NEAR(y[i], i < response.size() ? response[i] : 0.0f, 1e-6f) << i;

    // A file that disappears keeps the response it gave.
    const std::shared_ptr<ConvolutionEngine> engine = c.getEngine();
    ASSERT_TRUE(file.deleteFile());
    // Through the default loader an absent file leaves the engine in place, as NotLoaded does with
    // the fake pool; there, NoSample is what drops it.
    c.load(Path(folder.getChildFile("gone.wav").getFullPathName().toRawUTF8()), false);
    EXPECT_EQ(c.getEngine(), engine);
    folder.deleteRecursively();
}

} // namespace
} // namespace zeq
