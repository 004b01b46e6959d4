/*
 * Drives a unit that copies the audio passing through it into WAV files, and checks those files
 * sample by sample. Most tests follow one path: start a recording, render blocks, wait until the
 * unit's buffer is empty, stop, then read the file back. Rendering happens on the test's thread
 * while files are written and state reports sent on a writer thread, so results of the writer are
 * awaited rather than read at once. Some tests hold that writer inside a report to fill the
 * request queue or the sample rings. Refused starts are checked through the engine's error signal
 * or the unit's own error count.
 */
#include "SamplingTestSupport.h"

#include "engine/analysis/RecordingPath.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/files/VFSHolder.h"
#include "utils/files/Volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

using namespace zeq;
using namespace zeq::test;

namespace
{

// The frame a recording with this threshold starts at: the earliest of any channel at or
// above it; frames when none is.
std::size_t firstReaching(const Planar& audio, float threshold)
{
    // Starting from the frame count gives the "none" answer for free. It also bounds the scan of
    // later channels: if channel 0 reaches at 100, channel 1 is searched only in 0 to 99, so a hit
    // at 40 lowers the result and a later one cannot raise it.
    std::size_t first = audio[0].size();
    for (const auto& channel : audio)
        for (std::size_t i = 0; i < first; ++i)
            if (!(channel[i] < threshold))
            {
                // The negated comparison above is deliberate: a NaN is not less than anything, so
                // it counts as reaching, which x >= threshold would not give.
                first = i;
                break;
            }
    return first;
}

// What the file must hold: the input from the start frame on, the first fade frames scaled
// by k / fade.
void expectRecording(const WavFile& wav, const Planar& input, std::size_t start, std::size_t fade)
{
    // A failing ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(wav.opened);
    ASSERT_EQ(wav.channels, int(input.size()));
    // A start equal to the input length is valid and asks for an empty file.
    ASSERT_EQ(wav.frameCount(), input[0].size() - start);
    for (std::size_t k = 0; k < wav.frameCount(); ++k)
        for (int c = 0; c < wav.channels; ++c)
        {
            // The comparison is exact, so the factor is formed first and then multiplied in;
            // another order of operations could round differently. With a fade of 480, frame 0 is
            // scaled by 0, frame 240 by 0.5 and frame 480 is the first left alone.
            float expected = input[std::size_t(c)][start + k];
            if (k < fade)
                expected *= float(k) / float(fade);
            ASSERT_EQ(wav.at(k, c), expected) << "frame " << k << " channel " << c;
        }
}

void setThreshold(SamplingUnit& unit, float value)
{
    unit.setFloatParameter(SamplingUnit::recordingThresholdId(), value);
}

} // namespace

TEST(SamplingUnit, RecordsASineThroughAnEngineFromTheThresholdWithAFadeIn)
{
    TemporaryFolder folder;
    SamplingRig rig(2, 512, 48000.0f);
    setThreshold(*rig.unit, 0.5f);
    // The second channel leads: it reaches the threshold first.
    const Planar input = sine(2, 20 * 512, 440.0, 48000.0, 0.8f, 0.6);
    const std::size_t start = firstReaching(input, 0.5f);
    // A start strictly inside the first block proves that the unit cuts at the frame and not at
    // the block edge.
    ASSERT_GT(start, 0u);
    ASSERT_LT(start, 512u);

    const std::string path = folder.file("take.wav");
    ASSERT_TRUE(rig.start(path));
    const Planar output = rig.run(input);
    // The buffer must be empty before the stop, so that all rendered frames have been taken from
    // it when the recording is asked to end.
    ASSERT_TRUE(rig.drained());
    ASSERT_TRUE(rig.stop(path));

    EXPECT_EQ(output, input); // the audio passes unchanged
    const auto entries = rig.log.snapshot();
    // One start and one end, in this order: a recording reports no progress in between.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, path);
    EXPECT_TRUE(entries[0].started);
    EXPECT_FALSE(entries[1].started);

    const WavFile wav = readWav(path);
    EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(wav.sampleRate, 48000);
    // 480 frames are 10 ms at 48000 Hz.
    expectRecording(wav, input, start, 480);
    EXPECT_EQ(rig.unit->getDroppedFrameCount(), 0u);
    EXPECT_TRUE(rig.errors.got.empty());
}

TEST(SamplingUnit, TheFadeInLastsTenMillisecondsAndStartsFromZero)
{
    TemporaryFolder folder;
    SamplingRig rig(1, 256, 44100.0f);
    // With a constant input of 1 each sample in the file is the fade factor itself. The threshold
    // stays at its default of 0, so recording begins at frame 0.
    const Planar input(1, std::vector<float>(2048, 1.0f));
    const std::string path = folder.file("fade.wav");
    ASSERT_TRUE(rig.start(path));
    rig.run(input);
    ASSERT_TRUE(rig.drained());
    ASSERT_TRUE(rig.stop(path));

    const WavFile wav = readWav(path);
    ASSERT_EQ(wav.frameCount(), 2048u);
    EXPECT_EQ(wav.at(0, 0), 0.0f);
    // 10 ms at 44100 Hz are 441 frames: the factor is k / 441, frame 440 is the last one below
    // full level and frame 441 the first at it.
    EXPECT_EQ(wav.at(1, 0), 1.0f / 441.0f);
    EXPECT_EQ(wav.at(440, 0), 440.0f / 441.0f);
    EXPECT_EQ(wav.at(441, 0), 1.0f);
    EXPECT_EQ(wav.at(2047, 0), 1.0f);
}

TEST(SamplingUnit, ThresholdStartTakesTheEarliestCrossingOfAnyChannel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case places at most one reaching sample per channel in a single block of 256 frames.
    struct Case
    {
        const char* name;
        int firstChannel0; // -1: never reaches
        int firstChannel1;
        bool negativeOnly; // every other sample well below -0.5
        bool nanAtChannel1;
        int expectedStart; // -1: never starts
    };
    const Case cases[] = {
        {"channel 1 first", 100, 40, false, false, 40},
        {"channel 0 first", 30, 90, false, false, 30},
        {"only channel 0", 100, -1, false, false, 100},
        {"only below minus threshold", -1, -1, true, false, -1},
        {"a NaN counts as reaching", -1, 70, false, true, 70},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        SamplingRig rig(2, 256, 48000.0f);
        setThreshold(*rig.unit, 0.5f);
        // The filler must stay below the threshold of 0.5. The value -0.9 is larger than that in
        // magnitude, so a unit comparing absolute values would start at frame 0 and fail the case.
        Planar input(2, std::vector<float>(256, c.negativeOnly ? -0.9f : 0.2f));
        // Exactly the threshold, to show that equality is enough to start.
        if (c.firstChannel0 >= 0)
            input[0][std::size_t(c.firstChannel0)] = 0.5f;
        if (c.firstChannel1 >= 0)
            input[1][std::size_t(c.firstChannel1)] = c.nanAtChannel1 ? nan : 0.75f;

        // The engine silences non-finite input from the host, so the NaN comes as one made inside
        // the tree would: straight to the unit.
        if (c.nanAtChannel1)
            rig.directElement = rig.unit;
        const std::string path = folder.file("threshold.wav");
        ASSERT_TRUE(rig.start(path));
        rig.run(input);
        ASSERT_TRUE(rig.drained());
        ASSERT_TRUE(rig.stop(path));

        const WavFile wav = readWav(path);
        ASSERT_TRUE(wav.opened);
        if (c.expectedStart < 0)
        {
            // A recording that never reaches its threshold still leaves a readable file with no
            // frames. It sends no start report, yet the stop above did wait for its end report, so
            // an end can come without a start.
            EXPECT_EQ(wav.frameCount(), 0u);
            EXPECT_EQ(rig.log.count(path, true), 0u);
        }
        else
        {
            // The crossing frame itself is written: a start at 40 leaves 256 - 40 = 216 frames.
            EXPECT_EQ(wav.frameCount(), 256u - std::size_t(c.expectedStart));
            EXPECT_EQ(rig.log.count(path, true), 1u);
            EXPECT_EQ(wav.at(0, 0), 0.0f); // the first written frame is faded to nothing
        }
    }
}

TEST(SamplingUnit, EveryRecordingHasItsOwnFade)
{
    TemporaryFolder folder;
    SamplingRig rig(1, 512, 8000.0f); // a fade of 80 frames
    // The two blocks differ in level, so a late recording that wrongly held audio from before its
    // start would show 0.5 where 0.25 is expected.
    const Planar first(1, std::vector<float>(512, 0.5f));
    const Planar second(1, std::vector<float>(512, 0.25f));
    const std::string a = folder.file("a.wav"), b = folder.file("b.wav"), late = folder.file("late.wav");

    // a and b start in the same run, late one block later while a and b run on.
    ASSERT_TRUE(rig.start(a));
    // Each start returns only once the job count has risen, so both jobs are active before the
    // first frame is rendered.
    ASSERT_TRUE(rig.start(b));
    rig.run(first);
    // The first block must have left the buffer before the third recording joins, which puts its
    // start at the edge between the blocks.
    ASSERT_TRUE(rig.drained());
    ASSERT_TRUE(rig.start(late));
    rig.run(second);
    ASSERT_TRUE(rig.drained());
    for (const std::string& p : {a, b, late})
        ASSERT_TRUE(rig.stop(p));

    // What a and b must hold is 1024 frames with one fade at the very start; a second fade at
    // frame 512, where late begins, would fail the comparison.
    Planar both(1, first[0]);
    both[0].insert(both[0].end(), second[0].begin(), second[0].end());
    expectRecording(readWav(a), both, 0, 80);
    expectRecording(readWav(b), both, 0, 80);
    expectRecording(readWav(late), second, 0, 80);
}

TEST(SamplingUnit, SilenceIsRecordedAsZerosAndBypassedBlocksAreLeftOut)
{
    TemporaryFolder folder;
    SamplingRig rig(2, 128, 8000.0f); // the fade is over within the first block
    const Planar sound = sine(2, 128, 1000.0, 8000.0, 0.5f);
    const std::string path = folder.file("gaps.wav");
    ASSERT_TRUE(rig.start(path));
    rig.run(sound);
    // Dirt in the buffers of a bus flagged silent must not reach the file.
    for (auto& channel : rig.samples)
        std::fill(channel.begin(), channel.end(), 0.7f);
    rig.silentBlock(128);
    // The unit has to know that the bus was silent, since the samples alone say 0.7.
    EXPECT_TRUE(rig.unit->isSilentMode());
    // The bypassed block goes between the silent and the last sounding one, so if it were recorded
    // the file would have four blocks.
    rig.unit->setBoolParameter(Element::bypassId(), true);
    rig.run(sound);
    rig.unit->setBoolParameter(Element::bypassId(), false);
    rig.run(sound);
    ASSERT_TRUE(rig.drained());
    ASSERT_TRUE(rig.stop(path));

    const WavFile wav = readWav(path);
    // Sound, silence, sound: three blocks of 128 out of the four rendered.
    ASSERT_EQ(wav.frameCount(), 3u * 128u);
    for (std::size_t k = 0; k < 128; ++k)
        for (int c = 0; c < 2; ++c)
        {
            // Block 0 is skipped because its first 80 frames are faded. Frames 128 to 255 are the
            // silent block, and 256 to 383 are the last one at full level, since the fade is not
            // started again after a gap.
            ASSERT_EQ(wav.at(128 + k, c), 0.0f) << k;
            ASSERT_EQ(wav.at(256 + k, c), sound[std::size_t(c)][k]) << k;
        }
}

TEST(SamplingUnit, StopMatchesThePathWithOrWithoutATrailingSlashAndIgnoresOthers)
{
    TemporaryFolder folder;
    SamplingRig rig(1, 64, 8000.0f);
    const std::string path = folder.file("slash.wav");
    ASSERT_TRUE(rig.start(path));
    // The result tells that the request was accepted, not that a recording matched: this path
    // belongs to none, and the call still returns true.
    EXPECT_TRUE(rig.unit->stopRecording(Path(folder.file("other.wav").c_str())));
    // The stops go straight to the unit instead of through the rig, because the path given here
    // differs from the one the log is asked for.
    EXPECT_TRUE(rig.unit->stopRecording(Path((path + "/").c_str())));
    ASSERT_TRUE(rig.log.ended(path));
    // The writer tells of the end before it lets go of its job.
    EXPECT_TRUE(eventually([&] { return rig.unit->getActiveJobCount() == 0u; }));
    // A second stop for the same recording finds nothing to do.
    EXPECT_TRUE(rig.unit->stopRecording(Path(path.c_str())));
    EXPECT_TRUE(eventually([&] { return rig.log.snapshot().size() == 1u; }));
    EXPECT_EQ(rig.log.count(path, false), 1u);
}

TEST(SamplingUnit, WithoutARecordingTheRingsStayUntouched)
{
    SamplingRig rig(2, 256, 48000.0f);
    rig.run(sine(2, 1024, 300.0, 48000.0, 0.9f));
    // Audio is buffered only for an active recording; otherwise nothing would empty the rings and
    // they would fill up.
    EXPECT_EQ(rig.unit->getBufferedFrameCount(), 0u);
    EXPECT_EQ(rig.unit->getActiveJobCount(), 0u);
}

TEST(SamplingUnit, DestroyingTheUnitClosesAndReportsEveryOpenRecording)
{
    TemporaryFolder folder;
    StateLog log;
    const std::string a = folder.file("a.wav"), b = folder.file("b.wav");
    {
        SamplingRig rig(2, 256, 48000.0f);
        // A second listener outside the scope, because the rig's own log is gone when the counts
        // are read.
        rig.unit->recordingStateChanged.connect(&log, &StateLog::onState);
        ASSERT_TRUE(rig.start(a));
        ASSERT_TRUE(rig.start(b));
        rig.run(sine(2, 1024, 300.0, 48000.0, 0.9f));
        ASSERT_TRUE(rig.drained());
        // No recording is stopped first. Removing the unit has to end both of them itself, and the
        // drain above makes sure that the 1024 frames are no longer in the buffer.
        rig.release();
    }
    // Exactly one end each: closing must neither skip a recording nor report it twice.
    EXPECT_EQ(log.count(a, false), 1u);
    EXPECT_EQ(log.count(b, false), 1u);
    for (const std::string& p : {a, b})
    {
        const WavFile wav = readWav(p);
        EXPECT_TRUE(wav.opened);
        EXPECT_EQ(wav.frameCount(), 1024u);
    }
}

TEST(SamplingUnit, RefusedPathsAndFilesThatCannotBeCreatedAreReportedAsFailures)
{
    TemporaryFolder folder;
    // A mounted volume that is not the host file system.
    class Image : public Volume
    {
    public:
        // The volume only has to exist under its name. Its methods refuse or return nothing, as
        // the recording must be turned down for the kind of volume before a stream is wanted.
        Image() : Volume(String("SamplingImageTest"), Path("/nowhere.zfb"), VolumeKind::DiskImage, 0, 1, 1, true) {}
        void list(const Path&, std::vector<Path>&) override {}
        PathInfo info(const Path&) override { return {}; }
        InputStream* createInputStream(const Path&) override { return nullptr; }
        OutputStream* createOutputStream(const Path&, bool) override { return nullptr; }
        bool createFolder(const Path&, bool) override { return false; }
        bool deleteFile(const Path&, bool) override { return false; }
    };
    auto* image = new Image;
    ASSERT_TRUE(VFSHolder::instance()->mount(image));

    struct Case
    {
        std::string path;
        const char* message;
    };
    // One case per reason: no path, an unknown volume, a volume without host files, and a host
    // folder that does not exist.
    const Case cases[] = {
        {"", "No file was given for the recording"},
        {"$NoSuchVolumeForSampling/take.wav", "is on no mounted volume"},
        {"$SamplingImageTest/take.wav", "is not on the host file system"},
        {folder.file("missing/take.wav"), "Couldn't create the recording file"},
    };
    SamplingRig rig(2, 256, 48000.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Emptied for each case, so that the count of one below belongs to this path alone.
        rig.errors.got.clear();
        EXPECT_FALSE(rig.unit->startRecording(Path(c.path.c_str())));
        // There is no wait here: the error has to be reported before startRecording returns.
        ASSERT_EQ(rig.errors.got.size(), 1u);
        EXPECT_NE(rig.errors.got[0]->getMessage().toStdString().find(c.message), std::string::npos)
            << rig.errors.got[0]->getMessage().toStdString();
        EXPECT_EQ(rig.errors.got[0]->getSource().toStdString(), "/Sampler/");
    }
    rig.run(sine(2, 512, 300.0, 48000.0, 0.9f));
    // Rendering after the refusals shows that none of them left a job behind that audio could
    // wake.
    EXPECT_EQ(rig.unit->getActiveJobCount(), 0u);
    EXPECT_TRUE(rig.log.snapshot().empty());
    // Nothing named after the volume appears in the working folder.
    EXPECT_FALSE(std::filesystem::exists("$NoSuchVolumeForSampling"));
    EXPECT_FALSE(std::filesystem::exists("$SamplingImageTest"));
    EXPECT_TRUE(VFSHolder::instance()->unmount(image));
}

TEST(SamplingUnit, AUnitWithoutAudioRefusesToRecordAndLeavesAnExistingFile)
{
    TemporaryFolder folder;
    const std::string path = folder.file("keep.wav");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("precious", f);
        std::fclose(f);
    }
    // Such a unit has no sample rate or channel count to give a file, so it must refuse before it
    // touches the path.
    SamplingUnit unit(String("Alone")); // never prepared, no bus
    EXPECT_FALSE(unit.startRecording(Path(path.c_str())));
    // No engine listens here, so the error is looked for in the unit's own store.
    EXPECT_EQ(unit.getStoredErrorCount(), 1u);
    // The length of "precious"; opening the file for writing would have cut it to 0.
    EXPECT_EQ(std::filesystem::file_size(path), 8u);
    EXPECT_EQ(unit.getActiveJobCount(), 0u);
}

TEST(SamplingUnit, AVolumePathRecordsIntoItsHostFile)
{
    TemporaryFolder folder;
    auto* link = new Favorite(String("SamplingTakes"), Path(folder.path.c_str()));
    ASSERT_TRUE(VFSHolder::instance()->mount(link));
    {
        Path host;
        String problem;
        // A volume path is translated through the folder the volume stands for, while a plain host
        // path comes out unchanged.
        ASSERT_TRUE(recordingHostPath(Path("$SamplingTakes/take.wav"), host, problem));
        EXPECT_EQ(host.toStdString(), folder.file("take.wav"));
        ASSERT_TRUE(recordingHostPath(Path(folder.file("plain.wav").c_str()), host, problem));
        EXPECT_EQ(host.toStdString(), folder.file("plain.wav"));
    }
    {
        // The rig lives in its own scope, so the unit is gone before the volume is unmounted.
        SamplingRig rig(1, 256, 48000.0f);
        ASSERT_TRUE(rig.start("$SamplingTakes/take.wav"));
        rig.run(Planar(1, std::vector<float>(1024, 0.5f)));
        ASSERT_TRUE(rig.drained());
        ASSERT_TRUE(rig.stop("$SamplingTakes/take.wav"));
        // Reports name the recording as the caller did.
        EXPECT_EQ(rig.log.count("$SamplingTakes/take.wav", true), 1u);
    }
    EXPECT_EQ(readWav(folder.file("take.wav")).frameCount(), 1024u);
    EXPECT_TRUE(VFSHolder::instance()->unmount(link));
}

TEST(SamplingUnit, AFullRequestQueueRefusesTheRecordingAndLeavesNoFile)
{
    TemporaryFolder folder;
    SamplingRig rig(1, 64, 8000.0f);
    const std::string first = folder.file("first.wav");
    ASSERT_TRUE(rig.start(first));
    // The writer is held inside the end report of the first recording: nothing is taken.
    rig.log.holdNext(false);
    // Sent to the unit directly, so the rig's job count is not lowered; it is set by hand further
    // down.
    ASSERT_TRUE(rig.unit->stopRecording(Path(first.c_str())));
    ASSERT_TRUE(rig.log.waitUntilHeld());
    const Path nobody(folder.file("nobody.wav").c_str());
    // The request being handled has already left the queue, so these stops fill it alone. One
    // place stays unused, which makes size - 1 the most it can hold. Stops for an unknown path
    // serve as filler because they change no recording.
    for (std::uint32_t i = 0; i < SamplingUnit::requestQueueSize - 1; ++i)
        ASSERT_TRUE(rig.unit->stopRecording(nobody)) << i;

    const std::string refused = folder.file("refused.wav");
    EXPECT_FALSE(rig.unit->startRecording(Path(refused.c_str())));
    // The refusal must leave no trace on disk, although the path itself could have been created.
    EXPECT_FALSE(std::filesystem::exists(refused));
    EXPECT_FALSE(rig.unit->stopRecording(nobody));
    // One error for each refused call, in the order of the calls.
    ASSERT_EQ(rig.errors.got.size(), 2u);
    EXPECT_NE(rig.errors.got[0]->getMessage().toStdString().find("Too many recording requests"), std::string::npos);
    EXPECT_NE(rig.errors.got[1]->getMessage().toStdString().find("could not be stopped"), std::string::npos);

    EXPECT_EQ(rig.unit->getPendingRequestCount(), SamplingUnit::requestQueueSize - 1);
    rig.log.release();
    ASSERT_TRUE(eventually([&] { return rig.unit->getPendingRequestCount() == 0; }));
    // The first recording has ended, and the rig has to agree, or its next start would wait for a
    // count of 2 that never comes.
    rig.expectedJobs = 0;
    // Once the writer caught up, recording works again.
    const std::string later = folder.file("later.wav");
    ASSERT_TRUE(rig.start(later));
    ASSERT_TRUE(rig.stop(later));
    EXPECT_EQ(rig.log.count(refused, true) + rig.log.count(refused, false), 0u);
}

TEST(SamplingUnit, FramesThatFindNoRoomAreDroppedAndCounted)
{
    TemporaryFolder folder;
    const std::uint32_t block = 512;
    SamplingRig rig(1, block, 8000.0f); // rings of 8000 floats, 7999 usable
    const std::string path = folder.file("held.wav");
    const Planar input = sine(1, 40 * block, 250.0, 8000.0, 0.7f);

    ASSERT_TRUE(rig.start(path));
    // The writer stops inside the start report of the first block, before it frees that block.
    rig.log.holdNext(true);
    // The first block goes alone, so the writer is known to be held before the rest is rendered.
    rig.run(Planar(1, std::vector<float>(input[0].begin(), input[0].begin() + block)));
    ASSERT_TRUE(rig.log.waitUntilHeld());
    rig.run(Planar(1, std::vector<float>(input[0].begin() + block, input[0].end())));

    const std::size_t kept = 7999;
    // 40 blocks of 512 are 20480 frames, so 20480 - 7999 = 12481 are dropped. Fifteen blocks take
    // 7680 places and the sixteenth fits only with its first 319 frames: a block may be stored in
    // part.
    EXPECT_EQ(rig.unit->getDroppedFrameCount(), input[0].size() - kept);
    rig.log.release();
    ASSERT_TRUE(rig.drained());
    ASSERT_TRUE(rig.stop(path));

    // The file holds what fitted: the audio up to the moment the rings were full.
    Planar expected(1, std::vector<float>(input[0].begin(), input[0].begin() + kept));
    expectRecording(readWav(path), expected, 0, 80);
}

TEST(SamplingUnit, ANewBusMidRecordingKeepsTheFileChannelCount)
{
    TemporaryFolder folder;
    std::vector<float> mono(256, 0.25f);
    float* monoPointers[] = {mono.data()};
    Bus monoBus(1, 256, monoPointers); // outlives the engine that uses it
    SamplingRig rig(2, 256, 48000.0f);
    const std::string path = folder.file("bus.wav");
    ASSERT_TRUE(rig.start(path));
    const Planar stereo = sine(2, 256, 500.0, 48000.0, 0.5f);
    rig.run(stereo);
    ASSERT_TRUE(rig.drained());

    // The narrower bus arrives while the file is open with two channels, a count that cannot
    // change any more.
    rig.engine.setBus(0, &monoBus);
    monoBus.setNumFrames(256);
    monoBus.setChannelPointers(monoPointers);
    rig.engine.render(rig.context, 256);
    rig.context.endBlock(256);
    ASSERT_TRUE(rig.drained());
    ASSERT_TRUE(rig.stop(path));
    // The rig gets its own bus back before it is torn down.
    rig.engine.setBus(0, &rig.bus);

    const WavFile wav = readWav(path);
    ASSERT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.frameCount(), 512u);
    // Frame 500 is frame 244 of the mono block. Channel 0 carries the mono signal and the missing
    // second channel is filled with zeros.
    EXPECT_EQ(wav.at(500, 0), 0.25f); // past the fade
    EXPECT_EQ(wav.at(500, 1), 0.0f);
}

TEST(SamplingUnit, IsRegisteredWithItsThreshold)
{
    const auto info = ElementRegistry::instance().findTypeInfo(String("SamplingUnit"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName.toStdString(), "SamplingUnit");
    EXPECT_EQ(info->category, CategoryOther);
    EXPECT_EQ(info->subCategory, 11);
    EXPECT_TRUE(info->hidden);
    EXPECT_TRUE(info->extraFlag);

    const auto& d = ParameterRegistry::instance().findFloat(SamplingUnit::recordingThresholdId());
    EXPECT_EQ(d.name.toStdString(), "RecordingThreshold");
    // With a threshold of 0 a recording starts at the first sample that is not negative, and a
    // sample of 0 is enough.
    EXPECT_EQ(d.defaultValue, 0.0f);
    EXPECT_EQ(d.minimum, 0.0f);
    EXPECT_EQ(d.maximum, 1.0f);
    EXPECT_EQ(d.flags, ElementLevel | Saved | RangeChecked);
    // The value is an amplitude shown in decibels, and 0 has no finite level.
    EXPECT_EQ(d.valueToText(nullptr, 0.0f).toStdString(), "-oo dB");

    // The registry hands over a bare pointer that the caller owns.
    std::unique_ptr<Element> created(ElementRegistry::instance().create(String("SamplingUnit")));
    auto* unit = dynamic_cast<SamplingUnit*>(created.get());
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->getName().isNull());
    EXPECT_EQ(unit->getTailLength(), 0);
    // This is why a bypassed block leaves no gap in a recording: the unit is not run for it.
    EXPECT_FALSE(unit->processesWhenBypassed());
}
