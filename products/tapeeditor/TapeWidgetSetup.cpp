/*
 * Holds the setup that tape editors share for their switches, knobs, value labels and fonts, and
 * finds the host parameter behind a component. Picture names become resource paths through
 * tapeAssetPath, and images are loaded through the cache. The makers return raw pointers:
 * addTapeSwitch also adds its widget to a parent, while makeTapeKnob and makeTapeValueLabel leave
 * that to the caller.
 */
#include "products/tapeeditor/TapeWidgetSetup.h"

#include "engine/proxy/EngineProxy.h"
#include "host/plugin/Plugin.h"
#include "ui/lookandfeel/ProductLookAndFeel.h"
#include "ui/resources/ResourceLoading.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"

namespace zeq
{

String tapeAssetPath(const juce::String& name)
{
    return String::fromJuce("$Resource/resource/assets/" + name);
}

void setSwitchImages(Button& button, const juce::String& prefix)
{
    auto image = [&](const char* suffix)
    {
        return loadCachedImage(Path(tapeAssetPath(prefix + suffix)), true);
    };
    // The order is off, on, off-hover, on-hover. With prefix "b_link" the second picture is
    // "$Resource/resource/assets/b_link-on.png".
    button.setImages(image("-off.png"), image("-on.png"), image("-off-over.png"), image("-on-over.png"));
}

bool midiControlPanelAllowed(EngineProxy& proxy)
{
    const Plugin* plugin = proxy.getPlugin();
    return plugin == nullptr || plugin->wrapperType != juce::AudioProcessor::wrapperType_AudioUnit;
}

juce::Font tapeLabelFont(juce::Component& component)
{
    // JUCE looks for a look-and-feel up through the parents, so a component not yet added to its
    // editor may get the default one and end up with the plain font.
    if (auto* lnf = dynamic_cast<ProductLookAndFeel*>(&component.getLookAndFeel()))
        return lnf->getProductFont().withHeight(15.0f);
    return juce::Font(15.0f);
}

ParamButton* addTapeSwitch(juce::Component& parent, EngineProxy& proxy, const Path& path, unsigned id,
                           juce::Rectangle<int> bounds, const char* prefix, const char* tooltip, bool midiControl,
                           bool imageSize)
{
    auto* button = new ParamButton(proxy, path, id);
    setSwitchImages(*button, prefix);
    // With imageSize the width and height come from the button, so the pictures must already be
    // set; only the position of bounds is then used.
    button->setBounds(imageSize ? bounds.withSize(button->getWidth(), button->getHeight()) : bounds);
    button->setTooltip(tooltip);
    setTapeEditionOptions(*button, midiControl);
    parent.addAndMakeVisible(button);
    return button;
}

// Leaves the right-click options unset; a caller that wants the tape editors' options applies
// setTapeEditionOptions itself.
ParamSlider* makeTapeKnob(EngineProxy& proxy, const Path& path, unsigned id, const char* strip,
                          int frameCount, juce::Rectangle<int> bounds, const juce::String& tooltip)
{
    auto* knob = new ParamSlider(proxy, path, id, juce::Slider::RotaryVerticalDrag);
    knob->setKnobImage(tapeAssetPath(strip), frameCount);
    knob->setBounds(bounds);
    knob->setTooltip(tooltip);
    return knob;
}

ParamLabel* makeTapeValueLabel(EngineProxy& proxy, const Path& path, unsigned id, juce::Rectangle<int> bounds,
                               juce::Colour colour, const juce::Font& font)
{
    auto* label = new ParamLabel(proxy, path, id);
    label->setColour(juce::Label::textColourId, colour);
    // The same colour is set for editing, so the text does not change colour when the edit box
    // opens.
    label->setColour(juce::Label::textWhenEditingColourId, colour);
    label->setEditable(false, true, false);
    label->setJustificationType(juce::Justification::centred);
    label->setFont(font);
    label->setBounds(bounds);
    return label;
}

int controlParameterIndex(const Plugin& plugin, juce::Component& component)
{
    auto* view = dynamic_cast<SimpleElementParameterView*>(&component);
    // Looks one level up and no further, so a direct child of a parameter widget is resolved but a
    // deeper descendant gives -1.
    if (view == nullptr && component.getParentComponent() != nullptr)
        view = dynamic_cast<SimpleElementParameterView*>(component.getParentComponent());
    if (view == nullptr)
        return -1;
    // A bound parameter that the plug-in does not export also gives -1.
    return plugin.findExportedParameterIndex(view->getPath(), view->getParameterId()).value_or(-1);
}

} // namespace zeq
