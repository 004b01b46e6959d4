#pragma once

#include <cstdint>

namespace tinyxml2
{
class XMLElement;
}

namespace zeq
{

// One event of a sequence: a note, a controller change or a pitch bend at a position in beats.
// Only the fields of its own type mean anything; the others stay as constructed.
class SequenceEvent
{
public:
    enum Type : std::int32_t
    {
        Invalid = 0,
        Note = 1,
        ControlChange = 2,
        PitchBend = 3
    };

    explicit SequenceEvent(std::uint64_t id = 0) noexcept : id(id) {}
    // A note: key, position and length in beats, velocity 0..1.
    SequenceEvent(int note, double position, double length, double velocity) noexcept;
    // A pitch bend of -1..+1.
    SequenceEvent(double position, double bend) noexcept;

    void setNote(int note, double position, double length, double velocity) noexcept;
    // A controller value of 0..1.
    void setControlChange(int controller, double position, double value) noexcept;

    // One "event" element under parent.
    void writeXml(tinyxml2::XMLElement& parent) const;
    // From an "event" element (or the older "note" one). False, leaving the event as it was, for
    // another element or a type it does not know.
    bool readXml(const tinyxml2::XMLElement& element);

    // Both notes with the same key, position, length and velocity.
    bool isSameNote(const SequenceEvent& other) const noexcept;

    // The XML name of a type: "Invalid", "Note", "ControlChange" or "PitchBend".
    static const char* typeName(std::int32_t type) noexcept;

    std::int32_t type = Invalid;
    std::uint64_t id = 0;
    double position = 0.0;
    std::int32_t note = 0;
    double length = 1.0;
    double velocity = 0.0;
    std::int32_t controller = 0;
    double value = 0.0;
    double bend = 0.0;
};

} // namespace zeq
