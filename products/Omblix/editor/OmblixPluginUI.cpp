#include "products/Omblix/editor/OmblixPluginUI.h"

#include "engine/processing/ProcessingElement.h"
#include "host/plugin/Plugin.h"
#include "host/plugin/PluginDefinition.h"
#include "products/Omblix/editor/OmblixEditor.h"
#include "products/Omblix/editor/OmblixLookAndFeel.h"
#include "products/tapeeditor/ABToolBar.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/displays/ImageDisplay.h"
#include "ui/resources/ResourceLoading.h"
#include "ui/widgets/ParamButton.h"
#include "utils/prefs/Preferences.h"

namespace zeq
{

namespace
{

constexpr const char* expandedKey = "ui.expanded";
constexpr const char* backgroundFolder = "$Resource/resource/assets/_delay/";

Path omblixPath()
{
    return Path("/Omblix");
}

juce::Image asset(const char* name)
{
    return loadCachedImage(Path(tapeAssetPath(name)), true);
}

} // namespace

OmblixPluginUI::OmblixPluginUI(Plugin& p) : PluginEditor(p, false)
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() != &getOmblixLnF())
        juce::LookAndFeel::setDefaultLookAndFeel(&getOmblixLnF());
    setOpaque(true);

    EngineProxy& proxy = *engineProxy;

    backgroundName = "_bkg_min.png";
    background = new ImageDisplay(Path(String(backgroundFolder) + String::fromJuce(backgroundName)), true);
    background->setPlacement(juce::RectanglePlacement(juce::RectanglePlacement::xLeft |
                                                      juce::RectanglePlacement::yTop |
                                                      juce::RectanglePlacement::onlyReduceInSize));
    addAndMakeVisible(background);

    // User presets under "ZEQ/Omblix/User Presets/".
    toolBar = new ABToolBar(proxy, omblixPath(), "Omblix");
    toolBar->getPresetDisplay().setNameColour(juce::Colour(OmblixLookAndFeel::accent));
    addAndMakeVisible(toolBar);

    editor = new OmblixEditor(proxy, omblixPath());
    addAndMakeVisible(editor);

    footer = new Footer();
    footer->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(footer);

    expandButton = new Button();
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

    syncButton = new ParamButton(proxy, omblixPath(), ProcessingElement::syncToHostId());
    syncButton->setBounds(914, 16, 27, 26);
    // On shows the highlighted picture, hovered on the plain one.
    syncButton->setImages(asset("b_sync-off.png"), asset("b_sync-on-over.png"), asset("b_sync-off-over.png"),
                          asset("b_sync-on.png"));
    syncButton->setTooltip("Sync to host");
    syncButton->setMidiModulationPanelEnabled(false);
    syncButton->setMidiControlPanelEnabled(false);
    syncButton->setPanelShowsHostAutomation(false);
    addAndMakeVisible(syncButton);

    updateExpandedLayout();
}

OmblixPluginUI::~OmblixPluginUI()
{
    if (Preferences* prefs = Preferences::instance())
        prefs->setBool(String(expandedKey), expandButton->getToggleState());
    for (juce::Component* child : std::initializer_list<juce::Component*>{syncButton, expandButton, footer,
                                                                          toolBar, background, editor})
        delete child;
}

void OmblixPluginUI::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xffd3d3d3));
}

void OmblixPluginUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    background->setBounds(0, 0, w, h);
    toolBar->setBounds(0, 0, w, 45);
    editor->setBounds(0, 45, w, h - 65);
    footer->setBounds(0, h - 20, w, 20);
    expandButton->setBounds(1075, 395, 33, 33);
}

bool OmblixPluginUI::isTapeSettingsShown() const
{
    return expandButton != nullptr && expandButton->getToggleState();
}

void OmblixPluginUI::updateExpandedLayout()
{
    const PluginDefinition& definition = *getPluginDefinition();
    const int width = definition.getEditorWidth();
    int height = definition.getEditorHeight();
    const bool expanded = expandButton->getToggleState();
    backgroundName = expanded ? "_bkg_max.png" : "_bkg_min.png";
    background->setImage(Path(String(backgroundFolder) + String::fromJuce(backgroundName)), true);
    if (!expanded)
        height -= collapsedHeightReduction;
    setSize(width, height);
    background->setBounds(0, 0, getWidth(), getHeight());
}

int OmblixPluginUI::getControlParameterIndex(juce::Component& component)
{
    return controlParameterIndex(*plugin, component);
}

} // namespace zeq
