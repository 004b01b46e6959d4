#pragma once

#include "utils/signals/Signal.h"

#include <cstdint>

namespace zeq
{

class EngineEventList;
class RenderContext;
struct EngineEvent;

// What the events seen so far say about one MIDI stream: held notes, controllers, pitch bend,
// pressure and program. Changed only by handleEvents, on the audio thread; the signals are
// emitted there, so their slots must be audio-safe. With tracking off nothing is recorded and
// only the signals fire.
class MidiState
{
public:
    struct Note
    {
        std::int32_t heldCount = 0; // note-ons not yet matched by a note-off
        std::uint8_t sustained = 0;
        std::uint8_t velocity = 0;        // of the last note-on
        std::uint8_t releaseVelocity = 0; // of the last note-off
        std::uint8_t pressure = 0;
        std::uint8_t hasOn = 0;
        std::uint8_t hasOff = 0;
        std::int64_t onTime = 0; // absolute frames
        std::int64_t offTime = 0;
    };

    explicit MidiState(bool tracking);
    MidiState(const MidiState&) = delete;
    MidiState& operator=(const MidiState&) = delete;

    SignalN<dummy_mutex, MidiState&, unsigned, unsigned> noteOn;     // (note, velocity)
    SignalN<dummy_mutex, MidiState&, unsigned, unsigned> noteOff;    // (note, release velocity)
    SignalN<dummy_mutex, MidiState&, unsigned, unsigned> controller; // (number, value)
    SignalN<dummy_mutex, MidiState&> changed;

    void handleEvents(RenderContext& context, const EngineEventList& events);
    void handleEvents(RenderContext& context, const EngineEvent* events, std::size_t count);
    void handleEvent(RenderContext& context, const EngineEvent& e);

    // The note struck last among the held ones (every note ever struck with includeReleased);
    // ties go to the higher note; -1 when there is none.
    int getLastNote(bool includeReleased) const;
    // The note with the latest note-on strictly before time (at or after it, for the second),
    // among held notes unless includeReleased; ties go to the higher note; -1 when none.
    int getLastNoteBefore(std::uint64_t time, bool includeReleased) const;
    int getLastNoteSince(std::uint64_t time, bool includeReleased) const;
    bool hasHeldNotes() const noexcept;
    // Forgets every note; controllers, pitch bend, pressure and program stay.
    void resetNotes() noexcept;

    std::int16_t getPitchBend() const noexcept { return pitchBend; }
    std::uint8_t getChannelPressure() const noexcept { return channelPressure; }
    std::uint8_t getProgram() const noexcept { return program; }
    std::uint8_t getController(unsigned n) const noexcept { return controllers[n & 127]; }
    const Note& getNote(unsigned n) const noexcept { return notes[n & 127]; }
    bool isSustainDown() const noexcept { return sustainDown; }
    bool isTracking() const noexcept { return tracking; }

private:
    void noteOffFor(unsigned note, int releaseVelocity, std::int64_t now);
    template <typename Accept> int lastNoteWhere(bool includeReleased, Accept accept) const;

    std::int16_t pitchBend = 0;
    std::uint8_t channelPressure = 0;
    std::uint8_t program = 0;
    std::uint8_t controllers[128];
    Note notes[128];
    bool sustainDown = false;
    bool tracking;
};

} // namespace zeq
