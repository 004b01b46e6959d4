#pragma once

// A tape product's plug-in with its resource archive mounted, prepared at 48 kHz, and its editor
// window; parameter changes reach the editor as they do in a host. One fixture for every
// product, made from its record and its processor, window and parameter types; and the helpers
// that find a window's parts.

#include "host/tapeproduct/TapeProductPlugin.h"
#include "ui/resources/DisplayScale.h"
#include "ui/widgets/EditionPanel.h"
#include "ui/widgets/ParamSlider.h"
#include "utils/files/ResourceFS.h"
#include "utils/files/VFSHolder.h"
#include "utils/prefs/Preferences.h"

#include "support/ImageSnapshots.h"
#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace zeqtest
{

// Every descendant of root (root excluded) that is a T, in child order.
template <typename T> std::vector<T*> descendantsOf(juce::Component& root)
{
    std::vector<T*> found;
    for (juce::Component* child : root.getChildren())
    {
        if (auto* t = dynamic_cast<T*>(child))
            found.push_back(t);
        for (T* deeper : descendantsOf<T>(*child))
            found.push_back(deeper);
    }
    return found;
}

inline juce::String tooltipOf(juce::Component* c)
{
    auto* client = dynamic_cast<juce::SettableTooltipClient*>(c);
    return client != nullptr ? client->getTooltip() : juce::String();
}

// The descendants of root whose tooltip is text (not their own children that repeat it, such as
// a combo box's label).
inline std::vector<juce::Component*> withTooltip(juce::Component& root, const juce::String& text)
{
    std::vector<juce::Component*> found;
    for (juce::Component* c : descendantsOf<juce::Component>(root))
        if (tooltipOf(c) == text && tooltipOf(c->getParentComponent()) != text)
            found.push_back(c);
    return found;
}

// Whether c and every ancestor up to root are visible.
inline bool shownIn(juce::Component& c, juce::Component& root)
{
    for (juce::Component* p = &c; p != nullptr; p = p->getParentComponent())
    {
        if (!p->isVisible())
            return false;
        if (p == &root)
            return true;
    }
    return false;
}

// A press in the middle of c with the given mouse buttons, as a panel hears it from a child it
// listens to.
inline juce::MouseEvent pressOn(juce::Component& c, int buttonModifiers)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre,
                            juce::ModifierKeys(buttonModifiers), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                            juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false);
}

// Records the edition panels asked for while it lives, making none.
struct PanelRequests
{
    PanelRequests()
    {
        previous = zeq::setEditionPanelFactory(
            [this](const zeq::EditionPanelRequest& r)
            {
                requests.push_back(r);
                return std::unique_ptr<juce::Component>();
            });
    }
    ~PanelRequests() { zeq::setEditionPanelFactory(std::move(previous)); }

    std::vector<zeq::EditionPanelRequest> requests;
    zeq::EditionPanelFactory previous;
};

// A control by its tooltip, where it sits in the expanded window and the frames of its film strip
// (0 for a switch or menu).
struct Placed
{
    const char* tooltip;
    juce::Rectangle<int> bounds;
    int frames;
};

template <typename Processor, const zeq::TapeProduct& product, typename PluginUI, typename Param>
class TapeEditorTest : public ::testing::Test
{
protected:
    using ProductPlugin = zeq::TapeProductPluginOf<Processor, product>;

    // withHostDrives: the host's files are mounted too, as the plug-in mounts them, for preset
    // files.
    explicit TapeEditorTest(bool withHostDrives = false) : hostDrives(withHostDrives) {}

    struct Atoms
    {
        Atoms() { makeWindowManagerAtoms(); }
    };

    void SetUp() override
    {
        delete ::VFSHolder::instance();
        delete ::NativeResourceManagerHolder::instance();
        ASSERT_TRUE(::VFSHolder::instance()->mountResourceArchive(zeq::String(product.record.bundleId), true,
                                                                  zeq::Path("/x")));
        if (hostDrives)
            ::VFSHolder::instance()->mountDrives();
        zeq::DisplayScale::setSource([] { return 1.0; });
        plugin = std::make_unique<ProductPlugin>();
        plugin->setRateAndBufferSizeDetails(48000.0, 512);
        plugin->prepareToPlay(48000.0, 512);
        processor = plugin->findProcessor();
        ASSERT_NE(processor, nullptr);
        // Every test starts collapsed with turning reels at frame 0.
        zeq::Preferences* prefs = zeq::Preferences::instance();
        ASSERT_NE(prefs, nullptr);
        prefs->setBool(zeq::String("ui.expanded"), false);
        prefs->setBool(zeq::String("ui.reel"), true);
        prefs->setFloat(zeq::String("ui.reelTime"), 0.0f);
    }

    void TearDown() override
    {
        ui.reset();
        plugin.reset();
        zeq::DisplayScale::setSource({});
        delete ::VFSHolder::instance();
    }

    PluginUI& open()
    {
        ui = std::make_unique<PluginUI>(*plugin);
        // As a host shows it (off the desktop: hit tests need a visible window).
        ui->setVisible(true);
        return *ui;
    }

    static unsigned id(Param p) { return Processor::parameterId(p); }

    // Engine-side changes (as host automation or a preset makes them), then the message loop until
    // the editor shows them.
    bool setFloat(Param p, float v, const std::function<bool()>& done)
    {
        processor->setFloatParameter(id(p), v);
        return pumpUntil(done);
    }
    bool setInt(Param p, int v, const std::function<bool()>& done)
    {
        processor->setIntParameter(id(p), v);
        return pumpUntil(done);
    }
    bool setBool(Param p, bool v, const std::function<bool()>& done)
    {
        processor->setBoolParameter(id(p), v);
        return pumpUntil(done);
    }

    // Window coordinates of a descendant.
    juce::Rectangle<int> inWindow(juce::Component& c) const
    {
        return ui->getLocalArea(&c, c.getLocalBounds());
    }

    // Each control of places is the one control with its tooltip in the window, at its place; a knob
    // shows its film strip and turns by vertical drag.
    template <typename Places> void expectPlaced(const Places& places)
    {
        for (const Placed& p : places)
        {
            SCOPED_TRACE(p.tooltip);
            const auto found = withTooltip(*ui, p.tooltip);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(inWindow(*found[0]), p.bounds);
            if (p.frames > 0)
            {
                auto* knob = dynamic_cast<zeq::ParamSlider*>(found[0]);
                ASSERT_NE(knob, nullptr);
                EXPECT_EQ(knob->getFrameCount(), p.frames);
                EXPECT_TRUE(knob->getStripImage().isValid());
                EXPECT_EQ(knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
            }
        }
    }

    // Every knob shown in the window answers the host, at its centre, with its own exported
    // parameter. Returns how many answered.
    int expectShownKnobsAnswerTheHost()
    {
        int answered = 0;
        for (zeq::ParamSlider* knob : descendantsOf<zeq::ParamSlider>(*ui))
        {
            if (!shownIn(*knob, *ui))
                continue;
            const auto centre = ui->getLocalPoint(knob, knob->getLocalBounds().getCentre());
            juce::Component* hit = ui->getComponentAt(centre);
            const auto expected = plugin->findExportedParameterIndex(knob->getPath(), knob->getParameterId());
            if (hit == nullptr || !expected.has_value())
            {
                ADD_FAILURE() << "no control or no host parameter at " << knob->getTooltip();
                continue;
            }
            EXPECT_EQ(ui->getControlParameterIndex(*hit), *expected) << knob->getTooltip();
            ++answered;
        }
        return answered;
    }

    // Clicks a plain button as the user does (toggle, then its click handler).
    static void click(juce::Button& b)
    {
        b.triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return !b.isDown(); }));
        pumpFor(20);
    }

    static juce::MouseEvent pressOn(juce::Component& c, int buttonModifiers)
    {
        return zeqtest::pressOn(c, buttonModifiers);
    }

    // Blocks of a 440 Hz sine through a plug-in (by default this one), as the host's audio thread
    // runs them.
    void renderBlocks(zeq::Plugin& p, int blocks)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                const float v = 0.5f * std::sin(float(phase++) * 2.0f * juce::MathConstants<float>::pi *
                                                440.0f / 48000.0f);
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            p.processBlock(buffer, midi);
        }
    }
    void renderBlocks(int blocks) { renderBlocks(*plugin, blocks); }

    // A picture of the open window, after a little audio has gone through it so that its meters
    // and traces move, written as the PNG file into folder; then the window is closed. It has the
    // height of its size, and shows its background with the controls over it.
    void expectSnapshot(const juce::File& folder, const char* file, bool expanded)
    {
        for (int i = 0; i < 12; ++i)
        {
            renderBlocks(10);
            pumpFor(25);
        }
        EXPECT_EQ(ui->getHeight(), expanded ? 656 : 435);
        const juce::Image image = renderComponent(*ui);
        EXPECT_TRUE(writeSnapshot(image, folder, file));
        EXPECT_FALSE(mostlyTheGreyFill(image));
        ui.reset();
    }

    Atoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ProductPlugin> plugin;
    Processor* processor = nullptr;
    std::unique_ptr<PluginUI> ui;
    long phase = 0;

private:
    bool hostDrives;
};

} // namespace zeqtest
