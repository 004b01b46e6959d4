/*
 * Stores one step's switch, time shift and values per fill event, and offers them by field, by
 * attribute number, as text and as XML. An attribute number is also an index into the name table.
 * valuesOf maps the numbers of the double arrays to their storage, while Semi, an int array, and
 * the single values get cases of their own. count says how many entries of each array are in use,
 * and resize puts the entries past it back to defaults. Reading XML therefore sets the count first
 * and the values after it.
 */
#include "engine/eventprocessors/sequencer/StepSequencerStep.h"

#include "engine/elements/ElementXml.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace zeq::stepseq
{

namespace
{

// Indexed by attribute number, so the order must follow the attribute constants. The names are
// also the XML attribute names: changing one makes saved steps lose that value on reading.
constexpr const char* names[] = {"State", "NumFillEvents", "TimeShift", "Velocity",     "Length",  "Pan",
                                 "Semi",  "Fine",          "CutoffMod", "ResonanceMod", "DecayMod"};

String decimal(double v)
{
    return String::numberDoubleC(v, 6, 'f');
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
int roundHalfUp(double v) noexcept
{
    const double r = std::floor(v + 0.5);
    // Only NaN differs from itself; it becomes 0. The clamp below deals with infinities and large
    // values, whose conversion to int would be undefined.
    if (!(r == r))
        return 0;
    return static_cast<int>(std::clamp(r, -1.0e6, 1.0e6));
}

// Parses a number but treats infinity and NaN like unreadable text, so callers need only one
// fallback.
std::optional<double> finite(const char* text)
{
    const auto v = parseXmlDouble(text);
    if (v && std::isfinite(*v))
        return v;
    return std::nullopt;
}

// Tokens split at single spaces (an empty token stays a token, as two spaces make one).
template <typename F> void forEachToken(const char* text, F f)
{
    std::string token;
    int index = 0;
    for (const char* p = text;; ++p)
    {
        if (*p == ' ' || *p == '\0')
        {
            // Runs at the terminator too, before the loop ends, as the last token has no space
            // behind it.
            f(index++, token);
            token.clear();
            if (*p == '\0')
                break;
        }
        else
        {
            token.push_back(*p);
        }
    }
}

} // namespace

const char* Step::attributeName(int attribute) noexcept
{
    return attribute >= 0 && attribute < numAttributes ? names[attribute] : "Invalid";
}

int Step::parseAttributeName(const char* name) noexcept
{
    // Null and unknown names both end as State, so the result alone cannot tell them from a real
    // "State".
    if (name == nullptr)
        return State;
    for (int i = 0; i < numAttributes; ++i)
        if (std::strcmp(name, names[i]) == 0)
            return i;
    // "Pitch" is accepted as a second name for Semi; attributeName gives back "Semi" only.
    return std::strcmp(name, "Pitch") == 0 ? Semi : State;
}

double Step::attributeMin(int attribute) noexcept
{
    switch (attribute)
    {
    case State:
    case Velocity:
    case Length:
        return 0.0;
    case NumFillEvents:
        return 1.0;
    case TimeShift:
    case Pan:
    case CutoffMod:
    case ResonanceMod:
    case DecayMod:
        return -1.0;
    case Semi:
        return -12.0;
    case Fine:
        return -100.0;
    default:
        // For an unknown attribute the minimum is 1 and attributeMax gives 0, an empty range.
        return 1.0;
    }
}

double Step::attributeMax(int attribute) noexcept
{
    switch (attribute)
    {
    case NumFillEvents:
        return 10.0;
    case Semi:
        return 12.0;
    case Fine:
        return 100.0;
    default:
        return attribute >= 0 && attribute < numAttributes ? 1.0 : 0.0;
    }
}

// writeXml leaves out a single value equal to this default, so the fallbacks in readXml have to
// agree with it for the values per fill event.
double Step::attributeDefault(int attribute) noexcept
{
    return attribute == State || attribute == NumFillEvents || attribute == Length ? 1.0 : 0.0;
}

String Step::valueText(int attribute, double value)
{
    switch (attribute)
    {
    case State:
        return String(value > 0.0 ? "1" : "0");
    case NumFillEvents:
    case Semi:
        return String::number(static_cast<int>(std::trunc(std::isfinite(value) ? value : 0.0)));
    case Velocity:
        // Shows 0..1 as 1..127, cutting off the fraction: 0.5 gives 0.5 * 126 + 1 = 64.
        // parseValueText undoes this with (64 - 1) / 126 = 0.5.
        return String::number(static_cast<int>(std::clamp(value, 0.0, 1.0) * 126.0 + 1.0));
    default:
        return decimal(value);
    }
}

std::optional<double> Step::parseValueText(int attribute, const String& text)
{
    if (attribute == Velocity)
    {
        const char* s = text.c_str();
        if (*s == '\0')
            return std::nullopt;
        unsigned long v = 0;
        for (const char* p = s; *p != '\0'; ++p)
        {
            // Digits only, so signs, spaces and decimal points are refused. The size test comes
            // before the multiplication and keeps a long row of digits from overflowing v.
            if (*p < '0' || *p > '9' || v > 100000)
                return std::nullopt;
            v = v * 10 + static_cast<unsigned long>(*p - '0');
        }
        return (static_cast<double>(v) - 1.0) / 126.0;
    }
    return finite(text.c_str());
}

// Shares the switch of the const overload. Casting const away is allowed because this overload is
// only called on a non-const step.
Step::Values* Step::valuesOf(int attribute) noexcept
{
    return const_cast<Values*>(static_cast<const Step*>(this)->valuesOf(attribute));
}

const Step::Values* Step::valuesOf(int attribute) const noexcept
{
    switch (attribute)
    {
    case Velocity:
        return &velocity;
    case Length:
        return &length;
    case Pan:
        return &pan;
    case Fine:
        return &fine;
    case CutoffMod:
        return &cutoffMod;
    case ResonanceMod:
        return &resonanceMod;
    case DecayMod:
        return &decayMod;
    // Null tells callers that the attribute has no double array, as with Semi, State,
    // NumFillEvents, TimeShift or an unknown number.
    default:
        return nullptr;
    }
}

double Step::getAttribute(int attribute, int fillEvent) const noexcept
{
    // Reading goes through clampIndex, whereas setAttribute drops a write whose index valid()
    // turns down.
    const int i = clampIndex(fillEvent);
    switch (attribute)
    {
    case State:
        return on ? 1.0 : 0.0;
    case NumFillEvents:
        // State, NumFillEvents and TimeShift exist once per step, so fillEvent plays no part in
        // them.
        return count;
    case TimeShift:
        return timeShift;
    case Semi:
        return semi[i];
    default:
        if (const Values* v = valuesOf(attribute))
            return (*v)[i];
        return 0.0;
    }
}

void Step::setAttribute(int attribute, int fillEvent, double value) noexcept
{
    switch (attribute)
    {
    case State:
        on = value != 0.0;
        break;
    case NumFillEvents:
        // Rounds, so 2.6 makes 3 fill events, and anything below 1 makes 1. NaN passes through
        // max, becomes 0 in roundHalfUp and is raised to 1 by resize.
        resize(roundHalfUp(std::max(value, 1.0)));
        break;
    case TimeShift:
        timeShift = std::isfinite(value) ? value : 0.0;
        break;
    case Semi:
        if (valid(fillEvent))
            semi[fillEvent] = roundHalfUp(value);
        break;
    default:
        if (Values* v = valuesOf(attribute); v != nullptr && valid(fillEvent))
            (*v)[fillEvent] = value;
        break;
    }
}

void Step::setAttributeAll(int attribute, double value) noexcept
{
    switch (attribute)
    {
    case State:
    case TimeShift:
        setAttribute(attribute, 0, value);
        break;
    case NumFillEvents:
        // Unlike setAttribute, this cuts off the fraction, so 2.6 makes 2, and it ignores values
        // below 1 as well as NaN. Limiting the value before the cast keeps the conversion to int
        // in range.
        if (value >= 1.0)
            resize(static_cast<int>(std::min(value, double(maxFillEvents))));
        break;
    case Semi:
        setSemiAll(roundHalfUp(value));
        break;
    default:
        // Fills only the entries in use, so those past count keep their defaults.
        if (Values* v = valuesOf(attribute))
            std::fill(v->begin(), v->begin() + count, value);
        break;
    }
}

// Makes two setters per field: one for a single fill event, which does nothing when valid()
// refuses the index, and one for all events in use. Neither checks the value's range.
#define ZEQ_STEP_SETTERS(Name, field, Type)                                                                  \
    void Step::set##Name(int i, Type v) noexcept                                                             \
    {                                                                                                        \
        if (valid(i))                                                                                        \
            field[i] = v;                                                                                    \
    }                                                                                                        \
    void Step::set##Name##All(Type v) noexcept                                                               \
    {                                                                                                        \
        std::fill(field.begin(), field.begin() + count, v);                                                  \
    }
ZEQ_STEP_SETTERS(Velocity, velocity, double)
ZEQ_STEP_SETTERS(Length, length, double)
ZEQ_STEP_SETTERS(Pan, pan, double)
ZEQ_STEP_SETTERS(Semi, semi, int)
ZEQ_STEP_SETTERS(Fine, fine, double)
ZEQ_STEP_SETTERS(CutoffMod, cutoffMod, double)
ZEQ_STEP_SETTERS(ResonanceMod, resonanceMod, double)
ZEQ_STEP_SETTERS(DecayMod, decayMod, double)
#undef ZEQ_STEP_SETTERS

void Step::resize(int newCount) noexcept
{
    // At least one fill event always remains, so last below is a valid index.
    newCount = std::clamp(newCount, 1, maxFillEvents);
    if (newCount == count)
        return;
    const int last = count - 1;
    // New fill events start as copies of the last one: growing from 2 to 4 copies entry 1 into 2
    // and 3.
    for (int i = count; i < newCount; ++i)
    {
        for (Values* v : {&velocity, &length, &pan, &fine, &cutoffMod, &resonanceMod, &decayMod})
            (*v)[i] = (*v)[last];
        semi[i] = semi[last];
    }
    // Values past the count are kept out of comparisons and copies: put them back to a new step's.
    for (int i = newCount; i < maxFillEvents; ++i)
    {
        for (Values* v : {&velocity, &pan, &fine, &cutoffMod, &resonanceMod, &decayMod})
            (*v)[i] = 0.0;
        // Length is set apart from the loop above because its default is 1, not 0.
        length[i] = 1.0;
        semi[i] = 0;
    }
    count = newCount;
}

// Values are compared exactly, without a tolerance, and only up to count.
bool Step::equals(const Step& other) const noexcept
{
    if (on != other.on || count != other.count || timeShift != other.timeShift)
        return false;
    for (int i = 0; i < count; ++i)
        if (velocity[i] != other.velocity[i] || length[i] != other.length[i] || pan[i] != other.pan[i] ||
            semi[i] != other.semi[i] || fine[i] != other.fine[i] || cutoffMod[i] != other.cutoffMod[i] ||
            resonanceMod[i] != other.resonanceMod[i] || decayMod[i] != other.decayMod[i])
            return false;
    return true;
}

void Step::writeXml(tinyxml2::XMLElement& node, int index) const
{
    if (on)
        node.SetAttribute("State", "1");
    if (timeShift != 0.0)
        node.SetAttribute("TimeShift", decimal(timeShift).c_str());
    if (count != 1)
        node.SetAttribute("NumFillEvents", String::number(count).c_str());
    for (int a = 0; a < numAttributes; ++a)
    {
        if (count == 1 && getAttribute(a, 0) == attributeDefault(a))
            continue;
        std::string text;
        for (int i = 0; i < count; ++i)
        {
            if (i > 0)
                text.push_back(' ');
            const double v = getAttribute(a, i);
            text += (a == Semi ? String::number(static_cast<int>(v)) : decimal(v)).toStdString();
        }
        node.SetAttribute(attributeName(a), text.c_str());
    }
    node.SetAttribute("id", String::number(static_cast<unsigned>(std::max(index, 0))).c_str());
}

void Step::readXml(const tinyxml2::XMLElement& node)
{
    // Starting from a fresh step keeps values of the old one from surviving where the XML lacks an
    // attribute.
    reset();
    on = parseXmlInt(node.Attribute("State")).value_or(0) != 0;
    timeShift = finite(node.Attribute("TimeShift")).value_or(0.0);
    const int n = parseXmlInt(node.Attribute("NumFillEvents")).value_or(0);
    // Must come before the values are read, as the loop below uses count to decide which tokens to
    // keep.
    resize(n > 0 ? n : 1);
    for (int a = Velocity; a < numAttributes; ++a)
    {
        // What a missing attribute, an unreadable token or a token missing at the end stands for.
        const double fallback = a == Length ? 1.0 : 0.0;
        const char* text = node.Attribute(attributeName(a));
        if (text == nullptr || *text == '\0')
        {
            setAttributeAll(a, fallback);
            continue;
        }
        if (a == Semi)
        {
            setSemiAll(0);
            forEachToken(text,
                         [&](int j, const std::string& token)
                         {
                             if (j < count)
                                 semi[j] =
                                     std::clamp(parseXmlInt(token.c_str()).value_or(0), -1000000, 1000000);
                         });
            continue;
        }
        Values& values = *valuesOf(a);
        // Filling first covers texts with fewer tokens than fill events: with 3 events, "0.5 0.7"
        // for Velocity gives 0.5, 0.7 and 0. Tokens beyond count are ignored.
        std::fill(values.begin(), values.begin() + count, fallback);
        forEachToken(text,
                     [&](int j, const std::string& token)
                     {
                         if (j < count)
                             values[j] = finite(token.c_str()).value_or(fallback);
                     });
    }
}

} // namespace zeq::stepseq
