/*
 * Folds a stream of events into per-note and per-channel state and tells listeners as it goes.
 * Every overload of handleEvents ends in handleEvent, which updates the state first and then
 * emits, so a slot reading the object sees the event already applied. The queries scan the 128
 * notes on demand, using the times stored at each note-on. With tracking off the notes stay
 * untouched, so the queries find none.
 */
#include "engine/events/MidiState.h"

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/events/MidiNames.h"
#include "utils/render/RenderContext.h"

namespace zeq
{

MidiState::MidiState(bool trackingOn) : tracking(trackingOn)
{
    for (unsigned c = 0; c < 128; ++c)
        controllers[c] = defaultControllerValue(c);
}

void MidiState::handleEvents(RenderContext& context, const EngineEventList& events)
{
    handleEvents(context, events.data(), events.size());
}

void MidiState::handleEvents(RenderContext& context, const EngineEvent* events, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        handleEvent(context, events[i]);
}

void MidiState::resetNotes() noexcept
{
    for (Note& n : notes)
        n = Note();
}

void MidiState::noteOffFor(unsigned note, int releaseVelocity, std::int64_t now)
{
    if (tracking)
    {
        Note& n = notes[note];
        // The count stops at zero, so a stray note-off cannot cancel a later note-on. It still
        // records its time and velocity and fires the signal.
        if (n.heldCount > 0)
            --n.heldCount;
        n.releaseVelocity = static_cast<std::uint8_t>(releaseVelocity);
        n.offTime = now;
        n.hasOff = 1;
    }
    noteOff.emit(*this, note, static_cast<unsigned>(releaseVelocity));
}

void MidiState::handleEvent(RenderContext& context, const EngineEvent& e)
{
    // Event times count from the start of the block; adding the frame position makes them
    // comparable across blocks.
    const std::int64_t now = static_cast<std::int64_t>(context.getFramePosition() + e.time);
    switch (e.type)
    {
    case NoteOnEvent:
    case NoteOffEvent:
    {
        // Notes outside 0..127 (negative ones included) are not ours to record.
        const unsigned note = static_cast<unsigned>(e.data1);
        // The cast turns negative numbers into large ones, so one test covers both ends. Returning
        // here also skips the changed signal.
        if (note > 127)
            return;
        if (e.type == NoteOnEvent && e.data2 != 0)
        {
            if (tracking)
            {
                Note& n = notes[note];
                // Note-ons are counted, so a note struck twice stays held until two note-offs
                // arrive.
                ++n.heldCount;
                n.velocity = static_cast<std::uint8_t>(e.data2);
                n.pressure = 0;
                n.onTime = now;
                n.hasOn = 1;
                n.sustained = sustainDown ? 1 : 0;
            }
            noteOn.emit(*this, note, static_cast<unsigned>(e.data2));
        }
        else
            noteOffFor(note, e.data2, now);
        break;
    }
    case PolyPressureEvent:
    {
        const unsigned note = static_cast<unsigned>(e.data1);
        if (note > 127)
            return;
        if (tracking)
            notes[note].pressure = static_cast<std::uint8_t>(e.data2);
        break;
    }
    case ControllerEvent:
    {
        const unsigned c = static_cast<unsigned>(e.data1);
        const unsigned v = static_cast<unsigned>(e.data2);
        if (tracking && c < 128)
        {
            controllers[c] = static_cast<std::uint8_t>(v);
            if (c == 64)
            {
                const bool down = static_cast<std::uint8_t>(v) >= 64;
                // Only a change of pedal state acts; further values of 64 or more while it is down
                // do nothing. Pressing marks the notes held at that moment, and the note-on branch
                // marks those struck later. Releasing clears every mark, and heldCount is not
                // affected.
                if (down && !sustainDown)
                {
                    for (Note& n : notes)
                        if (n.heldCount > 0)
                            n.sustained = 1;
                }
                else if (!down && sustainDown)
                {
                    for (Note& n : notes)
                        n.sustained = 0;
                }
                sustainDown = down;
            }
            else if (c == 120 || c == 123)
                resetNotes();
        }
        controller.emit(*this, c, v);
        break;
    }
    case ProgramChangeEvent:
        if (tracking)
            program = static_cast<std::uint8_t>(e.data1);
        break;
    case ChannelPressureEvent:
        if (tracking)
            channelPressure = static_cast<std::uint8_t>(e.data1);
        break;
    case PitchBendEvent:
        if (tracking)
        {
            const int low = e.data1 & 0xffff;
            const int high = e.data2 & 0xffff;
            // Two 7-bit halves form a 14-bit value centred on 8192: data1 0 with data2 64 gives 0,
            // and 127 with 127 gives 8191.
            pitchBend = static_cast<std::int16_t>(((high << 7) | low) - 8192);
        }
        break;
    case VoiceEvent:
        // A voice event counts as a note-off only when byte 64 is non-zero and bit 0 of byte 72 is
        // set; otherwise it just fires changed.
        if (e.readAt<std::uint8_t>(64) != 0 && (e.readAt<std::uint8_t>(72) & 1) != 0)
        {
            const unsigned note = static_cast<unsigned>(e.readAt<std::int32_t>(68));
            if (note > 127)
                return;
            noteOffFor(note, e.readAt<std::int32_t>(76), now);
        }
        break;
    case StopEvent:
        if (tracking)
            resetNotes();
        break;
    default:
        break;
    }
    changed.emit(*this);
}

int MidiState::getLastNote(bool includeReleased) const
{
    int best = -1;
    for (int n = 0; n < 128; ++n)
    {
        const Note& note = notes[n];
        const bool counts = includeReleased ? note.hasOn != 0 : note.heldCount > 0;
        if (!counts)
            continue;
        // Ascending note order, so an equal time lets the higher note win.
        if (best < 0 || note.onTime >= notes[best].onTime)
            best = n;
    }
    return best;
}

// Shared scan behind the two time-bounded queries. Only the latest note-on of each note is stored,
// so a note struck at 100 and again at 500 is not found by a search before 300.
template <typename Accept> int MidiState::lastNoteWhere(bool includeReleased, Accept accept) const
{
    int best = -1;
    for (int n = 0; n < 128; ++n)
    {
        const Note& note = notes[n];
        if (note.hasOn == 0 || (!includeReleased && note.heldCount <= 0))
            continue;
        const auto on = static_cast<std::uint64_t>(note.onTime);
        if (!accept(on))
            continue;
        if (best < 0 || on >= static_cast<std::uint64_t>(notes[best].onTime))
            best = n;
    }
    return best;
}

int MidiState::getLastNoteBefore(std::uint64_t time, bool includeReleased) const
{
    return lastNoteWhere(includeReleased, [time](std::uint64_t on) { return on < time; });
}

int MidiState::getLastNoteSince(std::uint64_t time, bool includeReleased) const
{
    return lastNoteWhere(includeReleased, [time](std::uint64_t on) { return on >= time; });
}

bool MidiState::hasHeldNotes() const noexcept
{
    for (const Note& n : notes)
        if (n.heldCount > 0)
            return true;
    return false;
}

} // namespace zeq
