/*
 * Computes the bent curve of an envelope segment and implements the two interactive items laid
 * over the envelope content: the line leading to a point and the round handle on it. Neither item
 * stores levels or times beyond a drag; both find the content through their parent chain and read
 * points by index, segment i running from point i - 1 to point i. Both draw from cached paths in
 * local coordinates, renewed through refresh. A press records starting values, and later drag
 * events compute from those and the total mouse distance, so clamping and snapping do not
 * accumulate. Edits go back through the content's setters.
 */
#include "ui/envelopes/MultiEnvelopeViewItems.h"

#include "ui/envelopes/MultiEnvelopeView.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "ui/widgets/MenuRunner.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// The focus, hover and pressed adjustments come from ZeqLookAndFeel; under another look and feel
// the items still draw, in the unadjusted colour.
juce::Colour baseColour(juce::Component& c, juce::Colour colour, bool focus, bool over, bool down)
{
    if (auto* look = dynamic_cast<ZeqLookAndFeel*>(&c.getLookAndFeel()))
        return look->createBaseColour(colour, focus, over, down);
    return colour;
}

} // namespace

double envelopeCurveValue(std::uint32_t x, std::uint32_t width, double start, double end, double curve)
{
    // A zero width has no interior, so x 0 gives the start and any other x the end, without a
    // division by zero.
    const double f = width == 0 ? (x == 0 ? 0.0 : 1.0) : static_cast<double>(x) / static_cast<double>(width);
    if (!(f > 0.0))
        return start;
    if (f >= 1.0)
        return end;
    if (start == end)
        return start;
    if (curve == 0.0)
        return start + (end - start) * f;
    // Both limits must return before the formula: at curve 1 the midpoint m equals start, and q
    // would divide by zero.
    if (curve <= -1.0)
        return end;
    if (curve >= 1.0)
        return start;
    // m is the value wanted halfway along, q the ratio of the distance left to the distance
    // covered there, and r the same growth over the full width. From 0 to 1 with curve 0.5, m is
    // 0.25, q is 0.75 / 0.25 = 3 and r is 9; at f = 0.5, p is 3 and the result is 2 * 1 / 8 =
    // 0.25, so the curve passes through m.
    const double m = start + (end - start) * (1.0 - curve) * 0.5;
    const double q = (m - end) / (start - m);
    const double r = q * q;
    // A curve so small that it is lost in rounding makes r exactly 1, where the formula below
    // would divide by zero; this expression is then the straight line.
    if (r == 0.0 || r == 1.0)
        return (end - r * start) * f + start;
    const double p = std::pow(r, f);
    return p * start + (p - 1.0) * (end - r * start) / (r - 1.0);
}

// ----- segment -----------------------------------------------------------------------------------------

MultiEnvelopeViewSegment::MultiEnvelopeViewSegment(int pointIndex) : index(pointIndex)
{
    setName("MultiEnvelopeViewSegment");
    setTooltip("Drag up and down to change the curve / Click + alt key to reset to linear curve");
    // paint picks colour and thickness from the hover and button state, so changes of that state
    // have to trigger a repaint.
    setRepaintsOnMouseActivity(true);
}

MultiEnvelopeViewSegment::~MultiEnvelopeViewSegment() = default;

// Null until the segment has been added below a content component, so callers check the result
// before using it.
MultiEnvelopeViewContent* MultiEnvelopeViewSegment::content() const
{
    return findParentComponentOfClass<MultiEnvelopeViewContent>();
}

// The curve is inset by the margin at both ends and holds the end levels outside that. With width
// 206 and margin 3 it spans 200 pixels, so x = 53 is evaluated at pixel 50, a quarter of the way.
float MultiEnvelopeViewSegment::getCurveYAt(float x) const
{
    MultiEnvelopeViewContent* c = content();
    if (c == nullptr)
        return 0.0f;
    const float a = static_cast<float>(c->getMargin());
    const float s = c->getPointLevel(index - 1);
    const float e = c->getPointLevel(index);
    const float k = c->getPointCurve(index);
    const float inner = static_cast<float>(getWidth()) - 2.0f * a;
    const float xs = x - a;
    double v = 0.0;
    if (xs <= 0.0f)
        v = s;
    else if (xs >= inner)
        v = e;
    else
        v = envelopeCurveValue(static_cast<std::uint32_t>(xs), static_cast<std::uint32_t>(inner), s, e, k);
    return c->valueToY(static_cast<float>(v));
}

// Empty paths are the signal for paint and hitTest to rebuild, so this must run after a change to
// a level or curve the segment depends on.
void MultiEnvelopeViewSegment::refresh()
{
    curvePath.clear();
    hitPath.clear();
    repaint();
}

void MultiEnvelopeViewSegment::resized()
{
    refresh();
}

// Width of the band that accepts the mouse, far wider than the drawn line. It stays at 24 for
// short segments and grows in steps of 8 per 100 pixels: 650 pixels give 8 * 6 = 48.
float MultiEnvelopeViewSegment::hitThickness() const
{
    return std::max(24.0f, 8.0f * std::floor(0.01f * static_cast<float>(getWidth())));
}

// Scales with the height within limits, thinner without the mouse: a height of 120 gives 2.4 when
// hovered and 1.8 otherwise.
float MultiEnvelopeViewSegment::strokeThickness(bool mouseOver) const
{
    const float t = std::clamp(0.02f * static_cast<float>(getHeight()), 2.0f, 4.0f);
    return mouseOver ? t : t * 0.75f;
}

// Builds the drawn line and the hit band together. rx and rw limit a bent curve to the pixels
// asked for, so a long segment in a scrolled view costs no more than its visible part.
void MultiEnvelopeViewSegment::buildPaths(int rx, int rw)
{
    curvePath.clear();
    hitPath.clear();
    MultiEnvelopeViewContent* c = content();
    if (c == nullptr)
        return;
    const int a = c->getMargin();
    const int W = getWidth();
    const float s = c->getPointLevel(index - 1);
    const float e = c->getPointLevel(index);
    const float k = c->getPointCurve(index);
    const int x0 = std::max(a, rx);
    const int x1 = std::min(rx + rw, W - a);
    const int inner = W - 2 * a;
    // Only a real bend needs one vertex per pixel. Equal levels or a zero curve give a straight
    // line, which two end points describe completely, whatever range was asked for.
    if (s != e && k != 0.0f && inner != 0 && x0 != x1 && inner > 0)
    {
        for (int x = x0; x <= x1; ++x)
        {
            const double v = envelopeCurveValue(static_cast<std::uint32_t>(std::max(0, x - a)),
                                                static_cast<std::uint32_t>(inner), s, e, k);
            const float y = c->valueToY(static_cast<float>(v));
            if (x == x0)
                curvePath.startNewSubPath(static_cast<float>(x), y);
            else
                curvePath.lineTo(static_cast<float>(x), y);
        }
    }
    else
    {
        curvePath.startNewSubPath(static_cast<float>(a), static_cast<float>(static_cast<int>(c->valueToY(s))));
        curvePath.lineTo(static_cast<float>(W - a), static_cast<float>(static_cast<int>(c->valueToY(e))));
    }
    juce::PathStrokeType(hitThickness()).createStrokedPath(hitPath, curvePath, juce::AffineTransform(), 1.0f);
}

bool MultiEnvelopeViewSegment::hitTest(int x, int y)
{
    // A hit test can arrive before any paint after refresh, so the path is built here on demand
    // over the full width.
    if (hitPath.isEmpty())
        buildPaths(0, getWidth());
    return hitPath.contains(static_cast<float>(x), static_cast<float>(y), 1.0f);
}

void MultiEnvelopeViewSegment::paint(juce::Graphics& g)
{
    const juce::Rectangle<int> clip = g.getClipBounds();
    const juce::Rectangle<float> bounds = curvePath.getBounds();
    // The cached curve is reused only if it spans the clip horizontally. The path starts at the
    // margin, so a clip that reaches into the margins rebuilds it.
    if (curvePath.isEmpty() || static_cast<float>(clip.getX()) < bounds.getX() ||
        static_cast<float>(clip.getRight()) > bounds.getRight())
        buildPaths(clip.getX(), clip.getWidth());
    const bool over = isMouseOver();
    const juce::Colour colour =
        baseColour(*this, findColour(MultiEnvelopeView::lineColourId), hasKeyboardFocus(false), over, isMouseButtonDown());
    g.setColour(colour);
    g.strokePath(curvePath, juce::PathStrokeType(strokeThickness(over)));
}

void MultiEnvelopeViewSegment::mouseDown(const juce::MouseEvent& e)
{
    fineAnchor = 0.0f;
    MultiEnvelopeViewContent* c = content();
    if (c == nullptr)
        return;
    // The reset comes before the start value is recorded, so a drag that continues from an alt
    // click bends away from the straight line instead of the old curve.
    const auto* point = c->pointAt(index);
    if (e.mods.isAltDown() && point != nullptr && point->curveEditable)
        c->setPointCurve(index, 0.0f, true);
    dragStartCurve = CheckedValue<float>{c->getPointCurve(index), true};
}

void MultiEnvelopeViewSegment::mouseDrag(const juce::MouseEvent& e)
{
    MultiEnvelopeViewContent* c = content();
    if (c == nullptr || !dragStartCurve.valid)
        return;
    const auto* point = c->pointAt(index);
    if (point == nullptr || !point->curveEditable || getHeight() <= 0)
        return;
    // Drag distance in segment heights, positive downwards.
    float d = static_cast<float>(e.getDistanceFromDragStartY()) / static_cast<float>(getHeight());
    // Without shift the anchor follows the mouse; with shift only the movement since the anchor is
    // reduced to a tenth, so pressing shift causes no jump. With the anchor at 0.5 and the mouse
    // at 0.7, d becomes 0.52.
    if (e.mods.isShiftDown())
        d = fineAnchor + (d - fineAnchor) * 0.1f;
    else
        fineAnchor = d;
    const float s = c->getPointLevel(index - 1);
    const float en = c->getPointLevel(index);
    // Between equal levels a curve has no visible effect, so there is nothing to drag.
    if (s == en)
        return;
    // atanh spreads the range -1 to 1 over the whole number line, so the drag slows down towards
    // the limits instead of hitting them. The sign depends on the direction of the segment so that
    // the line follows the mouse: dragging down half a height from a straight line gives about
    // 0.46 when rising and -0.46 when falling.
    const double start = std::atanh(static_cast<double>(dragStartCurve.value));
    const double u = s > en ? start - d : start + d;
    double curve = std::tanh(u);
    // atanh has no value for a stored curve outside -1 to 1; NaN would pass through clamp
    // unchanged, so it is replaced first.
    if (std::isnan(curve))
        curve = -0.9999;
    curve = std::clamp(curve, -0.9999, 0.9999);
    c->setPointCurve(index, static_cast<float>(curve), true);
}

void MultiEnvelopeViewSegment::mouseUp(const juce::MouseEvent&)
{
    if (MultiEnvelopeViewContent* c = content())
        c->clearValueLabel();
}

void MultiEnvelopeViewSegment::mouseDoubleClick(const juce::MouseEvent& e)
{
    MultiEnvelopeViewContent* c = content();
    // A negative x has to be refused here because it is converted to an unsigned pixel below.
    if (c == nullptr || !c->isFreeEditing() || e.mods.isRightButtonDown() || e.x < 0 || getWidth() <= 0)
        return;
    const int W = getWidth();
    const float T = c->getPointTime(index);
    const double level = envelopeCurveValue(static_cast<std::uint32_t>(e.x), static_cast<std::uint32_t>(W),
                                            c->getPointLevel(index - 1), c->getPointLevel(index),
                                            c->getPointCurve(index));
    // The new point takes the level the curve has at the click, and its offset is measured from
    // the start of the segment: x = 100 of 400 pixels in a segment lasting 2 gives 0.5.
    c->insertPoint(index, static_cast<float>(e.x) * T / static_cast<float>(W), static_cast<float>(level));
}

// ----- handle ------------------------------------------------------------------------------------------

MultiEnvelopeViewHandle::MultiEnvelopeViewHandle(int pointIndex, bool sustain) : sustainPoint(sustain), index(pointIndex)
{
    setName("MultiEnvelopeViewHandle");
    setTooltip("Drag handle to move point, Shift = Fine, Ctrl = Vertical lock, Alt = Horizontal lock, Shift + "
               "Ctrl = Invert absolute/relative edition");
    setRepaintsOnMouseActivity(true);
}

MultiEnvelopeViewHandle::~MultiEnvelopeViewHandle()
{
    // The text editor is a child of another component and has this handle as its listener, so it
    // must go before the handle does.
    closeEditor();
}

MultiEnvelopeViewContent* MultiEnvelopeViewHandle::content() const
{
    return findParentComponentOfClass<MultiEnvelopeViewContent>();
}

// The disc has the margin as its radius and the clickable circle twice that. Both depend on the
// level and the size, so this has to run when either changes.
void MultiEnvelopeViewHandle::refresh()
{
    MultiEnvelopeViewContent* c = content();
    const float a = c != nullptr ? static_cast<float>(c->getMargin()) : 3.0f;
    const float y0 = c != nullptr ? c->valueToY(c->getPointLevel(index)) : 0.0f;
    const float cx = static_cast<float>(getWidth()) / 2.0f;
    discPath.clear();
    discPath.addEllipse(cx - a, y0 - a, 2.0f * a, 2.0f * a);
    hitPath.clear();
    hitPath.addEllipse(cx - 2.0f * a, y0 - 2.0f * a, 4.0f * a, 4.0f * a);
    repaint();
}

void MultiEnvelopeViewHandle::resized()
{
    refresh();
}

bool MultiEnvelopeViewHandle::hitTest(int x, int y)
{
    // Only the circle takes the mouse; elsewhere in the handle's bounds clicks fall through to the
    // components behind it.
    return hitPath.contains(static_cast<float>(x), static_cast<float>(y), 1.0f);
}

int MultiEnvelopeViewHandle::discColourId() const
{
    MultiEnvelopeViewContent* c = content();
    // A point that is both loop start and loop end shows the start colour.
    if (c != nullptr && c->isLoopStart(index))
        return loopStartColourId;
    if (c != nullptr && c->isLoopEnd(index))
        return loopEndColourId;
    return pointColourId;
}

void MultiEnvelopeViewHandle::paint(juce::Graphics& g)
{
    MultiEnvelopeViewContent* c = content();
    const float a = c != nullptr ? static_cast<float>(c->getMargin()) : 3.0f;
    const float y0 = c != nullptr ? c->valueToY(c->getPointLevel(index)) : 0.0f;
    const float cx = static_cast<float>(getWidth()) / 2.0f;
    const bool over = isMouseOver() && interactive;
    const juce::Colour base = baseColour(*this, findColour(discColourId()), true, over, isMouseButtonDown() && interactive);
    g.setGradientFill(juce::ColourGradient(base, 0.0f, y0 - a, base.darker(0.4f), 0.0f, y0 + a, false));
    g.fillPath(discPath);
    g.setColour(juce::Colours::black.withAlpha(0.25f));
    g.strokePath(discPath, juce::PathStrokeType(1.0f));
    if (over)
    {
        g.setColour(base);
        // The hover ring is drawn one pixel inside the clickable circle, so its stroke stays
        // within the area it marks.
        g.drawEllipse(cx - 2.0f * a + 1.0f, y0 - 2.0f * a + 1.0f, 4.0f * a - 2.0f, 4.0f * a - 2.0f, 1.5f);
    }
}

void MultiEnvelopeViewHandle::mouseDown(const juce::MouseEvent& e)
{
    if (!interactive)
        return;
    MultiEnvelopeViewContent* c = content();
    if (c == nullptr)
        return;
    const bool free = c->isFreeEditing();
    if (e.mods.isRightButtonDown())
    {
        if (e.mods.isShiftDown())
        {
            if (free)
            {
                // Returns straight after the removal, since this handle stands for the point that
                // has just been removed.
                c->removePoint(index, true);
                return;
            }
        }
        else
        {
            juce::PopupMenu menu;
            if (free)
            {
                menu.addItem(1, "Remove point (shift + right click)");
                menu.addSeparator();
                // The two conditions keep the loop start at or before the loop end. With a loop
                // from 2 to 4, point 3 offers both entries and point 5 only the loop end.
                if (c->isLooping() && index <= c->getLoopEnd())
                    menu.addItem(2, "Set as loop start");
                if (c->isLooping() && index >= c->getLoopStart())
                    menu.addItem(3, "Set as loop end");
            }
            // The result may arrive after the items have been rebuilt, so the callback holds a
            // checked pointer to the content and a copy of the index, and never touches this
            // handle.
            juce::Component::SafePointer<MultiEnvelopeViewContent> safe(c);
            const int point = index;
            showMenu(menu,
                     juce::PopupMenu::Options().withTargetComponent(this).withTargetScreenArea(
                         juce::Rectangle<int>(e.getScreenX(), e.getScreenY(), 1, 1)),
                     [safe, point](int result) {
                         if (safe == nullptr)
                             return;
                         if (result == 1)
                             safe->removePoint(point, true);
                         else if (result == 2)
                             safe->setLoopStart(point);
                         else if (result == 3)
                             safe->setLoopEnd(point);
                     });
        }
    }
    else
    {
        dragStartTime = CheckedValue<float>{c->getPointTime(index), true};
        int mode = c->getSegmentMode();
        // Ctrl and shift together swap the two modes for this drag only.
        if (e.mods.isCtrlDown() && e.mods.isShiftDown())
            mode = mode == 1 ? 0 : 1;
        // In mode 0 the next point gives or takes the time this one gains or loses, so everything
        // after it stays in place. The last point has no neighbour, and the invalid value lets it
        // move freely.
        if (mode == 0 && c->pointAt(index + 1) != nullptr)
            dragNextTime = CheckedValue<float>{c->getPointTime(index + 1), true};
        else
            dragNextTime = CheckedValue<float>{};
        // Point times are lengths counted from the previous point, so the absolute start of the
        // segment is kept for snapping.
        dragSegmentStart = CheckedValue<float>{index > 0 ? c->getPointEndTime(index - 1) : 0.0f, true};
        dragStartLevel = CheckedValue<float>{c->getPointLevel(index), true};
        // The scale is frozen at the press, so a change of layout during the drag does not alter
        // how far the point moves per pixel.
        dragTimePerPixel = CheckedValue<float>{c->getTimePerPixel(), true};
    }
    const auto* point = c->pointAt(index);
    if (e.mods.isShiftDown() && !e.mods.isCtrlDown())
        setMouseCursor(juce::MouseCursor::NoCursor);
    else if (e.mods.isCtrlDown() && !e.mods.isShiftDown() && point != nullptr && point->levelEditable)
        setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    else if (e.mods.isAltDown())
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
}

void MultiEnvelopeViewHandle::mouseDrag(const juce::MouseEvent& e)
{
    if (!interactive || e.mods.isRightButtonDown())
        return;
    MultiEnvelopeViewContent* c = content();
    if (c == nullptr)
        return;
    // The earlier state is restored at the end rather than cleared, so an enclosing internal edit
    // remains marked.
    const bool wasInternal = c->isInternalEdit();
    c->setInternalEdit(true);
    const bool shift = e.mods.isShiftDown();
    const bool ctrl = e.mods.isCtrlDown();
    // Shift alone means fine movement; together with ctrl it selects the other mode and the
    // movement stays at full speed.
    const float scale = shift && !ctrl ? 0.1f : 1.0f;
    const auto* point = c->pointAt(index);
    const int a = c->getMargin();
    if (point != nullptr && point->levelEditable && !e.mods.isAltDown() && dragStartLevel.valid &&
        getHeight() - 2 * a > 0)
    {
        const float dy = static_cast<float>(e.getDistanceFromDragStartY());
        // The height without the margins stands for a level change of 1. With 100 usable pixels,
        // dragging up 25 from 0.5 gives 0.75, or 0.525 with shift.
        float level = dragStartLevel.value - dy * scale / static_cast<float>(getHeight() - 2 * a);
        level = c->isBipolar() ? std::clamp(level, -1.0f, 1.0f) : std::clamp(level, 0.0f, 1.0f);
        c->setPointLevel(index, level, true);
    }
    if (!(ctrl && !shift) && dragStartTime.valid && dragSegmentStart.valid && dragTimePerPixel.valid)
    {
        const float dx = static_cast<float>(e.getDistanceFromDragStartX());
        // Snapping works on absolute time, so the segment start is added before it and subtracted
        // after it. With a start of 1.0 and a length of 0.5, moving by 0.1 passes 1.6 to snapTime;
        // a result of 1.5 leaves the length at 0.5.
        const float t = c->snapTime(dragSegmentStart.value + dragStartTime.value + dx * dragTimePerPixel.value * scale);
        float newTime = t - dragSegmentStart.value;
        if (dragNextTime.valid)
        {
            // The sum of both lengths stays constant: with 0.5 and 0.3, a new length of 0.6 leaves
            // 0.2 for the next point, and 1.0 is limited to 0.8. Only the dragged point asks for
            // the label.
            const float total = dragStartTime.value + dragNextTime.value;
            newTime = std::clamp(newTime, 0.0f, total);
            c->setPointTime(index, newTime, true, true);
            c->setPointTime(index + 1, total - newTime, true, false);
        }
        else
            c->setPointTime(index, std::max(newTime, 0.0f), true, true);
    }
    c->setInternalEdit(wasInternal);
}

void MultiEnvelopeViewHandle::mouseUp(const juce::MouseEvent&)
{
    if (!interactive)
        return;
    setMouseCursor(juce::MouseCursor::NormalCursor);
    if (MultiEnvelopeViewContent* c = content())
        c->clearValueLabel();
}

void MultiEnvelopeViewHandle::mouseDoubleClick(const juce::MouseEvent& e)
{
    MultiEnvelopeViewContent* c = content();
    const auto* point = c != nullptr ? c->pointAt(index) : nullptr;
    if (point == nullptr || !point->levelEditable)
        return;
    // At most one editor belongs to a handle, so one still open is removed first.
    closeEditor();
    auto* editor = new juce::TextEditor("EditTextBox");
    valueEditor = editor;
    editor->addListener(this);
    editor->setMultiLine(false, true);
    editor->setSelectAllWhenFocused(true);
    editor->setInputRestrictions(0, "0123456789.-+eE");
    // While a component is modal, JUCE blocks input to components outside it, so the editor has to
    // be placed inside the modal one to be usable.
    juce::Component* parent = juce::Component::getCurrentlyModalComponent();
    if (parent == nullptr)
        parent = getTopLevelComponent();
    parent->addAndMakeVisible(editor);
    editor->setText(juce::String(point->level), false);
    const juce::Font font = editor->getFont();
    const int width = std::max(80, font.getStringWidth(editor->getText()));
    const int height = static_cast<int>(std::ceil(font.getHeight())) + 4;
    const juce::Point<int> centre = parent->getLocalPoint(this, e.getMouseDownPosition());
    editor->setBounds(centre.x - width / 2, centre.y - height / 2, width, height);
    editor->grabKeyboardFocus();
}

void MultiEnvelopeViewHandle::closeEditor()
{
    if (juce::TextEditor* editor = valueEditor.getComponent())
    {
        // The pointer is cleared and the listener removed before the deletion, so a focus callback
        // caused by it cannot come back to this editor.
        valueEditor = nullptr;
        editor->removeListener(this);
        delete editor;
    }
}

void MultiEnvelopeViewHandle::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    if (valueEditor.getComponent() != &editor)
        return;
    MultiEnvelopeViewContent* c = content();
    if (c != nullptr)
    {
        // Text without a leading number reads as 0, and a number too large for a float is also
        // replaced by 0 before the range is applied, so 1.7 becomes 1.
        float level = editor.getText().getFloatValue();
        if (!std::isfinite(level))
            level = 0.0f;
        level = c->isBipolar() ? std::clamp(level, -1.0f, 1.0f) : std::clamp(level, 0.0f, 1.0f);
        c->setPointLevel(index, level, true);
        c->clearValueLabel();
    }
    // This callback runs inside the editor, so deleting it here would destroy an object still in
    // use. It is hidden now and deleted from the message loop, provided the handle still exists.
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<MultiEnvelopeViewHandle>(this)] {
        if (safe != nullptr)
            safe->closeEditor();
    });
    editor.setVisible(false);
}

// Closes the editor without writing the level. Hiding it may also cause a focus loss that queues
// another close, which does nothing once the pointer is cleared.
void MultiEnvelopeViewHandle::textEditorEscapeKeyPressed(juce::TextEditor& editor)
{
    if (valueEditor.getComponent() != &editor)
        return;
    editor.setVisible(false);
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<MultiEnvelopeViewHandle>(this)] {
        if (safe != nullptr)
            safe->closeEditor();
    });
}

void MultiEnvelopeViewHandle::textEditorFocusLost(juce::TextEditor& editor)
{
    // Clicking elsewhere discards the typed text; only the return key applies it.
    textEditorEscapeKeyPressed(editor);
}

} // namespace zeq
