#include "products/Wendrel/editor/WendrelPluginUI.h"

#include "engine/processing/ProcessingElement.h"
#include "products/Wendrel/editor/FlangeModePanels.h"
#include "products/Wendrel/editor/LFOWaveformDisplay.h"
#include "products/Wendrel/editor/WendrelEditor.h"
#include "products/Wendrel/editor/WendrelLayout.h"
#include "products/Wendrel/editor/WendrelLookAndFeel.h"
#include "products/Wendrel/editor/WendrelWidgetSetup.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamComboBox.h"

namespace zeq
{

namespace
{

using P = WendrelParam;

TapePluginWindow::Settings wendrelWindow()
{
    TapePluginWindow::Settings s;
    s.lookAndFeel = &getWendrelLnF();
    s.processorPath = Path("/Wendrel");
    s.productWord = "Wendrel";
    s.backgroundFolder = tapeAssetPath("_flanger/").toJuce();
    s.firstBackground = "_bkg_lfo_min.png";
    s.makeKnobPanel = [](EngineProxy& proxy, const Path& path) -> juce::Component*
    {
        return new WendrelEditor(proxy, path);
    };
    return s;
}

} // namespace

WendrelPluginUI::WendrelPluginUI(Plugin& p) : TapePluginWindow(p, wendrelWindow())
{
    EngineProxy& proxy = *engineProxy;
    const Path& wendrelPath = getProcessorPath();

    manualModeUI = new ManualModeUI(proxy, wendrelPath);
    manualModeUI->setBounds(boundsOf(wendrellayout::manualPanel));
    addAndMakeVisible(manualModeUI);

    lfoModeUI = new LFOModeUI();
    auto* editMenu = new LFOEditMenu(proxy, wendrelPath);
    auto* mainMenu = new LFOMainMenu(proxy, wendrelPath);
    lfoModeUI->setMenus(editMenu, mainMenu);
    lfoModeUI->setBounds(boundsOf(wendrellayout::lfoPanel));
    addAndMakeVisible(lfoModeUI);

    syncButton = new ParamButton(proxy, wendrelPath, ProcessingElement::syncToHostId());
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

    lfoWaveformDisplay = new LFOWaveformDisplay(proxy, wendrelPath);
    lfoWaveformDisplay->setBounds(603, 240, 64, 18);
    addAndMakeVisible(lfoWaveformDisplay);

    modeComboBox = new ParamComboBox(proxy, wendrelPath, wendrelId(P::FlangeMode));
    modeComboBox->setBounds(boundsOf(wendrellayout::modeMenu));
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

    updateExpandedLayout();
    lfoModeUI->setEditMode(lfoSettingsButton->getToggleState());

    modeWatcher = std::make_unique<ElementParameterValue<int>>(proxy, wendrelPath, wendrelId(P::FlangeMode),
                                                               [this](int mode)
                                                               {
                                                                   flangeMode = mode;
                                                                   onModeChanged();
                                                               });
}

WendrelPluginUI::~WendrelPluginUI()
{
    modeWatcher.reset();
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             manualModeUI, modeComboBox, lfoWaveformDisplay, lfoModeUI, lfoSettingsButton, syncButton})
        delete child;
}

WendrelEditor* WendrelPluginUI::getKnobPanel() const noexcept
{
    return static_cast<WendrelEditor*>(getKnobPanelComponent());
}

juce::String WendrelPluginUI::backgroundStem() const
{
    const int mode = getFlangeMode();
    if (mode == 1)
        return lfoSettingsButton->getToggleState() ? "_bkg_lfo-edit" : "_bkg_lfo";
    if (mode == 0)
        return "_bkg_manual";
    return {};
}

void WendrelPluginUI::onModeChanged()
{
    const int mode = getFlangeMode();
    lfoModeUI->setVisible(mode == 1);
    lfoSettingsButton->setVisible(mode == 1);
    lfoWaveformDisplay->setVisible(mode == 1);
    manualModeUI->setVisible(mode == 0);
    updateExpandedLayout();
}

void WendrelPluginUI::lfoSettingsClicked()
{
    updateExpandedLayout();
    lfoModeUI->setEditMode(lfoSettingsButton->getToggleState());
}

} // namespace zeq
