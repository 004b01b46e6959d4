#include "SynthTestSupport.h"
#include "TestSamplePlayer.h"

#include "engine/elements/ElementXml.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <tinyxml2.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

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

    std::unique_ptr<TestSamplePlayer> read(const std::string& xml, int version = 0, const std::string& baseFolder = "")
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
    EXPECT_EQ(player->getNumChannels(), 1u);
    EXPECT_EQ(player->getStoredErrorCount(), 1u);
}

TEST_F(SampleOscillatorTest, AnUnreadableSampleLeavesItNotReady)
{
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
    ASSERT_TRUE(writeWav(base + "/" + GetParam().written, 1, 100));
    auto player = read(std::string("<TestSamplePlayer Name=\"S\" SamplePath=\"") + GetParam().named + "\"/>", 0, base);
    EXPECT_TRUE(player->isReady()) << GetParam().named;
    EXPECT_EQ(player->getSamplePath(), String((base + "/" + GetParam().written).c_str()));
}

INSTANTIATE_TEST_SUITE_P(Extensions, SampleFallbacks,
                         ::testing::Values(Fallback{"tone.wav", "tone.aif"}, Fallback{"tone.aif", "tone.flac"},
                                           Fallback{"tone.aif.aif", "tone.wav"}, Fallback{"tone.wav", "tone"}));

TEST_F(SampleOscillatorTest, APurgedSampleIsNotLoadedUntilUnpurged)
{
    ASSERT_TRUE(writeWav(base + "/a.wav", 1, 100));
    auto player = read("<TestSamplePlayer Name=\"S\" SamplePurged=\"1\" SamplePath=\"" + base + "/a.wav\"/>");
    EXPECT_TRUE(player->isPurged());
    EXPECT_FALSE(player->isReady());
    EXPECT_FALSE(player->setPurged(true));
    EXPECT_TRUE(player->setPurged(false));
    EXPECT_TRUE(player->isReady());
    EXPECT_TRUE(player->setPurged(true));
    EXPECT_FALSE(player->isReady());
}

TEST_F(SampleOscillatorTest, WritesItsPathRelativeWhenAskedAndItsPurgedFlag)
{
    ASSERT_TRUE(writeWav(base + "/sub/b.wav", 1, 100) || (juce::File(base + "/sub").createDirectory() &&
                                                          writeWav(base + "/sub/b.wav", 1, 100)));
    auto player = read("<TestSamplePlayer Name=\"S\" SamplePath=\"" + base + "/sub/b.wav\"/>");
    tinyxml2::XMLDocument out;
    tinyxml2::XMLElement* root = out.NewElement("ZEQ4");
    out.InsertEndChild(root);
    XmlSaveContext save;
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
    player.writePlaybackOptions(*node, false);
    EXPECT_EQ(node->FirstChildElement("PlaybackOptions"), nullptr);
    player.writePlaybackOptions(*node, true);
    ASSERT_NE(node->FirstChildElement("PlaybackOptions"), nullptr);
    EXPECT_STREQ(node->FirstChildElement("PlaybackOptions")->Attribute("PlayRelease"), nullptr);
}

TEST_F(SampleOscillatorTest, PlaybackOptionsWithALoopAndCrossfadeRoundTrip)
{
    TestSamplePlayer player;
    player.followsSample = false;
    SamplePlaybackOptions& o = player.playbackOptions;
    o.start = 10;
    o.end = 900;
    o.playDirection = 1;
    o.playRelease = 0;
    o.hasLoop = true;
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
    rig.render({ProgramRig::on(60)});
    EXPECT_EQ(player->getMonitoredVoice(), rig.layer->getVoice(0).getId());
    for (int i = 0; i < 5; ++i)
        rig.render();
    // 300 frames: the voice ended once the player had nothing more.
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 0u);
}

} // namespace
