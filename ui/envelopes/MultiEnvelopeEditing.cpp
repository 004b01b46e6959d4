// The envelope editor's edits: gestures on the content, point operations used by the items, the
// reports of edited parameters, snapping and the line drawn with Alt.

#include "engine/envelopes/MultiPointEnvelope.h"
#include "engine/parameters/TempoSync.h"
#include "engine/proxy/EngineProxy.h"
#include "ui/displays/TimeLabels.h"
#include "ui/envelopes/EnvelopeAnalysis.h"
#include "ui/envelopes/MultiEnvelopeView.h"
#include "ui/envelopes/MultiEnvelopeViewItems.h"
#include "utils/platform/CriticalSection.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// Halves round up, also below zero: 2.5 gives 3 and -0.5 gives 0. addPointAt needs the same
// rounding as the layout in resized(), or a click near a boundary would be assigned to another
// segment than the one drawn there.
int roundPixel(float x)
{
    return static_cast<int>(std::floor(x + 0.5f));
}

// Sets a flag for the length of a scope, restoring what it held.
struct ScopedFlag
{
    // The old value is read before the body sets the flag, so a nested scope that ends leaves the
    // flag true for the outer edit.
    ScopedFlag(bool& f) : flag(f), before(f) { flag = true; }
    ~ScopedFlag() { flag = before; }
    bool& flag;
    bool before;
};

} // namespace

// ----- gestures on the content -------------------------------------------------------------------------

void MultiEnvelopeViewContent::mouseDown(const juce::MouseEvent& e)
{
    // With Alt, freeEditing is required as well; on a fixed shape an Alt+Shift click therefore
    // falls through to the Shift branch, where addPointAt refuses it.
    if (e.mods.isAltDown() && freeEditing)
    {
        polyLine.clear();
        // The line is keyed by x, so passing the same x again during the drag replaces the earlier
        // y instead of adding a second one.
        polyLine[e.position.x] = e.position.y;
        repaint();
    }
    else if (e.mods.isShiftDown())
    {
        beforeAddPoint();
        addPointAt(e);
        afterAddPoint();
    }
    else if (e.mods.isRightButtonDown())
        showContextMenu();
}

void MultiEnvelopeViewContent::mouseDrag(const juce::MouseEvent& e)
{
    if (e.mods.isAltDown() && freeEditing)
    {
        polyLine[e.position.x] = e.position.y;
        repaint();
    }
}

void MultiEnvelopeViewContent::mouseUp(const juce::MouseEvent& e)
{
    if (e.mods.isAltDown() && freeEditing)
    {
        polyLine[e.position.x] = e.position.y;
        applyPolyLine();
    }
    // Runs for every release: if Alt is let go before the mouse button, the drawn line is dropped
    // without being applied.
    polyLine.clear();
    repaint();
}

void MultiEnvelopeViewContent::mouseDoubleClick(const juce::MouseEvent& e)
{
    beforeAddPoint();
    addPointAt(e);
    afterAddPoint();
}

// ----- parameter edit reports --------------------------------------------------------------------------

void MultiEnvelopeViewContent::beginParameterEdit(unsigned id)
{
    // Opens a gesture for one step parameter. The setters call this on every change of a drag, and
    // touchedParameters holds the ids already reported, so gestureBegan goes out once per
    // parameter until endParameterEdits empties the list.
    if (element == nullptr)
        return;
    const unsigned registryId = element->toParameterId(id);
    if (std::find(touchedParameters.begin(), touchedParameters.end(), registryId) != touchedParameters.end())
        return;
    engineProxy.gestureBegan.emit(*element, registryId);
    touchedParameters.push_back(registryId);
}

void MultiEnvelopeViewContent::endParameterEdits()
{
    // The list is swapped out before the signals go, so a receiver that starts a new edit fills a
    // fresh list instead of changing the one being walked. Without an element the ids are dropped
    // unreported.
    std::vector<unsigned> ended;
    ended.swap(touchedParameters);
    if (element == nullptr)
        return;
    for (unsigned id : ended)
        engineProxy.gestureEnded.emit(*element, id);
}

void MultiEnvelopeViewContent::clearValueLabel()
{
    // Hiding the label also closes the open gestures, so this belongs at the end of an edit, not
    // in the middle of one.
    view.showValueLabel(String(), false);
    endParameterEdits();
}

// ----- point operations --------------------------------------------------------------------------------

void MultiEnvelopeViewContent::refreshLevelItems(int index)
{
    // A point's level is the end of its own segment and the start of the next one, so three items
    // depend on it. After the last point getSegment returns null and the third refresh falls away.
    if (auto* s = getSegment(index))
        s->refresh();
    if (auto* h = getHandle(index))
        h->refresh();
    if (auto* s = getSegment(index + 1))
        s->refresh();
}

void MultiEnvelopeViewContent::setPointTime(int index, float time, bool notify, bool showLabel)
{
    // An unchanged time returns before anything is reported, which also stops a refresh from
    // echoing back as a new edit.
    if (pointAt(index) == nullptr || points[static_cast<std::size_t>(index)].time == time)
        return;
    ScopedFlag edit(internalEdit);
    // The editor's copy is written before the parameter. isOwnStepValue later compares the two to
    // recognise the change as the editor's own, which keeps the current zoom.
    points[static_cast<std::size_t>(index)].time = time;
    updateContentSize();
    if (!notify)
        return;
    const unsigned id = MultiPointEnvelope::stepTimeId(static_cast<unsigned>(index));
    beginParameterEdit(id);
    if (element != nullptr)
        element->changeFloatParameter(element->toParameterId(id), time, true);
    // With tempo sync the time counts beats and is shown as a note value, otherwise as a duration.
    if (showLabel)
        view.showValueLabel(tempoSynced ? tempoSyncValueName(beatsToSyncIndex(time)) : formatDuration(time), true);
}

void MultiEnvelopeViewContent::setPointLevel(int index, float level, bool notify)
{
    if (pointAt(index) == nullptr || points[static_cast<std::size_t>(index)].level == level)
        return;
    ScopedFlag edit(internalEdit);
    points[static_cast<std::size_t>(index)].level = level;
    refreshLevelItems(index);
    if (!notify)
        return;
    const auto change = [this](int i, float value) {
        const unsigned id = MultiPointEnvelope::stepLevelId(static_cast<unsigned>(i));
        beginParameterEdit(id);
        if (element != nullptr)
            element->changeFloatParameter(element->toParameterId(id), value, true);
    };
    change(index, level);
    // The two ends of a loop share one level. With a loop from point 1 to point 2, setting point 2
    // to 0.5 also writes 0.5 to the parameter of point 1. The editor's copy of the partner is left
    // alone here and follows in syncFromParameters. A loop on a single point has no partner.
    if (loopStart.valid && loopEnd.valid)
    {
        if (index == loopStart.value && loopEnd.value != index)
            change(loopEnd.value, level);
        else if (index == loopEnd.value && loopStart.value != index)
            change(loopStart.value, level);
    }
    view.showValueLabel(String("%1%").argDouble(static_cast<double>(level) * 100.0, 2), true);
}

void MultiEnvelopeViewContent::setPointCurve(int index, float curve, bool notify)
{
    if (pointAt(index) == nullptr || points[static_cast<std::size_t>(index)].curve == curve)
        return;
    ScopedFlag edit(internalEdit);
    points[static_cast<std::size_t>(index)].curve = curve;
    // A curve bends only the segment that leads to its point; handles and neighbours keep their
    // place.
    if (auto* s = getSegment(index))
        s->refresh();
    if (!notify)
        return;
    const unsigned id = MultiPointEnvelope::stepCurveId(static_cast<unsigned>(index));
    beginParameterEdit(id);
    if (element != nullptr)
        element->changeFloatParameter(element->toParameterId(id), curve, true);
    view.showValueLabel(String("%1%").argDouble(static_cast<double>(curve) * 100.0, 2), true);
}

// Finds the segment under the mouse by walking the step boundaries, then splits it or appends
// after the last one. With margin 3, 0.01 per pixel and times 1.0 and 0.5, the boundaries lie at x
// 3, 103 and 153. A click at 120 finds segment 1 with start 1.0; its time is 1.17, so the new
// point gets the offset 0.17 if snapping is off.
void MultiEnvelopeViewContent::addPointAt(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || !freeEditing || timePerPixel <= 0.0f)
        return;
    if (static_cast<int>(points.size()) >= maxEditorPoints)
        return;
    const float mouseX = e.position.x;
    float x = static_cast<float>(margin);
    float start = 0.0f;
    int found = -1;
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const int prev = roundPixel(x);
        x += points[i].time / timePerPixel;
        const int cur = roundPixel(x);
        // A shared boundary pixel goes to the earlier segment. A click in the left margin counts
        // as segment 0, where xToTime gives 0.
        if ((static_cast<float>(prev) <= mouseX && mouseX <= static_cast<float>(cur)) ||
            mouseX < static_cast<float>(margin))
        {
            found = static_cast<int>(i);
            break;
        }
        start += points[i].time;
    }
    const float t = snapTime(xToTime(mouseX)) - start;
    const float level = yToValue(e.position.y);
    if (found >= 0)
    {
        // Snapping can carry the time over a boundary, making t negative or longer than the
        // segment; no point is added then. An offset equal to the full time passes here but is
        // refused by insertPoint.
        if (t >= 0.0f && t <= points[static_cast<std::size_t>(found)].time)
            insertPoint(found, t, level);
    }
    else if (t >= 0.0f)
        appendPoint(t, level);
}

// Splits a step so that later points keep their absolute time: a step of 1.0 split at 0.25 becomes
// 0.25 and 0.75. Both parts keep the old curve.
void MultiEnvelopeViewContent::insertPoint(int index, float offset, float level)
{
    if (static_cast<int>(points.size()) >= maxEditorPoints || pointAt(index) == nullptr)
        return;
    Point& split = points[static_cast<std::size_t>(index)];
    // Written as a negated comparison so that a NaN offset is refused too. The remaining step
    // always keeps a time above zero.
    if (!(offset < split.time) || offset < 0.0f)
        return;
    ScopedFlag edit(internalEdit);
    // The values are copied out because the insert below shifts the elements and may reallocate,
    // after which the reference must not be used.
    const float rest = split.time - offset;
    const float curve = split.curve;
    split.time = rest;
    points.insert(points.begin() + index, Point{offset, level, curve, true, true});
    for (MultiPointEnvelope* env : getEnvelopes())
    {
        ScopedCriticalSection lock(env->getLock());
        // The shortened time goes to the step while it still has its old index; the insertion then
        // puts the new point in front of it. Both happen under one lock, so other users of the
        // lock do not meet the half-made state.
        env->setFloatParameter(env->toParameterId(MultiPointEnvelope::stepTimeId(static_cast<unsigned>(index))),
                               rest);
        env->insertPoint(static_cast<std::uint32_t>(index), offset, level, curve);
    }
    // Items are tied to an index, not to a particular point, so one more pair at the end is enough
    // wherever the point went in.
    addItems(static_cast<int>(segments.size()), false);
    handles.back()->toFront(false);
    // Reads the values back from the leading envelope, so the editor shows what was actually
    // stored.
    syncFromParameters();
    updateLoopAndLayout();
}

// The time is relative to the end of the last point, and the new step starts with a straight curve
// of 0. The limit on points is checked in addPointAt before the call.
void MultiEnvelopeViewContent::appendPoint(float time, float level)
{
    ScopedFlag edit(internalEdit);
    points.push_back(Point{time, level, 0.0f, true, true});
    addItems(static_cast<int>(segments.size()), false);
    handles.back()->toFront(false);
    for (MultiPointEnvelope* env : getEnvelopes())
    {
        ScopedCriticalSection lock(env->getLock());
        env->addPoint(time, level, 0.0f);
    }
    updateLoopAndLayout();
}

// Refuses to remove the last remaining point. With keepFollowingTimes the next step takes over the
// removed time: for 1.0, 0.5 and 2.0, removing index 1 leaves 1.0 and 2.5, and the end stays at
// 3.5.
void MultiEnvelopeViewContent::removePoint(int index, bool keepFollowingTimes)
{
    if (points.size() < 2 || pointAt(index) == nullptr)
        return;
    ScopedFlag edit(internalEdit);
    if (keepFollowingTimes && pointAt(index + 1) != nullptr)
    {
        Point& next = points[static_cast<std::size_t>(index + 1)];
        const float joined = next.time + points[static_cast<std::size_t>(index)].time;
        if (joined != next.time)
        {
            next.time = joined;
            updateContentSize();
            // The joined time must be written before the removal, while the next point is still at
            // index + 1.
            const unsigned id = MultiPointEnvelope::stepTimeId(static_cast<unsigned>(index + 1));
            beginParameterEdit(id);
            if (element != nullptr)
                element->changeFloatParameter(element->toParameterId(id), joined, true);
        }
    }
    points.erase(points.begin() + index);
    removeChildComponent(segments.back().get());
    segments.pop_back();
    removeChildComponent(handles.back().get());
    handles.pop_back();
    for (MultiPointEnvelope* env : getEnvelopes())
    {
        ScopedCriticalSection lock(env->getLock());
        env->removePoint(static_cast<std::uint32_t>(index));
    }
    // Items after the removed point now show the point after theirs.
    for (int i = index; i < static_cast<int>(points.size()); ++i)
        refreshLevelItems(i);
    updateLoopAndLayout();
}

void MultiEnvelopeViewContent::setLoopStart(int index)
{
    // A negative index would turn into a huge unsigned one in the cast below.
    if (index < 0)
        return;
    for (MultiPointEnvelope* env : getEnvelopes())
    {
        ScopedCriticalSection lock(env->getLock());
        env->setLoopStart(static_cast<std::uint32_t>(index));
    }
}

void MultiEnvelopeViewContent::setLoopEnd(int index)
{
    if (index < 0)
        return;
    for (MultiPointEnvelope* env : getEnvelopes())
    {
        ScopedCriticalSection lock(env->getLock());
        env->setLoopEnd(static_cast<std::uint32_t>(index));
        // The release step moves along to the point after the loop end, for example 3 for a loop
        // end of 2, and keeps its on or off state.
        env->setReleaseStep(static_cast<std::uint32_t>(index + 1), env->getReleaseStep().valid);
    }
}

float MultiEnvelopeViewContent::snapTime(float time) const
{
    if (!snapToGrid.value_or(false))
        return time;
    double step = 0.25;
    if (tempoSynced)
    {
        if (gridResolution)
            step = syncNoteMultiplier(*gridResolution);
    }
    else
    {
        // Free time uses the line spacing of paintGrid: ten pixels' worth of time, taken to a
        // power of ten, and five times that if the ten pixels are longer. At 0.002 per pixel, 0.02
        // gives g = 0.01 and a step of 0.05, so 0.12 snaps to 0.10.
        const double g = std::pow(10.0, std::round(std::log10(10.0 * static_cast<double>(timePerPixel))));
        step = 10.0 * static_cast<double>(timePerPixel) > g ? 5.0 * g : g;
    }
    // A scale of 0 makes the logarithm minus infinity and the step 0; the time then passes
    // unsnapped instead of being divided by zero.
    if (!(step > 0.0) || !std::isfinite(step))
        return time;
    return static_cast<float>(std::floor(static_cast<double>(time) / step + 0.5) * step);
}

// ----- the line drawn with Alt -------------------------------------------------------------------------

void MultiEnvelopeViewContent::applyPolyLine()
{
    std::vector<EnvelopeSample> pairs;
    for (const auto& [x, y] : polyLine)
        pairs.push_back(EnvelopeSample{xToTime(x), yToValue(y)});
    // An Alt click without a drag leaves a single entry and must not replace the envelope.
    if (pairs.size() < 2)
        return;
    const std::vector<EnvelopeSample> reduced = reducePoints(pairs, 0.01f, 0);
    if (reduced.size() < 2)
        return;
    const float first = reduced.front().time;
    const float last = reduced.back().time;
    // Time-ordered (end time, level, curve) entries.
    std::map<float, std::pair<float, float>> entries;
    float end = 0.0f;
    for (const Point& p : points)
    {
        // Old points strictly outside the drawn range survive. With ends at 1, 2 and 3 and a line
        // from 1.5 to 2.5, the points at 1 and 3 stay and the one at 2 gives way.
        end += p.time;
        if (end < first || end > last)
            entries[end] = {p.level, p.curve};
    }
    for (const EnvelopeSample& s : reduced)
        entries[s.time] = {s.value, 0.0f};
    for (MultiPointEnvelope* env : getEnvelopes())
    {
        ScopedCriticalSection lock(env->getLock());
        env->clearPoints();
        float previous = 0.0f;
        for (const auto& [time, value] : entries)
        {
            // Turns absolute end times back into step times: ends of 1, 1.5, 2.5 and 3 are stored
            // as 1, 0.5, 1 and 0.5.
            env->addPoint(time - previous, value.first, value.second);
            previous = time;
        }
    }
    rebuildFromEnvelope();
}

} // namespace zeq
