/*
 * Keeps one row of steps, reads them by wrapped index, edits them in bulk and moves them to and
 * from XML. Two sizes run through the code: the capacity, which is the vector's size, and
 * currentNumSteps, the cycle that wrapped reads repeat over. Clearing, filling and comparing work
 * on the whole capacity, while graph writing and the source of doubleResolution stop at the
 * current count. The count may be set above the capacity, so code that indexes by it first takes
 * the smaller of the two.
 */
#include "engine/eventprocessors/sequencer/StepSequencerTrack.h"

#include "engine/elements/ElementXml.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace zeq::stepseq
{

Track::Track(int numSteps)
    : currentNumSteps(std::max(numSteps, 0)), steps(static_cast<std::size_t>(std::max(numSteps, 0)))
{
}

// The % operator keeps the sign of its left side, so a negative remainder is lifted by n: with 16
// steps, -1 gives -1 + 16 = 15. This lets callers ask for step i - 1 at step 0. A count of 0
// returns early, before the division.
int Track::wrap(int i) const noexcept
{
    const int n = std::min(currentNumSteps, getCapacity());
    if (n <= 0)
        return 0;
    const int r = i % n;
    return r < 0 ? r + n : r;
}

const Step& Track::getStepWrapped(int i) const
{
    // A shared default step stands in when the track holds none, so the caller still gets a valid
    // reference, with a time shift of 0.
    static const Step none;
    return steps.empty() ? none : steps[static_cast<std::size_t>(wrap(i))];
}

Step& Track::getStepWrapped(int i)
{
    return steps[static_cast<std::size_t>(wrap(i))];
}

double Track::getTimeShift(int i) const
{
    return getStepWrapped(i).getTimeShift();
}

double Track::getNextTimeShift(int i) const
{
    return getStepWrapped(i + 1).getTimeShift();
}

// The limits are the neighbours' raw places seen from step i. With a shift of -0.8 after a
// neighbour at 0.5, max(-0.8, 0.5 - 1.0) gives -0.5. The limit from the next step is applied last
// and wins if the two conflict.
double Track::getEffectiveTimeShift(int i) const
{
    return std::min(std::max(getTimeShift(i), getTimeShift(i - 1) - 1.0), getTimeShift(i + 1) + 1.0);
}

void Track::clear() noexcept
{
    for (Step& s : steps)
        s.reset();
}

void Track::fill(double velocity) noexcept
{
    for (Step& s : steps)
    {
        s.setOn(true);
        s.setVelocityAll(velocity);
    }
}

bool Track::isEmpty() const noexcept
{
    // A step that is off but has a changed value still makes the track non-empty; a track without
    // steps counts as empty.
    return std::all_of(steps.begin(), steps.end(), [](const Step& s) { return s.isDefault(); });
}

void Track::repeatSteps(int start) noexcept
{
    if (start < 1)
        return;
    // The source index i % start lies below start, so no source is overwritten during the loop:
    // with start 4, step 9 copies step 1.
    for (int i = start; i < getCapacity(); ++i)
        steps[static_cast<std::size_t>(i)] = steps[static_cast<std::size_t>(i % start)];
}

void Track::doubleResolution()
{
    // The copy is needed because targets overlap sources that are still to be read. Each old step
    // moves to one new place and the places between stay default.
    const std::vector<Step> old = steps;
    for (Step& s : steps)
        s.reset();
    const int n = std::min(currentNumSteps, static_cast<int>(old.size()));
    const int doubled = 2 * n;
    for (int j = 0; j < n; ++j)
    {
        Step s = old[static_cast<std::size_t>(j)];
        const double a = 2.0 * s.getTimeShift();
        // Rounds towards zero, except that a negative whole number goes up by one, and the rest
        // stays as the new shift. Step 3 with shift 0.75 gives a = 1.5, e = 1, index 7 and shift
        // 0.5, so the old place 3.75 becomes 7.5. If two steps reach one index, the later one is
        // kept.
        const double w = a >= 0.0 ? std::floor(a) : std::floor(a) + 1.0;
        const int e = static_cast<int>(std::clamp(w, -1.0, 1.0));
        int index = (2 * j + e) % doubled;
        if (index < 0)
            index += doubled;
        s.setTimeShift(a - e);
        if (index < getCapacity())
            steps[static_cast<std::size_t>(index)] = s;
    }
    currentNumSteps = std::min(doubled, getCapacity());
}

String Track::toText() const
{
    std::string text;
    for (const Step& s : steps)
        text.push_back(s.isOn() ? '1' : '0');
    text.push_back('\n');
    return String(text);
}

void Track::writeXml(tinyxml2::XMLElement& parent) const
{
    tinyxml2::XMLElement* node = parent.InsertNewChildElement("Track");
    node->SetAttribute("CurrentNumSteps", String::number(static_cast<unsigned>(currentNumSteps)).c_str());
    for (int i = 0; i < getCapacity(); ++i)
    {
        const Step& s = steps[static_cast<std::size_t>(i)];
        // Default steps are left out of the file, so each written step carries its index for the
        // reader to place it by.
        if (!s.isDefault())
            s.writeXml(*node->InsertNewChildElement("Step"), i);
    }
}

bool Track::readXml(const tinyxml2::XMLElement& node)
{
    // Steps missing from the file must read as default, so old content goes first; the capacity
    // stays.
    clear();
    int previous = -1;
    for (const tinyxml2::XMLElement* child = node.FirstChildElement("Step"); child != nullptr;
         child = child->NextSiblingElement("Step"))
    {
        // A step without an id follows the last one accepted: after id 3 it becomes step 4.
        // Skipped entries do not move this count.
        long long index = previous + 1LL;
        if (const char* id = child->Attribute("id"))
        {
            // A damaged id (negative, unreadable or past what a track may hold) is passed over.
            const auto value = parseXmlInt(id);
            if (!value || *value < 0)
                continue;
            index = *value;
        }
        if (index >= std::max(getCapacity(), maxReadSteps))
            continue;
        if (index >= getCapacity())
            steps.resize(static_cast<std::size_t>(index + 1));
        steps[static_cast<std::size_t>(index)].readXml(*child);
        previous = static_cast<int>(index);
    }
    // Clamped after the loop, since reading steps may have raised the capacity.
    currentNumSteps =
        std::clamp(parseXmlInt(node.Attribute("CurrentNumSteps")).value_or(0), 0, getCapacity());
    return true;
}

bool Track::operator==(const Track& other) const noexcept
{
    return currentNumSteps == other.currentNumSteps && steps == other.steps;
}

// ----- graphs ----------------------------------------------------------------------------------

void Track::writeGraph(tinyxml2::XMLElement& parent, int attribute) const
{
    tinyxml2::XMLDocument* doc = parent.GetDocument();
    tinyxml2::XMLElement* graph = doc->NewElement("Graph");
    graph->SetAttribute("attribute", Step::attributeName(attribute));
    graph->SetAttribute("min", String::numberDoubleC(Step::attributeMin(attribute), 6, 'f').c_str());
    graph->SetAttribute("max", String::numberDoubleC(Step::attributeMax(attribute), 6, 'f').c_str());
    const int n = std::min(currentNumSteps, getCapacity());
    for (int i = 0; i < n; ++i)
    {
        const Step& s = steps[static_cast<std::size_t>(i)];
        // The attributes up to TimeShift hold one value for the step; the later ones hold one for
        // each fill event, written in one text with spaces between.
        const int values = attribute <= Step::TimeShift ? 1 : s.getNumFillEvents();
        std::string text;
        for (int k = 0; k < values; ++k)
        {
            if (k > 0)
                text.push_back(' ');
            text += String::numberDoubleC(s.getAttribute(attribute, k), 6, 'f').toStdString();
        }
        graph->InsertNewChildElement("Value")->SetText(text.c_str());
    }
    parent.InsertEndChild(graph);
}

bool Track::readGraph(const tinyxml2::XMLElement& graph, int attribute)
{
    auto number = [](const char* text, double fallback)
    {
        const auto v = parseXmlDouble(text);
        return v && std::isfinite(*v) ? *v : fallback;
    };
    const double lo = number(graph.Attribute("min"), 0.0);
    const double hi = number(graph.Attribute("max"), 1.0);

    std::vector<std::vector<double>> rows;
    for (const tinyxml2::XMLElement* value = graph.FirstChildElement("Value"); value != nullptr;
         value = value->NextSiblingElement("Value"))
    {
        std::vector<double> row;
        std::istringstream tokens(value->GetText() != nullptr ? value->GetText() : "");
        std::string token;
        while (tokens >> token)
            if (const auto v = parseXmlDouble(token.c_str()); v && std::isfinite(*v))
                row.push_back(*v);
        // Rows without a readable number are dropped, so later rows move up one step.
        if (!row.empty())
            rows.push_back(std::move(row));
    }
    if (rows.empty() || attribute < 0 || attribute >= Step::numAttributes)
        return true;

    const double rangeMin = Step::attributeMin(attribute);
    const double rangeMax = Step::attributeMax(attribute);
    for (int e = 0; e < getCapacity(); ++e)
    {
        Step& s = steps[static_cast<std::size_t>(e)];
        // Rows repeat over the whole capacity: with 4 rows, step 5 takes row 1.
        const std::vector<double>& row = rows[static_cast<std::size_t>(e) % rows.size()];
        const int n = attribute <= Step::TimeShift ? 1 : s.getNumFillEvents();
        const int h = static_cast<int>(row.size());
        for (int i = 0; i < n; ++i)
        {
            double v;
            if (h == n || h == 1)
            {
                v = row[static_cast<std::size_t>(i % h)];
            }
            else
            {
                // Spreads h values over n fill events by linear interpolation. Values a and b over
                // four events give o = 0, 0.5, 1, 1.5, hence a, their midpoint, b and b, as the
                // index above is held to the last value.
                const double o = static_cast<double>(i) * h / n;
                const int k = static_cast<int>(std::floor(o));
                v = row[static_cast<std::size_t>(k)] +
                    (row[static_cast<std::size_t>(std::min(h - 1, k + 1))] -
                     row[static_cast<std::size_t>(k)]) *
                        (o - k);
            }
            // Scales from the graph's own range to the attribute's; an empty source range would
            // divide by zero and gives the minimum instead.
            const double mapped =
                hi == lo ? rangeMin : (v - lo) / (hi - lo) * (rangeMax - rangeMin) + rangeMin;
            s.setAttribute(attribute, i, mapped);
        }
    }
    return true;
}

} // namespace zeq::stepseq
