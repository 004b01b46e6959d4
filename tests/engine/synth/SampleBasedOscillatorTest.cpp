/*
 * Checks how a sample oscillator loads, purges, describes and saves its sample, using small WAV
 * files written into a temporary folder that lives as long as one test. Most loading tests build a
 * short XML element, pass it through the fixture's read() and look at the player that comes back.
 * Saving tests go the other way, through writeXml or saveSample, and often load the result again
 * to compare. Where a save has to ask the user something, a scripted prompt gives the answers and
 * keeps the questions in order.
 */
#include "SynthTestSupport.h"
#include "TestSamplePlayer.h"

#include "engine/elements/ElementXml.h"
#include "engine/samples/SampleEditor.h"
#include "engine/samples/SamplePrompt.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <tinyxml2.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

// Writes 32-bit float WAV data at 48000 Hz whatever extension the path has, so a file named
// tone.aif made here still holds WAV. Returns false when the file can't be opened, for instance
// because its folder doesn't exist, or when fewer frames were written than asked.
bool writeWav(const std::string& path, int channels, int frames)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    std::vector<float> data(static_cast<std::size_t>(channels * frames));
    // The sine runs over the interleaved values, not over frames, so the channels of a stereo file
    // differ. Frame 100 of channel 1 is value 201, or 0.25 * sin(2.01), about 0.226.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = 0.25f * std::sin(0.01f * static_cast<float>(i));
    const bool ok = sf_writef_float(out, data.data(), frames) == frames;
    sf_close(out);
    return ok;
}

struct SampleOscillatorTest : ::testing::Test
{
    SampleOscillatorTest()
    {
        registerSynthTypes();
        registerTestSamplePlayer();
        folder = zeq::test::makeUniqueTempFolder("zeq-synth-samples");
        base = folder.getFullPathName().toStdString();
    }
    ~SampleOscillatorTest() override { folder.deleteRecursively(); }

    // Parses into the fixture's document, which drops what an earlier call parsed, so element
    // pointers from before must not be kept. The XML must be well formed, as the root is
    // dereferenced unchecked. With an empty baseFolder the context keeps its default, which suits
    // absolute sample paths.
    std::unique_ptr<TestSamplePlayer> read(const std::string& xml, int version = 0,
                                           const std::string& baseFolder = "")
    {
        document.Parse(xml.c_str());
        auto player = std::make_unique<TestSamplePlayer>();
        XmlLoadContext context;
        if (!baseFolder.empty())
            context.baseFolder = Path(baseFolder.c_str());
        EXPECT_NO_THROW(player->readXml(*document.RootElement(), context, version));
        return player;
    }

    juce::File folder;
    std::string base;
    tinyxml2::XMLDocument document;
};

TEST_F(SampleOscillatorTest, AMissingSampleLeavesItNotReadyAndIsReported)
{
    auto player = read("<TestSamplePlayer Name=\"S\" SamplePath=\"" + base + "/none.wav\"/>");
    EXPECT_FALSE(player->isReady());
    EXPECT_EQ(player->getSampleRef(), nullptr);
    // Without a sample the player still reports one channel, not zero. The failed load is stored
    // as exactly one error and does not throw out of readXml.
    EXPECT_EQ(player->getNumChannels(), 1u);
    EXPECT_EQ(player->getStoredErrorCount(), 1u);
}

TEST_F(SampleOscillatorTest, AnUnreadableSampleLeavesItNotReady)
{
    // The file exists and even starts with the letters of a WAV header, so the failure comes from
    // reading its content and not from finding it.
    juce::File(base + "/broken.wav").replaceWithText("RIFF, but nothing a reader takes");
    auto player = read("<TestSamplePlayer Name=\"S\" SamplePath=\"" + base + "/broken.wav\"/>");
    EXPECT_FALSE(player->isReady());
    EXPECT_GE(player->getStoredErrorCount(), 1u);
}

TEST_F(SampleOscillatorTest, ALoadedSampleMakesItReadyWithItsChannels)
{
    ASSERT_TRUE(writeWav(base + "/stereo.wav", 2, 1000));
    auto player = read("<TestSamplePlayer Name=\"S\" SamplePath=\"" + base + "/stereo.wav\"/>");
    EXPECT_TRUE(player->isReady());
    EXPECT_EQ(player->getNumChannels(), 2u);
    EXPECT_GT(player->getMemoryUsageMb(), 0.0f);
}

// One case of the extension search: written is the file put on disk, named is what the document
// asks for.
struct Fallback
{
    const char* written;
    const char* named;
};

class SampleFallbacks : public SampleOscillatorTest, public ::testing::WithParamInterface<Fallback>
{
};

TEST_P(SampleFallbacks, AMissingFileIsFoundUnderAnotherExtension)
{
    // The document gives a bare name, so the lookup depends on base being passed as the base
    // folder. Afterwards the player holds the full path of the file it found: asking for tone.aif
    // with tone.wav on disk yields the path of tone.wav.
    ASSERT_TRUE(writeWav(base + "/" + GetParam().written, 1, 100));
    auto player =
        read(std::string("<TestSamplePlayer Name=\"S\" SamplePath=\"") + GetParam().named + "\"/>", 0, base);
    EXPECT_TRUE(player->isReady()) << GetParam().named;
    EXPECT_EQ(player->getSamplePath(), String((base + "/" + GetParam().written).c_str()));
}

INSTANTIATE_TEST_SUITE_P(Extensions, SampleFallbacks,
                         ::testing::Values(Fallback{"tone.wav", "tone.aif"},
                                           Fallback{"tone.aif", "tone.flac"},
                                           Fallback{"tone.aif.aif", "tone.wav"},
                                           Fallback{"tone.wav", "tone"}));

TEST_F(SampleOscillatorTest, APurgedSampleIsNotLoadedUntilUnpurged)
{
    ASSERT_TRUE(writeWav(base + "/a.wav", 1, 100));
    auto player = read("<TestSamplePlayer Name=\"S\" SamplePurged=\"1\" SamplePath=\"" + base + "/a.wav\"/>");
    EXPECT_TRUE(player->isPurged());
    EXPECT_FALSE(player->isReady());
    // setPurged returns whether the state changed: purging a player that is already purged gives
    // false, while each real switch gives true and loads or drops the sample at once.
    EXPECT_FALSE(player->setPurged(true));
    EXPECT_TRUE(player->setPurged(false));
    EXPECT_TRUE(player->isReady());
    EXPECT_TRUE(player->setPurged(true));
    EXPECT_FALSE(player->isReady());
}

TEST_F(SampleOscillatorTest, WritesItsPathRelativeWhenAskedAndItsPurgedFlag)
{
    // The first attempt fails while the sub folder is missing, since opening a file for writing
    // doesn't create folders. Only then does the right-hand side create the folder and try again.
    ASSERT_TRUE(writeWav(base + "/sub/b.wav", 1, 100) ||
                (juce::File(base + "/sub").createDirectory() && writeWav(base + "/sub/b.wav", 1, 100)));
    auto player = read("<TestSamplePlayer Name=\"S\" SamplePath=\"" + base + "/sub/b.wav\"/>");
    tinyxml2::XMLDocument out;
    tinyxml2::XMLElement* root = out.NewElement("ZEQ4");
    out.InsertEndChild(root);
    XmlSaveContext save;
    // Relative storage needs both the flag and the base: the file at base/sub/b.wav is then
    // written as ./sub/b.wav.
    save.storeRelative = true;
    save.relativeBase = Path(base.c_str());
    player->writeXml(*root, save);
    tinyxml2::XMLElement* node = root->FirstChildElement("TestSamplePlayer");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("SamplePath"), "./sub/b.wav");
    EXPECT_STREQ(node->Attribute("SamplePurged"), "0");
    // Read back against the folder, it finds the same file.
    tinyxml2::XMLPrinter printer;
    out.Print(&printer);
    tinyxml2::XMLDocument again;
    again.Parse(printer.CStr());
    TestSamplePlayer second;
    XmlLoadContext load;
    load.baseFolder = Path(base.c_str());
    second.readXml(*again.RootElement()->FirstChildElement(), load, 0);
    EXPECT_TRUE(second.isReady());
}

TEST_F(SampleOscillatorTest, LegacyPathAndNameMakeTheSamplePath)
{
    document.Parse("<TestSamplePlayer Name=\"S\" SamplePath=\"/nowhere/at/all\" SampleName=\"x.wav\"/>");
    TestSamplePlayer player;
    // With version -1, SamplePath is taken as the folder and SampleName as the file in it, and the
    // two are joined into one path. No sample has to exist for this, as only the attributes are
    // read.
    player.readAttributes(*document.RootElement(), -1);
    EXPECT_EQ(player.getSamplePath(), "nowhere/at/all/x.wav");
}

TEST_F(SampleOscillatorTest, PlaybackOptionsFollowTheSampleUntilADocumentSetsThem)
{
    TestSamplePlayer player;
    EXPECT_TRUE(player.followsSample);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* node = doc.NewElement("P");
    doc.InsertEndChild(node);
    // The second argument forces writing. While the options follow the sample, false leaves the
    // child out and true writes it, but without a PlayRelease attribute, since no document has set
    // one.
    player.writePlaybackOptions(*node, false);
    EXPECT_EQ(node->FirstChildElement("PlaybackOptions"), nullptr);
    player.writePlaybackOptions(*node, true);
    ASSERT_NE(node->FirstChildElement("PlaybackOptions"), nullptr);
    EXPECT_STREQ(node->FirstChildElement("PlaybackOptions")->Attribute("PlayRelease"), nullptr);
}

TEST_F(SampleOscillatorTest, PlaybackOptionsWithALoopAndCrossfadeRoundTrip)
{
    TestSamplePlayer player;
    // Clearing this flag is what makes writePlaybackOptions store the child below although its
    // force argument is false.
    player.followsSample = false;
    SamplePlaybackOptions& o = player.playbackOptions;
    o.start = 10;
    o.end = 900;
    o.playDirection = 1;
    o.playRelease = 0;
    o.hasLoop = true;
    // The arguments are mode, start, end, the two crossfade shape values and the crossfade length.
    // Giving a crossfade makes the loop write a CrossFade child, and reading that child turns
    // crossFade on again. 0.25 and 0.625 have exact binary forms, so they suit a trip through
    // text.
    o.loop = SampleLoop(SampleLoop::alternating, 200, 800, 0.25f, 0.625f, 100);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* node = doc.NewElement("P");
    doc.InsertEndChild(node);
    player.writePlaybackOptions(*node, false);
    const tinyxml2::XMLElement* options = node->FirstChildElement("PlaybackOptions");
    ASSERT_NE(options, nullptr);
    EXPECT_STREQ(options->Attribute("Start"), "10");
    EXPECT_STREQ(options->Attribute("Stop"), "900");
    EXPECT_STREQ(options->Attribute("PlayDirection"), "1");
    EXPECT_STREQ(options->Attribute("PlayRelease"), "0");
    const tinyxml2::XMLElement* loop = options->FirstChildElement("Loop");
    ASSERT_NE(loop, nullptr);
    EXPECT_STREQ(loop->Attribute("Type"), "1");
    ASSERT_NE(loop->FirstChildElement("CrossFade"), nullptr);
    EXPECT_STREQ(loop->FirstChildElement("CrossFade")->Attribute("Length"), "100");

    TestSamplePlayer second;
    second.readPlaybackOptions(*node);
    EXPECT_FALSE(second.followsSample);
    const SamplePlaybackOptions& r = second.playbackOptions;
    EXPECT_EQ(r.start, 10u);
    EXPECT_EQ(r.end, 900u);
    EXPECT_EQ(r.playDirection, 1u);
    EXPECT_EQ(r.playRelease, 0u);
    EXPECT_TRUE(r.hasLoop);
    EXPECT_EQ(r.loop.mode, SampleLoop::alternating);
    EXPECT_EQ(r.loop.start, 200u);
    EXPECT_EQ(r.loop.end, 800u);
    EXPECT_TRUE(r.loop.crossFade);
    EXPECT_FLOAT_EQ(r.loop.crossFadeX, 0.25f);
    EXPECT_FLOAT_EQ(r.loop.crossFadeY, 0.625f);
    EXPECT_EQ(r.loop.crossFadeLength, 100u);
    // Without the child the options follow the sample again.
    tinyxml2::XMLElement* bare = doc.NewElement("Q");
    // The same player is reused on purpose: followsSample is false from the read above, so this
    // shows that a missing child resets it and doesn't just leave the default in place.
    second.readPlaybackOptions(*bare);
    EXPECT_TRUE(second.followsSample);
}

TEST_F(SampleOscillatorTest, PlaysItsSampleThroughAProgram)
{
    ASSERT_TRUE(writeWav(base + "/c.wav", 1, 300));
    ProgramRig rig;
    auto* player = new TestSamplePlayer();
    player->loadSample(String((base + "/c.wav").c_str()));
    ASSERT_TRUE(player->isReady());
    rig.addKeygroup(0, 127, 0, 127, 0, player);
    rig.prepare();
    // Only a note-on is sent and no note-off follows, so the voice isn't ended by a release. After
    // this first block the player must name the layer's voice 0 as the one it monitors.
    rig.render({ProgramRig::on(60)});
    EXPECT_EQ(player->getMonitoredVoice(), rig.layer->getVoice(0).getId());
    for (int i = 0; i < 5; ++i)
        rig.render();
    // 300 frames: the voice ended once the player had nothing more.
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 0u);
}

// Answers the questions as the test scripts them and records what was asked.
class ScriptedPrompt : public SamplePrompt
{
public:
    bool askOkCancel(const String& title, const String& message) override
    {
        asked.push_back(title.toStdString() + ": " + message.toStdString());
        return answerOk;
    }
    // Hands out the scripted folders in order, one for each call. An empty queue acts as a cancel:
    // it returns false and leaves chosen untouched, so a caller that keeps asking can't loop
    // forever on scripted answers.
    bool chooseFolder(const String& title, const Path&, Path& chosen) override
    {
        asked.push_back("choose: " + title.toStdString());
        if (folders.empty())
            return false;
        chosen = folders.front();
        folders.pop_front();
        return true;
    }
    void showWarning(const String& title, const String& message) override
    {
        asked.push_back(title.toStdString() + ": " + message.toStdString());
    }

    // Agreeing is the default; a test that wants a refusal must clear this before the save.
    bool answerOk = true;
    std::deque<Path> folders;
    std::vector<std::string> asked;
};

// Saves the element under a fresh root and returns the XML text. referencedFiles decides whether
// the save also deals with the sample files, which is when questions may be asked. The text is
// copied into the returned string before the printer that owns it goes away.
std::string writeDocument(Element& element, bool referencedFiles)
{
    tinyxml2::XMLDocument out;
    tinyxml2::XMLElement* root = out.NewElement("ZEQ4");
    out.InsertEndChild(root);
    XmlSaveContext save;
    save.processReferencedFiles = referencedFiles;
    element.writeXml(*root, save);
    tinyxml2::XMLPrinter printer;
    out.Print(&printer);
    return printer.CStr();
}

TEST_F(SampleOscillatorTest, SaveSampleWritesAFileThatLoadsTheSameFrames)
{
    ASSERT_TRUE(writeWav(base + "/source.wav", 2, 500));
    TestSamplePlayer player;
    player.loadSample(String((base + "/source.wav").c_str()));
    ASSERT_TRUE(player.isReady());
    // No audio extension: ".wav" is added.
    EXPECT_TRUE(player.saveSample(String((base + "/copy").c_str())));
    ASSERT_TRUE(juce::File(base + "/copy.wav").existsAsFile());
    // A known audio extension is kept as given, so this makes copy.aif and not copy.aif.wav.
    EXPECT_TRUE(player.saveSample(String((base + "/copy.aif").c_str())));
    ASSERT_TRUE(juce::File(base + "/copy.aif").existsAsFile());
    for (const char* name : {"/copy.wav", "/copy.aif"})
    {
        TestSamplePlayer other;
        other.loadSample(String((base + name).c_str()));
        ASSERT_TRUE(other.isReady()) << name;
        EXPECT_EQ(other.getNumChannels(), 2u);
        EXPECT_EQ(other.getSampleRef()->getInfo().frames, 500u);
        float a[8], b[8];
        // Compares eight frames from frame 100 of the second channel, away from the start, so
        // swapped channels or a shifted start would show up. The tolerance is 1e-6.
        player.getSampleRef()->getMemorySample()->getChannelSamples(100, 1, a, 8);
        other.getSampleRef()->getMemorySample()->getChannelSamples(100, 1, b, 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(a[i], b[i], 1e-6f) << name;
    }
    // A player with no sample has nothing to write, and saveSample says so by returning false.
    TestSamplePlayer empty;
    EXPECT_FALSE(empty.saveSample(String((base + "/none.wav").c_str())));
}

TEST_F(SampleOscillatorTest, ASplitSampleIsSavedAsOneFilePerChannel)
{
    ASSERT_TRUE(writeWav(base + "/pad.L.wav", 1, 300));
    ASSERT_TRUE(writeWav(base + "/pad.R.wav", 1, 300));
    TestSamplePlayer player;
    // Each asterisk starts the name of one file in the folder, and every mono file becomes one
    // channel: pad.L.wav and pad.R.wav make two. Saving as out.wav then numbers the files from 1,
    // giving out_1.wav and out_2.wav.
    player.loadSample(String((base + "/*pad.L.wav*pad.R.wav").c_str()));
    ASSERT_TRUE(player.isReady());
    ASSERT_EQ(player.getNumChannels(), 2u);
    EXPECT_TRUE(player.saveSample(String((base + "/out.wav").c_str())));
    EXPECT_TRUE(juce::File(base + "/out_1.wav").existsAsFile());
    EXPECT_TRUE(juce::File(base + "/out_2.wav").existsAsFile());
}

TEST_F(SampleOscillatorTest, ATemporarySampleIsOfferedForSavingAndPlaysFromItsNewPlace)
{
    // This file lies outside the fixture's folder, so the destructor doesn't remove it and the
    // test deletes it itself at the end.
    const juce::File temporary = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                     .getNonexistentChildFile("zeq-synth-take", ".wav");
    ASSERT_TRUE(writeWav(temporary.getFullPathName().toStdString(), 1, 200));
    juce::File(base + "/kept").createDirectory();
    TestSamplePlayer player;
    player.loadSample(String(temporary.getFullPathName().toRawUTF8()));
    ASSERT_TRUE(player.isReady());

    ScriptedPrompt declining;
    // Refusing leaves the player on its temporary path after a single question; no folder is asked
    // for.
    declining.answerOk = false;
    {
        ScopedSamplePrompt scope(declining);
        writeDocument(player, true);
    }
    EXPECT_EQ(player.getSamplePath(), String(temporary.getFullPathName().toRawUTF8()));
    ASSERT_EQ(declining.asked.size(), 1u);
    EXPECT_NE(declining.asked[0].find("The following sample is a temporary one:"), std::string::npos);

    ScriptedPrompt agreeing;
    // The first folder doesn't exist, so copying there fails and the player asks again. The four
    // entries recorded are the question, the first choice, the error and the second choice.
    agreeing.folders.push_back(Path((base + "/missing-folder").c_str()));
    agreeing.folders.push_back(Path((base + "/kept").c_str()));
    {
        ScopedSamplePrompt scope(agreeing);
        const std::string text = writeDocument(player, true);
        // The new path is already in the text of this same save, so the file must be moved to its
        // new place before SamplePath is written.
        EXPECT_NE(text.find("kept/zeq-synth-take"), std::string::npos) << text;
    }
    const std::string kept = base + "/kept/" + temporary.getFileName().toStdString();
    EXPECT_TRUE(juce::File(kept).existsAsFile());
    EXPECT_EQ(player.getSamplePath(), String(kept.c_str()));
    EXPECT_TRUE(player.isReady());
    ASSERT_EQ(agreeing.asked.size(), 4u);
    EXPECT_EQ(agreeing.asked[1], "choose: Browse the directory you want to save the sample in");
    EXPECT_EQ(agreeing.asked[2], "Error: Could not write in directory");
    // A save of the state alone asks nothing.
    ScriptedPrompt silent;
    {
        ScopedSamplePrompt scope(silent);
        writeDocument(player, false);
    }
    EXPECT_TRUE(silent.asked.empty());
    temporary.deleteFile();
}

TEST_F(SampleOscillatorTest, AnEditedSampleIsSavedThroughTheSampleEditorFirst)
{
    ASSERT_TRUE(writeWav(base + "/edited.wav", 1, 400));
    TestSamplePlayer player;
    player.loadSample(String((base + "/edited.wav").c_str()));
    ASSERT_TRUE(player.isReady());
    SampleRef* reference = player.getSampleRef();
    // Reverses all 400 frames, which marks the sample as modified without touching the file's
    // path.
    ASSERT_TRUE(SampleEditor::instance().createCommand(reference, SampleEditor::reverseCommand, 0, 400));
    EXPECT_TRUE(SampleEditor::instance().isModified(reference));
    ScriptedPrompt agreeing;
    {
        ScopedSamplePrompt scope(agreeing);
        writeDocument(player, true);
    }
    ASSERT_FALSE(agreeing.asked.empty());
    EXPECT_NE(agreeing.asked[0].find("Do you want to save modifications?"), std::string::npos);
    // The save clears the modified state of the same reference, and the path stays edited.wav, so
    // no new name is chosen for an edited sample.
    EXPECT_FALSE(SampleEditor::instance().isModified(reference));
    EXPECT_EQ(player.getSamplePath(), String((base + "/edited.wav").c_str()));
}

} // namespace
