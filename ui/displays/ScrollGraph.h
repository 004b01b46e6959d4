#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

// A single trace drawn incrementally into an image twice the component's width, of which a
// sliding window is shown: 2 pixels per value, the last width / 2 values visible.
class ScrollGraph : public juce::Component
{
public:
    ScrollGraph() = default;

    // Start is the value at the bottom edge, end the value at the top; clears the trace.
    void setRange(juce::Range<float> range);
    // Ignored until the component has a size.
    void pushValue(float value);

    int getWritePosition() const noexcept { return writeX; }
    const juce::Image& getBuffer() const noexcept { return buffer; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    float rangeStart = 0.0f;
    float rangeEnd = 1.0f;
    juce::Image buffer;
    int writeX = 0;
    float lastValue = 0.0f;
};

} // namespace zeq
