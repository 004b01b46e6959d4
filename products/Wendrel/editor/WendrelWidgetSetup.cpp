#include "products/Wendrel/editor/WendrelWidgetSetup.h"

#include "engine/wendrel/WendrelProcessor.h"
#include "products/tapeeditor/TapeWidgetSetup.h"

namespace zeq
{

unsigned wendrelId(WendrelParam p)
{
    return WendrelProcessor::parameterId(p);
}

juce::Font wendrelLabelFont(juce::Component& component)
{
    return tapeLabelFont(component);
}

ParamSlider* makeWendrelKnob(EngineProxy& proxy, const Path& path, WendrelParam p, const char* strip,
                             int frameCount, juce::Rectangle<int> bounds, const char* tooltip)
{
    return makeTapeKnob(proxy, path, wendrelId(p), strip, frameCount, bounds, tooltip);
}

ParamLabel* makeWendrelValueLabel(EngineProxy& proxy, const Path& path, WendrelParam p,
                                  juce::Rectangle<int> bounds, juce::Colour colour, const juce::Font& font)
{
    return makeTapeValueLabel(proxy, path, wendrelId(p), bounds, colour, font);
}

} // namespace zeq
