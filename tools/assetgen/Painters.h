#pragma once

#include "tools/assetgen/Painting.h"

namespace zeq::assets
{

// One frame of a film strip or one whole picture, drawn in logical pixels into (0, 0, w, h).
void paintKnob(juce::Graphics&, const PaintContext&, const Asset&, float value);
void paintHeadSlider(juce::Graphics&, const PaintContext&, const Asset&, float value);
void paintSwitch(juce::Graphics&, const PaintContext&, const Asset&);
void paintToggle(juce::Graphics&, const PaintContext&, const Asset&);
void paintABButton(juce::Graphics&, const PaintContext&, const Asset&);
void paintHeadSelect(juce::Graphics&, const PaintContext&, const Asset&);
void paintPrePost(juce::Graphics&, const PaintContext&, const Asset&);
void paintCategory(juce::Graphics&, const PaintContext&, const Asset&);
void paintBackground(juce::Graphics&, const PaintContext&, const Asset&);

// The icon of a switch, drawn into area in colour.
void paintIcon(juce::Graphics&, Icon, juce::Rectangle<float> area, juce::Colour colour, bool on);

// A reel's whole strip, its still parts drawn once.
juce::Image renderReelStrip(const Asset&, const PaintContext&);

// The whole picture (all frames) at ctx.scale.
juce::Image renderAsset(const Asset&, const PaintContext&);

} // namespace zeq::assets
