/*
 * Turns a position in beats into a time or velocity shift by interpolating in a repeating step
 * grid, and loads and saves that grid. The shift getters all go through interpolate and differ in
 * the unit they convert to. Step counts are held to 0..maxSteps wherever the grid is sized, and
 * the resolution stays finite and above zero, which the divisions by it rely on. The text reader
 * builds its steps aside and swaps them in at the end; the XML reader works in place.
 */
#include "engine/eventprocessors/GrooveTemplate.h"

#include "engine/eventprocessors/XmlAttributes.h"
#include "utils/files/Path.h"
#include "utils/xml/Streams.h"
#include "utils/xml/XmlHelpers.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace zeq
{

namespace
{

constexpr double defaultResolution = 16.0;

bool isUsableResolution(double r) noexcept
{
    return std::isfinite(r) && r > 0.0;
}

// Clamped while still signed: -3 gives 0, where a direct cast to an unsigned size would give a
// huge count. 5000 gives 4096.
std::size_t boundedCount(long long count) noexcept
{
    return static_cast<std::size_t>(std::clamp<long long>(count, 0, GrooveTemplate::maxSteps));
}

} // namespace

GrooveTemplate::GrooveTemplate(int numSteps, double stepsPerWholeNote)
    : steps(boundedCount(numSteps)),
      resolution(isUsableResolution(stepsPerWholeNote) ? stepsPerWholeNote : defaultResolution)
{
}

void GrooveTemplate::setNumSteps(int count)
{
    steps.resize(boundedCount(count));
}

void GrooveTemplate::setResolution(double stepsPerWholeNote) noexcept
{
    if (isUsableResolution(stepsPerWholeNote))
        resolution = stepsPerWholeNote;
}

void GrooveTemplate::setTimeShift(int step, double value) noexcept
{
    if (steps.empty())
        return;
    const auto n = static_cast<long long>(steps.size());
    // In signed arithmetic -1 % 16 is -1, so n is added before the second modulo: step -1 lands on
    // 15 and step 18 on 2.
    steps[static_cast<std::size_t>(((step % n) + n) % n)].timeShift = value;
}

void GrooveTemplate::setVelocityShift(int step, double value) noexcept
{
    if (steps.empty())
        return;
    const auto n = static_cast<long long>(steps.size());
    steps[static_cast<std::size_t>(((step % n) + n) % n)].velocityShift = value;
}

double GrooveTemplate::interpolate(int kind, double beats) const noexcept
{
    if (steps.empty())
        return 0.0;
    // A whole note is 4 beats, hence the quarter: at resolution 16, beat 1.125 is grid position
    // 4.5, halfway between steps 4 and 5, so shifts of 0.2 and 0.4 there give 0.3.
    const double p = beats * resolution * 0.25;
    // A huge finite position can overflow to infinity in the product, and fmod would then give
    // NaN, which cannot be cast to an index.
    if (!std::isfinite(p))
        return 0.0;
    // The position within one turn of the grid; fmod is exact, so the fraction is the one of p.
    const double n = static_cast<double>(steps.size());
    double wrapped = std::fmod(p, n);
    if (wrapped < 0.0)
        wrapped += n;
    const double whole = std::floor(wrapped);
    const double fraction = wrapped - whole;
    // Adding n to a tiny negative remainder can round to n itself; the modulo then turns index n
    // into 0 instead of reading past the end.
    const std::size_t a = static_cast<std::size_t>(whole) % steps.size();
    const std::size_t b = (a + 1) % steps.size();
    const double first = kind == VelocityShift ? steps[a].velocityShift : steps[a].timeShift;
    const double second = kind == VelocityShift ? steps[b].velocityShift : steps[b].timeShift;
    return (1.0 - fraction) * first + fraction * second;
}

double GrooveTemplate::getTimeShiftInBeats(double beats) const noexcept
{
    // A step lasts 4 / resolution beats: half a step at resolution 16 is 0.125 beat.
    return interpolate(TimeShift, beats) * 4.0 / resolution;
}

double GrooveTemplate::getVelocityShift(double beats) const noexcept
{
    return interpolate(VelocityShift, beats);
}

double GrooveTemplate::getTimeShiftInSteps(double beats, double otherResolution) const noexcept
{
    // Half a step of a grid of 16 is one whole step of a grid of 32.
    return interpolate(TimeShift, beats) * otherResolution / resolution;
}

double GrooveTemplate::applyTimeShift(double beats, double depth) const noexcept
{
    // The shift is looked up at the unshifted position, then scaled: beat 1 with a shift of 0.5
    // step at resolution 16 and depth 0.5 gives 1.0625.
    return beats + interpolate(TimeShift, beats) * 4.0 / resolution * depth;
}

void GrooveTemplate::writeXml(tinyxml2::XMLElement& parent) const
{
    tinyxml2::XMLElement* node = parent.GetDocument()->NewElement("GrooveTemplate");
    parent.InsertEndChild(node);
    setIntAttribute(*node, "numSteps", getNumSteps());
    setDoubleAttribute(*node, "resolution", resolution);
    for (const GrooveStep& step : steps)
    {
        tinyxml2::XMLElement* child = node->GetDocument()->NewElement("Step");
        node->InsertEndChild(child);
        setDoubleAttribute(*child, "timeShift", step.timeShift);
        setDoubleAttribute(*child, "velocityShift", step.velocityShift);
    }
}

void GrooveTemplate::readXml(const tinyxml2::XMLElement& parent)
{
    const tinyxml2::XMLElement* node = parent.FirstChildElement("GrooveTemplate");
    if (node == nullptr)
        return;
    const int count = intAttribute(*node, "numSteps").value_or(0);
    const double r = finiteDoubleAttribute(*node, "resolution").value_or(defaultResolution);
    // Unlike setResolution, an unusable value here selects the default and does not keep the
    // earlier one.
    resolution = isUsableResolution(r) ? r : defaultResolution;
    setNumSteps(count);
    std::size_t k = 0;
    for (const tinyxml2::XMLElement* child = node->FirstChildElement("Step");
         child != nullptr && k < static_cast<std::size_t>(maxSteps);
         child = child->NextSiblingElement("Step"), ++k)
    {
        // The Step children can outnumber numSteps and then extend the grid: numSteps 4 with six
        // children gives six steps.
        if (k >= steps.size())
            steps.resize(k + 1);
        steps[k].timeShift = finiteDoubleAttribute(*child, "timeShift").value_or(0.0);
        steps[k].velocityShift = finiteDoubleAttribute(*child, "velocityShift").value_or(0.0);
    }
}

bool GrooveTemplate::readTextFile(const Path& path)
{
    std::unique_ptr<InputStream> stream(path.createInputStream());
    if (stream == nullptr)
        return false;
    return readText(*stream);
}

namespace
{

// A shift of a STEP value: the whole trimmed text one finite number.
std::optional<double> parseShift(const String& text)
{
    bool ok = false;
    const double value = text.trimmed().toDoubleC(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

bool GrooveTemplate::readText(InputStream& stream)
{
    std::vector<GrooveStep> read;
    bool versionSeen = false;
    bool sizeSeen = false;
    std::vector<String> parts;
    while (!stream.isExhausted())
    {
        const String line = stream.readLine();
        line.split('=', parts);
        if (parts.size() != 2)
            continue;
        const String& key = parts[0];
        const String& value = parts[1];
        if (key == String("VERSION"))
        {
            versionSeen = true;
        }
        else if (key == String("MAX"))
        {
            if (!versionSeen)
                return false;
            // Not a count (a sign, no digits): no steps.
            const unsigned count = value.toUInt(nullptr, 10);
            // Cut before resizing, so a very large count in the file cannot cause a matching
            // allocation.
            read.resize(std::min<unsigned>(count, static_cast<unsigned>(maxSteps)));
            sizeSeen = true;
        }
        else if (key == String("STEP"))
        {
            if (!versionSeen || !sizeSeen)
                return false;
            // index ( time , velocity )
            const auto open = value.indexOfChar('(');
            if (!open)
                continue;
            // Each search starts behind the previous hit, which keeps the three marks in order and
            // the lengths taken below from going negative. For 3(0.25,-0.1) they stand at 1, 6 and
            // 11.
            const auto comma = value.indexOfChar(',', *open + 1);
            if (!comma)
                continue;
            const auto close = value.indexOfChar(')', *comma + 1);
            if (!close)
                continue;
            bool ok = false;
            const unsigned index = value.left(*open).trimmed().toUInt(&ok, 10);
            // Steps in the file count from 1, so index 3 fills read[2]; 0 and numbers above the
            // step count are passed over.
            if (!ok || index == 0 || index > read.size())
                continue;
            const auto time = parseShift(value.mid(*open + 1, *comma - *open - 1));
            const auto velocity = parseShift(value.mid(*comma + 1, *close - *comma - 1));
            if (!time || !velocity)
                continue;
            read[index - 1] = GrooveStep{*time, *velocity};
        }
    }
    steps.swap(read);
    resolution = defaultResolution;
    return true;
}

void GrooveTemplate::swap(GrooveTemplate& other) noexcept
{
    steps.swap(other.steps);
    std::swap(resolution, other.resolution);
}

bool GrooveTemplate::operator==(const GrooveTemplate& other) const noexcept
{
    if (resolution != other.resolution || steps.size() != other.steps.size())
        return false;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].timeShift != other.steps[i].timeShift ||
            steps[i].velocityShift != other.steps[i].velocityShift)
            return false;
    return true;
}

} // namespace zeq
