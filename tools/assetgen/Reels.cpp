#include "tools/assetgen/Painters.h"

namespace zeq::assets
{

namespace
{

struct ReelGeometry
{
    juce::Point<float> centre{83.0f, 84.0f};
    float flange = 79.0f;
    float hub = 19.0f;
    float pack = 0.0f;
    juce::Point<float> roller;
    float rollerRadius = 9.5f;
    bool left = true;
};

ReelGeometry geometryFor(const Asset& a)
{
    ReelGeometry r;
    r.left = a.variant == 0;
    // The supply reel is full, the take-up reel has a thinner pack.
    r.pack = r.left ? 66.0f : 45.0f;
    r.roller = {r.left ? 147.0f : 19.0f, 224.0f};
    return r;
}

// The cut-outs of the front flange, turned by angle.
juce::Path windows(Product p, juce::Point<float> c, float angle)
{
    juce::Path w;
    const float pi = juce::MathConstants<float>::pi;
    auto sector = [&](float inner, float outer, float from, float to)
    {
        juce::Path s;
        s.addPieSegment(c.x - outer, c.y - outer, outer * 2.0f, outer * 2.0f, from, to, inner / outer);
        w.addPath(s.createPathWithRoundedCorners(5.0f));
    };
    // Evenly spaced sector windows, each short of its neighbours by gap radians on both sides.
    auto sectors = [&](int count, float inner, float outer, float gap)
    {
        for (int i = 0; i < count; ++i)
        {
            const float a0 = angle + 2.0f * pi * static_cast<float>(i) / static_cast<float>(count);
            sector(inner, outer, a0 + gap, a0 + 2.0f * pi / static_cast<float>(count) - gap);
        }
    };
    switch (p)
    {
    case Product::Wendrel:
        sectors(3, 27.0f, 71.0f, 0.22f);
        break;
    case Product::Omblix:
        for (int i = 0; i < 6; ++i)
        {
            const auto pt = c.getPointOnCircumference(50.0f, angle + 2.0f * pi * static_cast<float>(i) / 6.0f);
            w.addEllipse(juce::Rectangle<float>(30.0f, 30.0f).withCentre(pt));
        }
        break;
    case Product::Savrin:
        sectors(3, 33.0f, 70.0f, 0.5f);
        break;
    case Product::Yelmor:
        sectors(5, 26.0f, 73.0f, 0.2f);
        break;
    }
    return w;
}

void paintTape(juce::Graphics& g, const ReelGeometry& r)
{
    // From the pack, crossing over to the far side of the tension roller, under it and off
    // towards the heads (an inner tangent of the two circles).
    const auto d = r.roller - r.centre;
    const float dist = d.getDistanceFromOrigin();
    const float base = std::atan2(d.y, d.x);
    const float turn = std::acos(juce::jlimit(-1.0f, 1.0f, (r.pack + r.rollerRadius) / dist));
    const float a = r.left ? base - turn : base + turn;
    const juce::Point<float> n(std::cos(a), std::sin(a));
    const auto onPack = r.centre + n * r.pack;
    const auto onRoller = r.roller - n * r.rollerRadius;
    const float exitY = r.roller.y + r.rollerRadius;

    // Arc angles run clockwise from twelve o'clock; the roller contact faces -n.
    float from = a + juce::MathConstants<float>::pi * 1.5f;
    while (from > juce::MathConstants<float>::twoPi)
        from -= juce::MathConstants<float>::twoPi;
    if (r.left && from < juce::MathConstants<float>::pi)
        from += juce::MathConstants<float>::twoPi;

    juce::Path tape;
    tape.startNewSubPath(onPack);
    tape.lineTo(onRoller);
    tape.addCentredArc(r.roller.x, r.roller.y, r.rollerRadius, r.rollerRadius, 0.0f, from,
                       juce::MathConstants<float>::pi, false);
    tape.lineTo(r.left ? 166.0f : 0.0f, exitY);
    g.setColour(juce::Colour(0xff2b1f18));
    g.strokePath(tape, juce::PathStrokeType(2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    g.setColour(juce::Colour(0x40ffffff));
    g.strokePath(tape, juce::PathStrokeType(0.6f), juce::AffineTransform::translation(0.0f, -0.7f));

    // The roller on its post.
    const auto roller = juce::Rectangle<float>(r.rollerRadius * 2.0f, r.rollerRadius * 2.0f).withCentre(r.roller);
    juce::Path rp;
    rp.addEllipse(roller);
    drawSoftShadow(g, rp, juce::Colour(0x60000000), 2.0f, {0.0f, 1.5f});
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff4f4f5), 0.0f, roller.getY(), juce::Colour(0xff86888d),
                                           0.0f, roller.getBottom(), false));
    g.fillPath(rp);
    g.setColour(juce::Colour(0x90000000));
    g.strokePath(rp, juce::PathStrokeType(0.7f));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff2e2f33), 0.0f, r.roller.y - 3.0f, juce::Colour(0xff5a5c61),
                                           0.0f, r.roller.y + 3.0f, false));
    g.fillEllipse(juce::Rectangle<float>(6.0f, 6.0f).withCentre(r.roller));
}

} // namespace

namespace
{

juce::Rectangle<float> disc(juce::Point<float> c, float radius)
{
    return juce::Rectangle<float>(radius * 2.0f, radius * 2.0f).withCentre(c);
}

// What stands still under the turning flange: the tape and its roller, the shadow, the back
// flange and the wound tape.
void paintReelUnder(juce::Graphics& g, const ReelGeometry& r)
{
    const auto c = r.centre;
    paintTape(g, r);

    juce::Path outline;
    outline.addEllipse(disc(c, r.flange));
    drawSoftShadow(g, outline, juce::Colour(0x55000000), 4.0f, {0.0f, 3.0f});

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff9c9ea3), 0.0f, c.y - r.flange, juce::Colour(0xff6d6f74), 0.0f,
                                           c.y + r.flange, false));
    g.fillPath(outline);
    // Flat fills and vertical gradients only: every frame differs, and these keep the strip small.
    g.setColour(juce::Colour(0xff35271f));
    g.fillEllipse(disc(c, r.pack));
    g.setColour(juce::Colour(0x18ffffff));
    for (float ring = r.hub + 8.0f; ring < r.pack; ring += 6.0f)
        g.drawEllipse(disc(c, ring), 0.5f);
    g.setColour(juce::Colour(0x50000000));
    g.drawEllipse(disc(c, r.pack), 0.8f);
}

// The front flange with its cut-outs and the hub with its keys, turned by angle.
void paintReelTurning(juce::Graphics& g, const PaintContext& ctx, const ReelGeometry& r, float angle)
{
    const auto c = r.centre;
    juce::Path front;
    front.addEllipse(disc(c, r.flange));
    front.addPath(windows(ctx.style.product, c, angle));
    front.addEllipse(disc(c, r.hub + 2.0f));
    front.setUsingNonZeroWinding(false);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffeeeff1), 0.0f, c.y - r.flange, juce::Colour(0xffa9abb0), 0.0f,
                                           c.y + r.flange, false));
    g.fillPath(front);
    g.setColour(juce::Colour(0x70000000));
    g.strokePath(front, juce::PathStrokeType(0.8f));
    g.setColour(juce::Colour(0x80ffffff));
    g.drawEllipse(disc(c, r.flange - 2.5f), 0.6f);

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff595b61), 0.0f, c.y - r.hub, juce::Colour(0xff1e1f22), 0.0f,
                                           c.y + r.hub, false));
    g.fillEllipse(disc(c, r.hub));
    g.setColour(ctx.accent());
    g.drawEllipse(disc(c, r.hub - 3.5f), 2.2f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffd9dadd), 0.0f, c.y - 9.0f, juce::Colour(0xff7b7d82), 0.0f,
                                           c.y + 9.0f, false));
    g.fillEllipse(disc(c, 9.0f));
    for (int i = 0; i < 3; ++i)
    {
        juce::Path key;
        key.addRoundedRectangle(-1.8f, -12.5f, 3.6f, 5.5f, 1.0f);
        g.setColour(juce::Colour(0xff141517));
        g.fillPath(key, juce::AffineTransform::rotation(angle + juce::MathConstants<float>::twoPi * i / 3.0f)
                            .translated(c.x, c.y));
    }
    g.setColour(juce::Colour(0xff2b2c30));
    g.fillEllipse(disc(c, 3.2f));
}

// A fixed band of light across the top of the flange (the light does not turn with the reel).
void paintReelOver(juce::Graphics& g, const ReelGeometry& r)
{
    const auto c = r.centre;
    juce::Path gloss;
    gloss.addEllipse(disc(c, r.flange - 1.0f));
    g.reduceClipRegion(gloss);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x2affffff), 0.0f, c.y - r.flange, juce::Colour(0x00ffffff), 0.0f,
                                           c.y - r.flange * 0.35f, false));
    g.fillRect(disc(c, r.flange).withHeight(r.flange * 0.65f));
}

} // namespace

juce::Image renderReelStrip(const Asset& a, const PaintContext& ctx)
{
    // The still parts are drawn once and laid under and over each frame's turning parts.
    const ReelGeometry r = geometryFor(a);
    const float s = ctx.scale;
    const int w = juce::roundToInt(static_cast<float>(a.width) * s);
    const int fh = juce::roundToInt(static_cast<float>(a.height) * s);
    auto layer = [&](auto paint)
    {
        juce::Image image(juce::Image::ARGB, w, fh, true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(s));
        paint(g);
        return image;
    };
    const auto under = layer([&](juce::Graphics& g) { paintReelUnder(g, r); });
    const auto over = layer([&](juce::Graphics& g) { paintReelOver(g, r); });

    juce::Image strip(juce::Image::ARGB, w, fh * a.frames, true);
    juce::Graphics g(strip);
    for (int f = 0; f < a.frames; ++f)
    {
        g.drawImageAt(under, 0, f * fh);
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(0, f * fh, w, fh);
        g.addTransform(juce::AffineTransform::scale(s).translated(0.0f, static_cast<float>(f * fh)));
        paintReelTurning(g, ctx, r, juce::MathConstants<float>::twoPi * static_cast<float>(f) / 180.0f);
    }
    for (int f = 0; f < a.frames; ++f)
        g.drawImageAt(over, 0, f * fh);
    return strip;
}

} // namespace zeq::assets
