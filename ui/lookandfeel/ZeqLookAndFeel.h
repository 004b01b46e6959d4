#pragma once

#include "utils/text/String.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zeq
{

class EngineProxy;
class KeyboardComponent;
class MultiSliderBase;
class ParamButton;
class ParamComboBox;
class ParamSlider;
class ParamSpinnerLabel;

// A row of a list drawn by the look-and-feel: the item draws its own content and tells whether
// it opens to children. A list component asks for a plain selection with its property
// "flatSelection" and for contrasting text and arrows on selected rows with "contrastWhenSelected".
class ListItem
{
public:
    virtual ~ListItem() = default;
    virtual void draw(juce::Graphics&, int width, int height, bool selected) = 0;
    virtual bool hasChildren() const = 0;
};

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
    // The toggle-button face for any button (the engine's own buttons are text buttons).
    virtual void drawButtonAsToggle(juce::Graphics&, juce::Button&, bool highlighted, bool down);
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

    // Tab bars.
    int getTabButtonOverlap(int tabDepth) override;
    int getTabButtonBestWidth(juce::TabBarButton&, int tabDepth) override;
    void drawTabButton(juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabButtonText(juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton(juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;
    void createTabButtonShape(juce::TabBarButton&, juce::Path&, bool isMouseOver, bool isMouseDown) override;
    void fillTabButtonShape(juce::TabBarButton&, juce::Graphics&, const juce::Path&, bool isMouseOver,
                            bool isMouseDown) override;
    juce::Button* createTabBarExtrasButton() override;

    // Property panels.
    void drawPropertyPanelSectionHeader(juce::Graphics&, const juce::String& name, bool isOpen, int width,
                                        int height) override;
    void drawPropertyComponentBackground(juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawPropertyComponentLabel(juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    juce::Rectangle<int> getPropertyComponentContentPosition(juce::PropertyComponent&) override;

    // Table headers.
    void drawTableHeaderBackground(juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn(juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;

    // Tree views.
    void drawTreeviewPlusMinusBox(juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                  bool isOpen, bool isMouseOver) override;

    // The engine's own operations.
    // Parameter widgets built with exactly these arguments, owned by the caller; a product may hand
    // out styled subclasses. The widgets stand on this module, so they reach it through the table
    // below, which their module fills in when it is loaded; without it these give null.
    virtual ParamSpinnerLabel* createParamSpinnerLabel(EngineProxy& proxy, const String& path, unsigned id);
    virtual ParamSlider* createParamSlider(EngineProxy& proxy, const String& path, unsigned id,
                                           juce::Slider::SliderStyle style);
    // The bool form: off false, on true.
    virtual ParamButton* createParamButton(EngineProxy& proxy, const String& path, unsigned id);
    virtual ParamComboBox* createParamComboBox(EngineProxy& proxy, const String& path, unsigned id);

    struct ParamWidgetFactories
    {
        ParamSpinnerLabel* (*spinnerLabel)(EngineProxy&, const String&, unsigned);
        ParamSlider* (*slider)(EngineProxy&, const String&, unsigned, juce::Slider::SliderStyle);
        ParamButton* (*button)(EngineProxy&, const String&, unsigned);
        ParamComboBox* (*comboBox)(EngineProxy&, const String&, unsigned);
    };
    // Set once while modules load (before any editor exists); the table must outlive its use.
    static void setParamWidgetFactories(const ParamWidgetFactories* factories) noexcept;
    static const ParamWidgetFactories* getParamWidgetFactories() noexcept;

    // A product's extra widget for its panels; the engine's look-and-feel has none (null).
    virtual juce::Component* createParamExtraWidget();
    virtual juce::MouseCursor getMouseCursorForState(int state);
    virtual juce::Font getDefaultFont();
    virtual int getPanelItemHeight();
    virtual juce::Font getSmallFont(int height);
    virtual juce::Font getSmallFontAlt(int height);
    virtual juce::Colour createBaseColour(juce::Colour colour, bool hasFocus, bool highlighted, bool down);
    virtual void fillRoundedPanel(juce::Graphics&, juce::Component&, int width, int height);
    virtual void fillFlatPanel(juce::Graphics&, juce::Component&, int unused, int width, int height);
    virtual void fillRoundedBox(juce::Graphics&, juce::Component&);
    // The background, then every bar, then (with the hover display on, while the pointer is over
    // the slider or drags it) the "#<bar> - <value>" label of the bar last touched.
    virtual void drawMultiSlider(juce::Graphics&, MultiSliderBase&, int width, int height);
    virtual void drawMultiSliderBackground(juce::Graphics&, MultiSliderBase&);
    // One bar filled from the zero level to its value, shaded when selected, outlined.
    virtual void drawMultiSliderBar(juce::Graphics&, MultiSliderBase&, int index, float x, float y, float w, float h,
                                    bool selected);
    virtual void drawKeyboardWhiteNote(KeyboardComponent&, int note, juce::Graphics&, int x, int y, int w, int h,
                                       bool down, bool over, juce::Colour lineColour, juce::Colour textColour);
    virtual void drawKeyboardBlackNote(KeyboardComponent&, int note, juce::Graphics&, int x, int y, int w, int h,
                                       bool down, bool over, juce::Colour noteFillColour);
    virtual juce::String getKeyboardWhiteNoteText(KeyboardComponent&, int note);
    virtual void drawFileRow(juce::Graphics&, int width, int height, const juce::String& fileName,
                             const juce::Drawable* icon, const juce::String& sizeText, const juce::String& dateText,
                             bool isDirectory, bool selected);
    virtual void noOperation();
    virtual void drawListItemRow(juce::Component& list, const std::vector<ListItem*>* items, int index,
                                 juce::Graphics&, int width, int height, bool selected);
    virtual void drawListItemText(juce::Component& list, const juce::String& text, juce::Graphics&, int width,
                                  int height, float fontHeight, juce::Font font, bool hasStar, bool selected);
    virtual int getMinimumPanelWidth();
    virtual int getMinimumPanelHeight();

    // Where a tooltip of w x h goes for the mouse at screenPos: beside and below the pointer,
    // flipped left or up past the middle of the area, then kept inside it.
    static juce::Rectangle<int> placeTooltip(int w, int h, juce::Point<int> screenPos, juce::Rectangle<int> parentArea);

    // Whether a list text needs the default typeface: it holds a code point above 590 outside
    // the general-punctuation block U+2000 ... U+20CF.
    static bool needsFallbackTypeface(const juce::String& text);

    // The hover label of a multi-slider bar: "#" and the bar's number from 1, " - ", then the
    // value, truncated to an integer on an integer-only slider, else with two decimals.
    static juce::String multiSliderValueLabel(const MultiSliderBase&, int index, double value);

    // 0.15 of the shorter side, kept within 1 ... 3 pixels.
    static float cornerSizeFor(float width, float height);

    // A rounded box with a two-tone vertical gradient and an outline; corners on a flat side stay
    // square. A negative corner size means half the shorter side.
    static void drawLozenge(juce::Graphics&, float x, float y, float width, float height, juce::Colour fill,
                            juce::Colour outline, float outlineThickness, float cornerSize, bool flatLeft,
                            bool flatRight, bool flatTop, bool flatBottom);
};

} // namespace zeq
