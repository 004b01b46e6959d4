/*
 * Checks the tape flanger kernel, from its LFO wave and crossfade gains up to whole renders. Most
 * tests build a Rig, set parameters on its state, render noise, an impulse or a constant in
 * blocks, and compare the output with a delayed input, with a second render, or with values read
 * back from the machines. A channel holds a reference machine and a flanged one whose delay varies
 * around the reference's. Their phases, speed rings and delay contents carry over between blocks,
 * so tests that compare renders start from equal state and feed equal input.
 */
#include "WendrelTestRig.h"

#include "engine/wendrel/WendrelKernel.h"
#include "WendrelKernelRig.h"
#include "utils/platform/Random.h"
#include "utils/vector/DspMath.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <random>
#include <vector>

using namespace zeq;
using namespace wendreltest;

namespace
{

// Equal to the Rig's default rate, so direct kernel calls and rendering through a Rig agree.
constexpr float rate = 48000.0f;

using NR = NoiseReductionType;

} // namespace

// ----- LFO wave and crossfade ---------------------------------------------------------------------

TEST(WendrelLfo, TriangleAtDefaultShape)
{
    // The wave peaks at 0.99, not 1. In the last check below, phase 0 with offset -0.25 lands on
    // this same peak, so the offset is subtracted from the phase.
    EXPECT_FLOAT_EQ(tapeLfoWaveform(0.25f, 0, 0, 0, 0), 0.99f);
    EXPECT_FLOAT_EQ(tapeLfoWaveform(0.75f, 0, 0, 0, 0), -0.99f);
    EXPECT_NEAR(tapeLfoWaveform(0.5f, 0, 0, 0, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(tapeLfoWaveform(0.0f, 0, 0, 0, 0), 0.0f, 1e-6f);
    // Linear between the peaks.
    EXPECT_NEAR(tapeLfoWaveform(0.375f, 0, 0, 0, 0), 0.495f, 1e-5f);
    // A phase offset of a quarter cycle moves the peak.
    EXPECT_FLOAT_EQ(tapeLfoWaveform(0.0f, -0.25f, 0, 0, 0), 0.99f);
}

TEST(WendrelLfo, StaysInRangeAndRepeatsEveryTwoCycles)
{
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i)
    {
        // Phases cover [0, 6), three full periods of two cycles. Taking 4 away below reaches down
        // to -4, which covers negative phases as well.
        const float p = 6.0f * unit(generator);
        const float b = 2.0f * unit(generator) - 1.0f;
        // This argument is held within 0.99 of zero, while the offset and the next one range over
        // -1 to 1.
        const float c = 1.98f * unit(generator) - 0.99f;
        const float d = 2.0f * unit(generator) - 1.0f;
        const float e = unit(generator);
        const float v = tapeLfoWaveform(p, b, c, d, e);
        ASSERT_TRUE(std::isfinite(v));
        EXPECT_LE(std::fabs(v), 1.0f);
        // Shifting a float phase by whole cycles changes its rounding, and a steep part of the
        // wave enlarges that error, hence the loose tolerance.
        EXPECT_NEAR(tapeLfoWaveform(p + 2.0f, b, c, d, e), v, 2e-3f);
        // Negative phases repeat the wave rather than leave its domain.
        EXPECT_NEAR(tapeLfoWaveform(p - 4.0f, b, c, d, e), v, 2e-3f);
    }
    // Swing makes consecutive cycles differ.
    EXPECT_GT(std::fabs(tapeLfoWaveform(0.25f, 0, 0, 0, 0.9f) - tapeLfoWaveform(1.25f, 0, 0, 0, 0.9f)), 0.1f);
}

TEST(WendrelCrossfade, GainsAlongTheManualRange)
{
    FlangerTapeMachine m;
    // The width is the float 0.01f widened to double, which is not the double 0.01, so the table
    // is compared within 1e-6.
    m.fadeWidth = static_cast<double>(0.01f);
    struct Case
    {
        double p;
        double second;
    };
    // The second gain rises linearly from 0 to 0.5 across the fade width at either end and stays
    // at 0.5 between. At 0.005 that is 0.5 x 0.005 / 0.01 = 0.25, and 0.995 mirrors it.
    const Case cases[] = {{0.0, 0.0},  {1.0, 0.0},    {0.5, 0.5},   {0.01, 0.5},
                          {0.99, 0.5}, {0.005, 0.25}, {0.995, 0.25}};
    for (const Case& c : cases)
    {
        m.relativePosition = c.p;
        EXPECT_NEAR(tapeCrossfadeGainSecond(m), c.second, 1e-6) << c.p;
        EXPECT_NEAR(tapeCrossfadeGainFirst(m), 1.0 - c.second, 1e-6) << c.p;
    }
    m.fadeWidth = 0.3;
    // Rounding in the repeated addition decides whether the far end itself is visited. The table
    // above covers position 1 exactly.
    for (double p = 0.0; p <= 1.0; p += 0.01)
    {
        m.relativePosition = p;
        EXPECT_DOUBLE_EQ(tapeCrossfadeGainFirst(m) + tapeCrossfadeGainSecond(m), 1.0);
        EXPECT_GE(tapeCrossfadeGainSecond(m), 0.0);
        EXPECT_LE(tapeCrossfadeGainSecond(m), 0.5);
    }
}

// ----- dry path and mix ---------------------------------------------------------------------------

TEST(WendrelKernel, DryPathIsDelayedByExactlyTheBaseDelay)
{
    struct Case
    {
        bool lowLatency;
        int prepareBlock;
        std::uint32_t block;
        // In samples at 48 kHz: 2880 is 0.06 s and 480 is 0.01 s.
        std::size_t delay;
    };
    // Blocks shorter and longer than the delay, and longer than the prepared block size.
    const Case cases[] = {{false, 512, 512, 2880},
                          {true, 512, 512, 480},
                          {true, 4096, 4096, 480},
                          {true, 256, 1024, 480},
                          {false, 64, 3000, 2880}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.block);
        Rig rig(2, c.prepareBlock);
        rig.state.setApplyLowLatency(c.lowLatency, 0.005f);
        rig.state.setMix(0.0f);
        // Gain and pad are set far from neutral so that either one leaking into the dry path would
        // break the exact comparison.
        rig.state.setOutputGain(20.0f);
        rig.state.setOutputPad(-7.0f);
        const auto input = noise(2, 24000, 11);
        const auto output = rig.renderAll(input, c.block);
        // The dry path only moves samples, so equality is exact. Until the delay has passed, the
        // output is the silence the delay line started with. Blocks of 3000 with a delay of 2880
        // must also return their own first 120 samples at the end of the same block.
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < input[ch].size(); ++i)
                ASSERT_EQ(output[ch][i], i < c.delay ? 0.0f : input[ch][i - c.delay]) << ch << " " << i;
    }
}

TEST(WendrelKernel, OutputMixesWetAndDelayedDry)
{
    const auto input = noise(2, 9600, 5);
    // All three rigs reseed the random source when built, so their hiss is the same and the wet
    // part of the mixed render can be predicted from the wet rig.
    Rig wet, dry, mixed;
    wet.state.setMix(1.0f);
    wet.state.setOutputPad(0.0f);
    dry.state.setMix(0.0f);
    mixed.state.setMix(0.3f);
    mixed.state.setOutputGain(6.0f);
    mixed.state.setOutputPad(-3.0f);
    const auto w = wet.renderAll(input, 480);
    const auto d = dry.renderAll(input, 480);
    const auto m = mixed.renderAll(input, 480);
    // Gain and pad add up to +3 dB and apply to the wet share only: 0.3 x 1.413 is about 0.424.
    // The dry share is a plain 0.7.
    const float wetGain = 0.3f * dbToGain(6.0f) * dbToGain(-3.0f);
    double energy = 0.0;
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < input[ch].size(); ++i)
        {
            EXPECT_NEAR(m[ch][i], w[ch][i] * wetGain + d[ch][i] * 0.7f, 1e-6f) << i;
            energy += w[ch][i] * w[ch][i];
        }
    // Without wet signal the comparison above would prove nothing about the wet gain.
    EXPECT_GT(energy, 1.0);
}

// ----- machine loops ------------------------------------------------------------------------------

namespace
{

// Renders the same noise through the kernel's reference loop and through the machine's own block
// function, for one encoder and decoder pair, and expects identical audio and display values.
template <NR E, NR D> void compareReferenceWithMachineBlock()
{
    WendrelStateData state;
    state.prepareChannels(rate, 256, 1);
    state.setWowMod(0.6f);
    state.setFlutterMod(0.5f);
    state.setFeedback(0.4f);
    state.setDrive(6.0f);
    state.setNoiseReductionEncoder(static_cast<int>(E));
    state.setNrLink(false);
    state.setNoiseReductionDecoder(static_cast<int>(D));
    FlangerTapeMachine& mine = state.channels[0].reference;
    // Copied after the last setter and before the first block. A parameter set later would reach
    // only the machine inside the state, and the two would drift apart.
    FlangerTapeMachine other = mine;

    const auto input = noise(1, 4096, 21);
    std::vector<float> a = input[0], b = input[0];
    std::vector<float> displayA(256), displayB(256);
    for (std::uint32_t offset = 0; offset < 4096; offset += 256)
    {
        processReference<E, D, true>(mine, a.data() + offset, 256, displayA.data());
        other.template processBlock<E, D>(b.data() + offset, 256, wendrel_detail::headLevels, displayB.data(),
                                          wendrel_detail::phaseOffsets, 1);
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            // The machine's own loop at its set speed, halved as in LFO mode.
            ASSERT_EQ(a[offset + i], static_cast<float>(static_cast<double>(b[offset + i]) * 0.5))
                << offset + i;
            ASSERT_EQ(displayA[i], displayB[i]);
        }
    }
    // Sixteen blocks of 256 samples, each counted once.
    EXPECT_EQ(mine.sampleCounter, 4096u);
}

} // namespace

TEST(WendrelKernel, ReferenceLoopMatchesTheMachineForEveryPairing)
{
    // Eight of the sixteen pairings: each type with itself and with one other, so every encoder
    // and every decoder runs twice.
    compareReferenceWithMachineBlock<NR::None, NR::None>();
    compareReferenceWithMachineBlock<NR::None, NR::TypeB>();
    compareReferenceWithMachineBlock<NR::BasicPreEmphasis, NR::BasicPreEmphasis>();
    compareReferenceWithMachineBlock<NR::BasicPreEmphasis, NR::TypeA>();
    compareReferenceWithMachineBlock<NR::TypeA, NR::TypeA>();
    compareReferenceWithMachineBlock<NR::TypeA, NR::None>();
    compareReferenceWithMachineBlock<NR::TypeB, NR::TypeB>();
    compareReferenceWithMachineBlock<NR::TypeB, NR::BasicPreEmphasis>();
}

TEST(WendrelKernel, FlangedSpeedFollowsThePosition)
{
    struct Case
    {
        float relativeDelay;
        double speed;
    };
    // The speed is the base delay over the wanted delay, and the relative delay moves that by up
    // to 0.005 s. For 0.5 this gives 0.06 + 0.0025 = 0.0625 s and a speed of 0.96.
    const Case cases[] = {{-1.0f, 0.06 / 0.055}, {0.0f, 1.0}, {1.0f, 0.06 / 0.065}, {0.5f, 0.06 / 0.0625}};
    for (const Case& c : cases)
    {
        Rig rig(1);
        rig.makeClean();
        rig.state.setFlangeMode(0);
        rig.state.setRelativeDelay(c.relativeDelay);
        std::vector<std::vector<float>> audio(1, std::vector<float>(64, 0.0f));
        ASSERT_TRUE(rig.render(audio, 0, 64));
        const FlangerTapeMachine& f = rig.state.channels[0].flanged;
        EXPECT_NEAR(f.speedRing[0][0], c.speed, 1e-6) << c.relativeDelay;
        EXPECT_NEAR(f.speedRing[0][1], c.speed, 1e-6) << c.relativeDelay;
        // The reference machine keeps its speed whatever the position, since the flanging comes
        // from the difference between the two.
        EXPECT_DOUBLE_EQ(rig.state.channels[0].reference.speedRing[0][0], 1.0);
    }
}

TEST(WendrelKernel, LfoDelayStaysWithinTheDepth)
{
    Rig rig(1, 480);
    rig.makeClean();
    rig.state.setLfoFreq(7.0f, false, 120.0f);
    rig.state.setLfoShape(0.8f);
    rig.state.setLfoSymmetry(-0.6f);
    rig.state.setLfoSwing(0.7f);
    rig.state.setLfoPhase(0.3f);
    rig.state.setMaxRelativeDelay(0.015f);
    std::vector<std::vector<float>> audio(1, std::vector<float>(480, 0.1f));
    // The longest delay gives the lowest speed: 0.06 / 0.075 = 0.8, and the shortest gives 0.06 /
    // 0.045 = 1.333.
    const double lo = 0.06 / (0.06f + 0.015f), hi = 0.06 / (0.06f - 0.015f);
    double smallest = 10.0, largest = 0.0;
    // 100 blocks of 480 samples make one second, seven LFO cycles, so both extremes are passed
    // several times.
    for (int block = 0; block < 100; ++block)
    {
        ASSERT_TRUE(rig.render(audio, 0, 480));
        // A zero entry cannot be a speed in this range. Counting it would pull the minimum to 0
        // and fail the lower bound.
        for (double s : rig.state.channels[0].flanged.speedRing[0])
            if (s != 0.0)
            {
                smallest = std::min(smallest, s);
                largest = std::max(largest, s);
            }
    }
    EXPECT_GE(smallest, lo - 1e-7);
    EXPECT_LE(largest, hi + 1e-7);
    // The square-ish wave reaches both ends.
    EXPECT_LT(smallest, lo * 1.01);
    // The 1% margin leaves room for a wave that stops short of 1: a peak of 0.99 gives 0.06 /
    // 0.04515 = 1.329, still above 1.32.
    EXPECT_GT(largest, hi * 0.99);
    EXPECT_GE(rig.fields.flangePosition.load(), -1.0f);
    EXPECT_LE(rig.fields.flangePosition.load(), 1.0f);
}

TEST(WendrelKernel, FlangedImpulseArrivesAtTheManualDelay)
{
    Rig rig(1, 512);
    rig.makeClean();
    rig.state.setFlangeMode(0);
    rig.state.setRelativeDelay(0.8f); // position 0.9: 0.055 + 0.9 x 0.01 = 0.064 s
    rig.state.setOutputPad(0.0f);
    const std::size_t total = 48000;
    std::vector<std::vector<float>> input(1, std::vector<float>(total, 0.0f));
    // Half a second in, so the start-up of the machines has passed through before the impulse
    // arrives.
    const std::size_t at = 24000;
    input[0][at] = 1.0f;
    const auto output = rig.renderAll(input, 512);
    // Sums signed samples, not squares. Reading between samples spreads the impulse over its
    // neighbours, and their sum gives back the machine's gain.
    auto energyNear = [&](std::size_t centre)
    {
        double e = 0.0;
        for (std::size_t i = centre - 4; i <= centre + 4; ++i)
            e += output[0][i];
        return e;
    };
    // Each machine at 0.5: the reference at 0.06 s, the flanged one at 0.064 s.
    EXPECT_NEAR(energyNear(at + 2880), 0.5, 0.02);
    // 0.064 s x 48000 = 3072 samples, 192 after the reference, so the two windows cannot overlap.
    EXPECT_NEAR(energyNear(at + 3072), 0.5, 0.02);
    // Absolute values here, so stray samples of opposite sign cannot hide each other. Ten samples
    // on each side of both arrivals are left out.
    double elsewhere = 0.0;
    for (std::size_t i = 0; i < total; ++i)
        if ((i < at + 2870 || i > at + 2890) && (i < at + 3062 || i > at + 3082))
            elsewhere += std::fabs(output[0][i]);
    EXPECT_LT(elsewhere, 0.01);
}

TEST(WendrelKernel, PhaseInvertCancelsWithoutDepth)
{
    const auto input = noise(2, 9600, 9);
    for (bool invert : {false, true})
    {
        Rig rig;
        rig.makeClean();
        // With no depth both machines run at the same delay. Hiss and transport modulation are off
        // because they could differ between the machines and leave a residue.
        rig.state.setMaxRelativeDelay(0.0f);
        rig.state.setPhaseInvert(invert);
        const auto output = rig.renderAll(input, 256);
        double energy = 0.0;
        for (const auto& channel : output)
            for (float x : channel)
                energy += x * x;
        // The cancellation must be exact, not just small. The run without inversion shows that the
        // zero comes from subtraction and not from a silent rig.
        if (invert)
            EXPECT_EQ(energy, 0.0);
        else
            EXPECT_GT(energy, 100.0);
    }
}

// ----- dispatch -----------------------------------------------------------------------------------

namespace
{

// Mode 1 selects the LFO and mode 0 the manual position. Encoder and decoder are the numeric
// values 0 to 3 of NoiseReductionType.
struct Settings
{
    int mode;
    int encoder;
    int decoder;
};

void applySettings(WendrelStateData& state, const Settings& s)
{
    state.setNrLink(false);
    state.setNoiseReductionEncoder(s.encoder);
    state.setNoiseReductionDecoder(s.decoder);
    state.setFlangeMode(s.mode);
    // In manual mode this puts the flanged machine at 0.06 - 0.3 x 0.005 = 0.0585 s, away from the
    // reference.
    state.setRelativeDelay(-0.3f);
    state.setWowMod(0.4f);
}

// Renders with the kernel instance named at compile time, going around runWendrelKernel. The input
// needs two channels and a length that is a multiple of 256, as the last block is not shortened.
// Only the second channel is returned, which is the one the test compares.
template <NR E, NR D, bool Lfo>
std::vector<float> directRender(const Settings& s, const std::vector<std::vector<float>>& input)
{
    Rig rig;
    applySettings(rig.state, s);
    auto audio = input;
    float* pointers[2] = {audio[0].data(), audio[1].data()};
    for (std::uint32_t offset = 0; offset < audio[0].size(); offset += 256)
    {
        float* at[2] = {pointers[0] + offset, pointers[1] + offset};
        processWendrelKernel<E, D, Lfo>(rig.fields, rate, rig.transport, rig.arena, rig.state, 256, at, 2);
    }
    return audio[1];
}

} // namespace

TEST(WendrelKernel, DispatchRunsTheInstanceOfTheFirstChannel)
{
    const auto input = noise(2, 8192, 31); // longer than the base delay
    std::vector<std::vector<float>> outputs;
    for (int mode = 0; mode < 2; ++mode)
        for (int e = 0; e < 4; ++e)
            for (int d = 0; d < 4; ++d)
            {
                const Settings s{mode, e, d};
                Rig rig;
                applySettings(rig.state, s);
                const auto dispatched = rig.renderAll(input, 256);
                std::vector<float> direct;
                // Turns the run-time types into template arguments for the lambda. Were it not
                // called, direct would stay empty and the size check below would fail.
                FlangerTapeMachine::dispatch(static_cast<NR>(e), static_cast<NR>(d),
                                             [&]<NR E, NR D>() {
                                                 direct = mode == 1 ? directRender<E, D, true>(s, input)
                                                                    : directRender<E, D, false>(s, input);
                                             });
                ASSERT_EQ(direct.size(), dispatched[1].size());
                // Exact equality holds because both rigs are seeded, set up and split into blocks
                // alike.
                ASSERT_EQ(dispatched[1], direct) << mode << e << d;
                outputs.push_back(dispatched[1]);
            }
    // Every instance sounds different from every other one (least so the emphasis pair, which
    // nearly undo each other around the record stage).
    for (std::size_t a = 0; a < outputs.size(); ++a)
        for (std::size_t b = a + 1; b < outputs.size(); ++b)
        {
            // The equality above would also hold if two instances did the same work. Comparing all
            // 496 pairs of the 32 outputs rules that out.
            double difference = 0.0;
            for (std::size_t i = 0; i < outputs[a].size(); ++i)
                difference += std::fabs(outputs[a][i] - outputs[b][i]);
            EXPECT_GT(difference, 0.01) << a << " " << b;
        }
}

TEST(WendrelKernel, UnknownTypeOrUnpreparedStateLeavesTheBlock)
{
    Rig rig;
    // One past the last valid value, 3. Changing the first channel is enough, because its types
    // select the instance for the whole block.
    rig.state.channels[0].reference.encoderType = static_cast<NR>(4);
    auto audio = noise(2, 256, 1);
    const auto before = audio;
    EXPECT_FALSE(rig.render(audio, 0, 256));
    EXPECT_EQ(audio, before);

    WendrelStateData unprepared;
    WendrelKernelFields fields;
    ScratchArena arena(4096);
    TransportInfo transport;
    float* pointers[1] = {audio[0].data()};
    // Only the untouched audio is checked for a state that was never prepared, not the return
    // value.
    runWendrelKernel(fields, rate, transport, arena, unprepared, 256, pointers, 1);
    EXPECT_EQ(audio, before);
}

// ----- block-level values: tempo, phase, display, empty blocks, clones ----------------------------

TEST(WendrelKernel, TempoFollowAndPhaseResync)
{
    Rig rig(1, 100);
    std::vector<std::vector<float>> audio(1, std::vector<float>(100, 0.0f));
    // Not synced: the stored tempo (120) decides the beats per cycle, not the host's.
    rig.state.setLfoFreq(0.5f, false, 120.0f); // 4 beats per cycle
    rig.transport.tempo = 60.0f;
    rig.transport.positionChanged = 1;
    // 5 beats at 4 per cycle are 1.25 cycles, and the whole cycle is dropped, leaving 0.25. The
    // host's tempo of 60 would give 2 beats per cycle and a phase of 0.5, so a mix-up would show.
    rig.transport.playPosition = 5.0;
    ASSERT_TRUE(rig.render(audio, 0, 100));
    const float increment = static_cast<float>(0.5 / 48000.0);
    EXPECT_FLOAT_EQ(rig.state.channels[0].flanged.lfoPhase, 0.25f + 100.0f * increment);
    EXPECT_EQ(rig.fields.tempo.load(), 120.0f);
    EXPECT_EQ(rig.state.channels[0].flanged.lfoRate, 0.5f);

    // Synced: a tempo change alters the rate at once; no jump without a discontinuity.
    rig.fields.syncToHost = true;
    rig.state.setLfoFreq(2.0f, true, 120.0f);
    rig.transport.positionChanged = 0;
    rig.transport.tempo = 90.0f;
    // Taken before the render, as the phase must carry on from here at the new rate.
    const float before = rig.state.channels[0].reference.lfoPhase;
    ASSERT_TRUE(rig.render(audio, 0, 100));
    EXPECT_EQ(rig.fields.tempo.load(), 90.0f);
    // 90 beats per minute are 1.5 per second, and at 2 beats per cycle that is 0.75 Hz. The rate
    // is compared exactly, so 1/60 is written as a rounded float factor rather than a division.
    const float synced = 90.0f * 0.016666668f / 2.0f;
    EXPECT_EQ(rig.state.channels[0].reference.lfoRate, synced);
    EXPECT_FLOAT_EQ(rig.state.channels[0].reference.lfoPhase,
                    before + 100.0f * static_cast<float>(synced / 48000.0));

    // Discontinuity while synced: beats per cycle is the rate value itself.
    rig.transport.positionChanged = 1;
    rig.transport.playPosition = 7.0; // 3.5 cycles
    // Zero frames apply the resync without advancing the phase, so the bare result can be read.
    ASSERT_TRUE(rig.render(audio, 0, 0));
    EXPECT_FLOAT_EQ(rig.state.channels[0].reference.lfoPhase, 0.5f);
    // A position before the song start still gives a phase in the first cycle.
    rig.transport.playPosition = -1.0;
    // -1 beat is -0.5 cycles, which wraps up to 0.5 and not to a negative phase.
    ASSERT_TRUE(rig.render(audio, 0, 0));
    EXPECT_FLOAT_EQ(rig.state.channels[0].reference.lfoPhase, 0.5f);
}

TEST(WendrelKernel, LfoPhaseKeepsAdvancingOverLongRuns)
{
    Rig rig(1, 512);
    rig.state.setLfoFreq(10.0f, false, 120.0f);
    // Just below the wrap at 2, the length after which the wave repeats. One block adds 512 x 10 /
    // 48000 = 0.1067, so the phase must come out near 0.1066.
    rig.state.channels[0].flanged.lfoPhase = 1.9999f;
    rig.state.channels[0].reference.lfoPhase = 1.9999f;
    std::vector<std::vector<float>> audio(1, std::vector<float>(512, 0.0f));
    ASSERT_TRUE(rig.render(audio, 0, 512));
    const float expected = 1.9999f + 512.0f * static_cast<float>(10.0 / 48000.0) - 2.0f;
    EXPECT_NEAR(rig.state.channels[0].flanged.lfoPhase, expected, 1e-5f);
    // About 213 cycles, so the phase wraps more than a hundred times and must stay in [0, 2) after
    // every block.
    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_TRUE(rig.render(audio, 0, 512));
        ASSERT_GE(rig.state.channels[0].flanged.lfoPhase, 0.0f);
        ASSERT_LT(rig.state.channels[0].flanged.lfoPhase, 2.0f);
    }
}

TEST(WendrelKernel, EmptyBlockChangesNothingButThePosition)
{
    Rig rig(2);
    rig.state.setFlangeMode(0);
    rig.state.setRelativeDelay(0.5f);
    auto fifo = boost::make_shared<SignalMonitoringFIFO>();
    fifo->resize(48000);
    rig.fields.monitor.set(fifo);
    std::vector<std::vector<float>> audio(2, std::vector<float>(16, 0.25f));
    const float phase = rig.state.channels[0].flanged.lfoPhase;
    // Even with no frames the kernel runs and publishes the position, so this returns true.
    ASSERT_TRUE(rig.render(audio, 0, 0));
    EXPECT_EQ(audio[0], std::vector<float>(16, 0.25f));
    EXPECT_EQ(rig.state.channels[0].flanged.lfoPhase, phase);
    EXPECT_FLOAT_EQ(rig.fields.flangePosition.load(), 0.5f);
    EXPECT_EQ(fifo->available(), 0u);
}

TEST(WendrelKernel, DisplayFeedCarriesTheLastFlangedMachine)
{
    Rig rig(2, 512);
    rig.state.setWowMod(1.0f);
    rig.state.setWowRate(1.5f);
    auto fifo = boost::make_shared<SignalMonitoringFIFO>();
    fifo->resize(48000);
    rig.fields.monitor.set(fifo);
    std::vector<std::vector<float>> audio(2, std::vector<float>(512, 0.0f));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(rig.render(audio, 0, 512));
    // One value per sample from a single machine: two channels do not double the count.
    ASSERT_EQ(fifo->available(), 20u * 512u);
    std::vector<float> values(20 * 512);
    EXPECT_EQ(fifo->popInto(values.data(), 20 * 512), 20u * 512u);
    // The last value: the machine's deviation interpolated at its last sample.
    const FlangerTapeMachine& f = rig.state.channels[1].flanged;
    // The deviation is interpolated over steps of 32 samples, 0.03125 being 1/32. A block of 512
    // ends on the last sample of a step, 31/32 of the way from the previous value to the current
    // one.
    const float last = f.previousTransportDeviation +
                       (f.transportDeviation - f.previousTransportDeviation) * 0.03125f * 31.0f;
    EXPECT_EQ(values.back(), last);
    float peak = 0.0f;
    for (float v : values)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
    EXPECT_LT(peak, 0.31f);

    // The editor lets go: rendering goes on and nothing is pushed any more. The link keeps the
    // FIFO until the message thread clears it, so that it is never freed by the render.
    boost::weak_ptr<SignalMonitoringFIFO> weak = fifo;
    // The pop above emptied the FIFO, so any push during the next render would change this count.
    const std::uint32_t held = fifo->available();
    fifo.reset();
    EXPECT_TRUE(rig.render(audio, 0, 512));
    // get() gives null once the link is the only holder, although the FIFO is still alive, as the
    // weak pointer shows.
    EXPECT_EQ(rig.fields.monitor.get(), nullptr);
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(weak.lock()->available(), held);
    rig.fields.monitor.clear();
    EXPECT_TRUE(weak.expired());
}

TEST(WendrelKernel, CopiedStateRendersTheSameSamples)
{
    Rig rig(2, 256);
    rig.state.setMix(0.7f);
    rig.state.setOutputGain(4.0f);
    rig.state.setApplyLowLatency(true, 0.012f);
    rig.state.setWowMod(0.5f);
    rig.state.setNoiseMod(0.5f);
    rig.state.setDegradeDepth(0.5f);
    rig.state.setApplyCompander(true);
    rig.state.setNoiseReductionEncoder(2);
    rig.state.setFeedback(0.5f);
    auto warm = noise(2, 256 * 30, 2);
    // Only the state left behind matters, so the output is dropped. 30 blocks are 7680 samples,
    // well past the base delay, and the copy is taken with delay lines and filters in use.
    rig.renderAll(warm, 256);

    WendrelStateData copy(rig.state);
    WendrelKernelFields copyFields;
    ScratchArena arena(512000);
    const auto input = noise(2, 256 * 20, 3);
    auto a = input, b = input;
    for (std::uint32_t offset = 0; offset < a[0].size(); offset += 256)
    {
        float* pa[2] = {a[0].data() + offset, a[1].data() + offset};
        float* pb[2] = {b[0].data() + offset, b[1].data() + offset};
        // The two states take turns block by block. If the copy still shared any changing data
        // with the original, each render would disturb the other and the outputs would part.
        ASSERT_TRUE(runWendrelKernel(rig.fields, rate, rig.transport, rig.arena, rig.state, 256, pa, 2));
        ASSERT_TRUE(runWendrelKernel(copyFields, rate, rig.transport, arena, copy, 256, pb, 2));
    }
    EXPECT_EQ(a, b);
    // Rules out that both renders merely left the input as it was.
    EXPECT_NE(a, input);
}

TEST(WendrelKernel, UnusableLfoRateStopsTheLfoInsteadOfBreakingTheAudio)
{
    Rig rig(1, 256);
    rig.fields.syncToHost = true;
    // When synced this value is the number of beats per cycle, so zero would make the rate
    // infinite. The setter has to store a rate of 0 instead.
    rig.state.setLfoFreq(0.0f, true, 120.0f);
    EXPECT_EQ(rig.state.channels[0].flanged.lfoRate, 0.0f);
    rig.transport.tempo = 100.0f; // the tempo follow divides by the rate value too
    // Adds the phase resync, which divides the play position by the same zero.
    rig.transport.positionChanged = 1;
    auto audio = noise(1, 256 * 20, 4);
    const auto output = rig.renderAll(audio, 256);
    for (float x : output[0])
        ASSERT_TRUE(std::isfinite(x));
    EXPECT_EQ(rig.state.channels[0].flanged.lfoRate, 0.0f);
    EXPECT_TRUE(std::isfinite(rig.fields.flangePosition.load()));
}
