// Every type of the element type table that can live in a keygroup, played by voices: 16
// overlapping notes on 8 voices at 44.1, 96 and 192 kHz on 1, 2 and 6 channels take and free no
// heap memory on the audio thread and stay finite; and the same notes played on a thread of
// their own while each of the type's parameters is set to each of its values, queued and at once,
// and its files loaded again.

#include "support/AllocationCounter.h"
#include "support/voicebench/VoiceBench.h"

#include "engine/containers/AuxEffect.h"
#include "engine/effects/delay/FeedbackMachine.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/elementtypes/ElementTypeRows.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/envelopes/StepEnvelope.h"
#include "engine/oscillators/granular/GrainEngine.h"
#include "engine/oscillators/sample/OmegaOscillator.h"
#include "engine/oscillators/sample/SamplePlayer.h"
#include "engine/oscillators/slices/ZozuDozOscillator.h"
#include "engine/oscillators/synthesis/Organ.h"
#include "engine/oscillators/synthesis/TextureOscillator.h"
#include "engine/oscillators/voice/PluckOscillator.h"
#include "engine/oscillators/wavetable/MipMapFactory.h"
#include "engine/samples/StreamingEngine.h"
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
#include <array>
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
// A value set before each of the rounds of notes, one value a round.
struct RoundSetting
{
    const char* name;
    std::array<float, 3> values;
};

struct ResetCase
{
    VoiceBenchRow row;
    std::vector<std::pair<const char*, float>> settings{};
    // Set before each round, a value a round: a voice restarts a state that the last round left
    // at another setting (a longer delay reads further back into its line).
    std::vector<RoundSetting> perRound{};
    // For a feedback rack: the type placed in its first chain, which makes the loop heard.
    const char* chainInsert = nullptr;
    const char* tag = nullptr; // the case's name when a row has more than one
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
    std::string names;
    for (unsigned i = 0; i < element.getParameterCount(); ++i)
        names += " " + element.getParameterAt(i)->getDescription().name.toStdString();
    ADD_FAILURE() << element.getTypeName().toStdString() << " has no parameter " << name << "; it has"
                  << names;
}

class VoiceBenchReset : public ::testing::TestWithParam<ResetCase>
{
protected:
    // The grain players reseed their generator from the calendar time at every voice start: held
    // still, the two programs of a round draw alike even when a second turns between them.
    static void SetUpTestSuite()
    {
        prepareVoiceBench();
        zeq::GrainEngine::holdClockSeconds(1767000000);
    }
    static void TearDownTestSuite() { zeq::GrainEngine::holdClockSeconds(-1); }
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

TEST(VoiceBenchTable, StretchPlayerStatesMadeAheadHoldNoEngineVoiceBetweenTheirNotes)
{
    // A state made ahead outlives its voice: its engine voice and its place in the player's count
    // go when the voice ends, or the pool runs dry for notes of other layers and the count of
    // sounding voices (which legato reads) never falls back to 0.
    prepareVoiceBench();
    VoiceBenchProgram program({"OmegaOscillator", VoicePlace::Oscillator}, 44100.0f, 2);
    auto* player = dynamic_cast<zeq::OmegaOscillator*>(&program.subject());
    ASSERT_NE(player, nullptr);
    for (int round = 0; round < 3; ++round)
    {
        const VoicePlay played = program.play(false);
        ASSERT_TRUE(played.ended) << "round " << round;
        EXPECT_EQ(played.triggered, VoiceBenchProgram::noteCount) << "round " << round;
        EXPECT_EQ(played.startClones, 0u) << "round " << round;
        EXPECT_GT(played.peak, 0.01f) << "round " << round;
        EXPECT_EQ(player->getVoicePool().lentCount(), 0u) << "round " << round;
        EXPECT_EQ(player->getActiveVoiceCount(), 0) << "round " << round;
    }
}

TEST(VoiceBenchTable, StreamedSamplePlayerVoicesRestartTheirStatesMadeAhead)
{
    // A streamed voice's state made ahead drops its stream (made in the voice's arena) when its
    // voice ends and makes it again at its next note: the notes play the frames of fresh states.
    prepareVoiceBench();
    ASSERT_NE(zeq::StreamingEngine::create(), nullptr);
    for (unsigned channels : {1u, 2u})
    {
        VoiceBenchProgram fresh({"SamplePlayer", VoicePlace::Oscillator}, 44100.0f, channels);
        VoiceBenchProgram ready({"SamplePlayer", VoicePlace::Oscillator}, 44100.0f, channels);
        fresh.setStatesMadeAhead(false);
        for (VoiceBenchProgram* program : {&fresh, &ready})
        {
            program->layer().setStreaming(true);
            program->loadFiles();
            program->updateVoiceMemory();
            // Offline, a voice waits for its blocks: the same frames at any speed.
            program->setOffline(true);
            ASSERT_TRUE(static_cast<zeq::SamplePlayer&>(program->subject()).isStreamingActive());
            // Set after the states were made ahead: a restart takes the values of now.
            setByName(program->subject(), "SampleStartMillisecond", 40.0f);
        }
        // What holds the streamed sample: each stream, until its voice ends, and the blocks read
        // of it (a few here).
        const auto holders = [&ready]
        {
            const zeq::SampleRef* reference = static_cast<zeq::SamplePlayer&>(ready.subject()).getSampleRef();
            return reference != nullptr ? reference->getStreamedSample().use_count() - 1 : -1;
        };
        const long heldBefore = holders();
        ASSERT_GT(heldBefore, 0);
        for (int round = 0; round < 3; ++round)
        {
            const std::string at = ready.label() + ", round " + std::to_string(round);
            std::vector<float> freshSamples, readySamples;
            fresh.recordInto(&freshSamples);
            ready.recordInto(&readySamples);
            const VoicePlay freshPlay = fresh.play(false);
            const VoicePlay readyPlay = ready.play(false);
            fresh.recordInto(nullptr);
            ready.recordInto(nullptr);
            EXPECT_GT(freshPlay.startClones, 0u) << at;
            EXPECT_EQ(readyPlay.startClones, 0u) << at;
            EXPECT_EQ(readyPlay.startPrepares, 0u) << at;
            EXPECT_TRUE(readyPlay.ended) << at;
            // Each note's stream went with its voice: 16 more holders a round otherwise.
            std::printf("%s: %ld holders of the streamed sample, %ld before\n", at.c_str(), holders(), heldBefore);
            EXPECT_LT(holders(), heldBefore + VoiceBenchProgram::noteCount / 2) << at;
            EXPECT_EQ(readyPlay.refused, 0u) << at;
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
    zeq::StreamingEngine::release();
}

TEST(VoiceBenchTable, StatesMadeAheadAreMadeAgainOnlyWhenWhatTheyAreMadeFromChanged)
{
    // A tree measured again with nothing changed keeps its states made ahead (a granulizer's are
    // megabytes a voice); a value written, or a wider bus, has them made again. A new set is made
    // before the old one goes, so its address differs.
    prepareVoiceBench();
    VoiceBenchProgram program({"SimpleDelay", VoicePlace::Insert}, 44100.0f, 1);
    const auto set = [&program] { return program.layer().getVoice(0).getReadyStates(); };
    const zeq::ReadyStates* first = set();
    ASSERT_NE(first, nullptr);
    ASSERT_GT(first->size(), 0u);
    for (int measure = 0; measure < 3; ++measure)
        program.updateVoiceMemory();
    EXPECT_EQ(set(), first) << "measured again with nothing changed";
    setByName(program.subject(), "DelayTime", 0.2f);
    program.updateVoiceMemory();
    const zeq::ReadyStates* afterValue = set();
    EXPECT_NE(afterValue, first) << "a value was written";
    program.setChannels(2);
    program.updateVoiceMemory();
    EXPECT_NE(set(), afterValue) << "the bus is wider";
    const VoicePlay played = program.play(false);
    EXPECT_EQ(played.triggered, VoiceBenchProgram::noteCount);
    EXPECT_EQ(played.startPrepares, 0u);
}

TEST(VoiceBenchTable, AWiderBusWithoutAPrepareGivesTheVoicesRoom)
{
    // Effects whose clones take a line per channel from the voice arena: the arenas were sized
    // for one channel, and six need more. The states of the rows that restart are made ahead for
    // every voice slot instead: those are made again, wider.
    prepareVoiceBench();
    const auto readyBytes = [](VoiceBenchProgram& program)
    {
        const zeq::ReadyStates* ready = program.layer().getVoice(0).getReadyStates();
        return ready != nullptr ? ready->getBytes() : std::size_t{0};
    };
    for (const char* key : {"SimpleDelay", "Chorus", "Flanger", "CombFilter"})
    {
        VoiceBenchProgram program({key, VoicePlace::Insert}, 44100.0f, 1);
        const bool madeAhead = openVoiceStartRow(key) == nullptr;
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

// An insert of the type in the first chain of a feedback rack, its states made ahead again.
void addChainInsert(VoiceBenchProgram& program, const char* type)
{
    auto* rack = dynamic_cast<zeq::FeedbackMachine*>(&program.subject());
    ASSERT_NE(rack, nullptr) << program.label() << " is no feedback rack";
    ASSERT_FALSE(rack->getAuxEffects().empty());
    auto* insert = dynamic_cast<zeq::ProcessingElement*>(zeq::ElementRegistry::instance().create(zeq::String(type)));
    ASSERT_NE(insert, nullptr) << type;
    ASSERT_TRUE(rack->getAuxEffects().front()->addInsert(insert));
    deliverNotices();
    program.updateVoiceMemory();
}

TEST_P(VoiceBenchReset, AVoiceFromAResetStateRendersTheSamplesOfAFreshOne)
{
    // The same notes through two programs: one whose voices clone and prepare fresh states at
    // their note-ons, one whose voices restart the states made ahead, which the earlier rounds
    // left full of their notes' signal.
    const VoiceBenchRow& row = GetParam().row;
    // The pitch-synchronous player writes the marks it analysed at its first load beside the
    // sample, and later loads read them back rounded: one load ahead, so that both programs read.
    {
        VoiceBenchProgram first(row, 44100.0f, 1);
    }
    std::vector<zeq::SimdLevel> levels{zeq::SimdLevel::Scalar};
    for (zeq::SimdLevel level : zeqtest::vectorLevels())
        levels.push_back(level);
    for (zeq::SimdLevel level : levels)
        for (unsigned channels : {1u, 2u})
        {
            zeq::ScopedSimdLevel simd(level);
            // Both built from the same draws: what a type draws when it is prepared (a plate's
            // mode list) is then the same in both.
            zeq::srand(5u);
            VoiceBenchProgram fresh(row, 44100.0f, channels);
            fresh.setStatesMadeAhead(false);
            zeq::srand(5u);
            VoiceBenchProgram ready(row, 44100.0f, channels);
            if (const char* insert = GetParam().chainInsert)
                for (VoiceBenchProgram* program : {&fresh, &ready})
                    addChainInsert(*program, insert);
            // Set after the states were made ahead: a restart takes the values of now.
            for (const auto& [name, value] : GetParam().settings)
            {
                setByName(fresh.subject(), name, value);
                setByName(ready.subject(), name, value);
            }
            const std::string where = ready.label() + " at " + zeq::simdLevelName(level);
            for (int round = 0; round < 3; ++round)
            {
                for (const RoundSetting& setting : GetParam().perRound)
                {
                    setByName(fresh.subject(), setting.name, setting.values[static_cast<std::size_t>(round)]);
                    setByName(ready.subject(), setting.name, setting.values[static_cast<std::size_t>(round)]);
                }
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
                // Both start every note: a keygroup whose states are not made ahead fits its arena.
                EXPECT_EQ(freshPlay.triggered, VoiceBenchProgram::noteCount) << at;
                EXPECT_EQ(readyPlay.triggered, VoiceBenchProgram::noteCount) << at;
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
                                           // 144 modulated cells: a voice made fresh needs the arena's
                                           // headroom over what its keygroup measures.
                                           ResetCase{{"GainMatrix", VoicePlace::Insert}},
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
            program.setStatesMadeAhead(madeAhead);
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
INSTANTIATE_TEST_SUITE_P(Tape, VoiceBenchReset,
                         ::testing::Values(
                             // Both rotors fast, the cabinet's response and the drum's line heard.
                             ResetCase{{"Rotary2", VoicePlace::Insert},
                                       {{"SpeedMode", 2.0f}, {"ReverbGain", 1.0f}, {"Drive", 0.5f}}},
                             // Two short heads fed back, wet.
                             ResetCase{{"Omblix", VoicePlace::Insert},
                                       {{"Delay1", 0.012f}, {"Delay2", 0.02f}, {"Level2", 0.6f}, {"Feedback", 0.8f},
                                        {"Mix", 0.7f}}},
                             ResetCase{{"Wendrel", VoicePlace::Insert},
                                       {{"Delay", 0.004f}, {"Feedback", 0.8f}, {"LFOFreq", 3.0f}, {"Mix", 0.7f}}},
                             ResetCase{{"Yelmor", VoicePlace::Insert},
                                       {{"Delay", 0.004f}, {"Feedback", 0.7f}, {"Voices", 3.0f}, {"Mix", 0.5f}}},
                             // The shortest heads at the fastest tape, fed back, with the reverb.
                             ResetCase{{"TapeEcho", VoicePlace::Insert},
                                       {{"Speed", 3.0f}, {"Delay1", 0.05f}, {"Delay2", 0.06f}, {"Delay3", 0.07f},
                                        {"Mode", 11.0f}, {"Feedback", 0.9f}, {"Mix", 0.8f}}},
                             // The transport swung and drifting, hiss and dropouts, all wet.
                             ResetCase{{"Savrin", VoicePlace::Insert},
                                       {{"WowMod", 1.0f}, {"FlutterMod", 1.0f}, {"NoiseMod", 1.0f},
                                        {"NoiseGain", -20.0f}, {"DegradeDepth", 0.5f}, {"Mix", 1.0f}}}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.row.typeKey; });
// The pitch families whose voices restart states made ahead, with what makes a voice's last note
// heard at its next: short grains and delays, feedback.
INSTANTIATE_TEST_SUITE_P(
    Pitch, VoiceBenchReset,
    ::testing::Values(
        // Grains read 100 ms back: the widest spread of positions and the widest detune bring
        // some within a note's 60 ms.
        ResetCase{{"PrismFX", VoicePlace::Insert},
                  {{"PositionVariation", 0.1f},
                   {"Detune", 40.0f},
                   {"FeedbackDelay", 4.0f},
                   {"Feedback", 0.8f},
                   {"Density", 4.0f},
                   {"NumStages", 1.0f}}},
        ResetCase{{"Shifter", VoicePlace::Insert}, {{"Detune", 7.0f}, {"GrainSize", 10.0f}, {"Mix", 0.7f}}},
        ResetCase{{"Harmonizer", VoicePlace::Insert},
                  {{"Detune1", -5.0f}, {"Enabled2", 1.0f}, {"Detune2", 4.0f}, {"GrainSize", 10.0f}}},
        ResetCase{{"PitchShifterFX", VoicePlace::Insert},
                  {{"Detune", 500.0f},
                   {"GrainSize", 20.0f},
                   {"PositionVariation", 0.1f},
                   {"NumVoices", 4.0f},
                   {"Mix", 0.6f}}},
        // The half-band filters' and crossovers' history.
        ResetCase{{"FreqShifter", VoicePlace::Insert},
                  {{"CoarseFreq", 300.0f},
                   {"ChannelSpread", 50.0f},
                   {"CrossoverEnabled", 1.0f},
                   {"CrossoverFreq", 400.0f},
                   {"PreHighPassEnabled", 1.0f},
                   {"Mix", 0.7f}}},
        // Short dense grains into the players' rings; no random variation, whose generator a
        // voice seeds from the clock.
        ResetCase{{"PSOLAOscillator", VoicePlace::Oscillator},
                  {{"UnvoicedPositionVariation", 0.0f}, {"Pulse", 0.5f}, {"Timbre", 300.0f}}},
        ResetCase{{"GranularOscillator", VoicePlace::Oscillator},
                  {{"GrainSize", 10.0f}, {"Density", 8.0f}, {"Position", 0.3f}}},
        ResetCase{{"MultiGrainOscillator", VoicePlace::Oscillator},
                  {{"GrainSize", 10.0f},
                   {"Density", 8.0f},
                   {"NumVoices", 3.0f},
                   {"PositionSpread", 20.0f},
                   {"Detune", 20.0f}}}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.row.typeKey; });
// The reverbs and diffusers whose voices restart states made ahead: short decays, wet.
INSTANTIATE_TEST_SUITE_P(
    Reverb, VoiceBenchReset,
    ::testing::Values(
        // The pedal down opens the strings to the notes.
        ResetCase{{"PianoVerb", VoicePlace::Insert}, {{"Pedal", 1.0f}, {"DecayTime", 4.0f}, {"Mix", 0.8f}}},
        // All wet, the modes ringing across the notes.
        ResetCase{{"ModalVerb", VoicePlace::Insert}, {{"Decay", 0.8f}}},
        ResetCase{{"SpringReverb", VoicePlace::Insert}, {{"Decay", 0.8f}, {"Delay", 20.0f}}},
        // The combs' rings and the pre-delay lines, short and wet.
        ResetCase{{"PlainReverb", VoicePlace::Insert}, {{"DecayTime", 1.0f}, {"Mix", 0.8f}}},
        ResetCase{{"FilteredReverb", VoicePlace::Insert},
                  {{"DecayTime", 1.0f}, {"Cutoff", 0.3f}, {"Mix", 0.8f}}},
        ResetCase{{"DelayedReverb", VoicePlace::Insert},
                  {{"DecayTime", 1.0f}, {"PreDelay", 0.02f}, {"Mix", 0.8f}}},
        ResetCase{{"GateReverb", VoicePlace::Insert},
                  {{"DecayTime", 1.0f}, {"PreDelay", 0.01f}, {"GateTime", 0.05f}, {"Mix", 0.8f}}},
        // The all-passes' rings, strongly fed back.
        ResetCase{{"Diffusion", VoicePlace::Insert},
                  {{"Diffusion", 0.8f}, {"DiffusionStart", 3.0f}, {"Mix", 0.7f}}},
        // A small room through its diffusers, pre-delay and rolloff; the
        // values set do not clear the lines at the voices' first blocks.
        ResetCase{{"Corvane", VoicePlace::Insert},
                  {{"ClearOnChange", 0.0f},
                   {"RoomSize", 4.0f},
                   {"DecayTime", 1.0f},
                   {"DiffusionOnOff", 1.0f},
                   {"PreDelay", 5.0f},
                   {"Rolloff", 8000.0f},
                   {"Mix", 0.7f}}},
        // Short modulated lines, fed back through the lattice.
        ResetCase{{"Smear", VoicePlace::Insert},
                  {{"Delay", 0.05f}, {"Feedback", 0.6f}, {"ModDepth", 20.0f}, {"Mix", 0.7f}}},
        // The all-pass chain's histories.
        ResetCase{{"Dispersor", VoicePlace::Insert}, {{"Spread", 30.0f}}},
        ResetCase{{"SampledReverb", VoicePlace::Insert}, {{"Dry", 0.7f}, {"Wet", 0.6f}}},
        // The modes ringing on, behind a short pre-delay.
        // The modes ringing on, behind a short pre-delay.
        ResetCase{{"Plate", VoicePlace::Insert}, {{"Decay", 1.0f}, {"PreDelay", 5.0f}, {"Mix", 0.7f}}}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.row.typeKey; });

// Sources whose voices restart as clones of their prototypes, and sample players; shapes short enough that
// each note runs through them. The smooth random seeds from the clock (a fresh state is not reproducible),
// the drunk walk too but for a bias that takes one way only. The step sequencer's value and the script ramp
// keep no history here: a start sets the one, and the other moves only on script events.
INSTANTIATE_TEST_SUITE_P(
    Sources, VoiceBenchReset,
    ::testing::Values(
        ResetCase{{"AHD", VoicePlace::Source},
                  {{"AttackTime", 0.002f}, {"HoldTime", 0.01f}, {"DecayTime", 0.05f}}},
        ResetCase{{"DAHDSR", VoicePlace::Source}, {{"DelayTime", 0.001f}, {"SustainLevel", 0.5f}}},
        ResetCase{{"MultiEnvelope", VoicePlace::Source}},
        ResetCase{{"AnalogADSR", VoicePlace::Source},
                  {{"AttackTime", 0.005f}, {"DecayTime", 0.05f}, {"SustainLevel", 0.4f}}},
        ResetCase{{"AttackDecayEnv", VoicePlace::Source}, {{"Attack", 0.3f}, {"DecayTime", 0.05f}}},
        ResetCase{{"MultiLFO", VoicePlace::Source}, {{"Freq", 9.0f}, {"NoiseDepth", 0.5f}, {"Phase", 0.25f}}},
        ResetCase{{"Drunk", VoicePlace::Source}, {{"InitialValue", 0.5f}, {"Bias", 1.0f}, {"Step", 40.0f}}},
        // Players whose voices keep a position or a renderer.
        ResetCase{{"SamplePlayer", VoicePlace::Oscillator}, {{"SampleStart", 0.25f}}},
        ResetCase{{"ZozuDozOscillator", VoicePlace::Oscillator},
                  {{"SliceStart", 1.0f}, {"TempoMultiplicator", 2.0f}}},
        ResetCase{{"OmegaOscillator", VoicePlace::Oscillator},
                  {{"SyncToHost", 0.0f}, {"TempoMultiplicator", 1.5f}, {"SampleStart", 0.1f}}}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.row.typeKey; });

// Filters and equalisers: resonant settings that ring on from one note into the next.
INSTANTIATE_TEST_SUITE_P(
    Filters, VoiceBenchReset,
    ::testing::Values(
        ResetCase{{"BiquadFilter", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"BrickwallFilter", VoicePlace::Insert}, {{"Freq", 400.0f}}},
        ResetCase{{"DigitalFilter", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"FormantCrusher", VoicePlace::Insert}, {{"Q", 0.9f}, {"Mix", 1.0f}}},
        ResetCase{{"MoogLadder", VoicePlace::Insert},
                  {{"Freq", 400.0f}, {"Q", 0.9f}, {"OversamplingType", 1.0f}, {"Oversampling", 4.0f}}},
        ResetCase{{"IIRLFOFilter", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"OnePole", VoicePlace::Insert}, {{"Freq", 200.0f}}},
        ResetCase{{"Rez", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"SKF", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"MS20", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"ARP4023", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"VowelFilter", VoicePlace::Insert}, {{"Q", 0.9f}}},
        ResetCase{{"WahWah", VoicePlace::Insert}, {{"Wah", 0.5f}}},
        ResetCase{{"ZeqFilter", VoicePlace::Insert}, {{"Cutoff", -0.6f}, {"Q", 0.9f}}},
        ResetCase{{"DigitalEq", VoicePlace::Insert},
                  {{"Enabled1", 1.0f}, {"Freq1", 300.0f}, {"Q1", 0.9f}, {"Gain1", 12.0f}}},
        ResetCase{{"Tilt", VoicePlace::Insert}, {{"Tilt", 6.0f}}},
        ResetCase{{"DiodeLadderFilter", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"Moog", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"AutoWah", VoicePlace::Insert}, {{"Q", 0.9f}, {"Sensitivity", 1.0f}}},
        ResetCase{{"TwoBandEq", VoicePlace::Insert}, {{"LowGain", 12.0f}, {"HighGain", -12.0f}}},
        ResetCase{{"ThreeBandEq", VoicePlace::Insert}, {{"MidGain", 12.0f}, {"MidQ", 0.9f}}},
        ResetCase{{"ParametricEQ", VoicePlace::Insert}, {{"Enable1", 1.0f}, {"Gain1", 12.0f}, {"Q1", 0.9f}}},
        ResetCase{{"BigMuffTone", VoicePlace::Insert}, {{"Tone", 2.0f}}},
        ResetCase{{"ThreeBandShelves", VoicePlace::Insert}, {{"GainLow", 12.0f}, {"GainHigh", -12.0f}}},
        ResetCase{{"Pultec", VoicePlace::Insert}, {{"BoostLow", 8.0f}, {"BoostHi", 8.0f}}},
        ResetCase{{"ToneStack", VoicePlace::Insert}, {{"Bass", 1.0f}, {"Treble", 0.0f}}},
        ResetCase{{"Trident80B", VoicePlace::Insert}, {{"Low", 12.0f}, {"LowMid", 12.0f}}},
        ResetCase{{"TalkBox", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"CrossOverFilter", VoicePlace::Insert}, {{"LowFrequency", 300.0f}}},
        ResetCase{{"SVF", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"MS20Dual", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"MoogFilter", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"XpanderFilter", VoicePlace::Insert}, {{"Freq", 400.0f}, {"Q", 0.9f}}},
        ResetCase{{"Resonators", VoicePlace::Insert},
                  {{"Enable1", 1.0f}, {"Decay1", 400.0f}, {"Gain1", 6.0f}}},
        ResetCase{{"CombFilter", VoicePlace::Insert}, {{"Freq", 20.0f}, {"Q", 0.95f}}},
        ResetCase{{"FxFilter", VoicePlace::Insert},
                  {{"LowFreq", -0.6f}, {"LowQ", 0.9f}, {"HighFreq", 0.6f}, {"HighQ", 0.9f}}},
        ResetCase{{"PolyMoogResonator", VoicePlace::Insert},
                  {{"Freq0", 300.0f}, {"Q0", 0.9f}, {"Gain0", 1.0f}}},
        ResetCase{{"HarmonicResonators", VoicePlace::Insert},
                  {{"Note", 36.0f}, {"Decay", 2000.0f}, {"Mix", 1.0f}}},
        ResetCase{{"PhasorFilter", VoicePlace::Insert}, {{"Feedback", 0.8f}, {"Depth", 1.0f}}}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.row.typeKey; });
// The delays' families whose voices restart states made ahead: short times, fed back, wet.
INSTANTIATE_TEST_SUITE_P(Delays, VoiceBenchReset,
                         ::testing::Values(// Its ducker restarts beside it; diffused repeats fed back.
                                           ResetCase{{"Tavrick", VoicePlace::Insert},
                                                     {{"DelayTime", 0.02f}, {"Feedback", 0.7f}, {"Mix", 0.6f},
                                                      {"Diffusion", 1.0f}, {"DiffusionAmount", 0.5f}}},
                                           ResetCase{{"DualDelay", VoicePlace::Insert},
                                                     {{"DelayTime", 0.011f}, {"Feedback", 0.7f}, {"Mix", 0.6f},
                                                      {"Rotation", 30.0f}, {"ModDepth", 10.0f}}},
                                           ResetCase{{"FeedbackMachine", VoicePlace::Insert},
                                                     {{"DelayTime", 0.004f}, {"Feedback", 0.7f}, {"Mix", 0.6f}},
                                                     {},
                                                     "Gain"},
                                           ResetCase{{"TrackDelay", VoicePlace::Insert}, {{"DelayTime", 0.006f}}},
                                           // A line written from where the delay time puts it.
                                           ResetCase{{"Buzz", VoicePlace::Insert},
                                                     {{"Feedback", 0.7f}, {"Wet", 0.7f}},
                                                     {{"Delay", {50.0f, 100.0f, 150.0f}}}},
                                           // Damped all-pass chains fed back, a shorter total each round.
                                           ResetCase{{"DiffuseDelay", VoicePlace::Insert},
                                                     {{"Feedback", 0.7f}, {"Mix", 0.7f}, {"Diffusion", 0.8f}},
                                                     {{"DelayTime", {0.03f, 0.06f, 0.09f}}}},
                                           // Taps reaching back near the history's length.
                                           ResetCase{{"DiffuseDelayNested", VoicePlace::Insert},
                                                     {{"DelayTime", 0.9f}, {"Mix", 0.7f}, {"Diffusion", 0.5f}}},
                                           // The repeat plays what it recorded since its note.
                                           ResetCase{{"BeatRepeat", VoicePlace::Insert},
                                                     {{"Active", 1.0f}, {"Time", 0.01f}, {"Mix", 0.6f}}},
                                           // Swept lines, the flanger's fed back.
                                           ResetCase{{"Chorus", VoicePlace::Insert},
                                                     {{"Speed", 5.0f}, {"DelayTime", 0.1f}, {"Depth", 0.8f}}},
                                           ResetCase{{"Flanger", VoicePlace::Insert},
                                                     {{"Speed", 5.0f}, {"Feedback", 0.7f}, {"Mix", 0.7f}}},
                                           // Mode III feeds every voice back into its line.
                                           ResetCase{{"Ensemble", VoicePlace::Insert}, {{"Mode", 2.0f}, {"Mix", 0.7f}}},
                                           // All-pass chains and their memories, fed back.
                                           ResetCase{{"Phaser", VoicePlace::Insert}, {{"Speed", 6.0f}, {"Feedback", 0.8f}}},
                                           ResetCase{{"CrossPhaser", VoicePlace::Insert},
                                                     {{"Speed", 6.0f}, {"Feedback", 0.8f}}},
                                           // Rotors read their lines a few milliseconds back; the older
                                           // model's box fed back through six lines.
                                           ResetCase{{"Rotary", VoicePlace::Insert}},
                                           ResetCase{{"OneWayRotarySpeaker", VoicePlace::Insert},
                                                     {{"Speed", 7.0f}, {"MicDistance", 6.0f}}},
                                           ResetCase{{"TwoWayRotarySpeaker", VoicePlace::Insert},
                                                     {{"LowSpeed", 5.0f}, {"MicDistance", 6.0f}}},
                                           // Values only: a render clone holds no model.
                                           ResetCase{{"AnalogChorus", VoicePlace::Insert}, {{"Speed", 4.0f}}},
                                           ResetCase{{"AnalogFlanger", VoicePlace::Insert}, {{"Speed", 4.0f}}},
                                           ResetCase{{"Phasor", VoicePlace::Insert}, {{"Speed", 3.0f}, {"Feedback", 0.8f}}},
                                           ResetCase{{"Retro", VoicePlace::Insert}, {{"Q", 0.9f}}},
                                           // The voices' lines fed back by the edge.
                                           ResetCase{{"WhiteChorus", VoicePlace::Insert}, {{"Edge", 0.8f}, {"Mix", 0.7f}}}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.row.typeKey; });
// Oversampler memories, detectors and filters that the last notes left full.
INSTANTIATE_TEST_SUITE_P(
    Dynamics, VoiceBenchReset,
    ::testing::Values(
        ResetCase{{"Autopan", VoicePlace::Insert}, {{"Speed", 7.0f}}},
        ResetCase{{"Tremolo", VoicePlace::Insert}, {{"Freq", 9.0f}}},
        ResetCase{{"Compander", VoicePlace::Insert}},
        ResetCase{{"FeedbackCompressor", VoicePlace::Insert}, {{"Threshold", -30.0f}, {"Attack", 5.0f}}},
        ResetCase{{"GarageFuzz", VoicePlace::Insert},
                  {{"Overdrive", 6.0f}, {"Trash", 0.5f}, {"Oversampling", 2.0f}}},
        ResetCase{{"StraightFuzz", VoicePlace::Insert},
                  {{"Overdrive", 6.0f}, {"Trash", 0.5f}, {"Oversampling", 2.0f}}},
        ResetCase{{"SmoothOverdrive", VoicePlace::Insert},
                  {{"Overdrive", 6.0f}, {"Trash", 0.5f}, {"Oversampling", 2.0f}}},
        ResetCase{{"Exciter", VoicePlace::Insert}, {{"Amount", 8.0f}, {"Oversampling", 2.0f}}},
        ResetCase{{"WaveShaper", VoicePlace::Insert},
                  {{"Amount", 0.7f}, {"PreFreq", 3000.0f}, {"PostFreq", 200.0f}, {"Oversampling", 2.0f}}},
        ResetCase{{"Drive", VoicePlace::Insert}, {{"DriveAmount", 0.6f}, {"Oversampling", 2.0f}}},
        ResetCase{{"DiodeClipper", VoicePlace::Insert}, {{"Drive", 20.0f}, {"Tone", 2000.0f}}},
        ResetCase{{"ZeqDrive", VoicePlace::Insert}, {{"Drive", 0.7f}, {"Cutoff", -0.5f}}},
        ResetCase{{"CompExp", VoicePlace::Insert}, {{"CompThreshold", -30.0f}, {"CompAttack", 2.0f}}},
        ResetCase{{"ThreeBandComp", VoicePlace::Insert},
                  {{"Threshold0", -30.0f}, {"Threshold1", -30.0f}, {"LowMidFreq", 300.0f}}},
        ResetCase{{"Limiter", VoicePlace::Insert}, {{"Threshold", 0.1f}}},
        ResetCase{{"BrickwallLimiter", VoicePlace::Insert}, {{"Threshold", -15.0f}}},
        ResetCase{{"Ducker", VoicePlace::Insert}, {{"Threshold", -30.0f}}},
        ResetCase{{"GateKeeper", VoicePlace::Insert}, {{"Threshold", -20.0f}}},
        ResetCase{{"RingModulator", VoicePlace::Insert}, {{"Freq", 300.0f}}},
        ResetCase{{"TransientDesignerFX", VoicePlace::Insert},
                  {{"AttackGain", 12.0f}, {"SustainGain", -12.0f}}},
        ResetCase{{"HighpassFilterRL", VoicePlace::Insert}, {{"HighPass", 200.0f}, {"Drive", 12.0f}}},
        ResetCase{{"DoubleDrive", VoicePlace::Insert},
                  {{"PreDrive", 0.7f}, {"LowFreq", -0.5f}, {"HighFreq", 0.3f}}},
        // A short line on one side.
        ResetCase{{"Widener", VoicePlace::Insert}, {{"Delay", 3.0f}, {"Width", 0.8f}}},
        ResetCase{{"BitCrusher", VoicePlace::Insert},
                  {{"EffectiveSampleRate", 6000.0f}, {"Drive", 0.5f}, {"Cutoff", -0.4f}}},
        // No jitter: its seeds come from the clock, each element its own.
        ResetCase{{"Redux", VoicePlace::Insert}, {{"Frequency", 6000.0f}, {"Bits", 6.0f}}},
        ResetCase{{"Redux2", VoicePlace::Insert}, {{"Frequency", 6000.0f}, {"Bits", 6.0f}}},
        ResetCase{{"HarmonicDrive", VoicePlace::Insert}, {{"InputGain", 12.0f}, {"Oversampling", 2.0f}}},
        ResetCase{{"SineShaper", VoicePlace::Insert}, {{"InputGain", 12.0f}, {"Oversampling", 2.0f}}},
        ResetCase{{"TSDrive", VoicePlace::Insert}, {{"Drive", 0.8f}}},
        // Circuits that leave their notes far from rest.
        ResetCase{{"FuzzBender", VoicePlace::Insert}, {{"Fuzz", 0.8f}}},
        ResetCase{{"JCMAmp", VoicePlace::Insert}, {{"Drive", 0.8f}}},
        ResetCase{{"LA2A", VoicePlace::Insert}, {{"Compression", 70.0f}}},
        // Look-ahead lines, peak holds and averages.
        ResetCase{{"Swell", VoicePlace::Insert}, {{"RiseTime", 0.05f}}},
        ResetCase{{"Maximizer", VoicePlace::Insert}, {{"Threshold", -20.0f}, {"Lookahead", 5.0f}}},
        // Crossovers and the inner states of each band.
        ResetCase{{"ThreeBandLimiter", VoicePlace::Insert},
                  {{"Threshold0", -15.0f}, {"Threshold1", -15.0f}, {"Threshold2", -15.0f}}},
        ResetCase{{"ZEQMastering", VoicePlace::Insert},
                  {{"TubeAmount", 10.0f}, {"CompThres", -15.0f}, {"LimiterThres", -10.0f}}},
        // Surface noise, dust and scratches drawn at the note.
        ResetCase{{"Vinyl", VoicePlace::Insert},
                  {{"Wear", 60.0f}, {"DustAmount", 80.0f}, {"ScratchAmount", 80.0f}}},
        ResetCase{{"Robotizer", VoicePlace::Insert}, {{"Mix", 0.8f}}},
        // A cabinet's response with its microphones apart.
        ResetCase{{"BoxModeler", VoicePlace::Insert}, {{"Separation", 12.0f}}}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.row.typeKey; });
// Values the voices' made-ahead work depends on, changed between the rounds of notes (and back):
// a restart keeps what was made ahead only while they are what it was made from.
INSTANTIATE_TEST_SUITE_P(
    ReverbRounds, VoiceBenchReset,
    ::testing::Values(ResetCase{{"Plate", VoicePlace::Insert},
                                {{"PreDelay", 5.0f}, {"Mix", 0.7f}},
                                {{"Decay", {1.0f, 0.5f, 0.5f}}, {"BandGain4", {0.0f, 6.0f, 0.0f}}},
                                nullptr,
                                "PlateDampingAndEq"}),
    [](const ::testing::TestParamInfo<ResetCase>& info)
    { return std::string(info.param.tag != nullptr ? info.param.tag : info.param.row.typeKey); });
