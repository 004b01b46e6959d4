/*
 * Assembles the shared tape window from a product's Settings and switches it between its two
 * heights. The constructor creates the children back to front and restores the expand button, but
 * gives the window no size. A product has to call updateExpandedLayout() once its own widgets
 * exist; that call picks the picture and sets the size, which leads to resized(). Later clicks on
 * the expand button take the same path, and the destructor stores the button's state.
 */
#include "products/tapeeditor/TapePluginWindow.h"

#include "host/plugin/Plugin.h"
#include "host/plugin/PluginDefinition.h"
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
} // namespace

TapePluginWindow::TapePluginWindow(Plugin& p, Settings s) : PluginEditor(p, false), settings(std::move(s))
{
    // Done before any child exists, so that a child reading the default look while it is
    // constructed gets this one.
    if (settings.lookAndFeel != nullptr && &juce::LookAndFeel::getDefaultLookAndFeel() != settings.lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel(settings.lookAndFeel);
    // An opaque component must cover all its pixels: either paint() fills them with grey, or the
    // pictures have to when fillsGrey is false.
    setOpaque(true);

    EngineProxy& proxy = *engineProxy;

    background = new ImageDisplay(Path(String::fromJuce(settings.backgroundFolder + settings.firstBackground)), true);
    background->setPlacement(juce::RectanglePlacement(juce::RectanglePlacement::xLeft |
                                                      juce::RectanglePlacement::yTop |
                                                      juce::RectanglePlacement::onlyReduceInSize));
    addAndMakeVisible(background);

    toolBar = new ABToolBar(proxy, settings.processorPath, settings.productWord);
    if (settings.presetNameColour)
        toolBar->getPresetDisplay().setNameColour(juce::Colour(*settings.presetNameColour));
    addAndMakeVisible(toolBar);

    // makeKnobPanel must be set, since calling an empty std::function throws. The window takes
    // ownership of the panel it returns and deletes it in the destructor.
    knobPanel = settings.makeKnobPanel(proxy, settings.processorPath);
    addAndMakeVisible(knobPanel);

    footer = new Footer(settings.footerStyle);
    // Clicks on the footer go through to whatever lies behind it.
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
    // Without preferences the window starts collapsed. No notification is sent, because a layout
    // run from this constructor would call this class's backgroundStem() and not a product's
    // override.
    expandButton->setToggleState(prefs != nullptr && prefs->getBool(String(expandedKey), false),
                                 juce::dontSendNotification);
    // The product lays out once its own widgets exist: the stem may depend on them.
}

TapePluginWindow::~TapePluginWindow()
{
    // Must come before the deletions below, as it reads the expand button.
    if (Preferences* prefs = Preferences::instance())
        prefs->setBool(String(expandedKey), expandButton->getToggleState());
    // A juce::Component does not delete its children, so the window does it here.
    for (juce::Component* child :
         std::initializer_list<juce::Component*>{expandButton, footer, toolBar, background, knobPanel})
        delete child;
}

void TapePluginWindow::paint(juce::Graphics& g)
{
    if (settings.fillsGrey)
        g.fillAll(juce::Colour(0xffd3d3d3));
}

void TapePluginWindow::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    background->setBounds(0, 0, w, h);
    toolBar->setBounds(0, 0, w, 45);
    // The 65 is the tool bar's 45 plus the footer's 20: a window 656 high leaves the panel 591,
    // one 435 high leaves it 370.
    knobPanel->setBounds(0, 45, w, h - 65);
    footer->setBounds(0, h - 20, w, 20);
    expandButton->setBounds(1075, 395, 33, 33);
}

bool TapePluginWindow::isTapeSettingsShown() const
{
    return expandButton != nullptr && expandButton->getToggleState();
}

juce::String TapePluginWindow::backgroundStem() const
{
    return "_bkg";
}

void TapePluginWindow::updateExpandedLayout()
{
    const PluginDefinition& definition = *getPluginDefinition();
    const int width = definition.getEditorWidth();
    int height = definition.getEditorHeight();
    const bool expanded = expandButton->getToggleState();
    const juce::String stem = backgroundStem();
    if (stem.isNotEmpty())
    {
        const juce::String file = stem + (expanded ? "_max.png" : "_min.png");
        // Folder and file are joined with nothing between them, so the folder string must bring
        // any separator it needs.
        const juce::String path = settings.backgroundFolder + file;
        backgroundName = settings.backgroundNameHoldsFolder ? path : file;
        background->setImage(Path(String::fromJuce(path)), true);
        // setSize() leads to resized() only when the size changes, so the picture gets its bounds
        // here too.
        background->setBounds(0, 0, getWidth(), getHeight());
    }
    // The definition's height is the expanded one: 656 less 221 gives 435.
    if (!expanded)
        height -= collapsedHeightReduction;
    setSize(width, height);
}

int TapePluginWindow::getControlParameterIndex(juce::Component& component)
{
    return controlParameterIndex(*plugin, component);
}

} // namespace zeq
