/*
 * Checks the SamplePlayer as an element: its registration, parameters, signals, XML form and
 * reaction to sample edits, purging and a missing file. The tests that need audio write small
 * fixture files, load them by path and then read the player's public state, while the XML tests
 * either send a player through roundTrip() or parse a hand-written document. Much of it turns on
 * followsSample: a following player takes its playback options from the sample, and one that does
 * not follow keeps its own. One test also renders a voice and compares the frames it played.
 */
#include "SamplePlayerFixtures.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementSignals.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/samples/SampleEditor.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cfloat>
#include <memory>
#include <string>

using namespace zeq;
using namespace sampleplayertest;

namespace
{

// The player written into a document and read back into a new one.
std::unique_ptr<SamplePlayer> roundTrip(SamplePlayer& player, bool force, std::string* text = nullptr)
{
    tinyxml2::XMLDocument out;
    tinyxml2::XMLElement* root = out.NewElement("Root");
    out.InsertEndChild(root);
    XmlSaveContext save;
    // Forcing matters for a player that follows its sample, whose options are otherwise left out
    // of the document.
    save.forcePlaybackOptions = force;
    player.writeXml(*root, save);
    tinyxml2::XMLPrinter printer;
    out.Print(&printer);
    if (text != nullptr)
        *text = printer.CStr();
    tinyxml2::XMLDocument in;
    in.Parse(printer.CStr());
    auto again = std::make_unique<SamplePlayer>();
    XmlLoadContext load;
    tinyxml2::XMLElement* node = in.RootElement()->FirstChildElement("SamplePlayer");
    // A fatal gtest assertion returns without a value and cannot be used in a function that
    // returns one, hence this non-fatal check and the null test after it. If the element is
    // missing, the caller gets a fresh player and its own comparisons fail too.
    EXPECT_NE(node, nullptr);
    if (node != nullptr)
        again->readXml(*node, load, 0);
    return again;
}

// Compares field by field, so that a failure names the field that differs. The loop's fields are
// compared even when hasLoop is false, and followsSample is not part of the options, so callers
// check it themselves.
void expectSameOptions(const SamplePlaybackOptions& a, const SamplePlaybackOptions& b)
{
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.playDirection, b.playDirection);
    EXPECT_EQ(a.playRelease, b.playRelease);
    EXPECT_EQ(a.hasLoop, b.hasLoop);
    EXPECT_EQ(a.loop.mode, b.loop.mode);
    EXPECT_EQ(a.loop.start, b.loop.start);
    EXPECT_EQ(a.loop.end, b.loop.end);
    EXPECT_EQ(a.loop.crossFade, b.loop.crossFade);
    EXPECT_EQ(a.loop.crossFadeX, b.loop.crossFadeX);
    EXPECT_EQ(a.loop.crossFadeY, b.loop.crossFadeY);
    EXPECT_EQ(a.loop.crossFadeLength, b.loop.crossFadeLength);
}

} // namespace

TEST(SamplePlayerElement, IsRegisteredAsTheSampleOscillator)
{
    registerOscillatorTypes();
    const std::optional<ElementTypeInfo> info =
        ElementRegistry::instance().findTypeInfo(String("SamplePlayer"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, "Sample");
    EXPECT_EQ(info->category, 3);
    EXPECT_EQ(info->subCategory, 0);
    EXPECT_FALSE(info->hidden);
    EXPECT_TRUE(info->extraFlag);
    // The unique_ptr owns the created element; the cast below only borrows it to reach the members
    // of SamplePlayer.
    std::unique_ptr<Element> made(ElementRegistry::instance().create(String("SamplePlayer")));
    auto* player = dynamic_cast<SamplePlayer*>(made.get());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->getDisplayType(), "Sample");
    EXPECT_FALSE(player->isReady());
    EXPECT_EQ(player->getSamplePath(), "?????");
}

TEST(SamplePlayerElement, HasItsFiveParametersInOrder)
{
    const ParameterRegistry& registry = ParameterRegistry::instance();
    const unsigned ids[] = {SamplePlayer::sampleStartId(), SamplePlayer::sampleStartMillisecondId(),
                            SamplePlayer::interpolationModeId(), SamplePlayer::allowStreamingId(),
                            SamplePlayer::reverseId()};
    // Five ids make four neighbouring pairs, so i stops at 3 and the last comparison is ids[3]
    // with ids[4].
    for (int i = 0; i < 4; ++i)
        EXPECT_LT(ids[i], ids[i + 1]);

    const auto& start = registry.findFloat(ids[0]);
    EXPECT_EQ(start.name, "SampleStart");
    EXPECT_EQ(start.displayName, "Sample Start");
    EXPECT_EQ(start.minimum, 0.0f);
    EXPECT_EQ(start.maximum, 1.0f);
    EXPECT_EQ(start.unit, NormalizedPercent);
    EXPECT_TRUE(start.isSaved() && start.isModulable() && !start.isElementLevel());

    const auto& ms = registry.findFloat(ids[1]);
    EXPECT_EQ(ms.name, "SampleStartMillisecond");
    EXPECT_EQ(ms.unit, Milliseconds);
    EXPECT_EQ(ms.maximum, FLT_MAX);
    // Both start parameters can be modulated, but only the normalized one is saved, so the start
    // position goes into a document in one unit.
    EXPECT_TRUE(!ms.isSaved() && ms.isModulable() && !ms.isElementLevel());

    const auto& mode = registry.findInt(ids[2]);
    EXPECT_EQ(mode.name, "InterpolationMode");
    EXPECT_EQ(mode.displayName, "Interpolation Mode");
    // The default 1 is the mode shown as "Standard", which is also the stored value that the
    // upgrade of older documents replaces.
    EXPECT_EQ(mode.defaultValue, 1);
    EXPECT_EQ(mode.minimum, 0);
    EXPECT_EQ(mode.maximum, 2);
    EXPECT_EQ(mode.displayOption, 4);
    EXPECT_TRUE(mode.isSaved() && mode.isElementLevel() && !mode.isModulable());
    EXPECT_EQ(mode.valueToText(nullptr, 0), "Lo-fi");
    EXPECT_EQ(mode.valueToText(nullptr, 1), "Standard");
    EXPECT_EQ(mode.valueToText(nullptr, 2), "Best");

    const auto& allow = registry.findBool(ids[3]);
    EXPECT_EQ(allow.name, "AllowStreaming");
    EXPECT_EQ(allow.displayName, "Allow Streaming");
    EXPECT_TRUE(allow.defaultValue);
    EXPECT_TRUE(allow.isSaved() && allow.isElementLevel() && allow.hasFlag(0x80));

    const auto& reverse = registry.findBool(ids[4]);
    EXPECT_EQ(reverse.name, "Reverse");
    EXPECT_FALSE(reverse.defaultValue);
    EXPECT_TRUE(reverse.isSaved() && reverse.isElementLevel() && reverse.hasFlag(0x80));
}

TEST(SamplePlayerElement, MapsTheFirstThreeGenericIds)
{
    SamplePlayer player;
    EXPECT_EQ(player.toParameterId(Element::genericParameterId(0)), SamplePlayer::sampleStartId());
    // Generic slots do not follow the order of the parameter ids: slot 1 passes over the
    // millisecond start and reaches the interpolation mode. An id without a mapping, such as slot
    // 3 or the player's own reverse id, comes back unchanged.
    EXPECT_EQ(player.toParameterId(Element::genericParameterId(1)), SamplePlayer::interpolationModeId());
    EXPECT_EQ(player.toParameterId(Element::genericParameterId(2)), SamplePlayer::allowStreamingId());
    EXPECT_EQ(player.toParameterId(Element::genericParameterId(3)), Element::genericParameterId(3));
    EXPECT_EQ(player.toParameterId(SamplePlayer::reverseId()), SamplePlayer::reverseId());
}

TEST(SamplePlayerElement, PlaysByEveryPlaybackOption)
{
    SamplePlayer player;
    HandleSamplePlaybackOptions& options = player;
    EXPECT_TRUE(options.followsStart() && options.followsStop() && options.followsLoop() &&
                options.followsCrossfade() && options.followsDirection() && options.followsRelease());
    // The plain base follows the loop and nothing else, so the other five answers above come from
    // the player and not from the defaults.
    HandleSamplePlaybackOptions plain;
    EXPECT_FALSE(plain.followsStart() || plain.followsStop() || plain.followsCrossfade() ||
                 plain.followsDirection() || plain.followsRelease());
    EXPECT_TRUE(plain.followsLoop());
}

TEST(SamplePlayerElement, LoadingTheSamePathAgainAnnouncesNoChange)
{
    FixtureFolder folder;
    const std::string a = folder.file({"a", 1, false, 100});
    const std::string b = folder.file({"b", 2, false, 100});
    SamplePlayer player;
    int announced = 0;
    struct Counter
    {
        int* count;
        void changed(const Element&, unsigned id)
        {
            // Loading may report other parameters as well; only the sample path is counted.
            if (id == SampleBasedOscillator::samplePathId())
                ++*count;
        }
    } counter{&announced};
    player.getSignals().parameterChanged.connect(&counter, &Counter::changed);
    int samplesChanged = 0;
    struct SampleCounter
    {
        int* count;
        void changed(SampleBasedOscillator*, SampleRef*) { ++*count; }
    } sampleCounter{&samplesChanged};
    player.sampleChanged.connect(&sampleCounter, &SampleCounter::changed);

    player.loadSample(String(a.c_str()));
    EXPECT_EQ(announced, 1);
    player.loadSample(String(a.c_str()));
    EXPECT_EQ(announced, 1);
    player.loadSample(String(b.c_str()));
    EXPECT_EQ(announced, 2);
    // Three loads give three sampleChanged signals, because the repeated load of the first file
    // counts here, while the path was announced only twice.
    EXPECT_EQ(samplesChanged, 3);
    EXPECT_EQ(player.getNumChannels(), 2u);
    // The counters are declared after the player and are destroyed before it, so they are
    // disconnected while both still exist.
    player.getSignals().parameterChanged.disconnect(&counter, &Counter::changed);
    player.sampleChanged.disconnect(&sampleCounter, &SampleCounter::changed);
}

TEST(SamplePlayerElement, PlaybackOptionsRoundTripThroughXml)
{
    FixtureFolder folder;
    const std::string file = folder.file({"xml", 1, false, 1000});

    // Read from XML: written without being forced.
    SamplePlaybackOptions options = looped(SampleLoop::alternating, 100, 900, 950);
    options.start = 20;
    // Zero differs from the default of 1, so a value lost on the way would show. For the same
    // reason the two crossfade shape values below are unequal, which would reveal an exchange of X
    // and Y.
    options.playRelease = 0;
    options.loop = SampleLoop(SampleLoop::alternating, 100, 900, 0.25f, 0.75f, 60);
    auto player = playerOf(file, options);
    std::string text;
    auto again = roundTrip(*player, false, &text);
    EXPECT_NE(text.find("<PlaybackOptions"), std::string::npos) << text;
    EXPECT_NE(text.find("<CrossFade"), std::string::npos) << text;
    EXPECT_FALSE(again->followsSample);
    expectSameOptions(again->playbackOptions, player->playbackOptions);
    EXPECT_TRUE(again->isReady());

    // Following the sample: written only when forced.
    SamplePlayer following;
    following.loadSample(String(file.c_str()));
    ASSERT_TRUE(following.followsSample);
    roundTrip(following, false, &text);
    EXPECT_EQ(text.find("<PlaybackOptions"), std::string::npos) << text;
    auto forced = roundTrip(following, true, &text);
    EXPECT_NE(text.find("<PlaybackOptions"), std::string::npos) << text;
    // Reading a PlaybackOptions element is what ends the following, so a forced save comes back as
    // a player with its own options, equal to those it had from the sample.
    EXPECT_FALSE(forced->followsSample);
    expectSameOptions(forced->playbackOptions, following.playbackOptions);

    // Without a "Loop" child: no loop, and playRelease keeps its default.
    tinyxml2::XMLDocument in;
    const std::string xml =
        "<SamplePlayer SamplePath=\"" + file +
        "\"><PlaybackOptions Start=\"5000\" Stop=\"-10\" PlayDirection=\"0\" PlayRelease=\"0\"/>"
        "</SamplePlayer>";
    in.Parse(xml.c_str());
    SamplePlayer read;
    XmlLoadContext load;
    read.readXml(*in.RootElement(), load, 0);
    EXPECT_FALSE(read.followsSample);
    EXPECT_FALSE(read.playbackOptions.hasLoop);
    EXPECT_EQ(read.playbackOptions.playRelease, 1u);
    // Limited to the sample it reads.
    EXPECT_EQ(read.playbackOptions.start, 1000u);
    // Stop counts from the end of the sample: 1000 frames and -10 give 990. Start is cut from 5000
    // to the length, 1000. The two are limited separately, so the start may end up behind the end.
    EXPECT_EQ(read.playbackOptions.end, 990u);
}

TEST(SamplePlayerElement, OlderDocumentsPlayStandardInterpolationAsBest)
{
    for (int stored : {0, 1, 2})
        for (bool upgrade : {false, true})
        {
            tinyxml2::XMLDocument in;
            const std::string xml = "<SamplePlayer InterpolationMode=\"" + std::to_string(stored) + "\"/>";
            in.Parse(xml.c_str());
            SamplePlayer player;
            XmlLoadContext load;
            load.upgradeInterpolation = upgrade;
            player.readXml(*in.RootElement(), load, 0);
            // Of the six combinations only a stored 1 with the upgrade flag changes, to 2; a
            // stored 0 or 2 is kept with or without the flag.
            EXPECT_EQ(player.getInterpolationMode(), upgrade && stored == 1 ? 2 : stored);
        }
}

TEST(SamplePlayerElement, ReverseFromXmlSetsThePlayDirection)
{
    tinyxml2::XMLDocument in;
    in.Parse("<SamplePlayer Reverse=\"1\"><PlaybackOptions Start=\"0\" Stop=\"0\" PlayDirection=\"0\"/>"
             "</SamplePlayer>");
    SamplePlayer player;
    XmlLoadContext load;
    player.readXml(*in.RootElement(), load, 0);
    // The attribute on the player wins over the PlayDirection of 0 in its child element, so both
    // views of the direction agree after reading.
    EXPECT_EQ(player.playbackOptions.playDirection, 1u);
    EXPECT_TRUE(player.getReverse());
}

TEST(SamplePlayerElement, AFileNotPlayedAsALoopPlaysOnAfterTheRelease)
{
    FixtureFolder folder;
    const std::string file = folder.file({"type2", 1, false, 400});
    auto player = playerOf(file, looped(SampleLoop::notPlayed, 100, 200));
    EXPECT_FALSE(player->releasesOnNoteOff());
    zeqtest::VoiceScript script = unitSpeed(600);
    // The release comes at 50, before the loop region of 100 to 200, so playing on to frame 398
    // shows both that the release did not stop the voice and that the region was not repeated.
    script.releaseAt = 50;
    zeqtest::VoiceHarness harness(48000.0f);
    const zeqtest::VoiceRun run = harness.playDirect(*player, script);
    ASSERT_TRUE(run.finished);
    std::vector<long> played = indexesOf(run);
    // Cuts the run to the 399 indexes compared below. A run that was too short would be padded
    // with zeros and fail, since the expected indexes there are above zero.
    played.resize(399);
    EXPECT_TRUE(sameFrames(played, sequence(0, 398)));

    auto forward = playerOf(file, looped(SampleLoop::forward, 100, 200));
    EXPECT_TRUE(forward->releasesOnNoteOff());
    SamplePlayer empty;
    empty.followsSample = false;
    empty.playbackOptions = looped(SampleLoop::notPlayed, 100, 200);
    // The same options without a loaded sample do release on note-off: playing on takes a sample
    // as well as the notPlayed mode.
    EXPECT_TRUE(empty.releasesOnNoteOff());
}

TEST(SamplePlayerElement, EditsShiftTheOptionsOrApplyTheSamplesOwn)
{
    FixtureFolder folder;
    const std::string file = folder.file({"shift", 1, false, 1000});
    auto own = playerOf(file, looped(SampleLoop::forward, 400, 800, 900));
    SampleRef* reference = own->getSampleRef();
    SamplePlayer following;
    following.loadSample(String(file.c_str()));
    // Both players must share one reference, or the edit below would reach only one of them.
    ASSERT_EQ(following.getSampleRef(), reference);
    // Frames 100..199 removed: every point after them moves back by 100.
    ASSERT_TRUE(SampleEditor::instance().createCommand(reference, SampleEditor::deleteCommand, 100, 200));
    EXPECT_EQ(own->playbackOptions.loop.start, 300u);
    EXPECT_EQ(own->playbackOptions.loop.end, 700u);
    EXPECT_EQ(own->playbackOptions.end, 800u);
    // The following player's end is compared with the sample's own playback data, not with a
    // shifted copy of an earlier value.
    EXPECT_EQ(following.playbackOptions.end, reference->getInfo().playback.end);
    EXPECT_EQ(reference->getInfo().frames, 900u);
}

TEST(SamplePlayerElement, PurgingUnloadsAndKeepsThePath)
{
    FixtureFolder folder;
    const std::string file = folder.file({"purge", 1, false, 1000});
    SamplePlayer player;
    player.loadSample(String(file.c_str()));
    ASSERT_TRUE(player.isReady());
    EXPECT_TRUE(player.setPurged(true));
    EXPECT_FALSE(player.isReady());
    EXPECT_EQ(player.getSampleRef(), nullptr);
    // setPurged(false) is given no path, so the one kept here is what the player has to reload
    // from.
    EXPECT_EQ(player.getSamplePath(), file.c_str());
    EXPECT_TRUE(player.setPurged(false));
    EXPECT_TRUE(player.isReady());
}

TEST(SamplePlayerElement, AMissingSampleIsReportedAndLeavesItSilent)
{
    FixtureFolder folder;
    SamplePlayer player;
    // path() only names a file in the folder; file() was not called for it, so there is nothing to
    // open. The load must leave a stored error, and more than one is accepted.
    player.loadSample(String(folder.path("none.wav").c_str()));
    EXPECT_FALSE(player.isReady());
    EXPECT_GE(player.getStoredErrorCount(), 1u);
}
