// The optical levelling amplifier as an element: gain staging, mix, link modes, feeds.
#include "engine/effects/dynamics/LA2ACompProcessor.h"

#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "support/AllocationCounter.h"
#include "support/effectbench/EffectBench.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"
#include "utils/simd/SimdLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

constexpr double pi = 3.141592653589793;

struct Rig
{
    // Values are applied inside the initialiser of rig, before the bench takes the element. Keep
    // element declared first: it must exist before rig refers to it and must outlive it.
    explicit Rig(const BenchValues& values, unsigned width = 1, float rate = 48000.0f)
        : element(createEffect("LA2A")), rig((applyValues(*element, values), *element), rate, width, 512)
    {
    }

    LA2ACompProcessor& comp() { return *dynamic_cast<LA2ACompProcessor*>(element.get()); }
    LA2ACompProcessor::State& state()
    {
        return static_cast<LA2ACompProcessor::State&>(*element->getProcessingSharedState());
    }

    std::unique_ptr<BasicProcessingElement> element;
    BenchRig rig;
};

// The phase is computed from the frame index in double rather than accumulated, so long signals do
// not drift in frequency.
std::vector<float> sine(double amplitude, double frequency, double rate, unsigned frames)
{
    std::vector<float> s(frames);
    for (unsigned i = 0; i < frames; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * frequency * i / rate));
    return s;
}

// Starting at an offset leaves the settling part out of the measurement. An offset at or past the
// end gives 0.
double peakFrom(const std::vector<float>& s, std::size_t from)
{
    double p = 0.0;
    for (std::size_t i = from; i < s.size(); ++i)
        p = std::max(p, static_cast<double>(std::fabs(s[i])));
    return p;
}

// Returns the text a parameter shows for a value, without needing an element. An id with no int
// description gives "?", so a comparison fails with a message instead of dereferencing null.
std::string valueText(unsigned id, int v)
{
    const ParameterDescription<int>* d = ParameterRegistry::instance().findDescription<int>(id);
    return d != nullptr ? d->valueToText(nullptr, v).toStdString() : std::string("?");
}

} // namespace

TEST(LA2ACompProcessor, TubeOffPassesASmallToneAtUnity)
{
    Rig t({{"Tube", 0}}, 1, 48000.0f);
    const unsigned n = 48000;
    const Channels out = t.rig.render({sine(0.01, 1000.0, 48000.0, n)}, {});
    // Only the second half is measured, after the start has settled. At 48 frames per period the
    // crest of the sine falls on a sample, so the peak is not underestimated. The 0.2 dB limit
    // allows a factor of about 0.977 to 1.023.
    const double db = 20.0 * std::log10(peakFrom(out[0], n / 2) / 0.01);
    EXPECT_NEAR(db, 0.0, 0.2);
    std::printf("tube off, defaults: %.3f dB at 1 kHz\n", db);
}

TEST(LA2ACompProcessor, TubeOnAtTheDefaultsIsNearUnity)
{
    Rig t({}, 1, 48000.0f);
    const unsigned n = 48000;
    const Channels out = t.rig.render({sine(0.01, 1000.0, 48000.0, n)}, {});
    const double db = 20.0 * std::log10(peakFrom(out[0], n / 2) / 0.01);
    // A silent output would give the logarithm of 0, which is minus infinity, and a NaN sample is
    // skipped by the peak search; this line reports the infinite case plainly.
    EXPECT_TRUE(std::isfinite(db));
    EXPECT_NEAR(db, 0.0, 6.0);
    std::printf("tube on, defaults: %.3f dB at 1 kHz\n", db);
}

TEST(LA2ACompProcessor, MixZeroReturnsTheInputExactly)
{
    for (const int tube : {1, 0})
    {
        // Compression is set high so that even a small wet share would break the exact comparison
        // below.
        Rig t({{"Mix", 0}, {"Tube", tube}, {"Compression", 80}}, 2, 44100.0f);
        const Channels in = benchNoise(2, 8000, 7);
        const Channels out = t.rig.render(in, {});
        for (unsigned c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < in[c].size(); ++i)
                ASSERT_EQ(out[c][i], in[c][i]) << "tube " << tube << " channel " << c << " frame " << i;
        // The make-up stage still ran.
        if (tube == 1)
        {
            // The four circuit values are compared as one vector, so a change in any of them is
            // enough to show that the stage was solved although its output is mixed out.
            EXPECT_NE(Eigen::Vector4d(t.state().records[0].stage.circuit.x),
                      Eigen::Vector4d(LA2ATubeStage::startCharges[0], LA2ATubeStage::startCharges[1],
                                      LA2ATubeStage::startCharges[2], LA2ATubeStage::startCharges[3]));
        }
    }
}

TEST(LA2ACompProcessor, FullScaleSineSettlesAtEveryCellType)
{
    constexpr float rate = 22050.0f;
    constexpr unsigned n = 22050 * 2;
    for (int type = 0; type < optoCellTypeCount; ++type)
    {
        Rig t({{"OptoType", type}, {"Compression", 100}}, 1, rate);
        // Taken before rendering, because a feed is written only while someone holds it.
        const boost::shared_ptr<SignalMonitoringFIFO> gains = t.comp().getGainFeed();
        const Channels out = t.rig.render({sine(1.0, 440.0, rate, n)}, {});
        float peak = 0.0f;
        ASSERT_TRUE(allFinite(out, peak)) << type;
        // The feed holds the last second: its last quarter.
        std::vector<float> g(n);
        // Two seconds are rendered but the feed holds one, 22050 values at this rate. The quarter
        // examined is therefore the last 5512 values popped, which end at the last frame rendered.
        const std::size_t got = gains->popInto(g.data(), n);
        ASSERT_GT(got, 22000u);
        const auto [lo, hi] = std::minmax_element(g.begin() + static_cast<std::ptrdiff_t>(got - 5512),
                                                  g.begin() + static_cast<std::ptrdiff_t>(got));
        // Settled means two things here: more than 6 dB of reduction, and a ripple below 5 % of
        // the highest gain. With a highest gain of 0.4, the lowest must stay above 0.38.
        EXPECT_LT(*hi, 0.5f) << "type " << type;
        EXPECT_LT(*hi - *lo, 0.05f * *hi) << "type " << type;
        std::printf("type %d: gain %.4f .. %.4f (%.2f dB), output peak %.3f, in the last quarter %.3f\n",
                    type, *lo, *hi, 20.0 * std::log10(*lo), peak, peakFrom(out[0], n - 5512));
    }
}

TEST(LA2ACompProcessor, LinkModesOnStereo)
{
    struct Row
    {
        int mode;
        // Serves both as the failure message and as the text the parameter has to show for this
        // mode.
        const char* name;
        bool rightReduced; // the quiet right channel is pulled down by the loud left one
    };
    // The right channel is 66 dB below the left, too quiet to cause reduction by itself. A low
    // gain on the right can then only come from a key that includes the left channel.
    const Row rows[] = {{0, "Left", true},
                        {1, "Right", false},
                        {2, "Mono", true},
                        {3, "Max Ch", true},
                        {4, "Unlinked", false}};
    const unsigned n = 16000;
    for (const Row& r : rows)
    {
        Rig t({{"LinkMode", r.mode}, {"Compression", 100}}, 2, 16000.0f);
        const boost::shared_ptr<SignalMonitoringFIFO> gains = t.comp().getGainFeed(); // the last channel's
        const Channels out =
            t.rig.render({sine(1.0, 440.0, 16000.0, n), sine(0.0005, 440.0, 16000.0, n)}, {});
        std::vector<float> g(n);
        const std::size_t got = gains->popInto(g.data(), n);
        ASSERT_GT(got, 0u);
        // The last value popped belongs to the last frame, after a full second of the tone, so the
        // attack does not enter the result.
        const float right = g[got - 1];
        if (r.rightReduced)
            EXPECT_LT(right, 0.5f) << r.name;
        else
            EXPECT_GT(right, 0.9f) << r.name;
        EXPECT_EQ(valueText(LA2ACompProcessor::linkModeId(), r.mode), r.name);
        std::printf("%-8s right channel gain %.4f\n", r.name, right);
    }
}

TEST(LA2ACompProcessor, MaxChKeysOnTheSignedChannelOfAMonoBus)
{
    // On one channel the key is the signed sample: the same as "Left" and "Unlinked".
    const Channels in = {sine(0.8, 300.0, 44100.0, 20000)};
    Channels outs[3];
    const int modes[3] = {3, 0, 4};
    for (int k = 0; k < 3; ++k)
    {
        Rig t({{"LinkMode", modes[k]}, {"Compression", 90}}, 1, 44100.0f);
        outs[k] = t.rig.render(in, {});
    }
    // Compares whole sample vectors with no tolerance, so the three modes must follow the same
    // arithmetic path on one channel.
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(outs[0], outs[2]);
}

TEST(LA2ACompProcessor, ValueTexts)
{
    const char* models[] = {"LAX - Swift",   "SFO - Neat",   "PAR - Sharp", "DTW - Vintage",
                            "NYC - Classic", "NYC - Custom", "LON - Velvet"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(valueText(LA2ACompProcessor::optoTypeId(), i), models[i]);
    const char* links[] = {"Left", "Right", "Mono", "Max Ch", "Unlinked"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(valueText(LA2ACompProcessor::linkModeId(), i), links[i]);

    const ParameterDescription<float>* r =
        ParameterRegistry::instance().findDescription<float>(LA2ACompProcessor::responsivenessId());
    ASSERT_NE(r, nullptr);
    // Display uses two decimals. Parsing accepts the number with or without the leading "x", but
    // refuses trailing text.
    EXPECT_EQ(r->valueToText(nullptr, 2.5f).toStdString(), "x 2.50");
    float v = 0.0f;
    EXPECT_TRUE(r->textToValue(nullptr, String("x 3.25"), v));
    EXPECT_FLOAT_EQ(v, 3.25f);
    EXPECT_TRUE(r->textToValue(nullptr, String("4"), v));
    EXPECT_FLOAT_EQ(v, 4.0f);
    // A value that the refused text could not produce, to show that a failed parse leaves the
    // caller's variable alone.
    v = 7.0f;
    EXPECT_FALSE(r->textToValue(nullptr, String("x 2 fast"), v));
    EXPECT_EQ(v, 7.0f);
}

TEST(LA2ACompProcessor, ParametersDriveTheRecords)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("LA2A");
    applyValues(*e, {{"Compression", 100},
                     {"Presence", 50},
                     {"Limiter", 1},
                     {"Makeup", 0},
                     {"MakeupDrive", 20},
                     {"InputGain", -20},
                     {"Treble", 0},
                     {"OptoType", 2}});
    const auto& s = static_cast<const LA2ACompProcessor::State&>(*e->getProcessingSharedState());
    // One record exists before any bench prepares the element, so parameters set this early
    // already have somewhere to go.
    ASSERT_EQ(s.records.size(), 1u);
    // The reference is kept across the later applyValues calls, which change the record in place.
    // It would dangle if the number of channels grew and the vector reallocated.
    const LA2AChannelModel& r = s.records[0];
    EXPECT_FLOAT_EQ(static_cast<float>(r.sideChain.position), 1.0f);
    // Halfway between 1 and 1000000: position 50 gives (1 + 1000000) / 2 = 500000.5.
    EXPECT_FLOAT_EQ(static_cast<float>(r.sideChain.presence), 500000.5f);
    EXPECT_EQ(r.sideChain.limitResistance, 2700.0);
    EXPECT_FLOAT_EQ(static_cast<float>(r.stage.makeup), 0.001f);
    // 20 dB is a factor of ten, so the drive becomes ten times 0.00537, the figure that makeup
    // position 23 gives.
    EXPECT_NEAR(r.stage.drive, 0.0537, 1e-7);
    EXPECT_NEAR(r.sideChain.inputGain, 0.1, 1e-12);
    EXPECT_FLOAT_EQ(static_cast<float>(r.stage.trebleCapacitance), 3e-11f);
    EXPECT_EQ(r.sideChain.cellIndex, 2);
    // Reading back inverts the mappings above, some of them through a logarithm and float storage,
    // hence the small tolerance. The limiter is a switch and must match exactly.
    EXPECT_NEAR(*readValue(*e, "Compression"), 100.0, 1e-3);
    EXPECT_NEAR(*readValue(*e, "Presence"), 50.0, 1e-3);
    EXPECT_NEAR(*readValue(*e, "Makeup"), 0.0, 1e-3);
    EXPECT_NEAR(*readValue(*e, "MakeupDrive"), 20.0, 1e-3);
    EXPECT_NEAR(*readValue(*e, "InputGain"), -20.0, 1e-3);
    EXPECT_EQ(*readValue(*e, "Limiter"), 1.0);
    applyValues(*e, {{"Compression", 0}, {"Makeup", 100}});
    EXPECT_FLOAT_EQ(static_cast<float>(r.sideChain.position), 0.003f);
    // The makeup law is 0.001 * 5.37^(position / 23). Position 0 gives 0.001, 23 gives 0.00537,
    // and 100 gives about 1.49.
    EXPECT_NEAR(r.stage.makeup, 1.49, 0.01);
    applyValues(*e, {{"External", 1}, {"VU", 0}, {"LinkMode", 2}});
    // These three settings are read from the processor itself, not from a channel record.
    const auto& comp = dynamic_cast<const LA2ACompProcessor&>(*e);
    EXPECT_TRUE(comp.isExternal());
    EXPECT_EQ(comp.getVuMode(), 0);
    EXPECT_EQ(comp.getLinkMode(), 2);
}

TEST(LA2ACompProcessor, MakeupHundredAgainstTheDefault)
{
    // About 1.492 / 0.00537 = 278, or 48.9 dB. The casts repeat the rounding to float, so the
    // ratio is formed from the same rounded gains.
    const double expected = static_cast<double>(static_cast<float>(0.001 * std::pow(5.37, 100.0 / 23.0))) /
                            static_cast<double>(0.00537f);
    for (const int tube : {1, 0})
    {
        Channels outs[2];
        for (int k = 0; k < 2; ++k)
        {
            Rig t({{"Tube", tube}, {"Makeup", k == 0 ? 23 : 100}}, 1, 48000.0f);
            // The tone is this small because the higher setting raises it about 278 times. From
            // 0.001 it stays near 0.28, low enough for the tube stage to keep the ratio within 0.1
            // %.
            outs[k] = t.rig.render({sine(0.001, 1000.0, 48000.0, 24000)}, {});
        }
        const double ratio = peakFrom(outs[1][0], 12000) / peakFrom(outs[0][0], 12000);
        EXPECT_NEAR(ratio, expected, expected * 1e-3) << "tube " << tube;
        std::printf("tube %d: makeup 100 gives %.2f dB more\n", tube, 20.0 * std::log10(ratio));
    }
}

TEST(LA2ACompProcessor, FeedsArePushedOnlyWhileHeld)
{
    Rig t({}, 2, 44100.0f);
    boost::shared_ptr<SignalMonitoringFIFO> input = t.comp().getInputFeed();
    boost::shared_ptr<SignalMonitoringFIFO> gain = t.comp().getGainFeed();
    boost::shared_ptr<SignalMonitoringFIFO> meter = t.comp().getMeterFeed();
    EXPECT_EQ(input->capacity(), 44100u);
    EXPECT_EQ(t.comp().getInputFeed(), input);
    const Channels in = benchNoise(2, 1000, 3);
    t.rig.render(in, {});
    std::vector<float> v(1000);
    ASSERT_EQ(input->popInto(v.data(), 1000), 1000u);
    // The input feed carries the first channel unchanged, so the samples must match exactly.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(v[static_cast<std::size_t>(i)], in[0][static_cast<std::size_t>(i)]);
    ASSERT_EQ(gain->popInto(v.data(), 1000), 1000u);
    // The gain is a linear factor, so it may reach 1 but not 0; the meter below may reach both
    // ends.
    for (float x : v)
        ASSERT_TRUE(x > 0.0f && x <= 1.0f);
    ASSERT_EQ(meter->popInto(v.data(), 1000), 1000u);
    for (float x : v)
        ASSERT_TRUE(x >= 0.0f && x <= 1.0f);

    // Dropped by its holder, a feed is no longer written (the element still owns it).
    SignalMonitoringFIFO* dropped = input.get();
    input.reset();
    t.rig.render(in, {});
    // The first 1000 values were popped above, so 0 shows that the second render added nothing.
    // The gain feed, still held and also emptied, received its 1000.
    EXPECT_EQ(dropped->available(), 0u);
    EXPECT_EQ(gain->available(), 1000u);
    EXPECT_NE(t.comp().getInputFeed().get(), nullptr);
}

// A display takes, reads and drops the feeds on its own thread while the audio thread renders.
TEST(LA2ACompProcessor, ThreadedFeedsWhileRendering)
{
    Rig t({{"Compression", 60}}, 2, 44100.0f);
    std::atomic<bool> rendering{true};
    std::thread audio(
        [&]
        {
            const Channels in = benchNoise(2, 256 * 20, 5);
            for (int round = 0; round < 6; ++round)
                t.rig.render(in, {});
            rendering = false;
        });
    int cycles = 0;
    float values[128];
    // At least 100 cycles run even if rendering ends first. The pointers are local to the loop
    // body, so the feeds switch between held and released while blocks are being written.
    while (rendering || cycles < 100)
    {
        boost::shared_ptr<SignalMonitoringFIFO> a = t.comp().getInputFeed();
        boost::shared_ptr<SignalMonitoringFIFO> b = t.comp().getGainFeed();
        boost::shared_ptr<SignalMonitoringFIFO> c = t.comp().getMeterFeed();
        ASSERT_TRUE(a && b && c);
        a->popInto(values, 128);
        b->popInto(values, 128);
        c->popInto(values, 128);
        if (cycles % 3 == 0)
        {
            a.reset();
            b.reset();
            c.reset();
        }
        ++cycles;
    }
    audio.join();
    EXPECT_EQ(t.rig.allocationFailures, 0);
    EXPECT_EQ(t.rig.arenaFailures, 0);
}

TEST(LA2ACompProcessor, SilenceBeyondTheTailFeedsTheSilentConstants)
{
    for (const int vu : {1, 0})
    {
        Rig t({{"VU", vu}}, 1, 8000.0f);
        boost::shared_ptr<SignalMonitoringFIFO> input = t.comp().getInputFeed();
        boost::shared_ptr<SignalMonitoringFIFO> gain = t.comp().getGainFeed();
        boost::shared_ptr<SignalMonitoringFIFO> meter = t.comp().getMeterFeed();
        t.rig.render({sine(0.5, 200.0, 8000.0, 4000)}, {});
        // 31 seconds outlast the tail of 30 seconds, and the low rate of 8000 keeps the run at
        // 248000 frames.
        t.rig.render(benchSilence(1, 8000 * 31), {}, true);
        std::vector<float> v(8000);
        // Removes what the tone and the tail left behind, so that the 512 values popped later come
        // only from the render after the tail.
        for (SignalMonitoringFIFO* f : {input.get(), gain.get(), meter.get()})
            while (f->available() > 0)
                f->popInto(v.data(), 8000);
        t.rig.render(benchSilence(1, 512), {}, true);
        // In feed order: input 0, gain 1 for no reduction, and a meter whose resting value depends
        // on the VU mode, 1 in mode 1 and 0 in mode 0.
        const float expected[3] = {0.0f, 1.0f, vu == 1 ? 1.0f : 0.0f};
        SignalMonitoringFIFO* feeds[3] = {input.get(), gain.get(), meter.get()};
        for (int k = 0; k < 3; ++k)
        {
            ASSERT_EQ(feeds[k]->popInto(v.data(), 512), 512u) << k;
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ(v[static_cast<std::size_t>(i)], expected[k]) << "feed " << k << " vu " << vu;
        }
    }
}

TEST(LA2ACompProcessor, NewChannelsCopyTheFirstRecord)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("LA2A");
    {
        // The inner block ends this bench before the next one prepares the same element for three
        // channels. The values are set while there is a single record, so the two added later can
        // only get them from it.
        BenchRig one(*e, 44100.0f, 1, 256);
        applyValues(*e, {{"Compression", 40}, {"Tube", 0}, {"Mix", 30}, {"OptoType", 6}});
    }
    BenchRig three(*e, 44100.0f, 3, 256);
    const auto& s = static_cast<const LA2ACompProcessor::State&>(*e->getProcessingSharedState());
    ASSERT_EQ(s.records.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ(s.records[i].sideChain.position, s.records[0].sideChain.position);
        EXPECT_EQ(s.records[i].tube, false);
        EXPECT_EQ(s.records[i].mix, 0.3f);
        EXPECT_EQ(s.records[i].sideChain.cellIndex, 6);
        // The cell's own rate is compared as well as the index, because a record with the right
        // index but another type's constants would compress differently.
        EXPECT_EQ(s.records[i].sideChain.cell.rateA, optoCellType(6).rateA);
    }
    EXPECT_EQ(e->getTailLength(), 30 * 44100);
}

// Every change that reduces a circuit again runs where the engine applies it, on the audio thread
// for the rendering state: it takes no memory.
TEST(LA2ACompProcessor, RebuildingChangesTakeNoMemory)
{
    Rig t({}, 2, 48000.0f);
    // A first render lets one-time work happen before counting begins.
    t.rig.render(benchNoise(2, 512, 9), {});
    AllocationCounter::clear();
    {
        // Counts until the closing brace, so only the seven parameter changes are measured.
        AllocationCounter::Scope counting;
        using E = LA2ACompProcessor;
        BasicProcessingElement& e = *t.element;
        e.setFloatParameter(E::compressionId(), 70.0f);
        e.setFloatParameter(E::presenceId(), 30.0f);
        e.setBoolParameter(E::limiterId(), true);
        e.setIntParameter(E::optoTypeId(), 2);
        e.setBoolParameter(E::trebleId(), false);
        e.setFloatParameter(E::makeupDriveId(), 6.0f);
        e.setIntParameter(E::vuId(), 0);
    }
    // Read before the next render, so that allocations made by the bench itself do not enter the
    // count.
    const long direct = AllocationCounter::count();
    t.rig.render(benchNoise(2, 2048, 10), {});
    EXPECT_EQ(t.rig.allocationFailures, 0);
    // Without counting support the number would be 0 whatever happened, so the test reports a skip
    // instead of a pass.
    if (!AllocationCounter::available())
        GTEST_SKIP() << "allocation counting needs a sanitizer build";
    EXPECT_EQ(direct, 0);
}

TEST(LA2ACompProcessor, ChannelPairsAgreeWithThePlainLoops)
{
    // The vector levels solve two channels per vector; the scalar level solves each alone. Both
    // render the same float samples up to a rounding step of the last bit.
    struct Row
    {
        const char* name;
        BenchValues values;
        unsigned width;
    };
    // The widths cover two channels that fill one vector, three that leave one channel over, and a
    // single channel with no partner.
    const Row rows[] = {{"stereo unlinked", {{"Compression", 90}}, 2},
                        {"stereo left, tube off", {{"LinkMode", 0}, {"Tube", 0}, {"Compression", 100}}, 2},
                        {"three channels, mix", {{"Compression", 70}, {"Mix", 60}, {"LinkMode", 2}}, 3},
                        {"mono", {{"Compression", 100}, {"Makeup", 80}}, 1}};
    for (const Row& r : rows)
    {
        Channels in = benchNoise(r.width, 24000, 3);
        for (std::vector<float>& c : in)
            for (std::size_t i = 0; i < c.size(); ++i)
                c[i] *= i < 8000 ? 0.1f : 1.0f;
        Channels outs[2];
        const SimdLevel levels[2] = {SimdLevel::Scalar, SimdLevel::Baseline};
        for (int k = 0; k < 2; ++k)
        {
            // Declared ahead of the rig so that the chosen level is in force while the element is
            // created and prepared as well as while it renders.
            const ScopedSimdLevel level(levels[k]);
            Rig t(r.values, r.width, 48000.0f);
            outs[k] = t.rig.render(in, {});
        }
        ASSERT_EQ(outs[0].size(), outs[1].size());
        double peak = 0.0, worst = 0.0;
        int differing = 0;
        for (std::size_t c = 0; c < outs[0].size(); ++c)
            for (std::size_t i = 0; i < outs[0][c].size(); ++i)
            {
                const double a = outs[0][c][i], b = outs[1][c][i];
                // Needed because std::max(worst, NaN) keeps worst, so a NaN difference would
                // otherwise go unnoticed.
                ASSERT_TRUE(std::isfinite(b)) << r.name;
                peak = std::max(peak, std::fabs(a));
                worst = std::max(worst, std::fabs(a - b));
                differing += a != b;
            }
        // Two float steps at the peak.
        EXPECT_LE(worst, 2.0 * 5.96e-8 * peak) << r.name;
        // Two silent outputs would agree perfectly and meet the limit of 0, so some signal is
        // required.
        EXPECT_GT(peak, 0.0) << r.name;
        std::printf("%-22s largest difference %.3g (peak %.3f), %d samples differ\n", r.name, worst, peak,
                    differing);
    }
}
