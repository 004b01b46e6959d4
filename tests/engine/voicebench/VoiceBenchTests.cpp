// Every type of the element type table that can live in a keygroup, played by voices: 16
// overlapping notes on 8 voices at 44.1, 96 and 192 kHz on 1, 2 and 6 channels take and free no
// heap memory on the audio thread and stay finite; and the same notes played on a thread of
// their own while each of the type's parameters is set to each of its values, queued and at once,
// and its files loaded again.

#include "support/AllocationCounter.h"
#include "support/voicebench/VoiceBench.h"

#include "engine/elementtypes/ElementTypeRows.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/envelopes/StepEnvelope.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/oscillators/slices/ZozuDozOscillator.h"
#include "engine/oscillators/synthesis/Organ.h"
#include "engine/oscillators/synthesis/TextureOscillator.h"
#include "engine/oscillators/voice/PluckOscillator.h"
#include "engine/oscillators/wavetable/MipMapFactory.h"
#include "engine/oscillators/wavetable/WaveTableOscillator.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/VoiceContext.h"
#include "support/SimdTestLevels.h"
#include "utils/platform/Random.h"
#include "utils/simd/SimdLevel.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/platform/CriticalSection.h"
#include "utils/signals/AsyncSignal.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace zeqtest;

namespace
{

class VoiceBench : public ::testing::TestWithParam<VoiceBenchRow>
{
protected:
    static void SetUpTestSuite() { prepareVoiceBench(); }
};

class VoiceBenchStart : public ::testing::TestWithParam<VoiceBenchRow>
{
protected:
    static void SetUpTestSuite() { prepareVoiceBench(); }
};

// A family whose voices restart states made ahead, with the settings that make its history
// heard within the bench's notes.
struct ResetCase
{
    VoiceBenchRow row;
    std::vector<std::pair<const char*, float>> settings{};
};

void PrintTo(const ResetCase& c, std::ostream* out)
{
    *out << c.row.typeKey;
}

void setByName(zeq::Element& element, const char* name, float value)
{
    for (unsigned i = 0; i < element.getParameterCount(); ++i)
    {
        zeq::ParameterInfoBase* base = element.getParameterAt(i);
        if (base->getDescription().name != zeq::String(name))
            continue;
        switch (base->getKind())
        {
        case zeq::FloatKind:
            element.setFloatParameter(base->getId(), value);
            return;
        case zeq::IntKind:
            element.setIntParameter(base->getId(), static_cast<int>(value));
            return;
        case zeq::BoolKind:
            element.setBoolParameter(base->getId(), value != 0.0f);
            return;
        default:
            break;
        }
    }
    ADD_FAILURE() << element.getTypeName().toStdString() << " has no parameter " << name;
}

class VoiceBenchReset : public ::testing::TestWithParam<ResetCase>
{
protected:
    static void SetUpTestSuite() { prepareVoiceBench(); }
};

class VoiceBenchConcurrent : public ::testing::TestWithParam<VoiceBenchRow>
{
protected:
    static void SetUpTestSuite() { prepareVoiceBench(); }
};

// Every ranged float and int parameter to its two ends and back, every bool both ways, as a
// user turning every knob of a running engine does: the changes are queued for the audio thread,
// which applies them to the element between its blocks.
void editEveryParameter(zeq::Element& element)
{
    using namespace zeq;
    const ParameterRegistry& registry = ParameterRegistry::instance();
    for (unsigned i = 0; i < element.getParameterCount(); ++i)
    {
        ParameterInfoBase* base = element.getParameterAt(i);
        const unsigned id = base->getId();
        switch (base->getKind())
        {
        case FloatKind:
        {
            const auto& d = registry.findFloat(id);
            if (!d.hasRange())
                break;
            const float was = element.getFloatParameter(id);
            for (float v : {d.minimum, d.maximum, was})
                element.changeFloatParameter(id, v, true);
            break;
        }
        case IntKind:
        {
            const auto& d = registry.findInt(id);
            if (!d.hasRange())
                break;
            const int was = element.getIntParameter(id);
            for (int v : {d.minimum, d.maximum, was})
                element.changeIntParameter(id, v, true);
            break;
        }
        case BoolKind:
        {
            const bool was = element.getBoolParameter(id);
            element.changeBoolParameter(id, !was, true);
            element.changeBoolParameter(id, was, true);
            break;
        }
        default:
            break;
        }
    }
}

// The audio thread and the editing thread in step: the audio thread counts its blocks and, when
// the editing thread asks for a turn, holds still after the next block where voices sound (or
// after a bounded number of blocks) until the edit is made.
struct EditPace
{
    enum Phase
    {
        Idle,
        Asked, // the editing thread waits for a turn
        Open,  // the audio thread waits for the edit to be made
        Made
    };
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<int> phase{Idle};
    std::atomic<std::uint64_t> askedUntil{0}; // the block after which a turn is given anyway
    std::atomic<bool> soundingAtTurn{false};
    bool sounding = false; // audio thread only
    long edits = 0;        // values set, through either path
    long silentEdits = 0;  // of which no voice sounded at the block before their turn

    // Audio thread, after every block.
    void blockDone(zeq::Layer& layer)
    {
        {
            zeq::ScopedTryLock voices(layer.getVoiceLock());
            if (voices.isEntered())
                sounding = layer.getActiveVoiceCount() > 0;
        }
        const std::uint64_t done = blocks.fetch_add(1) + 1;
        if (phase.load() != Asked || (!sounding && done < askedUntil.load()))
            return;
        soundingAtTurn.store(sounding);
        phase.store(Open);
        while (phase.load() == Open)
            std::this_thread::yield();
    }
    // Editing thread: waits for a turn.
    void awaitTurn()
    {
        askedUntil.store(blocks.load() + 4 * 86); // four rounds of notes
        phase.store(Asked);
        while (phase.load() != Open)
            std::this_thread::yield();
    }
    void editMade() { phase.store(Made); }
    // Editing thread: until the audio thread rendered count blocks more.
    void awaitBlocks(std::uint64_t count) const
    {
        const std::uint64_t target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::yield();
    }
};

enum class EditPath
{
    Queued, // host automation and the deferred setters: applied by the audio thread between blocks
    Direct  // an editor's knob: set at once on the editing thread, the audio thread between blocks
};

// The values a parameter is driven through: every value of a choice or a switch, a number's two
// ends and its middle; the value it had comes last.
std::vector<float> valuesToVisit(const zeq::Element& element, const zeq::ParameterInfoBase& parameter)
{
    using namespace zeq;
    const ParameterRegistry& registry = ParameterRegistry::instance();
    const unsigned id = parameter.getId();
    std::vector<float> values;
    switch (parameter.getKind())
    {
    case FloatKind:
    {
        const auto& d = registry.findFloat(id);
        if (d.hasRange())
            values = {d.minimum, d.maximum, 0.5f * (d.minimum + d.maximum), element.getFloatParameter(id)};
        break;
    }
    case IntKind:
    {
        const auto& d = registry.findInt(id);
        if (!d.hasRange())
            break;
        // A short range is a choice: each of its values; a long one is a number.
        if (static_cast<long>(d.maximum) - d.minimum <= 32)
            for (int v = d.minimum; v <= d.maximum; ++v)
                values.push_back(static_cast<float>(v));
        else
            values = {static_cast<float>(d.minimum), static_cast<float>(d.maximum),
                      static_cast<float>(d.minimum + (d.maximum - d.minimum) / 2)};
        values.push_back(static_cast<float>(element.getIntParameter(id)));
        break;
    }
    case BoolKind:
    {
        const bool was = element.getBoolParameter(id);
        values = {static_cast<float>(!was), static_cast<float>(was)};
        break;
    }
    default:
        break;
    }
    return values;
}

void setThrough(zeq::Element& element, const zeq::ParameterInfoBase& parameter, float value, EditPath path)
{
    using namespace zeq;
    const unsigned id = parameter.getId();
    const bool queued = path == EditPath::Queued;
    switch (parameter.getKind())
    {
    case FloatKind:
        if (queued)
            element.changeFloatParameter(id, value, true);
        else
            element.setFloatParameter(id, value);
        break;
    case IntKind:
        if (queued)
            element.changeIntParameter(id, static_cast<int>(value), true);
        else
            element.setIntParameter(id, static_cast<int>(value));
        break;
    case BoolKind:
        if (queued)
            element.changeBoolParameter(id, value != 0.0f, true);
        else
            element.setBoolParameter(id, value != 0.0f);
        break;
    default:
        break;
    }
}

// The message thread's turn: what the audio thread handed over (switches, analyses) is done here.
void deliverNotices()
{
    using Notices = zeq::AsyncSignal<const zeq::Element&, unsigned>::Channel;
    if (Notices* notices = Notices::getInstance())
        notices->timerCallback();
}

// Every parameter of the element driven through one path to each of its values while the voices
// sound, each value given the blocks it takes to be applied before the next: a queued value is
// not overwritten in its slot by the next before the audio thread took it. Parameters go in
// groups, each of a group taking its next value at the same turn, which bounds the blocks a type
// of many parameters takes.
void driveEveryParameter(zeq::Element& element, EditPace& pace, EditPath path)
{
    constexpr unsigned group = 8;
    for (unsigned first = 0; first < element.getParameterCount(); first += group)
    {
        std::vector<std::pair<const zeq::ParameterInfoBase*, std::vector<float>>> driven;
        std::size_t steps = 0;
        for (unsigned i = first; i < std::min(first + group, element.getParameterCount()); ++i)
        {
            const zeq::ParameterInfoBase* parameter = element.getParameterAt(i);
            driven.emplace_back(parameter, valuesToVisit(element, *parameter));
            steps = std::max(steps, driven.back().second.size());
        }
        const auto setStep = [&](std::size_t step)
        {
            for (const auto& [parameter, values] : driven)
                if (step < values.size())
                {
                    setThrough(element, *parameter, values[step], path);
                    ++pace.edits;
                }
        };
        for (std::size_t step = 0; step < steps; ++step)
        {
            const long before = pace.edits;
            // Set between two blocks. A value set at once while a block renders writes the
            // prototype state that block reads without the values lock (envelopes, clones at a
            // note-on) in most types: a fault of its own, which this pass leaves to others.
            pace.awaitTurn();
            setStep(step);
            pace.editMade();
            // A queued value is taken at the next block; the second block from here is the
            // first to begin after that one took it.
            pace.awaitBlocks(path == EditPath::Queued ? 2 : 1);
            if (!pace.soundingAtTurn.load())
                pace.silentEdits += pace.edits - before;
            deliverNotices();
        }
    }
}

// Rounds of the 16 notes on the calling thread while editing holds, and one more after it,
// clearing finite at a block that is not, telling pace after every block; the rounds played.
int playPacedWhileEditing(VoiceBenchProgram& program, const std::atomic<bool>& editing, std::atomic<bool>& finite,
                          EditPace& pace, std::atomic<float>& peak)
{
    int rounds = 0;
    bool last = false;
    zeq::Layer& layer = program.layer();
    const auto tell = [&](std::uint64_t) { pace.blockDone(layer); };
    while (!last)
    {
        last = !editing.load();
        const VoicePlay played = program.play(false, tell);
        if (!played.finite)
            finite.store(false);
        peak.store(std::max(peak.load(), played.peak));
        ++rounds;
    }
    return rounds;
}

// Rounds of the 16 notes on the calling thread while editing holds, and one more after it,
// clearing finite at a block that is not; the rounds played.
int playWhileEditing(VoiceBenchProgram& program, const std::atomic<bool>& editing, std::atomic<bool>& finite)
{
    int rounds = 0;
    bool last = false;
    while (!last)
    {
        last = !editing.load();
        if (!program.play(false).finite)
            finite.store(false);
        ++rounds;
    }
    return rounds;
}

} // namespace

TEST(VoiceBenchTable, EveryRowOfTheTypeTableIsPlayedOrLeftOutWithAReason)
{
    std::set<std::string> seen;
    for (const VoiceBenchRow& row : voiceBenchRows())
        EXPECT_TRUE(seen.insert(row.typeKey).second) << row.typeKey;
    for (const VoiceBenchExclusion& left : voiceBenchExclusions())
    {
        EXPECT_TRUE(seen.insert(left.typeKey).second) << left.typeKey;
        EXPECT_FALSE(left.reason.empty()) << left.typeKey;
        std::printf("left out: %s (%s)\n", left.typeKey.c_str(), left.reason.c_str());
    }
    EXPECT_EQ(seen.size(), std::size(typetable::builtInRows) + std::size(typetable::effectsRows));
    std::printf("%zu rows played, %zu left out\n", voiceBenchRows().size(), voiceBenchExclusions().size());
}

TEST(VoiceBenchTable, TheOpenRowsArePlayedRows)
{
    for (const std::string& key : openVoiceBenchRows())
    {
        const bool played = std::any_of(voiceBenchRows().begin(), voiceBenchRows().end(),
                                         [&](const VoiceBenchRow& row) { return row.typeKey == key; });
        EXPECT_TRUE(played) << key;
    }
    for (const std::string& key : openVoiceStartRows())
    {
        const bool played = std::any_of(voiceBenchRows().begin(), voiceBenchRows().end(),
                                         [&](const VoiceBenchRow& row) { return row.typeKey == key; });
        EXPECT_TRUE(played) << key;
    }
    std::printf("%zu rows open, %zu whose note-ons still prepare\n", openVoiceBenchRows().size(),
                openVoiceStartRows().size());
}

TEST(VoiceBenchTable, TheCounterSeesTheHeap)
{
    // The bench's zeros mean something only if the counter counts in this build.
    ASSERT_TRUE(AllocationCounter::available());
    AllocationCounter::clear();
    // Held where the compiler cannot follow it: a new and delete it sees whole it may leave out.
    static std::string* volatile held = nullptr;
    {
        AllocationCounter::Scope counting;
        held = new std::string(100, 'x');
        delete held;
    }
    EXPECT_GE(AllocationCounter::count(), 1);
    EXPECT_GE(AllocationCounter::freeCount(), 1);
}

TEST(VoiceBenchTable, AMadeAheadStateThatNoLongerFitsSkipsItsNotesUntilTheStatesAreMadeAgain)
{
    // The delay alone prepared at another rate, behind the layer's back: its states made ahead no
    // longer fit, and the voice arenas hold no room for fresh ones. The notes are skipped, nothing
    // is taken from the heap or made on the audio thread, and the message thread makes the states
    // again, after which every note plays.
    prepareVoiceBench();
    VoiceBenchProgram program({"SimpleDelay", VoicePlace::Insert}, 44100.0f, 2);
    program.subject().prepareTree(48000.0f, static_cast<int>(VoiceBenchProgram::block));
    VoicePlay played = program.play(true);
    EXPECT_EQ(played.allocations, 0);
    EXPECT_EQ(played.frees, 0);
    EXPECT_TRUE(played.finite);
    EXPECT_EQ(played.triggered, 0);
    EXPECT_EQ(played.startPrepares, 0u);
    EXPECT_EQ(played.startClones, 0u);
    using Notices = zeq::AsyncSignal<const zeq::Element&, unsigned>::Channel;
    ASSERT_NE(Notices::getInstance(), nullptr);
    Notices::getInstance()->timerCallback();
    played = program.play(true);
    EXPECT_EQ(played.allocations, 0);
    EXPECT_EQ(played.triggered, VoiceBenchProgram::noteCount);
    EXPECT_EQ(played.startPrepares, 0u);
    EXPECT_EQ(played.refused, 0u);
}

TEST(VoiceBenchTable, AWiderBusWithoutAPrepareGivesTheVoicesRoom)
{
    // Effects whose clones take a line per channel from the voice arena: the arenas were sized
    // for one channel, and six need more. The simple delay's states are made ahead for every
    // voice slot instead: those are made again, wider.
    prepareVoiceBench();
    const auto readyBytes = [](VoiceBenchProgram& program)
    {
        const zeq::ReadyStates* ready = program.layer().getVoice(0).getReadyStates();
        return ready != nullptr ? ready->getBytes() : std::size_t{0};
    };
    for (const char* key : {"SimpleDelay", "Chorus", "Flanger"})
    {
        VoiceBenchProgram program({key, VoicePlace::Insert}, 44100.0f, 1);
        const bool madeAhead = std::string(key) == "SimpleDelay";
        const std::size_t narrow = madeAhead ? readyBytes(program) : program.layer().getVoiceArenaCapacity();
        program.setChannels(6);
        const VoicePlay played = program.play(true);
        const std::string where = program.label() + ", widened from 1";
        EXPECT_GT(madeAhead ? readyBytes(program) : program.layer().getVoiceArenaCapacity(), narrow) << where;
        if (madeAhead)
            EXPECT_EQ(played.startPrepares, 0u) << where;
        EXPECT_EQ(played.allocations, 0) << where;
        EXPECT_EQ(played.refused, 0u) << where;
        EXPECT_EQ(played.triggered, VoiceBenchProgram::noteCount) << where;
    }
}

TEST(VoiceBenchTable, AQueuedStereoSwitchLeavesTheVoicesInRenderToTheMessageThread)
{
    // The switch changes the oscillator's width: applied between a voice's blocks, it used to end
    // the voice in render under its own render and make the keygroup's buses on the audio thread.
    prepareVoiceBench();
    for (const char* key : {"PluckOscillator", "NoiseOscillator", "WaveTableOscillator"})
    {
        VoiceBenchProgram program({key, VoicePlace::Oscillator}, 44100.0f, 2);
        auto& oscillator = static_cast<zeq::ProcessingElement&>(program.subject());
        unsigned stereo = 0;
        for (unsigned i = 0; i < oscillator.getParameterCount(); ++i)
            if (oscillator.getParameterAt(i)->getDescription().name == zeq::String("Stereo"))
                stereo = oscillator.getParameterAt(i)->getId();
        ASSERT_NE(stereo, 0u) << key;
        ASSERT_EQ(oscillator.getBus(0)->getChannelCount(), 1u) << key;
        oscillator.changeBoolParameter(stereo, true, true);
        const VoicePlay played = program.play(true);
        EXPECT_EQ(played.allocations, 0) << key;
        EXPECT_EQ(played.frees, 0) << key;
        EXPECT_EQ(played.triggered, VoiceBenchProgram::noteCount) << key;
        EXPECT_EQ(played.mostVoices, VoiceBenchProgram::polyphony) << key;
        // The message thread makes the wider buses.
        using Notices = zeq::AsyncSignal<const zeq::Element&, unsigned>::Channel;
        ASSERT_NE(Notices::getInstance(), nullptr);
        Notices::getInstance()->timerCallback();
        EXPECT_EQ(oscillator.getBus(0)->getChannelCount(), 2u) << key;
        EXPECT_TRUE(program.play(false).finite) << key;
    }
}

TEST(VoiceBenchTable, QueuedSamplePlayerSwitchesLeaveTheVoicesToTheMessageThread)
{
    // "AllowStreaming" and "Reverse" end the keygroup's voices and may take the sample again.
    // Applied from the queue as a voice started or rendered, they ended that voice under its own
    // start or render, whose states the rest of it then went on writing in the rewound arena.
    prepareVoiceBench();
    const auto deliverNotices = []
    {
        using Notices = zeq::AsyncSignal<const zeq::Element&, unsigned>::Channel;
        if (Notices* notices = Notices::getInstance())
            notices->timerCallback();
    };
    VoiceBenchProgram program({"SamplePlayer", VoicePlace::Oscillator}, 44100.0f, 2);
    auto& player = static_cast<zeq::SamplePlayer&>(program.subject());
    ASSERT_TRUE(player.getAllowStreaming());
    ASSERT_FALSE(player.getReverse());
    const auto queue = [&](bool allow, bool backwards)
    {
        player.changeBoolParameter(zeq::SamplePlayer::allowStreamingId(), allow, true);
        player.changeBoolParameter(zeq::SamplePlayer::reverseId(), backwards, true);
    };
    // Queued before the notes: applied as the first voice starts.
    queue(false, true);
    VoicePlay played = program.play(true);
    EXPECT_EQ(played.allocations, 0);
    EXPECT_EQ(played.frees, 0);
    EXPECT_EQ(played.refused, 0u);
    EXPECT_EQ(played.triggered, VoiceBenchProgram::noteCount);
    EXPECT_EQ(played.mostVoices, VoiceBenchProgram::polyphony);
    EXPECT_TRUE(played.finite);
    // The values asked for are answered at once, and the message thread applies them.
    EXPECT_FALSE(player.getAllowStreaming());
    EXPECT_TRUE(player.getReverse());
    deliverNotices();
    EXPECT_FALSE(player.getAllowStreaming());
    EXPECT_TRUE(player.getReverse());
    // Queued amid the notes, at a block where every voice plays.
    bool switched = false;
    played = program.play(true,
                          [&](std::uint64_t frame)
                          {
                              if (!switched && frame > 44100 / 20)
                              {
                                  queue(true, false);
                                  switched = true;
                              }
                          });
    EXPECT_TRUE(switched);
    EXPECT_EQ(played.allocations, 0);
    EXPECT_EQ(played.frees, 0);
    EXPECT_EQ(played.refused, 0u);
    EXPECT_EQ(played.triggered, VoiceBenchProgram::noteCount);
    EXPECT_TRUE(played.finite);
    deliverNotices();
    EXPECT_TRUE(player.getAllowStreaming());
    EXPECT_FALSE(player.getReverse());
}

TEST(VoiceBenchTable, VoicesOfAReplacedWavetableEndWithoutFreeingItWhileTheReturnQueueIsFull)
{
    // The table the voices play is replaced amid the notes while the factory's return queue is
    // full: the last voice that holds it used to free it (and its shared count) on the audio thread.
    prepareVoiceBench();
    const juce::File second = juce::File(VoiceBenchFiles::get().table.c_str()).getSiblingFile("second-table.wav");
    ASSERT_TRUE(juce::File(VoiceBenchFiles::get().table.c_str()).copyFileTo(second));
    VoiceBenchProgram program({"WaveTableOscillator", VoicePlace::Oscillator}, 44100.0f, 2);
    auto& oscillator = static_cast<zeq::WaveTableOscillator&>(program.subject());
    zeq::MipMapFactory& factory = zeq::MipMapFactory::instance();
    factory.runReturnPass();
    for (std::size_t i = 0; i < zeq::MipMapFactory::returnCapacity; ++i)
        factory.recycle(new zeq::MipMap());
    ASSERT_EQ(factory.pendingReturns(), zeq::MipMapFactory::returnCapacity);
    bool replaced = false;
    const VoicePlay played = program.play(true,
                                          [&](std::uint64_t frame)
                                          {
                                              // Once every voice plays the first table.
                                              if (!replaced && frame > 44100 / 10)
                                              {
                                                  oscillator.loadWavetable(zeq::String(
                                                      second.getFullPathName().toRawUTF8()));
                                                  replaced = true;
                                              }
                                          });
    EXPECT_TRUE(replaced);
    EXPECT_EQ(played.allocations, 0);
    EXPECT_EQ(played.frees, 0);
    EXPECT_EQ(played.triggered, VoiceBenchProgram::noteCount);
    factory.runReturnPass();
    second.deleteFile();
}

TEST_P(VoiceBench, NotesOnStolenVoicesTakeNoHeapAndStayFinite)
{
    const VoiceBenchRow& row = GetParam();
    if (const VoiceBenchExclusion* open = openVoiceBenchRow(row.typeKey))
        GTEST_SKIP() << "open: " << open->reason;
    for (float rate : {44100.0f, 96000.0f, 192000.0f})
        for (unsigned channels : {1u, 2u, 6u})
        {
            VoiceBenchProgram program(row, rate, channels);
            const VoicePlay played = program.play(true);
            const std::string where = program.label();
            std::printf("%s: %ld allocations, %ld frees, %d voice starts, at most %d voices, peak %g%s\n",
                        where.c_str(), played.allocations, played.frees, played.triggered, played.mostVoices,
                        static_cast<double>(played.peak), played.ended ? "" : ", still sounding at the end");
            EXPECT_EQ(played.allocations, 0) << where;
            EXPECT_EQ(played.frees, 0) << where;
            EXPECT_TRUE(played.finite) << where;
            EXPECT_EQ(played.refused, 0u) << where << ": voices refused";
            EXPECT_EQ(played.triggered, VoiceBenchProgram::noteCount) << where << ": every note starts a voice";
            EXPECT_EQ(played.mostVoices, VoiceBenchProgram::polyphony) << where << ": the voices are stolen";
        }
}

TEST_P(VoiceBenchStart, NoteOnsPrepareCloneAndClearNothingOnTheRenderThread)
{
    // What a voice needs is made before its note; the note-on only resets what the voice reads.
    const VoiceBenchRow& row = GetParam();
    if (const VoiceBenchExclusion* open = openVoiceStartRow(row.typeKey))
        GTEST_SKIP() << "open: " << open->reason;
    for (float rate : {44100.0f, 96000.0f})
        for (unsigned channels : {1u, 2u})
        {
            VoiceBenchProgram program(row, rate, channels);
            const VoicePlay played = program.play(false);
            const std::string where = program.label();
            std::printf("%s: at its note-ons %llu prepares, %llu clones, %llu whole clears\n", where.c_str(),
                        static_cast<unsigned long long>(played.startPrepares),
                        static_cast<unsigned long long>(played.startClones),
                        static_cast<unsigned long long>(played.startClears));
            EXPECT_EQ(played.triggered, VoiceBenchProgram::noteCount) << where;
            EXPECT_EQ(played.startPrepares, 0u) << where;
            EXPECT_EQ(played.startClones, 0u) << where;
            EXPECT_EQ(played.startClears, 0u) << where;
        }
}

TEST_P(VoiceBenchReset, AVoiceFromAResetStateRendersTheSamplesOfAFreshOne)
{
    // The same notes through two programs: one whose voices clone and prepare fresh states at
    // their note-ons, one whose voices restart the states made ahead, which the earlier rounds
    // left full of their notes' signal.
    const VoiceBenchRow& row = GetParam().row;
    std::vector<zeq::SimdLevel> levels{zeq::SimdLevel::Scalar};
    for (zeq::SimdLevel level : zeqtest::vectorLevels())
        levels.push_back(level);
    for (zeq::SimdLevel level : levels)
        for (unsigned channels : {1u, 2u})
        {
            zeq::ScopedSimdLevel simd(level);
            VoiceBenchProgram fresh(row, 44100.0f, channels);
            fresh.layer().setStatesMadeAhead(false);
            VoiceBenchProgram ready(row, 44100.0f, channels);
            // Set after the states were made ahead: a restart takes the values of now.
            for (const auto& [name, value] : GetParam().settings)
            {
                setByName(fresh.subject(), name, value);
                setByName(ready.subject(), name, value);
            }
            const std::string where = ready.label() + " at " + zeq::simdLevelName(level);
            for (int round = 0; round < 3; ++round)
            {
                std::vector<float> freshSamples, readySamples;
                fresh.recordInto(&freshSamples);
                ready.recordInto(&readySamples);
                zeq::srand(static_cast<std::uint32_t>(17 + round));
                const VoicePlay freshPlay = fresh.play(false);
                zeq::srand(static_cast<std::uint32_t>(17 + round));
                const VoicePlay readyPlay = ready.play(false);
                fresh.recordInto(nullptr);
                ready.recordInto(nullptr);
                const std::string at = where + ", round " + std::to_string(round);
                // The two programs take their two paths.
                EXPECT_GT(freshPlay.startPrepares, 0u) << at;
                EXPECT_EQ(readyPlay.startPrepares, 0u) << at;
                EXPECT_EQ(readyPlay.startClones, 0u) << at;
                EXPECT_EQ(readyPlay.startClears, 0u) << at;
                EXPECT_GT(readyPlay.peak, 0.01f) << at << ": the notes sound";
                ASSERT_EQ(freshSamples.size(), readySamples.size()) << at;
                std::size_t differing = 0, first = freshSamples.size();
                for (std::size_t i = 0; i < freshSamples.size(); ++i)
                    if (std::memcmp(&freshSamples[i], &readySamples[i], sizeof(float)) != 0)
                    {
                        first = std::min(first, i);
                        ++differing;
                    }
                EXPECT_EQ(differing, 0u) << at << ": first at sample " << first << " of " << freshSamples.size();
            }
        }
}

TEST_P(VoiceBenchConcurrent, EditsAndLoadsWhileVoicesStartAndEnd)
{
    const VoiceBenchRow& row = GetParam();
    if (const VoiceBenchExclusion* open = openVoiceBenchRow(row.typeKey, true))
        GTEST_SKIP() << "open: " << open->reason;
    VoiceBenchProgram program(row, 44100.0f, 2);
    std::atomic<bool> editing{true};
    std::atomic<bool> finite{true};
    std::atomic<int> rounds{0};
    std::atomic<float> peak{0.0f};
    EditPace pace;
    std::thread audio([&] { rounds.store(playPacedWhileEditing(program, editing, finite, pace, peak)); });
    // Each value of each parameter through both paths while voices sound.
    driveEveryParameter(program.subject(), pace, EditPath::Queued);
    driveEveryParameter(program.subject(), pace, EditPath::Direct);
    for (int pass = 0; pass < 2; ++pass)
    {
        // A burst of queued values, most of them overwritten in their slots before they are taken.
        editEveryParameter(program.subject());
        program.loadFiles();
        // A reload or an edit of the tree measures a voice again by cloning its states here.
        for (int measure = 0; measure < 20; ++measure)
            program.layer().updateVoiceMemory();
        deliverNotices();
    }
    editing.store(false);
    audio.join();
    deliverNotices();
    std::printf("%s: %d rounds of notes during %ld edits (%ld with no voice sounding), peak %g\n",
                program.label().c_str(), rounds.load(), pace.edits, pace.silentEdits,
                static_cast<double>(peak.load()));
    EXPECT_TRUE(finite.load()) << program.label();
    EXPECT_GT(peak.load(), 0.0f) << program.label() << ": the voices sounded";
    // An edit waits a few rounds of notes at most for a sounding voice: a streamed voice whose
    // blocks a slow machine has not read yet ends early.
    EXPECT_LT(pace.silentEdits, pace.edits) << program.label() << ": values were set while voices sounded";
}

TEST(VoiceBenchConcurrentTable, StepLevelsSetAtOnceWhileVoicesPlayTheSpline)
{
    // A level set at once (an editor's knob) wrote the levels the render reads and, with the
    // display's cubic, the spline the render rebuilds.
    prepareVoiceBench();
    VoiceBenchProgram program({"StepEnvelope", VoicePlace::Source}, 44100.0f, 2);
    auto& steps = static_cast<zeq::StepEnvelope&>(program.subject());
    steps.setIntParameter(zeq::StepEnvelope::interpolationModeId(), zeq::StepEnvelope::Spline);
    std::atomic<bool> editing{true};
    std::atomic<bool> finite{true};
    std::thread audio([&] { playWhileEditing(program, editing, finite); });
    float sum = 0.0f;
    for (int round = 0; round < 200; ++round)
        for (unsigned i = 0; i < 8; ++i)
        {
            steps.setFloatParameter(zeq::StepEnvelope::levelId(i), static_cast<float>((round + i) % 5) * 0.25f);
            sum += steps.splineOf(i)[0];
        }
    editing.store(false);
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_TRUE(std::isfinite(sum));
}

TEST(VoiceBenchConcurrentTable, SlicePlayersOfOneSampleInTwoLayersAndTheirEnvelopeEdits)
{
    // Two slice players of one sample, each in a layer of its own rendered on a thread of its own,
    // used to share the sample's one loop (its tempo and slices rewritten by both voices), and an
    // envelope edit made at once rewrote it on the editing thread.
    prepareVoiceBench();
    VoiceBenchProgram first({"ZozuDozOscillator", VoicePlace::Oscillator}, 44100.0f, 2);
    VoiceBenchProgram second({"ZozuDozOscillator", VoicePlace::Oscillator}, 44100.0f, 2);
    std::atomic<bool> editing{true};
    std::atomic<bool> finite{true};
    std::thread a([&] { playWhileEditing(first, editing, finite); });
    std::thread b([&] { playWhileEditing(second, editing, finite); });
    for (int round = 0; round < 100; ++round)
        first.subject().setFloatParameter(zeq::ZozuDozOscillator::attackId(), static_cast<float>(round % 10));
    editing.store(false);
    a.join();
    b.join();
    EXPECT_TRUE(finite.load());
}

TEST(VoiceBenchConcurrentTable, SlicePlayerReloadedWhileVoicesOfTwoTempiPlay)
{
    // Voices of two tempo multipliers rewrite the loop's length in turn at every block; a reload
    // measures a voice by cloning one, which read that length on the editing thread.
    prepareVoiceBench();
    VoiceBenchProgram program({"ZozuDozOscillator", VoicePlace::Oscillator}, 44100.0f, 2);
    auto& player = program.subject();
    std::atomic<bool> editing{true};
    std::atomic<bool> finite{true};
    std::thread audio([&] { playWhileEditing(program, editing, finite); });
    zeq::Keygroup* keygroup = static_cast<zeq::ZozuDozOscillator&>(player).getKeygroup();
    ASSERT_NE(keygroup, nullptr);
    for (int round = 0; round < 40; ++round)
    {
        player.changeFloatParameter(zeq::ZozuDozOscillator::tempoMultiplicatorId(), round % 2 == 0 ? 2.0f : 1.0f, true);
        // What a reload does once its sample is in: the voices' memory measured again.
        for (int measure = 0; measure < 20; ++measure)
            keygroup->voiceTreeChangedBelow();
    }
    program.loadFiles();
    editing.store(false);
    audio.join();
    EXPECT_TRUE(finite.load());
}

INSTANTIATE_TEST_SUITE_P(Types, VoiceBench, ::testing::ValuesIn(voiceBenchRows()), voiceBenchRowName);
INSTANTIATE_TEST_SUITE_P(Types, VoiceBenchStart, ::testing::ValuesIn(voiceBenchRows()), voiceBenchRowName);
// The families whose voices restart states made ahead.
INSTANTIATE_TEST_SUITE_P(Families, VoiceBenchReset,
                         ::testing::Values(ResetCase{{"MinBlepGenerator", VoicePlace::Oscillator}},
                                           // A short line, its repeats through the low-pass.
                                           ResetCase{{"SimpleDelay", VoicePlace::Insert},
                                                     {{"DelayTime", 0.011f}, {"Feedback", 0.7f}, {"Cutoff", -0.4f},
                                                      {"Mix", 0.6f}}},
                                           // Short grains soon after the note, fed back.
                                           ResetCase{{"Granulizer", VoicePlace::Insert},
                                                     {{"Delay", 0.004f}, {"Period", 0.01f}, {"Feedback", 0.5f},
                                                      {"Jitter", 0.5f}, {"Mix", 0.5f}}},
                                           ResetCase{{"BoxVerb", VoicePlace::Insert}},
                                           // The response of the sample file, wet and dry.
                                           ResetCase{{"Convolver", VoicePlace::Insert}, {{"Dry", 0.5f}}},
                                           ResetCase{{"Gain", VoicePlace::Insert}, {{"Volume", 0.7f}}},
                                           ResetCase{{"LFO", VoicePlace::Source}, {{"Freq", 9.0f}, {"Phase", 0.25f}}},
                                           ResetCase{{"ParametricLFO", VoicePlace::Source},
                                                     {{"Freq", 7.0f}, {"Shape", 0.5f}, {"Swing", 0.5f}}},
                                           // Gains moving at the notes' onsets.
                                           ResetCase{{"Compressor", VoicePlace::Insert}, {{"Threshold", 0.1f}}},
                                           ResetCase{{"Gate", VoicePlace::Insert}, {{"Threshold", 0.3f}}},
                                           ResetCase{{"StereoDelay", VoicePlace::Insert},
                                                     {{"LeftDelayTime", 0.013f}, {"RightDelayTime", 0.007f},
                                                      {"Feedback", 0.6f}, {"Cutoff", 0.3f}, {"Mix", 0.5f}}},
                                           ResetCase{{"FatDelay", VoicePlace::Insert},
                                                     {{"DelayTime", 0.009f}, {"Feedback", 0.6f}, {"Cutoff", -0.3f}}},
                                           ResetCase{{"PingPongDelay", VoicePlace::Insert},
                                                     {{"DelayTime", 0.008f}, {"Feedback", 0.7f}, {"Cutoff", -0.2f},
                                                      {"Mix", 0.5f}}},
                                           ResetCase{{"FxDelay", VoicePlace::Insert},
                                                     {{"DelayTime", 0.012f}, {"Feedback", 0.6f}, {"Cutoff", 0.4f},
                                                      {"Mix", 0.5f}}}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.row.typeKey; });
// The oscillators whose voices restart states made ahead: the rounds before leave each one's
// phases, filters and envelopes where their notes took them.
INSTANTIATE_TEST_SUITE_P(Oscillators, VoiceBenchReset,
                         ::testing::Values(ResetCase{{"Additive", VoicePlace::Oscillator}},
                                           ResetCase{{"MinBlepGeneratorStack", VoicePlace::Oscillator},
                                                     {{"Bypass2", 0.0f}, {"Octave2", 1.0f}, {"Pan1", 0.5f}}},
                                           ResetCase{{"BowedStringOscillatorModal", VoicePlace::Oscillator},
                                                     {{"BowForce", 0.5f}, {"BowPosition", 0.3f}}},
                                           ResetCase{{"DrumOscillator", VoicePlace::Oscillator}},
                                           ResetCase{{"FmOscillator", VoicePlace::Oscillator},
                                                     {{"RatioB", 2.0f}, {"PhaseA", 0.25f}, {"Feedback", 0.3f}}},
                                           ResetCase{{"NoiseOscillator", VoicePlace::Oscillator}},
                                           ResetCase{{"VosimOscillator", VoicePlace::Oscillator},
                                                     {{"Formant", 900.0f}, {"Resonance", 0.5f}}},
                                           ResetCase{{"KlattOscillator", VoicePlace::Oscillator},
                                                     {{"Breathiness", 0.4f}, {"VibratoRate", 8.0f}}},
                                           ResetCase{{"Resynth", VoicePlace::Oscillator}, {{"Speed", 0.5f}}},
                                           // Detuned copies part way through the table's frames.
                                           ResetCase{{"WaveTableOscillator", VoicePlace::Oscillator},
                                                     {{"NumOscs", 3.0f}, {"Spread", 0.3f}, {"WaveIndex", 0.5f},
                                                      {"StartPhase", 0.25f}}},
                                           // The percussion starts only on a note with no voice
                                           // counted as sounding; the stolen voices must leave the count.
                                           ResetCase{{"Organ", VoicePlace::Oscillator}, {{"Percussion", 1.0f}}},
                                           // Legato reads where the first voice counted is.
                                           ResetCase{{"TextureOscillator", VoicePlace::Oscillator},
                                                     {{"Legato", 1.0f}}},
                                           // Bands that ring on past the bench's notes; the noise and
                                           // the random start, seeded by the clock, are left out.
                                           ResetCase{{"HarmonicResonatorsOscillator", VoicePlace::Oscillator},
                                                     {{"Decay", 2000.0f}, {"BandEnable2", 1.0f},
                                                      {"NoiseOnOff", 0.0f}, {"RandomStartDepth", 0.0f}}},
                                           // Two strings ringing on and a harmonic tap, each read
                                           // behind the write point (the comb: VoiceBenchRestart).
                                           ResetCase{{"PluckOscillator", VoicePlace::Oscillator},
                                                     {{"Decay", 100.0f}, {"NumStrings", 2.0f},
                                                      {"CouplingMode", 5.0f}, {"HarmonicRatio", 2.0f},
                                                      {"PickDepth", 0.9f}, {"PickPosition", 0.4f}}}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.row.typeKey; });
// Voices stopped while their notes are held end without their release: the oscillators that
// count their sounding voices take them off, whether the states were made ahead or fresh.
TEST(VoiceBenchVoiceEnd, VoicesStoppedWhileSoundingLeaveNoVoiceCounted)
{
    prepareVoiceBench();
    struct Counted
    {
        const char* typeKey;
        int (*sounding)(zeq::Element&);
    };
    const Counted rows[] = {
        {"Organ", [](zeq::Element& e) { return dynamic_cast<zeq::Organ&>(e).getActiveVoices(); }},
        {"TextureOscillator",
         [](zeq::Element& e) { return dynamic_cast<zeq::TextureOscillator&>(e).getActiveVoiceCount(); }},
    };
    for (const Counted& row : rows)
        for (bool madeAhead : {false, true})
        {
            VoiceBenchProgram program({row.typeKey, VoicePlace::Oscillator}, 44100.0f, 2);
            program.layer().setStatesMadeAhead(madeAhead);
            const std::string where = program.label() + (madeAhead ? ", states made ahead" : ", fresh states");
            // After the last note-on, before its note-off: no voice starts in the stopped slots again.
            bool stopped = false;
            int soundingBefore = 0;
            const VoicePlay played = program.play(false, [&](std::uint64_t frame)
            {
                if (stopped || frame < 4480)
                    return;
                soundingBefore = row.sounding(program.subject());
                program.layer().stopAllVoices();
                stopped = true;
            });
            std::printf("%s: %d voices counted when stopped\n", where.c_str(), soundingBefore);
            EXPECT_EQ(played.triggered, VoiceBenchProgram::noteCount) << where;
            EXPECT_GT(soundingBefore, 0) << where << ": voices sound when they are stopped";
            EXPECT_EQ(row.sounding(program.subject()), 0) << where;
        }
}

// The bench's notes end before a pluck's pick comb wraps: here a state restarted after a longer
// note at a shorter period, whose loops and combs hold it where the next note's reads fall,
// renders as a fresh clone of the prototype does.
TEST(VoiceBenchRestart, APluckRestartedAfterALongNoteRendersAsAFreshState)
{
    prepareVoiceBench();
    using State = zeq::PluckOscillator::State;
    zeq::PluckOscillator pluck;
    for (const auto& [name, value] : std::vector<std::pair<const char*, float>>{
             {"Decay", 100.0f}, {"NumStrings", 2.0f}, {"CouplingMode", 5.0f}, {"HarmonicRatio", 2.0f},
             {"PickDepth", 0.9f}, {"PickPosition", 0.5f}, {"ExcitationCutoff", 20.0f}})
        setByName(pluck, name, value);
    zeq::ScratchArena arena(std::size_t{1} << 20);
    zeq::RenderContext context;
    const auto start = [&](float period)
    {
        auto* state = static_cast<State*>(pluck.cloneState(arena));
        state->prepare(44100.0f, 128);
        state->period = period;
        state->trigger(context);
        return state;
    };
    const auto render = [](State& state, std::uint32_t frames)
    {
        std::vector<float> samples;
        float left[zeq::PluckOscillator::chunkFrames], right[zeq::PluckOscillator::chunkFrames];
        float* outputs[2] = {left, right};
        for (std::uint32_t done = 0; done < frames; done += zeq::PluckOscillator::chunkFrames)
        {
            std::fill(std::begin(left), std::end(left), 0.0f);
            std::fill(std::begin(right), std::end(right), 0.0f);
            state.process(outputs, zeq::PluckOscillator::chunkFrames, 1, 1, 0);
            samples.insert(samples.end(), std::begin(left), std::end(left));
        }
        return samples;
    };
    // A first note past the comb's length, its period short enough to write where the next reads.
    State* used = start(60.0f);
    ASSERT_NE(used->combLength, 0u);
    const std::vector<float> first = render(*used, used->combLength + 512);
    used->voiceEnded();
    ASSERT_TRUE(used->restartFrom(*pluck.getPrototypeState()));
    const float period = static_cast<const State*>(pluck.getPrototypeState())->period;
    ASSERT_GT(period, 60.0f);
    used->trigger(context);
    State* fresh = start(period);
    const std::vector<float> restarted = render(*used, 4096), made = render(*fresh, 4096);
    float peak = 0.0f;
    std::size_t differing = 0, at = made.size();
    for (std::size_t i = 0; i < made.size(); ++i)
    {
        peak = std::max(peak, std::fabs(made[i]));
        if (std::memcmp(&made[i], &restarted[i], sizeof(float)) != 0)
        {
            at = std::min(at, i);
            ++differing;
        }
    }
    std::printf("peak %g, %zu of %zu samples differ\n", static_cast<double>(peak), differing, made.size());
    EXPECT_GT(peak, 0.01f);
    EXPECT_EQ(differing, 0u) << "first at sample " << at;
    std::destroy_at(fresh);
    std::destroy_at(used);
}

INSTANTIATE_TEST_SUITE_P(Types, VoiceBenchConcurrent, ::testing::ValuesIn(voiceBenchRows()), voiceBenchRowName);
