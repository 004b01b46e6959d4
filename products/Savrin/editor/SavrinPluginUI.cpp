#include "products/Savrin/editor/SavrinPluginUI.h"

#include "host/plugin/Plugin.h"
#include "host/plugin/PluginDefinition.h"
#include "products/Savrin/editor/SavrinEditor.h"
#include "products/Savrin/editor/SavrinLookAndFeel.h"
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

Path savrinPath()
{
    return Path("/Savrin");
}
} // namespace

SavrinPluginUI::SavrinPluginUI(Plugin& p) : PluginEditor(p, false)
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() != &getSavrinLnF())
        juce::LookAndFeel::setDefaultLookAndFeel(&getSavrinLnF());
    setOpaque(true);

    EngineProxy& proxy = *engineProxy;

    background = new ImageDisplay(Path(tapeAssetPath("_color/_bkg_min.png")), true);
    background->setPlacement(juce::RectanglePlacement(juce::RectanglePlacement::xLeft |
                                                      juce::RectanglePlacement::yTop |
                                                      juce::RectanglePlacement::onlyReduceInSize));
    addAndMakeVisible(background);

    toolBar = new ABToolBar(proxy, savrinPath(), "Savrin");
    toolBar->getPresetDisplay().setNameColour(juce::Colour(SavrinLookAndFeel::accent));
    addAndMakeVisible(toolBar);

    editor = new SavrinEditor(proxy, savrinPath());
    addAndMakeVisible(editor);

    footer = new Footer();
    footer->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(footer);

    expandButton = new Button();
    expandButton->setButtonText({});
    expandButton->setClickingTogglesState(true);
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

SavrinPluginUI::~SavrinPluginUI()
{
    if (Preferences* prefs = Preferences::instance())
        prefs->setBool(String(expandedKey), expandButton->getToggleState());
    for (juce::Component* child :
         std::initializer_list<juce::Component*>{expandButton, footer, toolBar, background, editor})
        delete child;
}

void SavrinPluginUI::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xffd3d3d3));
}

void SavrinPluginUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    background->setBounds(0, 0, w, h);
    toolBar->setBounds(0, 0, w, 45);
    editor->setBounds(0, 45, w, h - 65);
    footer->setBounds(0, h - 20, w, 20);
    expandButton->setBounds(1075, 395, 33, 33);
}

bool SavrinPluginUI::isTapeSettingsShown() const
{
    return expandButton != nullptr && expandButton->getToggleState();
}

void SavrinPluginUI::updateExpandedLayout()
{
    const PluginDefinition& definition = *getPluginDefinition();
    const int width = definition.getEditorWidth();
    int height = definition.getEditorHeight();
    const bool expanded = expandButton->getToggleState();
    backgroundName = expanded ? "_bkg_max.png" : "_bkg_min.png";
    background->setImage(Path(tapeAssetPath("_color/" + backgroundName)), true);
    if (!expanded)
        height -= collapsedHeightReduction;
    setSize(width, height);
    background->setBounds(0, 0, getWidth(), getHeight());
}

int SavrinPluginUI::getControlParameterIndex(juce::Component& component)
{
    return controlParameterIndex(*plugin, component);
}

} // namespace zeq
