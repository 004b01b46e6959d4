#pragma once

#include "engine/parameters/ParameterDescription.h"

#include <optional>

namespace zeq
{

class ParameterOwner;

// How a parameter slider spans its parameter. Float parameters run in normalised units (the
// description's mapper turns them into real values); a bipolar one is shifted so that slider
// value 0 is the real 0; while the element follows the host tempo the slider picks one of the
// 30 note values.

struct SliderRange
{
    double minimum = 0.0;
    double maximum = 1.0;
    double interval = 0.0;
    // Slider value = normalised value - offset.
    bool offsetOn = false;
    float offset = 0.0f;
};

// A part of the real range that the slider is limited to.
struct DisplayRange
{
    float minimum = 0.0f;
    float maximum = 0.0f;
};

// The range of a float parameter; none when the slider keeps its current range (an inverted
// description range that rejects typed values, or whose second range is inverted too). The
// offset is off in every case but the bipolar ones. A display range narrows the normal range;
// a display range that does not cross 0 leaves the offset off even on a bipolar parameter.
std::optional<SliderRange> floatSliderRange(const ParameterDescription<float>& description,
                                            const ParameterOwner* element, bool synced,
                                            const std::optional<DisplayRange>& displayRange);

// An int parameter spans its range in steps of 1; none for an inverted range.
std::optional<SliderRange> intSliderRange(const ParameterDescription<int>& description) noexcept;

// A bool parameter: 0 or 1.
SliderRange boolSliderRange() noexcept;

// The drag distance over an int range on a rotary knob: 40 pixels a step, from 100 to 250.
int rotaryDragDistance(int minimum, int maximum) noexcept;

// A real value as a slider value, and back.
double sliderValueOfReal(const ParameterDescription<float>& description, const ParameterOwner* element,
                         float real, const SliderRange& range);
float realValueOfSlider(const ParameterDescription<float>& description, const ParameterOwner* element,
                        double sliderValue, const SliderRange& range);

} // namespace zeq
