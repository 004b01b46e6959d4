/*
 * Checks when a sample player streams from disk rather than from memory, that a streamed voice
 * sounds the same as a memory voice, and that requested blocks keep their sample alive. Fixture
 * files are written to a folder and loaded into players, directly or through test volumes that
 * fake the reader's kind or hold reads back. A harness then runs voices from a script, and the
 * outputs are compared. The streaming engine is one shared instance: the block request tests need
 * it to be absent at first, and the one that creates it also releases it after its stream is gone.
 */
#include "SamplePlayerFixtures.h"

#include "engine/processing/modulation/LFO.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/SamplePreload.h"
#include "engine/samples/SampleReader.h"
#include "engine/samples/SampleStream.h"
#include "engine/samples/StreamedSample.h"
#include "engine/samples/StreamingEngine.h"
#include "engine/synth/Keygroup.h"
#include "utils/files/NativeFS.h"
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zeq;
using namespace sampleplayertest;

namespace
{

// A drive whose readers report the kind given, and whose reads of frames from a threshold on
// wait until the gate opens.
class TestDrive : public NativeFS
{
public:
    TestDrive(const char* name, const std::string& root, SampleReaderKind k)
        : NativeFS(String(name), Path(root.c_str()), 3), kind(k)
    {
    }

    // The wrapper takes over the inner reader and passes a null through, so a file that can't be
    // opened still looks that way to the caller.
    SampleReader* openSampleReader(const Path& p) override
    {
        SampleReader* inner = NativeFS::openSampleReader(p);
        return inner != nullptr ? new Reader(inner, *this) : nullptr;
    }

    // The gate is shut before the threshold is published. The other way round, a read could see
    // the new threshold while opened was still true from an earlier open() and slip through.
    void closeFrom(std::uint64_t frame)
    {
        {
            std::lock_guard<std::mutex> g(lock);
            opened = false;
        }
        heldReads.store(0);
        gateFrame.store(frame);
    }
    // The threshold stays where it is: later reads beyond it are still counted in heldReads, but
    // find the gate open and don't wait.
    void open()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            opened = true;
        }
        // Several readers may be waiting at the gate, so all of them are woken.
        wake.notify_all();
    }

    // Handed to each Reader as it is built, so the player judges the file by this kind and not by
    // the inner reader's.
    SampleReaderKind kind;
    // The largest 64-bit value is a frame no read reaches, so a new drive holds nothing back
    // although opened starts as false.
    std::atomic<std::uint64_t> gateFrame{~std::uint64_t{0}};
    // Counts the reads that reached the gate since closeFrom(). It rises before the wait begins
    // and doesn't fall afterwards, so a test can poll it to learn that a read has arrived.
    std::atomic<int> heldReads{0};

private:
    void pass(std::uint64_t frame)
    {
        // Only the first frame of a read is compared. A read that starts below the threshold and
        // runs across it is not held.
        if (frame < gateFrame.load())
            return;
        heldReads.fetch_add(1);
        std::unique_lock<std::mutex> g(lock);
        // The predicate covers a gate opened before the wait starts and wake-ups without a cause.
        // After 60 seconds the read goes on anyway, so a forgotten open() delays a test but
        // doesn't hang it.
        wake.wait_for(g, std::chrono::seconds(60), [this] { return opened; });
    }

    // Forwards to the real reader and keeps its own count of the position, since the gate needs to
    // know where the next read starts. It refers to the drive throughout, so the drive has to
    // outlive it.
    class Reader : public SampleReader
    {
    public:
        Reader(SampleReader* r, TestDrive& d)
            : SampleReader(d.kind, r->path, nullptr, 0, false), inner(r), drive(d)
        {
        }
        void getInfo(SampleInfo& out) override { inner->getInfo(out); }
        void seek(std::uint64_t frame) override
        {
            at = frame;
            inner->seek(frame);
        }
        std::uint32_t readFrames(void* buffer, std::uint32_t n, ScratchArena* arena) override
        {
            drive.pass(at);
            const std::uint32_t got = inner->readFrames(buffer, n, arena);
            // Advances by the frames delivered, not those asked for, so a short read at the end of
            // the file keeps the position in step with the inner reader.
            at += got;
            return got;
        }
        std::uint32_t readChannels(void** buffers, std::uint32_t n, ScratchArena* arena) override
        {
            // Planar reads pass the same gate as interleaved ones, so holding back works whichever
            // layout the file is read in.
            drive.pass(at);
            const std::uint32_t got = inner->readChannels(buffers, n, arena);
            at += got;
            return got;
        }

    private:
        std::unique_ptr<SampleReader> inner;
        TestDrive& drive;
        std::uint64_t at = 0;
    };

    // Guards opened only. The threshold and the counter are atomics, read without the lock.
    std::mutex lock;
    std::condition_variable wake;
    bool opened = false;
};

// Mounted for a test's life.
class Mounted
{
public:
    Mounted(const char* name, const std::string& root, SampleReaderKind kind)
        : drive(new TestDrive(name, root, kind))
    {
        EXPECT_TRUE(VFSHolder::instance()->mount(drive));
    }
    ~Mounted()
    {
        // Opened before unmounting, so that a read still waiting at the gate can return instead of
        // sitting out its time limit.
        drive->open();
        VFSHolder::instance()->unmount(drive);
    }
    TestDrive* drive;
};

// "/tmp/x/choice.wav" gives "/tmp/x". Without a slash the whole string comes back, because rfind
// then yields npos.
std::string folderOf(const std::string& file)
{
    return file.substr(0, file.rfind('/'));
}

std::string nameOf(const std::string& file)
{
    // Without a slash npos + 1 wraps round to 0, and the whole string is the name.
    return file.substr(file.rfind('/') + 1);
}

} // namespace

// ----- the choice between memory and streaming ------------------------------------------------------

TEST(SamplePlayerStreamingChoice, StreamsOnlyWhenEverythingAllowsIt)
{
    FixtureFolder folder;
    const std::string file = folder.file({"choice", 2, false, 20000});
    const std::string name = nameOf(file);
    // Three volumes show the same folder, so the rows that use them differ from the plain file in
    // the volume and the reader's kind, not in the audio.
    Mounted rex("FAKEREX:", folderOf(file), rexReaderKind);
    Mounted media("FAKEWMA:", folderOf(file), windowsMediaReaderKind);
    Mounted plain("PLAIN:", folderOf(file), libSndFileReaderKind);

    // The last field is the expected outcome. The refused rows each bring in one obstacle, so a
    // failing name points at the rule that broke.
    struct Case
    {
        const char* name;
        std::string path;
        SamplePlaybackOptions options;
        // When set, the player keeps following the file's options and the row's own options are
        // not applied.
        bool followsFile = false;
        float sampleStart = 0.0f;
        bool reverse = false;
        bool allow = true;
        bool programStreams = true;
        bool streams = false;
    };
    SamplePlaybackOptions crossfaded = looped(SampleLoop::forward, 1000, 9000);
    // Same mode and points as the loop used above, so a refusal comes from the crossfade and not
    // from having a loop.
    crossfaded.loop = SampleLoop(SampleLoop::forward, 1000, 9000, 0.5f, 0.6666f, 100);
    SamplePlaybackOptions leaving = looped(SampleLoop::forward, 1000, 9000);
    leaving.playRelease = 0;
    SamplePlaybackOptions backward = range(0, 0);
    backward.playDirection = 1;
    const Case cases[] = {
        {"plain", file, range(0, 0), false, 0.0f, false, true, true, true},
        {"options of the file", file, range(0, 0), true, 0.0f, false, true, true, true},
        {"another volume", "PLAIN:/" + name, range(0, 0), false, 0.0f, false, true, true, true},
        {"loop without crossfade", file, looped(SampleLoop::alternating, 1000, 9000), false, 0.0f, false,
         true, true, true},
        {"program does not stream", file, range(0, 0), false, 0.0f, false, true, false, false},
        {"streaming not allowed", file, range(0, 0), false, 0.0f, false, false, true, false},
        {"question mark", folder.path("a?b.wav"), range(0, 0), false, 0.0f, false, true, true, false},
        {"sample start", file, range(0, 0), false, 0.25f, false, true, true, false},
        {"REX reader", "FAKEREX:/" + name, range(0, 0), false, 0.0f, false, true, true, false},
        {"Windows Media reader", "FAKEWMA:/" + name, range(0, 0), false, 0.0f, false, true, true, false},
        {"crossfaded loop", file, crossfaded, false, 0.0f, false, true, true, false},
        {"loop left at release", file, leaving, false, 0.0f, false, true, true, false},
        {"reverse option", file, backward, false, 0.0f, false, true, true, false},
        {"Reverse", file, range(0, 0), false, 0.0f, true, true, true, false},
    };
    for (const Case& c : cases)
    {
        // A fresh player for each row, so that no parameter or streaming ban carries over from the
        // row before.
        SamplePlayer player;
        player.followsSample = c.followsFile;
        if (!c.followsFile)
            player.playbackOptions = c.options;
        // Parameters and switches are set before the load, because loadSample() is where the
        // choice between memory and streaming is made.
        player.setFloatParameter(SamplePlayer::sampleStartId(), c.sampleStart);
        if (c.reverse)
            player.setBoolParameter(SamplePlayer::reverseId(), true);
        player.setBoolParameter(SamplePlayer::allowStreamingId(), c.allow);
        player.setStandaloneStreaming(c.programStreams);
        // canStream() judges the path and the playback but not the two switches. With "program
        // does not stream" it therefore answers true, while the load below still ends in memory.
        EXPECT_EQ(player.canStream(String(c.path.c_str())), c.streams || !c.programStreams || !c.allow)
            << c.name;
        player.loadSample(String(c.path.c_str()));
        EXPECT_EQ(player.isStreamingActive(), c.streams) << c.name;
        // No file is written for the path with the question mark, so that row can't be asked to be
        // ready.
        if (c.path.find('?') == std::string::npos)
            EXPECT_TRUE(player.isReady()) << c.name;
        // A preload exists exactly when the player streams, as the head of the sample is needed
        // only there.
        EXPECT_EQ(player.getPreload() != nullptr, c.streams) << c.name;
    }
}

TEST(SamplePlayerStreamingChoice, ReverseAndEditsMoveAStreamedSampleIntoMemory)
{
    FixtureFolder folder;
    const std::string file = folder.file({"reverse", 2, false, 20000});
    SamplePlayer player;
    // Has to come before the load; otherwise the sample would go straight into memory and there
    // would be nothing to move.
    player.setStandaloneStreaming(true);
    player.loadSample(String(file.c_str()));
    ASSERT_TRUE(player.isStreamingActive());
    EXPECT_GT(player.getMemoryUsageMb(), 0.0f);
    // Switching Reverse on takes effect at once: the sample is brought into memory, streaming is
    // forbidden from then on, and the player stays ready without another load call.
    player.setBoolParameter(SamplePlayer::reverseId(), true);
    EXPECT_FALSE(player.isStreamingActive());
    EXPECT_TRUE(player.isStreamingForbidden());
    EXPECT_TRUE(player.isReady());
    EXPECT_EQ(player.playbackOptions.playDirection, 1u);
    ASSERT_NE(player.getSampleRef()->getMemorySample(), nullptr);
    // Switching Reverse off restores the direction but doesn't lift the ban on streaming.
    player.setBoolParameter(SamplePlayer::reverseId(), false);
    EXPECT_EQ(player.playbackOptions.playDirection, 0u);
    // Still in memory until the sample is loaded anew.
    player.prepareStreaming();
    EXPECT_FALSE(player.isStreamingActive());
    // A new load lifts the ban, and the same file streams again.
    player.loadSample(String(file.c_str()));
    EXPECT_TRUE(player.isStreamingActive());
    // Streaming re-prepared neither applies nor clamps the options.
    player.followsSample = false;
    // A start far beyond the 20000 frames of the file. Had the change of mode below applied the
    // file's options or clamped the player's, this value would not survive.
    player.playbackOptions.start = 500000;
    player.setBoolParameter(SamplePlayer::allowStreamingId(), false);
    EXPECT_FALSE(player.isStreamingActive());
    EXPECT_EQ(player.playbackOptions.start, 500000u);
    EXPECT_TRUE(player.isReady());
}

// ----- streamed voices ---------------------------------------------------------------------------------

namespace
{

// Used both as the length of the fixtures and as the end that a 0 in the table stands for. With
// blocks of 4096 frames the sample ends 3136 frames into its tenth block, so the last block is a
// partial one.
constexpr int streamedFrames = 40000;

// One way of playing the streamed fixtures: the options (a stop or loop end of 0 is the sample's
// end), whether the file's own loop is the player's (its guard frames then continue the loop
// after the last frame) and how many loop passes to play.
struct StreamedPlay
{
    const char* name;
    int loopType; // -1: looping off
    std::uint32_t start;
    // A pass is counted as end minus start: 17001 to 22999 makes 5998 frames.
    std::uint32_t loopStart, loopEnd;
    std::int32_t stop;
    std::uint32_t direction;
    bool fileLoop = false;
    // Counted at 48 frames a millisecond: 625 ms is frame 30000, past a loop that ends at 22999,
    // and 400 ms is frame 19200, inside it.
    float startMs = 0.0f; // the voice's own start offset, beyond the options' start
};

// Loops beyond the head of the preload (0.4 s), some with their points beside a block's edges (4096
// frames), where what a voice reads lies in the block after the loop or before it.
const StreamedPlay streamedPlays[] = {
    {"one-shot", -1, 0, 0, 0, 0, 0},
    {"one-shot to a block's edge", -1, 20000, 0, 0, 24576, 0},
    {"forward loop", SampleLoop::forward, 16000, 17001, 22999, 0, 0},
    {"forward loop on block edges", SampleLoop::forward, 19000, 20480, 24576, 0, 0},
    {"forward loop a frame before block edges", SampleLoop::forward, 19000, 20479, 24575, 0, 0},
    {"forward loop to the end", SampleLoop::forward, 33000, 34001, 0, 0, 0, true},
    {"forward loop, started inside it", SampleLoop::forward, 20000, 17001, 22999, 0, 0},
    {"forward loop, started just past it", SampleLoop::forward, 23000, 17001, 22999, 0, 0},
    {"forward loop, started past it", SampleLoop::forward, 30000, 17001, 22999, 0, 0},
    {"forward loop, started past it on a block edge", SampleLoop::forward, 28672, 17001, 22999, 0, 0},
    {"forward loop, started past it in milliseconds", SampleLoop::forward, 0, 17001, 22999, 0, 0, false,
     625.0f},
    {"forward loop, started inside it in milliseconds", SampleLoop::forward, 0, 17001, 22999, 0, 0, false,
     400.0f},
    {"forward-backward loop", SampleLoop::alternating, 16000, 17001, 22999, 0, 0},
    {"forward-backward loop, started inside it", SampleLoop::alternating, 20000, 17001, 22999, 0, 0},
    {"forward-backward loop, started just past it", SampleLoop::alternating, 23000, 17001, 22999, 0, 0},
    {"forward-backward loop, started past it", SampleLoop::alternating, 30000, 17001, 22999, 0, 0},
    {"forward-backward loop, started past it on a block edge", SampleLoop::alternating, 28672, 17001, 22999,
     0, 0},
    {"forward-backward loop, started past it in milliseconds", SampleLoop::alternating, 0, 17001, 22999, 0, 0,
     false, 625.0f},
    {"forward-backward loop, started inside it in milliseconds", SampleLoop::alternating, 0, 17001, 22999, 0,
     0, false, 400.0f},
    {"one-shot started in milliseconds", -1, 1000, 0, 0, 0, 0, false, 500.0f},
    {"forward-backward loop on block edges", SampleLoop::alternating, 19000, 20480, 24576, 0, 0},
    {"forward-backward loop a frame before block edges", SampleLoop::alternating, 19000, 20479, 24575, 0, 0},
    {"forward-backward loop to the end", SampleLoop::alternating, 33000, 34001, 0, 0, 0, true},
    {"loop not played", SampleLoop::notPlayed, 30000, 31001, 35999, 0, 0},
    {"reverse", -1, 0, 0, 0, 0, 1},
    {"reverse from a block's edge", -1, 0, 0, 0, 24575, 1},
    {"reverse over a loop", SampleLoop::forward, 0, 17001, 22999, 0, 1},
};

SamplePlaybackOptions optionsOf(const StreamedPlay& play)
{
    SamplePlaybackOptions o = range(play.start, play.stop != 0 ? play.stop : streamedFrames);
    o.playDirection = play.direction;
    // A type of -1 leaves hasLoop as range() set it. The loop that is present but not played still
    // goes through here, so it is tested with a loop in its options.
    if (play.loopType >= 0)
    {
        o.hasLoop = true;
        o.loop = SampleLoop(static_cast<std::uint32_t>(play.loopType), play.loopStart,
                            play.loopEnd != 0 ? play.loopEnd : streamedFrames);
    }
    return o;
}

// A streamed player under any options, those it would not stream with by itself (reverse) among
// them: loaded with them played forward, then turned, and the sample handed over again so that the
// head follows them.
std::unique_ptr<SamplePlayer> streamedPlayerOf(const std::string& file, const SamplePlaybackOptions& options,
                                               int interpolation)
{
    SamplePlaybackOptions forward = options;
    forward.playDirection = 0;
    auto player = playerOf(file, forward, interpolation, true);
    // If the player didn't stream, it is returned as it is and the caller's assertion reports it.
    if (options.playDirection != 0 && player->isStreamingActive())
    {
        // The field is written directly because the Reverse parameter would move the sample into
        // memory and defeat the purpose.
        player->playbackOptions = options;
        player->setSampleRef(player->getSampleRef());
    }
    return player;
}

} // namespace

// A streamed voice plays the frames of the memory voice, sample for sample, whatever the loop
// type, the direction and the speed, through the loop's turns, to the end of a one-shot, and where
// the frames a voice reads lie beyond the loop or the sample.
TEST(SamplePlayerStreamedVoices, PlayTheFramesOfTheMemoryVoiceWhileTheirBlocksArriveInTime)
{
    FixtureFolder folder;
    // The order matters, because the loop below picks by index: 0 and 1 are the plain files, 2 and
    // 3 their forward-looped twins, 4 and 5 the alternating ones, and 6 is FLAC. Each pair is
    // 16-bit stereo first, then float mono.
    const Fixture fixtures[] = {
        {"streamed16", 2, false, streamedFrames},
        {"streamedFloat", 1, true, streamedFrames},
        {"streamed16Looped", 2, false, streamedFrames, SF_LOOP_FORWARD, 34001},
        {"streamedFloatLooped", 1, true, streamedFrames, SF_LOOP_FORWARD, 34001},
        {"streamed16Alternating", 2, false, streamedFrames, SF_LOOP_ALTERNATING, 34001},
        {"streamedFloatAlternating", 1, true, streamedFrames, SF_LOOP_ALTERNATING, 34001},
        {"streamedFlac", 2, false, streamedFrames, SF_LOOP_NONE, 0, true}};
    std::vector<std::string> files;
    for (const Fixture& f : fixtures)
        files.push_back(folder.file(f));
    struct Speed
    {
        double value;
        int note;
        float tuning;
        float startMs; // a start between frames keeps the positions of 1.7 off whole and half frames,
                       // where the last bit of a sum would decide
    };
    // Note 48 is an octave below 60 and halves the speed; 748 Hz against 440 Hz gives 1.7. The
    // start of 0.25 / 48 ms is a quarter of a frame at 48000 Hz.
    const Speed speeds[] = {
        {0.5, 48, 440.0f, 0.0f}, {1.0, 60, 440.0f, 0.0f}, {1.7, 60, 748.0f, 0.25f / 48.0f}};
    StreamingEngine* engine = nullptr;
    std::size_t runs = 0;
    for (const StreamedPlay& play : streamedPlays)
        for (std::size_t f : {0, 1, 6})
        {
            // The file's own loop is the one played, of its type.
            std::size_t file = f;
            // There is no looped FLAC fixture, so such a play has no file to run on.
            if (play.fileLoop && f == 6)
                continue;
            // Index 0 becomes 2 for a forward loop or 4 for an alternating one, and index 1
            // becomes 3 or 5.
            if (play.fileLoop)
                file += play.loopType == SampleLoop::forward ? 2 : 4;
            const SamplePlaybackOptions options = optionsOf(play);
            SCOPED_TRACE(std::string(play.name) + ", " + fixtures[file].name);
            // Both players get the same file and options and differ only in where the frames come
            // from. The interpolation given here is replaced for each run below.
            auto memory = playerOf(files[file], options, 1, false);
            auto streamed = streamedPlayerOf(files[file], options, 1);
            ASSERT_FALSE(memory->isStreamingActive());
            ASSERT_TRUE(streamed->isStreamingActive());
            // Makes sure both block layouts are exercised: planar for FLAC, interleaved for the
            // others.
            ASSERT_EQ(streamed->getSampleRef()->getStreamedSample()->interleaved, !fixtures[file].flac);
            if (play.fileLoop)
            {
                // Confirms that the fixture really carries the loop the row describes. Without it
                // the guard frames would not continue the loop, and the comparison would test
                // something else.
                const SamplePlaybackOptions& own = memory->getSampleRef()->getInfo().playback;
                ASSERT_TRUE(own.hasLoop);
                ASSERT_EQ(own.loop.mode, static_cast<std::uint32_t>(play.loopType));
                ASSERT_EQ(own.loop.end, static_cast<std::uint32_t>(streamedFrames));
            }
            for (const Speed& speed : speeds)
                for (int interpolation : {0, 1, 2})
                {
                    // The planar blocks of FLAC at the mode that reads the most frames around each.
                    if (fixtures[file].flac && interpolation != 2)
                        continue;
                    SCOPED_TRACE("speed " + std::to_string(speed.value) + ", interpolation " +
                                 std::to_string(interpolation));
                    for (SamplePlayer* p : {memory.get(), streamed.get()})
                    {
                        p->setInterpolationMode(interpolation);
                        p->setFloatParameter(SamplePlayer::sampleStartMillisecondId(),
                                             speed.startMs + play.startMs);
                    }
                    engine = StreamingEngine::instance();
                    ASSERT_NE(engine, nullptr);
                    // The engine's counter runs on across voices, so each run is measured against
                    // its value beforehand.
                    const std::uint64_t underruns = engine->getUnderruns();

                    zeqtest::VoiceScript script = unitSpeed(0, 256);
                    script.note = speed.note;
                    script.tuningReference = speed.tuning;
                    // An offline voice waits for a late block where a real-time one would end, so
                    // a slow disk can't cut the run short.
                    script.offline = true;
                    // From the start through two and a half passes of the loop, or to the end.
                    // Reverse play leaves the loop alone, and a voice started past the loop never
                    // enters it.
                    const double begin = options.start + play.startMs * 48.0;
                    // Stays 0 whenever the voice won't cycle: no loop, a loop not played, reverse
                    // play, or a start at or past the loop's end.
                    const double loopFrames = play.direction == 0 &&
                                                      (play.loopType == SampleLoop::forward ||
                                                       play.loopType == SampleLoop::alternating) &&
                                                      begin < options.loop.end
                                                  ? options.loop.end - options.loop.start
                                                  : 0.0;
                    // A forward loop from 17001 to 22999 started at 16000 plays 1001 + 2.5 * 5998
                    // = 15996 source frames. Started at 20000 the first term is -2999, which
                    // leaves 11996. Without a loop the sample's full length is an upper bound.
                    const double played =
                        loopFrames > 0.0 ? options.loop.start - begin + 2.5 * loopFrames : streamedFrames;
                    // Source frames become output frames: 15996 at half speed gives 31992. The
                    // extra 100 let a one-shot run past its end, so that finishing can be
                    // observed.
                    script.maxFrames = static_cast<std::uint64_t>(played / speed.value) + 100;
                    zeqtest::VoiceHarness harness(48000.0f);
                    const zeqtest::VoiceRun fromMemory = harness.playDirect(*memory, script);
                    const zeqtest::VoiceRun fromDisk = harness.playDirect(*streamed, script);
                    ++runs;
                    EXPECT_EQ(engine->getUnderruns(), underruns);
                    ASSERT_EQ(fromDisk.finished, fromMemory.finished);
                    ASSERT_EQ(fromDisk.frames, fromMemory.frames);
                    // A looping voice is stopped by the frame limit and so isn't finished; every
                    // other voice must have reached its end.
                    ASSERT_EQ(fromDisk.finished, loopFrames == 0.0);
                    for (std::size_t c = 0; c < fromMemory.channels.size(); ++c)
                        for (std::size_t i = 0; i < fromMemory.channels[c].size(); ++i)
                        {
                            const float m = fromMemory.channels[c][i];
                            // The tolerance is absolute up to a magnitude of 1 and relative above
                            // it: a value of 20000 may differ by 0.02, since a float's precision
                            // shrinks as values grow.
                            ASSERT_NEAR(fromDisk.channels[c][i], m, 1e-6f * std::max(1.0f, std::fabs(m)))
                                << "channel " << c << ", frame " << i << " of "
                                << fromMemory.channels[c].size();
                        }
                }
        }
    std::printf("%zu runs\n", runs);
}

TEST(SamplePlayerStreamedVoices, ALateBlockEndsTheVoiceInRealTimeAndIsAwaitedOffline)
{
    FixtureFolder folder;
    const std::string file = folder.file({"late", 2, true, 200000});
    Mounted gated("GATED:", folderOf(file), libSndFileReaderKind);
    const std::string path = "GATED:/" + nameOf(file);
    for (bool offline : {false, true})
    {
        auto player = playerOf(path, range(0, 0), 1, true);
        ASSERT_TRUE(player->isStreamingActive());
        ASSERT_NE(player->getPreload(), nullptr);
        // The head has to be in memory before the gate closes, so that only blocks after it can be
        // late.
        ASSERT_TRUE(player->getPreload()->waitUntilLoaded());
        // The preload holds whole blocks, so the number of requests times the block length is the
        // first frame that must be streamed.
        const std::uint64_t head = player->getPreload()->getRequests().size() *
                                   player->getSampleRef()->getStreamedSample()->blockLength;
        gated.drive->closeFrom(head);
        // Runs 20000 frames beyond the head, which forces the voice to ask for blocks held at the
        // gate.
        zeqtest::VoiceScript script = unitSpeed(head + 20000, 512);
        script.offline = offline;
        std::thread opener;
        // Offline, playDirect() blocks this thread until the late block arrives, so the gate has
        // to be opened from another one.
        if (offline)
            opener = std::thread(
                [&]
                {
                    // Opens only after a read has really reached the gate; opening earlier could
                    // let the block arrive in time and leave the waiting untested.
                    while (gated.drive->heldReads.load() == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    gated.drive->open();
                });
        zeqtest::VoiceHarness harness(48000.0f);
        const zeqtest::VoiceRun run = harness.playDirect(*player, script);
        // In real time no thread was started, and joining an empty one would throw.
        if (opener.joinable())
            opener.join();
        std::printf("%s: %llu of %llu frames, head %llu\n", offline ? "offline" : "real time",
                    static_cast<unsigned long long>(run.frames),
                    static_cast<unsigned long long>(script.maxFrames), static_cast<unsigned long long>(head));
        if (!offline)
        {
            EXPECT_TRUE(run.finished);
            // The voice may pass the head by at most 512 frames, the same figure given to the
            // script.
            EXPECT_LE(run.finishedAt, head + 512);
            // What came before the underrun is the sample itself.
            const std::vector<long> played = indexesOf(run);
            for (std::size_t i = 0; i < 1000; ++i)
                ASSERT_EQ(played[i], static_cast<long>(i));
        }
        else
        {
            // The script's limit comes before the end of the 200000 frames, so a voice that waited
            // properly is still running when it is reached.
            EXPECT_FALSE(run.finished);
            EXPECT_EQ(run.frames, script.maxFrames);
            EXPECT_TRUE(sameFrames(indexesOf(run), sequence(0, static_cast<long>(script.maxFrames) - 1)));
        }
        // In the real-time round a read may still be held, so the gate opens before the player
        // goes. The next round shuts it again.
        gated.drive->open();
        player.reset();
    }
}

// ----- block requests ----------------------------------------------------------------------------------

TEST(StreamedSampleRequests, ThrowWithoutASharedHandleAndAreRefusedWithoutAnEngine)
{
    FixtureFolder folder;
    const std::string file = folder.file({"requests", 1, false, 20000});
    SampleInfo info(0, 1, 20000, 16, 48000.0f);
    // Not owned by a shared_ptr, on purpose: a request needs a shared handle to its sample, and
    // std::bad_weak_ptr is what the standard library throws when there is none.
    StreamedSample loose(info, Path(file.c_str()), true);
    EXPECT_THROW(loose.requestBlock(nullptr, 0, 1), std::bad_weak_ptr);
    auto held = std::make_shared<StreamedSample>(info, Path(file.c_str()), true);
    // A precondition: an engine left behind by an earlier test would make the refusal below
    // meaningless.
    ASSERT_EQ(StreamingEngine::instance(), nullptr);
    EXPECT_FALSE(held->requestBlock(nullptr, 0, 1));
}

TEST(StreamedSampleRequests, AVoiceStreamKeepsItsSampleHeld)
{
    FixtureFolder folder;
    const std::string file = folder.file({"held", 2, true, 100000});
    // This reader only supplies the sample's format and length, and is closed again before
    // streaming starts.
    std::unique_ptr<SampleReader> reader(Path(file.c_str()).openSampleReader());
    ASSERT_NE(reader, nullptr);
    SampleInfo info(0, 0, 0, 16, 44100.0f);
    reader->getInfo(info);
    reader.reset();
    // No player is involved here, so the test creates the engine itself. The inner scope makes the
    // stream and its requests go before the engine is released.
    StreamingEngine::create();
    {
        const SamplePlaybackOptions options = range(0, 100000);
        auto sample = std::make_shared<StreamedSample>(info, Path(file.c_str()), info.interleaved);
        auto preload = std::make_unique<SamplePreload>(sample);
        // The second step waits for the head's blocks, so the stream starts with requests that are
        // already filled.
        preload->load(options, true);
        ASSERT_TRUE(preload->waitUntilLoaded());
        SampleStream stream(nullptr, sample, &options, preload->getRequests(), true, true);
        // Every other handle goes: the stream's own keeps the sample for the blocks it asks for.
        preload.reset();
        // Taken before the last handle is dropped. It watches the sample without holding it, so a
        // live sample afterwards must be held by the stream.
        std::weak_ptr<StreamedSample> watch = sample;
        sample.reset();
        EXPECT_FALSE(watch.expired());
        // Prefilled with a value other than silence, so that output never written doesn't pass for
        // quiet frames.
        std::vector<std::vector<float>> out(2, std::vector<float>(100000, 9.0f));
        float* pointers[2] = {out[0].data(), out[1].data()};
        double position = 0.0, speed = 1.0;
        std::uint32_t got = 0;
        // One call for the whole length goes far beyond the preloaded head, so the stream has to
        // request further blocks after the other handles are gone.
        EXPECT_NO_THROW(got = stream.readFrames(pointers, position, 100000, speed, true, 1));
        EXPECT_EQ(got, 100000u);
        // A stride of 997 shares no factor with the 4096-frame blocks, so the checks land at
        // varying places within them.
        for (std::uint32_t i = 0; i < got; i += 997)
            ASSERT_EQ(indexOf(out[0][i]), static_cast<long>(i));
    }
    StreamingEngine::release();
}

// A sample start driven by a modulation source can fall anywhere in the sample, out of reach of a
// preloaded head, so a connection to that parameter has to rule streaming out.
TEST(SamplePlayerStreamingChoice, AModulatedSampleStartKeepsTheSampleInMemory)
{
    modulation::installModulation();
    FixtureFolder folder;
    const std::string file = folder.file({"modulated", 2, false, 20000});
    Keygroup keygroup{String("")};
    auto* player = new SamplePlayer();
    keygroup.setOscillator(player);
    player->setStandaloneStreaming(true);
    // Streaming is possible before the connection is made, so the refusal further down can only
    // come from the connection.
    ASSERT_TRUE(player->canStream(String(file.c_str())));
    // The source joins the keygroup before the request, which finds it by the name "Mod".
    keygroup.addControlSignalSource(new LFO(String("Mod")));
    ConnectionRequest request;
    request.parameterIndex = SamplePlayer::sampleStartId();
    request.sourceName = String("Mod");
    request.ratio = 0.5f;
    player->addConnection(request, false);
    EXPECT_FALSE(player->canStream(String(file.c_str())));
    // The refusal must also hold for a real load: the player is ready, but from memory.
    player->loadSample(String(file.c_str()));
    EXPECT_TRUE(player->isReady());
    EXPECT_FALSE(player->isStreamingActive());
}
