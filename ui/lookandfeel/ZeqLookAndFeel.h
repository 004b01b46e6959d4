#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace zeq
{

// The look-and-feel behind every editor of the engine. Widgets of the engine reach its own
// virtual operations through getLookAndFeel() and assume this class (or a product subclass).
class ZeqLookAndFeel : public juce::LookAndFeel_V2
{
public:
    enum ColourIds
    {
        roundedPanelColourId = 0x20003000,
        flatPanelColourId = 0x20003001,
        roundedBoxColourId = 0x20009000,
        listArrowColourId = 0x20004000,
        markerTextColourId = 0x20014002,
        markerColourId = 0x20014003,
        treeTriangleColourId = 0x30000001,
        menuBarColourId = 0x30000002,
    };

    struct ColourEntry
    {
        std::uint32_t id;
        std::uint32_t argb;
    };
    static constexpr std::size_t colourTableSize = 144;
    using ColourTable = std::array<ColourEntry, colourTableSize>;

    // The process-wide palette, built once on first use and never changed or freed.
    static const ColourTable& colourTable();

    ZeqLookAndFeel();
    ~ZeqLookAndFeel() override;

    // Scroll bars, shadows, sounds, alert windows.
    int getDefaultScrollbarWidth() override;
    std::unique_ptr<juce::DropShadower> createDropShadowerForComponent(juce::Component&) override;
    void playAlertSound() override;
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                         int numButtons, juce::Component* associatedComponent) override;

    // Buttons.
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void changeToggleButtonWidthToFitText(juce::ToggleButton&) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool highlighted, bool down) override;

    // Text editors.
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Bubbles.
    void drawBubble(juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                    const juce::Rectangle<float>& body) override;

    // Popup menus and menu bars.
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawMenuBarBackground(juce::Graphics&, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent&) override;

    // Combo boxes.
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;

    // Sliders.
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                          juce::Slider&) override;
    int getSliderThumbRadius(juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Tooltips.
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

    // The engine's own operations.
    virtual juce::MouseCursor getMouseCursorForState(int state);
    virtual juce::Font getDefaultFont();
    virtual int getPanelItemHeight();
    virtual juce::Font getSmallFont(int height);
    virtual juce::Font getSmallFontAlt(int height);
    virtual juce::Colour createBaseColour(juce::Colour colour, bool hasFocus, bool highlighted, bool down);
    virtual void noOperation();
    virtual int getMinimumPanelWidth();
    virtual int getMinimumPanelHeight();

    // 0.15 of the shorter side, kept within 1 ... 3 pixels.
    static float cornerSizeFor(float width, float height);

    // A rounded box with a two-tone vertical gradient and an outline; corners on a flat side stay
    // square. A negative corner size means half the shorter side.
    static void drawLozenge(juce::Graphics&, float x, float y, float width, float height, juce::Colour fill,
                            juce::Colour outline, float outlineThickness, float cornerSize, bool flatLeft,
                            bool flatRight, bool flatTop, bool flatBottom);
};

} // namespace zeq
