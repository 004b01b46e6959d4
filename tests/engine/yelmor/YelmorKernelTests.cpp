#include "YelmorTestRig.h"

#include "engine/yelmor/YelmorKernel.h"
#include "engine/yelmor/YelmorProcessor.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace zeq;
using yelmortest::Audio;
using yelmortest::EngineRig;
using yelmortest::id;
using yelmortest::noise;
using NR = NoiseReductionType;
using P = YelmorParam;

namespace
{

// A stereo state prepared at 44.1 kHz, rendered straight through the kernel.
struct KernelRig
{
    explicit KernelRig(std::size_t channels = 2, double rate = 44100.0) : sampleRate(rate)
    {
        zeq::srand(77); // the hiss generators' seeds
        state.prepareChannels(rate, 512, channels);
        state.resetChannels();
    }

    Audio run(Audio audio, std::uint32_t block)
    {
        const std::size_t total = audio[0].size();
        for (std::size_t offset = 0; offset < total; offset += block)
        {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, total - offset));
            std::vector<float*> pointers;
            for (auto& channel : audio)
                pointers.push_back(channel.data() + offset);
            EXPECT_TRUE(runYelmorKernel(fields, static_cast<float>(sampleRate), arena, state, n,
                                        pointers.data(), pointers.size()));
        }
        return audio;
    }

    double sampleRate;
    YelmorStateData state;
    TapeKernelFields fields;
    ScratchArena arena{1 << 20};
};

double worstDifference(const Audio& a, const Audio& b, std::size_t from = 0)
{
    double worst = 0.0;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = from; i < a[c].size(); ++i)
            worst = std::max(worst, std::fabs(double(a[c][i]) - double(b[c][i])));
    return worst;
}

double peak(const Audio& a, std::size_t from = 0)
{
    double p = 0.0;
    for (const auto& channel : a)
        for (std::size_t i = from; i < channel.size(); ++i)
            p = std::max(p, std::fabs(double(channel[i])));
    return p;
}

} // namespace

TEST(YelmorKernel, MixZeroIsTheInputDelayedByExactlyTheLatency)
{
    for (bool low : {false, true})
    {
        EngineRig rig(2, 512, 44100.0f);
        rig.set(P::Mix, 0.0f);
        rig.set(P::OutputGain, 12.0f);
        rig.set(P::OutputPad, -7.0f);
        rig.setBool(P::LowLatencyMode, low);
        const std::size_t delay = low ? 441 : 2646;
        const Audio input = noise(2, 8192, 3);
        const Audio output = rig.run(input);
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < input[c].size(); ++i)
            {
                const float expected = i < delay ? 0.0f : input[c][i - delay];
                ASSERT_EQ(output[c][i], expected) << low << " " << c << " " << i;
            }
    }
}

TEST(YelmorKernel, SlicesOfSevenFramesEqualOneBlockForEveryPairing)
{
    const Audio input = noise(2, 1500, 8);
    for (int e = 0; e < 4; ++e)
        for (int d = 0; d < 4; ++d)
        {
            SCOPED_TRACE(testing::Message() << e << "/" << d);
            Audio results[2];
            for (int pass = 0; pass < 2; ++pass)
            {
                KernelRig rig;
                rig.state.setNrLink(false);
                rig.state.setNoiseReductionEncoder(e);
                rig.state.setNoiseReductionDecoder(d);
                rig.state.setWowMod(0.8f);
                rig.state.setWowRate(1.5f);
                rig.state.setLowLatencyMode(true);
                rig.state.setNoiseMod(0.5f);
                rig.state.setFlutterMod(0.5f);
                rig.state.setFeedback(0.6f);
                rig.state.setDegradeDepth(0.7f);
                rig.state.setVoices(5);
                results[pass] = rig.run(input, pass == 0 ? 1500 : 7);
            }
            EXPECT_EQ(worstDifference(results[0], results[1]), 0.0);
            EXPECT_GT(peak(results[0]), 1e-3);
        }
}

TEST(YelmorKernel, PreEmphasisAndDeEmphasisCancelWithoutTheRecordStage)
{
    const Audio input = noise(2, 6000, 9);
    Audio outputs[2];
    for (int type : {0, 1})
    {
        KernelRig rig;
        rig.state.setApplyRecordHead(false);
        rig.state.setApplyPlayheadFilter(false);
        rig.state.setNoiseReductionEncoder(type); // linked: the decoder follows
        EXPECT_EQ(rig.state.getNoiseReductionDecoder(), type);
        outputs[type] = rig.run(input, 512);
    }
    EXPECT_GT(peak(outputs[0], 3000), 0.1);
    EXPECT_LT(worstDifference(outputs[0], outputs[1]), 1e-5);
}

TEST(YelmorKernel, VoicesAddUpBeforeTheDriveWithoutModulation)
{
    // No wow, no transport: every voice reads the same constant delay (the input 2645 samples
    // back), so N voices give N times the tape signal, divided by sqrt(N) before the drive.
    const Audio input = noise(1, 8000, 10);
    Audio outputs[2];
    int k = 0;
    for (int voices : {2, 8})
    {
        KernelRig rig(1);
        rig.state.setApplyRecordHead(false);
        rig.state.setApplyPlayheadFilter(false);
        rig.state.setApplyTransport(false);
        rig.state.setWowMod(0.0f);
        rig.state.setVoices(voices);
        rig.state.setOutputPad(0.0f);
        outputs[k++] = rig.run(input, 300);
    }
    // Both counts: the drive stage receives sqrt(N) x tape.
    for (int v = 0; v < 2; ++v)
    {
        const double n = v == 0 ? 2.0 : 8.0;
        for (std::size_t i = 3000; i < 8000; ++i)
        {
            const double tape = input[0][i - 2645];
            const double expected = 100.0 * std::tanh(std::sqrt(n) * tape * 0.01);
            ASSERT_NEAR(outputs[v][0][i], expected, 2e-3 * (1.0 + std::fabs(expected))) << n << " " << i;
        }
    }
}

TEST(YelmorKernel, TwoResetsGiveIdenticalOutput)
{
    // With the tape path on (dropouts, magnetisation, filters, feedback) but no hiss: a reset
    // clears everything that carries sound and restarts the dropouts from the same seeds.
    const Audio input = noise(2, 6000, 11);
    KernelRig rig;
    rig.state.setDegradeDepth(1.0f);
    rig.state.setDegradeRate(40.0f);
    rig.state.setFeedback(0.7f);
    rig.state.setDrive(12.0f);
    rig.state.setWowMod(0.0f);
    rig.state.forEachMachine([](ChorusTapeMachine& m) { m.noiseGain = 0.0; });
    rig.run(input, 512);
    rig.state.resetChannels();
    const Audio first = rig.run(input, 512);
    rig.state.resetChannels();
    const Audio second = rig.run(input, 384);
    EXPECT_EQ(worstDifference(first, second), 0.0);
    EXPECT_GT(peak(first), 0.1);
}

TEST(YelmorKernel, MovingMixKeepsTheTape)
{
    // The chorus carries on when Mix moves: the output after the change is the old run's wet
    // signal and the delayed dry signal in the new proportion.
    EngineRig wetOnly(2, 256);
    EngineRig moved(2, 256);
    const Audio input = noise(2, 256 * 40, 12);
    const Audio head(input[0].begin(), input[0].begin());
    Audio part1(2), part2(2);
    for (int c = 0; c < 2; ++c)
    {
        part1[c].assign(input[c].begin(), input[c].begin() + 256 * 30);
        part2[c].assign(input[c].begin() + 256 * 30, input[c].end());
    }
    wetOnly.run(part1);
    moved.run(part1);
    moved.set(P::Mix, 0.5f);
    const Audio wet = wetOnly.run(part2);
    const Audio mixed = moved.run(part2);
    double worst = 0.0;
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < part2[c].size(); ++i)
        {
            const std::size_t t = 256 * 30 + i;
            const float dry = input[c][t - 2646];
            worst = std::max(worst, std::fabs(double(mixed[c][i]) - (0.5 * wet[c][i] + 0.5 * dry)));
        }
    EXPECT_LT(worst, 1e-6);
    EXPECT_GT(peak(wet), 0.1);
}

TEST(YelmorKernel, NewVoiceCountRestartsTheChorusFromSilence)
{
    EngineRig rig(1, 256);
    rig.makeClean();
    rig.run(noise(1, 256 * 20, 13));
    rig.setInt(P::Voices, 3);
    const Audio after = rig.run(noise(1, 2560, 14));
    // The tape starts empty: nothing reaches the latency heads for 2645 samples.
    for (std::size_t i = 0; i < 2560; ++i)
        ASSERT_EQ(after[0][i], 0.0f) << i;
}

TEST(YelmorKernel, SpreadShiftsTheSecondChannelsModulationByHalfACycle)
{
    // Wow only; each channel's last voice drives its display trace. With Spread 1 the second
    // channel's deviation is the first's negated (half a cycle), with Spread 0 they coincide.
    for (float spread : {1.0f, 0.0f})
    {
        KernelRig rig;
        rig.state.setApplyTransport(false);
        rig.state.setWowMod(1.0f);
        rig.state.setWowRate(1.5f);
        rig.state.setSpread(spread);
        rig.run(noise(2, 4096, 15), 512);
        const ChorusTapeMachine& left = rig.state.channels[0];
        const ChorusTapeMachine& right = rig.state.channels[1];
        const std::size_t steps = 4096 / 32; // the entries written so far
        for (std::size_t v = 0; v < 8; ++v)
            for (std::size_t k = 0; k < steps; ++k)
            {
                const double a = left.speedRing[v][k] - 1.0;
                const double b = right.speedRing[v][k] - 1.0;
                if (spread == 1.0f)
                    ASSERT_NEAR(b, -a, 1e-6) << v << " " << k;
                else
                    ASSERT_EQ(b, a) << v << " " << k;
            }
        EXPECT_GT(std::fabs(left.speedRing[3][20] - 1.0), 1e-3);
    }
}

TEST(YelmorKernel, DisplayGetsTheLastChannelsTraceOneValuePerFrame)
{
    EngineRig rig(2, 256);
    rig.set(P::WowMod, 1.0f);
    rig.set(P::WowRate, 1.5f);
    boost::shared_ptr<SignalMonitoringFIFO> fifo = rig.yelmor->getMonitoringFIFO();
    ASSERT_TRUE(fifo);
    EXPECT_EQ(fifo->capacity(), 44100u);
    rig.run(noise(2, 1024, 16));
    ASSERT_EQ(fifo->available(), 1024u);
    std::vector<float> trace(1024);
    fifo->popInto(trace.data(), 1024);
    // The last sample of the block sits at phase 31 of the last channel's control step; the
    // first channel's deviation, half a cycle away, is the opposite.
    for (std::size_t c : {std::size_t{1}, std::size_t{0}})
    {
        const ChorusTapeMachine& m = rig.state().channels[c];
        const float atEnd = m.previousTransportDeviation +
                            (m.transportDeviation - m.previousTransportDeviation) * 0.03125f * 31.0f;
        if (c == 1)
            EXPECT_EQ(trace.back(), atEnd);
        else
            EXPECT_NEAR(trace.back(), -atEnd, 1e-6f);
    }
    // Linear between control steps, within the wow's swing of 0.3 around zero.
    for (std::size_t i = 0; i < 1024; ++i)
        ASSERT_LE(std::fabs(trace[i]), 0.3f + 1e-6f) << i;
    for (std::size_t i = 34; i + 1 < 1024; ++i)
        if (i % 32 != 31 && i % 32 != 0)
            ASSERT_NEAR(trace[i + 1] - trace[i], trace[i] - trace[i - 1], 1e-6f) << i;
    EXPECT_GT(std::fabs(trace[1000]), 1e-4f);

    // A block of no frames pushes nothing.
    rig.run(Audio(2, std::vector<float>()));
    EXPECT_EQ(fifo->available(), 0u);
}

TEST(YelmorKernel, UnknownTypeLeavesTheBlockUnprocessed)
{
    KernelRig rig;
    for (YelmorChannel& channel : rig.state.channels)
        channel.encoderType = static_cast<NoiseReductionType>(7);
    Audio block(2, std::vector<float>(128, 0.25f));
    std::vector<float*> pointers{block[0].data(), block[1].data()};
    EXPECT_FALSE(runYelmorKernel(rig.fields, 44100.0f, rig.arena, rig.state, 128, pointers.data(), 2));
    for (const auto& channel : block)
        for (float x : channel)
            ASSERT_EQ(x, 0.25f);
}

TEST(YelmorKernel, NonFiniteInputIsSurvived)
{
    EngineRig rig(2, 256);
    Audio input = noise(2, 256 * 8, 17);
    input[0][300] = std::numeric_limits<float>::quiet_NaN();
    input[1][301] = std::numeric_limits<float>::infinity();
    const Audio output = rig.run(input);
    for (const auto& channel : output)
        for (std::size_t i = 512; i < channel.size(); ++i)
            ASSERT_TRUE(std::isfinite(channel[i])) << i;
}

TEST(YelmorKernel, WithoutSpreadBothChannelsAgreeUntilTheirRandomIsUnsynced)
{
    // The same input on both sides, no hiss: with Spread 0 the channels modulate alike, random
    // drift included, so the outputs are the same; unsynced drift sets them apart.
    Audio input = noise(1, 6000, 18);
    input.push_back(input[0]);
    for (bool unsync : {false, true})
    {
        KernelRig rig;
        rig.state.setApplyRecordHead(false);
        rig.state.setSpread(0.0f);
        rig.state.setNoiseMod(1.0f);
        rig.state.setFlutterMod(0.5f);
        rig.state.setNoiseSync(unsync);
        const Audio output = rig.run(input, 512);
        double difference = 0.0;
        for (std::size_t i = 0; i < 6000; ++i)
            difference = std::max(difference, std::fabs(double(output[0][i]) - double(output[1][i])));
        if (unsync)
            EXPECT_GT(difference, 1e-6);
        else
            EXPECT_EQ(difference, 0.0);
    }
}

TEST(YelmorKernel, TwoVoicesUseOnlyTheirOwnGroups)
{
    KernelRig rig;
    rig.state.setVoices(2);
    rig.run(noise(2, 4096, 19), 512);
    for (const YelmorChannel& channel : rig.state.channels)
    {
        for (std::size_t v = 0; v < 8; ++v)
        {
            double written = 0.0;
            for (double x : channel.speedRing[v])
                written = std::max(written, std::fabs(x));
            if (v < 2)
                EXPECT_GT(written, 0.5) << v;
            else
                EXPECT_EQ(written, 0.0) << v;
        }
        // The unused heads stay where a reset put them.
        EXPECT_EQ(channel.readHeads[5].getTravel(), 0.0);
        EXPECT_NE(channel.readHeads[1].getTravel(), 0.0);
    }
}
