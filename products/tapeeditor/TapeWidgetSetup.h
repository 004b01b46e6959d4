#pragma once

#include "utils/text/String.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

class Button;
class EngineProxy;

// What the tape editors' knobs and switches share: their pictures under the resource volume's
// assets folder and the right-click options every tape editor sets.

// "$Resource/resource/assets/<name>".
String tapeAssetPath(const juce::String& name);

// The pictures prefix-off.png, -on.png, -off-over.png and -on-over.png (under the assets folder)
// as off, on, off-hover and on-hover; the button takes their size.
void setSwitchImages(Button& button, const juce::String& prefix);

// Whether a right click may open a widget's MIDI-control panel: always, except inside an Audio
// Unit wrapper (which has no use for it). True for an engine that runs without a plug-in.
bool midiControlPanelAllowed(EngineProxy& proxy);

// The tape editors' right-click options: no modulation panel and no host automation in the
// panel; the MIDI-control panel as allowed.
template <typename Widget> void setTapeEditionOptions(Widget& widget, bool midiControl)
{
    widget.setMidiModulationPanelEnabled(false);
    widget.setMidiControlPanelEnabled(midiControl);
    widget.setPanelShowsHostAutomation(false);
}

} // namespace zeq
