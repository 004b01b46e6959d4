/*
 * Tests streamed playback from disk: how many blocks are held, in which order they are requested,
 * and what readFrames returns. The usual path is to write a fixture file, describe it as a
 * StreamedSample, load it with a SamplePreload, wait for that, and build a SampleStream on the
 * preload's requests. The output is then compared with fixture values or with a ReferencePlayer
 * that works on the file in memory. Underruns are counted by the engine, not by the stream, so
 * tests compare the counter before and after. Later tests take away the file, the drive's reads,
 * the request slots or the heap.
 */
#include "engine/samples/SampleStream.h"
#include "SampleFiles.h"
#include "StreamingSupport.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/SamplePreload.h"
#include "engine/samples/StreamedSample.h"
#include "tests/support/AllocationCounter.h"
#include "utils/files/NativeFS.h"
#include "utils/files/VFSHolder.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace zeq;
using namespace samplefiles;
using namespace streamingtest;

namespace
{

// Output buffers for a number of channels, filled with a value no render writes.
struct Output
{
    // pointers holds the addresses of the channels' data, so the vectors must not be resized after
    // construction. A 99 still present after a read marks a frame the stream did not write.
    Output(uint32_t channels, uint32_t frames) : data(channels, std::vector<float>(frames, 99.0f))
    {
        for (auto& c : data)
            pointers.push_back(c.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// The range runs from frame 0 up to, but not including, frames. Direction 0 plays forward and 1 in
// reverse.
PlaybackOptions rangeOf(uint32_t frames, uint32_t direction = 0)
{
    PlaybackOptions o(0, frames);
    o.playDirection = direction;
    return o;
}

PlaybackOptions loopOf(uint32_t frames, uint32_t mode, uint32_t s, uint32_t l, uint32_t direction = 0)
{
    PlaybackOptions o = rangeOf(frames, direction);
    o.hasLoop = true;
    o.loop = SampleLoop(mode, s, l);
    return o;
}

// Gives the blocks' start frames in request order and keeps repeats, as a loop asks for the same
// block again on each pass.
std::vector<uint64_t> startsOf(const std::vector<StreamingRequestPtr>& requests)
{
    std::vector<uint64_t> out;
    for (const auto& r : requests)
        out.push_back(r->startFrame);
    return out;
}

// Reads the slots by index, which for a newly built stream is the order of play.
std::vector<uint64_t> startsOf(const SampleStream& stream)
{
    std::vector<uint64_t> out;
    for (size_t i = 0; i < stream.slotCount(); ++i)
        out.push_back(stream.slot(i)->startFrame);
    return out;
}

// A drive whose readers fail once a number of reads, counted over all of them, has been made.
class FlakyDrive : public NativeFS
{
public:
    // goodReads is a budget for the whole drive, not for one reader; a test can change it through
    // readsLeft while the drive is mounted.
    FlakyDrive(const char* name, const Path& root, int goodReads)
        : NativeFS(String(name), root, 3), readsLeft(goodReads)
    {
    }

    SampleReader* openSampleReader(const Path& p) override
    {
        SampleReader* inner = NativeFS::openSampleReader(p);
        // A null from the base class is passed on, so a missing file still looks missing.
        // Otherwise the wrapper takes over the inner reader.
        return inner != nullptr ? new Reader(inner, readsLeft) : nullptr;
    }

    // The readers keep a reference to this counter, so the drive has to outlive them. It is atomic
    // so that readers on different threads can count down together.
    std::atomic<int> readsLeft;

private:
    class Reader : public SampleReader
    {
    public:
        // The base gets no stream of its own: the inner reader does the reading, and this object
        // owns the inner reader.
        Reader(SampleReader* r, std::atomic<int>& left)
            : SampleReader(r->kind, r->path, nullptr, 0, false), inner(r), reads(left)
        {
        }
        // Neither getInfo nor seek counts as a read, so a file can still be opened and described
        // once reads fail.
        void getInfo(SampleInfo& out) override { inner->getInfo(out); }
        void seek(uint64_t frame) override { inner->seek(frame); }
        uint32_t readFrames(void* buffer, uint32_t n, ScratchArena* arena) override
        {
            spend();
            return inner->readFrames(buffer, n, arena);
        }
        uint32_t readChannels(void** buffers, uint32_t n, ScratchArena* arena) override
        {
            spend();
            return inner->readChannels(buffers, n, arena);
        }

    private:
        void spend()
        {
            // fetch_sub returns the value before the subtraction. With 2 left, two reads see 2 and
            // 1 and pass; the third sees 0 and throws, and so do later ones as the count goes on
            // below zero.
            if (reads.fetch_sub(1) <= 0)
                throw SampleException(String("the drive went away"));
        }
        std::unique_ptr<SampleReader> inner;
        std::atomic<int>& reads;
    };
};

} // namespace

// Blocks of the head and of the stream buffer at the four presets, by word size and format:
// ceil(seconds x rate / block length) with the preset's seconds, a head of at least two blocks and
// a buffer of at least one.
TEST(StreamingSizes, HeadAndBufferBlocksAtEveryPreset)
{
    struct Case
    {
        const char* name;
        uint32_t format;
        uint32_t channels;
        uint32_t bits;
        float rate;
        // Frames per block. The WAV and AIFF rows all come to 16384 bytes: 4096 x 2 channels x 2
        // bytes, 2048 x 2 x 4, or 8192 x 1 x 2. Both FLAC rows have 4096 frames, whatever their
        // channels and word size.
        uint64_t blockLength;
        uint32_t head[4];
        uint32_t buffer[4];
    };
    // At preset 0 a WAV head lasts 0.2 s: 0.2 x 44100 / 4096 = 2.15, rounded up to 3. At 8 kHz,
    // 0.2 x 8000 / 8192 is below 1 and the minimum of 2 applies. FLAC's head is shorter in time,
    // hence 2 where WAV has 3 with the same block length. The buffer does not change with the
    // preset.
    const Case cases[] = {
        {"wav 16-bit stereo", sampleFormatWav, 2, 16, 44100.0f, 4096, {3, 4, 5, 7}, {7, 7, 7, 7}},
        {"wav float stereo", sampleFormatWav, 2, 24, 44100.0f, 2048, {5, 7, 9, 13}, {13, 13, 13, 13}},
        {"aiff 16-bit mono", sampleFormatAiff, 1, 16, 48000.0f, 8192, {2, 2, 3, 4}, {4, 4, 4, 4}},
        {"wav 16-bit mono at 8 kHz", sampleFormatWav, 1, 16, 8000.0f, 8192, {2, 2, 2, 2}, {1, 1, 1, 1}},
        {"flac 16-bit stereo", sampleFormatFlac, 2, 16, 44100.0f, 4096, {2, 3, 4, 4}, {7, 7, 7, 7}},
        {"flac 24-bit mono at 96 kHz",
         sampleFormatFlac,
         1,
         24,
         96000.0f,
         4096,
         {3, 5, 8, 8},
         {15, 15, 15, 15}},
    };
    for (const Case& c : cases)
    {
        const StreamedSample sample(SampleInfo(c.format, c.channels, 1000000, c.bits, c.rate), Path("/x"),
                                    true);
        ASSERT_EQ(sample.blockLength, c.blockLength) << c.name;
        for (int preset = 0; preset < 4; ++preset)
        {
            EXPECT_EQ(SamplePreload::headBlockCount(sample, preset), c.head[preset])
                << c.name << " " << preset;
            EXPECT_EQ(SampleStream::bufferBlockCount(sample, preset), c.buffer[preset])
                << c.name << " " << preset;
        }
        // Rows outside the table read as the last one.
        EXPECT_EQ(SamplePreload::headBlockCount(sample, 7), c.head[3]);
        EXPECT_EQ(SamplePreload::headBlockCount(sample, -1), c.head[3]);
    }
    // A sample split over FLAC files has FLAC's blocks but the other formats' seconds.
    SampleInfo split(sampleFormatMultiFile, 2, 1000000, 16, 44100.0f);
    split.partFormatCodes = {sampleFormatFlac, sampleFormatFlac};
    const StreamedSample multi(split, Path("/x"), false);
    EXPECT_EQ(multi.blockLength, 4096u);
    // Preset 2 gives 5 blocks, as in the 16-bit stereo WAV row, where a single FLAC file of the
    // same rate and channels gets 4.
    EXPECT_EQ(SamplePreload::headBlockCount(multi, 2), 5u);
    EXPECT_EQ(SamplePreload::wholeBlockCount(multi), 245u); // 1000000 / 4096 rounded up
}

TEST(StreamingSizes, APreloadAndAStreamHoldThoseBlocks)
{
    TempFolder folder;
    EngineUse use;
    struct Case
    {
        const char* name;
        int format;
        uint32_t head[4];
        uint32_t buffer;
    };
    const Case cases[] = {
        {"wav 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {3, 4, 5, 7}, 7},
        {"wav float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {5, 7, 9, 13}, 13},
    };
    for (const Case& c : cases)
    {
        const std::string file = folder.file(std::string(c.name) + ".wav");
        // 60000 frames make 15 blocks of 4096 or 30 of 2048. The largest head plus buffer is 14 or
        // 26, so the end of the file never limits the counts.
        ASSERT_TRUE(writeSoundFile(file, {c.format, 2, 60000}));
        auto sample = streamedSampleOf(file);
        const PlaybackOptions options = rangeOf(60000);
        for (int preset = 0; preset < 4; ++preset)
        {
            use.engine->setPreset(preset);
            SamplePreload preload(sample);
            // With true, load asks for the head only; with false, as further down, for every block
            // of the range.
            preload.load(options, true);
            EXPECT_EQ(preload.getRequests().size(), c.head[preset]) << c.name << preset;
            EXPECT_TRUE(preload.waitUntilLoaded());
            SampleStream stream(nullptr, sample, &options, preload.getRequests(), true, true);
            EXPECT_EQ(stream.slotCapacity(), c.head[preset] + c.buffer) << c.name << preset;
            // The count reaches the capacity only while the engine has enough free request slots;
            // a stream that finds fewer holds fewer.
            EXPECT_EQ(stream.slotCount(), c.head[preset] + c.buffer) << c.name << preset;
            EXPECT_TRUE(stream.isStreaming());
            SampleStream headOnly(nullptr, sample, &options, preload.getRequests(), false, true);
            EXPECT_EQ(headOnly.slotCapacity(), c.head[preset]);
        }
        SamplePreload whole(sample);
        whole.load(options, false);
        EXPECT_EQ(whole.getRequests().size(), (60000 + sample->blockLength - 1) / sample->blockLength);
        EXPECT_TRUE(whole.waitUntilLoaded());
        const double valueBytes = sample->wordSize == 16 ? 2.0 : 4.0;
        // Only real frames count: 60000 x 2 x 2 bytes are 0.229 MB for the 16-bit file, not the
        // 61440 frames that 15 full blocks would hold.
        EXPECT_NEAR(whole.memoryMegabytes(), 60000.0 * 2 * valueBytes / 1048576.0, 1e-6);
    }
    use.engine->setPreset(2);
}

TEST(StreamingOrder, HeadsAndStreamsFollowThePlayOrder)
{
    TempFolder folder;
    EngineUse use;
    const std::string file = folder.file("order.wav");
    ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 6000, 12000}));
    auto sample = streamedSampleOf(file, 512);
    use.engine->setPreset(0); // heads of 0.2 s: 5 blocks of 512 frames at 12 kHz; 15 ahead

    // Reverse play starts from the block that holds the last frame before Stop.
    for (const uint32_t stop : {6000u, 5632u})
    {
        PlaybackOptions reverse = rangeOf(stop, 1);
        SamplePreload preload(sample);
        preload.load(reverse, true);
        // Stop is exclusive, so the first block is the one with frame Stop - 1. For Stop 6000,
        // 5999 / 512 = 11 gives 5632; Stop 5632 is itself a block start and gives 5120.
        const uint64_t first = (stop - 1) / 512 * 512;
        EXPECT_EQ(startsOf(preload.getRequests()),
                  (std::vector<uint64_t>{first, first - 512, first - 1024, first - 1536, first - 2048}))
            << stop;
    }
    // Play ends at Stop: no request beyond it.
    {
        PlaybackOptions shortRange = rangeOf(1500);
        SamplePreload preload(sample);
        preload.load(shortRange, true);
        // Frame 1499 is in the block from 1024 to 1535, so three requests cover the range although
        // the head allows five.
        EXPECT_EQ(startsOf(preload.getRequests()), (std::vector<uint64_t>{0, 512, 1024}));
    }
    // An alternating loop turns the requests round at each loop point, and the stream goes on
    // where the head left off, in the direction the head had then.
    const PlaybackOptions alternating = loopOf(6000, SampleLoop::alternating, 600, 1900);
    SamplePreload preload(sample);
    preload.load(alternating, true);
    ASSERT_TRUE(preload.waitUntilLoaded());
    // S = 600 lies in the block at 512 and L = 1900 in the one at 1536. After 1536 the order turns
    // back to 1024; the block where it turns is not asked for twice in a row.
    EXPECT_EQ(startsOf(preload.getRequests()), (std::vector<uint64_t>{0, 512, 1024, 1536, 1024}));
    SampleStream stream(nullptr, sample, &alternating, preload.getRequests(), true, true);
    // Five head blocks and 15 buffered ones give 20 slots. The head ended at 1024 going backward,
    // so the first new block is 512, and then 1024 follows again going forward.
    EXPECT_EQ(startsOf(stream),
              (std::vector<uint64_t>{0,    512,  1024, 1536, 1024, 512,  1024, 1536, 1024, 512,
                                     1024, 1536, 1024, 512,  1024, 1536, 1024, 512,  1024, 1536}));
    // A forward loop jumps back to the block of S.
    const PlaybackOptions forward = loopOf(6000, SampleLoop::forward, 600, 1900);
    SamplePreload jumping(sample);
    jumping.load(forward, true);
    // After 1536 comes 512 and not 0, since the loop start at 600 is inside that block.
    EXPECT_EQ(startsOf(jumping.getRequests()), (std::vector<uint64_t>{0, 512, 1024, 1536, 512}));
    use.engine->setPreset(2);
}

namespace
{
// One playback to compare. position and speed are starting values only: readFrames takes both by
// reference and may change them, so the test works on copies.
struct PlayCase
{
    const char* name;
    uint32_t loopMode; // 9: no loop
    uint32_t loopStart, loopEnd;
    uint32_t direction;
    double position;
    double speed;
    int interpolation;
    uint32_t frames; // output frames asked for
};

// The test uses blocks of 256 frames. Frame 1023 is the last of its block and 3073 is one past the
// block start 3072; 1279 and 2817 sit the same way. 1030 to 1270 lies wholly in the block from
// 1024 to 1279. Some cases ask for more frames than the range gives, so they cover its end too.
const PlayCase playCases[] = {
    {"forward", 9, 0, 0, 0, 0.0, 1.0, 1, 7000},
    {"forward fractional", 9, 0, 0, 0, 0.25, 0.7731234, 2, 9000},
    {"forward fast", 9, 0, 0, 0, 10.5, 2.6101, 1, 3000},
    {"forward nearest", 9, 0, 0, 0, 3.3, 0.61237, 0, 3000},
    {"reverse", 9, 0, 0, 1, 5999.0, -1.0, 2, 7000},
    {"reverse fractional", 9, 0, 0, 1, 5998.7, -0.8123, 2, 8000},
    {"forward loop", SampleLoop::forward, 1000, 3000, 0, 0.3, 0.9317, 2, 9000},
    {"forward loop whole frames", SampleLoop::forward, 1000, 3000, 0, 0.0, 1.0, 1, 8000},
    {"forward loop fast", SampleLoop::forward, 1000, 3000, 0, 0.3, 3.71, 2, 6000},
    {"forward loop played in reverse", SampleLoop::forward, 1000, 3000, 1, 5999.5, -1.137, 2, 9000},
    {"alternating loop", SampleLoop::alternating, 1000, 3000, 0, 0.1, 1.2345, 2, 9000},
    {"alternating loop whole frames", SampleLoop::alternating, 1000, 3000, 0, 0.0, 1.0, 2, 9000},
    {"alternating loop from the end", SampleLoop::alternating, 1000, 3000, 1, 5999.25, -0.9, 1, 9000},
    {"forward loop at block ends", SampleLoop::forward, 1023, 3073, 0, 0.7, 0.87654, 2, 9000},
    {"alternating loop at block ends", SampleLoop::alternating, 1279, 2817, 0, 0.7, 1.0313, 2, 9000},
    {"alternating loop inside one block", SampleLoop::alternating, 1030, 1270, 0, 0.2, 0.7071, 2, 4000},
    {"forward loop inside one block", SampleLoop::forward, 1030, 1270, 0, 0.2, 1.4142, 1, 4000},
};

// format holds libsndfile flags and is ignored when flac is set, as FLAC files are written by a
// helper of their own.
struct FormatCase
{
    const char* name;
    bool flac;
    int format;
    uint32_t channels;
};

// The FLAC row is the only one whose sample is not interleaved, so both block layouts are covered.
const FormatCase formatCases[] = {
    {"wav 16-bit stereo", false, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
    {"wav float mono", false, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
    {"aiff 24-bit stereo", false, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2},
    {"flac 16-bit stereo", true, 0, 2},
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// FormatCase. Without it a failing case would print the struct's raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class StreamedPlayback : public ::testing::TestWithParam<FormatCase>
{
};
} // namespace

// The frames a stream plays equal what the whole sample in memory gives at the same positions,
// across blocks of 256 frames in both directions and across the loop points.
TEST_P(StreamedPlayback, EqualsMemoryPlaybackOfTheSameFile)
{
    const FormatCase& format = GetParam();
    TempFolder folder;
    EngineUse use;
    const std::string file = folder.file(format.flac ? "take.flac" : "take.wav");
    if (format.flac)
    {
        FlacFile f;
        f.channels = format.channels;
        f.frames = 6000;
        ASSERT_TRUE(writeFlacFile(file, f));
    }
    else
        ASSERT_TRUE(writeSoundFile(file, {format.format, format.channels, 6000}));
    const MemoryFrames memory = memoryFramesOf(file);
    ASSERT_EQ(memory.frames, 6000u);
    auto sample = streamedSampleOf(file, 256);
    ASSERT_EQ(sample->interleaved, !format.flac);
    // Uneven request sizes, taken in turn, make the calls end at changing places within the
    // blocks. At speed 1 the requests of 300 and 1024 frames cross at least one block boundary.
    const uint32_t chunks[] = {61, 256, 300, 17, 1024, 5};

    for (const PlayCase& c : playCases)
    {
        SCOPED_TRACE(c.name);
        PlaybackOptions options = c.loopMode == 9
                                      ? rangeOf(6000, c.direction)
                                      : loopOf(6000, c.loopMode, c.loopStart, c.loopEnd, c.direction);
        const uint64_t underrunsBefore = use.engine->getUnderruns();
        SamplePreload preload(sample);
        preload.load(options, true);
        // With the head complete before play starts, an underrun counted below cannot come from a
        // head that was still being read.
        ASSERT_TRUE(preload.waitUntilLoaded());
        SampleStream stream(nullptr, sample, &options, preload.getRequests(), true, true);

        ReferencePlayer reference(memory, options, c.interpolation);
        std::vector<std::vector<float>> expected(memory.channels);
        double refPosition = c.position;
        double refSpeed = c.speed;
        // The reference plays the whole length in one call with its own position and speed, so any
        // state the stream loses between its calls shows up as a difference.
        const uint32_t expectedCount = reference.render(expected, c.frames, refPosition, refSpeed);

        double position = c.position;
        double speed = c.speed;
        uint32_t done = 0;
        size_t call = 0;
        while (done < c.frames)
        {
            const uint32_t n = std::min(chunks[call++ % std::size(chunks)], c.frames - done);
            Output out(memory.channels, n);
            // The true argument makes the call wait for blocks not yet read, so the result does
            // not depend on the speed of the disk.
            const uint32_t got =
                stream.readFrames(out.pointers.data(), position, n, speed, true, c.interpolation);
            for (uint32_t ch = 0; ch < memory.channels; ++ch)
                for (uint32_t k = 0; k < got; ++k)
                {
                    // Guards the index below: the stream must not give more frames than the
                    // reference did.
                    ASSERT_LT(done + k, expected[ch].size()) << "played past the end";
                    ASSERT_NEAR(out.data[ch][k], expected[ch][done + k], 2e-5)
                        << "output frame " << done + k << " channel " << ch;
                }
            done += got;
            // A short call means that the range has ended. The first case asks for 7000 frames at
            // speed 1 from a range of 6000, so done stops at 6000.
            if (got < n)
                break;
        }
        EXPECT_EQ(done, expectedCount);
        // Reaching the end of the range is not an underrun.
        EXPECT_EQ(use.engine->getUnderruns(), underrunsBefore);
        if (options.loopIsPlayed())
        {
            // Also proves that the case ran long enough to reach its loop point.
            EXPECT_TRUE(stream.hasLooped());
            EXPECT_NEAR(position, refPosition, 1e-6);
            EXPECT_DOUBLE_EQ(speed, refSpeed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, StreamedPlayback, ::testing::ValuesIn(formatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info)
                         {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must differ: "wav 16-bit stereo" becomes
                             // wav_16_bit_stereo.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum((unsigned char)ch))
                                     ch = '_';
                             return name;
                         });

TEST(StreamedPlaybackEnds, AtStopOrStartWithoutAnUnderrunAndNotAtAllAtSpeedZero)
{
    TempFolder folder;
    EngineUse use;
    const std::string file = folder.file("ends.wav");
    ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 3000}));
    auto sample = streamedSampleOf(file, 256);
    const uint64_t underruns = use.engine->getUnderruns();

    // The file has 3000 frames but play runs from 100 to 2000, so the ends met first are those of
    // the range and not of the data.
    PlaybackOptions options(100, 2000);
    SamplePreload preload(sample);
    preload.load(options, true);
    ASSERT_TRUE(preload.waitUntilLoaded());
    {
        SampleStream stream(nullptr, sample, &options, preload.getRequests(), true, true);
        Output out(1, 4000);
        double position = 100.0, speed = 1.0;
        // 2000 - 100 = 1900 frames at speed 1. The position stops exactly at Stop, so the next
        // call returns 0.
        EXPECT_EQ(stream.readFrames(out.pointers.data(), position, 4000, speed, true, 1), 1900u);
        EXPECT_EQ(position, 2000.0);
        EXPECT_EQ(out.data[0][1900], 99.0f) << "the rest is the caller's";
        EXPECT_EQ(stream.readFrames(out.pointers.data(), position, 10, speed, true, 1), 0u);

        // At speed 0 the call gives no frames, although waiting is on, and leaves both position
        // and buffer as they were.
        double still = 500.0, zero = 0.0;
        Output none(1, 16);
        EXPECT_EQ(stream.readFrames(none.pointers.data(), still, 16, zero, true, 1), 0u);
        EXPECT_EQ(still, 500.0);
        EXPECT_EQ(none.data[0][0], 99.0f);
    }
    {
        // The first stream was given the address of options and is destroyed by now, so the
        // direction can change. Reverse play needs a head of its own, since its first block is at
        // the other end of the range.
        options.playDirection = 1;
        SamplePreload reverse(sample);
        reverse.load(options, true);
        ASSERT_TRUE(reverse.waitUntilLoaded());
        SampleStream stream(nullptr, sample, &options, reverse.getRequests(), true, true);
        Output out(1, 4000);
        double position = 1999.0, speed = -1.0;
        // Frames 1999 down to 100 are again 1900, and the position ends one below the start of the
        // range, at 99.
        EXPECT_EQ(stream.readFrames(out.pointers.data(), position, 4000, speed, true, 1), 1900u);
        EXPECT_EQ(position, 99.0);
        // The last frame out is frame 100. The file holds 16-bit values, so the expected value is
        // rounded to steps of 1/32768.
        EXPECT_FLOAT_EQ(out.data[0][1899], std::round(fixtureValue(100, 0) * 32768.0f) / 32768.0f);
    }
    // A sample whose file holds fewer frames than it states: the block past the data is empty
    // and ends the call; the frames after the data read as silence.
    const MemoryFrames memory = memoryFramesOf(file);
    {
        SampleInfo claimed = sample->info;
        claimed.frames = 5000;
        auto longer = std::make_shared<StreamedSample>(claimed, sample->path, true);
        // Must come before the preload, whose requests are cut to this block length.
        longer->setBlockLength(256);
        PlaybackOptions all(0, 5000);
        SamplePreload head(longer);
        // The 5000 stated frames make 20 blocks, but the 3000 in the file reach only 12 of them,
        // the last one partly. The empty blocks still count as loaded, so the wait returns true.
        head.load(all, false);
        ASSERT_TRUE(head.waitUntilLoaded());
        SampleStream stream(nullptr, longer, &all, head.getRequests(), true, true);
        Output out(1, 5000);
        double position = 0.25, speed = 1.0;
        // Play ends at 3000 and not at 3072, where the partly filled block would end.
        EXPECT_EQ(stream.readFrames(out.pointers.data(), position, 5000, speed, true, 2), 3000u);
        ReferencePlayer reference(memory, all, 2);
        std::vector<std::vector<float>> expected(1);
        double p = 0.25, v = 1.0;
        reference.render(expected, 3000, p, v);
        for (uint32_t k = 0; k < 3000; ++k)
            ASSERT_NEAR(out.data[0][k], expected[0][k], 2e-5) << k;
    }
    EXPECT_EQ(use.engine->getUnderruns(), underruns);
}

TEST(StreamedPlaybackEnds, TheFramesBeyondTheLastHeldBlockReadAsSilence)
{
    TempFolder folder;
    EngineUse use;
    const std::string file = folder.file("head.wav");
    ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 60000}));
    auto sample = streamedSampleOf(file);
    const PlaybackOptions options = rangeOf(60000);
    SamplePreload preload(sample);
    preload.load(options, true);
    ASSERT_TRUE(preload.waitUntilLoaded());
    // 16-bit stereo has blocks of 4096 frames, so this is also the first frame the head does not
    // hold.
    const uint32_t held = (uint32_t)preload.getRequests().size() * 4096;

    // The head alone: the block after it was never read, so its last block's tail guard is silent.
    MemoryFrames memory = memoryFramesOf(file);
    // Cutting the reference at the same frame makes it read silence there too. The half-frame
    // position matters: the last output lies at held - 0.5, between the last held frame and the
    // first missing one.
    memory.frames = held;
    memory.values.resize((size_t)held * 2);
    const uint64_t before = use.engine->getUnderruns();
    SampleStream stream(nullptr, sample, &options, preload.getRequests(), false, true);
    Output out(2, held + 100);
    double position = 0.5, speed = 1.0;
    EXPECT_EQ(stream.readFrames(out.pointers.data(), position, held + 100, speed, true, 2), held);
    // One underrun, because the range goes on to 60000 and the stream has no block to continue
    // with.
    EXPECT_EQ(use.engine->getUnderruns(), before + 1);
    ReferencePlayer reference(memory, options, 2);
    std::vector<std::vector<float>> expected(2);
    double p = 0.5, v = 1.0;
    reference.render(expected, held, p, v);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t k = 0; k < held; ++k)
            ASSERT_NEAR(out.data[c][k], expected[c][k], 2e-5) << k;
}

TEST(StreamedPlaybackFailures, AFileThatDisappearsEndsInUnderruns)
{
    // A wait for a block that never comes would hang the run; the limit turns that into a failure.
    withinTimeLimit(
        120.0,
        []
        {
            TempFolder folder;
            EngineUse use;
            const std::string file = folder.file("gone.wav");
            ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 60000}));
            auto sample = streamedSampleOf(file);
            const PlaybackOptions options = rangeOf(60000);
            SamplePreload preload(sample);
            preload.load(options, true);
            ASSERT_TRUE(preload.waitUntilLoaded());
            const size_t head = preload.getRequests().size();
            // Removed only once the head is in memory, so the head still plays and the reads after
            // it fail.
            std::filesystem::remove(file);

            const uint64_t before = use.engine->getUnderruns();
            SampleStream stream(nullptr, sample, &options, preload.getRequests(), true, true);
            Output out(2, 60000);
            double position = 0.0, speed = 1.0;
            const uint32_t got = stream.readFrames(out.pointers.data(), position, 60000, speed, true, 1);
            EXPECT_EQ(got, head * 4096) << "the head plays, then nothing";
            EXPECT_GT(use.engine->getUnderruns(), before);
            EXPECT_FLOAT_EQ(out.data[1][got - 1], std::round(fixtureValue(got - 1, 1) * 32768.0f) / 32768.0f);
            // Unlike at Stop, where the rest keeps its 99, the frames missed in an underrun are
            // written as zeros.
            for (uint32_t k = got; k < 60000; ++k)
                ASSERT_EQ(out.data[0][k], 0.0f) << "an underrun leaves the rest silent";
            // Nothing more comes, and asking again does not wait.
            EXPECT_EQ(stream.readFrames(out.pointers.data(), position, 100, speed, true, 1), 0u);
            EXPECT_EQ(stream.fetchBlock(got, true), nullptr);
        });
}

TEST(StreamedPlaybackFailures, AReaderThatFailsMidReadEndsInUnderruns)
{
    withinTimeLimit(
        120.0,
        []
        {
            TempFolder folder;
            const std::string file = folder.file("flaky.wav");
            ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 60000}));
            // A budget of 1000 reads is far more than the preload needs, so the drive works until
            // the count is lowered below.
            auto* drive = new FlakyDrive("FLAKY:", Path(folder.path().string().c_str()), 1000);
            ASSERT_TRUE(VFSHolder::instance()->mount(drive));
            {
                // The stream, the preload and the engine use end with this block, before the drive
                // is unmounted.
                EngineUse use;
                auto reader = std::unique_ptr<SampleReader>(Path("FLAKY:/flaky.wav").openSampleReader());
                ASSERT_NE(reader, nullptr);
                SampleInfo info = infoOf(*reader);
                reader.reset();
                auto sample = std::make_shared<StreamedSample>(info, Path("FLAKY:/flaky.wav"), true);
                const PlaybackOptions options = rangeOf(60000);
                SamplePreload preload(sample);
                preload.load(options, true);
                ASSERT_TRUE(preload.waitUntilLoaded());
                const uint32_t head = (uint32_t)preload.getRequests().size();
                // Two more blocks read well, then every read fails.
                drive->readsLeft = 2;
                const uint64_t before = use.engine->getUnderruns();
                SampleStream stream(nullptr, sample, &options, preload.getRequests(), true, true);
                Output out(2, 60000);
                double position = 0.0, speed = 1.0;
                const uint32_t got = stream.readFrames(out.pointers.data(), position, 60000, speed, true, 2);
                EXPECT_EQ(got, (head + 2) * 4096);
                EXPECT_GT(use.engine->getUnderruns(), before);
                for (uint32_t k = got; k < 60000; ++k)
                    ASSERT_EQ(out.data[1][k], 0.0f);
                EXPECT_EQ(stream.readFrames(out.pointers.data(), position, 100, speed, true, 2), 0u);
            }
            EXPECT_TRUE(VFSHolder::instance()->unmount(drive));
        });
}

TEST(StreamedPlaybackFailures, AnExhaustedSlotPoolPlaysWhatTheStreamHolds)
{
    withinTimeLimit(
        120.0,
        []
        {
            TempFolder folder;
            EngineUse use;
            const std::string file = folder.file("pool.wav");
            ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 60000}));
            auto sample = streamedSampleOf(file);
            const PlaybackOptions options = rangeOf(60000);
            SamplePreload preload(sample);
            preload.load(options, true);
            ASSERT_TRUE(preload.waitUntilLoaded());
            // The head must need more than three slots, or the streams below would not run short.
            ASSERT_GT(preload.getRequests().size(), 3u);

            // Everyone else holds all but three slots.
            std::vector<StreamingRequestPtr> taken;
            while (StreamingRequestPtr slot = use.engine->takeRequestSlot())
                taken.push_back(std::move(slot));
            // The loaded preload takes nothing from the pool: with its requests still held, all
            // poolSize slots can be taken here.
            EXPECT_EQ(taken.size(), StreamingEngine::poolSize);
            // Dropping a pointer gives its slot back to the pool.
            for (int k = 0; k < 3; ++k)
                taken.pop_back();

            uint64_t before = use.engine->getUnderruns();
            {
                // Three slots are enough to stream with.
                SampleStream stream(nullptr, sample, &options, preload.getRequests(), true, true);
                EXPECT_EQ(stream.slotCount(), 3u);
                // Finding too few slots counts as one underrun when the stream is built, before
                // anything is played.
                EXPECT_EQ(use.engine->getUnderruns(), before + 1);
                Output out(2, 60000);
                double position = 0.0, speed = 1.0;
                // All 15 blocks of the file pass through the three slots, which works because the
                // call waits for each block it needs.
                EXPECT_EQ(stream.readFrames(out.pointers.data(), position, 60000, speed, true, 1), 60000u);
                EXPECT_EQ(use.engine->getUnderruns(), before + 1);
                EXPECT_FLOAT_EQ(out.data[0][59999], std::round(fixtureValue(59999, 0) * 32768.0f) / 32768.0f);
            }
            before = use.engine->getUnderruns();
            {
                // Without streaming, the head's first three blocks are all there is.
                SampleStream stream(nullptr, sample, &options, preload.getRequests(), false, true);
                EXPECT_EQ(stream.slotCount(), 3u);
                Output out(2, 60000);
                double position = 0.0, speed = 1.0;
                EXPECT_EQ(stream.readFrames(out.pointers.data(), position, 60000, speed, true, 1), 3u * 4096);
                // One underrun for the missing slots and one when play runs out at frame 12288.
                EXPECT_EQ(use.engine->getUnderruns(), before + 2);
                EXPECT_EQ(out.data[1][3 * 4096], 0.0f);
            }
            // No slot at all: the stream holds nothing and plays nothing.
            while (StreamingRequestPtr slot = use.engine->takeRequestSlot())
                taken.push_back(std::move(slot));
            before = use.engine->getUnderruns();
            {
                SampleStream stream(nullptr, sample, &options, preload.getRequests(), true, true);
                EXPECT_EQ(stream.slotCount(), 0u);
                Output out(2, 100);
                double position = 0.0, speed = 1.0;
                EXPECT_EQ(stream.readFrames(out.pointers.data(), position, 100, speed, true, 1), 0u);
                EXPECT_EQ(out.data[0][0], 0.0f);
                EXPECT_EQ(use.engine->getUnderruns(), before + 2);
            }
            taken.clear();
            // taken held only its own slots, so a full pool shows that the streams above returned
            // theirs when they were destroyed.
            EXPECT_EQ(use.engine->getFreeRequestSlots(), StreamingEngine::poolSize);
        });
}

TEST(StreamedPlaybackFailures, APreloadThatWasNotServedLeavesItsSlotEmpty)
{
    withinTimeLimit(120.0,
                    []
                    {
                        TempFolder folder;
                        EngineUse use;
                        const std::string file = folder.file("late.wav");
                        ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 20000}));
                        auto sample = streamedSampleOf(file);
                        // The sample has already been described from the file, so what fails now
                        // is the reading of its blocks.
                        std::filesystem::remove(file);
                        const PlaybackOptions options = rangeOf(20000);
                        SamplePreload preload(sample);
                        preload.load(options, true);
                        EXPECT_FALSE(preload.waitUntilLoaded()) << "the reads failed, and the wait ended";
                        EXPECT_EQ(preload.memoryMegabytes(), 0.0f);
                        // Requests that failed may still be handed to a stream; it finds no data
                        // in them, and the waiting read returns 0 instead of blocking.
                        SampleStream stream(nullptr, sample, &options, preload.getRequests(), false, true);
                        Output out(1, 100);
                        double position = 0.0, speed = 1.0;
                        EXPECT_EQ(stream.readFrames(out.pointers.data(), position, 100, speed, true, 1), 0u);
                    });
}

TEST(StreamedPlaybackAllocations, PostingReadingAndDestroyingWithAnArenaTakeNothingFromTheHeap)
{
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "needs a sanitizer's allocation hooks";
    TempFolder folder;
    EngineUse use;
    const std::string file = folder.file("loop.wav");
    ASSERT_TRUE(writeSoundFile(file, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 60000}));
    auto sample = streamedSampleOf(file, 256);
    const PlaybackOptions options = loopOf(60000, SampleLoop::forward, 1000, 20000);
    const PlaybackOptions reverse = loopOf(60000, SampleLoop::alternating, 1000, 20000, 1);
    SamplePreload preload(sample);
    preload.load(options, true);
    ASSERT_TRUE(preload.waitUntilLoaded());
    SamplePreload reversePreload(sample);
    reversePreload.load(reverse, true);
    ASSERT_TRUE(reversePreload.waitUntilLoaded());
    // The arena must not grow from the heap, or the count below would not stay at 0; isExhausted
    // then tells whether 1 MiB was enough.
    ScratchArena arena(1 << 20, ScratchArena::Growth::Fixed);
    Output out(2, 512);
    const uint64_t underruns = use.engine->getUnderruns();
    uint64_t played = 0;

    // The sample, the preloads, the arena and the output buffers exist by now, so the count covers
    // only building, reading and destroying the streams.
    zeqtest::AllocationCounter::clear();
    {
        zeqtest::AllocationCounter::Scope counting;
        for (int round = 0; round < 3; ++round)
        {
            ScopedArenaMark mark(arena);
            // The stream is built by placement new in arena memory, so no delete runs its
            // destructor. It is called by hand below, before the mark's scope ends.
            void* memory = arena.allocate(sizeof(SampleStream));
            const bool backward = round == 1;
            auto* stream =
                ::new (memory) SampleStream(&arena, sample, backward ? &reverse : &options,
                                            (backward ? reversePreload : preload).getRequests(), true, true);
            // 60 calls of 512 frames move the position by 30720 x 1.37, about 42086 frames.
            // Backward that ends near 17913, still inside the range; forward it passes the loop
            // end at 20000 twice. So every waiting call can fill its buffer.
            double position = backward ? 59999.5 : 0.5;
            double speed = backward ? -1.37 : 1.37;
            for (int b = 0; b < 60; ++b)
                played += stream->readFrames(out.pointers.data(), position, 512, speed, true, 2);
            // A stream that plays without waiting, and so may find its blocks missing.
            for (int b = 0; b < 20; ++b)
                stream->readFrames(out.pointers.data(), position, 512, speed, false, 1);
            stream->~SampleStream();
        }
    }
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    EXPECT_FALSE(arena.isExhausted());
    // Only the waiting reads are summed, as those that do not wait may come back short.
    EXPECT_EQ(played, 3u * 60 * 512);
    // How many underruns the reads without waiting cause depends on timing, so the counter is only
    // required not to fall.
    EXPECT_GE(use.engine->getUnderruns(), underruns);
}
