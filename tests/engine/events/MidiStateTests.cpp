/*
 * Feeds MIDI and engine events to MidiState and checks what it then reports: held counts,
 * velocities, sustain, controllers, bend, program and the last note. The render context supplies
 * the block start that turns an event's offset into an absolute time. Recorder listens to the
 * state's signals, which fire even with tracking off. The closing tests cover the text side, with
 * controller names and defaults, note names and their parsing.
 */
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/events/MidiNames.h"
#include "engine/events/MidiState.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zeq;

namespace
{

// Keeps the note and controller signals apart from the general changed signal, so a test can tell
// which of them an event raised. Call attach before sending events, as earlier signals are not
// recorded.
struct Recorder
{
    std::vector<std::pair<unsigned, unsigned>> ons, offs, controllers;
    int changes = 0;
    void onNoteOn(MidiState&, unsigned n, unsigned v) { ons.emplace_back(n, v); }
    void onNoteOff(MidiState&, unsigned n, unsigned v) { offs.emplace_back(n, v); }
    void onController(MidiState&, unsigned n, unsigned v) { controllers.emplace_back(n, v); }
    void onChanged(MidiState&) { ++changes; }
    void attach(MidiState& s)
    {
        s.noteOn.connect(this, &Recorder::onNoteOn);
        s.noteOff.connect(this, &Recorder::onNoteOff);
        s.controller.connect(this, &Recorder::onController);
        s.changed.connect(this, &Recorder::onChanged);
    }
};

EngineEvent midi(int status, int d1, int d2, std::uint64_t time = 0)
{
    return fromMidi(time, status, 0, 0, d1, d2);
}

} // namespace

TEST(MidiState, HeldCountsNeverGoNegative)
{
    RenderContext context;
    MidiState state(true);
    state.handleEvent(context, midi(144, 60, 100));
    // The second strike without a release raises the count to 2, so the first note-off leaves the
    // note held at 1.
    state.handleEvent(context, midi(144, 60, 90));
    state.handleEvent(context, midi(128, 60, 20));
    EXPECT_EQ(state.getNote(60).heldCount, 1);
    EXPECT_EQ(state.getNote(60).velocity, 90);
    EXPECT_EQ(state.getNote(60).releaseVelocity, 20);
    state.handleEvent(context, midi(144, 60, 0)); // note-off as note-on without velocity
    EXPECT_EQ(state.getNote(60).heldCount, 0);
    EXPECT_EQ(state.getNote(60).releaseVelocity, 0);
    // A surplus note-off must leave the count at 0. At -1, the next note-on would only bring it
    // back to 0 and a sounding key would look released.
    state.handleEvent(context, midi(128, 60, 5));
    EXPECT_EQ(state.getNote(60).heldCount, 0);
}

TEST(MidiState, SustainPedalAndResets)
{
    RenderContext context;
    MidiState state(true);
    state.handleEvent(context, midi(144, 60, 100));
    state.handleEvent(context, midi(144, 64, 100));
    // Pedal down marks the notes already held, and the one struck afterwards gets the mark as it
    // starts.
    state.handleEvent(context, midi(176, 64, 127));
    EXPECT_TRUE(state.isSustainDown());
    EXPECT_EQ(state.getNote(60).sustained, 1);
    EXPECT_EQ(state.getNote(64).sustained, 1);
    state.handleEvent(context, midi(144, 67, 100)); // struck while down
    EXPECT_EQ(state.getNote(67).sustained, 1);
    // 63 is the highest value that means pedal up in MIDI, so it tests the edge of the range.
    state.handleEvent(context, midi(176, 64, 63));
    EXPECT_FALSE(state.isSustainDown());
    for (int n : {60, 64, 67})
        EXPECT_EQ(state.getNote(n).sustained, 0);

    state.handleEvent(context, midi(176, 7, 99));
    state.handleEvent(context, midi(160, 60, 33));
    EXPECT_EQ(state.getNote(60).pressure, 33);
    // All notes off clears the notes and their pressure but leaves ordinary controllers alone, so
    // volume stays at 99.
    state.handleEvent(context, midi(176, 123, 0));
    for (int n : {60, 64, 67})
    {
        EXPECT_EQ(state.getNote(n).heldCount, 0);
        EXPECT_EQ(state.getNote(n).hasOn, 0);
        EXPECT_EQ(state.getNote(n).pressure, 0);
    }
    EXPECT_EQ(state.getController(7), 99);
    EXPECT_EQ(state.getController(123), 0);
    EXPECT_EQ(state.getController(11), 127); // default expression

    state.handleEvent(context, midi(144, 50, 100));
    // A transport stop ends held notes without a note-off for each.
    state.handleEvent(context, makeEvent(StopEvent, 0));
    EXPECT_EQ(state.getNote(50).heldCount, 0);
}

TEST(MidiState, PitchBendProgramAndPressure)
{
    RenderContext context;
    MidiState state(true);
    // The bend is data2 * 128 + data1 - 8192, so 0 and 64 give the centre 0, twice 127 gives 8191,
    // and twice 0 gives -8192.
    state.handleEvent(context, midi(224, 0, 64));
    EXPECT_EQ(state.getPitchBend(), 0);
    state.handleEvent(context, midi(224, 127, 127));
    EXPECT_EQ(state.getPitchBend(), 8191);
    state.handleEvent(context, midi(224, 0, 0));
    EXPECT_EQ(state.getPitchBend(), -8192);
    state.handleEvent(context, midi(192, 42, 0));
    EXPECT_EQ(state.getProgram(), 42);
    state.handleEvent(context, midi(208, 77, 0));
    EXPECT_EQ(state.getChannelPressure(), 77);
}

TEST(MidiState, LastNoteByTimeWithTiesToTheHigherNote)
{
    RenderContext context;
    MidiState state(true);
    EXPECT_EQ(state.getLastNote(false), -1);
    EXPECT_EQ(state.getLastNote(true), -1);
    // The higher note is sent first, so the expected 67 comes from the tie rule and not from the
    // order of arrival.
    state.handleEvent(context, midi(144, 67, 100, 10));
    state.handleEvent(context, midi(144, 60, 100, 10));
    EXPECT_EQ(state.getLastNote(false), 67);
    state.handleEvent(context, midi(144, 55, 100, 20));
    EXPECT_EQ(state.getLastNote(false), 55);
    // With 55 released, the last held note falls back to 67. The release keeps the on time of 55,
    // so a query that includes released notes still finds it.
    state.handleEvent(context, midi(128, 55, 0, 30));
    EXPECT_EQ(state.getLastNote(false), 67);
    EXPECT_EQ(state.getLastNote(true), 55);
    // Times are absolute: the next block starts later.
    context.endBlock(512);
    // Offset 0 in the second block is time 512. If raw offsets were compared, this note would lose
    // to 67 at offset 10.
    state.handleEvent(context, midi(144, 40, 100, 0));
    EXPECT_EQ(state.getNote(40).onTime, 512);
    EXPECT_EQ(state.getLastNote(false), 40);
}

TEST(MidiState, SignalsAndTrackingOff)
{
    RenderContext context;
    // With tracking off the stored values keep their defaults, yet all four events raise changed.
    // The bend shows up only there, since Recorder has no separate slot for it.
    MidiState state(false);
    Recorder r;
    r.attach(state);
    state.handleEvent(context, midi(144, 60, 100));
    state.handleEvent(context, midi(128, 60, 7));
    state.handleEvent(context, midi(176, 74, 12));
    state.handleEvent(context, midi(224, 127, 127));
    EXPECT_EQ(state.getNote(60).heldCount, 0);
    EXPECT_EQ(state.getNote(60).hasOn, 0);
    EXPECT_EQ(state.getController(74), 0);
    EXPECT_EQ(state.getPitchBend(), 0);
    ASSERT_EQ(r.ons.size(), 1u);
    EXPECT_EQ(r.ons[0], std::make_pair(60u, 100u));
    ASSERT_EQ(r.offs.size(), 1u);
    EXPECT_EQ(r.offs[0], std::make_pair(60u, 7u));
    ASSERT_EQ(r.controllers.size(), 1u);
    EXPECT_EQ(r.controllers[0], std::make_pair(74u, 12u));
    EXPECT_EQ(r.changes, 4);
}

TEST(MidiState, OutOfRangeNotesAreIgnoredEntirely)
{
    RenderContext context;
    MidiState state(true);
    Recorder r;
    r.attach(state);
    // Masking with 127 would turn these numbers into the valid notes 0, 44, 127 and 28, so the
    // sweep over all 128 notes below would expose it.
    for (int note : {128, 300, -1, -100})
    {
        state.handleEvent(context, midi(144, note, 100));
        state.handleEvent(context, midi(128, note, 100));
        state.handleEvent(context, midi(160, note, 100));
        // Both release flags are set, as in the working voice release test, so the note number
        // alone makes the state ignore this event.
        EngineEvent release = makeEvent(VoiceEvent, 0);
        release.writeAt<std::uint8_t>(64, 1);
        release.writeAt<std::uint8_t>(72, 1);
        release.writeAt<std::int32_t>(68, note);
        state.handleEvent(context, release);
    }
    // This accounts for the single change expected below: the sixteen note events before it raise
    // none, while an unstorable controller still raises changed.
    state.handleEvent(context, midi(176, 200, 100)); // no controller 200 to store
    EXPECT_TRUE(r.ons.empty());
    EXPECT_TRUE(r.offs.empty());
    EXPECT_EQ(r.changes, 1);
    for (unsigned n = 0; n < 128; ++n)
        EXPECT_EQ(state.getNote(n).hasOn + state.getNote(n).hasOff + state.getNote(n).pressure, 0);
    EXPECT_EQ(state.getController(200 & 127), 0);
}

TEST(MidiState, VoiceReleaseEventEndsItsNote)
{
    RenderContext context;
    MidiState state(true);
    state.handleEvent(context, midi(144, 62, 100));
    EngineEvent release = makeEvent(VoiceEvent, 0);
    // Byte 68 carries the note and byte 76 its release velocity.
    release.writeAt<std::int32_t>(68, 62);
    release.writeAt<std::int32_t>(76, 44);
    state.handleEvent(context, release); // byte 64 clear: not a release
    EXPECT_EQ(state.getNote(62).heldCount, 1);
    release.writeAt<std::uint8_t>(64, 1);
    release.writeAt<std::uint8_t>(72, 1);
    state.handleEvent(context, release);
    EXPECT_EQ(state.getNote(62).heldCount, 0);
    EXPECT_EQ(state.getNote(62).releaseVelocity, 44);
}

TEST(MidiState, HandlesABlockList)
{
    RenderContext context;
    MidiState state(true);
    EngineEventList list(context.getBlockArena());
    list.push_back(midi(144, 60, 100));
    list.push_back(midi(144, 61, 100));
    // Events are applied in list order: 60 is struck and released again, while 61 stays held.
    list.push_back(midi(128, 60, 100));
    state.handleEvents(context, list);
    EXPECT_EQ(state.getNote(60).heldCount, 0);
    EXPECT_EQ(state.getNote(61).heldCount, 1);
}

TEST(MidiNames, ControllerNames)
{
    struct Case
    {
        unsigned n;
        const char* name;
    };
    // Many rows sit at the edge of a named run, such as 16, 19 and then 20, where the "CC#"
    // fallback begins. 263 reads as 7 but 128 does not read as 0, so numbers wrap at 256 and not
    // at 128.
    const Case cases[] = {
        {0, "Bank Select MSB"},
        {1, "Modulation Wheel MSB"},
        {3, "CC#3"},
        {7, "Volume MSB"},
        {10, "Pan Position MSB"},
        {16, "General Purpose Slider 1"},
        {19, "General Purpose Slider 4"},
        {20, "CC#20"},
        {32, "Bank Select LSB"},
        {45, "Effect Control 2 LSB"},
        {46, "CC#46"},
        {64, "Hold Pedal"},
        {66, "Sustenuto Pedal"},
        {74, "Sound Brightness"},
        {75, "Sound Control 6"},
        {79, "Sound Control 10"},
        {80, "General Purpose Button 1"},
        {83, "General Purpose Button 4"},
        {84, "CC#84"},
        {91, "Effects Level"},
        {95, "Phaser Level"},
        {101, "Registered Parameter MSB"},
        {102, "CC#102"},
        {117, "CC#117"},
        {120, "All Sounds Off"},
        {123, "All Notes Off"},
        {127, "Poly Operation"},
        {128, "CC#128"},
        {256 + 7, "Volume MSB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(midiControllerName(c.n).toStdString(), c.name) << c.n;
    EXPECT_EQ(defaultControllerValue(11), 127);
    // 43 is the low half of controller 11 (11 + 32) and shares its default. The wrap is again at
    // 256: 267 reads as 11, while 139 does not.
    EXPECT_EQ(defaultControllerValue(43), 127);
    EXPECT_EQ(defaultControllerValue(7), 0);
    EXPECT_EQ(defaultControllerValue(256 + 11), 127);
    EXPECT_EQ(defaultControllerValue(128 + 11), 0);
}

TEST(MidiNames, NoteNamesAndParsing)
{
    // With note 60 as C3 the octave is note / 12 - 2, so 127 gives 10 - 2 = 8 and the remainder 7
    // is G.
    EXPECT_EQ(midiNoteName(62, true).toStdString(), "D3");
    EXPECT_EQ(midiNoteName(64, false).toStdString(), "E");
    EXPECT_EQ(midiNoteName(60, true).toStdString(), "C3");
    EXPECT_EQ(midiNoteName(0, true).toStdString(), "C-2");
    EXPECT_EQ(midiNoteName(127, true).toStdString(), "G8");

    struct Case
    {
        const char* text;
        bool ok;
        int note;
    };
    // A name without an octave lands in the octave of note 60, so "G#" is 68. A plain number is
    // the note itself. "B8" gives (8 + 2) * 12 + 11 = 131 and still succeeds, so a caller that
    // needs a MIDI note must check the range.
    const Case cases[] = {
        {"C3", true, 60}, {"C-2", true, 0}, {"A#-1", true, 22}, {"db4", true, 73}, {"Eb3", true, 63},
        {"c", true, 60},  {"G#", true, 68}, {"64", true, 64},   {"0", true, 0},    {"B8", true, 131},
    };
    for (const Case& c : cases)
    {
        int note = -999;
        EXPECT_EQ(parseMidiNoteName(String(c.text), 3, note), c.ok) << c.text;
        EXPECT_EQ(note, c.note) << c.text;
    }
    // Cb and E# are refused although other flats and sharps parse. The value of note after a
    // failure is not checked here.
    for (const char* bad : {"", "H3", "Cb3", "E#", "C3x", "C 3", "12a", "-5", "#3"})
    {
        int note = -999;
        EXPECT_FALSE(parseMidiNoteName(String(bad), 3, note)) << bad;
    }
    int note = 0;
    // The second argument names the octave that holds note 60. With 5, C3 lies two octaves lower,
    // at 60 - 24 = 36.
    EXPECT_TRUE(parseMidiNoteName(String("C3"), 5, note));
    EXPECT_EQ(note, 36);
}
