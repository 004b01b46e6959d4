#pragma once

// An engine holding breakpoint envelopes, its proxy, and an editor on one of them; helpers that
// build mouse events with a press position of their own.

#include "engine/envelopes/AHD.h"
#include "engine/envelopes/DAHDSR.h"
#include "engine/envelopes/MultiEnvelope.h"
#include "engine/processing/Engine.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/proxy/EngineProxy.h"
#include "ui/envelopes/MultiEnvelopeView.h"
#include "ui/envelopes/MultiEnvelopeViewItems.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"

#include "support/MessageLoop.h"
#include "ui/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace zeq::envtest
{

using widgettest::Gui;
using widgettest::Log;

// An engine with the envelope sources "Env" (free), "Env2" (free, for groups), "Ahd" and "Dahdsr".
struct EnvelopeRig
{
    EnvelopeRig()
    {
        modulation::installModulation();
        engine = std::make_unique<Engine>(String(""));
        engine->getSignals();
        env = add<MultiEnvelope>("Env");
        env2 = add<MultiEnvelope>("Env2");
        ahd = add<AHD>("Ahd");
        // The shape a new sound gets, so the editor shows every stage.
        dahdsr = DAHDSR::createDefault(String("Dahdsr"));
        engine->addControlSignalSource(dahdsr);
        proxy = std::make_unique<EngineProxy>(nullptr, engine.get(), false);
    }
    ~EnvelopeRig()
    {
        proxy.reset();
        engine.reset();
    }

    template <typename T> T* add(const char* name)
    {
        auto* e = new T(String(name));
        engine->addControlSignalSource(e);
        return e;
    }

    // Puts exactly these (time, level, curve) points into an envelope, without a loop.
    static void setPoints(MultiPointEnvelope& e, const std::vector<EnvelopePoint>& points)
    {
        e.clearPoints();
        e.disableLoop();
        for (const EnvelopePoint& p : points)
            e.addPoint(p.time, p.level, p.curve);
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<EngineProxy> proxy;
    MultiEnvelope* env = nullptr;
    MultiEnvelope* env2 = nullptr;
    AHD* ahd = nullptr;
    DAHDSR* dahdsr = nullptr;
};

// Runs the message loop until the proxy has bound the editor, the parameter notices of the
// asynchronous channel arrived and the updates they queued ran.
inline void settle()
{
    widgettest::settle();
    zeqtest::pumpFor(5);
}

// A mouse event on c at pos, pressed at down.
inline juce::MouseEvent mouseEvent(juce::Component& c, juce::Point<float> pos, juce::Point<float> down,
                                   juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, now, down, now, clicks, pos != down);
}

inline juce::ModifierKeys left(int more = 0)
{
    return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | more);
}

inline juce::ModifierKeys right(int more = 0)
{
    return juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier | more);
}

// An editor of the given path, 400 x 120, laid out and bound.
class EditorTest : public ::testing::Test
{
protected:
    std::unique_ptr<MultiEnvelopeView> open(const char* path = "/Env", int width = 400, int height = 120)
    {
        auto view = std::make_unique<MultiEnvelopeView>(*rig.proxy, String(path));
        view->setLookAndFeel(&look);
        view->setSize(width, height);
        settle();
        view->resized();
        return view;
    }

    // The content x of the end of point i.
    static float pointX(const MultiEnvelopeViewContent& c, int i)
    {
        float sum = 0.0f;
        for (int k = 0; k <= i; ++k)
            sum += c.getPointTime(k);
        return static_cast<float>(c.getMargin()) + sum / c.getTimePerPixel();
    }

    Gui gui;
    ZeqLookAndFeel look;
    EnvelopeRig rig;
};

} // namespace zeq::envtest
