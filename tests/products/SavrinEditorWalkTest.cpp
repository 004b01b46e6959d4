// The file names and steps of the texture and speaker menus: over a tree of our own on disk
// (order, ends of the walk, files from elsewhere, unreadable and oversized files) and over the
// factory trees of the product's resource volume.

#include "products/Savrin/SavrinProduct.h"
#include "products/Savrin/editor/FilenameFormatter.h"
#include "products/Savrin/editor/SampleFileWalk.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

using zeq::Path;

namespace
{

// Appends the low 16 bits of v, low byte first, which is the byte order RIFF files use whatever
// the machine's own order: 0x1234 goes out as 34 12. Higher bits are dropped.
void put16(std::vector<char>& out, std::uint32_t v)
{
    out.push_back(char(v & 0xff));
    out.push_back(char((v >> 8) & 0xff));
}
// Sends the low half before the high half, so the two put16 calls cannot be swapped: 48000
// (0xBB80) becomes 80 BB 00 00.
void put32(std::vector<char>& out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A mono 16-bit file of the given frames, its data chunk claiming dataBytes (the frames' bytes
// when 0).
void writeWav(const juce::File& file, int frames, std::uint32_t dataBytes = 0)
{
    // Zero means the honest size, two bytes a frame: 64 frames give 128. Any other value goes into
    // the header only; the loop below still writes just the given frames.
    if (dataBytes == 0)
        dataBytes = std::uint32_t(frames) * 2;
    std::vector<char> out;
    for (char c : std::string("RIFF"))
        out.push_back(c);
    // The RIFF size counts what follows its own field: 4 bytes of "WAVE", 24 of the format chunk
    // and 8 of the data chunk's header make 36. With 128 data bytes it is 164.
    put32(out, 36 + dataBytes);
    for (char c : std::string("WAVEfmt "))
        out.push_back(c);
    // A 16-byte format chunk: PCM, one channel, 48000 frames a second, 96000 bytes a second (48000
    // * 2), 2 bytes a frame, 16 bits. The rate, byte rate and frame size depend on one another and
    // change together.
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, 48000);
    put32(out, 96000);
    put16(out, 2);
    put16(out, 16);
    for (char c : std::string("data"))
        out.push_back(c);
    put32(out, dataBytes);
    // A ramp from 0 to 6300 that starts again every 64 frames.
    for (int i = 0; i < frames; ++i)
        put16(out, std::uint32_t(std::uint16_t(std::int16_t((i % 64) * 100))));
    file.getParentDirectory().createDirectory();
    // A failed ASSERT leaves only this helper. The calling test is marked as failed but goes on
    // running.
    ASSERT_TRUE(file.replaceWithData(out.data(), out.size()));
}

// Each test gets a fresh tree: five files in the factory root "noise", and a "User" folder beside
// it that the factory root does not contain. Tests may therefore damage files freely.
class SampleWalkOnDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = zeq::test::makeUniqueTempFolder("savrin-walk");
        ASSERT_TRUE(folder.isDirectory());
        root = folder.getChildFile("noise");
        // Three is written before Four, so a walk in order of creation would not pass for a sorted
        // one.
        for (const char* name : {"A/One.wav", "A/Two.wav", "B/Three.wav", "B/Four.wav", "C/Five.wav"})
            writeWav(root.getChildFile(name), 64);
        for (const char* name : {"User/Mine 1.wav", "User/Mine 2.wav", "User/Deeper/Mine 3.wav"})
            writeWav(folder.getChildFile(name), 64);
    }
    void TearDown() override { folder.deleteRecursively(); }

    // getFullPathName gives no trailing slash, so one is added to match the form of the product's
    // own roots, such as "$Resource/resource/noise/".
    Path factory() const { return Path(zeq::String::fromJuce(root.getFullPathName() + "/")); }
    Path at(const char* relative) const
    {
        return Path(zeq::String::fromJuce(folder.getChildFile(relative).getFullPathName()));
    }
    // Steps once with the temporary tree as factory root and gives the result relative to the
    // test's folder, or "-" for a null path, so that expectations can be written as short fixed
    // strings.
    std::string step(const Path& from, bool previous) const
    {
        const Path to = zeq::steppedSampleFile(from, factory(), previous);
        if (to.isNull())
            return "-";
        return juce::File(to.toJuce()).getRelativePathFrom(folder).toStdString();
    }

    // Declared before the plugin because members are built in order and destroyed in reverse: JUCE
    // is up before the plugin exists and stays up until it is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    zeq::SavrinPlugin plugin; // mounts the volumes, the host's drives among them
    juce::File folder;
    juce::File root;
};

} // namespace

TEST(FilenameFormatter, ShowsTheFileNameWithoutItsExtensionOrNone)
{
    zeq::FilenameFormatter f;
    struct Case
    {
        const char* value;
        const char* shown;
    };
    // Only the last extension goes, so the earlier dots of "My.Own.Noise.flac" stay. An empty
    // value shows "None" and not an empty label.
    for (const Case& c : {Case{"$Resource/resource/noise/Machines/Tape 1.wav", "Tape 1"}, Case{"", "None"},
                          Case{"/home/me/My.Own.Noise.flac", "My.Own.Noise"},
                          Case{"/home/me/NoExtension", "NoExtension"}, Case{"Speaker M.wav", "Speaker M"}})
        EXPECT_EQ(f.formatString(nullptr, zeq::String(c.value)).toStdString(), c.shown) << c.value;
}

TEST_F(SampleWalkOnDisk, StepsThroughTheTreeInSortedOrderAcrossFoldersWithoutWrapping)
{
    // Sorted by name within each folder: Four before Three, One before Two.
    struct Case
    {
        const char* from;
        bool previous;
        const char* to;
    };
    // The two "-" rows are the ends of the tree: next after the last file and previous before the
    // first give a null path, not the file at the other end.
    for (const Case& c :
         {Case{"noise/A/One.wav", false, "noise/A/Two.wav"},
          Case{"noise/A/Two.wav", false, "noise/B/Four.wav"},
          Case{"noise/B/Three.wav", false, "noise/C/Five.wav"}, Case{"noise/C/Five.wav", false, "-"},
          Case{"noise/B/Four.wav", true, "noise/A/Two.wav"}, Case{"noise/A/One.wav", true, "-"}})
        EXPECT_EQ(step(at(c.from), c.previous), c.to) << c.from << (c.previous ? " previous" : " next");
    // A null start has no position in the tree, so the step gives the first file.
    EXPECT_EQ(step(Path(), false), "noise/A/One.wav");
}

// These files do not lie under factory(), so the folder that holds the starting file takes the
// place of the factory root.
TEST_F(SampleWalkOnDisk, AFileFromElsewhereWalksItsOwnFolderOnly)
{
    // Folders come first: Deeper/Mine 3, Mine 1, Mine 2; the folders beside User are not walked.
    EXPECT_EQ(step(at("User/Mine 1.wav"), false), "User/Mine 2.wav");
    EXPECT_EQ(step(at("User/Mine 1.wav"), true), "User/Deeper/Mine 3.wav");
    EXPECT_EQ(step(at("User/Mine 2.wav"), false), "-");
    EXPECT_EQ(step(at("User/Mine 2.wav"), true), "User/Mine 1.wav");
}

// The damage adds up: Two stays unreadable while Four is made oversized, and One is broken last,
// so the order of the sections matters.
TEST_F(SampleWalkOnDisk, UnreadableOrOversizedFilesSendTheStepToTheFirstFactoryFile)
{
    ASSERT_TRUE(root.getChildFile("A/Two.wav").replaceWithText("not a sound"));
    EXPECT_FALSE(zeq::canLoadSampleFile(at("noise/A/Two.wav")));
    // The next file, Two, cannot be loaded. The step does not skip ahead to Four but falls back to
    // the first factory file, which here is the starting file itself.
    EXPECT_EQ(step(at("noise/A/One.wav"), false), "noise/A/One.wav");

    // A sparse file just over the limit, with a header that reads.
    const juce::File big = root.getChildFile("B/Four.wav");
    writeWav(big, 64, std::uint32_t(zeq::maxSampleFileBytes));
    // The header takes 44 bytes and claims maxSampleFileBytes of data, so a length of the limit
    // plus 64 covers the whole claim. That leaves the file's size, not a cut-off data chunk, as
    // the ground for refusal.
    ASSERT_EQ(::truncate(big.getFullPathName().toRawUTF8(), zeq::maxSampleFileBytes + 64), 0);
    EXPECT_FALSE(zeq::canLoadSampleFile(at("noise/B/Four.wav")));
    EXPECT_EQ(step(at("noise/B/Three.wav"), true), "noise/A/One.wav");
    EXPECT_TRUE(zeq::canLoadSampleFile(at("noise/B/Three.wav")));

    // With the first factory file unreadable too, nothing changes.
    ASSERT_TRUE(root.getChildFile("A/One.wav").replaceWithText("not a sound either"));
    // Four is still oversized and the fallback, One, is now plain text, so the result is null.
    EXPECT_EQ(step(at("noise/B/Three.wav"), true), "-");
    EXPECT_FALSE(zeq::canLoadSampleFile(at("noise/Missing.wav")));
}

TEST(SampleWalkOnFactoryTrees, CrossesCategoriesAndStopsAtTheEnds)
{
    juce::ScopedJuceInitialiser_GUI gui;
    zeq::SavrinPlugin plugin; // mounts the product's resource volume
    // The flag picks the tree: false the textures, true the speaker responses.
    const Path noise = zeq::sampleFactoryRoot(false);
    const Path fir = zeq::sampleFactoryRoot(true);
    EXPECT_EQ(noise.toStdString(), "$Resource/resource/noise/");
    EXPECT_EQ(fir.toStdString(), "$Resource/resource/fir/");
    struct Case
    {
        const char* from;
        bool previous;
        bool speaker;
        const char* to;
    };
    // White is the last file of Classic, so the step crosses into Creative. An empty "to" stands
    // for a null result at either end, and an empty "from" for no current file.
    for (const Case& c :
         {Case{"Classic/White.wav", false, false, "Creative/Breathing.wav"},
          Case{"Machines/Walkman.wav", false, false, ""}, Case{"Classic/Analog.wav", true, false, ""},
          Case{"Machines/Tape 1.wav", false, false, "Machines/Tape 2.wav"},
          Case{"", false, true, "Devices/Dictaphone.wav"},
          Case{"Speakers/Speaker M.wav", true, true, "Speakers/Speaker L.wav"}})
    {
        const Path base = c.speaker ? fir : noise;
        // An empty name has to become a null Path; joined to the base it would name the root
        // folder instead.
        const Path from = *c.from != 0 ? Path(base.toStdString() + c.from) : Path();
        const Path to = zeq::steppedSampleFile(from, base, c.previous);
        EXPECT_EQ(to.toStdString(), *c.to != 0 ? base.toStdString() + c.to : std::string()) << c.from;
    }
}
