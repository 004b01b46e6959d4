#include "products/Wendrel/editor/WendrelWidgetSetup.h"

#include "engine/wendrel/WendrelProcessor.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/lookandfeel/ProductLookAndFeel.h"
#include "ui/widgets/ParamLabel.h"
#include "ui/widgets/ParamSlider.h"

namespace zeq
{

unsigned wendrelId(WendrelParam p)
{
    return WendrelProcessor::parameterId(p);
}

juce::Font wendrelLabelFont(juce::Component& component)
{
    if (auto* lnf = dynamic_cast<ProductLookAndFeel*>(&component.getLookAndFeel()))
        return lnf->getProductFont().withHeight(15.0f);
    return juce::Font(15.0f);
}

ParamSlider* makeWendrelKnob(EngineProxy& proxy, const Path& path, WendrelParam p, const char* strip,
                             int frameCount, juce::Rectangle<int> bounds, const char* tooltip)
{
    auto* knob = new ParamSlider(proxy, path, wendrelId(p), juce::Slider::RotaryVerticalDrag);
    knob->setKnobImage(tapeAssetPath(strip), frameCount);
    knob->setBounds(bounds);
    knob->setTooltip(tooltip);
    return knob;
}

ParamLabel* makeWendrelValueLabel(EngineProxy& proxy, const Path& path, WendrelParam p,
                                  juce::Rectangle<int> bounds, juce::Colour colour, const juce::Font& font)
{
    auto* label = new ParamLabel(proxy, path, wendrelId(p));
    label->setColour(juce::Label::textColourId, colour);
    label->setColour(juce::Label::textWhenEditingColourId, colour);
    label->setEditable(false, true, false);
    label->setJustificationType(juce::Justification::centred);
    label->setFont(font);
    label->setBounds(bounds);
    return label;
}

} // namespace zeq
