#pragma once

// A small engine with one parameter of each kind the widgets bind to, and helpers to drive the
// widgets: synthetic mouse events, the asynchronous channel's ticks, gesture and change logs,
// and an edition panel that records what it was asked for.

#include "engine/elements/ElementSignals.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/BasicProcessingElement.h"
#include "engine/processing/Engine.h"
#include "engine/proxy/EngineProxy.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/EditionPanel.h"

#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zeq::widgettest
{

using zeqtest::pumpUntil;

struct Ids
{
    unsigned gain;     // float -24..24 dB, linear: bipolar
    unsigned level;    // float 0..1, immediate writes, not modulatable
    unsigned rate;     // float 0.05..20 Hz, syncable
    unsigned time;     // float 0.01..8 s, syncable
    unsigned delay;    // float 1..2000 ms, syncable
    unsigned wide;     // float with an inverted range that accepts any typed value
    unsigned mode;     // int 0..10
    unsigned choice;   // int -2..2
    unsigned preset;   // int 0..5 with path-like names
    unsigned steps2;   // int 0..2
    unsigned steps5;   // int 0..5
    unsigned inverted; // int with an inverted range
    unsigned on;       // bool
    unsigned label;    // String
    unsigned sync;     // "SyncToHost"
};

const Ids& ids();

// The value names of "WtPreset", in value order.
extern const char* const presetNames[6];

// Numeric values are atomics: the race test renders and automates while widgets read.
struct ProbeState : ProcessingElementState
{
    using ProcessingElementState::ProcessingElementState;
    ProbeState(const ProbeState& o);
    ElementState* clone(ScratchArena& arena) const override { return new (arena) ProbeState(*this); }

    std::atomic<float> floats[6];
    std::atomic<int> ints[6];
    std::atomic<bool> on{false};
    String label;
};

// An in-place effect with every parameter of Ids and the "SyncToHost" switch. It does not
// convert its own times when the switch turns (the widgets' conversion shows on its own).
class ProbeElement : public BasicProcessingElement
{
public:
    explicit ProbeElement(const String& name);

    void process(RenderContext&, ProcessingElementState&, unsigned frames, float** channels,
                 bool& inputSilent) override;

    std::atomic<bool> synced{false};
    std::atomic<int> blocks{0};

private:
    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<int>*> ints;
    std::vector<ParameterInfo<bool>*> bools;
    std::vector<ParameterInfo<String>*> strings;
};

// A message thread with JUCE running, the window-manager atoms made first (desktop windows
// under a bare virtual X server).
struct Gui
{
    struct Atoms
    {
        Atoms() { zeqtest::makeWindowManagerAtoms(); }
    } atoms;
    juce::ScopedJuceInitialiser_GUI juce;
};

// An engine with "/Fx" and its proxy.
struct Fixture
{
    Fixture();
    ~Fixture();

    ProbeElement* addProbe(const char* name = "Fx");
    void removeProbe(const char* name = "Fx");
    // Replaces the engine, as a restored state does: the proxy moves to a fresh engine whose
    // "/Fx" holds the given gain, then the old engine goes.
    ProbeElement* replaceEngine(float gain);

    std::unique_ptr<Engine> engine;
    std::unique_ptr<EngineProxy> proxy;
};

// Runs the message loop until everything posted so far has been delivered.
bool settle();

// The base of the widget tests: JUCE, the engine with "/Fx", the ids and a window to put
// widgets on (not on the desktop).
class WidgetTest : public ::testing::Test
{
protected:
    WidgetTest() { window.setBounds(0, 0, 300, 200); }

    ProbeElement* probe(const char* name = "Fx")
    {
        return static_cast<ProbeElement*>(fx.engine->findElement(String(name)));
    }

    Gui gui;
    Fixture fx;
    const Ids& i = ids();
    juce::Component window;
};

// A synthetic mouse event at pos for component c.
juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods, int clicks = 1,
                         bool dragged = false);
inline juce::ModifierKeys leftButton(int more = 0)
{
    return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | more);
}
inline juce::ModifierKeys rightButton(int more = 0)
{
    return juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier | more);
}

// The gestures the proxy announced and the changes the element announced, in order:
// "begin <id>", "change <id>", "end <id>".
struct Log : Trackable
{
    Log(EngineProxy& proxy, Element* element = nullptr);
    ~Log() override;
    void watch(Element& element);
    int count(const std::string& kind, unsigned id) const;

    std::vector<std::string> events;

private:
    void began(const Element&, unsigned id) { events.push_back("begin " + std::to_string(id)); }
    void ended(Element&, unsigned id) { events.push_back("end " + std::to_string(id)); }
    void changed(const Element&, unsigned id) { events.push_back("change " + std::to_string(id)); }
};

// A button painted in a given state.
struct PaintableButton : zeq::Button
{
    juce::Image paint(bool highlighted, bool down)
    {
        juce::Image image(juce::Image::ARGB, getWidth(), getHeight(), true);
        juce::Graphics g(image);
        paintButton(g, highlighted, down);
        return image;
    }
};

// Installs an edition panel factory for its lifetime that makes plain 200 x 120 panels and
// records each request.
struct PanelProbe
{
    PanelProbe();
    ~PanelProbe();

    std::vector<EditionPanelRequest> requests;

private:
    EditionPanelFactory previous;
};

} // namespace zeq::widgettest
