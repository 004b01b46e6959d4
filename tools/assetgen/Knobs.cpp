/*
 * Draws rotary knobs and head sliders as vector shapes and renders a whole asset into one image.
 * renderAsset is the way in: it passes reels to renderReelStrip, and for the other kinds it stacks
 * the frames from top to bottom and sends each to the painter for its kind. The painters work in
 * logical pixels from (0, 0), and the clip and transform set for each frame map that space to its
 * slice of the image. Knobs and sliders also get a value from 0 to 1, which becomes an angle or a
 * thumb position.
 */
#include "tools/assetgen/Painters.h"

namespace zeq::assets
{

namespace
{

// JUCE measures these angles clockwise from twelve o'clock, so the sweep runs from -135 to +135
// degrees and a value of 0.5 points straight up.
constexpr float sweepStart = -0.75f * juce::MathConstants<float>::pi;
constexpr float sweepEnd = 0.75f * juce::MathConstants<float>::pi;

// lookFor fills this by position, so a field that is moved or added here must be moved or added in
// each of its return lists too.
struct KnobLook
{
    float arcRadius;    // of the value ring, as a share of the frame
    float arcWidth;     // of the value ring, logical pixels
    float bodyRadius;   // of the knob, as a share of the frame
    juce::Colour skirtTop, skirtBottom, capTop, capBottom, pointer;
    bool ticks;         // scale dots around the ring
};

// size is the shorter side of the frame in logical pixels, and only KnobSmall uses it, to thin its
// ring below 26. Widths are absolute while radii are shares, so a larger frame gets a larger ring
// but not a thicker one.
KnobLook lookFor(Art art, float size)
{
    switch (art)
    {
    case Art::KnobGrey:
        return {0.46f, 1.8f, 0.30f, juce::Colour(0xfff2f2f3), juce::Colour(0xff8f9095), juce::Colour(0xffe0e1e3),
                juce::Colour(0xffaeafb4), juce::Colour(0xff26272b), false};
    case Art::KnobTiny:
        return {0.46f, 1.4f, 0.31f, juce::Colour(0xff505157), juce::Colour(0xff141417), juce::Colour(0xff34353a),
                juce::Colour(0xff1d1e21), juce::Colour(0xffe8e8e8), false};
    case Art::KnobSmall:
        return {0.465f, size < 26.0f ? 1.8f : 2.0f, 0.32f, juce::Colour(0xff55565c), juce::Colour(0xff111113),
                juce::Colour(0xff333439), juce::Colour(0xff1a1b1e), juce::Colour(0xffeeeeee), false};
    // KnobLarge lands here, as would a kind without its own case; this is the only look with scale
    // dots.
    default:
        return {0.465f, 2.6f, 0.325f, juce::Colour(0xff56575d), juce::Colour(0xff0f0f11), juce::Colour(0xff35363b),
                juce::Colour(0xff18191c), juce::Colour(0xfff2f2f2), true};
    }
}

// The final true starts a new sub-path at the arc's first point, so no line is drawn from the
// origin to the arc.
juce::Path ring(juce::Point<float> c, float radius, float from, float to)
{
    juce::Path p;
    p.addCentredArc(c.x, c.y, radius, radius, 0.0f, from, to, true);
    return p;
}

} // namespace

void paintKnob(juce::Graphics& g, const PaintContext& ctx, const Asset& a, float value)
{
    const float size = static_cast<float>(juce::jmin(a.width, a.height));
    const KnobLook look = lookFor(a.art, size);
    const juce::Point<float> c(static_cast<float>(a.width) * 0.5f, static_cast<float>(a.height) * 0.5f);
    // A stroke straddles its path, so half the width is taken off to put the ring's outer edge
    // exactly at arcRadius. A large knob in a 60 pixel frame gets 60 * 0.465 - 1.3 = 26.6, with
    // the outer edge at 27.9.
    const float arcR = size * look.arcRadius - look.arcWidth * 0.5f;
    const float bodyR = size * look.bodyRadius;
    // Linear from value to angle: 0.25 gives -67.5 degrees. The lit ring and the pointer share
    // this angle, which keeps them in step.
    const float angle = sweepStart + (sweepEnd - sweepStart) * value;
    const auto accent = ctx.accent();

    // The value ring: an unlit groove, then the lit part with a faint glow.
    const juce::PathStrokeType groove(look.arcWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour(juce::Colour(0x2e000000));
    g.strokePath(ring(c, arcR, sweepStart, sweepEnd), groove);
    // At zero the groove stays wholly unlit, without a stray round cap at the start.
    if (value > 0.0f)
    {
        // The glow is 2.2 times as wide as the ring and goes down first, so the solid stroke
        // covers its middle and only a fringe of 0.6 arcWidth shows on either side.
        const auto lit = ring(c, arcR, sweepStart, angle);
        g.setColour(accent.withAlpha(0.22f));
        g.strokePath(lit, juce::PathStrokeType(look.arcWidth * 2.2f, juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
        g.setColour(accent.brighter(0.15f));
        g.strokePath(lit, groove);
    }
    if (look.ticks)
    {
        g.setColour(juce::Colour(0x55000000));
        // Eleven dots for ten equal steps, 27 degrees apart, with dot 5 at the top. They sit 1.5
        // ring widths inside the ring's centre line.
        for (int i = 0; i <= 10; ++i)
        {
            const float t = sweepStart + (sweepEnd - sweepStart) * static_cast<float>(i) / 10.0f;
            const auto p = c.getPointOnCircumference(arcR - look.arcWidth * 1.5f, t);
            g.fillEllipse(juce::Rectangle<float>(0.9f, 0.9f).withCentre(p));
        }
    }

    // Shadow, skirt, cap.
    juce::Path body;
    body.addEllipse(juce::Rectangle<float>(bodyR * 2.0f, bodyR * 2.0f).withCentre(c));
    // The shadow also fills the shape itself, so it has to come before the skirt that hides it.
    drawSoftShadow(g, body, juce::Colour(0x70000000), bodyR * 0.22f, {0.0f, bodyR * 0.12f});
    g.setGradientFill(juce::ColourGradient(look.skirtTop, 0.0f, c.y - bodyR, look.skirtBottom, 0.0f, c.y + bodyR, false));
    g.fillPath(body);

    const float capR = bodyR * 0.8f;
    const auto cap = juce::Rectangle<float>(capR * 2.0f, capR * 2.0f).withCentre(c);
    g.setGradientFill(juce::ColourGradient(look.capTop, 0.0f, cap.getY(), look.capBottom, 0.0f, cap.getBottom(), false));
    g.fillEllipse(cap);
    // A highlight on the cap's rim that fades out at the centre line, so the lower half gets none.
    // Insetting by 0.4 keeps the 0.8 stroke inside the cap's edge.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x38ffffff), 0.0f, cap.getY(), juce::Colour(0x00ffffff), 0.0f,
                                           c.y, false));
    g.drawEllipse(cap.reduced(0.4f), 0.8f);
    g.setColour(juce::Colour(0x80000000));
    g.drawEllipse(juce::Rectangle<float>(bodyR * 2.0f, bodyR * 2.0f).withCentre(c), 0.6f);

    // The pointer, from near the centre to the rim of the cap.
    const float pw = juce::jmax(1.2f, bodyR * 0.15f);
    juce::Path pointer;
    // Built around the origin and pointing up, which is angle 0. It spans 0.33 to 0.95 of bodyR,
    // so its tip passes the cap's edge at 0.8 and ends on the skirt.
    pointer.addRoundedRectangle(-pw * 0.5f, -bodyR * 0.95f, pw, bodyR * 0.62f, pw * 0.5f);
    g.setColour(look.pointer);
    // Rotation must come before translation: the pointer turns about the origin and is then
    // carried to the knob's centre.
    g.fillPath(pointer, juce::AffineTransform::rotation(angle).translated(c.x, c.y));
}

void paintHeadSlider(juce::Graphics& g, const PaintContext& ctx, const Asset& a, float value)
{
    // One colour per playback head, all from the product's accent.
    const juce::Colour heads[] = {ctx.accent(), ctx.accent().withRotatedHue(0.08f).brighter(0.2f),
                                  ctx.accent().withRotatedHue(-0.1f).brighter(0.1f),
                                  ctx.accent().withRotatedHue(0.18f).brighter(0.35f)};
    // Variants count from 1, and the clamp keeps the index within the array: 0 picks the first
    // colour and 9 the fourth.
    const auto colour = heads[juce::jlimit(1, 4, a.variant) - 1];
    const float w = static_cast<float>(a.width);
    const float h = static_cast<float>(a.height);
    const float thumbW = 9.0f;
    const auto track = juce::Rectangle<float>(1.0f, h * 0.5f - 2.5f, w - 2.0f, 5.0f);

    g.setGradientFill(juce::ColourGradient(juce::Colour(0x50000000), 0.0f, track.getY(), juce::Colour(0x25000000),
                                           0.0f, track.getBottom(), false));
    g.fillRoundedRectangle(track, 2.5f);
    g.setColour(juce::Colour(0x40ffffff));
    g.drawHorizontalLine(static_cast<int>(track.getBottom()), track.getX() + 2.0f, track.getRight() - 2.0f);

    // The centre of the thumb travels between half a thumb from either end, so the thumb never
    // leaves the frame. With w = 100 it goes from 4.5 to 95.5.
    const float x = thumbW * 0.5f + (w - thumbW) * value;
    if (x > track.getX() + 2.0f)
    {
        g.setColour(colour);
        // The fill stops half a pixel short of the thumb's centre, so its rounded end is hidden
        // once the thumb is drawn over it.
        g.fillRoundedRectangle(track.withRight(x).reduced(0.5f, 1.0f), 2.0f);
    }

    const auto thumb = juce::Rectangle<float>(thumbW, h - 2.0f).withCentre({x, h * 0.5f});
    juce::Path t;
    t.addRoundedRectangle(thumb, 2.0f);
    drawSoftShadow(g, t, juce::Colour(0x60000000), 1.5f, {0.0f, 0.8f});
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff4a4b51), 0.0f, thumb.getY(), juce::Colour(0xff17181b), 0.0f,
                                           thumb.getBottom(), false));
    g.fillPath(t);
    g.setColour(colour.brighter(0.4f));
    g.fillRect(juce::Rectangle<float>(1.2f, thumb.getHeight() - 5.0f).withCentre(thumb.getCentre()));
}

juce::Image renderAsset(const Asset& a, const PaintContext& ctx)
{
    // Reels leave before any image is made, because their strip is composed as a whole and not
    // frame by frame.
    if (a.art == Art::Reel)
        return renderReelStrip(a, ctx);
    const float s = ctx.scale;
    const int w = juce::roundToInt(static_cast<float>(a.width) * s);
    // The frame height is rounded once and the strip is a multiple of it, so each frame starts on
    // a whole pixel: a height of 30 at scale 2 puts frame 3 at row 180.
    const int fh = juce::roundToInt(static_cast<float>(a.height) * s);
    juce::Image image(juce::Image::ARGB, w, fh * a.frames, true);
    juce::Graphics g(image);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    for (int f = 0; f < a.frames; ++f)
    {
        // Restores clip and transform after each frame. Without it the clips would intersect to
        // nothing from the second frame on, and the scales would multiply.
        juce::Graphics::ScopedSaveState saved(g);
        // Set before the transform, so these are image pixels. It stops glows and shadows from
        // spilling into the neighbouring frames.
        g.reduceClipRegion(0, f * fh, w, fh);
        g.addTransform(juce::AffineTransform::scale(s).translated(0.0f, static_cast<float>(f * fh)));
        // Dividing by frames - 1 makes the last frame exactly 1: with 101 frames, frame 50 is 0.5.
        // A single frame gets 0 and avoids a division by zero.
        const float value = a.frames > 1 ? static_cast<float>(f) / static_cast<float>(a.frames - 1) : 0.0f;
        switch (a.art)
        {
        case Art::KnobLarge:
        case Art::KnobSmall:
        case Art::KnobGrey:
        case Art::KnobTiny:
            paintKnob(g, ctx, a, value);
            break;
        case Art::HeadSlider:
            paintHeadSlider(g, ctx, a, value);
            break;
        case Art::Reel:
            break; // renderReelStrip draws the whole strip
        case Art::Switch:
            paintSwitch(g, ctx, a);
            break;
        case Art::Toggle:
            paintToggle(g, ctx, a);
            break;
        case Art::ABButton:
            paintABButton(g, ctx, a);
            break;
        case Art::HeadSelect:
            paintHeadSelect(g, ctx, a);
            break;
        case Art::PrePost:
            paintPrePost(g, ctx, a);
            break;
        case Art::Category:
            paintCategory(g, ctx, a);
            break;
        case Art::Background:
            paintBackground(g, ctx, a);
            break;
        }
    }
    return image;
}

} // namespace zeq::assets
