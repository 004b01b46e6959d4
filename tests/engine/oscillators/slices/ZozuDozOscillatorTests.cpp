/*
 * Checks the slice oscillator as an element, without rendering any voices: its registration,
 * parameters, XML, sharing of a sample's analysis, auditions and exports. Most tests write a loop
 * into a temporary folder, load it into a player and compare the player's Loop with figures worked
 * out from the file's length. The XML tests go through xmlOf and readBack, often changing the text
 * in between. The audition tests put the player under a PendingLayer and take out the notes it
 * posted there. How long a player lives matters, because a player of a sample already in use
 * copies the analysis made before.
 */
#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/midifiles/MidiFileReader.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/samples/MemorySample.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/VoiceContext.h"
#include "SlicePlayerFixtures.h"
#include "utils/files/Path.h"
#include "utils/xml/Streams.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <memory>
#include <string>

using namespace zeq;
using namespace slicetest;
using VarizoZedavor::Loop;
using VarizoZedavor::LoopRenderer;

namespace
{

// The element goes below a Root node because readBack looks for it as a child of the root. Each
// call needs a fresh document: a second call on the same one would add another Root, and the text
// would hold both.
std::string xmlOf(ZozuDozOscillator& player, tinyxml2::XMLDocument& doc)
{
    tinyxml2::XMLElement* root = doc.NewElement("Root");
    doc.InsertEndChild(root);
    XmlSaveContext save;
    player.writeXml(*root, save);
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return printer.CStr();
}

// Parses the text into a new player that has been prepared at 44.1 kHz beforehand. If the element
// is not found, the test is marked as failed and the result is false, but an unread player is
// still returned, so callers can use the pointer without a check.
std::unique_ptr<ZozuDozOscillator> readBack(const std::string& text, bool* result = nullptr)
{
    tinyxml2::XMLDocument in;
    in.Parse(text.c_str());
    auto again = std::make_unique<ZozuDozOscillator>();
    again->prepareTree(44100.0f, 256);
    XmlLoadContext load;
    tinyxml2::XMLElement* node = in.RootElement()->FirstChildElement("ZozuDozOscillator");
    EXPECT_NE(node, nullptr);
    const bool ok = node != nullptr && again->readXml(*node, load, 1);
    if (result != nullptr)
        *result = ok;
    return again;
}

// A layer whose pending notes a test can take out.
struct PendingLayer : Layer
{
    PendingLayer() : Layer(String("")) {}
    std::vector<EngineEvent> take()
    {
        // The list draws on this local arena, so the events are copied into a vector before both
        // go. Draining also means that the next take returns just the notes posted since this one.
        ScratchArena arena(1 << 16);
        EngineEventList list(arena);
        drainRing(list);
        return std::vector<EngineEvent>(list.begin(), list.end());
    }
};

} // namespace

TEST(ZozuDozOscillatorElement, IsRegisteredAsTheSlicePlayer)
{
    // The registry is filled first, since both the type lookup and create go by the registered
    // name.
    registerOscillatorTypes();
    const std::optional<ElementTypeInfo> info = ElementRegistry::instance().findTypeInfo(String("ZozuDozOscillator"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, "Slice");
    EXPECT_EQ(info->category, 3);
    EXPECT_EQ(info->subCategory, 0);
    EXPECT_FALSE(info->hidden);
    EXPECT_TRUE(info->extraFlag);
    std::unique_ptr<Element> made(ElementRegistry::instance().create(String("ZozuDozOscillator")));
    auto* player = dynamic_cast<ZozuDozOscillator*>(made.get());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->getDisplayType(), "Slice");
}

TEST(ZozuDozOscillatorElement, NewElementValuesAndALoadedLoop)
{
    Folder folder;
    ZozuDozOscillator fresh;
    EXPECT_EQ(fresh.getTempo(), 0.0f);
    EXPECT_EQ(fresh.getDecay(), 2.0f);
    EXPECT_EQ(fresh.getSustain(), 1.0f);
    EXPECT_EQ(fresh.getSyncMode(), 2);
    EXPECT_TRUE(fresh.getUseSimpleTempoHeuristic());
    EXPECT_FALSE(fresh.isReady());
    EXPECT_EQ(fresh.getLoop(), nullptr);

    auto player = playerOf(folder.loop("two.wav", 88200));
    ASSERT_TRUE(player->isReady());
    ASSERT_NE(player->getLoop(), nullptr);
    // 88200 frames at 44.1 kHz last two seconds, and four beats in two seconds make 120 BPM.
    EXPECT_FLOAT_EQ(player->getTempo(), 120.0f);
    // The loaded values are compared with a default-built settings object instead of fixed
    // numbers, so the test follows a change of those defaults.
    const VarizoZedavor::LoopRenderSettings defaults;
    EXPECT_EQ(player->getDecay(), defaults.decay);
    EXPECT_EQ(player->getSustain(), defaults.sustain);
    EXPECT_EQ(player->getAttack(), 0.0f);
    EXPECT_EQ(player->getAutoSliceExtension(), true);
    EXPECT_EQ(player->getExtensionTime(), defaults.extensionTime);
    // Four beats found: four slices.
    EXPECT_EQ(player->getLoop()->slices.size(), 4u);
    EXPECT_EQ(player->getLoop()->getOutputSampleRate(), 44100.0f);
    // A path that does not load leaves it without a Loop.
    player->loadSample(String(folder.path("missing.wav").c_str()));
    EXPECT_FALSE(player->isReady());
    EXPECT_EQ(player->getLoop(), nullptr);
}

TEST(ZozuDozOscillatorElement, GenericIndicesMapToTheTable)
{
    ZozuDozOscillator player;
    // The position in this array is the generic index, so a parameter inserted in the middle would
    // shift the ones after it.
    const unsigned order[] = {ZozuDozOscillator::syncModeId(),       ZozuDozOscillator::tempoId(),
                              ZozuDozOscillator::tempoMultiplicatorId(), ZozuDozOscillator::fineTempoMultiplicatorId(),
                              ZozuDozOscillator::sliceStartId(),     ZozuDozOscillator::attackId(),
                              ZozuDozOscillator::holdId(),           ZozuDozOscillator::decayId(),
                              ZozuDozOscillator::sustainId(),        ZozuDozOscillator::enableEnvelopeId(),
                              ZozuDozOscillator::sliceExtensionId(), ZozuDozOscillator::extensionTimeId(),
                              ZozuDozOscillator::autoSliceExtensionId(), ZozuDozOscillator::autoPlayId()};
    for (unsigned k = 0; k < 14; ++k)
        EXPECT_EQ(player.toParameterId(Element::genericParameterId(k)), order[k]) << k;
    // Index 14 is the first one past the table and comes back unchanged, as does an id that is not
    // a generic one.
    EXPECT_EQ(player.toParameterId(Element::genericParameterId(14)), Element::genericParameterId(14));
    EXPECT_EQ(player.toParameterId(ZozuDozOscillator::playingId()), ZozuDozOscillator::playingId());
    // Playing has an id of its own but no generic index leads to it.
    for (unsigned id : order)
        EXPECT_NE(id, ZozuDozOscillator::playingId());
}

TEST(ZozuDozOscillatorElement, TheTempoHeuristicAttributeReadsFalseWhenMissing)
{
    Folder folder;
    auto player = playerOf(folder.loop("h.wav", 88200));
    tinyxml2::XMLDocument doc;
    const std::string text = xmlOf(*player, doc);
    EXPECT_NE(text.find("UseSimpleTempoHeuristic=\"true\""), std::string::npos);
    auto again = readBack(text);
    EXPECT_TRUE(again->getUseSimpleTempoHeuristic());

    tinyxml2::XMLDocument edited;
    edited.Parse(text.c_str());
    // The attribute is removed from otherwise valid XML, so the missing attribute is the one
    // difference from the text read back above.
    edited.RootElement()->FirstChildElement("ZozuDozOscillator")->DeleteAttribute("UseSimpleTempoHeuristic");
    tinyxml2::XMLPrinter printer;
    edited.Print(&printer);
    auto without = readBack(printer.CStr());
    EXPECT_FALSE(without->getUseSimpleTempoHeuristic());
    // Without the heuristic a 5-second loop stays one bar (48 BPM); with it, two (96 BPM).
    const std::string five = folder.loop("five.wav", 5 * 44100);
    auto slow = std::make_unique<ZozuDozOscillator>();
    // This has to come before loadSample, because the tempo is worked out while loading. Four
    // beats in 5 seconds give 4 * 60 / 5 = 48 BPM, and eight beats give 96.
    slow->setUseSimpleTempoHeuristic(false);
    slow->loadSample(String(five.c_str()));
    EXPECT_FLOAT_EQ(slow->getTempo(), 48.0f);
    // Another file: a player of the same one would share the Loop built above.
    auto heuristic = playerOf(folder.loop("five-b.wav", 5 * 44100));
    EXPECT_FLOAT_EQ(heuristic->getTempo(), 96.0f);
}

TEST(ZozuDozOscillatorElement, APlayerWithoutSampleReadsBackWithoutTempo)
{
    // A new player holds no tempo until a sample is loaded; saved so, it reads back so.
    ZozuDozOscillator fresh;
    ASSERT_EQ(fresh.getTempo(), 0.0f);
    tinyxml2::XMLDocument doc;
    const std::string text = xmlOf(fresh, doc);
    // The replacement below relies on this text being present: with no match, find returns npos
    // and replace throws.
    ASSERT_NE(text.find("Tempo=\"0\""), std::string::npos);
    EXPECT_EQ(readBack(text)->getTempo(), 0.0f);
    // Any other value below the range is still clamped to it.
    std::string low = text;
    // Nine is the length of the text being replaced, quotes included. The new value 0.5 lies below
    // the range and is read as 1, whereas 0 stands for no tempo and stays 0.
    low.replace(low.find("Tempo=\"0\""), 9, "Tempo=\"0.5\"");
    EXPECT_EQ(readBack(low)->getTempo(), 1.0f);
}

TEST(ZozuDozOscillatorElement, LoopDataIsWrittenOnlyWhenItDiffersFromTheFile)
{
    Folder folder;
    const std::string plain = folder.loop("plain.wav", 88200);
    const std::string carried = folder.path("carried.wav");
    {
        // The writer lives only in this block. Once it is gone, the players further down start
        // from the saved file and not from a Loop still held here.
        auto writer = playerOf(plain);
        // The file's own description is empty: the element writes its own.
        tinyxml2::XMLDocument doc;
        EXPECT_NE(xmlOf(*writer, doc).find("<LoopData><![CDATA["), std::string::npos);
        // Saved, the sample carries it.
        ASSERT_TRUE(writer->saveSample(String(carried.c_str())));
        tinyxml2::XMLDocument after;
        EXPECT_EQ(xmlOf(*writer, after).find("LoopData"), std::string::npos);
    }
    std::string changed;
    {
        auto player = playerOf(carried);
        ASSERT_TRUE(player->isReady());
        ASSERT_FALSE(player->getLoop()->getSource().zozuDozBlob.empty());
        tinyxml2::XMLDocument doc;
        EXPECT_EQ(xmlOf(*player, doc).find("LoopData"), std::string::npos);
        // The parameter is in milliseconds and the Loop's setting in seconds, so 12 becomes 0.012.
        // The edit makes the Loop differ from the description stored in the sample, which is why
        // LoopData is written again.
        player->setFloatParameter(ZozuDozOscillator::attackId(), 12.0f);
        EXPECT_FLOAT_EQ(player->getLoop()->settings.attack, 0.012f);
        tinyxml2::XMLDocument again;
        changed = xmlOf(*player, again);
        EXPECT_NE(changed.find("<LoopData><![CDATA["), std::string::npos);
    }
    // Read back into a new element (the first is gone, so is its Loop): the stored
    // description is applied over the file's.
    bool ok = false;
    auto restored = readBack(changed, &ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(restored->isReady());
    EXPECT_FLOAT_EQ(restored->getAttack(), 12.0f);
    EXPECT_FLOAT_EQ(restored->getLoop()->settings.attack, 0.012f);
    // The text is held only until a Loop has taken it, so nothing is left pending after a
    // successful read.
    EXPECT_TRUE(restored->getLoopDataText().isEmpty());
}

TEST(ZozuDozOscillatorElement, APendingLoopDataTextWaitsForTheSameFileName)
{
    Folder folder;
    const std::string file = folder.loop("pending.wav", 88200);
    std::string text;
    {
        auto player = playerOf(file);
        // The hold value works as a marker. The loop read from the file alone has a hold of 0, so
        // finding 0.5 later proves that the stored text was applied.
        player->setFloatParameter(ZozuDozOscillator::holdId(), 0.5f);
        tinyxml2::XMLDocument doc;
        text = xmlOf(*player, doc);
    }
    // The file is missing while the element is read: the text stays and is written back as read.
    juce::File(file).moveFileTo(juce::File(folder.path("away.wav")));
    bool ok = true;
    auto element = readBack(text, &ok);
    EXPECT_FALSE(element->isReady());
    EXPECT_TRUE(ok); // parsed, though no Loop took it
    // With no Loop to apply it to, the element keeps the text. Saving in this state must write it
    // out again, or a project opened while its sample is missing would lose the edits.
    const String pending = element->getLoopDataText();
    ASSERT_FALSE(pending.isEmpty());
    tinyxml2::XMLDocument doc;
    EXPECT_NE(xmlOf(*element, doc).find(pending.c_str()), std::string::npos);
    // Another file name drops it; the same one applies it.
    element->loadSample(String(folder.path("away.wav").c_str()));
    // The audio is the same but the name is not, so the text is dropped and the hold falls back to
    // the file's 0.
    EXPECT_TRUE(element->getLoopDataText().isEmpty());
    EXPECT_FLOAT_EQ(element->getHold(), 0.0f);

    // The file gets its old name back before the second read, so the same XML now finds its sample
    // and the text is applied.
    juce::File(folder.path("away.wav")).moveFileTo(juce::File(file));
    auto second = readBack(text, &ok);
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(second->getHold(), 0.5f);
    // A text that does not parse fails the read and is kept.
    std::string broken = text;
    // Nine is the length of the CDATA opening, so the position is that of the first character of
    // the data. Eight characters are overwritten with eight others: the XML stays well formed and
    // only the description inside is damaged.
    const std::size_t at = broken.find("<![CDATA[") + 9;
    broken.replace(at, 8, "AAAAAAAA");
    auto bad = readBack(broken, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(bad->getLoopDataText().isEmpty());
    // The damaged text does not stop the sample from loading: the player is ready although the
    // read reported failure.
    EXPECT_TRUE(bad->isReady());
}

TEST(ZozuDozOscillatorElement, TwoPlayersOfOneSampleShareTheAnalysisAndKeepTheirEdits)
{
    // The sample is analysed once and every player of it plays a copy of that analysis: what a
    // player's edits and voices write is its own, since two players may render in layers of
    // their own, on threads of their own.
    Folder folder;
    const std::string file = folder.loop("shared.wav", 88200);
    auto first = playerOf(file);
    auto second = playerOf(file);
    ASSERT_NE(first->getLoop(), nullptr);
    ASSERT_NE(second->getLoop(), nullptr);
    EXPECT_NE(first->getLoop(), second->getLoop());
    ASSERT_EQ(first->getLoop()->slices.size(), second->getLoop()->slices.size());
    ASSERT_FALSE(second->getLoop()->slices.empty());
    // The second player's values are noted before the first one is edited, so the loop further
    // down can show that they did not move.
    const float attack = second->getAttack();
    const std::uint32_t attackFrames = second->getLoop()->slices.front().attackFrames;
    const bool enabled = second->getLoop()->slices.front().envelopeEnabled;
    first->setFloatParameter(ZozuDozOscillator::attackId(), 20.0f);
    first->setBoolParameter(ZozuDozOscillator::enableEnvelopeId(), true);
    for (const VarizoZedavor::Slice& s : first->getLoop()->slices)
    {
        // 20 ms at 44.1 kHz are 0.02 * 44100 = 882 frames.
        EXPECT_EQ(s.attackFrames, 882u);
        EXPECT_TRUE(s.envelopeEnabled);
    }
    for (const VarizoZedavor::Slice& s : second->getLoop()->slices)
    {
        EXPECT_EQ(s.attackFrames, attackFrames);
        EXPECT_EQ(s.envelopeEnabled, enabled);
    }
    // A third player, after the second let go, copies the analysis the first still holds.
    second->unloadSample(true);
    EXPECT_EQ(second->getLoop(), nullptr);
    auto third = playerOf(file);
    ASSERT_NE(third->getLoop(), nullptr);
    EXPECT_EQ(third->getLoop()->slices.size(), first->getLoop()->slices.size());
    // The first player's attack is 20 by now, yet the third starts with the value from before that
    // edit. What gets copied is the analysis, not the edited Loop.
    EXPECT_FLOAT_EQ(third->getAttack(), attack);
}

TEST(ZozuDozOscillatorElement, PlayingAuditionsTheBaseNote)
{
    // The plain pointer is kept beside the owner because take() belongs to PendingLayer and cannot
    // be reached through the Layer pointer.
    auto* layer = new PendingLayer();
    std::unique_ptr<Layer> owner(layer);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    auto* player = new ZozuDozOscillator();
    keygroup->setOscillator(player);
    player->setBaseNote(48);
    // Setting the parameter posts a note to the layer above the player, so the player must already
    // sit in a keygroup of that layer.
    player->setBoolParameter(ZozuDozOscillator::playingId(), true);
    std::vector<EngineEvent> events = layer->take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, NoteOnEvent);
    EXPECT_EQ(events[0].data1, 48);
    EXPECT_EQ(events[0].data2, 127);
    EXPECT_EQ(events[0].port, -1);
    EXPECT_EQ(events[0].channel, -1);
    EXPECT_EQ(events[0].noteGain, 1.0f);
    EXPECT_TRUE(player->isSlicePlaying());
    // True while true: the note is ended, then struck again.
    player->setBoolParameter(ZozuDozOscillator::playingId(), true);
    events = layer->take();
    // The order matters: with the note off after the note on, the restarted note on the same key
    // would be ended at once.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, NoteOffEvent);
    EXPECT_EQ(events[0].data1, 48);
    EXPECT_EQ(events[1].type, NoteOnEvent);
    EXPECT_EQ(events[1].data1, 48);
    player->setBoolParameter(ZozuDozOscillator::playingId(), false);
    events = layer->take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, NoteOffEvent);
    EXPECT_FALSE(player->isSlicePlaying());
    // A slice audition: a tagged note.
    player->playSlice(2);
    events = layer->take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].noteKind, 3);
    // The slice index travels inside the event, as a 32-bit integer at byte 76. The note kind 3
    // marks the event as a slice note.
    EXPECT_EQ(events[0].readAt<std::int32_t>(76), 2);
    EXPECT_TRUE(keygroup->takeReleaseRequest());
    // Playing is not saved; AutoPlay is.
    player->setBoolParameter(ZozuDozOscillator::autoPlayId(), true);
    tinyxml2::XMLDocument doc;
    const std::string text = xmlOf(*player, doc);
    // AutoPlay does not contain the text searched for here, so the attribute that is saved cannot
    // be mistaken for this one.
    EXPECT_EQ(text.find("Playing="), std::string::npos);
    EXPECT_NE(text.find("AutoPlay=\"1\""), std::string::npos) << text;
}

TEST(ZozuDozOscillatorElement, MidiExportWritesTheSlicesFromSliceStart)
{
    Folder folder;
    auto player = playerOf(folder.loop("midi.wav", 88200));
    ASSERT_EQ(player->getLoop()->slices.size(), 4u);
    // Starting at slice 2 rotates the order to 2, 3, 0, 1. Each slice keeps its own note, the base
    // note plus its index, so with base note 36 the file has 38, 39, 36, 37.
    player->setIntParameter(ZozuDozOscillator::sliceStartId(), 2);
    const std::string out = folder.path("slices.mid");
    ASSERT_TRUE(player->exportMidi(String(out.c_str()), 36));
    const auto notesOf = [&](const std::string& file)
    {
        std::unique_ptr<InputStream> in(Path(file.c_str()).createInputStream());
        std::vector<MidiFileEvent> events;
        MidiFileHeader header;
        EXPECT_NE(in, nullptr);
        if (in != nullptr)
            readMidiFile(*in, events, header);
        EXPECT_EQ(header.division, 480);
        return events;
    };
    std::vector<MidiFileEvent> events = notesOf(out);
    std::vector<int> order;
    std::vector<std::int64_t> durations;
    for (const MidiFileEvent& e : events)
    {
        if (e.isNoteOn())
            order.push_back(e.getData1());
        // The note on is found by its key alone. That is enough because the export gives each
        // slice a different key and plays it once.
        if (e.isNoteOff())
            for (const MidiFileEvent& on : events)
                if (on.isNoteOn() && on.getData1() == e.getData1())
                    durations.push_back(e.time - on.time);
    }
    EXPECT_EQ(order, (std::vector<int>{38, 39, 36, 37}));
    const Loop& loop = *player->getLoop();
    ASSERT_EQ(durations.size(), 4u);
    // The slices in the order they are played, which is also the order in which their note offs
    // come and the durations were collected.
    const int slices[] = {2, 3, 0, 1};
    for (int i = 0; i < 4; ++i)
    {
        // Frames to ticks at 120 BPM and 480 ticks per quarter.
        const double ticks = loop.slices[slices[i]].length / 44100.0 * 480.0 * 2.0;
        // A slice of 22050 frames would last half a second, which is 480 ticks. One tick of
        // tolerance allows for rounding to whole ticks.
        EXPECT_NEAR(static_cast<double>(durations[i]), ticks, 1.0) << i;
    }
    // Out of range slice starts wrap; notes above 127 are left out, the others keep their times.
    player->setIntParameter(ZozuDozOscillator::sliceStartId(), -3);
    // With base note 126, slice 1 gets 127 and slice 0 gets 126. Slices 2 and 3 would need 128 and
    // 129, which MIDI does not have.
    ASSERT_TRUE(player->exportMidi(String(out.c_str()), 126));
    events = notesOf(out);
    std::vector<int> kept;
    // Minus one means that no note on has been seen yet, since 0 is a valid time and the one
    // expected for the first note.
    std::int64_t firstOn = -1;
    for (const MidiFileEvent& e : events)
        if (e.isNoteOn())
        {
            kept.push_back(e.getData1());
            if (firstOn < 0)
                firstOn = e.time;
        }
    EXPECT_EQ(kept, (std::vector<int>{127, 126}));
    // Slice 1 first (-3 mod 4), on 127; slice 0 after slices 1, 2 and 3, on 126.
    for (const MidiFileEvent& e : events)
        if (e.isNoteOn() && e.getData1() == 126)
        {
            // 960 ticks pass each second: two beats at 120 BPM, 480 ticks each. The slices left
            // out still count here, so slice 0 starts after all three, at about 1440 ticks for
            // slices of half a second.
            const double at = (loop.slices[1].length + loop.slices[2].length + loop.slices[3].length) / 44100.0 * 960.0;
            EXPECT_NEAR(static_cast<double>(e.time), at, 1.0);
        }
    EXPECT_EQ(firstOn, 0);
}

TEST(ZozuDozOscillatorElement, AudioExportIsOneLoopLong)
{
    Folder folder;
    for (bool floatWords : {true, false})
    {
        // The two rounds use different file names so that the second analyses its own file. The
        // player runs at 48 kHz while the file has 44.1 kHz, so the rate of the export shows which
        // of the two it follows.
        auto player = playerOf(folder.loop(floatWords ? "a.wav" : "b.wav", 88200, 44100, 2, floatWords), 48000.0f);
        ASSERT_TRUE(player->isReady());
        const std::string out = folder.path("export.wav");
        ASSERT_TRUE(player->exportAudio(String(out.c_str())));
        SF_INFO info;
        std::vector<float> data = readWav(out, info);
        // At its own tempo the loop comes out exactly as long as the file it was made from.
        EXPECT_EQ(info.frames, 88200);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 44100);
        float peak = 0.0f;
        for (float v : data)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.5f);
        // The player's own rate is untouched by the export.
        EXPECT_EQ(player->getLoop()->getOutputSampleRate(), 48000.0f);
        // At half the tempo the loop lasts twice as long.
        player->getLoop()->timing.tempo = 60.0f;
        player->getLoop()->tempoChanged();
        ASSERT_TRUE(player->exportAudio(String(out.c_str())));
        readWav(out, info);
        EXPECT_EQ(info.frames, 176400);
    }
    // A player that never loaded a sample has no Loop to render, so the export reports failure.
    ZozuDozOscillator empty;
    EXPECT_FALSE(empty.exportAudio(String(folder.path("none.wav").c_str())));
}

TEST(ZozuDozOscillatorElement, TheKeygroupsTransportEventsStartAndStopTheAudition)
{
    auto* layer = new PendingLayer();
    std::unique_ptr<Layer> owner(layer);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    auto* player = new ZozuDozOscillator();
    keygroup->setOscillator(player);
    player->setBaseNote(50);
    RenderContext context;
    // Sends one event at the start of a 64-frame block through the keygroup and returns the notes
    // the player posted in answer. Taking them out also leaves the layer empty for the next row.
    const auto send = [&](std::int32_t type)
    {
        EngineEventList list(context.getBlockArena());
        list.push_back(makeEvent(type, 0));
        keygroup->handleEvents(context, list, 64);
        return layer->take();
    };
    struct Row
    {
        std::int32_t type;
        bool autoPlay;
        bool playingBefore;
        std::vector<std::int32_t> notes; // event types posted
        bool playingAfter;
    };
    // Type 258 starts the note in any case and ends a running one first, while 260 starts it only
    // with AutoPlay on. Type 259 ends the note with a note off; 261 clears the playing flag and
    // posts nothing.
    for (const Row& r : {Row{258, false, false, {NoteOnEvent}, true}, Row{258, false, true, {NoteOffEvent, NoteOnEvent}, true},
                         Row{260, false, false, {}, false}, Row{260, true, false, {NoteOnEvent}, true},
                         Row{259, false, true, {NoteOffEvent}, false}, Row{261, false, true, {}, false}})
    {
        player->setAutoPlay(r.autoPlay);
        // The flag is set directly because the playing parameter would post notes of its own, and
        // these would be counted among the answers to the event.
        player->setPlayingFlag(r.playingBefore);
        const std::vector<EngineEvent> events = send(r.type);
        // The sizes must match before the loop below uses the index of a posted event to read the
        // expected types.
        ASSERT_EQ(events.size(), r.notes.size()) << r.type;
        for (std::size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ(events[i].type, r.notes[i]) << r.type;
            EXPECT_EQ(events[i].data1, 50) << r.type;
        }
        EXPECT_EQ(player->isSlicePlaying(), r.playingAfter) << r.type;
    }
}
