// The note queries of the MIDI state that layers and sequencers ask.

#include "engine/events/EventTypes.h"
#include "engine/events/MidiState.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

using namespace zeq;

namespace
{

// The time is an offset from the block start. No block is ended in these tests, so it equals the
// absolute time the queries compare with.
void play(MidiState& state, RenderContext& context, int status, int note, int velocity, std::uint64_t time)
{
    state.handleEvent(context, fromMidi(time, status, 0, 0, note, velocity));
}

} // namespace

TEST(MidiStateQueries, LastNoteBeforeAndSinceByNoteOnTime)
{
    RenderContext context;
    MidiState state(true);
    EXPECT_EQ(state.getLastNoteBefore(1000, true), -1);
    EXPECT_EQ(state.getLastNoteSince(0, true), -1);
    EXPECT_FALSE(state.hasHeldNotes());

    play(state, context, 144, 60, 100, 10);
    play(state, context, 144, 64, 100, 20);
    play(state, context, 144, 62, 100, 20); // same time as 64: the higher key wins
    play(state, context, 144, 67, 100, 30);
    play(state, context, 128, 67, 0, 40);

    // "Before" excludes its bound and "since" includes it: before 10 finds nothing, before 11
    // finds 60, and since 30 still finds 67. Released means released by now, not at the time asked
    // for: 67 went up at 40, so before 31 skips it and gives 64 unless released notes are
    // included.
    struct Case
    {
        bool before;
        std::uint64_t time;
        bool includeReleased;
        int expected;
    } cases[] = {
        {true, 10, false, -1}, {true, 11, false, 60},  {true, 21, false, 64}, {true, 31, false, 64},
        {true, 31, true, 67},  {true, 1000, true, 67}, {false, 0, false, 64}, {false, 21, false, -1},
        {false, 21, true, 67}, {false, 30, true, 67},  {false, 31, true, -1},
    };
    for (const Case& c : cases)
    {
        const int got = c.before ? state.getLastNoteBefore(c.time, c.includeReleased)
                                 : state.getLastNoteSince(c.time, c.includeReleased);
        EXPECT_EQ(got, c.expected) << (c.before ? "before " : "since ") << c.time << " " << c.includeReleased;
    }
    EXPECT_TRUE(state.hasHeldNotes());
}

TEST(MidiStateQueries, ResetForgetsNotesButKeepsControllersAndBend)
{
    RenderContext context;
    MidiState state(true);
    play(state, context, 144, 60, 100, 5);
    play(state, context, 176, 1, 90, 6);
    state.handleEvent(context, fromMidi(7, 224, 0, 0, 0, 100));
    state.handleEvent(context, fromMidi(8, 208, 0, 0, 33, 0));
    // The data bytes 0 and 100 give 100 * 128 - 8192 = 4608. This differs from the neutral 0, so a
    // reset that cleared the bend would show.
    const std::int16_t bend = state.getPitchBend();

    // Note 60 never got a note-off, so the reset itself has to end it and clear its on time and
    // velocity.
    state.resetNotes();
    EXPECT_FALSE(state.hasHeldNotes());
    EXPECT_EQ(state.getLastNoteBefore(1000, true), -1);
    EXPECT_EQ(state.getLastNoteSince(0, true), -1);
    EXPECT_EQ(state.getNote(60).velocity, 0);
    EXPECT_EQ(state.getController(1), 90);
    EXPECT_EQ(state.getPitchBend(), bend);
    EXPECT_EQ(state.getChannelPressure(), 33);
}
