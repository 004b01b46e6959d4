#pragma once

#include "utils/text/String.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

class Button;
class ParamButton;
class EngineProxy;
class ParamLabel;
class ParamSlider;
class Path;
class Plugin;

// What the tape editors' knobs and switches share: their pictures under the resource volume's
// assets folder and the right-click options every tape editor sets.

// "$Resource/resource/assets/<name>".
String tapeAssetPath(const juce::String& name);

// The pictures prefix-off.png, -on.png, -off-over.png and -on-over.png (under the assets folder)
// as off, on, off-hover and on-hover; the button takes their size.
void setSwitchImages(Button& button, const juce::String& prefix);

// A switch of parameter id drawn from the pictures of prefix (as setSwitchImages), at bounds (at
// their position in the pictures' size when imageSize), with its tooltip and the tape editors'
// right-click options, added to parent.
ParamButton* addTapeSwitch(juce::Component& parent, EngineProxy& proxy, const Path& path, unsigned id,
                           juce::Rectangle<int> bounds, const char* prefix, const char* tooltip, bool midiControl,
                           bool imageSize = false);

// Whether a right click may open a widget's MIDI-control panel: always, except inside an Audio
// Unit wrapper (which has no use for it). True for an engine that runs without a plug-in.
bool midiControlPanelAllowed(EngineProxy& proxy);

// The look-and-feel's product font at height 15 (a plain font of that height under another
// look-and-feel).
juce::Font tapeLabelFont(juce::Component& component);

// A vertical-drag knob of parameter id drawn from the strip under the assets folder, at bounds,
// with its tooltip.
ParamSlider* makeTapeKnob(EngineProxy& proxy, const Path& path, unsigned id, const char* strip,
                          int frameCount, juce::Rectangle<int> bounds, const juce::String& tooltip);

// A value label edited by double click (leaving the box keeps the text), centred, in the colour
// and font given.
ParamLabel* makeTapeValueLabel(EngineProxy& proxy, const Path& path, unsigned id, juce::Rectangle<int> bounds,
                               juce::Colour colour, const juce::Font& font);

// The host index of the exported parameter behind a component (the component or its parent
// bound to one), -1 when there is none: what a host asks of the control under the mouse.
int controlParameterIndex(const Plugin& plugin, juce::Component& component);

// The tape editors' right-click options: no modulation panel and no host automation in the
// panel; the MIDI-control panel as allowed.
template <typename Widget> void setTapeEditionOptions(Widget& widget, bool midiControl)
{
    widget.setMidiModulationPanelEnabled(false);
    widget.setMidiControlPanelEnabled(midiControl);
    widget.setPanelShowsHostAutomation(false);
}

} // namespace zeq
