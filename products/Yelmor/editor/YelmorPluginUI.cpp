#include "products/Yelmor/editor/YelmorPluginUI.h"

#include "host/plugin/Plugin.h"
#include "host/plugin/PluginDefinition.h"
#include "products/Yelmor/editor/YelmorEditor.h"
#include "products/Yelmor/editor/YelmorLookAndFeel.h"
#include "products/tapeeditor/ABToolBar.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/displays/ImageDisplay.h"
#include "ui/widgets/Button.h"
#include "utils/prefs/Preferences.h"

namespace zeq
{

namespace
{

constexpr const char* expandedKey = "ui.expanded";
constexpr const char* backgroundFolder = "$Resource/resource/assets/_chorus/";

// Every widget of the window binds to the one processor.
Path yelmorPath()
{
    return Path("/Yelmor");
}

} // namespace

YelmorPluginUI::YelmorPluginUI(Plugin& p) : PluginEditor(p, false)
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() != &getYelmorLookAndFeel())
        juce::LookAndFeel::setDefaultLookAndFeel(&getYelmorLookAndFeel());
    setOpaque(true);

    EngineProxy& proxy = *engineProxy;

    backgroundName = juce::String(backgroundFolder) + "_bkg_min.png";
    background = new ImageDisplay(Path(String::fromJuce(backgroundName)), true);
    background->setPlacement(juce::RectanglePlacement(juce::RectanglePlacement::xLeft |
                                                      juce::RectanglePlacement::yTop |
                                                      juce::RectanglePlacement::onlyReduceInSize));
    addAndMakeVisible(background);

    toolBar = new ABToolBar(proxy, yelmorPath(), "Yelmor");
    toolBar->getPresetDisplay().setNameColour(juce::Colour(YelmorLookAndFeel::accent));
    addAndMakeVisible(toolBar);

    editor = new YelmorEditor(proxy, yelmorPath());
    addAndMakeVisible(editor);

    footer = new Footer(Footer::Style{juce::Colour(0xff424242), 15.0f});
    footer->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(footer);

    expandButton = new Button();
    expandButton->setClickingTogglesState(true);
    expandButton->setBounds(1075, 395, 33, 33);
    setSwitchImages(*expandButton, "b_expand");
    expandButton->setTooltip("Show tape settings");
    expandButton->onClick = [this]
    {
        updateExpandedLayout();
    };
    addAndMakeVisible(expandButton);
    const Preferences* prefs = Preferences::instance();
    expandButton->setToggleState(prefs != nullptr && prefs->getBool(String(expandedKey), false),
                                 juce::dontSendNotification);
    updateExpandedLayout();
}

YelmorPluginUI::~YelmorPluginUI()
{
    if (Preferences* prefs = Preferences::instance())
        prefs->setBool(String(expandedKey), expandButton->getToggleState());
    for (juce::Component* child :
         std::initializer_list<juce::Component*>{expandButton, footer, toolBar, background, editor})
        delete child;
}

void YelmorPluginUI::paint(juce::Graphics&)
{
    // The background picture covers the window.
}

void YelmorPluginUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    background->setBounds(0, 0, w, h);
    toolBar->setBounds(0, 0, w, 45);
    editor->setBounds(0, 45, w, h - 65);
    footer->setBounds(0, h - 20, w, 20);
    expandButton->setBounds(1075, 395, 33, 33);
}

bool YelmorPluginUI::isTapeSettingsShown() const
{
    return expandButton != nullptr && expandButton->getToggleState();
}

void YelmorPluginUI::updateExpandedLayout()
{
    const PluginDefinition& definition = *getPluginDefinition();
    const int width = definition.getEditorWidth();
    int height = definition.getEditorHeight();
    const bool expanded = expandButton->getToggleState();
    backgroundName = juce::String(backgroundFolder) + (expanded ? "_bkg_max.png" : "_bkg_min.png");
    background->setImage(Path(String::fromJuce(backgroundName)), true);
    if (!expanded)
        height -= collapsedHeightReduction;
    setSize(width, height);
    background->setBounds(0, 0, getWidth(), getHeight());
}

int YelmorPluginUI::getControlParameterIndex(juce::Component& component)
{
    return controlParameterIndex(*plugin, component);
}

} // namespace zeq
