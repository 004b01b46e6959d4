/*
 * Fits the shared tape window to Yelmor: yelmorWindow fills in all the settings before the base
 * class is constructed, and the window's own constructor then brings the layout up to date.
 */
#include "products/Yelmor/editor/YelmorPluginUI.h"

#include "products/Yelmor/editor/YelmorEditor.h"
#include "products/Yelmor/editor/YelmorLookAndFeel.h"
#include "products/tapeeditor/TapeWidgetSetup.h"

namespace zeq
{

namespace
{

TapePluginWindow::Settings yelmorWindow()
{
    TapePluginWindow::Settings s;
    // Creates the shared look-and-feel if this is its first use, so it exists before the window
    // does.
    s.lookAndFeel = &getYelmorLookAndFeel();
    s.processorPath = Path("/Yelmor");
    s.productWord = "Yelmor";
    s.presetNameColour = YelmorLookAndFeel::accent;
    s.backgroundFolder = tapeAssetPath("_chorus/").toJuce();
    s.firstBackground = "_bkg_min.png";
    s.backgroundNameHoldsFolder = true;
    s.footerStyle = Footer::Style{juce::Colour(0xff424242), 15.0f};
    // The background picture covers the window.
    s.fillsGrey = false;
    s.makeKnobPanel = [](EngineProxy& proxy, const Path& path) -> juce::Component*
    {
        return new YelmorEditor(proxy, path);
    };
    return s;
}

} // namespace

YelmorPluginUI::YelmorPluginUI(Plugin& p) : TapePluginWindow(p, yelmorWindow())
{
    updateExpandedLayout();
}

YelmorEditor* YelmorPluginUI::getKnobPanel() const noexcept
{
    // The cast is valid because makeKnobPanel creates a YelmorEditor and nothing else.
    return static_cast<YelmorEditor*>(getKnobPanelComponent());
}

} // namespace zeq
