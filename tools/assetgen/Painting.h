#pragma once

#include "tools/assetgen/AssetCatalogue.h"

#include <juce_graphics/juce_graphics.h>

namespace zeq::assets
{

// The shared palette of the tape products' faces.
namespace palette
{
inline const juce::Colour faceTop{0xffdedfe0};
inline const juce::Colour faceBottom{0xffc9cacc};
inline const juce::Colour tapeAreaTop{0xffc4c5c8};
inline const juce::Colour tapeAreaBottom{0xffb5b6b9};
inline const juce::Colour ink{0xff2f3034};
inline const juce::Colour printed{0xff56585e};
inline const juce::Colour printedLight{0xff7a7c82};
inline const juce::Colour screen{0xff1f2024};
inline const juce::Colour screenGrid{0xff2e3036};
inline const juce::Colour lcd{0xffeeefef};
inline const juce::Colour footer{0xff26272b};
inline const juce::Colour unlit{0xff5b5d63};
} // namespace palette

// Everything a painter needs besides the picture itself.
struct PaintContext
{
    const ProductStyle& style;
    juce::Typeface::Ptr typeface;      // the product font; null draws with the default face
    juce::Typeface::Ptr labelTypeface; // a heavier cut of it for small printed words
    float scale = 1.0f;                // 1 for the plain picture, 2 for "@2x"

    juce::Colour accent() const { return juce::Colour(style.accent); }
    juce::Font font(float height, float tracking = 0.0f, bool strong = false) const;
};

// Text in the product font, letter-spaced by tracking (a fraction of the height).
void drawLabel(juce::Graphics& g, const PaintContext& ctx, const juce::String& text, juce::Rectangle<float> area,
               float height, juce::Colour colour, juce::Justification just = juce::Justification::centred,
               float tracking = 0.08f, bool strong = true);

// A soft shadow under a shape: a few widened copies at falling alpha.
void drawSoftShadow(juce::Graphics& g, const juce::Path& shape, juce::Colour colour, float radius,
                    juce::Point<float> offset);

// A dark display window set into the panel, with a faint grid.
void drawScreen(juce::Graphics& g, juce::Rectangle<float> area, int gridColumns, int gridRows);

// A light recessed field behind text (preset names, menus).
void drawField(juce::Graphics& g, juce::Rectangle<float> area);

// A gently raised panel of the face, with its highlight and shadow edges.
void drawPlate(juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour top,
               juce::Colour bottom);

// A glowing lamp of the accent colour (lit) or an unlit grey one.
void drawLamp(juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, bool lit);

} // namespace zeq::assets
