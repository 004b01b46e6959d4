#pragma once

#include "ui/widgets/ParamButton.h"

namespace zeq
{

// A button standing for one value of an int or float parameter; buttons of one radio group over
// the parameter show its current value. A click on a button that is off writes its value
// (deferred to the render thread by default); a click on one that is on writes nothing. A change
// of the parameter turns on the button whose match range (or, for a range whose max is below its
// min, exactly whose value) holds it, never off; a value no button matches leaves the group.
// Message thread only.
class ParamRadioButton : public ParamButton
{
public:
    template <typename T> struct Range
    {
        T min;
        T max;
    };

    explicit ParamRadioButton(EngineProxy& proxy);
    ParamRadioButton(EngineProxy& proxy, const Path& path, unsigned id, float radioValue,
                     const Range<float>* range);
    ParamRadioButton(EngineProxy& proxy, const Path& path, unsigned id, int radioValue,
                     const Range<int>* range);
    ~ParamRadioButton() override;

    void setRadioValue(float value);
    void setRadioValue(int value);
    // Writes the radio value to the bound parameter by its kind.
    void applyRadioValue();

    bool matches(float value) const noexcept;
    bool matches(int value) const noexcept;

    void onFloatChanged(const ParameterChange<float>& change) override;
    void onIntChanged(const ParameterChange<int>& change) override;

protected:
    void clicked() override {}
    void internalClickCallback(const juce::ModifierKeys& mods) override;

private:
    union
    {
        int i;
        float f;
    } radioValue{0};
    Range<float> floatRange{1.0f, 0.0f};
    Range<int> intRange{1, 0};
};

} // namespace zeq
