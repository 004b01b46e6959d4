#include "ui/lookandfeel/ProductLookAndFeel.h"

#include "ui/resources/ProductFont.h"
#include "ui/resources/ResourceLoading.h"

namespace zeq
{

ProductLookAndFeel::ProductColourTable ProductLookAndFeel::productColourTable(juce::Colour accent)
{
    const juce::Colour darkGrey(0xff555555);
    const auto argb = [](juce::Colour c) { return static_cast<std::uint32_t>(c.getARGB()); };
    return {{
        {0x01000af0, argb(darkGrey.darker(0.4f))},              // bubble background
        {0x01000af1, argb(juce::Colours::black.withAlpha(0.5f))}, // bubble outline
        {0x01001b00, argb(darkGrey.darker(0.4f))},              // tooltip background
        {0x01001c00, argb(juce::Colour(200, 200, 200))},        // tooltip text
        {0x01000900, argb(accent)},                             // popup menu highlighted background
        {0x01000800, 0xffffffff},                               // popup menu highlighted text
        {0x01000700, 0xffe6e6e6},                               // popup menu background
        {0x01000600, 0xff424242},                               // popup menu text
        {0x01000601, argb(accent)},                             // popup menu header text
        {0x01000100, argb(darkGrey)},                           // text button
        {0x01000101, argb(juce::Colours::royalblue)},           // text button when on
        {0x01000103, 0xffffffff},                               // text button text when on
        {0x01000102, 0xffffffff},                               // text button text when off
        {0x01000b00, argb(juce::Colour(33, 33, 33))},           // combo box background
        {0x01000c00, argb(juce::Colours::black.withAlpha(0.5f))}, // combo box outline
        {0x01000a00, argb(juce::Colour(106, 106, 106))},        // combo box text
        {0x01000e00, argb(juce::Colour(85, 85, 85))},           // combo box arrow
    }};
}

ProductLookAndFeel::ProductLookAndFeel(const ProductColourTable& table)
{
    for (const auto& entry : table)
        setColour(static_cast<int>(entry.id), juce::Colour(entry.argb));
    // A font is never built from a null typeface: without the font file the default face serves.
    if (auto typeface = getTypeface(productFontPath, 15.0f, true))
        productFont = juce::Font(typeface).withHeight(15.0f);
    else
        productFont = juce::Font(15.0f);
}

ProductLookAndFeel::~ProductLookAndFeel() = default;

juce::Font ProductLookAndFeel::getDefaultFont()
{
    return productFont.withHeight(19.0f);
}

juce::Font ProductLookAndFeel::getPopupMenuFont()
{
    return productFont.withHeight(19.0f);
}

juce::Font ProductLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return productFont.withHeight(19.0f);
}

juce::Label* ProductLookAndFeel::createComboBoxTextBox(juce::ComboBox&)
{
    auto* label = new juce::Label(juce::String(), juce::String());
    label->setBorderSize(juce::BorderSize<int>(0));
    return label;
}

void ProductLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    label.setBounds(0, 0, box.getWidth(), box.getHeight());
    label.setFont(getComboBoxFont(box));
}

ProductLookAndFeel::BubbleShape ProductLookAndFeel::bubbleShape(juce::Point<float> tip, juce::Rectangle<float> body)
{
    BubbleShape shape{};
    shape.cornerSize = cornerSizeFor(std::floor(body.getWidth()), std::floor(body.getHeight()));

    float distance = 5.0f;
    if (tip.x < body.getX())
        distance = body.getX() - tip.x;
    else if (tip.y < body.getY())
        distance = body.getY() - tip.y;
    else if (tip.x > body.getRight())
        distance = tip.x - body.getRight();
    else if (tip.y > body.getBottom())
        distance = tip.y - body.getBottom();
    shape.arrowBaseWidth = 0.57735026f * distance;

    if (body.getWidth() > 0.0f && body.getHeight() > 0.0f)
    {
        const juce::Point<float> topLeft(juce::jmin(tip.x, body.getX()), juce::jmin(tip.y, body.getY()));
        const juce::Point<float> bottomRight(juce::jmax(body.getRight(), tip.x + 1.0f),
                                             juce::jmax(body.getBottom(), tip.y + 1.0f));
        shape.maximumArea = juce::Rectangle<float>(topLeft, bottomRight);
    }
    else
    {
        shape.maximumArea = {tip.x, tip.y, 1.0f, 1.0f};
    }
    return shape;
}

void ProductLookAndFeel::drawBubble(juce::Graphics& g, juce::BubbleComponent& bubble, const juce::Point<float>& tip,
                                    const juce::Rectangle<float>& body)
{
    const auto shape = bubbleShape(tip, body);
    juce::Path outline;
    outline.addBubble(body, shape.maximumArea, tip, shape.cornerSize, shape.arrowBaseWidth);

    const auto background = bubble.findColour(juce::BubbleComponent::backgroundColourId);
    g.setGradientFill(juce::ColourGradient(background, 0.0f, body.getY(), background.darker(0.4f), 0.0f,
                                           body.getBottom(), false));
    g.fillPath(outline);

    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.1f), 0.0f, body.getY() + 1.0f,
                                           juce::Colours::white.withAlpha(0.0f), 0.0f,
                                           body.getY() + shape.cornerSize + 2.0f, false));
    g.strokePath(outline, juce::PathStrokeType(1.0f), juce::AffineTransform::translation(0.0f, 1.0f));

    g.setColour(bubble.findColour(juce::BubbleComponent::outlineColourId));
    g.strokePath(outline, juce::PathStrokeType(1.33f));
}

} // namespace zeq
