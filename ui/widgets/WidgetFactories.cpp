/*
 * Gives ZeqLookAndFeel a table of functions that create the parameter widgets, so that it can
 * build them through pointers.
 */
#include "ui/widgets/WidgetFactories.h"

#include "ui/lookandfeel/ZeqLookAndFeel.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamComboBox.h"
#include "ui/widgets/ParamSlider.h"
#include "ui/widgets/ParamSpinnerLabel.h"

namespace zeq
{

namespace
{

ParamSpinnerLabel* makeSpinnerLabel(EngineProxy& proxy, const String& path, unsigned id)
{
    return new ParamSpinnerLabel(proxy, Path(path), id);
}

ParamSlider* makeSlider(EngineProxy& proxy, const String& path, unsigned id, juce::Slider::SliderStyle style)
{
    return new ParamSlider(proxy, Path(path), id, style);
}

ParamButton* makeButton(EngineProxy& proxy, const String& path, unsigned id)
{
    return new ParamButton(proxy, Path(path), id, false, true);
}

ParamComboBox* makeComboBox(EngineProxy& proxy, const String& path, unsigned id)
{
    return new ParamComboBox(proxy, Path(path), id);
}

// Filled by position, so the order has to follow the members of ParamWidgetFactories. At namespace
// scope the table lives as long as the module, which keeps the address passed below valid.
constexpr ZeqLookAndFeel::ParamWidgetFactories factories{&makeSpinnerLabel, &makeSlider, &makeButton,
                                                         &makeComboBox};

} // namespace

void installParamWidgetFactories() noexcept
{
    ZeqLookAndFeel::setParamWidgetFactories(&factories);
}

} // namespace zeq
