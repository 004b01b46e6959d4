/*
 * Sets up the freely editable envelope on top of the shared multi-point engine and stores it as
 * XML. The constructor adds default points and binds the parameters, closing with finishBindings
 * once the lists are complete. Loading empties the point list first and then takes one of two
 * paths: child elements for current data, or a compact text attribute for version -1. In both, the
 * loop is settled before the release step, because disabling the loop also switches the release
 * off.
 */
#include "engine/envelopes/MultiEnvelope.h"

#include "utils/xml/XmlHelpers.h"

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

namespace zeq
{

MultiEnvelope::MultiEnvelope(const String& elementName) : MultiPointEnvelope(String("MultiEnvelope"), elementName)
{
    // From level 0 these points rise to 1 in 0.25 s and fall back in 0.25 s; the loop from 0 to 2
    // repeats that.
    addPoint(0.0f, 0.0f, 0.0f);
    addPoint(0.25f, 1.0f, 0.0f);
    addPoint(0.25f, 0.0f, 0.0f);
    setLoopStart(0);
    setLoopEnd(2);
    // Ids are bound for the full capacity, not just the points present: reading a point beyond the
    // count gives 0, and writing one does nothing.
    for (unsigned i = 0; i < State::maxPoints; ++i)
    {
        bindPointTime(stepTimeId(i), i);
        bindPointLevel(stepLevelId(i), i);
        bindPointCurve(stepCurveId(i), i);
    }
    bindSpeedAndSmooth();
    bindSyncToHost();
    bindBipolarSwitch();
    bindNumSteps();
    finishBindings("MultiEnvelope");
}

MultiEnvelope::~MultiEnvelope() = default;

namespace
{
std::atomic<MultiEnvelope::ViewFactory>& viewFactory()
{
    // Created on first use, so a factory can also be installed from another unit's static
    // initialiser.
    static std::atomic<MultiEnvelope::ViewFactory> factory{nullptr};
    return factory;
}
} // namespace

void MultiEnvelope::setViewFactory(ViewFactory factory) noexcept
{
    viewFactory().store(factory);
}

juce::Component* MultiEnvelope::createComponent(const ElementComponentContext& context)
{
    const ViewFactory factory = viewFactory().load();
    if (factory == nullptr)
        return nullptr;
    // A group element asking for its first member's view keeps itself as the element edited.
    ElementComponentContext own = context;
    if (own.element == nullptr)
        own.element = this;
    return factory(own);
}

unsigned MultiEnvelope::toParameterId(unsigned index) const
{
    const unsigned first = Element::genericParameterId(0);
    const unsigned ids[] = {velocityAmountId(), velocitySensId(), retriggerId(), noteOffRetriggerId(),
                            speedId(),          smoothId(),       bipolarId()};
    // Testing `index >= first` before subtracting keeps the unsigned difference from wrapping.
    // `first + 4` gives the speed id, for example; ids outside the seven pass through unchanged.
    if (first != 0 && index >= first && index - first < 7)
        return ids[index - first];
    return index;
}

void MultiEnvelope::setTimesInBeats(bool on)
{
    // Compared before the base call, which flips the flag. The notifications below are needed
    // because that call rescales the stored times without announcing them.
    const bool changes = on != getTimesInBeats();
    MultiPointEnvelope::setTimesInBeats(on);
    if (!changes)
        return;
    for (std::uint32_t i = 0; i < getPointCount(); ++i)
    {
        markModified();
        notifyParameterChanged(stepTimeId(i), true);
    }
}

void MultiEnvelope::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    MultiPointEnvelope::writeAttributes(node, version);
    const State& p = prototype();
    // Loop and release attributes are left out when off; the reader takes their absence as -1,
    // which means off.
    if (p.loopOn)
    {
        node.SetAttribute("LoopStart", static_cast<int>(p.loopStart));
        node.SetAttribute("LoopEnd", static_cast<int>(p.loopEnd));
    }
    if (p.releaseOn)
        node.SetAttribute("ReleaseStep", static_cast<int>(p.releaseStep));
    if (p.pointCount == 0)
        return;
    tinyxml2::XMLElement* steps = node.GetDocument()->NewElement("Steps");
    node.InsertEndChild(steps);
    for (std::uint32_t i = 0; i < p.pointCount; ++i)
    {
        tinyxml2::XMLElement* step = node.GetDocument()->NewElement("Step");
        step->SetAttribute("Time", p.points[i].time);
        step->SetAttribute("DestLevel", p.points[i].level);
        step->SetAttribute("Curve", p.points[i].curve);
        steps->InsertEndChild(step);
    }
}

bool MultiEnvelope::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool ok = MultiPointEnvelope::readAttributes(node, version);
    // Drops the constructor's default points, which would otherwise stay in front of the loaded
    // ones.
    clearPoints();
    if (version == -1)
        readLegacySteps(node);
    else
        readCurrentSteps(node);
    return ok;
}

void MultiEnvelope::readCurrentSteps(tinyxml2::XMLElement& node)
{
    const int loopStart = getIntAttribute(&node, "LoopStart", -1);
    const int loopEnd = getIntAttribute(&node, "LoopEnd", -1);
    if (loopStart < 0 || loopEnd < 0)
        disableLoop();
    else
    {
        setLoopStart(static_cast<std::uint32_t>(loopStart));
        setLoopEnd(static_cast<std::uint32_t>(loopEnd));
    }
    // Declared outside the loop, so an attribute missing from a step takes the preceding step's
    // value.
    EnvelopePoint point;
    if (tinyxml2::XMLElement* steps = node.FirstChildElement("Steps"))
        for (tinyxml2::XMLElement* step = steps->FirstChildElement(); step != nullptr;
             step = step->NextSiblingElement())
        {
            point.time = getFloatAttribute(step, "Time", point.time);
            point.level = getFloatAttribute(step, "DestLevel", point.level);
            point.curve = getFloatAttribute(step, "Curve", point.curve);
            if (!addPoint(point.time, point.level, point.curve))
                break;
        }
    const int release = getIntAttribute(&node, "ReleaseStep", -1);
    const std::uint32_t count = getPointCount();
    // A release step needs a point to stand on.
    if (release >= 0 && count > 0)
        setReleaseStep(std::min(static_cast<std::uint32_t>(release), count - 1), true);
    else
        setReleaseStep(0, false);
}

void MultiEnvelope::readLegacySteps(tinyxml2::XMLElement& node)
{
    const int decayIndex = getIntAttribute(&node, "DecayIndex", -1);
    const int releaseIndex = getIntAttribute(&node, "ReleaseIndex", -1);
    const int dataVersion = getIntAttribute(&node, "Version", 0);
    const char* name = node.Attribute("Name");
    const bool ampEnvelope = dataVersion <= 0 && name != nullptr && std::string(name) == "Amp. Env";

    bool looping = false;
    if (decayIndex < 0)
        disableLoop();
    else
    {
        // Decay 2 with release 3 gives a loop from 2 to 2, which holds that point. Decay 2 with
        // release 5 gives start 1 and end 4, so points 2 to 4 repeat.
        const int start = releaseIndex == decayIndex + 1 ? decayIndex : decayIndex - 1;
        // A start before the first point means no loop, not a wrapped index.
        if (start < 0)
            disableLoop();
        else
        {
            setLoopStart(static_cast<std::uint32_t>(start));
            looping = true;
        }
    }
    if (releaseIndex >= 0)
    {
        // Guarded because setLoopEnd also switches the loop on.
        if (looping)
            setLoopEnd(static_cast<std::uint32_t>(std::max(releaseIndex - 1, 0)));
        setReleaseStep(static_cast<std::uint32_t>(releaseIndex), true);
    }
    else
        setReleaseStep(0, false);

    const char* text = node.Attribute("Steps");
    if (text == nullptr)
        return;
    EnvelopePoint point;
    int index = 0;
    const auto isEnd = [](char c)
    { return c == ';' || c == 'c' || c == 't' || c == 'v' || c == ' ' || c == '\t' || c == '\n' || c == '\0'; };
    // A letter sets one field and a semicolon adds the point: "t0.5v1c0;" adds time 0.5, level 1,
    // curve 0. Fields not named keep their last value, and text after the last semicolon adds
    // nothing.
    for (const char* p = text; *p != '\0';)
    {
        const char c = *p++;
        if (c == 't' || c == 'v' || c == 'c')
        {
            const char* begin = p;
            while (!isEnd(*p))
                ++p;
            const float value = String(std::string(begin, p).c_str()).toFloatC();
            (c == 't' ? point.time : c == 'v' ? point.level : point.curve) = value;
        }
        else if (c == ';')
        {
            EnvelopePoint added = point;
            if (ampEnvelope && decayIndex >= 0 && index >= decayIndex)
            {
                // Bends the level while keeping 0 and 1 fixed: for f = 0.5, m is 0.1812 and the
                // level becomes about 0.0061.
                const float f = added.level;
                const float m = 0.3624f * (1.0f - f);
                added.level = (1.0f - m) * std::pow(f, 11.0f) + m * std::pow(f, 5.0f);
                added.curve = -0.97f;
            }
            if (!addPoint(added.time, added.level, added.curve))
                return;
            ++index;
        }
    }
    // A release step beyond the points read is kept out of reach of the render's jump (which
    // then starts no segment).
}

} // namespace zeq
