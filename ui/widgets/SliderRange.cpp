/*
 * Works out the numbers a parameter slider runs on and converts between slider positions and real
 * values. The range functions choose limits, step and offset; sliderValueOfReal and
 * realValueOfSlider must then be given that same SliderRange, because they undo each other only
 * with the same offset. Float values pass through the description's unmapValue and mapNormalized,
 * which rewrite their argument in place.
 */
#include "ui/widgets/SliderRange.h"

#include "engine/parameters/TempoSync.h"

#include <algorithm>

namespace zeq
{

std::optional<SliderRange> floatSliderRange(const ParameterDescription<float>& description,
                                            const ParameterOwner* element, bool synced,
                                            const std::optional<DisplayRange>& displayRange)
{
    SliderRange range;
    // Tested first, so a synced element gets the note steps even when its description range is
    // inverted.
    if (synced)
    {
        range.minimum = 0.0;
        range.maximum = kTempoSyncCount - 1;
        range.interval = 1.0;
        return range;
    }
    if (description.minimum > description.maximum)
    {
        if (description.hasFlag(RangeChecked) ||
            description.sliderRange.minimum > description.sliderRange.maximum)
            return std::nullopt;
        range.minimum = description.sliderRange.minimum;
        range.maximum = description.sliderRange.maximum;
        return range;
    }

    auto zeroPosition = [&]
    {
        float zero = 0.0f;
        description.unmapValue(element, zero);
        return zero;
    };

    if (description.minimum < 0.0f && description.maximum > 0.0f)
    {
        range.offsetOn = true;
        range.offset = zeroPosition();
        // The normalised span stays 1 wide and only shifts: if the real 0 sits at 0.25, the slider
        // runs from -0.25 to 0.75.
        range.minimum = -range.offset;
        range.maximum = 1.0 - range.offset;
    }

    if (displayRange.has_value())
    {
        // Copies, because unmapValue overwrites its argument, while the sign test below still
        // needs the limits in real units.
        float low = displayRange->minimum;
        float high = displayRange->maximum;
        description.unmapValue(element, low);
        description.unmapValue(element, high);
        const bool bipolar = displayRange->minimum < 0.0f && displayRange->maximum > 0.0f;
        range.offsetOn = bipolar;
        range.offset = bipolar ? zeroPosition() : 0.0f;
        range.minimum = low - range.offset;
        range.maximum = high - range.offset;
        range.interval = 0.0;
    }
    return range;
}

std::optional<SliderRange> intSliderRange(const ParameterDescription<int>& description) noexcept
{
    if (description.maximum < description.minimum)
        return std::nullopt;
    SliderRange range;
    range.minimum = description.minimum;
    range.maximum = description.maximum;
    range.interval = 1.0;
    return range;
}

SliderRange boolSliderRange() noexcept
{
    SliderRange range;
    range.interval = 1.0;
    return range;
}

int rotaryDragDistance(int minimum, int maximum) noexcept
{
    // Widened before subtracting, as the span of two ints can overflow an int. A span of 5 gives
    // 200, 127 gives 5080 cut to 250, and 1 gives 40 raised to 100.
    const long long steps = static_cast<long long>(maximum) - static_cast<long long>(minimum);
    return static_cast<int>(std::clamp(40LL * steps, 100LL, 250LL));
}

double sliderValueOfReal(const ParameterDescription<float>& description, const ParameterOwner* element,
                         float real, const SliderRange& range)
{
    description.unmapValue(element, real);
    return static_cast<double>(range.offsetOn ? real - range.offset : real);
}

float realValueOfSlider(const ParameterDescription<float>& description, const ParameterOwner* element,
                        double sliderValue, const SliderRange& range)
{
    float x = static_cast<float>(sliderValue);
    if (range.offsetOn)
        x += range.offset;
    description.mapNormalized(element, x);
    return x;
}

} // namespace zeq
