#pragma once

#include "ui/widgets/ParamSlider.h"

#include <memory>
#include <optional>

namespace zeq
{

// A parameter shown as a number that changes by dragging vertically over it or with the up and
// down arrow keys (one step of the description each). Only the text, with a margin, takes the
// mouse, so a wide label does not catch clicks beside its text. Message thread only.
class ParamSpinnerLabel : public ParamSlider
{
public:
    explicit ParamSpinnerLabel(EngineProxy& proxy);
    ParamSpinnerLabel(EngineProxy& proxy, const Path& path, unsigned id);

    // Shown while no element is bound.
    void setFallbackText(std::shared_ptr<const String> text);
    void setTextHitAreaOnly(bool on) { textHitAreaOnly = on; }
    bool isTextHitAreaOnly() const noexcept { return textHitAreaOnly; }

    // The area of a label of width x height whose text is textWidth wide that takes clicks:
    // the text and 10 pixels around it; none (every point) when the text fills the label.
    static std::optional<juce::Rectangle<float>> textHitArea(float textWidth, int width, int height,
                                                             juce::BorderSize<int> border,
                                                             juce::Justification justification);

    void onElementBound(const ElementBinding& binding) override;
    void mouseDown(const juce::MouseEvent&) override;
    bool keyPressed(const juce::KeyPress&) override;
    bool hitTest(int x, int y) override;

private:
    void showFallback();

    std::shared_ptr<const String> fallbackText = std::make_shared<const String>("");
    bool textHitAreaOnly = true;
};

} // namespace zeq
