#include "engine/wendrel/WendrelKernel.h"
#include "utils/simd/SimdLevel.h"
#include "WendrelKernelRig.h"

#include "support/SimdTestLevels.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace zeq;
using zeqtest::residualDb;
using zeqtest::vectorLevels;
using namespace wendreltest;

// The flanger's machines as vector lanes against the scalar loops: every pairing and mode at
// every supported rate, with all the parts of the model working (transport modulation, drift,
// dropouts, feedback, drive, hiss), in blocks of every shape.

namespace
{

struct Setting
{
    int mode;
    int encoder;
    int decoder;
};

void applyBusySettings(WendrelStateData& state, const Setting& s)
{
    state.setNrLink(false);
    state.setNoiseReductionEncoder(s.encoder);
    state.setNoiseReductionDecoder(s.decoder);
    state.setFlangeMode(s.mode);
    state.setRelativeDelay(-0.96f); // inside the fade at the end of the manual range
    state.setMaxRelativeDelay(0.01f);
    state.setFade(0.1f);
    state.setLfoFreq(3.0f, false, 120.0f);
    state.setLfoShape(0.4f);
    state.setLfoSymmetry(0.3f);
    state.setLfoSwing(0.4f);
    state.setLfoPhase(0.2f);
    state.setWowMod(0.5f);
    state.setWowRate(1.2f);
    state.setFlutterMod(0.4f);
    state.setNoiseMod(0.5f);
    state.setNoiseRate(30.0f);
    state.setDegradeDepth(0.6f);
    state.setDegradeRate(25.0f);
    state.setFeedback(0.5f);
    state.setDelay(0.004f);
    state.setDrive(12.0f);
    state.setNoiseGain(-40.0f);
    state.setMagneticHardness(0.3f);
    state.setHysteresis(0.5f);
    state.setPhaseInvert(s.encoder == s.decoder);
    state.setMix(0.8f);
}

void expectSameMachine(const FlangerTapeMachine& a, const FlangerTapeMachine& b, const char* what)
{
    EXPECT_EQ(a.sampleCounter, b.sampleCounter) << what;
    EXPECT_EQ(a.lfoPhase, b.lfoPhase) << what;
    EXPECT_EQ(a.relativePosition, b.relativePosition) << what;
    EXPECT_EQ(a.transportDeviation, b.transportDeviation) << what;
    EXPECT_EQ(a.speedRing, b.speedRing) << what;
    EXPECT_EQ(a.driftValue, b.driftValue) << what;
    EXPECT_EQ(a.dropoutEventStart, b.dropoutEventStart) << what;
    EXPECT_EQ(a.dropoutStateA, b.dropoutStateA) << what;
    EXPECT_EQ(a.driveCompensation.current(), b.driveCompensation.current()) << what;
    EXPECT_EQ(a.recordStage.getNoiseRunningSum(), b.recordStage.getNoiseRunningSum()) << what;
    EXPECT_EQ(a.playbackHead.azimuthSection.writeCounter, b.playbackHead.azimuthSection.writeCounter) << what;
    EXPECT_NEAR(a.recordStage.getMagnetisation(), b.recordStage.getMagnetisation(), 1e-7) << what;
    EXPECT_NEAR(a.typeADecoderSolution, b.typeADecoderSolution, 1e-7) << what;
    EXPECT_NEAR(a.typeBDecoder.lastSolution, b.typeBDecoder.lastSolution, 1e-7) << what;
    for (int h = 0; h < 2; ++h)
    {
        EXPECT_EQ(a.readHeads[h].getTravelIndex(), b.readHeads[h].getTravelIndex()) << what;
        EXPECT_EQ(a.readHeads[h].getEndDistance(), b.readHeads[h].getEndDistance()) << what;
        EXPECT_EQ(a.readHeads[h].jumpsOnChange(), b.readHeads[h].jumpsOnChange()) << what;
    }
}

// Every getter reads what the parameters hold, the same on both.
void expectSameParameters(const WendrelStateData& a, const WendrelStateData& b)
{
    EXPECT_EQ(a.getRelativeDelay(), b.getRelativeDelay());
    EXPECT_EQ(a.getLfoPhase(), b.getLfoPhase());
    EXPECT_EQ(a.getLfoFreq(), b.getLfoFreq());
    EXPECT_EQ(a.getMaxRelativeDelay(), b.getMaxRelativeDelay());
    EXPECT_EQ(a.getDelay(), b.getDelay());
    EXPECT_EQ(a.getSpeed(), b.getSpeed());
    EXPECT_EQ(a.getDrive(), b.getDrive());
    EXPECT_EQ(a.getNoiseGain(), b.getNoiseGain());
    EXPECT_EQ(a.getNoiseReductionEncoder(), b.getNoiseReductionEncoder());
    EXPECT_EQ(a.getNoiseReductionDecoder(), b.getNoiseReductionDecoder());
    EXPECT_EQ(a.getFlangeMode(), b.getFlangeMode());
    EXPECT_EQ(a.getTrackWidthRatio(), b.getTrackWidthRatio());
    EXPECT_EQ(a.getApplyRecordHead(), b.getApplyRecordHead());
}

// Renders the input at the scalar level and at each vector level from identically built rigs
// and compares everything a host or the editor can see.
void compareLevels(const Setting& s, float rate, std::size_t frames, bool busy)
{
    const auto input = noise(2, frames, 17);
    const std::uint32_t sizes[] = {512, 1, 31, 33, 100, 256, 777};

    auto render = [&](SimdLevel level, std::vector<float>& display)
    {
        auto rig = std::make_unique<Rig>(2, 512, rate);
        if (busy)
            applyBusySettings(rig->state, s);
        auto fifo = boost::make_shared<SignalMonitoringFIFO>();
        fifo->resize(static_cast<std::uint32_t>(frames));
        rig->fields.monitor.set(fifo);
        rig->transport.positionChanged = 1;
        rig->transport.playPosition = 3.3;
        ScopedSimdLevel scope(level);
        auto audio = input;
        std::uint32_t at = 0;
        for (int k = 0; at < frames; ++k)
        {
            const std::uint32_t n = std::min<std::uint32_t>(sizes[k % 7], static_cast<std::uint32_t>(frames) - at);
            EXPECT_TRUE(rig->render(audio, at, n));
            rig->transport.positionChanged = 0;
            at += n;
        }
        display.assign(fifo->available(), 0.0f);
        fifo->popInto(display.data(), static_cast<std::uint32_t>(display.size()));
        return std::make_pair(std::move(rig), audio);
    };

    std::vector<float> referenceDisplay;
    auto [reference, expected] = render(SimdLevel::Scalar, referenceDisplay);
    for (SimdLevel level : vectorLevels())
    {
        std::vector<float> display;
        auto [lanes, got] = render(level, display);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_LT(residualDb(expected[c], got[c]), -120.0)
                << simdLevelName(level) << " mode " << s.mode << " " << s.encoder << "/" << s.decoder << " at "
                << rate << " channel " << c;
            // The lanes repeat the scalar arithmetic operation for operation (tanh included), so
            // they give the same bits; with a Type A decoder behind another encoder the model
            // turns even a last-bit difference into an audible one.
            EXPECT_EQ(expected[c], got[c]) << simdLevelName(level) << " channel " << c;
        }
        EXPECT_EQ(display, referenceDisplay) << simdLevelName(level);
        EXPECT_EQ(lanes->fields.flangePosition.load(), reference->fields.flangePosition.load());
        for (int c = 0; c < 2; ++c)
        {
            expectSameMachine(reference->state.channels[c].reference, lanes->state.channels[c].reference,
                              "reference");
            expectSameMachine(reference->state.channels[c].flanged, lanes->state.channels[c].flanged, "flanged");
        }
        expectSameParameters(reference->state, lanes->state);
    }
}

class WendrelLanesAtRate : public testing::TestWithParam<float>
{
};

} // namespace

TEST_P(WendrelLanesAtRate, EveryPairingAndModeMatchesTheScalarLoops)
{
    const float rate = GetParam();
    // 0.1 s, at most 9600 frames (the higher rates' machines are large to build under the
    // sanitizers).
    const auto frames = std::min<std::size_t>(static_cast<std::size_t>(rate * 0.1f), 9600);
    for (int mode = 0; mode < 2; ++mode)
        for (int e = 0; e < 4; ++e)
            for (int d = 0; d < 4; ++d)
                compareLevels({mode, e, d}, rate, frames, true);
}

INSTANTIATE_TEST_SUITE_P(Rates, WendrelLanesAtRate, testing::Values(44100.0f, 48000.0f, 96000.0f, 192000.0f));

TEST(WendrelLanes, LongRendersStayWithTheScalarLoops)
{
    // Defaults; both noise reductions on in manual mode.
    compareLevels({1, 0, 0}, 48000.0f, 96000, false);
    compareLevels({0, 2, 2}, 44100.0f, 44100, true);
    compareLevels({1, 3, 3}, 96000.0f, 96000, true);
}

TEST(WendrelLanes, DryPathAndLatencyAreTheSameAtEveryLevel)
{
    const auto input = noise(2, 6000, 3);
    auto render = [&](SimdLevel level)
    {
        Rig rig(2, 512);
        rig.state.setMix(0.0f);
        ScopedSimdLevel scope(level);
        return rig.renderAll(input, 500);
    };
    const auto reference = render(SimdLevel::Scalar);
    for (std::size_t i = 2880; i < 6000; ++i)
        ASSERT_EQ(reference[0][i], input[0][i - 2880]) << i;
    for (SimdLevel level : vectorLevels())
        EXPECT_EQ(render(level), reference) << simdLevelName(level);
}

TEST(WendrelLanes, MonoAndWideBusesRunEveryChannel)
{
    // One channel (a pack of two lanes) and three (a full pack and a part one at AVX2).
    for (std::size_t channels : {std::size_t{1}, std::size_t{3}})
    {
        const auto input = noise(channels, 4000, 8);
        auto render = [&](SimdLevel level)
        {
            Rig rig(channels, 256);
            applyBusySettings(rig.state, {1, 2, 2});
            ScopedSimdLevel scope(level);
            return rig.renderAll(input, 256);
        };
        const auto reference = render(SimdLevel::Scalar);
        for (SimdLevel level : vectorLevels())
        {
            const auto got = render(level);
            for (std::size_t c = 0; c < channels; ++c)
                EXPECT_LT(residualDb(reference[c], got[c]), -120.0) << channels << " channels, " << c;
        }
    }
}

TEST(WendrelLanes, ConcurrentLevelChangesKeepEveryBlockWhole)
{
    // Forcing a level from another thread (a test harness, a benchmark) while the audio thread
    // renders: each block runs at one level or falls back whole, and the sound stays finite.
    const SimdLevel before = activeSimdLevel();
    Rig rig(2, 256);
    applyBusySettings(rig.state, {1, 2, 3});
    std::atomic<bool> done{false};
    std::thread flipper(
        [&]
        {
            const SimdLevel levels[] = {SimdLevel::Scalar, SimdLevel::Baseline, SimdLevel::Avx2};
            for (int i = 0; !done.load(); ++i)
                setSimdLevel(levels[i % 3]);
        });
    auto audio = noise(2, 256 * 60, 12);
    for (std::uint32_t at = 0; at < audio[0].size(); at += 256)
        ASSERT_TRUE(rig.render(audio, at, 256));
    done = true;
    flipper.join();
    setSimdLevel(before);
    for (const auto& channel : audio)
        for (float x : channel)
            ASSERT_TRUE(std::isfinite(x));
    EXPECT_EQ(rig.state.channels[1].flanged.sampleCounter, 256u * 60u);
}
