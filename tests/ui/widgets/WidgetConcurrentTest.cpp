// A knob, a button, a label and a combo box bound to the parameters the audio thread renders
// with while a host thread automates the same parameters (as exported host parameters do):
// the widgets run on the message thread only and follow the values through the proxy.

#include "WidgetTestSupport.h"

#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamComboBox.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"

#include "support/EngineRenderThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

using namespace zeq;
using namespace zeq::widgettest;

namespace
{

// A host automating: deferred writes and reads of the knob's and the button's parameters.
class HostThread
{
public:
    HostThread(Element& e, const Ids& ids) : element(e), i(ids)
    {
        thread = std::thread([this] { run(); });
    }
    ~HostThread() { stop(); }

    void stop()
    {
        running.store(false);
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> writes{0};

private:
    void run()
    {
        int n = 0;
        while (running.load())
        {
            const float gain = static_cast<float>(n % 49) - 24.0f;
            if (!(element.getFloatParameter(i.gain) == gain))
                element.changeFloatParameter(i.gain, gain, true);
            element.changeBoolParameter(i.on, (n % 3) == 0, true);
            element.changeIntParameter(i.choice, n % 5 - 2, true);
            ++n;
            writes.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }

    Element& element;
    const Ids& i;
    std::atomic<bool> running{true};
    std::thread thread;
};

} // namespace

TEST(WidgetConcurrent, WidgetsFollowWhileRenderingAndAutomating)
{
    Gui gui;
    zeqtest::EngineRenderThread audio; // its bus outlives the engine that renders into it
    Fixture fx;
    const Ids& i = ids();
    fx.engine->prepareTree(48000.0f, static_cast<int>(zeqtest::EngineRenderThread::frames));
    fx.engine->setBus(0, &audio.bus);
    auto* probe = static_cast<ProbeElement*>(fx.engine->findElement(String("Fx")));
    struct StopFirst
    {
        zeqtest::EngineRenderThread& audio;
        ~StopFirst()
        {
            audio.setEngine(nullptr);
            audio.stop();
        }
    } stopFirst{audio};

    juce::Component window;
    window.setBounds(0, 0, 300, 200);
    ParamSlider knob(*fx.proxy, Path("/Fx"), i.gain, juce::Slider::RotaryVerticalDrag);
    knob.setPopupEnabled(false);
    knob.setBounds(10, 10, 44, 44);
    window.addAndMakeVisible(knob);
    ParamButton button(*fx.proxy, Path("/Fx"), i.on);
    button.setBounds(60, 10, 20, 20);
    window.addAndMakeVisible(button);
    ParamLabel label(*fx.proxy, Path("/Fx"), i.gain);
    ParamComboBox box(*fx.proxy, Path("/Fx"), i.choice);
    audio.setEngine(fx.engine.get());

    int gestures = 0;
    {
        HostThread host(*probe, i);
        Log log(*fx.proxy);
        std::mt19937 random(7);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < end)
        {
            switch (random() % 4)
            {
            case 0:
            {
                // A user turns the knob against the automation.
                const float y = static_cast<float>(random() % 40);
                knob.mouseDown(mouseAt(knob, {22.0f, 22.0f}, leftButton()));
                knob.mouseDrag(mouseAt(knob, {22.0f, 22.0f - y}, leftButton(), 1, true));
                knob.mouseUp(mouseAt(knob, {22.0f, 22.0f - y}, leftButton(), 1, true));
                break;
            }
            case 1:
                button.mouseDown(mouseAt(button, {5.0f, 5.0f}, leftButton()));
                button.mouseUp(mouseAt(button, {5.0f, 5.0f}, leftButton()));
                break;
            case 2:
            {
                // Rebinding to the same parameter, as an editor rebuilding its panel does.
                knob.setParameter(Path("/Fx"), i.gain);
                ParamSlider transient(*fx.proxy, Path("/Fx"), i.gain, juce::Slider::LinearHorizontal);
                (void)transient.getTextFromValue(transient.getValue());
                break;
            }
            default:
                label.setText("-3", juce::dontSendNotification);
                label.textWasEdited();
                break;
            }
            zeqtest::pumpFor(2);
        }
        gestures = log.count("begin", i.gain) + log.count("begin", i.on);
        EXPECT_EQ(log.count("begin", i.gain), log.count("end", i.gain));
        EXPECT_EQ(log.count("begin", i.on), log.count("end", i.on));
        host.stop();
        EXPECT_GT(host.writes.load(), 0);
    }
    EXPECT_GT(audio.renderedBlocks.load(), 0);
    EXPECT_GT(gestures, 0);

    // Once the threads are quiet, every widget shows the element's value.
    audio.setEngine(nullptr);
    probe->setFloatParameter(i.gain, 6.0f);
    probe->setBoolParameter(i.on, true);
    probe->setIntParameter(i.choice, 1);
    ASSERT_TRUE(settle());
    EXPECT_NEAR(knob.getValue(), 30.0 / 48.0 - 0.5, 1e-6);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_EQ(label.getText(),
              ParameterRegistry::instance().findFloat(i.gain).valueToText(probe, 6.0f).toJuce());
    EXPECT_EQ(box.getSelectedId(), 4);
}
