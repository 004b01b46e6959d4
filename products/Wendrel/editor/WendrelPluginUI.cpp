#include "products/Wendrel/editor/WendrelPluginUI.h"

#include "engine/processing/ProcessingElement.h"
#include "host/plugin/Plugin.h"
#include "host/plugin/PluginDefinition.h"
#include "products/Wendrel/editor/FlangeModePanels.h"
#include "products/Wendrel/editor/LFOWaveformDisplay.h"
#include "products/Wendrel/editor/WendrelEditor.h"
#include "products/Wendrel/editor/WendrelWidgetSetup.h"
#include "products/tapeeditor/ABToolBar.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/displays/ImageDisplay.h"
#include "ui/lookandfeel/ProductLookAndFeel.h"
#include "ui/resources/ResourceLoading.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamComboBox.h"
#include "utils/prefs/Preferences.h"

namespace zeq
{

namespace
{

using P = WendrelParam;

constexpr const char* expandedKey = "ui.expanded";
constexpr const char* backgroundFolder = "$Resource/resource/assets/_flanger/";

// Holds the process's Wendrel look-and-feel until the UI library shuts down.
struct DefaultLnFHolder : public juce::DeletedAtShutdown
{
    DefaultLnFHolder();
    ~DefaultLnFHolder() override;

    WendrelLookAndFeel lookAndFeel;
};

DefaultLnFHolder* defaultHolder = nullptr;

DefaultLnFHolder::DefaultLnFHolder()
{
    defaultHolder = this;
}

DefaultLnFHolder::~DefaultLnFHolder()
{
    if (defaultHolder == this)
        defaultHolder = nullptr;
}

// Every widget of the window binds to the one processor.
Path wendrelPath()
{
    return Path("/Wendrel");
}

} // namespace

WendrelLookAndFeel& getWendrelLnF()
{
    if (defaultHolder == nullptr)
        new DefaultLnFHolder();
    return defaultHolder->lookAndFeel;
}

WendrelPluginUI::WendrelPluginUI(Plugin& p) : PluginEditor(p, false)
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() != &getWendrelLnF())
        juce::LookAndFeel::setDefaultLookAndFeel(&getWendrelLnF());
    setOpaque(true);

    EngineProxy& proxy = *engineProxy;

    background = new ImageDisplay(Path(String(backgroundFolder) + String("_bkg_lfo_min.png")), true);
    background->setPlacement(juce::RectanglePlacement(juce::RectanglePlacement::xLeft |
                                                      juce::RectanglePlacement::yTop |
                                                      juce::RectanglePlacement::onlyReduceInSize));
    addAndMakeVisible(background);

    toolBar = new ABToolBar(proxy, wendrelPath(), "Wendrel");
    addAndMakeVisible(toolBar);

    editor = new WendrelEditor(proxy, wendrelPath());
    addAndMakeVisible(editor);

    manualModeUI = new ManualModeUI(proxy, wendrelPath());
    manualModeUI->setBounds(403, 262, 329, 97);
    addAndMakeVisible(manualModeUI);

    lfoModeUI = new LFOModeUI();
    auto* editMenu = new LFOEditMenu(proxy, wendrelPath());
    auto* mainMenu = new LFOMainMenu(proxy, wendrelPath());
    lfoModeUI->setMenus(editMenu, mainMenu);
    lfoModeUI->setBounds(416, 262, 300, 97);
    addAndMakeVisible(lfoModeUI);

    footer = new Footer();
    footer->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(footer);

    expandButton = new Button();
    const Preferences* prefs = Preferences::instance();
    const bool expanded = prefs != nullptr && prefs->getBool(String(expandedKey), false);
    expandButton->setClickingTogglesState(true);
    expandButton->setBounds(1075, 395, 33, 33);
    setSwitchImages(*expandButton, "b_expand");
    expandButton->setTooltip("Show tape settings");
    expandButton->onClick = [this]
    {
        updateBackground();
    };
    addAndMakeVisible(expandButton);
    expandButton->setToggleState(expanded, juce::dontSendNotification);

    syncButton = new ParamButton(proxy, wendrelPath(), ProcessingElement::syncToHostId());
    syncButton->setBounds(914, 16, 27, 26);
    setSwitchImages(*syncButton, "b_sync");
    syncButton->setTooltip("Sync to host");
    syncButton->setMidiModulationPanelEnabled(false);
    syncButton->setPanelShowsHostAutomation(false);
    addAndMakeVisible(syncButton);

    lfoSettingsButton = new Button();
    lfoSettingsButton->setBounds(590, 234, 101, 30);
    setSwitchImages(*lfoSettingsButton, "_flanger/b_lfo");
    lfoSettingsButton->setClickingTogglesState(true);
    lfoSettingsButton->onClick = [this]
    {
        lfoSettingsClicked();
    };
    lfoSettingsButton->setTooltip("Show LFO Settings");
    addAndMakeVisible(lfoSettingsButton);

    lfoWaveformDisplay = new LFOWaveformDisplay(proxy, wendrelPath());
    lfoWaveformDisplay->setBounds(603, 240, 64, 18);
    addAndMakeVisible(lfoWaveformDisplay);

    modeComboBox = new ParamComboBox(proxy, wendrelPath(), wendrelId(P::FlangeMode));
    modeComboBox->setBounds(448, 248, 74, 18);
    modeComboBox->setColour(juce::ComboBox::textColourId, juce::Colour(0xff424242));
    const juce::Colour clear(0x00ffffff);
    modeComboBox->setColour(juce::ComboBox::backgroundColourId, clear);
    modeComboBox->setColour(juce::ComboBox::outlineColourId, clear);
    modeComboBox->setColour(juce::ComboBox::arrowColourId, clear);
    modeComboBox->setColour(juce::ComboBox::focusedOutlineColourId, clear);
    modeComboBox->setJustificationType(juce::Justification::centredLeft);
    modeComboBox->getProperties().set("menuHeight", 22);
    modeComboBox->setTooltip("Select mode (LFO/Manual)");
    modeComboBox->setEditionPanelEnabled(false);
    modeComboBox->setPanelShowsHostAutomation(false);
    addAndMakeVisible(modeComboBox);

    updateBackground();
    lfoModeUI->setEditMode(lfoSettingsButton->getToggleState());

    modeWatcher = std::make_unique<ElementParameterValue<int>>(proxy, wendrelPath(), wendrelId(P::FlangeMode),
                                                               [this](int mode)
                                                               {
                                                                   flangeMode = mode;
                                                                   onModeChanged();
                                                               });
}

WendrelPluginUI::~WendrelPluginUI()
{
    if (Preferences* prefs = Preferences::instance())
        prefs->setBool(String(expandedKey), expandButton->getToggleState());
    modeWatcher.reset();
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             manualModeUI, modeComboBox, lfoWaveformDisplay, lfoModeUI, lfoSettingsButton, syncButton,
             expandButton, footer, toolBar, background, editor})
        delete child;
}

void WendrelPluginUI::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xffd3d3d3));
}

void WendrelPluginUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    background->setBounds(0, 0, w, h);
    toolBar->setBounds(0, 0, w, 45);
    editor->setBounds(0, 45, w, h - 65);
    footer->setBounds(0, h - 20, w, 20);
}

bool WendrelPluginUI::isTapeSettingsShown() const
{
    return expandButton != nullptr && expandButton->getToggleState();
}

void WendrelPluginUI::updateBackground()
{
    const PluginDefinition& definition = *getPluginDefinition();
    const int width = definition.getEditorWidth();
    int height = definition.getEditorHeight();
    const bool expanded = expandButton->getToggleState();
    const int mode = getFlangeMode();

    juce::String stem;
    if (mode == 1)
        stem = lfoSettingsButton->getToggleState() ? "_bkg_lfo-edit" : "_bkg_lfo";
    else if (mode == 0)
        stem = "_bkg_manual";
    if (stem.isNotEmpty())
    {
        backgroundName = stem + (expanded ? "_max.png" : "_min.png");
        background->setImage(Path(String(backgroundFolder) + String::fromJuce(backgroundName)), true);
        background->setBounds(0, 0, getWidth(), getHeight());
    }
    if (!expanded)
        height -= collapsedHeightReduction;
    setSize(width, height);
}

void WendrelPluginUI::onModeChanged()
{
    const int mode = getFlangeMode();
    lfoModeUI->setVisible(mode == 1);
    lfoSettingsButton->setVisible(mode == 1);
    lfoWaveformDisplay->setVisible(mode == 1);
    manualModeUI->setVisible(mode == 0);
    updateBackground();
}

void WendrelPluginUI::lfoSettingsClicked()
{
    updateBackground();
    lfoModeUI->setEditMode(lfoSettingsButton->getToggleState());
}

int WendrelPluginUI::getControlParameterIndex(juce::Component& component)
{
    return controlParameterIndex(*plugin, component);
}

} // namespace zeq
