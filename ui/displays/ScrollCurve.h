#pragma once

#include <boost/circular_buffer.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zeq
{

// A history display that scrolls to the left: per curve one value per pixel column, the newest
// in the last column, redrawn as a path on every paint. Values are pushed on the message thread
// (typically drained from an audio-to-display FIFO).
class ScrollCurve : public juce::Component
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x40022001,
    };

    enum Style
    {
        fillToTop = 0,
        fillToBottom = 1,
        traceOnly = 2,
    };

    struct Curve
    {
        int style = fillToBottom;
        float rangeBottom = 1.0f; // the value drawn at the bottom edge
        float rangeTop = 0.0f;    // the value drawn at the top edge
        juce::Colour colour{0x00000000};
        boost::circular_buffer<float> history;
        float thickness = 1.5f;
    };

    ScrollCurve();

    // Appends a default curve (sized to the current width) and returns its index.
    unsigned addCurve();
    // Appends a value, dropping the oldest once the history holds one per pixel column. Ignored
    // before the component has a size, and for an index that names no curve.
    void pushValue(unsigned index, float value);
    // Start is the value at the bottom edge, end the value at the top.
    void setCurveRange(unsigned index, juce::Range<float> range);
    void setCurveColour(unsigned index, juce::Colour colour);
    void setCurveStyle(unsigned index, int style);
    void setCurveThickness(unsigned index, float thickness);

    std::size_t getNumCurves() const noexcept { return curves.size(); }
    const Curve& getCurve(unsigned index) const { return curves.at(index); }

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Where value v of a curve sits across a component height: rangeBottom at the bottom edge,
    // rangeTop at the top. A value that is not a number, or a range without span, is held far
    // outside the component (not a number at the bottom) so the path stays drawable.
    static float valueToY(float v, float rangeBottom, float rangeTop, int height) noexcept;
    // The outline of a curve's history: oldest value at x = width - n, newest at width - 1;
    // closed along the top (style 0) or bottom (style 1) edge, open for the trace only.
    static juce::Path makePath(const Curve& curve, int width, int height);

private:
    Curve* find(unsigned index) noexcept { return index < curves.size() ? &curves[index] : nullptr; }

    std::vector<Curve> curves;
};

} // namespace zeq
