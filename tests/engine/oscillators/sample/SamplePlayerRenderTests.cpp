/*
 * Plays small WAV files through a SamplePlayer and checks, frame by frame, which file frames come
 * out and when the voice ends. A fixture's sample value encodes its frame index, so a run turns
 * back into a list of indexes that is compared with an expected list built from sequence and
 * append. Options are set before the file loads, because loading clamps start and stop; a script
 * then fixes note, span length, release point and any action between spans. The parameterized
 * tests cover loops, stop, direction, crossfade and release on four file formats. The later ones
 * cover start offsets, pitch, edits and locks during play, out-of-range option values, and the
 * scheduler without a player.
 */
#include "SamplePlayerFixtures.h"

#include "engine/oscillators/sample/PlaybackSchedule.h"
#include "engine/samples/SampleEditor.h"
#include "engine/samples/SampleLock.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

using namespace zeq;
using namespace sampleplayertest;

namespace
{

// Mono and stereo in both word types, so that every PlayedFrames test runs four times. The default
// length of 400 frames stays below the 8000 at which 16-bit values repeat, so an index read back
// from the output is unambiguous.
const Fixture fixtures[] = {
    {"mono16", 1, false},
    {"stereo16", 2, false},
    {"monoFloat", 1, true},
    {"stereoFloat", 2, true},
};

// Runs one script on the file of the current parameter and hands back the run for the test to
// judge. Expectations on channel 0 are enough in the tests, since play compares the second channel
// with it.
class PlayedFrames : public ::testing::TestWithParam<Fixture>
{
protected:
    // A new folder for each test, deleted with the fixture object. Its constructor also registers
    // the oscillator types, so it has to exist before a player is made.
    FixtureFolder folder;

    // Writes the parameter's file, loads it under the options and plays the script at 48000 Hz,
    // the file's own rate, so that note 60 advances one file frame per output frame. The mode goes
    // to the player as its interpolation mode.
    zeqtest::VoiceRun play(const SamplePlaybackOptions& options, zeqtest::VoiceScript script, int mode = 1)
    {
        auto player = playerOf(folder.file(GetParam()), options, mode);
        EXPECT_TRUE(player->isReady());
        zeqtest::VoiceHarness harness(48000.0f);
        // The second channel was written as the negated first, so exact equality after negation
        // shows that both channels read the same positions.
        zeqtest::VoiceRun run = harness.playDirect(*player, script);
        // The second channel plays the same frames as the first.
        if (GetParam().channels == 2 && run.channels.size() == 2)
            for (std::size_t i = 0; i < run.channels[0].size(); ++i)
                EXPECT_EQ(run.channels[1][i], -run.channels[0][i]) << "frame " << i;
        return run;
    }
};

} // namespace

TEST_P(PlayedFrames, AForwardLoopRepeatsItsStartUpToTheFrameBeforeItsEnd)
{
    const zeqtest::VoiceRun run = play(looped(SampleLoop::forward, 100, 200), unitSpeed(560));
    std::vector<long> expected = sequence(0, 99);
    // 100 frames lead in and five passes of 100 make 600, cut to 560: the run ends in the fifth
    // pass, at frame 159. Frame 200, the loop end, is never expected.
    for (int pass = 0; pass < 5; ++pass)
        append(expected, sequence(100, 199));
    expected.resize(560);
    EXPECT_TRUE(sameFrames(indexesOf(run), expected));
    EXPECT_FALSE(run.finished);
}

TEST_P(PlayedFrames, AForwardBackwardLoopPlaysTheFrameBesideEachTurnTwice)
{
    const zeqtest::VoiceRun run = play(looped(SampleLoop::alternating, 100, 200), unitSpeed(600));
    std::vector<long> expected = sequence(0, 199);
    // The lead-in gives 200 frames and a round trip 2 x 99, so the list grows 200, 398, 596, 794
    // and is then cut to 600. Frames 199 and 101 stand twice in a row at the turns, while 100, the
    // loop start itself, is heard only on the way in.
    while (expected.size() < 600)
    {
        append(expected, sequence(199, 101));
        append(expected, sequence(101, 199));
    }
    expected.resize(600);
    EXPECT_TRUE(sameFrames(indexesOf(run), expected));
}

TEST_P(PlayedFrames, AOneShotStopsOneFrameBeforeStop)
{
    const zeqtest::VoiceRun run = play(range(10, 50), unitSpeed(400, 16));
    ASSERT_TRUE(run.finished);
    std::vector<long> played = indexesOf(run);
    // The run may hold silence after the end, so only the 39 frames 10..48 are compared. A shorter
    // run would be padded with index 0 here and fail the comparison.
    played.resize(39);
    EXPECT_TRUE(sameFrames(played, sequence(10, 48)));
    // Nothing after the end.
    for (std::size_t i = 39; i < run.channels[0].size(); ++i)
        EXPECT_EQ(run.channels[0][i], 0.0f);
    // Finds the last render call to check the count the player reported, not just the silence in
    // the buffer. With spans of 16 the voice ends inside the third one: 32 + 7 = 39.
    const zeqtest::VoiceCall* last = nullptr;
    for (const zeqtest::VoiceCall& c : run.calls)
        if (c.kind == zeqtest::VoiceCall::Rendered)
            last = &c;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->frame + last->made, 39u);
}

TEST_P(PlayedFrames, AReverseVoiceIgnoresItsLoopAndStopsAtStart)
{
    SamplePlaybackOptions options = looped(SampleLoop::forward, 100, 200, 300);
    options.start = 20;
    // Direction 1 is reverse. The voice then begins on frame 300, the stop itself, and passes
    // straight through the loop at 100..200; 300 down to 21 makes 280 frames, so output frame 280
    // is the first silent one.
    options.playDirection = 1;
    const zeqtest::VoiceRun run = play(options, unitSpeed(400));
    ASSERT_TRUE(run.finished);
    std::vector<long> played = indexesOf(run);
    played.resize(280);
    // From stop down to the frame after start.
    EXPECT_TRUE(sameFrames(played, sequence(300, 21)));
    EXPECT_EQ(run.channels[0][280], 0.0f);
}

TEST_P(PlayedFrames, TheCrossfadeMixesTheFrameOneLoopBackIn)
{
    SamplePlaybackOptions options = looped(SampleLoop::forward, 100, 200);
    options.loop = SampleLoop(SampleLoop::forward, 100, 200, 0.5f, SampleLoop::defaultCrossFadeY(), 30);
    const zeqtest::VoiceRun run = play(options, unitSpeed(400));
    const double x = 0.5, y = SampleLoop::defaultCrossFadeY();
    // Gains at step k of a 30-frame fade. The exponents make both curves pass through y at the
    // middle: at k = 15, t is 0.5 and 0.5^(log y / log 0.5) = y. At k = 0 the incoming gain is 0
    // and the outgoing one 1.
    auto gains = [&](long k, double& in, double& out)
    {
        const double t = static_cast<double>(k) / 30.0;
        in = std::pow(t, std::log(y) / std::log(x));
        out = std::pow(1.0 - t, std::log(y) / std::log(1.0 - x));
    };
    // Frames 0..169, then 170..199 faded, then from 100 on again, the fade coming back at 170.
    std::vector<long> positions = sequence(0, 199);
    append(positions, sequence(100, 199));
    append(positions, sequence(100, 199));
    positions.resize(400);
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
        const long p = positions[i];
        double expected = frameValue(static_cast<std::uint32_t>(p), 0);
        // The fade covers the last 30 frames of every pass, the first included. Position 170 mixes
        // in frame 70 and position 199 mixes in frame 99, so the wrap to 100 carries on directly
        // from the faded-in material.
        if (p >= 170)
        {
            double in = 0.0, out = 0.0;
            gains(p - 170, in, out);
            expected = in * frameValue(static_cast<std::uint32_t>(p - 100), 0) +
                       out * frameValue(static_cast<std::uint32_t>(p), 0);
        }
        ASSERT_NEAR(run.channels[0][i], expected, 1e-6) << "output frame " << i << ", position " << p;
    }
}

TEST_P(PlayedFrames, ACrossfadeLongerThanTheLoopStartIsShortenedToIt)
{
    SamplePlaybackOptions options = looped(SampleLoop::forward, 60, 200);
    // The frame one loop length (140) back must exist, so the fade can begin no earlier than
    // position 140, which mixes in frame 0. That leaves 60 frames, the loop start, out of the 150
    // asked for.
    options.loop = SampleLoop(SampleLoop::forward, 60, 200, 0.5f, SampleLoop::defaultCrossFadeY(), 150);
    const zeqtest::VoiceRun run = play(options, unitSpeed(200));
    const double x = 0.5, y = SampleLoop::defaultCrossFadeY();
    // The region is the last 60 frames of the loop; the gains come from the table of 150.
    for (long p = 0; p < 200; ++p)
    {
        double expected = frameValue(static_cast<std::uint32_t>(p), 0);
        if (p >= 140)
        {
            // The divisor stays 150 although only 60 steps are played, so t ends at 59/150, about
            // 0.39. The fade is cut off before its middle instead of being squeezed into the
            // shorter region.
            const double t = static_cast<double>(p - 140) / 150.0;
            expected =
                std::pow(t, std::log(y) / std::log(x)) * frameValue(static_cast<std::uint32_t>(p - 140), 0) +
                std::pow(1.0 - t, std::log(y) / std::log(1.0 - x)) *
                    frameValue(static_cast<std::uint32_t>(p), 0);
        }
        ASSERT_NEAR(run.channels[0][static_cast<std::size_t>(p)], expected, 1e-6) << "frame " << p;
    }
}

TEST_P(PlayedFrames, ReleaseLeavesTheLoopOnlyWithPlayReleaseZero)
{
    zeqtest::VoiceScript script = unitSpeed(800);
    script.releaseAt = 250; // the second pass, at position 150
    SamplePlaybackOptions leaving = looped(SampleLoop::forward, 100, 200, 300);
    // With 0 the release does not jump: the pass under way is played to 199 and the voice then
    // runs on, 200 + 100 + 100 = 400 frames in total. Frame 299 is heard here, whereas a one-shot
    // that never looped ends one frame earlier.
    leaving.playRelease = 0;
    const zeqtest::VoiceRun left = play(leaving, script);
    ASSERT_TRUE(left.finished);
    std::vector<long> expected = sequence(0, 199);
    append(expected, sequence(100, 199));
    // On from the loop end to stop, the frame before stop included.
    append(expected, sequence(200, 299));
    std::vector<long> played = indexesOf(left);
    played.resize(expected.size());
    EXPECT_TRUE(sameFrames(played, expected));
    EXPECT_EQ(left.channels[0][expected.size()], 0.0f);

    SamplePlaybackOptions keeping = leaving;
    // With 1 the same release at output frame 250 has no effect on the position, and the loop is
    // still running when the script ends at 800.
    keeping.playRelease = 1;
    const zeqtest::VoiceRun kept = play(keeping, script);
    EXPECT_FALSE(kept.finished);
    std::vector<long> looping = sequence(0, 99);
    while (looping.size() < 800)
        append(looping, sequence(100, 199));
    looping.resize(800);
    EXPECT_TRUE(sameFrames(indexesOf(kept), looping));
}

TEST_P(PlayedFrames, ALoopEndingBeforeItsStartPlaysAsNoLoop)
{
    SamplePlaybackOptions options = range(0, 300);
    options.hasLoop = true;
    // Start 200 lies after end 100. The loop is disregarded even though hasLoop is set, and the
    // voice plays as a one-shot to stop: 299 frames, 0..298.
    options.loop = SampleLoop(SampleLoop::forward, 200, 100);
    const zeqtest::VoiceRun run = play(options, unitSpeed(400));
    ASSERT_TRUE(run.finished);
    std::vector<long> played = indexesOf(run);
    played.resize(299);
    EXPECT_TRUE(sameFrames(played, sequence(0, 298)));
}

TEST_P(PlayedFrames, ALoopReachingPastTheSamplePlaysAsNoLoop)
{
    auto player = playerOf(folder.file(GetParam()), range(0, 0));
    // Set after the clamp of the assignment, as an edit that shifted it could leave it.
    player->playbackOptions.hasLoop = true;
    // The end at 5000 is far beyond the 400 frames of the file. The expected result is the
    // one-shot of the whole file, 0..398, with no read past its last frame.
    player->playbackOptions.loop = SampleLoop(SampleLoop::alternating, 100, 5000);
    zeqtest::VoiceHarness harness(48000.0f);
    const zeqtest::VoiceRun run = harness.playDirect(*player, unitSpeed(1000));
    ASSERT_TRUE(run.finished);
    std::vector<long> played = indexesOf(run);
    played.resize(399);
    EXPECT_TRUE(sameFrames(played, sequence(0, 398)));
}

// The fixture's name becomes part of the test name, so it must be unique in the array and hold
// only characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Fixtures, PlayedFrames, ::testing::ValuesIn(fixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info)
                         { return std::string(info.param.name); });

// ----- start positions, stop clamping, pitch ---------------------------------------------------------

namespace
{

// One starting position and the two frames that prove it: the first shows where the voice begins,
// the second in which direction it moves.
struct StartCase
{
    const char* name;
    std::uint32_t start;
    std::int32_t stop;
    std::uint32_t direction;
    // A fraction of the distance from start to stop, not of the file. For start 200, stop 1000 and
    // 0.25 the voice begins at 200 + 0.25 x 800 = 400.
    float sampleStart;
    // An offset in time along the playing direction. At 48000 Hz, 10 ms are 480 frames: forward
    // from 0 gives 480, in reverse from stop 1000 gives 520.
    float milliseconds;
    long first;  // first frame played
    long second; // the frame after it
};

class StartPositions : public ::testing::TestWithParam<StartCase>
{
};

} // namespace

TEST_P(StartPositions, StartFromTheFractionAndTheOffset)
{
    FixtureFolder folder;
    const StartCase& c = GetParam();
    SamplePlaybackOptions options = range(c.start, c.stop);
    options.playDirection = c.direction;
    // The file has 2000 frames while the cases stop at 1000, so a fraction taken from the file
    // length would land on a different frame.
    auto player = playerOf(folder.file({"mono", 1, false, 2000}), options);
    player->setFloatParameter(SamplePlayer::sampleStartId(), c.sampleStart);
    player->setFloatParameter(SamplePlayer::sampleStartMillisecondId(), c.milliseconds);
    zeqtest::VoiceHarness harness(48000.0f);
    const zeqtest::VoiceRun run = harness.playDirect(*player, unitSpeed(8));
    const std::vector<long> played = indexesOf(run);
    // Fatal, because the two lines after it index the list.
    ASSERT_GE(played.size(), 2u);
    EXPECT_EQ(played[0], c.first);
    EXPECT_EQ(played[1], c.second);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartPositions,
                         ::testing::Values(StartCase{"HalfForward", 0, 1000, 0, 0.5f, 0.0f, 500, 501},
                                           StartCase{"HalfReverse", 0, 1000, 1, 0.5f, 0.0f, 500, 499},
                                           StartCase{"FromStart", 100, 1000, 0, 0.0f, 0.0f, 100, 101},
                                           StartCase{"TenMilliseconds", 0, 1000, 0, 0.0f, 10.0f, 480, 481},
                                           StartCase{"ReverseFromStop", 0, 1000, 1, 0.0f, 10.0f, 520, 519},
                                           StartCase{"QuarterOfRange", 200, 1000, 0, 0.25f, 0.0f, 400, 401}),
                         [](const ::testing::TestParamInfo<StartCase>& info)
                         { return std::string(info.param.name); });

// Checks the options as they stand after loading. playerOf assigns them before loadSample, so what
// is read back here has been through the clamp against the file's length.
TEST(SamplePlayerStop, StopAtOrBelowZeroCountsFromTheEnd)
{
    FixtureFolder folder;
    struct Case
    {
        int frames;
        std::int32_t stop;
        std::uint32_t start;
        std::uint32_t expectedStop;
        std::uint32_t expectedStart;
    };
    // A stop of 0 means the file's end and -100 means 100 frames before it. Where that would fall
    // below zero (8 - 10) the whole length is used, not an empty range. A stop past the end is cut
    // to the length, and a start past the stop is pulled back to it.
    const Case cases[] = {{1000, 0, 0, 1000, 0},
                          {1000, -100, 0, 900, 0},
                          {8, -10, 0, 8, 0},
                          {1000, 5000, 0, 1000, 0},
                          {1000, 0, 4000, 1000, 1000}};
    for (const Case& c : cases)
    {
        auto player = playerOf(folder.file({"clamp", 1, false, c.frames}), range(c.start, c.stop));
        EXPECT_EQ(player->playbackOptions.end, c.expectedStop) << c.frames << " frames, stop " << c.stop;
        EXPECT_EQ(player->playbackOptions.start, c.expectedStart) << c.frames << " frames, start " << c.start;
    }
}

// The pending event is counted in output frames, so a pitch change must rescale the count along
// with the increment; otherwise a voice would reach its loop points early or late.
TEST(SamplePlayerPitch, TwelveSemitonesUpHalvesThePendingEvent)
{
    FixtureFolder folder;
    auto player = playerOf(folder.file({"pitch", 1, false, 1000}), looped(SampleLoop::forward, 300, 600));
    player->prepareTree(48000.0f, 64);
    RenderContext context;
    context.setSampleRate(48000.0f);
    ScratchArena arena(1 << 16);
    // The state is built in arena memory, which is why the test ends with an explicit destructor
    // call and no delete. The note has to be set before triggerState, which derives the increment
    // from it.
    auto* state = static_cast<SamplePlayerState*>(player->cloneState(arena));
    ASSERT_NE(state, nullptr);
    state->noteNumber = 60.0f;
    player->triggerState(*state, context);
    // From frame 0 the loop start at 300 is 300 output frames away at speed 1.
    EXPECT_DOUBLE_EQ(state->cursor.framesToEvent, 300.0);
    EXPECT_DOUBLE_EQ(state->cursor.increment, 1.0);
    player->setPitch(*state, context, 72.0f);
    EXPECT_DOUBLE_EQ(state->cursor.increment, 2.0);
    EXPECT_DOUBLE_EQ(state->cursor.framesToEvent, 150.0);
    // Note 48 is an octave below the base note, not below the 72 just set. The speed drops from 2
    // to 0.5, so the 150 frames left become 150 x 2 / 0.5 = 600.
    player->setPitch(*state, context, 48.0f);
    EXPECT_DOUBLE_EQ(state->cursor.increment, 0.5);
    EXPECT_DOUBLE_EQ(state->cursor.framesToEvent, 600.0);
    state->~SamplePlayerState();
}

TEST(SamplePlayerPitch, TheSampleRateAndTuningSetTheSpeed)
{
    FixtureFolder folder;
    // Recorded at 24000 Hz and played at 48000 Hz, which halves the increment, while the reference
    // of 880 Hz doubles it. The two cancel, and the seven semitones from 60 to 67 remain, about
    // 1.498.
    auto player = playerOf(folder.file({"rate", 1, true, 1000}, 24000), range(0, 0));
    player->prepareTree(48000.0f, 64);
    RenderContext context;
    context.setTuningReference(880.0f);
    ScratchArena arena(1 << 16);
    auto* state = static_cast<SamplePlayerState*>(player->cloneState(arena));
    state->noteNumber = 67.0f;
    player->triggerState(*state, context);
    // 2^(7/12) x 880/440 x 24000/48000.
    EXPECT_NEAR(state->cursor.increment, std::exp2(7.0 / 12.0), 1e-9);
    state->~SamplePlayerState();
}

// ----- edits, locks and undefined values ---------------------------------------------------------------

TEST(SamplePlayerEdits, ALoopEndMovedBeforeTheVoiceSendsItToLoopStart)
{
    FixtureFolder folder;
    auto player = playerOf(folder.file({"edit", 1, false, 400}), looped(SampleLoop::forward, 100, 200));
    SampleRef* reference = player->getSampleRef();
    ASSERT_NE(reference, nullptr);
    // Spans of 10 put a span boundary exactly on output frame 280, so the edit happens there and
    // not at a later boundary.
    zeqtest::VoiceScript script = unitSpeed(400, 10);
    // At output frame 280 the voice plays position 180; frames 150..249 go, so the loop ends at 150.
    script.beforeSpan = [&](std::uint64_t frame)
    {
        if (frame == 280)
            ASSERT_TRUE(
                SampleEditor::instance().createCommand(reference, SampleEditor::deleteCommand, 150, 250));
    };
    zeqtest::VoiceHarness harness(48000.0f);
    const zeqtest::VoiceRun run = harness.playDirect(*player, script);
    // The player's own options follow the edit although it does not follow the sample's. The end
    // lay inside the deleted range and moves to its start; the loop start lies before the range
    // and stays.
    EXPECT_EQ(player->playbackOptions.loop.end, 150u);
    EXPECT_EQ(player->playbackOptions.loop.start, 100u);
    std::vector<long> expected = sequence(0, 199);
    // 200 + 80 frames are played before the edit. Position 180 is then behind the new end at 150,
    // so the next frame is 100. Frames 100..149 lie before the cut and keep their values.
    append(expected, sequence(100, 179));
    // Moved to the loop start of the shortened loop, which now turns at 150.
    while (expected.size() < 400)
        append(expected, sequence(100, 149));
    expected.resize(400);
    EXPECT_TRUE(sameFrames(indexesOf(run), expected));
}

// The audio side must not block on an edit. The lock is released only by the callback before the
// third span, on the thread that renders, so a render that waited for it would never return and
// the test would hang.
TEST(SamplePlayerLocks, AHeldWriteLockGivesASilentBlockWithoutWaiting)
{
    FixtureFolder folder;
    auto player = playerOf(folder.file({"lock", 1, false, 400}), looped(SampleLoop::forward, 100, 200));
    SampleRef* reference = player->getSampleRef();
    std::promise<void> held;
    std::promise<void> letGo;
    std::thread writer;
    zeqtest::VoiceScript script = unitSpeed(256, 64);
    script.beforeSpan = [&](std::uint64_t frame)
    {
        if (frame == 64)
        {
            // A second thread holds the lock through the whole second span. Waiting on held makes
            // sure that the lock is taken before that span is rendered.
            writer = std::thread(
                [&]
                {
                    ScopedSampleWrite write(reference->sampleLock);
                    held.set_value();
                    letGo.get_future().wait();
                });
            held.get_future().wait();
        }
        if (frame == 128)
        {
            // Joining before the third span guarantees that the lock is free again when rendering
            // resumes. It also has to happen before the thread object is destroyed, since a
            // joinable std::thread ends the program there.
            letGo.set_value();
            writer.join();
        }
    };
    zeqtest::VoiceHarness harness(48000.0f);
    const zeqtest::VoiceRun run = harness.playDirect(*player, script);
    std::vector<unsigned> made;
    for (const zeqtest::VoiceCall& c : run.calls)
        if (c.kind == zeqtest::VoiceCall::Rendered)
            made.push_back(c.made);
    // The blocked span reports 0 frames made rather than 64 silent ones, and the voice does not
    // count as finished.
    EXPECT_EQ(made, (std::vector<unsigned>{64, 0, 64, 64}));
    for (std::size_t i = 64; i < 128; ++i)
        ASSERT_EQ(run.channels[0][i], 0.0f);
    // The voice goes on where it stood.
    std::vector<long> expected = sequence(0, 63);
    // Silence reads as index -1. After it comes frame 64, not 128: the position did not advance
    // while the lock was held. The run ends at 191, before the loop would turn.
    append(expected, std::vector<long>(64, -1));
    append(expected, sequence(64, 191));
    EXPECT_TRUE(sameFrames(indexesOf(run), expected));
}

// Direction, release and loop type are plain integers, so a stored value can lie outside the ones
// the player knows. Which sound results is left open; required is that the voice keeps moving or
// ends, and stays inside the file.
TEST(SamplePlayerValues, UndefinedPlaybackValuesAdvanceOrFinishInEveryRender)
{
    FixtureFolder folder;
    const std::string file = folder.file({"odd", 1, false, 400});
    struct Case
    {
        const char* name;
        std::uint32_t direction;
        std::uint32_t release;
        std::uint32_t type;
        bool looping;
    };
    const Case cases[] = {{"direction", 5, 1, 0, true},
                          {"release", 0, 7, 0, true},
                          {"loop type", 0, 1, 9, true},
                          {"all", 3, 4, 6, true},
                          {"direction without loop", 2, 1, 0, false}};
    for (const Case& c : cases)
    {
        SamplePlaybackOptions options = looped(c.type, 100, 200, 300);
        options.hasLoop = c.looping;
        options.playDirection = c.direction;
        options.playRelease = c.release;
        auto player = playerOf(file, options);
        zeqtest::VoiceScript script = unitSpeed(2000, 32);
        script.releaseAt = 500;
        zeqtest::VoiceHarness harness(48000.0f);
        const zeqtest::VoiceRun run = harness.playDirect(*player, script);
        // A call may make fewer frames than asked only if the voice ends within that call. A short
        // call in mid-run would mean that playback had stalled.
        for (const zeqtest::VoiceCall& call : run.calls)
            if (call.kind == zeqtest::VoiceCall::Rendered && call.made < call.asked)
                EXPECT_TRUE(run.finished && call.frame + call.asked >= run.finishedAt) << c.name;
        // An unfinished voice must have filled all 2000 frames.
        EXPECT_TRUE(run.finished || run.frames == 2000) << c.name;
        // 399 is the last frame of the file; silence gives -1 and passes too.
        for (float v : run.channels[0])
            ASSERT_LE(indexOf(v), 399) << c.name;
    }
}

// ----- the scheduler alone -----------------------------------------------------------------------------

TEST(PlaybackSchedule, AnIncrementOfManyLoopLengthsStaysInsideTheLoop)
{
    for (std::uint32_t mode : {SampleLoop::forward, SampleLoop::alternating})
    {
        SamplePlaybackOptions options = looped(mode, 100, 104, 400);
        const PlaybackGeometry g = PlaybackGeometry::of(options, 400);
        PlaybackCursor c;
        c.position = 100.0;
        c.increment = 9.5;
        ASSERT_TRUE(scheduleNextEvent(g, c));
        for (int event = 0; event < 50; ++event)
        {
            // Rounded up, because the event may fall between two output frames and the frames
            // before it still belong to this chunk. A chunk of 0 would leave the cursor where it
            // is for ever.
            const std::uint32_t chunk = static_cast<std::uint32_t>(std::ceil(c.framesToEvent));
            ASSERT_GE(chunk, 1u);
            for (std::uint32_t k = 0; k < chunk; ++k)
            {
                const double p = c.position + k * c.increment;
                ASSERT_GE(p, 100.0) << "mode " << mode << " event " << event;
                ASSERT_LT(p, 104.0) << "mode " << mode << " event " << event;
            }
            // The cursor is moved past the event on purpose, and framesToEvent ends between -1 and
            // 0. scheduleNextEvent must bring the position back into the loop, which the next
            // round checks from its first frame on.
            c.position += chunk * c.increment;
            c.framesToEvent -= chunk;
            ASSERT_TRUE(scheduleNextEvent(g, c)) << "mode " << mode;
        }
    }
}

// The stop rule as a plain function of stop and length, without a file or player. 500 of 1000
// shows that a stop within the sample passes unchanged.
TEST(PlaybackSchedule, StopCountsFromTheEnd)
{
    EXPECT_EQ(effectiveStop(0, 1000), 1000u);
    EXPECT_EQ(effectiveStop(-100, 1000), 900u);
    EXPECT_EQ(effectiveStop(-10, 8), 8u);
    EXPECT_EQ(effectiveStop(500, 1000), 500u);
    EXPECT_EQ(effectiveStop(1500, 1000), 1000u);
}
