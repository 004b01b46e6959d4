/*
 * Holds the drawing helpers shared by the asset painters: text, soft shadows, and the recessed,
 * raised and glowing surfaces of a panel. Each helper layers translucent fills and gradients from
 * back to front, so the order of calls inside it decides what stays visible. They keep no state of
 * their own, but they leave their last colour, gradient or font set on the Graphics, so a caller
 * must set its own before drawing on.
 */
#include "tools/assetgen/Painting.h"

namespace zeq::assets
{

// A strong request falls back to the normal typeface when there is no label cut, and then to
// JUCE's default font. Tracking is a share of the height, so spacing grows with the text.
juce::Font PaintContext::font(float height, float tracking, bool strong) const
{
    const auto face = strong && labelTypeface != nullptr ? labelTypeface : typeface;
    juce::Font f = face != nullptr ? juce::Font(face) : juce::Font();
    f.setHeight(height);
    f.setExtraKerningFactor(tracking);
    return f;
}

void drawLabel(juce::Graphics& g, const PaintContext& ctx, const juce::String& text, juce::Rectangle<float> area,
               float height, juce::Colour colour, juce::Justification just, float tracking, bool strong)
{
    g.setColour(colour);
    g.setFont(ctx.font(height, tracking, strong));
    // The false turns off the ellipsis for text that is wider than area.
    g.drawText(text, area, just, false);
}

// Each of the four passes has the same alpha, a fifth of the colour's. The falloff comes from
// overlap: all four pile up under the shape, and only the widest reaches the outer edge.
void drawSoftShadow(juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float radius,
                    juce::Point<float> offset)
{
    const int steps = 4;
    const auto moved = juce::AffineTransform::translation(offset.x, offset.y);
    for (int i = steps; i >= 1; --i)
    {
        // With radius 4 the passes grow by 4, 3, 2 and 1.
        const float grow = radius * static_cast<float>(i) / static_cast<float>(steps);
        juce::Path widened;
        // The stroke is centred on the outline, so it needs twice the growth to reach that far
        // outwards.
        juce::PathStrokeType(grow * 2.0f, juce::PathStrokeType::curved).createStrokedPath(widened, shape, moved);
        widened.addPath(shape, moved);
        // The stroke and the shape overlap along the inside of the outline; even-odd filling would
        // leave a hole there.
        widened.setUsingNonZeroWinding(true);
        g.setColour(colour.withMultipliedAlpha(1.0f / static_cast<float>(steps + 1)));
        g.fillPath(widened);
    }
}

// area is the glass alone. The bezel reaches 3 pixels beyond it on all sides, so the caller has to
// leave that room.
void drawScreen(juce::Graphics& g, juce::Rectangle<float> area, int gridColumns, int gridRows)
{
    const float corner = 4.0f;
    const auto bezel = area.expanded(3.0f);
    // The bezel: darker above, catching light below, as if pressed into the face.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x40000000), 0.0f, bezel.getY(), juce::Colour(0x30ffffff), 0.0f,
                                           bezel.getBottom(), false));
    g.fillRoundedRectangle(bezel, corner + 2.0f);

    g.setGradientFill(juce::ColourGradient(palette::screen.brighter(0.12f), 0.0f, area.getY(), palette::screen, 0.0f,
                                           area.getBottom(), false));
    g.fillRoundedRectangle(area, corner);

    // The clip keeps the grid a pixel away from the glass edge. It must be lifted before the inner
    // shadow and the outline, which run right up to that edge.
    g.saveState();
    g.reduceClipRegion(area.reduced(1.0f).toNearestInt());
    g.setColour(palette::screenGrid);
    // Only inner lines are drawn, so 4 columns give 3 lines, and a count of 1 or less gives none
    // and never reaches the division.
    for (int c = 1; c < gridColumns; ++c)
    {
        const float x = area.getX() + area.getWidth() * static_cast<float>(c) / static_cast<float>(gridColumns);
        // Rounding puts the line on a whole logical pixel, so it stays crisp instead of smearing
        // over two columns.
        g.fillRect(juce::Rectangle<float>(std::round(x), area.getY(), 1.0f, area.getHeight()));
    }
    for (int r = 1; r < gridRows; ++r)
    {
        const float y = area.getY() + area.getHeight() * static_cast<float>(r) / static_cast<float>(gridRows);
        g.fillRect(juce::Rectangle<float>(area.getX(), std::round(y), area.getWidth(), 1.0f));
    }
    g.restoreState();

    // Inner shadow along the top edge.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x66000000), 0.0f, area.getY(), juce::Colour(0x00000000), 0.0f,
                                           area.getY() + 6.0f, false));
    g.fillRoundedRectangle(area.withHeight(6.0f), corner);
    g.setColour(juce::Colour(0xff0c0c0e));
    g.drawRoundedRectangle(area, corner, 1.0f);
}

void drawField(juce::Graphics& g, juce::Rectangle<float> area)
{
    const float corner = 3.0f;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x38000000), 0.0f, area.getY() - 1.0f, juce::Colour(0x50ffffff),
                                           0.0f, area.getBottom() + 1.0f, false));
    // Only a one pixel rim of this fill survives, dark at the top and light at the bottom, since
    // the field itself is painted over the rest.
    g.fillRoundedRectangle(area.expanded(1.0f), corner + 1.0f);
    // The shading ends at 40 percent of the height; below that the field is flat lcd colour.
    g.setGradientFill(juce::ColourGradient(palette::lcd.darker(0.06f), 0.0f, area.getY(), palette::lcd, 0.0f,
                                           area.getY() + area.getHeight() * 0.4f, false));
    g.fillRoundedRectangle(area, corner);
    g.setColour(juce::Colour(0x30000000));
    g.drawRoundedRectangle(area.reduced(0.5f), corner, 1.0f);
}

void drawPlate(juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour top, juce::Colour bottom)
{
    juce::Path plate;
    plate.addRoundedRectangle(area, corner);
    drawSoftShadow(g, plate, juce::Colour(0x40000000), 3.0f, {0.0f, 1.5f});
    g.setGradientFill(juce::ColourGradient(top, 0.0f, area.getY(), bottom, 0.0f, area.getBottom(), false));
    g.fillPath(plate);
    g.setColour(juce::Colour(0x60ffffff));
    // The highlight lies just inside the edge. The dark outline that follows covers its outer
    // half, so swapping the two would change the look of the edge.
    g.drawRoundedRectangle(area.reduced(0.5f).withTrimmedBottom(1.0f), corner, 1.0f);
    g.setColour(juce::Colour(0x38000000));
    g.drawRoundedRectangle(area, corner, 1.0f);
}

void drawLamp(juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, bool lit)
{
    const auto disc = juce::Rectangle<float>(radius * 2.0f, radius * 2.0f).withCentre(centre);
    if (lit)
    {
        g.setGradientFill(juce::ColourGradient(colour.withAlpha(0.45f), centre.x, centre.y,
                                               colour.withAlpha(0.0f), centre.x + radius * 2.6f, centre.y, true));
        // Expanding by 1.6 radii gives a halo of 2.6 radii, the distance at which its gradient
        // reaches zero alpha, so no rim shows. A lamp of radius 3 needs 7.8 pixels around its
        // centre.
        g.fillEllipse(disc.expanded(radius * 1.6f));
        g.setGradientFill(juce::ColourGradient(colour.brighter(0.9f), centre.x, centre.y - radius * 0.3f, colour,
                                               centre.x + radius, centre.y + radius, true));
    }
    else
    {
        g.setGradientFill(juce::ColourGradient(palette::unlit.brighter(0.3f), centre.x, centre.y - radius * 0.4f,
                                               palette::unlit.darker(0.5f), centre.x + radius, centre.y + radius,
                                               true));
    }
    // Uses whichever gradient the branch above set last, so nothing may change the fill in
    // between.
    g.fillEllipse(disc);
    g.setColour(juce::Colour(0x60000000));
    g.drawEllipse(disc, 0.6f);
}

} // namespace zeq::assets
