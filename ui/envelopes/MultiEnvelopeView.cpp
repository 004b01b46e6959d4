/*
 * Shows an envelope, or the first one of a proxied group, as a zoomable row of segments and
 * handles in a viewport, and keeps it in step with the engine. Binding connects the signals and
 * copies the steps into points; parameter changes then set pending flags that handleAsyncUpdate
 * applies together, while structural changes rebuild the items at once. The internalEdit flag
 * keeps the editor's own edits from triggering such a rebuild. Item positions follow from points,
 * margin and timePerPixel, which resized() recomputes when scaleValid is false. The play position
 * comes in through atomics and is painted by a timer.
 */
#include "ui/envelopes/MultiEnvelopeView.h"

#include "engine/elements/ElementProperty.h"
#include "engine/elements/ElementSignals.h"
#include "engine/envelopes/MultiEnvelope.h"
#include "engine/envelopes/MultiPointEnvelope.h"
#include "engine/parameters/TempoSync.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/proxy/ElementProxy.h"
#include "engine/proxy/EngineProxy.h"
#include "ui/displays/TimeLabels.h"
#include "ui/envelopes/MultiEnvelopeViewItems.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "utils/platform/CriticalSection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zeq
{

namespace
{

// All bits set is a NaN pattern, so it cannot collide with a finite position.
constexpr std::uint64_t invalidPosition = ~std::uint64_t{0};

// Packs value and validity into one word, so that a single atomic store publishes both and a
// reader cannot see one without the other. NaN and infinity count as invalid.
std::uint64_t packPosition(CheckedValue<double> value) noexcept
{
    if (!value.valid || !std::isfinite(value.value))
        return invalidPosition;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value.value, sizeof bits);
    return bits;
}

// Neighbouring items round the same running x, so the end of one segment and the start of the next
// fall on the same pixel.
int roundPixel(float x)
{
    return static_cast<int>(std::floor(x + 0.5f));
}

// Step ids are local to the envelope type and must be translated by the element before its
// parameters are read.
float readFloat(Element& e, unsigned id)
{
    return e.getFloatParameter(e.toParameterId(id));
}

bool readSwitch(Element& e, unsigned id)
{
    // Elements without the switch have no info for it and read false.
    return e.getBoolParameter(e.toParameterId(id));
}

// The number is carried over even when invalid, so readers have to check the valid flag first.
CheckedValue<int> loopIndex(CheckedValue<std::uint32_t> v)
{
    return CheckedValue<int>{static_cast<int>(v.value), v.valid};
}

} // namespace

// ----- MultiEnvelopeView -------------------------------------------------------------------------------

MultiEnvelopeView::MultiEnvelopeView(EngineProxy& proxy, const String& path)
    : engineProxy(proxy), elementPath(path)
{
    setName("MultiEnvelopeView");
    addAndMakeVisible(viewport);
    content = new MultiEnvelopeViewContent(*this, proxy, path);
    // The viewport takes ownership; content stays a plain pointer that is usable until the
    // destructor clears it.
    viewport.setViewedComponent(content, true);
    // The second argument also delivers the mouse events of the content's children, the segments
    // and handles.
    content->addMouseListener(this, true);
}

MultiEnvelopeView::~MultiEnvelopeView()
{
    // The viewport deletes the content; the viewport itself is a member.
    content->removeMouseListener(this);
    // Deletes the content now, while all members of this view still exist, since the content holds
    // a reference back to the view.
    viewport.setViewedComponent(nullptr, true);
    content = nullptr;
}

void MultiEnvelopeView::resized()
{
    viewport.setBounds(getLocalBounds());
    // Every change of the view's size fits the whole envelope again, so an earlier zoom is given
    // up.
    content->fitToSize(getWidth(), getHeight());
}

void MultiEnvelopeView::paint(juce::Graphics& g)
{
    g.fillAll(findColour(backgroundColourId));
    g.setColour(juce::Colours::black);
    g.drawRect(getLocalBounds(), 1);
}

// The viewport covers the whole view, so the value label has to be drawn after the children to be
// visible. The black box is sized from the text width plus a small border.
void MultiEnvelopeView::paintOverChildren(juce::Graphics& g)
{
    if (!labelVisible)
        return;
    juce::Font font = getLookAndFeel().getPopupMenuFont().withHeight(15.0f);
    if (auto* zeqLook = dynamic_cast<ZeqLookAndFeel*>(&getLookAndFeel()))
        font = zeqLook->getDefaultFont();
    g.setFont(font);
    const juce::String text = labelText.toJuce();
    const int textWidth = font.getStringWidth(text);
    g.setColour(juce::Colours::black);
    g.fillRect(2, 2, textWidth + 4, static_cast<int>(font.getHeight()) + 4);
    g.setColour(juce::Colours::white);
    g.drawText(text, 4, 4, getWidth() - 4, getHeight() - 4, juce::Justification::topLeft, false);
}

// Hiding keeps the old text but ignores the one passed in, so callers can pass an empty string.
void MultiEnvelopeView::showValueLabel(const String& text, bool visible)
{
    if (visible)
    {
        labelText = text;
        labelVisible = true;
    }
    else
        labelVisible = false;
    repaint();
}

void MultiEnvelopeView::setSegmentMode(int mode)
{
    content->setSegmentMode(mode);
}

int MultiEnvelopeView::getSegmentMode() const
{
    return content->getSegmentMode();
}

// ----- MultiEnvelopeViewContent: binding ---------------------------------------------------------------

MultiEnvelopeViewContent::MultiEnvelopeViewContent(MultiEnvelopeView& owner, EngineProxy& proxy,
                                                   const String& elementPath)
    : SimpleElementView(proxy), view(owner), playPosition(invalidPosition), engineProxy(proxy)
{
    setName("MultiEnvelopeViewContent");
    setPath(Path(elementPath));
}

// The order matters. Open gestures are closed while the element is still bound; then signals,
// timer and pending update are stopped, so that no callback can reach the items and points
// released at the end. Clearing the alive flag first makes a menu that is still open drop its
// answer.
MultiEnvelopeViewContent::~MultiEnvelopeViewContent()
{
    *alive = false;
    endParameterEdits();
    disconnectAll();
    stopTimer();
    cancelPendingUpdate();
    releaseItems();
    points.clear();
    polyLine.clear();
}

// Returns the envelope the editor displays: the element itself, or the first member if the element
// is a group. Null if nothing is bound or that first member is of another type, so callers have to
// check.
MultiPointEnvelope* MultiEnvelopeViewContent::getEnvelope() const
{
    if (element == nullptr)
        return nullptr;
    if (auto* env = dynamic_cast<MultiPointEnvelope*>(element))
        return env;
    if (auto* group = dynamic_cast<ElementProxy*>(element))
        return dynamic_cast<MultiPointEnvelope*>(group->getFirstMember());
    return nullptr;
}

// Lists every envelope that a structural edit must reach, while the display follows the first one
// alone.
std::vector<MultiPointEnvelope*> MultiEnvelopeViewContent::getEnvelopes() const
{
    std::vector<MultiPointEnvelope*> out;
    if (element == nullptr)
        return out;
    if (auto* env = dynamic_cast<MultiPointEnvelope*>(element))
        out.push_back(env);
    else if (auto* group = dynamic_cast<ElementProxy*>(element))
    {
        // The first member leads: it is the one the editor shows.
        if (auto* first = dynamic_cast<MultiPointEnvelope*>(group->getFirstMember()))
            out.push_back(first);
        // The first member was added above; listing it twice would, for example, insert a new
        // point into it twice.
        for (Element* member : group->getMembers())
            if (auto* env = dynamic_cast<MultiPointEnvelope*>(member); env != nullptr && member != group->getFirstMember())
                out.push_back(env);
    }
    return out;
}

// Works on the envelopes remembered when connecting instead of asking getEnvelope(), since the
// answer there depends on the element bound at the moment.
void MultiEnvelopeViewContent::disconnectEnvelope()
{
    if (connected != nullptr)
    {
        connected->pointsChanged.disconnect(this, &MultiEnvelopeViewContent::pointsChanged);
        connected->loopChanged.disconnect(this, &MultiEnvelopeViewContent::loopChanged);
        connected->reloaded.disconnect(this, &MultiEnvelopeViewContent::stateLoaded);
        connected->getSignals().parameterChangedAsync.disconnect(this, &MultiEnvelopeViewContent::parameterChanged);
        connected->getSignals().propertyChanged.disconnect(this, &MultiEnvelopeViewContent::elementPropertyChanged);
    }
    for (MultiPointEnvelope* source : positionSources)
        source->positionChanged.disconnect(this, &MultiEnvelopeViewContent::positionChanged);
    positionSources.clear();
    connected = nullptr;
}

// Expects disconnectEnvelope to have run, because connected holds just one envelope and the
// previous one would be lost. The position signal is connected separately in onElementBound, for
// all members of a group.
void MultiEnvelopeViewContent::connectEnvelope(MultiPointEnvelope* env)
{
    connected = env;
    env->getSignals().parameterChangedAsync.connect(this, &MultiEnvelopeViewContent::parameterChanged);
    env->pointsChanged.connect(this, &MultiEnvelopeViewContent::pointsChanged);
    env->loopChanged.connect(this, &MultiEnvelopeViewContent::loopChanged);
    env->reloaded.connect(this, &MultiEnvelopeViewContent::stateLoaded);
    env->getSignals().propertyChanged.connect(this, &MultiEnvelopeViewContent::elementPropertyChanged);
}

void MultiEnvelopeViewContent::onElementBound(const ElementBinding& binding)
{
    // Must come before the base class takes the new binding, so that nothing from the old envelope
    // arrives during the change.
    disconnectEnvelope();
    SimpleElementView::onElementBound(binding);
    points.clear();
    releaseItems();
    // An old position would otherwise be drawn on a segment of the new envelope.
    playPosition.store(invalidPosition);

    stopTimer();
    MultiPointEnvelope* env = getEnvelope();
    // Comes before the rebuild, which uses the shape flags to decide which levels and curves can
    // be edited.
    detectShape();
    if (env != nullptr)
    {
        connectEnvelope(env);
        tempoSynced = readSwitch(*env, ProcessingElement::syncToHostId());
        bipolar = readSwitch(*env, MultiPointEnvelope::bipolarId());
        // A new element starts fully zoomed out.
        scaleValid = false;
        rebuildFromEnvelope();
    }
    if (element != nullptr)
    {
        // Cleared first, so that an element without stored settings does not inherit those of the
        // previous one.
        gridResolution.reset();
        snapToGrid.reset();
        startTimer(20);
        for (MultiPointEnvelope* each : getEnvelopes())
        {
            each->positionChanged.connect(this, &MultiEnvelopeViewContent::positionChanged);
            positionSources.push_back(each);
        }
        // Stored settings pass through the same handler as later changes. If the members of a
        // group differ, the last one that has the property wins.
        for (MultiPointEnvelope* each : getEnvelopes())
            for (const char* name : {"GridResolution", "SnapToGrid"})
            {
                const ElementProperty property = each->getProperty(String(name));
                if (property.isSet)
                    elementPropertyChanged(String(name), property);
            }
    }
    setTooltip(freeEditing ? "Double click/shift+click to add point, Alt + mouse drag to draw poly line. More "
                             "options in right click menu"
                           : "");
    repaint();
}

// Two type names have a fixed set of steps; an envelope of any other type can be edited freely.
// Without an envelope all three flags stay false, which also blocks adding points.
void MultiEnvelopeViewContent::detectShape()
{
    freeEditing = ahdShape = dahdsrShape = false;
    MultiPointEnvelope* env = getEnvelope();
    if (env == nullptr)
        return;
    freeEditing = true;
    const String& type = env->getTypeName();
    if (type == String("DAHDSR"))
    {
        freeEditing = false;
        dahdsrShape = true;
    }
    else if (type == String("AHD"))
    {
        freeEditing = false;
        ahdShape = true;
    }
}

// The shared pointers own the items, while the component tree merely refers to them, so each item
// leaves the tree before its pointer is dropped.
void MultiEnvelopeViewContent::releaseItems()
{
    for (auto& s : segments)
        removeChildComponent(s.get());
    for (auto& h : handles)
        removeChildComponent(h.get());
    segments.clear();
    handles.clear();
}

// The index must equal the current number of items, because getSegment and getHandle look items up
// by their place in the vectors.
void MultiEnvelopeViewContent::addItems(int index, bool sustain)
{
    auto segment = std::make_shared<MultiEnvelopeViewSegment>(index);
    addAndMakeVisible(*segment);
    segments.push_back(segment);
    auto handle = std::make_shared<MultiEnvelopeViewHandle>(index, sustain);
    addAndMakeVisible(*handle);
    handles.push_back(handle);
}

// An envelope can keep loop points while its loop is switched off. Both copies are then marked
// invalid, so checking the valid flags is enough for painting and for coupling levels.
void MultiEnvelopeViewContent::readLoop()
{
    if (MultiPointEnvelope* env = getEnvelope())
    {
        loopStart = loopIndex(env->getLoopStart());
        loopEnd = loopIndex(env->getLoopEnd());
        if (!env->isLooping())
            loopStart.valid = loopEnd.valid = false;
    }
    else
        loopStart = loopEnd = CheckedValue<int>{};
}

juce::Viewport* MultiEnvelopeViewContent::findViewport() const
{
    return findParentComponentOfClass<juce::Viewport>();
}

// Drops the zoom and shows the whole envelope. JUCE calls resized() only when the size really
// changes, so an unchanged size needs the direct call to get a new scale.
void MultiEnvelopeViewContent::refitToViewport()
{
    scaleValid = false;
    if (juce::Viewport* vp = findViewport())
    {
        if (getWidth() == vp->getWidth() && getHeight() == vp->getHeight())
            resized();
        else
            setSize(vp->getWidth(), vp->getHeight());
    }
    else
        resized();
}

// Replaces the copied steps and all items with the state of the leading envelope. Pointers from
// getSegment, getHandle or pointAt must not be kept across this call.
void MultiEnvelopeViewContent::rebuildFromEnvelope()
{
    points.clear();
    releaseItems();
    readLoop();
    MultiPointEnvelope* env = getEnvelope();
    if (env != nullptr)
    {
        const std::uint32_t count = env->getPointCount();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            Point p;
            const EnvelopePoint stored = env->getPoint(i);
            p.time = stored.time;
            p.level = stored.level;
            p.curve = stored.curve;
            if (ahdShape)
            {
                // In this shape no level can be changed, and only steps 0 and 2 can be bent.
                p.levelEditable = false;
                p.curveEditable = i == 0 || i == 2;
            }
            else if (dahdsrShape)
            {
                // Here step 3 alone has an editable level; steps 1, 3 and 4 can be bent.
                p.levelEditable = i == 3;
                p.curveEditable = i == 1 || i == 3 || i == 4;
            }
            points.push_back(p);
        }
    }
    for (int i = 0; i < static_cast<int>(points.size()); ++i)
    {
        auto segment = std::make_shared<MultiEnvelopeViewSegment>(i);
        addAndMakeVisible(*segment);
        segments.push_back(segment);
    }
    // Handles are added after all segments, so they lie on top and receive the mouse where both
    // overlap.
    for (int i = 0; i < static_cast<int>(points.size()); ++i)
    {
        // In this shape a loop that starts and ends on the same point marks the sustain point, and
        // its handle is told so.
        const bool sustain = dahdsrShape && loopStart.valid && loopEnd.valid && loopStart.value == i &&
                             loopEnd.value == i;
        auto handle = std::make_shared<MultiEnvelopeViewHandle>(i, sustain);
        addAndMakeVisible(*handle);
        handles.push_back(handle);
    }
    if (findViewport() != nullptr)
    {
        if (refitPending)
        {
            refitToViewport();
            refitPending = false;
        }
        // Also needed without a refit: the new items have no bounds yet.
        resized();
    }
    else
    {
        refitPending = false;
        resized();
    }
    repaint();
}

// Copies changed step values from the leading envelope and refreshes just the items they affect.
// It handles values, not the number of steps; a changed count needs rebuildFromEnvelope.
void MultiEnvelopeViewContent::syncFromParameters()
{
    MultiPointEnvelope* env = getEnvelope();
    if (env == nullptr)
        return;
    tempoSynced = readSwitch(*env, ProcessingElement::syncToHostId());
    bipolar = readSwitch(*env, MultiPointEnvelope::bipolarId());
    // insertPoint calls this inside its own edit, so the previous state of the flag is restored
    // instead of simply false.
    const bool wasInternal = internalEdit;
    for (int i = 0; i < static_cast<int>(points.size()); ++i)
    {
        const auto u = static_cast<unsigned>(i);
        const float t = readFloat(*env, MultiPointEnvelope::stepTimeId(u));
        const float l = readFloat(*env, MultiPointEnvelope::stepLevelId(u));
        const float c = readFloat(*env, MultiPointEnvelope::stepCurveId(u));
        internalEdit = true;
        if (t != points[i].time)
        {
            points[i].time = t;
            updateContentSize();
        }
        if (l != points[i].level)
        {
            points[i].level = l;
            refreshLevelItems(i);
        }
        if (c != points[i].curve)
        {
            points[i].curve = c;
            if (auto* s = getSegment(i))
                s->refresh();
        }
        internalEdit = wasInternal;
    }
}

// Reads the loop again and places the items, after fitting the zoom if a change from outside asked
// for it. Ends structural edits as well as the deferred update.
void MultiEnvelopeViewContent::updateLoopAndLayout()
{
    readLoop();
    if (findViewport() != nullptr)
    {
        if (refitPending)
        {
            refitToViewport();
            refitPending = false;
        }
        resized();
    }
    else
    {
        resized();
        refitPending = false;
    }
    if (repaintPending)
        repaint();
}

// Several parameter changes may have been collected into this one call. The rebuild comes first,
// so that the values are then compared with the right set of steps.
void MultiEnvelopeViewContent::handleAsyncUpdate()
{
    if (rebuildPending)
    {
        rebuildFromEnvelope();
        rebuildPending = false;
    }
    syncFromParameters();
    updateLoopAndLayout();
}

// Marks what has to be redone and leaves the work to handleAsyncUpdate. A bipolar change asks for
// a rebuild as well as a repaint, because it changes where every level is drawn.
void MultiEnvelopeViewContent::parameterChanged(const Element&, unsigned id)
{
    MultiPointEnvelope* env = getEnvelope();
    if (env != nullptr && id == env->toParameterId(ProcessingElement::syncToHostId()))
    {
        tempoSynced = readSwitch(*env, ProcessingElement::syncToHostId());
        repaintPending = true;
    }
    else if (env != nullptr && id == env->toParameterId(MultiPointEnvelope::bipolarId()))
    {
        bipolar = readSwitch(*env, MultiPointEnvelope::bipolarId());
        repaintPending = true;
        rebuildPending = true;
    }
    // Changes arrive after the edit that made them returned, so a step value that already equals
    // the editor's copy is the echo of the editor's own edit and keeps the zoom.
    if (!internalEdit && !(env != nullptr && isOwnStepValue(*env, id)))
        refitPending = true;
    triggerAsyncUpdate();
}

// Finds the step value that belongs to the id and compares it exactly, which works because the
// editor wrote the very same float. If the copy of step 2 has time 0.5, a parameter of 0.5 is its
// own edit and 0.7 came from elsewhere. Ids that are not step values give false.
bool MultiEnvelopeViewContent::isOwnStepValue(MultiPointEnvelope& env, unsigned id) const
{
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const auto u = static_cast<unsigned>(i);
        const unsigned ids[3] = {MultiPointEnvelope::stepTimeId(u), MultiPointEnvelope::stepLevelId(u),
                                 MultiPointEnvelope::stepCurveId(u)};
        const float mine[3] = {points[i].time, points[i].level, points[i].curve};
        for (int k = 0; k < 3; ++k)
            if (env.toParameterId(ids[k]) == id)
                return readFloat(env, ids[k]) == mine[k];
    }
    return false;
}

void MultiEnvelopeViewContent::pointsChanged()
{
    // The editor's own structural edits keep its items in step themselves.
    if (!internalEdit)
        rebuildFromEnvelope();
}

// setLoopStart and setLoopEnd write to the envelopes alone; this handler brings the editor's copy
// of the loop up to date.
void MultiEnvelopeViewContent::loopChanged()
{
    readLoop();
    repaint();
}

void MultiEnvelopeViewContent::stateLoaded()
{
    // Set before the rebuild, which uses the flag to zoom out to the loaded envelope.
    refitPending = true;
    rebuildFromEnvelope();
}

// ----- queries ------------------------------------------------------------------------------------------

bool MultiEnvelopeViewContent::isLooping() const
{
    MultiPointEnvelope* env = getEnvelope();
    return env != nullptr && env->isLooping();
}

// Each step stores its own duration, not an absolute time, so the length is the sum.
float MultiEnvelopeViewContent::getTotalTime() const
{
    float total = 0.0f;
    for (const Point& p : points)
        total += p.time;
    return total;
}

// Time 0 lies at the inner edge of the margin, and x values left of it give 0. With margin 3 and
// 0.01 per pixel, x = 103 is time 1.0.
float MultiEnvelopeViewContent::xToTime(float x) const
{
    return std::max(0.0f, (x - static_cast<float>(margin)) * timePerPixel);
}

// The top is the highest value. At height 206 and margin 3 the usable span is 200, so y = 53 gives
// 0.75, or 0.5 when bipolar. Positions in the margins are clamped to the ends of the range.
float MultiEnvelopeViewContent::yToValue(float y) const
{
    const float span = static_cast<float>(getHeight() - 2 * margin);
    float v = span > 0.0f ? 1.0f - (y - static_cast<float>(margin)) / span : 0.0f;
    v = std::clamp(v, 0.0f, 1.0f);
    return bipolar ? 2.0f * v - 1.0f : v;
}

// Inverse of yToValue for values in range: 0.75 at height 206 and margin 3 leads back to y = 53.
// It does not clamp.
float MultiEnvelopeViewContent::valueToY(float v) const
{
    const float u = bipolar ? (v + 1.0f) * 0.5f : v;
    return static_cast<float>(getHeight() - 2 * margin) * (1.0f - u) + static_cast<float>(margin);
}

// Returns null for an index outside the steps. The pointer holds until points is next changed.
const MultiEnvelopeViewContent::Point* MultiEnvelopeViewContent::pointAt(int index) const
{
    return index >= 0 && index < static_cast<int>(points.size()) ? &points[static_cast<std::size_t>(index)]
                                                                  : nullptr;
}

// Reads 0 for an index without a point, as the level and curve getters do.
float MultiEnvelopeViewContent::getPointTime(int index) const
{
    const Point* p = pointAt(index);
    return p != nullptr ? p->time : 0.0f;
}

float MultiEnvelopeViewContent::getPointLevel(int index) const
{
    const Point* p = pointAt(index);
    return p != nullptr ? p->level : 0.0f;
}

float MultiEnvelopeViewContent::getPointCurve(int index) const
{
    const Point* p = pointAt(index);
    return p != nullptr ? p->curve : 0.0f;
}

// The last step, or any index after it, reports the largest float, so no time counts as lying
// behind it. For times 1.0, 0.5 and 2.0, index 1 ends at 1.5 and index 2 at that maximum.
float MultiEnvelopeViewContent::getPointEndTime(int index) const
{
    if (index >= static_cast<int>(points.size()) - 1)
        return std::numeric_limits<float>::max();
    float sum = 0.0f;
    for (int i = 0; i <= index; ++i)
        sum += points[static_cast<std::size_t>(i)].time;
    return sum;
}

bool MultiEnvelopeViewContent::isLoopStart(int index) const
{
    return loopStart.valid && loopStart.value == index;
}

bool MultiEnvelopeViewContent::isLoopEnd(int index) const
{
    return loopEnd.valid && loopEnd.value == index;
}

// Null outside the range lets callers ask for index + 1 without checking the end themselves.
MultiEnvelopeViewSegment* MultiEnvelopeViewContent::getSegment(int index) const
{
    return index >= 0 && index < static_cast<int>(segments.size()) ? segments[static_cast<std::size_t>(index)].get()
                                                                    : nullptr;
}

MultiEnvelopeViewHandle* MultiEnvelopeViewContent::getHandle(int index) const
{
    return index >= 0 && index < static_cast<int>(handles.size()) ? handles[static_cast<std::size_t>(index)].get()
                                                                   : nullptr;
}

CheckedValue<double> MultiEnvelopeViewContent::getPlayPosition() const noexcept
{
    // The acquire load pairs with the release store in positionChanged. The copy through memcpy
    // restores the double from its bits.
    const std::uint64_t bits = playPosition.load(std::memory_order_acquire);
    if (bits == invalidPosition)
        return {};
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return CheckedValue<double>{value, true};
}

// ----- layout and zoom ----------------------------------------------------------------------------------

void MultiEnvelopeViewContent::fitToSize(int width, int height)
{
    // Forces a new scale. If the bounds already match, setBounds would not cause a layout, so it
    // is started by hand.
    scaleValid = false;
    if (getX() == 0 && getY() == 0 && getWidth() == width && getHeight() == height)
        resized();
    else
        setBounds(0, 0, width, height);
}

void MultiEnvelopeViewContent::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    if (width < 1 || height < 1)
        return;
    // One percent of the height, but at least 3 pixels: a height of 600 gives 6.
    margin = std::max(3, static_cast<int>(static_cast<float>(height) * 0.01f));
    if (!scaleValid)
    {
        const int span = std::max(1, width - 2 * margin);
        // Fits the whole length into the width: 2.0 over 200 usable pixels gives 0.01 per pixel.
        // The lower limit of 0.01 keeps the scale above zero for an envelope without length, as
        // other code divides by it.
        timePerPixel = std::max(getTotalTime(), 0.01f) / static_cast<float>(span);
        scaleValid = true;
    }
    float x = static_cast<float>(margin);
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const int prev = roundPixel(x);
        // x is summed unrounded and rounded only at each edge, so rounding errors do not pile up
        // along many short steps.
        x += points[i].time / timePerPixel;
        const int cur = roundPixel(x);
        // Segments reach one margin past both ends and handles are four margins wide, centred on
        // the end of the step. With margin 3 and edges at 3 and 103, the segment covers 0 to 106
        // and the handle 97 to 109. The size checks cover moments when points and items differ in
        // number during an edit.
        if (i < segments.size())
            segments[i]->setBounds(prev - margin, 0, cur - prev + 2 * margin, height);
        if (i < handles.size())
            handles[i]->setBounds(cur - 2 * margin, 0, 4 * margin, height);
    }
}

// Keeps the time scale and lets the width follow the length: 2.5 at 0.01 per pixel with margin 3
// needs 256 pixels. A narrower viewport scrolls, and the height then leaves room for the scroll
// bar; a wider one is filled.
void MultiEnvelopeViewContent::updateContentSize()
{
    if (!scaleValid || timePerPixel <= 0.0f)
        return;
    int width = roundPixel(getTotalTime() / timePerPixel) + 2 * margin;
    int height = getHeight();
    if (juce::Viewport* vp = findViewport())
    {
        if (vp->getWidth() >= width)
        {
            width = vp->getWidth();
            height = vp->getHeight();
        }
        else
            height = std::max(0, vp->getHeight() - vp->getScrollBarThickness());
    }
    if (width == getWidth() && height == getHeight())
        resized();
    else
        setSize(width, height);
}

void MultiEnvelopeViewContent::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    juce::Viewport* vp = findViewport();
    const float vpw = static_cast<float>(vp != nullptr ? vp->getWidth() : getWidth());
    const float total = getTotalTime();
    if (total <= 0.0f || timePerPixel <= 0.0f || vpw <= 0.0f)
    {
        // Nothing to spread: keep the scale the layout gives an empty envelope.
        scaleValid = false;
        resized();
        repaint();
        return;
    }
    const float oldScale = timePerPixel;
    // The zoom is exponential, so equal wheel steps scale by equal factors: a delta of 1 doubles
    // the width and -1 halves it. The width is held between a twentieth and 200 times that of the
    // viewport.
    const float proposed = total / timePerPixel * std::pow(2.0f, wheel.deltaY);
    const float newWidth = std::clamp(proposed, 0.05f * vpw, 200.0f * vpw);
    timePerPixel = total / newWidth;
    scaleValid = true;
    const float ratio = oldScale / timePerPixel;
    updateContentSize();
    const float mx = vp != nullptr ? static_cast<float>(vp->getLocalPoint(this, e.getPosition()).x)
                                   : static_cast<float>(e.x);
    int left = 0;
    if (!(vpw > newWidth))
        left = static_cast<int>((static_cast<float>(getX()) - mx) * ratio + mx);
    // Capped at 0, so that no gap opens to the left of the envelope.
    setTopLeftPosition(std::min(left, 0), 0);
    repaint();
}

// ----- drawing -----------------------------------------------------------------------------------------

void MultiEnvelopeViewContent::paintGrid(juce::Graphics& g)
{
    juce::Font font(11.0f);
    if (auto* zeqLook = dynamic_cast<ZeqLookAndFeel*>(&getLookAndFeel()))
        font = zeqLook->getDefaultFont().withHeight(11.0f);
    g.setFont(font);
    const juce::Colour base = findColour(MultiEnvelopeView::gridColourId);
    const int height = getHeight();
    if (timePerPixel <= 0.0f)
        return;
    const double tpp = timePerPixel;
    const double span = static_cast<double>(getWidth() - 2 * margin) * tpp;
    // Draws one grid line at time t; a null label gives a line without text.
    auto line = [&](double t, float alpha, const juce::String* label) {
        const int x = static_cast<int>(std::floor(static_cast<double>(margin) + t / tpp));
        g.setColour(base.withAlpha(alpha));
        g.drawVerticalLine(x, 0.0f, static_cast<float>(height));
        if (label != nullptr)
        {
            g.setColour(base);
            g.drawText(*label, x + 3, 0, 60, height, juce::Justification::centredLeft, false);
        }
    };
    if (!tempoSynced)
    {
        // At 0.002 per pixel, ten pixels are 0.02, so the step is 0.01 and every fifth one is
        // drawn, 25 pixels apart. snapTime derives its step in the same way, and both must change
        // together for points to land on visible lines.
        const double step = std::pow(10.0, std::round(std::log10(10.0 * tpp)));
        const int advance = 10.0 * tpp > step ? 5 : 1;
        const double pixelsPerStep = step / tpp;
        int labelEvery = 10;
        // Picks the densest labelling that leaves more than 40 pixels between labels, falling back
        // to every tenth step. In the example a step is 5 pixels, so labels stand 50 pixels apart.
        if (pixelsPerStep > 40.0)
            labelEvery = 1;
        else if (2.0 * pixelsPerStep > 40.0)
            labelEvery = 2;
        else if (5.0 * pixelsPerStep > 40.0)
            labelEvery = 5;
        const long last = std::lround(span / step);
        for (long u = 0; u <= last; u += advance)
        {
            const double t = static_cast<double>(u) * step;
            const float alpha = u % 10 == 0 ? 0.5f : (u % 5 == 0 ? 0.25f : 0.1f);
            if (u % labelEvery == 0)
            {
                const juce::String text = formatRulerTime(t, tpp, step).toJuce();
                line(t, alpha, &text);
            }
            else
                line(t, alpha, nullptr);
        }
    }
    else if (gridResolution)
    {
        const double b = syncNoteMultiplier(*gridResolution);
        if (b > 0.0)
        {
            // Counts grid lines per beat and per bar of four beats: a grid of 0.25 beats gives 4
            // and 16. The lower limit of 1 keeps the remainders below valid for steps longer than
            // a beat.
            const long perBeat = std::max(1L, std::lround(1.0 / b));
            const long perBar = std::max(1L, std::lround(4.0 / b));
            const long last = std::lround(span / b);
            for (long i = 0; i <= last; ++i)
            {
                const double t = static_cast<double>(i) * b;
                const float alpha = i % perBar == 0 ? 0.5f : (i % perBeat == 0 ? 0.25f : 0.1f);
                if (i % perBeat == 0)
                {
                    const juce::String text = formatBeatPosition(t, 4.0).toJuce();
                    line(t, alpha, &text);
                }
                else
                    line(t, alpha, nullptr);
            }
        }
    }
    else
    {
        // Without a chosen grid the spacing starts at a sixteenth of a beat and doubles until
        // lines are at least 10 pixels apart or a full beat is reached; d is the number of lines
        // per beat. At 0.02 per pixel this stops at 0.25 beats with d = 4.
        double e = 1.0 / 16.0;
        long d = 16;
        while (e < 1.0 && 10.0 * tpp > e)
        {
            e *= 2.0;
            d /= 2;
        }
        long f = std::max(1L, d / 4);
        // Doubles the label distance until it is at least 40 pixels. In the same example 0.8 beats
        // are needed, so f grows from 1 to 4 and each beat gets a label.
        while (static_cast<double>(f) * e < 40.0 * tpp)
            f *= 2;
        const long last = std::lround(span / e);
        for (long i = 0; i <= last; ++i)
        {
            const double t = static_cast<double>(i) * e;
            const float alpha = i % (4 * d) == 0 ? 0.5f : (i % d == 0 ? 0.25f : 0.1f);
            if (i % f == 0)
            {
                const juce::String text = formatBeatPosition(t, 4.0).toJuce();
                line(t, alpha, &text);
            }
            else
                line(t, alpha, nullptr);
        }
    }
    if (bipolar)
    {
        // Marks the value 0, which valueToY places at half the height when bipolar, with a band
        // two pixels high.
        g.setColour(base.withAlpha(0.7f));
        g.fillRect(0.0f, static_cast<float>(height) * 0.5f - 1.0f, static_cast<float>(getWidth()), 2.0f);
    }
}

void MultiEnvelopeViewContent::paint(juce::Graphics& g)
{
    paintGrid(g);
    if (!polyLine.empty())
    {
        juce::Path path;
        bool first = true;
        for (const auto& [x, y] : polyLine)
        {
            if (first)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
            first = false;
        }
        g.setColour(findColour(MultiEnvelopeView::lineColourId));
        g.strokePath(path, juce::PathStrokeType(1.0f));
    }
    const int count = static_cast<int>(segments.size());
    // The loop region is shown for freely edited envelopes only. The indices are checked before
    // use because the loop can be read while it points past the current items.
    if (!ahdShape && !dahdsrShape && loopStart.valid && loopEnd.valid && loopStart.value < count &&
        loopEnd.value < count && loopStart.value >= 0 && loopEnd.value >= 0 && timePerPixel > 0.0f)
    {
        // A point sits at the end of its step, so its x includes its own time.
        const auto xOf = [&](int index) {
            float sum = 0.0f;
            for (int i = 0; i <= index; ++i)
                sum += points[static_cast<std::size_t>(i)].time;
            return static_cast<float>(margin) + sum / timePerPixel;
        };
        const float xs = xOf(loopStart.value);
        const float xe = xOf(loopEnd.value);
        g.setColour(findColour(MultiEnvelopeView::loopRegionColourId));
        // A loop on a single point has no width and is drawn as a band two margins wide around it.
        if (loopStart.value == loopEnd.value)
            g.fillRect(xs - static_cast<float>(margin), 0.0f, 2.0f * static_cast<float>(margin),
                       static_cast<float>(getHeight()));
        else
            g.fillRect(std::min(xs, xe), 0.0f, std::abs(xe - xs), static_cast<float>(getHeight()));
    }
}

void MultiEnvelopeViewContent::paintOverChildren(juce::Graphics& g)
{
    if (dragOver)
        g.fillAll(juce::Colours::black.withAlpha(0.25f));
    const CheckedValue<double> position = getPlayPosition();
    if (!position.valid)
        return;
    // The whole part of the position is the step and the fraction the progress within it: 2.25 is
    // a quarter of the way through step 2. A position beyond the items is skipped, as the engine
    // may report it after points were removed.
    const double k = std::floor(position.value);
    if (k < 0.0 || k >= static_cast<double>(segments.size()))
        return;
    const MultiEnvelopeViewSegment& segment = *segments[static_cast<std::size_t>(k)];
    // The segment's bounds include a margin on each side, which is taken off first: at width 106,
    // margin 3 and progress 0.25, x is 28.
    const float x = static_cast<float>(segment.getWidth() - 2 * margin) * static_cast<float>(position.value - k) +
                    static_cast<float>(margin);
    const float y = segment.getCurveYAt(x);
    const float r = static_cast<float>(margin);
    g.setColour(juce::Colours::red);
    g.fillEllipse(static_cast<float>(segment.getX()) + x - r, y - r, 2.0f * r, 2.0f * r);
}

// ----- playback position --------------------------------------------------------------------------------

void MultiEnvelopeViewContent::positionChanged(MultiPointEnvelope*, CheckedValue<double> value)
{
    // Posting a message takes the message queue's lock, so the audio side only marks the change;
    // the running 20 ms timer turns the marks of a period into one repaint.
    playPosition.store(packPosition(value), std::memory_order_release);
    // The mark follows the value, so a timer call that sees the mark also sees at least this
    // position.
    positionDirty.store(true, std::memory_order_release);
}

void MultiEnvelopeViewContent::timerCallback()
{
    // Reads and clears the mark in one step; a change arriving just afterwards sets it again and
    // is drawn in the next period.
    if (positionDirty.exchange(false, std::memory_order_acq_rel))
        repaint();
}

// ----- the element's view -------------------------------------------------------------------------------

namespace
{

// Builds the editor for the context's element by its path and gives it the default size. Returns
// null if either the element or the proxy is missing.
juce::Component* makeEnvelopeView(const ElementComponentContext& context)
{
    if (context.element == nullptr || context.proxy == nullptr)
        return nullptr;
    auto* view = new MultiEnvelopeView(*context.proxy, context.element->getPath());
    view->setSize(MultiEnvelopeView::defaultWidth, MultiEnvelopeView::defaultHeight);
    return view;
}

// Every program that links the editor lets the envelope elements hand it out.
[[maybe_unused]] const bool viewFactoryInstalled = (installEnvelopeViewFactory(), true);

} // namespace

// Runs during static initialisation through the constant above. Calling it again just sets the
// same function once more.
void installEnvelopeViewFactory() noexcept
{
    MultiEnvelope::setViewFactory(&makeEnvelopeView);
}

} // namespace zeq
