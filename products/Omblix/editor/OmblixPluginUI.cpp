/*
 * Sets up the shared tape window for Omblix and adds the host-sync button. The settings name the
 * processor's path and supply the function that makes the OmblixEditor. The button and the editor
 * do not call each other: both work on the same sync parameter, which the editor watches to swap
 * its head times.
 */
#include "products/Omblix/editor/OmblixPluginUI.h"

#include "engine/processing/ProcessingElement.h"
#include "products/Omblix/editor/OmblixEditor.h"
#include "products/Omblix/editor/OmblixLookAndFeel.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/resources/ResourceLoading.h"
#include "ui/widgets/ParamButton.h"

namespace zeq
{

namespace
{

juce::Image asset(const char* name)
{
    return loadCachedImage(Path(tapeAssetPath(name)), true);
}

TapePluginWindow::Settings omblixWindow()
{
    TapePluginWindow::Settings s;
    s.lookAndFeel = &getOmblixLnF();
    // Must equal the path at which the engine holds the echo, as the sync button is bound through
    // it too.
    s.processorPath = Path("/Omblix");
    // User presets under "ZEQ/Omblix/User Presets/".
    s.productWord = "Omblix";
    s.presetNameColour = OmblixLookAndFeel::accent;
    s.backgroundFolder = tapeAssetPath("_delay/").toJuce();
    s.firstBackground = "_bkg_min.png";
    s.makeKnobPanel = [](EngineProxy& proxy, const Path& path) -> juce::Component*
    {
        return new OmblixEditor(proxy, path);
    };
    return s;
}

} // namespace

OmblixPluginUI::OmblixPluginUI(Plugin& p) : TapePluginWindow(p, omblixWindow())
{
    syncButton = new ParamButton(*engineProxy, getProcessorPath(), ProcessingElement::syncToHostId());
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
    // A JUCE component removes itself from its parent when deleted, so the base class finds no
    // dangling child afterwards.
    delete syncButton;
}

OmblixEditor* OmblixPluginUI::getKnobPanel() const noexcept
{
    // The unchecked cast holds because makeKnobPanel above creates nothing but an OmblixEditor.
    return static_cast<OmblixEditor*>(getKnobPanelComponent());
}

} // namespace zeq
