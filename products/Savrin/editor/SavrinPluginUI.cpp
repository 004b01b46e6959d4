/*
 * Describes the Savrin window as a settings record, from which the shared tape window builds
 * itself and its knob panel.
 */
#include "products/Savrin/editor/SavrinPluginUI.h"

#include "products/Savrin/editor/SavrinEditor.h"
#include "products/Savrin/editor/SavrinLookAndFeel.h"
#include "products/tapeeditor/TapeWidgetSetup.h"

namespace zeq
{

namespace
{

TapePluginWindow::Settings savrinWindow()
{
    TapePluginWindow::Settings s;
    s.lookAndFeel = &getSavrinLnF();
    s.processorPath = Path("/Savrin");
    s.productWord = "Savrin";
    s.presetNameColour = SavrinLookAndFeel::accent;
    s.backgroundFolder = tapeAssetPath("_color/").toJuce();
    s.firstBackground = "_bkg_min.png";
    // Captures nothing, so the settings can be copied or kept without tying them to this
    // function's locals.
    s.makeKnobPanel = [](EngineProxy& proxy, const Path& path) -> juce::Component*
    {
        return new SavrinEditor(proxy, path);
    };
    return s;
}

} // namespace

SavrinPluginUI::SavrinPluginUI(Plugin& p) : TapePluginWindow(p, savrinWindow())
{
    updateExpandedLayout();
}

SavrinEditor* SavrinPluginUI::getKnobPanel() const noexcept
{
    // The unchecked cast holds because makeKnobPanel above creates a SavrinEditor and nothing
    // else.
    return static_cast<SavrinEditor*>(getKnobPanelComponent());
}

} // namespace zeq
