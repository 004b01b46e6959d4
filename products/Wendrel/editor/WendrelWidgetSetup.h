#pragma once

#include "engine/wendrel/WendrelParameters.h"
#include "utils/files/Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

class EngineProxy;
class ParamLabel;
class ParamSlider;

// How the Wendrel editor's knobs and value labels are made.

// The Wendrel processor's registry id of p.
unsigned wendrelId(WendrelParam p);

// The look-and-feel's product font at height 15 (a plain font of that height under another
// look-and-feel).
juce::Font wendrelLabelFont(juce::Component& component);

// A vertical-drag knob drawn from the strip under the assets folder, at bounds, with its tooltip.
ParamSlider* makeWendrelKnob(EngineProxy& proxy, const Path& path, WendrelParam p, const char* strip,
                             int frameCount, juce::Rectangle<int> bounds, const char* tooltip);

// A value label edited by double click (leaving the box keeps the text), centred, in the colour
// and font given.
ParamLabel* makeWendrelValueLabel(EngineProxy& proxy, const Path& path, WendrelParam p,
                                  juce::Rectangle<int> bounds, juce::Colour colour, const juce::Font& font);

} // namespace zeq
