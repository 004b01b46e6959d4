/*
 * Tests the REX reader against a fake library that hands out made-up loop data and counts loads,
 * unloads and handles. A test sets the loop's description and slices on the fake, makes a reader
 * over a few bytes in memory, and checks the description, the mixed audio or the error text. The
 * fixture installs the fake before each test and takes it out afterwards. The last tests go
 * through SampleReader::create, which picks a reader by name and content, and through an AIFF file
 * with REX blocks.
 */
#include "engine/samples/RexReader.h"
#include "FakeRexLibrary.h"
#include "SampleFiles.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/SampleReader.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <memory>

using namespace zeq;
using namespace samplefiles;

namespace
{
// Installs a fake library for one test and puts the real one back.
class RexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeRexLibrary>(counts);
        // Kept as a plain pointer because ownership goes to the rex module below; it is usable
        // until TearDown replaces the library.
        library = fake.get();
        // Two bars of 4/4 at 120 BPM and 44100 Hz: 4 seconds, 176400 frames.
        library->info = RexInfo{2, 44100, 4, 120000, 120000, 122880, 4, 4, 16};
        // A beat is 15360 units, so the loop's 122880 units are 8 beats, or 4 seconds. Each slice
        // has its position in these units and its length in frames: 30720 is 2 beats, which is 1
        // second or frame 44100.
        library->slices = {{0, 44100}, {30720, 44100}, {61440, 50000}, {92160, 60000}};
        rex::setLibrary(std::move(fake));
    }
    void TearDown() override { rex::setLibrary(nullptr); }

    static DefaultInputStream* streamOf(const std::string& bytes)
    {
        // The first true makes JUCE copy the bytes, so the stream outlives the string it was made
        // from.
        return new DefaultInputStream(new juce::MemoryInputStream(bytes.data(), bytes.size(), true), true);
    }

    std::unique_ptr<RexReader> reader(const std::string& bytes = std::string(64, 'r'))
    {
        return std::make_unique<RexReader>(String("loop.rx2"), streamOf(bytes), 0, true);
    }

    // Lives in the fixture and not in the fake, so the counts can be read whatever happens to the
    // library.
    FakeRexLibrary::Counts counts;
    FakeRexLibrary* library = nullptr;
};

// Runs either the load or the description and returns the text of the exception, or an empty
// string if none came. A missing error therefore shows up as a failed comparison.
std::string messageOf(RexReader& r, bool load)
{
    try
    {
        if (load)
            std::unique_ptr<MemorySample>(r.loadToMemory());
        else
        {
            SampleInfo info(sampleFormatOther, 0, 0, 0, 0.0f);
            r.getInfo(info);
        }
    }
    catch (const SampleException& e)
    {
        return e.getMessage().toStdString();
    }
    return "";
}
} // namespace

TEST_F(RexTest, TwoBarsOfFourFour)
{
    auto r = reader();
    EXPECT_EQ(r->kind, rexReaderKind);
    const SampleInfo info = infoOf(*r);
    EXPECT_EQ(info.formatCode, sampleFormatRex);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.frames, 176400u);
    EXPECT_EQ(info.wordSize, 24u);
    EXPECT_EQ(info.sampleRate, 44100.0f);
    EXPECT_EQ(info.playback.end, 176400u);
    // 8 beats at 4 to the bar give 2 bars and no beats left over.
    EXPECT_EQ(info.bars, 2u);
    EXPECT_EQ(info.beats, 0u);
    EXPECT_EQ(info.beatsPerBar, 4u);
    EXPECT_EQ(info.beatUnit, 4u);
    EXPECT_FLOAT_EQ(info.tempo, 120.0f);
    EXPECT_EQ(info.lowVelocity, 1);
    EXPECT_EQ(info.slicePositions, (std::vector<uint32_t>{0, 44100, 88200, 132300}));
    EXPECT_EQ(library->received, std::string(64, 'r')); // the whole file went to the library
    EXPECT_EQ(counts.deletes, counts.creates);          // the handle of the description is gone

    std::unique_ptr<MemorySample> sample(r->loadToMemory());
    // The mixed sample is made of floats, although the description says 24 bits.
    ASSERT_NE(dynamic_cast<MemorySampleImpl<float>*>(sample.get()), nullptr);
    EXPECT_EQ(sample->info.frames, 176400u);
    float frame[2];
    // Whole-beat loop: each slice keeps its full length; slice 2 (50000 frames) overlaps slice 3.
    sample->getFrame(100, frame);
    EXPECT_FLOAT_EQ(frame[0], 0.01f);
    EXPECT_FLOAT_EQ(frame[1], -0.01f);
    // Slice 2 starts at 88200 and runs to 138200, slice 3 starts at 132300. This is the last frame
    // where slice 2 sounds alone; the next one has both.
    sample->getFrame(132299, frame);
    EXPECT_FLOAT_EQ(frame[0], 0.03f);
    sample->getFrame(132300, frame);
    EXPECT_FLOAT_EQ(frame[0], 0.03f + 0.04f); // overlapping slices add up
    // Slice 3 would run on to 192300, but the loop ends at 176400. Slice 2 is over by now, so only
    // 0.04 is left.
    sample->getFrame(176399, frame);
    EXPECT_FLOAT_EQ(frame[0], 0.04f); // the last slice is cut at the loop's end
    EXPECT_EQ(counts.deletes, counts.creates);

    std::vector<float> frames(20);
    // Reading in runs delivers no frames, also after a seek and for separate channels; the audio
    // comes from loadToMemory alone.
    EXPECT_EQ(r->readFrames(frames.data(), 10, nullptr), 0u);
    r->seek(50);
    EXPECT_EQ(r->readFrames(frames.data(), 10, nullptr), 0u);
    void* channels[2] = {frames.data(), frames.data() + 10};
    EXPECT_EQ(r->readChannels(channels, 10, nullptr), 0u);
}

TEST_F(RexTest, PartialBeatsShrinkTheSlices)
{
    // 1.5 beats of PPQ: B rounds down to 1 beat, so slices shrink by the ratio of 1 to 1.5.
    library->info = RexInfo{1, 44100, 3, 120000, 120000, 23040, 4, 4, 16};
    // Slice 1 starts after 1 beat, at frame 22050, and slice 2 after 2 beats, at 44100. The loop
    // has only 33075 frames.
    library->slices = {{0, 22050}, {15360, 30000}, {30720, 1000}};
    auto r = reader();
    const SampleInfo info = infoOf(*r);
    EXPECT_EQ(info.frames, 33075u); // 1.5 beats at 120 BPM
    EXPECT_EQ(info.bars, 0u);
    EXPECT_EQ(info.beats, 1u);
    // The position of slice 2 is listed even though it lies behind the end of the loop.
    EXPECT_EQ(info.slicePositions, (std::vector<uint32_t>{0, 22050, 44100}));
    std::unique_ptr<MemorySample> sample(r->loadToMemory());
    float v;
    sample->getSample(14699, 0, v); // 22050 x 2/3 = 14700 usable frames of slice 0
    EXPECT_FLOAT_EQ(v, 0.01f);
    sample->getSample(14700, 0, v);
    EXPECT_FLOAT_EQ(v, 0.0f);
    // Shrunk to 20000 frames, slice 1 would still reach 42050, so it fills the loop up to its last
    // frame.
    sample->getSample(33074, 0, v); // slice 1 cut at the end
    EXPECT_FLOAT_EQ(v, 0.02f);
    // Slice 2 starts after the loop's end and adds nothing (nothing past the end to see).
}

TEST_F(RexTest, ErrorTexts)
{
    struct Case
    {
        std::string fail;
        RexInfo info;
        std::vector<RexSliceInfo> slices;
        bool load;
        std::string message;
    };
    const RexInfo good{2, 44100, 1, 120000, 120000, 61440, 4, 4, 16};
    const std::vector<RexSliceInfo> one = {{0, 100}};
    // The rows with "Invalid REX file info" each change one number of `good`. A slice count of -1
    // counts as invalid, while 0 has a message of its own. The failure in "render" comes up only
    // on loading, as the description renders nothing.
    const Case cases[] = {
        {"create", good, one, false, "Can't create REX handle"},
        {"info", good, one, false, "Can't get REX file info"},
        {"", RexInfo{3, 44100, 1, 120000, 120000, 61440, 4, 4, 16}, one, false, "Invalid REX file info"},
        {"", RexInfo{2, 999, 1, 120000, 120000, 61440, 4, 4, 16}, one, false, "Invalid REX file info"},
        {"", RexInfo{2, 44100, 1, 120000, 999, 61440, 4, 4, 16}, one, false, "Invalid REX file info"},
        {"", RexInfo{2, 44100, 1, 120000, 120000, 0, 4, 4, 16}, one, false, "Invalid REX file info"},
        {"", RexInfo{2, 44100, 1, 120000, 120000, 61440, 0, 4, 16}, one, false, "Invalid REX file info"},
        {"", RexInfo{2, 44100, -1, 120000, 120000, 61440, 4, 4, 16}, one, false, "Invalid REX file info"},
        {"",
         RexInfo{2, 44100, 0, 120000, 120000, 61440, 4, 4, 16},
         {},
         false,
         "No active slices in REX file"},
        {"slice", good, one, false, "Can't get slice info"},
        {"render", good, one, true, "Can't render slice"},
    };
    for (const Case& c : cases)
    {
        library->failAt = c.fail;
        library->info = c.info;
        library->slices = c.slices;
        // The counts run on through all cases, so each case compares with their state at its
        // start.
        const FakeRexLibrary::Counts before = counts;
        auto r = reader();
        EXPECT_EQ(messageOf(*r, c.load), c.message) << c.fail << " " << c.message;
        // Every handle that was made is deleted again.
        EXPECT_EQ(counts.deletes - before.deletes,
                  counts.creates - before.creates - (c.fail == "create" ? 1 : 0))
            << c.message;
    }
    // Puts everything back in order, so that the short file is the only possible cause of the
    // message.
    library->failAt.clear();
    library->info = good;
    library->slices = one;
    auto shortFile = reader("tiny");
    EXPECT_EQ(messageOf(*shortFile, false), "Can't load REX file into RAM");
}

TEST_F(RexTest, TheLibraryIsLoadedOnceForAllReaders)
{
    {
        auto a = reader();
        auto b = reader();
        EXPECT_EQ(counts.loads, 1);
        EXPECT_EQ(counts.unloads, 0);
        // The other reader still needs the library, so it stays loaded until the block ends.
        a.reset();
        EXPECT_EQ(counts.unloads, 0);
    }
    EXPECT_EQ(counts.unloads, 1);
    EXPECT_TRUE(rex::isAvailable()); // loads and gives it back
    EXPECT_EQ(counts.loads, 2);
    EXPECT_EQ(counts.unloads, 2);

    library->loadable = false;
    EXPECT_FALSE(rex::isAvailable());
    // Making a reader without a library does not fail; the error comes with the first request for
    // data.
    auto none = reader();
    EXPECT_EQ(messageOf(*none, false), "Can't create REX handle");
}

TEST_F(RexTest, FactoryTakesRexFilesOnlyWhenTheLibraryLoads)
{
    const std::string aiffForm = Bytes(true).code("FORM").u32(100).code("AIFF").zeros(100).text;
    const std::string rex2 = Bytes(true).code("CAT ").u32(100).code("REX2").zeros(100).text;
    auto kindOf = [](const std::string& bytes, const char* name) -> int
    {
        std::unique_ptr<SampleReader> r(SampleReader::create(String(name), streamOf(bytes), 0, true));
        return r ? (int)r->kind : -1;
    };
    // With AIFF content the name decides, in capitals or small letters. REX2 content is enough by
    // itself, even under the name "drums.wav".
    EXPECT_EQ(kindOf(aiffForm, "drums.REX"), (int)rexReaderKind);
    EXPECT_EQ(kindOf(aiffForm, "drums.rex"), (int)rexReaderKind);
    EXPECT_EQ(kindOf(rex2, "drums.rx2"), (int)rexReaderKind);
    EXPECT_EQ(kindOf(rex2, "drums.wav"), (int)rexReaderKind);
    EXPECT_NE(kindOf(aiffForm, "drums.aif"), (int)rexReaderKind);

    library->loadable = false;
    // Offered to libsndfile, then Windows Media: neither takes these bytes.
    EXPECT_EQ(kindOf(aiffForm, "drums.rex"), -1);
    EXPECT_EQ(kindOf(rex2, "drums.rx2"), -1);
}

TEST_F(RexTest, AiffWithARexBlockTakesItsMeterAndSlices)
{
    TempFolder folder;
    const std::string file = folder.file("cut.aif");
    ASSERT_TRUE(writeSoundFile(
        file, {SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
               2,
               1000,
               44100,
               {{"APPL", "REX " + std::string(8, '\0')}, {"APPL", "ReCy" + std::string(8, '\0')}}}));
    auto* stream = new DefaultInputStream(new juce::FileInputStream(juce::File(file)), true);
    std::unique_ptr<SampleReader> r(SampleReader::create(String("cut.aif"), stream, 0, true));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, libSndFileReaderKind);
    const int createsBefore = counts.creates;
    SampleInfo info = infoOf(*r);
    // The file has two blocks that could each start the library, "REX " and "ReCy", but one
    // description makes one handle.
    EXPECT_EQ(counts.creates, createsBefore + 1); // the second block is not handled again
    EXPECT_EQ(library->received, readFile(file));
    EXPECT_EQ(info.bars, 2u);
    EXPECT_EQ(info.beatsPerBar, 4u);
    EXPECT_EQ(info.slicePositions.size(), 4u);
    // The fake speaks of 176400 frames, the file holds 1000; from the library come the meter and
    // the slices.
    EXPECT_EQ(info.channels, 2u); // the file's own audio description stays

    // A REX block the library cannot read leaves the file as it is.
    library->failAt = "info";
    info = infoOf(*r);
    EXPECT_TRUE(info.slicePositions.empty());
    EXPECT_EQ(info.frames, 1000u);
}
