#pragma once

#include "ui/lookandfeel/ZeqLookAndFeel.h"

namespace zeq
{

// The look-and-feel of a product editor: the engine's with the product font, a dark tooltip and
// bubble with an arrow, light popup menus in the product's accent colour and dark combo boxes.
// The products differ in the accent only.
class ProductLookAndFeel : public ZeqLookAndFeel
{
public:
    static constexpr std::size_t productTableSize = 17;
    using ProductColourTable = std::array<ColourEntry, productTableSize>;

    // The 17 colours a product installs over the engine's palette, for its accent.
    static ProductColourTable productColourTable(juce::Colour accent);

    // Installs the table (after the engine's) and makes the product font.
    explicit ProductLookAndFeel(const ProductColourTable& table);
    ~ProductLookAndFeel() override;

    // The product font as made (height 15); a default font when the font file cannot be loaded.
    const juce::Font& getProductFont() const { return productFont; }

    juce::Font getDefaultFont() override;
    void drawBubble(juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                    const juce::Rectangle<float>& body) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;

    // The outline of a bubble pointing at tip from body.
    struct BubbleShape
    {
        float cornerSize;
        float arrowBaseWidth;
        juce::Rectangle<float> maximumArea;
    };
    static BubbleShape bubbleShape(juce::Point<float> tip, juce::Rectangle<float> body);

private:
    juce::Font productFont;
};

} // namespace zeq
