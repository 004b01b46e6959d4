/*
 * Draws the category pictures, each a dark rounded tile with a line drawing and a printed name.
 * paintCategory is the entry point: it lays the tile, lets the asset's variant choose one drawing
 * and its name, and prints the name last. The drawings use fixed coordinates and two shared line
 * colours, with the product's accent for highlights. Those that look random take their numbers
 * from a generator seeded afresh in each call, so no state passes from one picture to the next.
 */
#include "tools/assetgen/Painters.h"

#include <cstdint>

namespace zeq::assets
{

namespace
{

using R = juce::Rectangle<float>;

// The same pseudo-random sequence on every run, so the pictures never change.
struct Lcg
{
    std::uint32_t state;
    float next()
    {
        // The unsigned product wraps at 32 bits, which is well defined and part of the sequence.
        // Dropping the low 8 bits leaves 24, which a float holds exactly, so the result runs from
        // 0 up to but not including 1. Each call advances the state, so an added or removed call
        // changes every later value in that picture.
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

const juce::Colour line(0xffd9dade);
const juce::Colour dim(0xff8d9096);

juce::PathStrokeType stroke(float w)
{
    return juce::PathStrokeType(w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

void tile(juce::Graphics& g, const PaintContext& ctx, R r)
{
    juce::Path t;
    t.addRoundedRectangle(r, 10.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a3b41), 0.0f, r.getY(), juce::Colour(0xff18191c), 0.0f,
                                           r.getBottom(), false));
    g.fillPath(t);
    const auto c = r.getCentre();
    // A radial glow centred 8 pixels above the middle, fading to nothing a little past half the
    // tile's width. It fills the same path as the base, so it stays inside the rounded corners.
    g.setGradientFill(juce::ColourGradient(ctx.accent().withAlpha(0.28f), c.x, c.y - 8.0f, ctx.accent().withAlpha(0.0f),
                                           c.x + r.getWidth() * 0.55f, c.y, true));
    g.fillPath(t);
    g.setColour(juce::Colour(0x30ffffff));
    g.drawRoundedRectangle(r.reduced(0.8f), 10.0f, 0.8f);
    g.setColour(juce::Colour(0xd0000000));
    g.drawRoundedRectangle(r, 10.0f, 0.8f);
}

void noiseAnalog(juce::Graphics& g, const PaintContext& ctx)
{
    Lcg rng{0x5a5a1u};
    juce::Path p;
    for (int i = 0; i <= 120; ++i)
    {
        const float x = 14.0f + 82.0f * static_cast<float>(i) / 120.0f;
        // env rises from 0 at both ends to 1 in the middle, so the trace swings at most 6.65
        // pixels from y 48 at its ends and 19 at its centre.
        const float env = std::sin(juce::MathConstants<float>::pi * static_cast<float>(i) / 120.0f);
        const float y = 48.0f + (rng.next() - 0.5f) * 38.0f * (0.35f + 0.65f * env);
        i == 0 ? p.startNewSubPath(x, y) : p.lineTo(x, y);
    }
    // The same path is stroked twice, wide and faint in the accent, then thin on top, which makes
    // the trace glow.
    g.setColour(ctx.accent().brighter(0.6f).withAlpha(0.35f));
    g.strokePath(p, stroke(2.6f));
    g.setColour(line);
    g.strokePath(p, stroke(0.9f));
}

void noiseDevice(juce::Graphics& g, const PaintContext& ctx)
{
    // A cassette.
    const R body(17.0f, 26.0f, 76.0f, 48.0f);
    g.setColour(line);
    g.drawRoundedRectangle(body, 4.0f, 1.6f);
    const R label(24.0f, 31.0f, 62.0f, 24.0f);
    g.setColour(ctx.accent().withAlpha(0.55f));
    g.fillRoundedRectangle(label, 2.0f);
    g.setColour(line);
    g.drawRoundedRectangle(R(34.0f, 37.0f, 42.0f, 12.0f), 6.0f, 1.2f);
    for (float x : {41.0f, 69.0f})
    {
        g.drawEllipse(R(8.0f, 8.0f).withCentre({x, 43.0f}), 1.2f);
        // Six teeth, 1.0472 radians or 60 degrees apart, go once round each hub.
        for (int k = 0; k < 6; ++k)
        {
            const auto pt = juce::Point<float>(x, 43.0f).getPointOnCircumference(2.3f, k * 1.0472f);
            g.fillEllipse(R(1.1f, 1.1f).withCentre(pt));
        }
    }
    juce::Path foot;
    foot.startNewSubPath(30.0f, 74.0f);
    foot.lineTo(34.0f, 64.0f);
    foot.lineTo(76.0f, 64.0f);
    foot.lineTo(80.0f, 74.0f);
    g.strokePath(foot, stroke(1.3f));
}

void noiseStatic(juce::Graphics& g, const PaintContext& ctx)
{
    // Sparks of creative noise around a burst.
    Lcg rng{0x77123u};
    const juce::Point<float> c(55.0f, 48.0f);
    for (int i = 0; i < 22; ++i)
    {
        // The rays are about 0.286 radians apart and shifted by less than 0.2, so they look
        // irregular but never swap places. Each starts 7 to 13 pixels from the centre and is 10 to
        // 32 long.
        const float a = juce::MathConstants<float>::twoPi * static_cast<float>(i) / 22.0f + rng.next() * 0.2f;
        const float r0 = 7.0f + rng.next() * 6.0f;
        const float r1 = r0 + 10.0f + rng.next() * 22.0f;
        juce::Path ray;
        ray.startNewSubPath(c.getPointOnCircumference(r0, a));
        ray.lineTo(c.getPointOnCircumference(r1, a));
        g.setColour(i % 3 == 0 ? ctx.accent().brighter(0.7f) : line.withAlpha(0.8f));
        g.strokePath(ray, stroke(i % 3 == 0 ? 1.6f : 1.0f));
    }
    g.setColour(line);
    g.fillEllipse(R(6.0f, 6.0f).withCentre(c));
}

void irDevices(juce::Graphics& g, const PaintContext& ctx)
{
    // An old radio: a grille, a dial and two knobs.
    const R body(18.0f, 28.0f, 74.0f, 48.0f);
    g.setColour(line);
    g.drawRoundedRectangle(body, 6.0f, 1.6f);
    g.setColour(dim);
    for (float y = 36.0f; y <= 68.0f; y += 4.0f)
        g.fillRect(R(25.0f, y, 34.0f, 1.3f));
    g.setColour(ctx.accent().brighter(0.5f));
    g.drawRoundedRectangle(R(64.0f, 35.0f, 22.0f, 12.0f), 2.0f, 1.2f);
    g.fillRect(R(72.0f, 36.0f, 1.2f, 10.0f));
    g.setColour(line);
    g.drawEllipse(R(8.0f, 8.0f).withCentre({69.5f, 62.0f}), 1.3f);
    g.drawEllipse(R(8.0f, 8.0f).withCentre({80.5f, 62.0f}), 1.3f);
    juce::Path antenna;
    antenna.startNewSubPath(70.0f, 28.0f);
    antenna.lineTo(84.0f, 12.0f);
    g.strokePath(antenna, stroke(1.2f));
}

void irMics(juce::Graphics& g, const PaintContext& ctx)
{
    // A studio microphone on its yoke.
    const R capsule(41.0f, 12.0f, 28.0f, 44.0f);
    g.setColour(line);
    // The corner radius is half the capsule's width of 28, so both ends are full half circles.
    g.drawRoundedRectangle(capsule, 14.0f, 1.6f);
    g.setColour(dim);
    for (float y = 20.0f; y <= 48.0f; y += 4.0f)
        g.fillRect(R(45.0f, y, 20.0f, 1.0f));
    g.setColour(ctx.accent().brighter(0.5f));
    g.fillRect(R(41.0f, 36.0f, 28.0f, 2.0f));
    juce::Path yoke;
    yoke.startNewSubPath(36.0f, 34.0f);
    yoke.cubicTo(36.0f, 66.0f, 74.0f, 66.0f, 74.0f, 34.0f);
    yoke.startNewSubPath(55.0f, 62.0f);
    yoke.lineTo(55.0f, 76.0f);
    yoke.startNewSubPath(44.0f, 77.0f);
    yoke.lineTo(66.0f, 77.0f);
    g.setColour(line);
    g.strokePath(yoke, stroke(1.5f));
}

// The factors scale diameters, not radii: with r = 28 the rings are 56, 42 and 28 across and the
// centre cap 15.4.
void cone(juce::Graphics& g, juce::Point<float> c, float r, juce::Colour accent)
{
    g.setColour(line);
    g.drawEllipse(R(r * 2.0f, r * 2.0f).withCentre(c), 1.5f);
    g.setColour(dim);
    g.drawEllipse(R(r * 1.5f, r * 1.5f).withCentre(c), 1.0f);
    g.drawEllipse(R(r * 1.0f, r * 1.0f).withCentre(c), 1.0f);
    g.setColour(accent);
    g.fillEllipse(R(r * 0.55f, r * 0.55f).withCentre(c));
}

void irSpeakers(juce::Graphics& g, const PaintContext& ctx)
{
    cone(g, {55.0f, 47.0f}, 28.0f, ctx.accent().brighter(0.3f));
}

void textureDust(juce::Graphics& g, const PaintContext& ctx)
{
    // A record's grooves under a sprinkle of dust.
    const juce::Point<float> c(55.0f, 88.0f);
    g.setColour(dim);
    for (float r = 40.0f; r <= 72.0f; r += 4.0f)
    {
        juce::Path groove;
        // Angles count clockwise from the top, so each arc spans 1.15 radians to either side of
        // it. With the centre low at y 88, only the upper part of the record shows, its outermost
        // groove peaking at y 16.
        groove.addCentredArc(c.x, c.y, r, r, 0.0f, -1.15f, 1.15f, true);
        g.strokePath(groove, stroke(0.8f));
    }
    Lcg rng{0xd057u};
    for (int i = 0; i < 46; ++i)
    {
        const float x = 14.0f + rng.next() * 82.0f;
        const float y = 10.0f + rng.next() * 62.0f;
        const float s = 0.8f + rng.next() * 2.0f;
        // Every fifth speck takes the accent and skips the fourth random number, so changing the 5
        // also moves and resizes the specks that follow.
        g.setColour(i % 5 == 0 ? ctx.accent().brighter(0.7f) : line.withAlpha(0.55f + 0.4f * rng.next()));
        g.fillEllipse(R(s, s).withCentre({x, y}));
    }
}

void speakerHomeHifi(juce::Graphics& g, const PaintContext& ctx)
{
    const R cabinet(30.0f, 10.0f, 50.0f, 70.0f);
    g.setColour(line);
    g.drawRoundedRectangle(cabinet, 4.0f, 1.6f);
    // The small cone covers y 18 to 32 and the large one 38 to 72, so both fit inside the cabinet,
    // which runs from 10 to 80.
    cone(g, {55.0f, 25.0f}, 7.0f, ctx.accent().brighter(0.3f));
    cone(g, {55.0f, 55.0f}, 17.0f, ctx.accent().brighter(0.3f));
}

} // namespace

void paintCategory(juce::Graphics& g, const PaintContext& ctx, const Asset& a)
{
    const R r(0.0f, 0.0f, static_cast<float>(a.width), static_cast<float>(a.height));
    // The tile and the name follow the asset's size, but the drawings are laid out around x = 55
    // and are centred only on a picture 110 wide. The one-pixel margin keeps the rim's stroke from
    // being cut off at the picture's edge.
    tile(g, ctx, r.reduced(1.0f));
    const char* name = "";
    switch (static_cast<Illustration>(a.variant))
    {
    case Illustration::NoiseAnalog:
        noiseAnalog(g, ctx), name = "ANALOG";
        break;
    case Illustration::NoiseDevice:
        noiseDevice(g, ctx), name = "MACHINES";
        break;
    case Illustration::NoiseStatic:
        noiseStatic(g, ctx), name = "CREATIVE";
        break;
    case Illustration::IrDevices:
        irDevices(g, ctx), name = "DEVICES";
        break;
    case Illustration::IrMics:
        irMics(g, ctx), name = "MICROPHONES";
        break;
    case Illustration::IrSpeakers:
        irSpeakers(g, ctx), name = "SPEAKERS";
        break;
    case Illustration::TextureDust:
        textureDust(g, ctx), name = "DUST";
        break;
    case Illustration::SpeakerHomeHifi:
        speakerHomeHifi(g, ctx), name = "HOME HI-FI";
        break;
    }
    drawLabel(g, ctx, name, R(6.0f, 86.0f, r.getWidth() - 12.0f, 16.0f), 9.5f, dim, juce::Justification::centred, 0.22f);
}

} // namespace zeq::assets
