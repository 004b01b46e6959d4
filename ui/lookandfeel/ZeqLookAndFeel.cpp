/*
 * Supplies the default colours, fonts, sizes and painting for the editor's widgets. The
 * constructor installs the whole palette, and the drawing methods look their main colours up again
 * at paint time, so a colour set later on a component or by a derived class takes effect without
 * changes here. Buttons, tick boxes, combo boxes and slider thumbs share one path:
 * createBaseColour adjusts the colour for focus and hover, then drawLozenge paints the shape. Text
 * goes through getDefaultFont in many places, so overriding that one method changes several
 * others. Parameter widgets come from a process-wide factory table that has to be registered
 * before any can be made.
 */
#include "ui/lookandfeel/ZeqLookAndFeel.h"

namespace zeq
{

namespace
{

// Holds a row while its colour is still a library object; buildColourTable packs it into the plain
// integer form that the public table uses.
struct Row
{
    std::uint32_t id;
    juce::Colour colour;
};

// Builds the palette by value on each call; colourTable() calls it once and keeps the result.
ZeqLookAndFeel::ColourTable buildColourTable()
{
    // Some rows come from the UI library's colour constants and operations, which is why the
    // table is worked out at run time rather than written as constants.
    const Row rows[] = {
        {0x01000100, juce::Colour(0xffeeeeeeu)},
        {0x01000101, juce::Colour(0xffa1a1a1u)},
        {0x01000103, juce::Colour(0xff000000u)},
        {0x01000102, juce::Colour(0xff000000u)},
        {0x01004011, juce::Colour(0xffeeeeeeu)},
        {0x01004012, juce::Colour(0xffa1a1a1u)},
        {0x01000d00, juce::Colour(0xffeeeeeeu)},
        {0x01000c00, juce::Colour(0xb2333333u)},
        {0x01000b00, juce::Colour(0xffeeeeeeu)},
        {0x01000a00, juce::Colour(0xff000000u)},
        {0x01006501, juce::Colour(0xff000000u)},
        {0x01000200, juce::Colour(0xffffffffu)},
        {0x01000201, juce::Colour(0xff000000u)},
        {0x01000202, juce::Colour(0xff000000u)},
        {0x01000203, juce::Colour(0xffffffffu)},
        {0x01000204, juce::Colour(0xff000000u)},
        {0x01000205, juce::Colour(0x00000000u)},
        {0x01000206, juce::Colour(0xb2333333u)},
        {0x01000207, juce::Colour(0x38000000u)},
        {0x01000280, juce::Colour(0x00000000u)},
        {0x01000281, juce::Colour(0xff000000u)},
        {0x01000282, juce::Colour(0x00000000u)},
        {0x01000300, juce::Colour(0x00000000u)},
        {0x01000400, juce::Colour(0xffffffffu)},
        {0x01000501, juce::Colour(0x3f000000u)},
        {0x01000500, juce::Colour(0x0f000000u)},
        {0x01000700, juce::Colour(0xffffffffu)},
        {0x01000600, juce::Colour(0xff000000u)},
        {0x01000601, juce::Colour(0xff000000u)},
        {0x01000800, juce::Colour(0xffffffffu)},
        {0x01000900, juce::Colour(0x995d5d5du)},
        {0x01002800, juce::Colour(0xffffffffu)},
        {0x01002810, juce::Colour(0xb2333333u)},
        {0x01002820, juce::Colour(0xff000000u)},
        {0x01001200, juce::Colour(0x00000000u)},
        {0x01001300, juce::Colour(0xffeeeeeeu)},
        {0x01001310, juce::Colour(0x7fffffffu)},
        {0x01001311, juce::Colour(0x7feeeeeeu)},
        {0x01001312, juce::Colour(0x66000000u)},
        {0x01001400, juce::Colour(0xff000000u)},
        {0x01001500, juce::Colour(0xffffffffu)},
        {0x01001600, juce::Colour(0x40edededu)},
        {0x01001700, juce::Colour(0xb2333333u)},
        {0x20015000, juce::Colour(0x00000000u)},
        {0x20015001, juce::Colour(0xffeeeeeeu)},
        {0x20015002, juce::Colours::black.withAlpha(0.5f)},
        {0x20015003, juce::Colours::black},
        {0x20015004, juce::Colours::white},
        {0x01001b00, juce::Colour(0xffeeeebbu)},
        {0x01001c00, juce::Colour(0xff000000u)},
        {0x01001c10, juce::Colour(0x4c000000u)},
        {0x01005003, juce::Colour(0x3f000000u)},
        {0x01005004, juce::Colour(0x7f000000u)},
        {0x01005005, juce::Colour(0xff000000u)},
        {0x20002000, juce::Colours::black.withAlpha(0.2f)},
        {0x20002001, juce::Colour(0xffc4c8ccu)},
        {0x20002002, juce::Colours::white.darker(0.2f).withAlpha(0.2f)},
        {0x20002003, juce::Colour(0xffd9dde2u)},
        {0x20002004, juce::Colours::black.withAlpha(0.5f)},
        {0x20002005, juce::Colours::black.withAlpha(0.5f).darker(1.0f)},
        {0x20002006, juce::Colours::black.withAlpha(0.5f).brighter(1.0f)},
        {0x20002007, juce::Colours::grey},
        {0x20002008, juce::Colours::grey.withAlpha(0.5f)},
        {0x20002009, juce::Colours::red},
        {0x2000200a, juce::Colours::black},
        {0x2000200b, juce::Colours::orange},
        {0x20003000, juce::Colour(0xffc5c5c5u)},
        {0x20003001, juce::Colour(0xffd6d6d6u)},
        {0x20003002, juce::Colour(0xff000000u)},
        {0x20003003, juce::Colour(0xff000000u)},
        {0x20009000, juce::Colour(0xffa2a2a2u)},
        {0x20009001, juce::Colour(0xff3b3b3bu)},
        {0x20009002, juce::Colour(0xffffffffu)},
        {0x20003100, juce::Colour(0xffeeeeeeu)},
        {0x20003101, juce::Colour(0xffa1a1a1u)},
        {0x20003102, juce::Colour(0xff000000u)},
        {0x20003103, juce::Colours::white},
        {0x20003104, juce::Colours::grey},
        {0x20005000, juce::Colour(0xff808080u)},
        {0x20005001, juce::Colour(0xff808080u)},
        {0x20005002, juce::Colour(0xff0476ffu)},
        {0x20005003, juce::Colour(0xff000080u)},
        {0x20005004, juce::Colour(0x7fffffffu)},
        {0x2000500a, juce::Colour(0x7fffffffu)},
        {0x20005005, juce::Colours::cyan.withAlpha(0.3f)},
        {0x20005006, juce::Colour(0xffffffffu)},
        {0x20005007, juce::Colour(0xff000000u)},
        {0x20005008, juce::Colours::cyan.withAlpha(0.3f)},
        {0x20005009, juce::Colour(0xff3efefeu)},
        {0x20013000, juce::Colours::black},
        {0x20013001, juce::Colours::transparentWhite},
        {0x20013002, juce::Colours::black.withAlpha(0.6f)},
        {0x20014000, juce::Colours::black},
        {0x20014001, juce::Colours::black},
        {0x20014002, juce::Colours::white},
        {0x20014003, juce::Colours::black.withAlpha(0.7f)},
        {0x20006000, juce::Colours::black.withAlpha(0.85f)},
        {0x20006001, juce::Colour(0x00000000u)},
        {0x20006002, juce::Colours::white.withAlpha(0.6f)},
        {0x20006003, juce::Colours::white.withAlpha(0.9f)},
        {0x20006004, juce::Colours::darkblue},
        {0x20006005, juce::Colours::white.darker(1.0f).withAlpha(0.9f)},
        {0x20006006, juce::Colours::white.withAlpha(0.9f)},
        {0x20006007, juce::Colour(0x00000000u)},
        {0x20006008, juce::Colours::white.withAlpha(0.9f)},
        {0x20006009, juce::Colour(0xffffffffu)},
        {0x2000600a, juce::Colours::black},
        {0x2000600b, juce::Colours::royalblue},
        {0x20017000, juce::Colour(0xff000000u)},
        {0x20017001, juce::Colour(0xffddddddu)},
        {0x20017002, juce::Colour(0xffffffffu)},
        {0x20017003, juce::Colours::green},
        {0x20017004, juce::Colours::red},
        {0x20017005, juce::Colours::white.withAlpha(0.1f)},
        {0x20017006, juce::Colour(0xffffffffu)},
        {0x20008000, juce::Colours::blue},
        {0x20004000, juce::Colour(0x99000000u)},
        {0x20004001, juce::Colours::white},
        {0x20016002, juce::Colour(0xff202020u)},
        {0x20016001, juce::Colour(0x7fffffffu)},
        {0x20016000, juce::Colour(0x3fffffffu)},
        {0x20012000, juce::Colours::black.withAlpha(0.25f)},
        {0x20012001, juce::Colours::orange},
        {0x30000001, juce::Colour(0xff000000u)},
        {0x30000002, juce::Colour(0xff111111u)},
        {0x20003105, juce::Colour(0x00ffffffu)},
        {0x20003106, juce::Colour(0x00ffffffu)},
        {0x20018000, juce::Colours::orange},
        {0x20019000, juce::Colours::black.withAlpha(0.1f)},
        {0x20019001, juce::Colours::blue.withAlpha(0.5f)},
        {0x20019002, juce::Colours::lightgrey.withAlpha(0.5f)},
        {0x20020000, juce::Colours::white.withAlpha(0.3f)},
        {0x20020001, juce::Colours::white.withAlpha(0.135f)},
        {0x20020002, juce::Colours::white.withAlpha(0.039f)},
        {0x20021000, juce::Colour::greyLevel(0.1f)},
        {0x20021001, juce::Colours::royalblue},
        {0x20022000, juce::Colour((juce::uint8)240, (juce::uint8)0, (juce::uint8)20)},
        {0x20022001, juce::Colour((juce::uint8)240, (juce::uint8)160, (juce::uint8)20)},
        {0x20022002, juce::Colour((juce::uint8)220, (juce::uint8)220, (juce::uint8)20)},
        {0x20022003, juce::Colour((juce::uint8)160, (juce::uint8)220, (juce::uint8)20)},
        {0x20022004, juce::Colour((juce::uint8)40, (juce::uint8)160, (juce::uint8)40)},
        {0x20022006, juce::Colour((juce::uint8)20, (juce::uint8)40, (juce::uint8)20)},
        {0x20022007, juce::Colour((juce::uint8)80, (juce::uint8)80, (juce::uint8)80)},
        {0x20022008, juce::Colours::black},
    };
    // The loop below is bounded by the table's size and not by the rows, so the two counts must
    // match. Adding or removing a row means changing colourTableSize too, otherwise the build
    // stops here.
    static_assert(std::size(rows) == ZeqLookAndFeel::colourTableSize);

    ZeqLookAndFeel::ColourTable table{};
    // Keeps the rows in order and packs each colour as ARGB with alpha in the top byte. For
    // example, black.withAlpha(0.2f) has alpha 0.2 * 255 = 51, so id 0x20002000 is stored with
    // 0x33000000.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = {rows[i].id, rows[i].colour.getARGB()};
    return table;
}

// Decides whether drawLinearSlider lays its track along x. Whatever is not listed gets the
// vertical track; LinearBar never reaches this test because it is painted and left earlier.
bool isHorizontalStyle(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearHorizontal || style == juce::Slider::TwoValueHorizontal ||
           style == juce::Slider::ThreeValueHorizontal;
}

} // namespace

// The table is built on the first call, and the language guarantees that this happens once even if
// threads race for it. Later calls return the same object, so references to it stay valid.
const ZeqLookAndFeel::ColourTable& ZeqLookAndFeel::colourTable()
{
    // Kept for the life of the process: look-and-feels may be destroyed after static teardown began.
    static const ColourTable* const table = new ColourTable(buildColourTable());
    return *table;
}

// A derived class's constructor body runs after this one, so colours it sets for the same ids
// replace these. The ids all lie below 0x80000000, so the cast to int keeps their value.
ZeqLookAndFeel::ZeqLookAndFeel()
{
    for (const auto& entry : colourTable())
        setColour(static_cast<int>(entry.id), juce::Colour(entry.argb));
}

ZeqLookAndFeel::~ZeqLookAndFeel() = default;

// Takes 15% of the shorter side, held between 1 and 3 pixels. A box 12 high and wider than that
// gets 1.8; from 20 pixels upwards the result stays at 3.
float ZeqLookAndFeel::cornerSizeFor(float width, float height)
{
    return juce::jlimit(1.0f, 3.0f, 0.15f * juce::jmin(width, height));
}

// Paints a rounded box with a soft vertical gradient and an optional outline. A negative
// cornerSize asks for fully rounded ends, and each flat flag squares both corners on its side so
// that neighbouring controls can join up.
void ZeqLookAndFeel::drawLozenge(juce::Graphics& g, float x, float y, float width, float height,
                                 juce::Colour fill, juce::Colour outline, float outlineThickness,
                                 float cornerSize, bool flatLeft, bool flatRight, bool flatTop,
                                 bool flatBottom)
{
    // Skips shapes too small to hold their outline. Written as a negated "less than", it also
    // rejects NaN sizes, and with a thickness of 0 it still rejects an empty or negative width or
    // height.
    if (!(outlineThickness < width && outlineThickness < height))
        return;

    const float cs = cornerSize < 0.0f ? juce::jmin(width * 0.5f, height * 0.5f) : cornerSize;

    juce::Path path;
    // A corner is curved only if neither of its two sides is flat. With flatLeft alone, the
    // top-left and bottom-left corners become square and the right-hand ones stay round.
    path.addRoundedRectangle(x, y, width, height, cs, cs, !(flatLeft || flatTop), !(flatRight || flatTop),
                             !(flatLeft || flatBottom), !(flatRight || flatBottom));

    // Both gradient points have x = 0, so the shade changes with y only: 15% brighter at the top
    // edge, 15% darker at the bottom.
    g.setGradientFill(
        juce::ColourGradient(fill.brighter(0.15f), 0.0f, y, fill.darker(0.15f), 0.0f, y + height, false));
    g.fillPath(path);

    // The stroke is centred on the path, so half its thickness falls outside the given rectangle.
    // Callers that paint up to their component's edge must inset the rectangle by that half or
    // lose it to clipping.
    if (outlineThickness > 0.0f)
    {
        g.setColour(outline);
        g.strokePath(path, juce::PathStrokeType(outlineThickness));
    }
}

// Focus raises the saturation by 30% and its absence lowers it by 10%, while hovering shifts the
// colour slightly towards its contrast. Pure greys have no saturation, so focus leaves them
// unchanged. The pressed state is ignored here; buttons and tick boxes show it by a thicker
// outline.
juce::Colour ZeqLookAndFeel::createBaseColour(juce::Colour colour, bool hasFocus, bool highlighted,
                                              bool /*down*/)
{
    auto base = colour.withMultipliedSaturation(hasFocus ? 1.3f : 0.9f);
    return highlighted ? base.contrasting(0.1f) : base;
}

int ZeqLookAndFeel::getDefaultScrollbarWidth()
{
    return 10;
}

// Gives floating components a shadow of black at 40%, blurred over 10 pixels and moved 2 down. The
// caller owns the returned object.
std::unique_ptr<juce::DropShadower> ZeqLookAndFeel::createDropShadowerForComponent(juce::Component&)
{
    return std::make_unique<juce::DropShadower>(
        juce::DropShadow(juce::Colours::black.withAlpha(0.4f), 10, juce::Point<int>(0, 2)));
}

void ZeqLookAndFeel::playAlertSound()
{
    // Editors stay silent.
}

// The base class builds the window and this method only adjusts its stacking. In a standalone
// application the window keeps its normal level.
juce::AlertWindow* ZeqLookAndFeel::createAlertWindow(const juce::String& title, const juce::String& message,
                                                     const juce::String& button1, const juce::String& button2,
                                                     const juce::String& button3,
                                                     juce::MessageBoxIconType iconType, int numButtons,
                                                     juce::Component* associatedComponent)
{
    auto* window = juce::LookAndFeel_V2::createAlertWindow(title, message, button1, button2, button3,
                                                           iconType, numButtons, associatedComponent);
    // Inside a host the alert would otherwise hide behind the plug-in window.
    if (window != nullptr && !juce::JUCEApplicationBase::isStandaloneApp())
        window->setAlwaysOnTop(true);
    return window;
}

// The outline carries the button's state: 0.5 when disabled, 1.5 when pressed or toggled on, 1
// otherwise. Disabled wins over the other two, so a disabled button that is toggled on still gets
// the thin line.
void ZeqLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                          const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    const bool enabled = button.isEnabled();
    const float thickness = !enabled ? 0.5f : ((down || button.getToggleState()) ? 1.5f : 1.0f);
    // Insetting by half the line keeps the stroke inside the component. A pressed 80 by 24 button
    // has a line of 1.5, so the shape starts at 0.75 and measures 78.5 by 22.5.
    const float half = thickness * 0.5f;

    const bool flatLeft = button.isConnectedOnLeft();
    const bool flatRight = button.isConnectedOnRight();
    const bool flatTop = button.isConnectedOnTop();
    const bool flatBottom = button.isConnectedOnBottom();

    // A connected side is inset by only 0.1, so that the fill runs almost to the shared edge and
    // joined buttons show no gap between them.
    const float left = flatLeft ? 0.1f : half;
    const float right = flatRight ? 0.1f : half;
    const float top = flatTop ? 0.1f : half;
    const float bottom = flatBottom ? 0.1f : half;

    const float width = static_cast<float>(button.getWidth());
    const float height = static_cast<float>(button.getHeight());

    // Passing true counts focus held by a child as the button's own. Disabling halves the alpha
    // instead of choosing another colour, so the button's hue is kept.
    const auto colour = createBaseColour(backgroundColour, button.hasKeyboardFocus(true), highlighted, down)
                            .withMultipliedAlpha(enabled ? 1.0f : 0.5f);

    // The corner size comes from the full component size, not the inset one, so it does not change
    // when the outline gets thicker on a press.
    drawLozenge(g, left, top, width - left - right, height - top - bottom, colour,
                button.findColour(juce::ComboBox::outlineColourId), thickness, cornerSizeFor(width, height),
                flatLeft, flatRight, flatTop, flatBottom);
}

// Paints the box and, if asked, a tick over it. It takes its state as arguments and not from the
// component, so any component can be drawn as a tick box.
void ZeqLookAndFeel::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                 float h, bool ticked, bool isEnabled, bool highlighted, bool down)
{
    // Focus is passed as true whatever the real state, so the box always has the stronger
    // saturation and does not change when focus moves.
    const auto colour = createBaseColour(
        component.findColour(juce::TextButton::buttonColourId).withMultipliedAlpha(isEnabled ? 1.0f : 0.5f),
        true, highlighted, down);

    // The box takes 70% of the shorter side, starts at x and is centred vertically. In a 16 by 16
    // area it is 11.2 wide and begins 2.4 below y; its corner is 0.15 * 11 = 1.65.
    const float s = 0.7f * juce::jmin(w, h);
    const float thickness = !isEnabled ? 0.3f : ((down || highlighted) ? 1.1f : 0.5f);
    const float corner = juce::jlimit(1.0f, 3.0f, 0.15f * std::floor(s));

    drawLozenge(g, x, y + (h - s) * 0.5f, s, s, colour, component.findColour(juce::ComboBox::outlineColourId),
                thickness, corner, false, false, false, false);

    if (ticked)
    {
        // The tick is laid out on a 9 by 9 grid that is scaled to the full area, not to the
        // smaller box. At 18 by 18 its points become (3, 6), (6, 12) and (12, 0), while the box
        // starts at 2.7, so the tip rises above the box.
        juce::Path tick;
        tick.startNewSubPath(1.5f, 3.0f);
        tick.lineTo(3.0f, 6.0f);
        tick.lineTo(6.0f, 0.0f);

        g.setColour(isEnabled ? juce::Colours::black : juce::Colour(0xff808080));
        // The transform moves the points before they are stroked, so the line stays 2.5 wide at
        // any size.
        g.strokePath(tick, juce::PathStrokeType(2.5f),
                     juce::AffineTransform::scale(w / 9.0f, h / 9.0f).translated(x, y));
    }
}

void ZeqLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                                      bool down)
{
    drawButtonAsToggle(g, button, highlighted, down);
}

// Takes any Button, so buttons that are not ToggleButtons can have the same appearance. Without
// text the tick box is centred; with text it sits at the left with the label after it.
void ZeqLookAndFeel::drawButtonAsToggle(juce::Graphics& g, juce::Button& button, bool highlighted, bool down)
{
    const int width = button.getWidth();
    const int height = button.getHeight();

    if (button.getButtonText().isEmpty())
    {
        // Leaves a pixel on each side and stops growing at 20. For a 30 by 24 button, s is min(22,
        // 20) = 20 and the area starts at (5, 2).
        const int s = juce::jmin(juce::jmin(width, height) - 2, 20);
        drawTickBox(g, button, static_cast<float>((width - s) / 2), static_cast<float>((height - s) / 2),
                    static_cast<float>(s), static_cast<float>(s), button.getToggleState(), button.isEnabled(),
                    highlighted, down);
        return;
    }

    const int s = juce::jmin(juce::jmin(width, height) - 4, 20);
    drawTickBox(g, button, 4.0f, static_cast<float>(height - s) * 0.5f, static_cast<float>(s),
                static_cast<float>(s), button.getToggleState(), button.isEnabled(), highlighted, down);

    g.setColour(button.findColour(juce::ToggleButton::textColourId));
    g.setFont(juce::Font(juce::jmin(0.8f * static_cast<float>(height), 15.0f)));
    // This has to follow setColour, because choosing a colour replaces the current fill together
    // with its opacity.
    if (!button.isEnabled())
        g.setOpacity(0.5f);

    // The text begins 5 past the width of the tick area and ends 2 before the right edge. With s =
    // 20 in a 100 wide button it runs from 25 to 98, wrapped over at most ten lines if needed.
    g.drawFittedText(button.getButtonText(), s + 5, 4, width - s - 7, height - 8,
                     juce::Justification::centredLeft, 10);
}

// Changes the width only. The height must be set beforehand, since both the font and the room for
// the tick area are worked out from it: at height 24 the font is 12 and the button becomes 32
// wider than its text.
void ZeqLookAndFeel::changeToggleButtonWidthToFitText(juce::ToggleButton& button)
{
    const int height = button.getHeight();
    const juce::Font font(juce::jmin(0.6f * static_cast<float>(height), 12.0f));
    const int width = font.getStringWidth(button.getButtonText()) + juce::jmin(height, 24) + 8;
    button.setSize(width, height);
}

// Draws the border and an inner shadow over the editor's edge; a disabled editor gets neither.
void ZeqLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (!editor.isEnabled())
        return;

    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float corner = cornerSizeFor(w, h);
    // A read-only editor can hold focus for selecting and copying, but it is drawn as unfocused
    // because typing has no effect there.
    const bool focused = editor.hasKeyboardFocus(true) && !editor.isReadOnly();

    if (focused)
    {
        g.setColour(editor.findColour(juce::TextEditor::focusedOutlineColourId));
        g.drawRoundedRectangle(0.0f, 0.0f, w, h, corner, 1.0f);
    }
    else
    {
        g.setColour(editor.findColour(juce::TextEditor::outlineColourId));
        g.drawRoundedRectangle(0.0f, 0.0f, w, h, corner, 0.5f);
    }

    g.setOpacity(1.0f);
    auto shadow = editor.findColour(juce::TextEditor::shadowColourId);
    if (focused)
        shadow = shadow.withMultipliedAlpha(0.75f);
    // The extra 2 in the height pushes most of the bevel's bottom edge below the editor, where it
    // is clipped, so the shadow shows mainly at the top and the sides.
    juce::LookAndFeel_V2::drawBevel(g, 0, 0, width, height + 2, 3, shadow, shadow);
}

// Outlines the body as a plain rectangle and ignores the tip, so there is no arrow at this level.
// A derived class that wants one has to override the method, as ProductLookAndFeel does.
void ZeqLookAndFeel::drawBubble(juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                                const juce::Rectangle<float>& body)
{
    juce::Path path;
    path.addRectangle(body);

    // withAlpha replaces the alpha stored in the palette instead of scaling it, so the bubble is
    // 90% opaque whatever the tooltip colour says.
    g.setColour(findColour(juce::TooltipWindow::backgroundColourId).withAlpha(0.9f));
    g.fillPath(path);
    g.setColour(findColour(juce::TooltipWindow::textColourId).withAlpha(0.4f));
    g.strokePath(path, juce::PathStrokeType(1.33f));
}

void ZeqLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.setColour(findColour(juce::PopupMenu::backgroundColourId));
    g.fillRect(0, 0, width, height);
}

void ZeqLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool,
                                           juce::MenuBarComponent& menuBar)
{
    const auto base = findColour(menuBarColourId);
    g.setGradientFill(juce::ColourGradient(base.brighter(0.1f), 0.0f, 0.0f, base.darker(0.1f), 0.0f,
                                           static_cast<float>(height), false));
    g.fillRect(0, 0, width, height);

    // The light line at the top and the dark one at the bottom make the bar look raised; a
    // disabled bar is left flat.
    if (menuBar.isEnabled())
    {
        g.setColour(juce::Colours::white.withAlpha(0.5f));
        g.fillRect(0, 0, width, 1);
        g.setColour(juce::Colours::black.withAlpha(0.5f));
        g.fillRect(0, height - 1, width, 1);
    }
}

// Uses 85% of the box height up to 15: a box 16 high gets 13.6, one 20 high gets 15. Starting from
// getDefaultFont keeps a derived class's typeface.
juce::Font ZeqLookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    return getDefaultFont().withHeight(juce::jmin(0.85f * static_cast<float>(box.getHeight()), 15.0f));
}

// Paints body, frame and arrow in that order, each over the last. The text is not drawn here.
void ZeqLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                                  int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float corner = cornerSizeFor(w, h);
    const bool enabled = box.isEnabled();
    // True also counts focus inside the box's children, such as its text label while it is being
    // edited.
    const bool focused = box.hasKeyboardFocus(true);
    const float alpha = enabled ? 1.0f : 0.5f;

    const auto body =
        createBaseColour(box.findColour(juce::ComboBox::backgroundColourId), focused, false, isButtonDown)
            .withMultipliedAlpha(alpha);
    // A thickness of 0 makes drawLozenge skip its own outline, so the colour passed for it goes
    // unused; the frame is stroked separately below, tinted for focus.
    drawLozenge(g, 0.0f, 0.0f, w, h, body, box.findColour(juce::ComboBox::outlineColourId), 0.0f, corner,
                false, false, false, false);

    const auto frame =
        createBaseColour(box.findColour(juce::ComboBox::outlineColourId), focused, false, isButtonDown)
            .withMultipliedAlpha(alpha);
    g.setColour(frame);
    g.drawRoundedRectangle(0.0f, 0.0f, w, h, corner, (enabled && box.hasKeyboardFocus(false)) ? 1.0f : 1.5f);

    // The size test also protects the two divisions below from a zero width or height. A disabled
    // box shows no arrow.
    if (enabled && buttonW > 0 && buttonH > 0)
    {
        const float bx = static_cast<float>(buttonX);
        const float by = static_cast<float>(buttonY);
        const float bw = static_cast<float>(buttonW);
        const float bh = static_cast<float>(buttonH);
        // These are fractions of the button's height and width, chosen so that in pixels the
        // half-height is 0.2 * bw and the half-width 0.2 * bh. A 20 by 20 button gives an arrow
        // from 6 to 14 both ways; a 30 by 20 one spans 11 to 19 across and 4 to 16 down.
        const float a = 0.2f * bw / bh;
        const float b = 0.2f * bh / bw;
        // Rounds to the nearest whole pixel, halves upwards, so the arrow's flat top edge is not
        // blurred.
        auto px = [](float v)
        {
            return std::floor(v + 0.5f);
        };

        juce::Path arrow;
        // Two points on the upper edge and one centred below them make the triangle point down.
        arrow.addTriangle(px(bx + (0.5f - b) * bw), px(by + (0.5f - a) * bh), px(bx + (0.5f + b) * bw),
                          px(by + (0.5f - a) * bh), px(bx + 0.5f * bw), px(by + (0.5f + a) * bh));
        g.setColour(box.findColour(juce::ComboBox::arrowColourId));
        g.fillPath(arrow);
    }
}

// Half the shorter side, at most 7; the integer division rounds down, so a slider 11 high gives 5.
// drawLinearSlider uses the same value, which keeps thumb, pointers and track in proportion.
int ZeqLookAndFeel::getSliderThumbRadius(juce::Slider& slider)
{
    return juce::jmin(slider.getWidth() / 2, juce::jmin(slider.getHeight() / 2, 7));
}

// The three positions are pixel coordinates along the slider's axis, not proportions as in
// drawRotarySlider. Track first, then the single thumb, then the minimum and maximum pointers, so
// that the movable parts lie on top.
void ZeqLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float minSliderPos, float maxSliderPos,
                                      const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    g.fillAll(slider.findColour(juce::Slider::backgroundColourId));

    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float fw = static_cast<float>(width);
    const float fh = static_cast<float>(height);
    const bool enabled = slider.isEnabled();

    // A bar has no thumb or track: it is filled from the left edge up to the current position and
    // the method ends here.
    if (style == juce::Slider::LinearBar)
    {
        const float corner = cornerSizeFor(fw, fh);
        g.setColour(slider.findColour(juce::Slider::thumbColourId));
        g.fillRoundedRectangle(fx, fy, sliderPos - fx, fh, corner);
        g.setColour(slider.findColour(juce::Slider::textBoxTextColourId).withMultipliedAlpha(0.5f));
        g.drawRoundedRectangle(fx, fy, sliderPos - fx, fh, corner, 1.0f);
        return;
    }

    const float r = static_cast<float>(getSliderThumbRadius(slider));
    const float cx = fx + fw * 0.5f;
    const float cy = fy + fh * 0.5f;
    const auto trackColour = slider.findColour(juce::Slider::trackColourId);
    // The track colour is darkened by laying translucent black over it, which keeps its hue. The
    // stronger first shade at the upper or left side makes the track look sunken, and a disabled
    // slider gets a flatter version.
    const auto first = trackColour.overlaidWith(juce::Colours::black.withAlpha(enabled ? 0.25f : 0.13f));
    const auto second = trackColour.overlaidWith(juce::Colour(0x14000000));
    const bool horizontal = isHorizontalStyle(style);

    juce::Path track;
    if (horizontal)
    {
        // The track extends one radius past each end of the travel, so a thumb centred on an end
        // still lies within it. With x = 7, width = 100 and r = 7 it runs from 0 to 114.
        track.addRoundedRectangle(fx - r, cy - r, fw + 2.0f * r, 2.0f * r, r);
        g.setGradientFill(juce::ColourGradient(first, 0.0f, cy - r, second, 0.0f, cy + r, false));
    }
    else
    {
        track.addRoundedRectangle(cx - r, fy - r, 2.0f * r, fh + 2.0f * r, r);
        g.setGradientFill(juce::ColourGradient(first, cx - r, 0.0f, second, cx + r, 0.0f, false));
    }
    g.fillPath(track);
    g.setColour(juce::Colour(0x4c000000));
    g.strokePath(track, juce::PathStrokeType(1.0f));

    // Each state is combined with enabled, so a disabled slider does not react to focus or the
    // mouse.
    const auto thumb = createBaseColour(
        slider.findColour(juce::Slider::thumbColourId), slider.hasKeyboardFocus(false) && enabled,
        slider.isMouseOverOrDragging() && enabled, slider.isMouseButtonDown() && enabled);
    const float thickness = enabled ? 1.0f : 0.5f;
    const float d = 2.0f * r;

    // Equal sides with a corner of r turn the lozenge into a circle of diameter d. Two-value
    // styles have no middle value, so they draw nothing here and get only the pointers below.
    switch (style)
    {
    case juce::Slider::LinearHorizontal:
    case juce::Slider::ThreeValueHorizontal:
        drawLozenge(g, sliderPos - r, cy - r, d, d, thumb, thumb.darker(0.4f), thickness, r, false, false,
                    false, false);
        break;
    case juce::Slider::LinearVertical:
    case juce::Slider::ThreeValueVertical:
        drawLozenge(g, cx - r, sliderPos - r, d, d, thumb, thumb.darker(0.4f), thickness, r, false, false,
                    false, false);
        break;
    default:
        break;
    }

    if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal)
    {
        // The minimum sits above the track and points down, the maximum below it and points up, so
        // the two can still be told apart at equal values. The last argument counts quarter turns
        // from pointing up. The limits on y keep the pointers from leaving the slider when it is
        // low.
        juce::LookAndFeel_V2::drawGlassPointer(g, minSliderPos - juce::jmin(r, 0.4f * fh),
                                               juce::jmax(0.0f, cy - d), d, thumb, thickness, 2);
        juce::LookAndFeel_V2::drawGlassPointer(g, maxSliderPos - r, juce::jmin(cy, fy + fh - d), d, thumb,
                                               thickness, 4);
    }
    else if (style == juce::Slider::TwoValueVertical || style == juce::Slider::ThreeValueVertical)
    {
        // The same arrangement turned on its side: the minimum at the left pointing right, the
        // maximum at the right pointing left.
        juce::LookAndFeel_V2::drawGlassPointer(g, juce::jmax(0.0f, cx - d), minSliderPos - r, d, thumb,
                                               thickness, 1);
        juce::LookAndFeel_V2::drawGlassPointer(
            g, juce::jmin(cx, fx + fw - d), maxSliderPos - juce::jmin(r, 0.4f * fw), d, thumb, thickness, 3);
    }
}

// Here sliderPos is a proportion from 0 to 1, mapped linearly onto the angle range. The knob is
// built from the outside in: ring, value arc, bevelled rim, cap and pointer, with the inner parts
// dropped as the space runs out.
void ZeqLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const float r = static_cast<float>(juce::jmin(width / 2, height / 2));
    // An empty area must leave here, because the next steps divide by r.
    if (r <= 0.0f)
        return;

    const float cx = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    // The ring is 15% of the radius thick, but at least one pixel. For r = 20 it is 3 thick and
    // inner, the hollow part as a fraction of the radius, is 0.85.
    const float t = juce::jmax(0.15f * r, 1.0f);
    const float inner = (r - t) / r;
    const bool enabled = slider.isEnabled();

    const juce::Colour disabledGrey(0x80808080);
    const auto fill = enabled ? slider.findColour(juce::Slider::rotarySliderFillColourId) : disabledGrey;
    const auto outline =
        enabled ? slider.findColour(juce::Slider::rotarySliderOutlineColourId) : disabledGrey;

    const auto range = slider.getRange();
    // The value arc starts at zero if the range contains it, otherwise at the end nearest to zero.
    // A range of -12 to 12 fills outwards from 0, 20 to 20000 from its start, and -60 to -10 from
    // its end.
    const double origin =
        range.getStart() > 0.0 ? range.getStart() : (range.getEnd() < 0.0 ? range.getEnd() : 0.0);
    // The slider does this conversion so that any skew it has applies to the origin as it does to
    // the value; a plain linear ratio could put the arc's start in the wrong place.
    const float p0 = static_cast<float>(slider.valueToProportionOfLength(origin));
    const float span = rotaryEndAngle - rotaryStartAngle;

    juce::Path track;
    track.addPieSegment(cx - r, cy - r, 2.0f * r, 2.0f * r, rotaryStartAngle, rotaryEndAngle, inner);
    g.setColour(outline.darker(1.0f));
    g.fillPath(track);

    // Sorting the two ends lets the same code draw values on either side of the origin. When they
    // are equal there is no arc to draw.
    const float from = juce::jmin(p0, sliderPos);
    const float to = juce::jmax(p0, sliderPos);
    if (to > from)
    {
        juce::Path arc;
        arc.addPieSegment(cx - r, cy - r, 2.0f * r, 2.0f * r, rotaryStartAngle + span * from,
                          rotaryStartAngle + span * to, inner);
        g.setColour(outline);
        g.fillPath(arc);
    }

    // The knob lies inside the ring with a gap of one pixel. For r = 20 that gives k = 16; at r =
    // 2 nothing remains and only the ring is shown.
    const float k = r - t - 1.0f;
    if (k <= 0.0f)
        return;

    // The scale that shrinks the knob by another t, which leaves the rim visible: 13 / 16 = 0.8125
    // for r = 20, so the cap's radius is 13. At r = 3 it is 0 and both cap and pointer are left
    // out.
    const float s = (k - t) / k;
    const float shade = enabled ? 1.0f : 0.5f;
    {
        juce::Graphics::ScopedSaveState saved(g);

        // White fading out downwards and then black growing downwards over the same disc give a
        // rim lit from above. Disabling halves the strength of both.
        g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(shade), 0.0f, cy - k,
                                               juce::Colours::white.withAlpha(0.0f), 0.0f, cy + k, false));
        g.fillEllipse(cx - k, cy - k, 2.0f * k, 2.0f * k);
        g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.0f), 0.0f, cy - k,
                                               juce::Colours::black.withAlpha(shade), 0.0f, cy + k, false));
        g.fillEllipse(cx - k, cy - k, 2.0f * k, 2.0f * k);

        if (s > 0.0f)
        {
            const float ks = k * s;
            g.setGradientFill(juce::ColourGradient(fill.brighter(0.2f), 0.0f, cy - ks, fill.darker(0.2f),
                                                   0.0f, cy + ks, false));
            g.fillEllipse(cx - ks, cy - ks, 2.0f * ks, 2.0f * ks);
        }
    }

    if (s > 0.0f)
    {
        const float pw = juce::jmax(0.25f * k, 2.0f);
        juce::Path pointer;
        // The pointer is defined around the origin, reaching straight up by k. It must be rotated
        // there before it is moved to the centre, or it would swing around the component's corner.
        // Scaling by s brings its tip to the cap's edge.
        pointer.addRoundedRectangle(-pw * 0.5f, -k, pw, k, 2.0f);
        g.setColour(fill.contrasting(0.5f));
        g.fillPath(pointer, juce::AffineTransform::rotation(rotaryStartAngle + span * sliderPos)
                                .scaled(s)
                                .translated(cx, cy));
    }
}

// Measures the text with the same font, alignment and 400 pixel limit that drawTooltip uses; they
// must stay equal, or the lines could break differently and not fit. The black is only a
// placeholder, since colour does not affect the size.
juce::Rectangle<int> ZeqLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                      juce::Rectangle<int> parentArea)
{
    juce::AttributedString text;
    text.setJustification(juce::Justification::centred);
    text.append(tipText, getDefaultFont(), juce::Colours::black);

    juce::TextLayout layout;
    layout.createLayout(text, 400.0f);

    const int w = static_cast<int>(layout.getWidth() + 15.0f);
    const int h = static_cast<int>(layout.getHeight() + 12.0f);
    return placeTooltip(w, h, screenPos, parentArea);
}

// Opens the tip towards the middle of the area. In a 1000 by 800 area a 100 by 30 tip goes to
// (124, 106) for a pointer at (100, 100), and to (788, 664) for one at (900, 700). A pointer
// exactly on a centre line counts as left or above.
juce::Rectangle<int> ZeqLookAndFeel::placeTooltip(int w, int h, juce::Point<int> screenPos,
                                                  juce::Rectangle<int> parentArea)
{
    const int x = screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24;
    const int y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6;
    // Moves the tip back inside if it sticks out, and makes it smaller only if it is larger than
    // the area itself.
    return juce::Rectangle<int>(x, y, w, h).constrainedWithin(parentArea);
}

void ZeqLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll(findColour(juce::TooltipWindow::backgroundColourId));
    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    g.drawRect(0, 0, width, height, 1);

    juce::AttributedString s;
    s.setJustification(juce::Justification::centred);
    s.append(text, getDefaultFont(), findColour(juce::TooltipWindow::textColourId));

    juce::TextLayout layout;
    layout.createLayout(s, 400.0f, static_cast<float>(height));
    // Centres the finished lines in the window, which spreads the padding added by
    // getTooltipBounds over both sides.
    layout.draw(g, juce::Rectangle<float>(static_cast<float>(width), static_cast<float>(height)));
}

namespace
{
// One pointer shared by all instances, null until a table is registered. The table is not owned or
// copied.
const ZeqLookAndFeel::ParamWidgetFactories* paramWidgetFactories = nullptr;
}

// The table must outlive every later create call, as only its address is kept. Passing null
// removes it, and widgets made afterwards come back as null.
void ZeqLookAndFeel::setParamWidgetFactories(const ParamWidgetFactories* factories) noexcept
{
    paramWidgetFactories = factories;
}

const ZeqLookAndFeel::ParamWidgetFactories* ZeqLookAndFeel::getParamWidgetFactories() noexcept
{
    return paramWidgetFactories;
}

// Like the three methods after it, looks the factory up at the time of the call and returns null
// when no table is registered, so callers must check the result. Only the table itself is tested:
// the entry used must be callable.
ParamSpinnerLabel* ZeqLookAndFeel::createParamSpinnerLabel(EngineProxy& proxy, const String& path, unsigned id)
{
    return paramWidgetFactories != nullptr ? paramWidgetFactories->spinnerLabel(proxy, path, id) : nullptr;
}

// The style is handed on as it is, so the factory decides what to do with it.
ParamSlider* ZeqLookAndFeel::createParamSlider(EngineProxy& proxy, const String& path, unsigned id,
                                               juce::Slider::SliderStyle style)
{
    return paramWidgetFactories != nullptr ? paramWidgetFactories->slider(proxy, path, id, style) : nullptr;
}

ParamButton* ZeqLookAndFeel::createParamButton(EngineProxy& proxy, const String& path, unsigned id)
{
    return paramWidgetFactories != nullptr ? paramWidgetFactories->button(proxy, path, id) : nullptr;
}

ParamComboBox* ZeqLookAndFeel::createParamComboBox(EngineProxy& proxy, const String& path, unsigned id)
{
    return paramWidgetFactories != nullptr ? paramWidgetFactories->comboBox(proxy, path, id) : nullptr;
}

juce::Component* ZeqLookAndFeel::createParamExtraWidget()
{
    return nullptr;
}

// States 0 and 1 give the pointing hand; all other values, negative ones included, give the normal
// cursor.
juce::MouseCursor ZeqLookAndFeel::getMouseCursorForState(int state)
{
    return (state == 0 || state == 1) ? juce::MouseCursor(juce::MouseCursor::PointingHandCursor)
                                      : juce::MouseCursor(juce::MouseCursor::NormalCursor);
}

// The base for the combo box, tooltip and small fonts here. Those callers go through the virtual
// call, so an override reaches them too, and measuring and drawing tooltips stay in step.
juce::Font ZeqLookAndFeel::getDefaultFont()
{
    return juce::Font(15.0f, juce::Font::plain);
}

int ZeqLookAndFeel::getPanelItemHeight()
{
    return 15;
}

// Uses 70% of the given height up to 12: a height of 15 gives 10.5, one of 20 gives 12.
juce::Font ZeqLookAndFeel::getSmallFont(int height)
{
    return getDefaultFont().withHeight(juce::jmin(0.7f * static_cast<float>(height), 12.0f));
}

juce::Font ZeqLookAndFeel::getSmallFontAlt(int height)
{
    return getSmallFont(height);
}

void ZeqLookAndFeel::noOperation() {}

int ZeqLookAndFeel::getMinimumPanelWidth()
{
    return 150;
}

int ZeqLookAndFeel::getMinimumPanelHeight()
{
    return 300;
}

} // namespace zeq
