#pragma once

#include "utils/files/Path.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

// A passive picture at its logical size (a "@2x" picture shows at half its pixels), optionally
// swapped for a second one while the pointer is over it. It never takes clicks, so it follows the
// pointer through the desktop's global mouse listeners, registered exactly while it has an over
// picture.
class ImageDisplay : public juce::Component
{
public:
    ImageDisplay();
    ImageDisplay(const Path& path, bool useCache);
    explicit ImageDisplay(const juce::Image& image);
    ~ImageDisplay() override;

    void setImage(const juce::Image& image);
    void setImage(const Path& path, bool useCache);
    void setOverImage(const juce::Image& image);
    void setOverImage(const Path& path, bool useCache);

    // Placement of the picture inside the display (default centred, only reduced).
    void setPlacement(juce::RectanglePlacement p) { placement = p; }
    juce::RectanglePlacement getPlacement() const { return placement; }

    const juce::Image& getImage() const { return image; }
    const juce::Image& getOverImage() const { return overImage; }
    bool isMouseOverPicture() const { return mouseOver; }

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;

private:
    void updateSize();
    static juce::Image load(const Path& path, bool useCache);

    juce::Image image;
    juce::Image overImage;
    float opacity = 1.0f;
    bool mouseOver = false;
    juce::RectanglePlacement placement{juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize};
};

} // namespace zeq
