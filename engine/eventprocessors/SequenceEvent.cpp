/*
 * Carries one event between its fields and its XML element, and compares notes. Writing puts out
 * type and position for every event and then only the fields of its own type. Reading first
 * settles the type from the element and refuses what it does not know, and only then fills the
 * fields, so an object that is read into again keeps whatever the chosen type does not use.
 */
#include "engine/eventprocessors/SequenceEvent.h"

#include "engine/eventprocessors/XmlAttributes.h"

#include <tinyxml2.h>

#include <cstring>

namespace zeq
{

namespace
{

// Numbers below 1 read as 0.
int readPositiveInt(const tinyxml2::XMLElement& node, const char* name)
{
    const auto value = intAttribute(node, name);
    // An absent attribute gives 0 as well, so an event read a second time does not keep its
    // earlier key.
    return value && *value > 0 ? *value : 0;
}

} // namespace

SequenceEvent::SequenceEvent(int key, double at, double duration, double strength) noexcept
    : type(Note), position(at), note(key), length(duration), velocity(strength)
{
}

SequenceEvent::SequenceEvent(double at, double amount) noexcept : type(PitchBend), position(at), bend(amount)
{
}

void SequenceEvent::setNote(int key, double at, double duration, double strength) noexcept
{
    // The id stays, so an event held under its id can be rewritten in place.
    type = Note;
    note = key;
    position = at;
    length = duration;
    velocity = strength;
}

void SequenceEvent::setControlChange(int number, double at, double amount) noexcept
{
    type = ControlChange;
    controller = number;
    position = at;
    value = amount;
}

const char* SequenceEvent::typeName(std::int32_t t) noexcept
{
    switch (t)
    {
    case Note:
        return "Note";
    case ControlChange:
        return "ControlChange";
    case PitchBend:
        return "PitchBend";
    default:
        return "Invalid";
    }
}

void SequenceEvent::writeXml(tinyxml2::XMLElement& parent) const
{
    // A tinyxml2 node belongs to the document that made it and can only be inserted there, so the
    // element comes from the parent's own document.
    tinyxml2::XMLElement* node = parent.GetDocument()->NewElement("event");
    parent.InsertEndChild(node);
    node->SetAttribute("type", typeName(type));
    setDoubleAttribute(*node, "position", position);
    switch (type)
    {
    case Note:
        setIntAttribute(*node, "note", note);
        setDoubleAttribute(*node, "length", length);
        setDoubleAttribute(*node, "velocity", velocity);
        break;
    case ControlChange:
        setIntAttribute(*node, "cc", controller);
        setDoubleAttribute(*node, "value", value);
        break;
    case PitchBend:
        setDoubleAttribute(*node, "bend", bend);
        break;
    // An event without a known type is written with type and position alone, and readXml refuses
    // it again.
    default:
        break;
    }
}

bool SequenceEvent::readXml(const tinyxml2::XMLElement& element)
{
    std::int32_t readType = Invalid;
    const char* name = element.Name();
    if (std::strcmp(name, "event") == 0)
    {
        const char* t = element.Attribute("type");
        if (t == nullptr)
            return false;
        if (std::strcmp(t, "Note") == 0)
            readType = Note;
        else if (std::strcmp(t, "ControlChange") == 0)
            readType = ControlChange;
        else if (std::strcmp(t, "PitchBend") == 0)
            readType = PitchBend;
        else
            return false;
    }
    else if (std::strcmp(name, "note") == 0)
        readType = Note; // the older form
    else
        return false;

    // The first change to the event; every refusal has returned above.
    type = readType;
    // A missing position keeps the present one, while the fields below fall back to 0.
    if (const auto at = finiteDoubleAttribute(element, "position"))
        position = *at;
    switch (type)
    {
    case Note:
        note = readPositiveInt(element, "note");
        length = finiteDoubleAttribute(element, "length").value_or(0.0);
        velocity = finiteDoubleAttribute(element, "velocity").value_or(0.0);
        break;
    case ControlChange:
        controller = readPositiveInt(element, "cc");
        value = finiteDoubleAttribute(element, "value").value_or(0.0);
        break;
    // Only PitchBend is left here, as the type was settled above.
    default:
        bend = finiteDoubleAttribute(element, "bend").value_or(0.0);
        break;
    }
    return true;
}

// Doubles are compared exactly, so the smallest shift in position makes two notes differ; the id
// takes no part.
bool SequenceEvent::isSameNote(const SequenceEvent& other) const noexcept
{
    return type == Note && other.type == Note && note == other.note && position == other.position &&
           length == other.length && velocity == other.velocity;
}

} // namespace zeq
