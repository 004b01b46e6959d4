#pragma once

// A Wendrel plug-in with the resource archive mounted, prepared at 48 kHz, and its editor window;
// parameter changes reach the editor as they do in a host.

#include "products/Wendrel/WendrelPlugin.h"
#include "products/Wendrel/editor/WendrelPluginUI.h"

#include "engine/wendrel/WendrelProcessor.h"
#include "ui/resources/DisplayScale.h"
#include "utils/files/ResourceFS.h"
#include "utils/files/VFSHolder.h"
#include "utils/prefs/Preferences.h"

#include "support/MessageLoop.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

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

class WendrelEditorTest : public ::testing::Test
{
protected:
    struct Atoms
    {
        Atoms() { makeWindowManagerAtoms(); }
    };

    void SetUp() override
    {
        delete ::VFSHolder::instance();
        delete ::NativeResourceManagerHolder::instance();
        ASSERT_TRUE(::VFSHolder::instance()->mountResourceArchive(zeq::String("audio.zeq.Wendrel"), true,
                                                                  zeq::Path("/x")));
        zeq::DisplayScale::setSource([] { return 1.0; });
        plugin = std::make_unique<zeq::WendrelPlugin>();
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

    zeq::WendrelPluginUI& open()
    {
        ui = std::make_unique<zeq::WendrelPluginUI>(*plugin);
        // As a host shows it (off the desktop: hit tests need a visible window).
        ui->setVisible(true);
        return *ui;
    }

    static unsigned id(zeq::WendrelParam p) { return zeq::WendrelProcessor::parameterId(p); }

    // Engine-side changes (as host automation or a preset makes them), then the message loop until
    // the editor shows them.
    bool setFloat(zeq::WendrelParam p, float v, const std::function<bool()>& done)
    {
        processor->setFloatParameter(id(p), v);
        return pumpUntil(done);
    }
    bool setInt(zeq::WendrelParam p, int v, const std::function<bool()>& done)
    {
        processor->setIntParameter(id(p), v);
        return pumpUntil(done);
    }
    bool setBool(zeq::WendrelParam p, bool v, const std::function<bool()>& done)
    {
        processor->setBoolParameter(id(p), v);
        return pumpUntil(done);
    }

    // Window coordinates of a descendant.
    juce::Rectangle<int> inWindow(juce::Component& c) const
    {
        return ui->getLocalArea(&c, c.getLocalBounds());
    }

    Atoms atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<zeq::WendrelPlugin> plugin;
    zeq::WendrelProcessor* processor = nullptr;
    std::unique_ptr<zeq::WendrelPluginUI> ui;
};

} // namespace zeqtest
