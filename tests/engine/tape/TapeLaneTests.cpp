/*
 * Runs several independent tape machines, or single stages of them, once one by one through their
 * own scalar code and once together in SIMD lanes, and demands identical bits from both. Each
 * comparison follows the same order: seed and set up the scalar objects, copy them before any
 * audio is processed, run both sets on equal input, then compare outputs and the state left
 * behind. The lane functions work in place and return false when they decline a set of machines,
 * in which case nothing may have changed.
 */
#include "engine/tape/TapeLaneRunner.h"
#include "engine/tape/TapeLaneState.h"
#include "engine/tape/TapeStageLanes.h"
#include "utils/platform/Random.h"
#include "utils/simd/SimdLevel.h"

#include "support/SimdTestLevels.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zeq;
using zeqtest::residualDb;
using zeqtest::vectorLevels;

namespace
{

using NR = NoiseReductionType;

// Eight entries match the largest group count used below. The offsets all differ, so that a mix-up
// between entries would show.
constexpr double unitLevels[8] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
constexpr float offsets[8] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f};

// Machine settings that differ from lane to lane, so no lane can borrow another's values.
template <TapeLayout L> void configure(TapeMachine<L>& m, int i, NR e, NR d)
{
    // The order matters: the buffer length is set after prepare, the buffers are then resized to
    // it, and reset runs on the final size before the individual settings are made.
    m.prepare(48000.0);
    m.bufferLength = 96000;
    m.resizeBuffers();
    m.reset();
    m.wowDepth = 0.002 * (i + 1);
    m.wowRate = 0.3 + 0.1 * i;
    m.flutterDepth = 0.001;
    m.driftDepth = 0.002;
    m.dropoutDepth = 0.3 + 0.1 * i;
    m.dropoutRate = 20.0 + 5.0 * i;
    m.feedback = 0.3 + 0.05 * i;
    m.drive = 1.5 + 0.5 * i;
    m.inputGain = 0.8 + 0.1 * i;
    m.noiseGain = 0.001;
    m.recordStage.setHardness(1.0 + i);
    // Grows by a factor of about 5 per machine: 100, 501, 2512, 12589 and so on, which gives each
    // lane a clearly different circuit to solve.
    m.recordStage.setResistance(100.0 * std::pow(10.0, 0.7 * i));
    // Called once the drive, input gain and record-stage settings are in place, so that the
    // compensation does not start from earlier ones.
    m.updateDriveCompensation();
    for (std::size_t h = 0; h < TapeMachine<L>::headCount; ++h)
        m.readHeads[h].setDelay(0.01 + 0.003 * static_cast<double>(h) + 0.001 * i);
    // Indexed by place within a group, so one value serves that head in all groups. None is zero
    // here; silent heads come only from a tweak.
    for (std::size_t j = 0; j < TapeMachine<L>::headsPerGroup; ++j)
        m.headGains[j] = 0.5 + 0.25 * static_cast<double>(j);
    // Must name the same types as the template arguments E and D with which the blocks are
    // processed.
    m.setNoiseReductionEncoder(static_cast<int>(e));
    m.setNoiseReductionDecoder(static_cast<int>(d));
}

// tweak, when given, changes machine i's settings after configure.
template <TapeLayout L, NR E, NR D>
void compareBlocks(std::size_t count, std::size_t groups, void (*tweak)(TapeMachine<L>&, int) = nullptr)
{
    for (SimdLevel level : vectorLevels())
    {
        std::vector<TapeMachine<L>> scalar(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            // The generator is shared, so it is seeded again right before each machine is set up.
            // Runs are repeatable, and a different seed per machine keeps the lanes from sharing
            // one random sequence.
            zeq::srand(77 + static_cast<unsigned>(i));
            configure(scalar[i], static_cast<int>(i), E, D);
            if (tweak != nullptr)
                tweak(scalar[i], static_cast<int>(i));
        }
        // Copied after setup and before the first block, so both sides start from the same state;
        // seeding and configuring a second set would not be needed.
        std::vector<TapeMachine<L>> lanes = scalar;
        std::vector<std::vector<float>> a(count), b(count), da(count), db(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            a[i] = zeqtest::noise(6000, 5 + static_cast<unsigned>(i));
            // Both sides overwrite their input, so each needs its own copy of the same noise.
            b[i] = a[i];
            da[i].assign(6000, 0.0f);
            db[i].assign(6000, 0.0f);
        }
        // Blocks of every shape: single samples, shorter and longer than a control step, across
        // sub-blocks.
        const std::uint32_t sizes[] = {1, 31, 33, 7, 300, 64, 129, 2};
        std::uint32_t at = 0;
        for (int k = 0; at < 6000; ++k)
        {
            // One round of sizes covers 567 samples. Ten rounds make 5670, the next four blocks
            // bring that to 5742, and the following 300 is cut to the remaining 258.
            const std::uint32_t n = std::min<std::uint32_t>(sizes[k % 8], 6000 - at);
            std::vector<float*> pb(count), pdb(count);
            std::vector<TapeMachine<L>*> machines(count);
            for (std::size_t i = 0; i < count; ++i)
            {
                scalar[i].template processBlock<E, D>(a[i].data() + at, n, unitLevels, da[i].data() + at, offsets,
                                                      groups);
                // The lane call takes arrays of pointers, one per machine, advanced to the current
                // block.
                pb[i] = b[i].data() + at;
                pdb[i] = db[i].data() + at;
                machines[i] = &lanes[i];
            }
            // Opened after the scalar machines have run and closed at the end of the loop body, so
            // the forced level applies to the lane call alone.
            ScopedSimdLevel scope(level);
            // Asserted rather than expected: a declined block would leave the input in place and
            // make the later comparisons meaningless.
            ASSERT_TRUE((processTapeBlockLanes<L, E, D>(machines.data(), count, pb.data(), pdb.data(), n,
                                                         unitLevels, offsets, groups)));
            at += n;
        }
        for (std::size_t i = 0; i < count; ++i)
        {
            // Implied by the equality that follows, but on a failure the decibel figure tells a
            // rounding difference from a real divergence.
            EXPECT_LT(residualDb(a[i], b[i]), -120.0) << simdLevelName(level) << " machine " << i;
            // Operation for operation the scalar arithmetic: the same bits.
            EXPECT_EQ(a[i], b[i]) << simdLevelName(level) << " machine " << i;
            EXPECT_EQ(da[i], db[i]);
            const TapeMachine<L>& s = scalar[i];
            const TapeMachine<L>& v = lanes[i];
            // State is compared as well as sound, because a difference in a counter, a ring or the
            // tape may reach the output only many blocks later.
            EXPECT_EQ(s.sampleCounter, v.sampleCounter);
            EXPECT_EQ(s.speedRing, v.speedRing);
            EXPECT_EQ(s.dropoutEventStart, v.dropoutEventStart);
            EXPECT_EQ(s.dropoutStateB, v.dropoutStateB);
            EXPECT_EQ(s.driveCompensation.current(), v.driveCompensation.current());
            EXPECT_EQ(s.recordStage.getNoiseRunningSum(), v.recordStage.getNoiseRunningSum());
            EXPECT_EQ(s.recordStage.getMagnetisation(), v.recordStage.getMagnetisation());
            EXPECT_EQ(s.recordStage.getNoiseGain(), v.recordStage.getNoiseGain());
            EXPECT_EQ(s.playbackHead.azimuthSection.writeCounter, v.playbackHead.azimuthSection.writeCounter);
            EXPECT_EQ(s.playbackHead.azimuthSection.y1, v.playbackHead.azimuthSection.y1);
            for (std::size_t h = 0; h < TapeMachine<L>::headCount; ++h)
            {
                EXPECT_EQ(s.readHeads[h].getTravelIndex(), v.readHeads[h].getTravelIndex());
                EXPECT_EQ(s.readHeads[h].jumpsOnChange(), v.readHeads[h].jumpsOnChange());
            }
            EXPECT_EQ(s.tape, v.tape);
            EXPECT_EQ(s.outputHistory, v.outputHistory);
        }
    }
}

} // namespace

TEST(TapeLanes, MachineBlocksMatchTheMachinesOwnLoopForEveryPairing)
{
    // Not all sixteen pairings are run, but each type appears at least once as encoder and at
    // least once as decoder, and five of the eight calls pair unlike or one-sided types with the
    // rest matched.
    compareBlocks<flangerTapeLayout, NR::None, NR::None>(4, 1);
    compareBlocks<flangerTapeLayout, NR::BasicPreEmphasis, NR::BasicPreEmphasis>(4, 1);
    compareBlocks<flangerTapeLayout, NR::TypeA, NR::TypeA>(4, 1);
    compareBlocks<flangerTapeLayout, NR::TypeB, NR::TypeB>(4, 1);
    compareBlocks<flangerTapeLayout, NR::TypeA, NR::TypeB>(4, 1);
    compareBlocks<flangerTapeLayout, NR::TypeB, NR::None>(4, 1);
    compareBlocks<flangerTapeLayout, NR::None, NR::TypeA>(4, 1);
    compareBlocks<flangerTapeLayout, NR::BasicPreEmphasis, NR::TypeB>(4, 1);
}

TEST(TapeLanes, PacksOfEveryFillAndEveryLayout)
{
    // One machine (spare lanes), three (a full and a part pack at AVX2), five.
    compareBlocks<flangerTapeLayout, NR::None, NR::None>(1, 1);
    compareBlocks<flangerTapeLayout, NR::TypeA, NR::None>(3, 1);
    compareBlocks<flangerTapeLayout, NR::None, NR::TypeB>(5, 1);
    // Four heads of one group; eight groups of two with a speed ring each.
    compareBlocks<echoTapeLayout, NR::None, NR::None>(2, 1);
    compareBlocks<chorusTapeLayout, NR::TypeB, NR::TypeB>(3, 8);
    // Only three of the layout's eight groups are processed here, so the code must not assume that
    // the full number is in use.
    compareBlocks<chorusTapeLayout, NR::None, NR::None>(2, 3);
    // One or two machines in four lanes read their heads in pairs: two heads, an odd count of
    // them, every group of a stereo chorus.
    compareBlocks<flangerTapeLayout, NR::BasicPreEmphasis, NR::None>(2, 1);
    compareBlocks<chorusTapeLayout, NR::None, NR::None>(1, 5);
    compareBlocks<chorusTapeLayout, NR::None, NR::TypeA>(2, 8);
}

namespace
{

// The chorus at its defaults: every voice's second head silent, no feedback.
void latencyHeadsOnly(ChorusTapeMachine& m, int)
{
    // The gain belongs to the place within a group, so this one assignment silences the second
    // head of all eight voices.
    m.headGains[1] = 0.0;
    m.feedback = 0.0;
}

// The same with the first machine's feedback on.
void latencyHeadsFirstFeedingBack(ChorusTapeMachine& m, int i)
{
    m.headGains[1] = 0.0;
    // The first machine keeps the 0.3 given by configure, so one lane needs a feedback read that
    // its neighbours do not.
    if (i != 0)
        m.feedback = 0.0;
}

// The chorus with feedback: every voice's second head silent, feeding back.
void silentHeadsFeedingBack(ChorusTapeMachine& m, int)
{
    m.headGains[1] = 0.0;
    // Takes the feedback from the silent head, which therefore still has to be read although its
    // gain is zero. Skipping heads by gain alone would lose the feedback.
    m.feedbackHead = 1;
}

// Both heads of a voice heard, the second machine without feedback.
void secondWithoutFeedback(ChorusTapeMachine& m, int i)
{
    // The other machine keeps its feedback, so the two lanes differ although they read the same
    // heads.
    if (i == 1)
        m.feedback = 0.0;
}

} // namespace

// Heads that nothing hears and that feed nothing back are left out of the pairs: the pairs are made
// of the heads that are read, in their order, however few and whichever lanes read them.
TEST(TapeLanes, PairsOfTheHeadsThatAreRead)
{
    // Eight groups of two make 16 heads per machine, of which only the eight first heads are read.
    compareBlocks<chorusTapeLayout, NR::None, NR::None>(2, 8, &latencyHeadsOnly);
    // An odd count of heads read; one machine feeding back.
    compareBlocks<chorusTapeLayout, NR::None, NR::None>(2, 5, &latencyHeadsFirstFeedingBack);
    compareBlocks<chorusTapeLayout, NR::None, NR::None>(2, 3, &secondWithoutFeedback);
    // Heads only heard beside heads only feeding back.
    compareBlocks<chorusTapeLayout, NR::None, NR::None>(2, 4, &silentHeadsFeedingBack);
    // A lone head read.
    compareBlocks<chorusTapeLayout, NR::None, NR::None>(2, 1, &latencyHeadsOnly);
}

TEST(TapeLanes, DeclinesWhatTheLanesCannotRunAndTouchesNothing)
{
    std::vector<FlangerTapeMachine> machines(2);
    for (int i = 0; i < 2; ++i)
        configure(machines[i], i, NR::None, NR::None);
    FlangerTapeMachine* pointers[2] = {&machines[0], &machines[1]};
    std::vector<float> x(64, 0.5f), y(64, 0.5f);
    float* buffers[2] = {x.data(), y.data()};
    // Runs a call that must be refused, then checks that the first machine's counter and its
    // buffer are as before. The null argument stands for the absent second output.
    auto declined = [&](const char* what)
    {
        const std::uint64_t before = machines[0].sampleCounter;
        EXPECT_FALSE((processTapeBlockLanes<flangerTapeLayout, NR::None, NR::None>(pointers, 2, buffers, nullptr,
                                                                                  64, unitLevels, offsets, 1)))
            << what;
        EXPECT_EQ(machines[0].sampleCounter, before) << what;
        EXPECT_EQ(x, std::vector<float>(64, 0.5f)) << what;
    };
    {
        // Confined to its own block, so that the level is released before the baseline level is
        // set for the remaining cases.
        ScopedSimdLevel scope(SimdLevel::Scalar);
        declined("scalar level");
    }
    ScopedSimdLevel scope(SimdLevel::Baseline);
    // Each difference is undone before the next is made, so that every refusal has a single cause.
    machines[1].recordStage.setNoiseGate(false);
    declined("switches differ");
    machines[1].recordStage.setNoiseGate(true);
    machines[1].playbackHead.setEnabled(false);
    declined("head switch differs");
    machines[1].playbackHead.setEnabled(true);
    machines[1].sampleCounter = 5;
    declined("out of step");
    // Brings the second machine back into step with the first; the last call could not succeed
    // otherwise.
    machines[1].sampleCounter = 32;
    // Default-constructed and not passed to configure, so it has neither a sample rate nor buffers
    // set up.
    FlangerTapeMachine unprepared;
    pointers[1] = &unprepared;
    declined("unprepared");
    pointers[1] = &machines[1];
    // The same pair is accepted once the differences are gone, which shows that the refusals came
    // from them and not from the setup in general.
    EXPECT_TRUE((processTapeBlockLanes<flangerTapeLayout, NR::None, NR::None>(pointers, 2, buffers, nullptr, 64,
                                                                             unitLevels, offsets, 1)));
}

// The record stage's vector form is the scalar arithmetic in the same order, the solve masked per
// lane: every lane must come out bit for bit, however many iterations its neighbours need.
TEST(TapeLanes, RecordStagesMatchSampleForSample)
{
    for (SimdLevel level : vectorLevels())
        for (bool gate : {false, true})
        {
            // Five does not divide evenly into packs of two or four, so the last pack runs with
            // spare lanes.
            constexpr std::size_t count = 5;
            std::vector<TapeRecordStage> scalar(count);
            for (std::size_t i = 0; i < count; ++i)
            {
                zeq::srand(9 + static_cast<unsigned>(i));
                // Rates run from 44.1 kHz to 236.1 kHz, so the lanes also differ in every
                // coefficient that depends on the rate.
                scalar[i].prepare(44100.0 + 48000.0 * static_cast<double>(i));
                scalar[i].setHardness(1.0 + static_cast<double>(i));
                scalar[i].setResistance(100.0 * std::pow(10.0, 0.75 * static_cast<double>(i)));
                scalar[i].setNoiseGain(0.01);
                scalar[i].setNoiseGate(gate);
            }
            // The copies carry the stages' random state along, which is what makes the noise of
            // both sets equal.
            std::vector<TapeRecordStage> lanes = scalar;
            std::vector<std::vector<double>> a(count), b(count);
            for (std::size_t i = 0; i < count; ++i)
            {
                // Amplitudes from near silence to deep saturation, so lanes converge unevenly.
                const double amplitude = std::pow(10.0, static_cast<double>(i) - 2.0);
                const std::vector<float> n = zeqtest::noise(3000, 40 + static_cast<unsigned>(i));
                // From sample 2001 on the input is zero, so the test also covers how the stages
                // behave, with and without the gate, once the signal stops.
                for (std::size_t s = 0; s < n.size(); ++s)
                    a[i].push_back(amplitude * n[s] * (s > 2000 ? 0.0 : 1.0));
                b[i] = a[i];
            }
            for (std::size_t i = 0; i < count; ++i)
                for (double& x : a[i])
                    x = scalar[i].process(x);
            std::vector<TapeRecordStage*> stages;
            std::vector<double*> buffers;
            for (std::size_t i = 0; i < count; ++i)
            {
                stages.push_back(&lanes[i]);
                buffers.push_back(b[i].data());
            }
            ScopedSimdLevel scope(level);
            // Three calls of 1000 samples instead of one, so the state has to be written back and
            // loaded again between them.
            for (std::uint32_t at = 0; at < 3000; at += 1000)
            {
                // The base pointers are copied on each pass, as the offset is added to the copy;
                // advancing them in place would add up the offsets.
                std::vector<double*> at_buffers = buffers;
                for (double*& p : at_buffers)
                    p += at;
                ASSERT_TRUE(processRecordStageLanes(stages.data(), at_buffers.data(), count, 1000));
            }
            for (std::size_t i = 0; i < count; ++i)
            {
                EXPECT_EQ(a[i], b[i]) << simdLevelName(level) << " stage " << i << " gate " << gate;
                // These show that the lanes also left the noise generator and the magnetisation
                // where the scalar stages did.
                EXPECT_EQ(scalar[i].getNoiseRunningSum(), lanes[i].getNoiseRunningSum());
                EXPECT_EQ(scalar[i].getMagnetisation(), lanes[i].getMagnetisation());
            }
        }
}

// The lanes' pink hiss is each stage's own sequence of draws, for any number of stages and across
// calls; stages out of step are declined untouched.
TEST(TapeLanes, HissOfAllLanesIsEachStagesOwnDraws)
{
    for (std::size_t count = 1; count <= maxTapeLanes; ++count)
    {
        std::vector<TapeRecordStage> scalar(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            zeq::srand(31 + static_cast<unsigned>(i));
            scalar[i].prepare(48000.0);
        }
        std::vector<TapeRecordStage> lanes = scalar;
        std::vector<TapeRecordStage*> pointers;
        for (TapeRecordStage& s : lanes)
            pointers.push_back(&s);
        // One row per sample with a stride of maxTapeLanes, however few stages there are: stage i
        // at sample s is at s * maxTapeLanes + i. The -1 prefill makes an entry that was not
        // written stand out.
        std::vector<double> out(1000 * maxTapeLanes, -1.0);
        // Four calls of 250 fill 1000 rows, so each stage's sequence must continue without a gap
        // or a repeat across calls.
        for (std::uint32_t at = 0; at < 1000; at += 250)
            ASSERT_TRUE(TapeLaneAccess::drawHiss(pointers.data(), count, 250, out.data() + at * maxTapeLanes));
        for (std::size_t i = 0; i < count; ++i)
        {
            for (std::uint32_t s = 0; s < 1000; ++s)
                ASSERT_EQ(out[s * maxTapeLanes + i], static_cast<double>(scalar[i].drawHiss())) << count << " " << i;
            EXPECT_EQ(lanes[i].getNoiseRunningSum(), scalar[i].getNoiseRunningSum());
            // One more draw on each side shows that the generators themselves agree, beyond the
            // running sum. It also moves all stages by one, which keeps them in step with each
            // other.
            EXPECT_EQ(lanes[i].drawHiss(), scalar[i].drawHiss());
        }
        if (count > 1)
        {
            // A single extra draw puts the second stage one ahead of the others.
            lanes[1].drawHiss();
            const std::vector<TapeRecordStage> before = lanes;
            EXPECT_FALSE(TapeLaneAccess::drawHiss(pointers.data(), count, 10, out.data()));
            // The next draw must equal that of a copy taken before the refused call; had the call
            // used up any draws, the values would differ. Copies are drawn from because the saved
            // stages are const.
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(lanes[i].drawHiss(), TapeRecordStage(before[i]).drawHiss());
        }
    }
}

TEST(TapeLanes, DisabledRecordStagesPassTheSignal)
{
    ScopedSimdLevel scope(SimdLevel::Baseline);
    TapeRecordStage stage;
    stage.prepare(48000.0);
    stage.setEnabled(false);
    std::vector<double> x{0.1, -0.2, 0.3};
    TapeRecordStage* stages[1] = {&stage};
    double* buffers[1] = {x.data()};
    // A disabled stage counts as handled, not declined: the call returns true and the samples keep
    // their exact values.
    EXPECT_TRUE(processRecordStageLanes(stages, buffers, 1, 3));
    EXPECT_EQ(x, (std::vector<double>{0.1, -0.2, 0.3}));
}

TEST(TapeLanes, PlaybackHeadsMatchSampleForSample)
{
    for (SimdLevel level : vectorLevels())
    {
        constexpr std::size_t count = 3;
        std::vector<TapePlaybackHead> scalar(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            // Rates of 48, 96 and 144 kHz with speeds of 0.1, 0.5 and 0.9 give each lane its own
            // filter coefficients and delay.
            scalar[i].setSampleRate(48000.0 * static_cast<double>(i + 1));
            scalar[i].setSpeed(0.1 + 0.4 * static_cast<double>(i));
            scalar[i].setAzimuth(1e-4 + 4e-4 * static_cast<double>(i));
            scalar[i].setWidthRatio(1.2 + 0.3 * static_cast<double>(i));
        }
        std::vector<TapePlaybackHead> lanes = scalar;
        std::vector<std::vector<double>> a(count), b(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::vector<float> n = zeqtest::noise(2500, 60 + static_cast<unsigned>(i));
            a[i].assign(n.begin(), n.end());
            // Taken before the loop below overwrites a[i] with the scalar result.
            b[i] = a[i];
            for (double& x : a[i])
                x = scalar[i].process(x);
        }
        std::vector<TapePlaybackHead*> heads;
        std::vector<double*> buffers;
        for (std::size_t i = 0; i < count; ++i)
        {
            heads.push_back(&lanes[i]);
            buffers.push_back(b[i].data());
        }
        ScopedSimdLevel scope(level);
        // All 2500 samples go through in one call, so this covers a long run; the machine
        // comparison above covers split blocks.
        ASSERT_TRUE(processPlaybackHeadLanes(heads.data(), buffers.data(), count, 2500));
        for (std::size_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(a[i], b[i]) << simdLevelName(level) << " head " << i;
            // The write position and the filter memories decide the next block, so they must match
            // even when the sound so far does.
            EXPECT_EQ(scalar[i].azimuthSection.writeCounter, lanes[i].azimuthSection.writeCounter);
            EXPECT_EQ(scalar[i].azimuthSection.y1, lanes[i].azimuthSection.y1);
            EXPECT_EQ(scalar[i].trackWidthSection.section.y1[4], lanes[i].trackWidthSection.section.y1[4]);
        }
    }
}
