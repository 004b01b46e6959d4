/*
 * Draws the plug-in's buttons, each call painting one asset in one state into a Graphics context.
 * The painters that take an Asset read its size, variant and state numbers, turn these into flags
 * such as lit and hovered, and choose colours from the flags and the product's accent. Most
 * pictures are layered from back to front: first the key with its shadow, then a glow if lit, then
 * the icon or label, so the order of calls decides what covers what. Nothing is remembered between
 * calls; the only shared data are two constant greys, so a picture depends on its arguments alone.
 */
#include "tools/assetgen/Painters.h"

namespace zeq::assets
{

namespace
{

// These two greys colour unlit icons and also the unlit lettering of the A/B, head and pre/post
// buttons, so a change here shows on all of them.
const juce::Colour iconOff(0xff9c9ea5);
const juce::Colour iconOffOver(0xffc9cbd0);

// Together with isOver this splits the four SwitchState values into two independent flags. A
// number outside the enum matches neither test and is drawn as off and not hovered.
bool isOn(int state)
{
    return state == static_cast<int>(SwitchState::On) || state == static_cast<int>(SwitchState::OnOver);
}

bool isOver(int state)
{
    return state == static_cast<int>(SwitchState::OffOver) || state == static_cast<int>(SwitchState::OnOver);
}

// The graphite key every square and round switch is made of.
void paintKey(juce::Graphics& g, juce::Rectangle<float> r, bool round, bool on, bool over, juce::Colour accent)
{
    // The radius of a round key comes from the width alone, so callers must pass a square to get a
    // circle. A square key 24 high would get 24 * 0.22 = 5.28, which the cap brings down to 4;
    // below about 18 high the corner shrinks with the key.
    juce::Path key;
    const float corner = round ? r.getWidth() * 0.5f : juce::jmin(4.0f, r.getHeight() * 0.22f);
    key.addRoundedRectangle(r, corner);
    // The shadow goes down first so that the key covers all but its edge. A lit key drops its
    // shadow by 0.4 instead of 1, which makes it look pushed in.
    drawSoftShadow(g, key, juce::Colour(0x60000000), 1.6f, {0.0f, on ? 0.4f : 1.0f});

    auto top = juce::Colour(0xff48494f);
    auto bottom = juce::Colour(0xff1c1d20);
    // Swapping the ends puts the dark colour on top, so the lit key reads as pressed. The commas
    // keep all three assignments under the if; splitting them into separate statements needs
    // braces.
    if (on)
        std::swap(top, bottom), top = top.brighter(0.05f), bottom = bottom.brighter(0.25f);
    // Hover comes after the swap so that it lightens whichever colours the key ended up with, lit
    // or not.
    if (over)
        top = top.brighter(0.25f), bottom = bottom.brighter(0.2f);
    g.setGradientFill(juce::ColourGradient(top, 0.0f, r.getY(), bottom, 0.0f, r.getBottom(), false));
    g.fillPath(key);

    if (on)
    {
        // A rim of light from the lit key.
        g.setColour(accent.withAlpha(over ? 0.75f : 0.55f));
        g.drawRoundedRectangle(r.reduced(0.6f), corner, 1.0f);
    }
    else
    {
        // The unlit rim is a faint white bevel. It is trimmed a little at the bottom so that it
        // does not run into the dark outline drawn next.
        g.setColour(juce::Colour(over ? 0x40ffffff : 0x26ffffff));
        g.drawRoundedRectangle(r.reduced(0.8f).withTrimmedBottom(0.6f), corner, 0.8f);
    }
    // The dark outline is drawn last, on the exact edge of the key, so it stays crisp over both
    // the fill and the rim.
    g.setColour(juce::Colour(0xc0000000));
    g.drawRoundedRectangle(r, corner, 0.7f);
}

juce::Colour iconColour(bool on, bool over, juce::Colour accent)
{
    // A lit icon is lightened beyond the plain accent so that it stands out from the glow, which
    // uses the accent itself.
    if (on)
        return over ? accent.brighter(0.9f) : accent.brighter(0.6f);
    return over ? iconOffOver : iconOff;
}

// A glow behind a lit icon.
void paintGlow(juce::Graphics& g, juce::Rectangle<float> r, juce::Colour accent)
{
    const auto c = r.getCentre();
    // The gradient is radial: its second point, half a width from the centre, sets the radius at
    // which the glow has faded to nothing. For a square area that is exactly the ellipse's edge,
    // so no rim shows. An area taller than it is wide would already be transparent before its top
    // and bottom.
    g.setGradientFill(juce::ColourGradient(accent.withAlpha(0.35f), c.x, c.y, accent.withAlpha(0.0f),
                                           c.x + r.getWidth() * 0.5f, c.y, true));
    g.fillEllipse(r);
}

// A section switch: a lamp and the section's title.
void paintTitleSwitch(juce::Graphics& g, const PaintContext& ctx, const Asset& a, const juce::String& title)
{
    const bool on = isOn(a.state);
    const bool over = isOver(a.state);
    const float h = static_cast<float>(a.height);
    drawLamp(g, {8.0f, h * 0.5f}, 3.6f, ctx.accent().brighter(0.3f), on);
    // Hover raises contrast in both cases: lit text gets brighter, unlit text gets darker.
    const auto text = on ? (over ? palette::ink.brighter(0.4f) : palette::ink)
                         : (over ? palette::printed.darker(0.4f) : palette::printed.brighter(0.1f));
    // The largest size up to 11.5 at which the title fits its switch.
    const float room = static_cast<float>(a.width) - 19.0f;
    // The font is measured with the same 0.1 spacing that drawLabel is given below, and the two
    // must stay equal or the fit is wrong. The room is the width less 17 for the lamp and 2 at the
    // right, so a switch 120 wide leaves 101. Steps of 0.25 end at 7, and a title still too wide
    // there is drawn at 7 anyway.
    float size = 11.5f;
    while (size > 7.0f && ctx.font(size, 0.1f, true).getStringWidthFloat(title) > room)
        size -= 0.25f;
    drawLabel(g, ctx, title, {17.0f, 0.0f, static_cast<float>(a.width) - 17.0f, h}, size, text,
              juce::Justification::centredLeft, 0.1f);
    // Hover also underlines the title, from the text's left edge to 2 short of the right edge, in
    // a faint tint of the text's own colour.
    if (over)
    {
        g.setColour(text.withAlpha(0.35f));
        g.fillRect(juce::Rectangle<float>(17.0f, h - 2.0f, static_cast<float>(a.width) - 19.0f, 1.0f));
    }
}

void paintLfoSettings(juce::Graphics& g, const PaintContext& ctx, const Asset& a)
{
    const bool on = isOn(a.state);
    const bool over = isOver(a.state);
    const auto r = juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(a.width), static_cast<float>(a.height))
                       .reduced(0.5f, 1.0f);
    paintKey(g, r, false, on, over, ctx.accent());
    // The window the shape display draws into (13, 6, 64 x 18).
    const auto window = juce::Rectangle<float>(12.0f, 5.0f, 66.0f, 20.0f);
    // The dark window is one unit larger on each side than the area the display fills: 12 to 78
    // across against 13 to 77, and 5 to 25 down against 6 to 24. These are fixed positions that do
    // not follow the asset's size, so they must move together with the display's.
    g.setColour(juce::Colour(0xff151619));
    g.fillRoundedRectangle(window, 2.5f);
    g.setColour(juce::Colour(0x30ffffff));
    // A light line just under the window, at y = 25 and from x = 14 to 76, makes the window look
    // sunk into the key. It stops short of the rounded corners.
    g.drawHorizontalLine(static_cast<int>(window.getBottom()), window.getX() + 2.0f, window.getRight() - 2.0f);
    drawLamp(g, {6.0f, r.getCentreY()}, 2.2f, ctx.accent().brighter(0.3f), on);
    // The icon starts 2 units right of the window and ends at x = 98, so the asset has to be at
    // least that wide to show it whole.
    const auto iconArea = juce::Rectangle<float>(80.0f, 6.0f, 18.0f, 18.0f);
    if (on)
        paintGlow(g, iconArea.expanded(4.0f), ctx.accent());
    paintIcon(g, Icon::LfoSettings, iconArea, iconColour(on, over, ctx.accent()), on);
}

void paintPowerSwitch(juce::Graphics& g, const PaintContext& ctx, const Asset& a)
{
    const bool on = isOn(a.state);
    const bool over = isOver(a.state);
    const auto r = juce::Rectangle<float>(static_cast<float>(a.width), static_cast<float>(a.height)).reduced(1.0f);
    // The key is a square built from the width, as a round key needs, and centred vertically. The
    // picture must therefore be at least as high as it is wide, or the circle is cut at top and
    // bottom.
    paintKey(g, r.withSizeKeepingCentre(r.getWidth(), r.getWidth()), true, on, over, ctx.accent());
    // The inset is a share of the width: a picture 26 wide gives a key of 24, an inset of 5.76 and
    // an icon 12.48 across.
    const auto iconArea = r.withSizeKeepingCentre(r.getWidth(), r.getWidth()).reduced(r.getWidth() * 0.24f);
    if (on)
        paintGlow(g, iconArea.expanded(5.0f), ctx.accent());
    paintIcon(g, Icon::Power, iconArea, iconColour(on, over, ctx.accent()), on);
}

} // namespace

// Draws one icon scaled into r. Shapes are mostly given as fractions of r through px, with y
// growing downwards, and each case fills or strokes its own path. The colour is set once up front,
// so a case that needs a paler tint changes it only after its full-strength parts. The on flag
// alters just the Expand icon; for the others the lit look comes from the colour passed in.
void paintIcon(juce::Graphics& g, Icon icon, juce::Rectangle<float> r, juce::Colour colour, bool on)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    auto px = [&](float fx, float fy) { return juce::Point<float>(x + fx * w, y + fy * h); };
    // Strokes grow with the icon but never go below 1.2, which takes effect under about 11 units
    // of width and keeps small icons legible.
    const float stroke = juce::jmax(1.2f, w * 0.11f);
    const juce::PathStrokeType line(stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour(colour);
    juce::Path p;

    switch (icon)
    {
    case Icon::Expand:
    {
        // A chevron pointing where the tape settings go.
        const float dir = on ? -1.0f : 1.0f;
        // Draws two stacked chevrons, pointing down when off and up when on. With dir = 1 the
        // centres are at 0.37 and 0.63, and each tip lies 0.28 below its ends; dir = -1 mirrors
        // this.
        for (int i = 0; i < 2; ++i)
        {
            const float cy = 0.5f + dir * (static_cast<float>(i) * 0.26f - 0.13f);
            p.startNewSubPath(px(0.18f, cy - dir * 0.14f));
            p.lineTo(px(0.5f, cy + dir * 0.14f));
            p.lineTo(px(0.82f, cy - dir * 0.14f));
        }
        g.strokePath(p, line);
        break;
    }
    case Icon::Sync:
    {
        // Two arrows chasing each other round a circle.
        const auto c = r.getCentre();
        const float rad = w * 0.36f;
        for (int i = 0; i < 2; ++i)
        {
            // Angles run clockwise from twelve o'clock. The arcs cover 0.12 to 0.84 pi and 1.12 to
            // 1.84 pi, which leaves two equal gaps of 0.28 pi for the arrowheads.
            const float a0 = juce::MathConstants<float>::pi * (static_cast<float>(i) + 0.12f);
            const float a1 = a0 + juce::MathConstants<float>::pi * 0.72f;
            juce::Path arc;
            arc.addCentredArc(c.x, c.y, rad, rad, 0.0f, a0, a1, true);
            g.strokePath(arc, juce::PathStrokeType(stroke * 0.9f, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
            const auto tip = c.getPointOnCircumference(rad, a1);
            // A second point 0.55 radians back along the arc gives the arrowhead its direction.
            // Dividing the difference by its length makes a unit vector, so the head's size
            // depends only on w.
            const auto back = c.getPointOnCircumference(rad, a1 - 0.55f);
            const auto dirv = (tip - back) / tip.getDistanceFrom(back);
            const juce::Point<float> normal(-dirv.y, dirv.x);
            juce::Path head;
            head.addTriangle(tip + dirv * (w * 0.16f), tip + normal * (w * 0.15f), tip - normal * (w * 0.15f));
            g.fillPath(head);
        }
        break;
    }
    case Icon::Waveform:
    {
        // A sine whose peaks flatten: the tape's saturation.
        for (int i = 0; i <= 40; ++i)
        {
            const float t = static_cast<float>(i) / 40.0f;
            // Dividing by tanh(2.2) brings the peaks back to exactly 1, so the drive can be
            // changed without altering the icon's height. Where the sine is 0.5 the curve is
            // already at about 0.82, which gives the flat tops. The sign is flipped in the next
            // line because y grows downwards.
            const float v = std::tanh(2.2f * std::sin(t * juce::MathConstants<float>::twoPi)) / std::tanh(2.2f);
            const auto pt = px(0.1f + 0.8f * t, 0.5f - 0.32f * v);
            i == 0 ? p.startNewSubPath(pt) : p.lineTo(pt);
        }
        g.strokePath(p, juce::PathStrokeType(stroke * 0.85f, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
        break;
    }
    case Icon::Response:
    {
        // A low-cut response over a flat top, with its axis.
        p.startNewSubPath(px(0.1f, 0.82f));
        p.cubicTo(px(0.3f, 0.82f), px(0.33f, 0.3f), px(0.52f, 0.3f));
        p.lineTo(px(0.9f, 0.3f));
        g.strokePath(p, juce::PathStrokeType(stroke * 0.85f, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
        // The axis is drawn after the curve because the paler colour set here stays in force for
        // whatever follows. Its thickness is a fixed 0.8, whatever the icon's size.
        g.setColour(colour.withMultipliedAlpha(0.5f));
        g.fillRect(juce::Rectangle<float>(x + 0.1f * w, y + 0.86f * h, 0.8f * w, 0.8f));
        break;
    }
    case Icon::LowLatency:
    {
        // A lightning bolt: fast.
        p.startNewSubPath(px(0.58f, 0.08f));
        p.lineTo(px(0.26f, 0.56f));
        p.lineTo(px(0.48f, 0.56f));
        p.lineTo(px(0.4f, 0.92f));
        p.lineTo(px(0.76f, 0.42f));
        p.lineTo(px(0.54f, 0.42f));
        p.closeSubPath();
        g.fillPath(p);
        break;
    }
    case Icon::Gate:
    {
        // A gate: signal passes while open.
        p.startNewSubPath(px(0.08f, 0.72f));
        p.lineTo(px(0.3f, 0.72f));
        p.lineTo(px(0.3f, 0.28f));
        p.lineTo(px(0.7f, 0.28f));
        p.lineTo(px(0.7f, 0.72f));
        p.lineTo(px(0.92f, 0.72f));
        g.strokePath(p, juce::PathStrokeType(stroke * 0.9f, juce::PathStrokeType::mitered,
                                             juce::PathStrokeType::rounded));
        break;
    }
    case Icon::Unsync:
    {
        // Two random traces that part ways.
        const float a[] = {0.5f, 0.35f, 0.55f, 0.3f, 0.45f, 0.28f};
        const float b[] = {0.5f, 0.62f, 0.5f, 0.72f, 0.6f, 0.74f};
        // The second trace needs its own path because it is stroked in a paler colour. Both start
        // at 0.5 and move apart from there, so the values at index 0 must stay equal.
        juce::Path q;
        for (int i = 0; i < 6; ++i)
        {
            const float t = 0.1f + 0.8f * static_cast<float>(i) / 5.0f;
            i == 0 ? p.startNewSubPath(px(t, a[i])) : p.lineTo(px(t, a[i]));
            i == 0 ? q.startNewSubPath(px(t, b[i])) : q.lineTo(px(t, b[i]));
        }
        const juce::PathStrokeType thin(stroke * 0.75f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        g.strokePath(p, thin);
        g.setColour(colour.withMultipliedAlpha(0.7f));
        g.strokePath(q, thin);
        break;
    }
    case Icon::Link:
    {
        // Two chain links.
        const float lw = w * 0.42f, lh = h * 0.24f;
        juce::Path a, b;
        a.addRoundedRectangle(x + w * 0.12f, y + h * 0.5f - lh * 0.5f, lw, lh, lh * 0.5f);
        b.addRoundedRectangle(x + w * 0.46f, y + h * 0.5f - lh * 0.5f, lw, lh, lh * 0.5f);
        const juce::PathStrokeType ls(stroke * 0.6f);
        g.strokePath(a, ls, juce::AffineTransform::rotation(-0.5f, r.getCentreX(), r.getCentreY()));
        g.strokePath(b, ls, juce::AffineTransform::rotation(-0.5f, r.getCentreX(), r.getCentreY()));
        break;
    }
    case Icon::FeedbackComp:
    {
        // A loop with a level bar across it.
        const auto c = r.getCentre();
        // The loop leaves a gap of 0.8 radians around the top, from 0.3 before twelve o'clock to
        // 0.5 after it.
        p.addCentredArc(c.x, c.y, w * 0.32f, h * 0.3f, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.3f, true);
        g.strokePath(p, juce::PathStrokeType(stroke * 0.85f, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
        // This is the arc's starting point, worked out with the same radii and the same 0.5 angle,
        // measured clockwise from the top. If the arc's start or radii change, these have to
        // change too, or the arrowhead comes off the line.
        const auto tip = juce::Point<float>(c.x + w * 0.32f * std::sin(0.5f), c.y - h * 0.3f * std::cos(0.5f));
        juce::Path head;
        head.addTriangle(tip + juce::Point<float>(w * 0.14f, 0.0f), tip + juce::Point<float>(-w * 0.04f, -h * 0.13f),
                         tip + juce::Point<float>(-w * 0.04f, h * 0.13f));
        g.fillPath(head);
        g.fillRect(juce::Rectangle<float>(w * 0.3f, stroke * 0.8f).withCentre(c));
        break;
    }
    case Icon::PhaseInvert:
    {
        // The phase sign: a circle struck through.
        const auto c = r.getCentre();
        g.drawEllipse(juce::Rectangle<float>(w * 0.56f, h * 0.56f).withCentre(c), stroke * 0.8f);
        p.startNewSubPath(px(0.24f, 0.84f));
        p.lineTo(px(0.76f, 0.16f));
        g.strokePath(p, juce::PathStrokeType(stroke * 0.8f, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
        break;
    }
    case Icon::LfoSettings:
    {
        // Three faders: the shape settings.
        for (int i = 0; i < 3; ++i)
        {
            // The tracks stand at 0.22, 0.5 and 0.78 of the width, and the knobs sit at different
            // heights so that the faders look set rather than idle.
            const float fx = 0.22f + 0.28f * static_cast<float>(i);
            g.fillRect(juce::Rectangle<float>(x + fx * w - 0.5f, y + 0.12f * h, 1.0f, 0.76f * h));
            const float knob = (i == 1 ? 0.32f : (i == 0 ? 0.62f : 0.5f));
            g.fillRoundedRectangle(juce::Rectangle<float>(w * 0.2f, h * 0.13f).withCentre(px(fx, knob)), 1.0f);
        }
        break;
    }
    case Icon::PingPong:
    {
        // A ball bouncing between two walls.
        g.fillRect(juce::Rectangle<float>(x + 0.1f * w, y + 0.2f * h, stroke * 0.7f, 0.6f * h));
        g.fillRect(juce::Rectangle<float>(x + 0.9f * w - stroke * 0.7f, y + 0.2f * h, stroke * 0.7f, 0.6f * h));
        p.startNewSubPath(px(0.22f, 0.3f));
        p.lineTo(px(0.5f, 0.7f));
        p.lineTo(px(0.78f, 0.3f));
        g.strokePath(p, juce::PathStrokeType(stroke * 0.6f, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
        // The ball's height also uses w, so it stays round in an area that is not square. It sits
        // on the last point of the path, at the right wall.
        g.fillEllipse(juce::Rectangle<float>(w * 0.2f, w * 0.2f).withCentre(px(0.78f, 0.3f)));
        break;
    }
    case Icon::SnapFree:
    {
        // One shallow sine with no ticks stands for free movement, in contrast to the grid icons
        // below.
        for (int i = 0; i <= 24; ++i)
        {
            const float t = static_cast<float>(i) / 24.0f;
            const auto pt = px(0.12f + 0.76f * t, 0.5f - 0.14f * std::sin(t * juce::MathConstants<float>::twoPi));
            i == 0 ? p.startNewSubPath(pt) : p.lineTo(pt);
        }
        g.strokePath(p, juce::PathStrokeType(stroke * 0.8f, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
        break;
    }
    case Icon::SnapHalf:
    case Icon::SnapThird:
    {
        // Grid ticks: two or three per beat.
        const int n = icon == Icon::SnapHalf ? 2 : 3;
        g.fillRect(juce::Rectangle<float>(x + 0.1f * w, y + 0.62f * h, 0.8f * w, 1.0f));
        // There are n + 1 ticks because both ends of the beat get one. For thirds they fall at
        // 0.14, 0.38, 0.62 and 0.86. The end ticks start higher, at 0.3 instead of 0.42, and all
        // of them reach down to the base line at 0.62.
        for (int i = 0; i <= n; ++i)
        {
            const float fx = 0.14f + 0.72f * static_cast<float>(i) / static_cast<float>(n);
            const float top = (i == 0 || i == n) ? 0.3f : 0.42f;
            g.fillRect(juce::Rectangle<float>(x + fx * w - 0.6f, y + top * h, 1.2f, (0.62f - top) * h));
        }
        break;
    }
    case Icon::Power:
    {
        const auto c = r.getCentre();
        // The ring is open for 0.55 radians on either side of the top, which makes room for the
        // upright bar. The bar starts its own sub-path so that no line joins it to the ring.
        p.addCentredArc(c.x, c.y, w * 0.38f, h * 0.38f, 0.0f, 0.55f, juce::MathConstants<float>::twoPi - 0.55f, true);
        p.startNewSubPath(px(0.5f, 0.02f));
        p.lineTo(px(0.5f, 0.45f));
        g.strokePath(p, line);
        break;
    }
    case Icon::Burger:
    {
        // The bars are centred at 0.3, 0.5 and 0.7 of the height. Each is a fixed 2 units thick,
        // hence the shift up by 1.
        for (int i = 0; i < 3; ++i)
            g.fillRoundedRectangle(juce::Rectangle<float>(x + 0.22f * w, y + (0.3f + 0.2f * i) * h - 1.0f, 0.56f * w,
                                                          2.0f),
                                   1.0f);
        break;
    }
    case Icon::PrevArrow:
    case Icon::NextArrow:
    {
        // The sign d mirrors one chevron for both directions: for the next arrow x runs 0.34,
        // 0.66, 0.34, and for the previous one the reverse. The stroke is a fixed 1.8 and does not
        // scale with the icon.
        const float d = icon == Icon::PrevArrow ? -1.0f : 1.0f;
        p.startNewSubPath(px(0.5f - d * 0.16f, 0.36f));
        p.lineTo(px(0.5f + d * 0.16f, 0.5f));
        p.lineTo(px(0.5f - d * 0.16f, 0.64f));
        g.strokePath(p, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        break;
    }
    case Icon::TapeSim:
    case Icon::Compander:
    case Icon::Filtering:
    case Icon::Modulations:
        break; // title switches carry words, not icons
    }
}

// The asset's variant holds the Icon number and picks the layout. Title switches, the LFO settings
// and the power switch have painters of their own; every other value falls through to the common
// key with an icon. A new title switch needs a case here, since paintIcon draws nothing for those
// it already knows.
void paintSwitch(juce::Graphics& g, const PaintContext& ctx, const Asset& a)
{
    const auto icon = static_cast<Icon>(a.variant);
    switch (icon)
    {
    case Icon::TapeSim:
        return paintTitleSwitch(g, ctx, a, "TAPE SIMULATION");
    case Icon::Compander:
        return paintTitleSwitch(g, ctx, a, "NOISE REDUCTION");
    case Icon::Filtering:
        return paintTitleSwitch(g, ctx, a, "PLAYBACK FILTERING");
    case Icon::Modulations:
        return paintTitleSwitch(g, ctx, a, "TRANSPORT");
    case Icon::LfoSettings:
        return paintLfoSettings(g, ctx, a);
    case Icon::Power:
        return paintPowerSwitch(g, ctx, a);
    default:
        break;
    }

    const bool on = isOn(a.state);
    const bool over = isOver(a.state);
    const bool round = icon == Icon::Expand || icon == Icon::Link || icon == Icon::PhaseInvert;
    auto r = juce::Rectangle<float>(static_cast<float>(a.width), static_cast<float>(a.height)).reduced(1.0f);
    // The smaller side is used so that the circle fits the picture whichever way it is stretched,
    // and paintKey gets the square it needs.
    if (round)
        r = r.withSizeKeepingCentre(juce::jmin(r.getWidth(), r.getHeight()), juce::jmin(r.getWidth(), r.getHeight()));
    paintKey(g, r, round, on, over, ctx.accent());
    // With the usual inset of 0.2, a 24 unit square key holds an icon 14.4 across, and the glow,
    // widened by 4.8 on each side, covers the key exactly. The smaller insets give larger icons,
    // whose glow reaches slightly past the key.
    const float inset = icon == Icon::Link ? 0.14f : (icon == Icon::PhaseInvert ? 0.18f : 0.2f);
    const auto iconArea = r.reduced(r.getWidth() * inset, r.getHeight() * inset);
    if (on)
        paintGlow(g, iconArea.expanded(r.getWidth() * 0.2f), ctx.accent());
    paintIcon(g, icon, iconArea, iconColour(on, over, ctx.accent()), on);
}

void paintToggle(juce::Graphics& g, const PaintContext& ctx, const Asset& a)
{
    const auto icon = static_cast<Icon>(a.variant);
    // The state here is a plain 0 or 1 and not a SwitchState, so isOn does not apply. There is no
    // hover picture, which is why the key and icon colour below get false for it.
    const bool on = a.state == 1;
    const auto r = juce::Rectangle<float>(static_cast<float>(a.width), static_cast<float>(a.height));
    if (icon == Icon::Burger)
    {
        paintKey(g, r.reduced(1.0f, 1.0f), false, on, false, ctx.accent());
        paintIcon(g, icon, r.reduced(2.0f), iconColour(on, false, ctx.accent()), on);
        return;
    }
    // The preset arrows sit on a light field: dark grey, accent while pressed.
    paintIcon(g, icon, r, on ? ctx.accent() : juce::Colour(0xff919191), on);
}

void paintABButton(juce::Graphics& g, const PaintContext& ctx, const Asset& a)
{
    const auto r = juce::Rectangle<float>(static_cast<float>(a.width), static_cast<float>(a.height)).reduced(1.0f);
    // The key itself is always drawn unlit, because the two halves light up separately on top of
    // it.
    paintKey(g, r, false, false, false, ctx.accent());
    const auto left = r.withWidth(r.getWidth() * 0.5f);
    const auto right = left.withX(left.getRight());
    const auto lit = ctx.accent().brighter(0.7f);
    // Variant 1 lights A and 2 lights B; any other number leaves both dark. The asset's state is
    // not used.
    const bool aLit = a.variant == 1;
    const bool bLit = a.variant == 2;
    if (aLit)
        paintGlow(g, left.reduced(2.0f), ctx.accent());
    if (bLit)
        paintGlow(g, right.reduced(2.0f), ctx.accent());
    drawLabel(g, ctx, "A", left, 15.0f, aLit ? lit : iconOff, juce::Justification::centred, 0.0f);
    drawLabel(g, ctx, "B", right, 15.0f, bLit ? lit : iconOff, juce::Justification::centred, 0.0f);
    // A dark line and a faint light one directly to its right form an engraved groove between the
    // halves. They come last so that the glow does not wash over them.
    g.setColour(juce::Colour(0x60000000));
    g.fillRect(juce::Rectangle<float>(r.getCentreX() - 0.5f, r.getY() + 5.0f, 1.0f, r.getHeight() - 10.0f));
    g.setColour(juce::Colour(0x18ffffff));
    g.fillRect(juce::Rectangle<float>(r.getCentreX() + 0.5f, r.getY() + 5.0f, 1.0f, r.getHeight() - 10.0f));
}

void paintHeadSelect(juce::Graphics& g, const PaintContext& ctx, const Asset& a)
{
    const auto r = juce::Rectangle<float>(static_cast<float>(a.width), static_cast<float>(a.height)).reduced(0.5f);
    // The variant carries both the caption and the light. 0 is an unlit key with a dot, 1 to 4 are
    // lit keys showing their number, 5 is LAST unlit and 6 is LAST lit. The test for last has to
    // come first, since 5 and 6 are also above 0.
    const bool last = a.variant >= 5;
    const bool lit = last ? a.variant == 6 : a.variant > 0;
    juce::Path key;
    key.addRoundedRectangle(r, 2.0f);
    if (lit)
    {
        g.setGradientFill(juce::ColourGradient(ctx.accent().brighter(0.5f), 0.0f, r.getY(), ctx.accent(), 0.0f,
                                               r.getBottom(), false));
        g.fillPath(key);
        g.setColour(juce::Colour(0x80000000));
        g.strokePath(key, juce::PathStrokeType(0.6f));
    }
    else
    {
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3f4045), 0.0f, r.getY(), juce::Colour(0xff202124), 0.0f,
                                               r.getBottom(), false));
        g.fillPath(key);
        g.setColour(juce::Colour(0xa0000000));
        g.strokePath(key, juce::PathStrokeType(0.6f));
    }
    const juce::String text = last ? juce::String("LAST") : (a.variant > 0 ? juce::String(a.variant) : juce::String());
    if (text.isNotEmpty())
        drawLabel(g, ctx, text, r, last ? 8.5f : 10.0f, lit ? juce::Colours::white : iconOff,
                  juce::Justification::centred, last ? 0.06f : 0.0f);
    else
        g.setColour(iconOff.withAlpha(0.6f)), g.fillEllipse(juce::Rectangle<float>(2.4f, 2.4f).withCentre(r.getCentre()));
}

void paintPrePost(juce::Graphics& g, const PaintContext& ctx, const Asset& a)
{
    // Variant 1 selects the left side and anything else the right, so one side is always lit.
    // State 1 means hovered here, unlike the SwitchState numbers used by paintSwitch.
    const bool pre = a.variant == 1;
    const bool over = a.state == 1;
    const auto r = juce::Rectangle<float>(static_cast<float>(a.width), static_cast<float>(a.height)).reduced(1.0f);
    paintKey(g, r, false, false, over, ctx.accent());
    const auto left = r.withWidth(r.getWidth() * 0.5f).reduced(2.0f);
    // Both pads keep a margin of 2 to the key's edge and to its middle. For a key from 1 to 101
    // the left pad runs from 3 to 49 and the right from 53 to 99.
    const auto right = left.withX(r.getCentreX() + 2.0f);
    const auto litArea = pre ? left : right;
    g.setGradientFill(juce::ColourGradient(ctx.accent().brighter(over ? 0.45f : 0.25f), 0.0f, litArea.getY(),
                                           ctx.accent().darker(0.1f), 0.0f, litArea.getBottom(), false));
    g.fillRoundedRectangle(litArea, 2.5f);
    // The lit side has white text whether hovered or not; hover shows there in the pad's brighter
    // gradient, while the unlit caption changes its grey.
    drawLabel(g, ctx, "PRE TAPE", left, 9.5f, pre ? juce::Colours::white : (over ? iconOffOver : iconOff),
              juce::Justification::centred, 0.06f);
    drawLabel(g, ctx, "POST TAPE", right, 9.5f, pre ? (over ? iconOffOver : iconOff) : juce::Colours::white,
              juce::Justification::centred, 0.06f);
}

} // namespace zeq::assets
