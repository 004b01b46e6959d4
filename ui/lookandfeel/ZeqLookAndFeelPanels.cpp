// The engine look-and-feel's drawing of tab bars, property panels, table headers, tree views, panel
// fills, the on-screen keyboard and list rows.

#include "ui/lookandfeel/KeyboardComponent.h"
#include "ui/lookandfeel/ZeqLookAndFeel.h"

#include "engine/events/MidiNames.h"

namespace zeq
{

namespace
{

// Paints each widget from the size and state passed in or asked of the component, and keeps
// nothing between calls. Tab buttons follow a chain: drawTabButton has the outline built around
// the origin, moves it to the button's active area, then draws shadow, fill and text in that
// order. Some other methods lean on each other as well: section headers reuse the tree-view
// triangle, property labels are fitted to the content position, and white keys ask for their own
// text. These steps are virtual, so a subclass that overrides one changes its callers too.
bool isVertical(juce::TabbedButtonBar::Orientation o)
{
    return o == juce::TabbedButtonBar::TabsAtLeft || o == juce::TabbedButtonBar::TabsAtRight;
}

} // namespace

int ZeqLookAndFeel::getTabButtonOverlap(int tabDepth)
{
    // Integer division: a depth of 30 gives 30 / 4 + 1 = 8. The added 1 keeps an overlap of one
    // pixel on bars less than 4 deep.
    return tabDepth / 4 + 1;
}

int ZeqLookAndFeel::getTabButtonBestWidth(juce::TabBarButton& button, int tabDepth)
{
    // The 0.6 ratio matches the font in drawTabButtonText; change both together, or the measured
    // width no longer fits the drawn text. At depth 30 the font is 18 high and the padding is 3 *
    // 8 = 24 pixels.
    const juce::Font font(0.6f * static_cast<float>(tabDepth));
    return 3 * getTabButtonOverlap(tabDepth) + font.getStringWidth(button.getButtonText().trim());
}

// The outline is relative to the active area's own corner, so the caller has to translate it
// before drawing. Mouse state does not affect the shape.
void ZeqLookAndFeel::createTabButtonShape(juce::TabBarButton& button, juce::Path& path, bool, bool)
{
    const auto area = button.getActiveArea();
    const float w = static_cast<float>(area.getWidth());
    const float h = static_cast<float>(area.getHeight());
    juce::Path p;
    switch (button.getTabbedButtonBar().getOrientation())
    {
    case juce::TabbedButtonBar::TabsAtBottom:
        // In each case the last two points lie one pixel past the side that touches the content.
        // That puts the closing edge outside the tab, and the one-pixel segments leave hardly any
        // room for rounding there, so only the outer corners look round.
        p.startNewSubPath(0, 0), p.lineTo(0, h), p.lineTo(w, h), p.lineTo(w, 0), p.lineTo(w, -1), p.lineTo(0, -1);
        break;
    case juce::TabbedButtonBar::TabsAtLeft:
        p.startNewSubPath(w, 0), p.lineTo(0, 0), p.lineTo(0, h), p.lineTo(w, h), p.lineTo(w + 1, h), p.lineTo(w + 1, 0);
        break;
    case juce::TabbedButtonBar::TabsAtRight:
        p.startNewSubPath(0, 0), p.lineTo(w, 0), p.lineTo(w, h), p.lineTo(0, h), p.lineTo(-1, h), p.lineTo(-1, 0);
        break;
    case juce::TabbedButtonBar::TabsAtTop:
    default:
        p.startNewSubPath(0, h), p.lineTo(0, 0), p.lineTo(w, 0), p.lineTo(w, h), p.lineTo(w, h + 1), p.lineTo(0, h + 1);
        break;
    }
    p.closeSubPath();
    path = p.createPathWithRoundedCorners(cornerSizeFor(w, h));
}

void ZeqLookAndFeel::fillTabButtonShape(juce::TabBarButton& button, juce::Graphics& g, const juce::Path& path, bool,
                                        bool)
{
    const auto tabColour = button.getTabBackgroundColour();
    // Tabs behind the front one are slightly transparent. Only the lower end of the gradient shows
    // this, because the upper end is forced to full opacity.
    const auto c = button.isFrontTab() ? tabColour : tabColour.withMultipliedAlpha(0.9f);
    const auto bounds = path.getBounds();
    // The gradient takes its ends from the path's bounds, so it follows the tab wherever the path
    // was moved. It runs from top to bottom for side tabs too.
    g.setGradientFill(juce::ColourGradient(c.brighter(0.2f).withAlpha(1.0f), 0.0f, bounds.getY(), c, 0.0f,
                                           bounds.getBottom(), false));
    g.fillPath(path);
    g.setColour(tabColour.darker(0.4f).withAlpha(button.isEnabled() ? 1.0f : 0.5f));
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

void ZeqLookAndFeel::drawTabButtonText(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                                       bool isMouseDown)
{
    const auto area = button.getTextArea().toFloat();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    float length = area.getWidth();
    float depth = area.getHeight();
    // Side tabs run their text along the height: a text area 24 wide and 90 high is laid out as 90
    // long and 24 deep, with a font 14.4 high.
    if (isVertical(orientation))
        std::swap(length, depth);

    juce::Font font(0.6f * depth);
    // Passing false asks about the button itself, so focus held by a child does not underline the
    // text.
    font.setUnderline(button.hasKeyboardFocus(false));

    juce::GlyphArrangement glyphs;
    // Text is laid out unrotated at the origin and placed by the transform below. One line is
    // allowed per 12 pixels of depth: 20 gives one line, 30 gives two.
    glyphs.addFittedText(font, button.getButtonText().trim(), 0.0f, 0.0f, length, depth,
                         juce::Justification::centred, juce::jmax(1, static_cast<int>(depth / 12.0f)));

    juce::AffineTransform t;
    switch (orientation)
    {
    case juce::TabbedButtonBar::TabsAtLeft:
        // A quarter turn anticlockwise makes the text run upward, so it has to start at the bottom
        // left corner of the area.
        t = juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi).translated(area.getX(), area.getBottom());
        break;
    case juce::TabbedButtonBar::TabsAtRight:
        // The clockwise turn makes the text run downward, with its depth extending to the left, so
        // it starts at the top right corner.
        t = juce::AffineTransform::rotation(juce::MathConstants<float>::halfPi).translated(area.getRight(), area.getY());
        break;
    default:
        t = juce::AffineTransform::translation(area.getX(), area.getY());
        break;
    }

    float alpha = (isMouseOver || isMouseDown) ? 1.0f : 0.8f;
    // Being disabled replaces the hover and press strength instead of scaling it, so a disabled
    // tab does not react to the mouse.
    if (!button.isEnabled())
        alpha = 0.3f;
    g.setColour(button.getTabBackgroundColour().contrasting(1.0f).withMultipliedAlpha(alpha));
    glyphs.draw(g, t);
}

void ZeqLookAndFeel::drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    juce::Path shape;
    createTabButtonShape(button, shape, isMouseOver, isMouseDown);
    const auto active = button.getActiveArea();
    // The shape must be moved before the steps below, since the shadow and the fill both draw the
    // path where it stands.
    shape.applyTransform(
        juce::AffineTransform::translation(static_cast<float>(active.getX()), static_cast<float>(active.getY())));
    // The shadow goes first so that the fill covers the part of it lying under the tab.
    juce::DropShadow(juce::Colours::black.withAlpha(0.5f), 2, {0, 1}).drawForPath(g, shape);
    fillTabButtonShape(button, g, shape, isMouseOver, isMouseDown);
    drawTabButtonText(button, g, isMouseOver, isMouseDown);
}

void ZeqLookAndFeel::drawTabAreaBehindFrontButton(juce::TabbedButtonBar& bar, juce::Graphics& g, int w, int h)
{
    const float shadow = bar.isEnabled() ? 0.3f : 0.15f;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    juce::Rectangle<float> strip;
    juce::ColourGradient gradient;
    const auto dark = juce::Colours::black.withAlpha(shadow);
    const auto clear = juce::Colours::black.withAlpha(0.0f);
    juce::Rectangle<int> line;
    // The shadow covers 15% of the bar's depth and is darkest at the edge touching the content.
    // For tabs at the top of a bar 40 high, d is 6, the strip covers y 34 to 40 and the line sits
    // at y 39.
    switch (bar.getOrientation())
    {
    case juce::TabbedButtonBar::TabsAtBottom:
    {
        const float d = fh * 0.15f;
        strip = {0.0f, 0.0f, fw, d};
        gradient = juce::ColourGradient(dark, 0.0f, 0.0f, clear, 0.0f, d, false);
        line = {0, 0, w, 1};
        break;
    }
    case juce::TabbedButtonBar::TabsAtLeft:
    {
        const float d = fw * 0.15f;
        strip = {fw - d, 0.0f, d, fh};
        gradient = juce::ColourGradient(dark, fw, 0.0f, clear, fw - d, 0.0f, false);
        line = {w - 1, 0, 1, h};
        break;
    }
    case juce::TabbedButtonBar::TabsAtRight:
    {
        const float d = fw * 0.15f;
        strip = {0.0f, 0.0f, d, fh};
        gradient = juce::ColourGradient(dark, 0.0f, 0.0f, clear, d, 0.0f, false);
        line = {0, 0, 1, h};
        break;
    }
    case juce::TabbedButtonBar::TabsAtTop:
    default:
    {
        const float d = fh * 0.15f;
        strip = {0.0f, fh - d, fw, d};
        gradient = juce::ColourGradient(dark, 0.0f, fh, clear, 0.0f, fh - d, false);
        line = {0, h - 1, w, 1};
        break;
    }
    }
    g.setGradientFill(gradient);
    // The two extra pixels on each side take the gradient's end colours: dark past the content
    // edge, fully clear on the inner side.
    g.fillRect(strip.expanded(2.0f));
    g.setColour(juce::Colour(0x80000000));
    g.fillRect(line);
}

juce::Button* ZeqLookAndFeel::createTabBarExtrasButton()
{
    // Builds one state of the button image, drawn on a 100 by 100 disc with a paler disc reaching
    // 10 units further out behind it. The two states differ only in the colour of the front shape.
    auto image = [](juce::Colour plus)
    {
        auto group = std::make_unique<juce::DrawableComposite>();
        juce::Path disc;
        disc.addEllipse(-10.0f, -10.0f, 120.0f, 120.0f);
        auto back = std::make_unique<juce::DrawablePath>();
        back->setPath(disc);
        back->setFill(juce::Colour(0x99ffffff));
        // DrawableComposite deletes its children, so ownership is released to it here and again
        // for the front shape.
        group->addAndMakeVisible(back.release());

        juce::Path cross;
        cross.addEllipse(0.0f, 0.0f, 100.0f, 100.0f);
        cross.addRectangle(22.0f, 43.0f, 56.0f, 14.0f);
        // The upright of the plus is two pieces that stop at the crossbar (y 22 to 43 and 57 to
        // 78). One full-length piece would overlap the crossbar, and the even-odd rule below would
        // fill the centre again.
        cross.addRectangle(43.0f, 22.0f, 14.0f, 21.0f);
        cross.addRectangle(43.0f, 57.0f, 14.0f, 21.0f);
        // With even-odd filling the rectangles inside the disc become holes, so the plus appears
        // in the colour of the pale disc behind.
        cross.setUsingNonZeroWinding(false);
        auto front = std::make_unique<juce::DrawablePath>();
        front->setPath(cross);
        front->setFill(plus);
        group->addAndMakeVisible(front.release());
        // Makes the composite's box enclose both discs, so that fitting the image to the button
        // takes the outer rim into account.
        group->resetBoundingBoxToContentArea();
        return group;
    };
    auto normal = image(juce::Colour(0x59000000));
    auto over = image(juce::Colour(0xcc000000));
    auto* button = new juce::DrawableButton("tabs", juce::DrawableButton::ImageFitted);
    // DrawableButton keeps its own copies of the images, so both originals may be destroyed on
    // return. The button itself passes to the caller as a raw pointer.
    button->setImages(normal.get(), over.get());
    return button;
}

void ZeqLookAndFeel::drawPropertyPanelSectionHeader(juce::Graphics& g, const juce::String& name, bool isOpen,
                                                    int width, int height)
{
    // The triangle's box is three quarters of the height, with the same margin on the left as
    // above. For a height of 22, s is 16, i is 3 and the name starts at x = 24.
    const int s = 3 * height / 4;
    const int i = (height - s) / 2;
    drawTreeviewPlusMinusBox(g, juce::Rectangle<float>(static_cast<float>(i), static_cast<float>(i),
                                                       static_cast<float>(s), static_cast<float>(s)),
                             juce::Colours::transparentBlack, isOpen, false);
    const int x = 2 * i + s + 2;
    g.setColour(juce::Colours::black);
    g.setFont(juce::Font(0.7f * static_cast<float>(height), juce::Font::bold));
    g.drawText(name, x, 0, width - x - 4, height, juce::Justification::centredLeft, true);
}

void ZeqLookAndFeel::drawPropertyComponentBackground(juce::Graphics& g, int width, int height,
                                                     juce::PropertyComponent&)
{
    g.setColour(juce::Colour(0xffeeeeee));
    g.fillRect(0, 0, width, height);
}

void ZeqLookAndFeel::drawPropertyComponentLabel(juce::Graphics& g, int, int height, juce::PropertyComponent& component)
{
    g.setColour(juce::Colour(0xffa6a6a6).withMultipliedAlpha(component.isEnabled() ? 1.0f : 0.6f));
    // The height is capped at 24 before scaling, so the label font stops growing at 18 on tall
    // components.
    g.setFont(getDefaultFont().withHeight(0.75f * static_cast<float>(juce::jmin(height, 24))));
    // The label fills the space left of the content with 3 pixels free on each side: with content
    // at 85 it spans 3 to 82. Overriding the content position therefore moves the label with it.
    const auto r = getPropertyComponentContentPosition(component);
    g.drawFittedText(component.getName(), 3, r.getY(), r.getX() - 6, r.getHeight(), juce::Justification::centredRight,
                     1);
}

juce::Rectangle<int> ZeqLookAndFeel::getPropertyComponentContentPosition(juce::PropertyComponent& component)
{
    // The left 85 pixels are kept for the label, and one pixel stays free above and below. A
    // component 300 by 25 gives a content area 215 by 23.
    return {85, 1, component.getWidth() - 85, component.getHeight() - 2};
}

void ZeqLookAndFeel::drawTableHeaderBackground(juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.fillAll(juce::Colour(0xff262626));
    g.setColour(juce::Colours::black);
    // Passing true counts visible columns only, which matches the index getColumnPosition expects.
    // Each separator takes the last pixel inside its column.
    for (int i = header.getNumColumns(true); --i >= 0;)
    {
        const auto r = header.getColumnPosition(i);
        g.fillRect(r.getRight() - 1, 0, 1, header.getHeight());
    }
}

void ZeqLookAndFeel::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent&,
                                           const juce::String& columnName, int, int width, int height,
                                           bool isMouseOver, bool isMouseDown, int columnFlags)
{
    // Both tints are translucent, so the header background still shows through. A press wins over
    // hovering, and the tint goes first to stay under the triangle and the name.
    if (isMouseDown)
        g.fillAll(juce::Colour(0x8899aadd));
    else if (isMouseOver)
        g.fillAll(juce::Colour(0x5599aadd));

    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        // For a header 20 high the triangle is 10 wide and ends 6.5 pixels before the right edge.
        const float l = fh * 0.5f;
        const float m = fw - 4.0f - 1.25f * l;
        juce::Path triangle;
        // Forward sorting points the triangle up, with its tip at 35% of the height; backward
        // sorting points it down.
        if (forwards)
            triangle.addTriangle(m + l * 0.5f, 0.35f * fh, m, 0.65f * fh, m + l, 0.65f * fh);
        else
            triangle.addTriangle(m + l * 0.5f, 0.65f * fh, m, 0.35f * fh, m + l, 0.35f * fh);
        g.setColour(juce::Colours::black);
        g.fillPath(triangle);
    }
    g.setColour(juce::Colour(0xffa6a6a6));
    // The font height is rounded down to whole pixels and capped: a header 20 high gives 14, one
    // 30 high gives 15.
    g.setFont(juce::Font(juce::jmin(std::floor(0.7f * fh), 15.0f), juce::Font::bold));
    g.drawFittedText(columnName, 2, 0, width - 4, height, juce::Justification::centredLeft, 1);
}

void ZeqLookAndFeel::drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                                              bool isOpen, bool)
{
    // The triangle sits in the largest centred square of whole pixels: an area 20 by 16 gives a
    // side of 16, moved in by 2. Open points down, closed points right. The background colour and
    // hover state passed in are ignored.
    const auto r = area.toNearestInt();
    const int e = juce::jmin(r.getWidth(), r.getHeight());
    const float x0 = static_cast<float>(r.getX() + (r.getWidth() - e) / 2);
    const float y0 = static_cast<float>(r.getY() + (r.getHeight() - e) / 2);
    const float fe = static_cast<float>(e);
    juce::Path triangle;
    if (isOpen)
        triangle.addTriangle(x0 + fe / 2, y0 + 3 * fe / 4, x0 + fe / 4, y0 + fe / 4, x0 + 3 * fe / 4, y0 + fe / 4);
    else
        triangle.addTriangle(x0 + fe / 4, y0 + fe / 4, x0 + fe / 4, y0 + 3 * fe / 4, x0 + 3 * fe / 4, y0 + fe / 2);
    // The colour comes from the look-and-feel itself because no component is passed in; a colour
    // set on a single tree has no effect here.
    g.setColour(findColour(treeTriangleColourId));
    g.fillPath(triangle);
}

void ZeqLookAndFeel::fillRoundedPanel(juce::Graphics& g, juce::Component& component, int width, int height)
{
    // The lookup goes through the component, so a colour set on it wins over the palette of the
    // look-and-feel.
    g.setColour(component.findColour(roundedPanelColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 5.0f);
}

void ZeqLookAndFeel::fillFlatPanel(juce::Graphics& g, juce::Component& component, int, int width, int height)
{
    g.setColour(component.findColour(flatPanelColourId));
    g.fillRect(0, 0, width, height);
}

void ZeqLookAndFeel::fillRoundedBox(juce::Graphics& g, juce::Component& component)
{
    g.setColour(component.findColour(roundedBoxColourId));
    // Unlike the two panel fills above, this one takes its size from the component, so the
    // graphics origin must be the component's own corner.
    g.fillRoundedRectangle(component.getLocalBounds().toFloat(), 5.0f);
}

void ZeqLookAndFeel::drawKeyboardWhiteNote(KeyboardComponent& keyboard, int note, juce::Graphics& g, int x, int y,
                                           int w, int h, bool down, bool over, juce::Colour lineColour,
                                           juce::Colour textColour)
{
    using KB = juce::MidiKeyboardComponent;
    const auto orientation = keyboard.getOrientation();
    juce::Colour c = keyboard.getNoteColour(note);
    // The hover tint goes into the base colour first, so on a pressed key both ends of the
    // gradient carry it.
    if (over)
        c = c.overlaidWith(keyboard.findColour(KB::mouseOverKeyOverlayColourId));
    const juce::Rectangle<int> key(x, y, w, h);
    if (down)
    {
        const auto c2 = c.overlaidWith(keyboard.findColour(KB::keyDownOverlayColourId));
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        juce::ColourGradient gradient;
        // The pressed tint is strongest at the bottom of a horizontal keyboard, at the right when
        // facing left, and at the left otherwise.
        if (orientation == KB::horizontalKeyboard)
            gradient = juce::ColourGradient(c, 0.0f, fy, c2, 0.0f, fy + static_cast<float>(h), false);
        else if (orientation == KB::verticalKeyboardFacingLeft)
            gradient = juce::ColourGradient(c, fx, 0.0f, c2, fx + static_cast<float>(w), 0.0f, false);
        else
            gradient = juce::ColourGradient(c2, fx, 0.0f, c, fx + static_cast<float>(w), 0.0f, false);
        g.setGradientFill(gradient);
    }
    else
    {
        g.setColour(c);
    }
    g.fillRect(key);

    const juce::String text = getKeyboardWhiteNoteText(keyboard, note);
    if (text.isNotEmpty())
    {
        const float keyWidth = keyboard.getKeyWidth();
        // Follows the key width up to a limit: a key 10 wide gives 9.5, and from about 12.6 the
        // font stays at 12.
        juce::Font font(juce::jmin(0.95f * keyWidth, 12.0f));
        font.setHorizontalScale(0.8f);
        g.setColour(textColour);
        g.setFont(font);
        if (orientation == KB::horizontalKeyboard)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText(font, text, 0.0f, 0.0f);
            // The label reads upward from 2 pixels above the bottom of the key. With a key width
            // of 16 its baseline is 7.6 + 4 = 11.6 pixels from the left edge.
            glyphs.draw(g, juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi)
                               .translated(static_cast<float>(x) + 0.475f * keyWidth + 4.0f,
                                           static_cast<float>(y + h - 2)));
        }
        else
        {
            g.drawFittedText(text, x + 2, y + 2, w - 4, h - 4,
                             orientation == KB::verticalKeyboardFacingLeft ? juce::Justification::centredLeft
                                                                           : juce::Justification::centredRight,
                             1);
        }
    }

    g.setColour(lineColour);
    // Each key draws just one dividing line, on the side of the lower note, so neighbours do not
    // double it. The last key of the range has no neighbour to close its far side and draws that
    // line too.
    const bool last = note == keyboard.getRangeEnd();
    if (orientation == KB::horizontalKeyboard)
    {
        g.fillRect(x, y, 1, h);
        if (last)
            g.fillRect(x + w, y, 1, h);
    }
    else if (orientation == KB::verticalKeyboardFacingLeft)
    {
        g.fillRect(x, y, w, 1);
        if (last)
            g.fillRect(x, y + h, w, 1);
    }
    else
    {
        // Here the notes run upward, so the shared line is at the bottom of the key and the
        // closing line above it.
        g.fillRect(x, y + h - 1, w, 1);
        if (last)
            g.fillRect(x, y - 1, w, 1);
    }
}

void ZeqLookAndFeel::drawKeyboardBlackNote(KeyboardComponent& keyboard, int note, juce::Graphics& g, int x, int y,
                                           int w, int h, bool down, bool over, juce::Colour noteFillColour)
{
    using KB = juce::MidiKeyboardComponent;
    juce::Colour c = keyboard.getNoteColour(note);
    // The press tint goes under the hover tint here, the reverse of the white keys. The overlays
    // are translucent blends, so swapping the order can change the resulting colour.
    if (down)
        c = c.overlaidWith(keyboard.findColour(KB::keyDownOverlayColourId));
    if (over)
        c = c.overlaidWith(keyboard.findColour(KB::mouseOverKeyOverlayColourId));
    g.setColour(c);
    g.fillRect(x, y, w, h);

    // A pressed key is a flat, outlined rectangle; returning here skips the lighter top face,
    // which makes the key look pushed in.
    if (down)
    {
        g.setColour(noteFillColour);
        g.drawRect(x, y, w, h, 1);
        return;
    }
    // The side margin is an eighth of the shorter side, at least 1: a key 12 wide gives 1, one 16
    // wide gives 2. Without the minimum, keys under 8 pixels would lose their dark rim.
    int l = juce::jmin(w, h) / 8;
    if (l < 2)
        l = 1;
    g.setColour(c.brighter(0.4f));
    switch (keyboard.getOrientation())
    {
    case KB::horizontalKeyboard:
        // Leaves the lowest eighth dark as the front of the key: 56 high gives a face of 49.
        // Multiplying before dividing keeps the integer result from losing pixels. The vertical
        // cases leave that eighth at the left or the right.
        g.fillRect(x + l, y, w - 2 * l, 7 * h / 8);
        break;
    case KB::verticalKeyboardFacingLeft:
        g.fillRect(x + w / 8, y + l, w - w / 8, h - 2 * l);
        break;
    default:
        g.fillRect(x, y + l, 7 * w / 8, h - 2 * l);
        break;
    }
}

juce::String ZeqLookAndFeel::getKeyboardWhiteNoteText(KeyboardComponent&, int note)
{
    // Multiples of 12 are the C notes in MIDI numbering, so 60 gets a name and 62 does not. The
    // empty string makes drawKeyboardWhiteNote skip its text step.
    if (note % 12 == 0)
        return midiNoteName(note, true).toJuce();
    return {};
}

void ZeqLookAndFeel::drawFileRow(juce::Graphics& g, int width, int height, const juce::String& fileName,
                                 const juce::Drawable* icon, const juce::String& sizeText,
                                 const juce::String& dateText, bool isDirectory, bool selected)
{
    using DC = juce::DirectoryContentsDisplayComponent;
    if (selected)
        g.fillAll(findColour(DC::highlightColourId));

    const juce::Drawable* picture = icon;
    // An icon passed in wins; otherwise the default picture for a folder or a document stands in.
    // The second check lets the row draw without any picture.
    if (picture == nullptr)
        picture = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage();
    if (picture != nullptr)
        picture->drawWithin(g, juce::Rectangle<float>(3.0f, 3.0f, 26.0f, static_cast<float>(height - 6)),
                            juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    g.setColour(findColour(DC::textColourId));
    // Half the row height, but at least 11, which takes effect in rows below 22 pixels.
    g.setFont(getDefaultFont().withHeight(juce::jmax(0.5f * static_cast<float>(height), 11.0f)));
    // Size and date need a file and more than 450 pixels. At a width of 500 the name spans 32 to
    // 350, the size ends at 392 and the date at 492, both aligned right.
    if (width > 450 && !isDirectory)
    {
        const int sx = juce::roundToInt(0.7f * static_cast<float>(width));
        const int dx = juce::roundToInt(0.8f * static_cast<float>(width));
        g.drawFittedText(fileName, 32, 0, sx - 32, height, juce::Justification::centredLeft, 1);
        g.setColour(juce::Colour(0xff555555));
        g.drawFittedText(sizeText, sx, 0, dx - sx - 8, height, juce::Justification::centredRight, 1);
        g.drawFittedText(dateText, dx, 0, width - dx - 8, height, juce::Justification::centredRight, 1);
    }
    else
    {
        g.drawFittedText(fileName, 32, 0, width - 32, height, juce::Justification::centredLeft, 1);
    }
}

void ZeqLookAndFeel::drawListItemRow(juce::Component& list, const std::vector<ListItem*>* items, int index,
                                     juce::Graphics& g, int width, int height, bool selected)
{
    // A property that was never set reads as a void value and converts to false, so lists need to
    // set only the options they want.
    const bool contrast = static_cast<bool>(list.getProperties()["contrastWhenSelected"]);
    if (selected)
    {
        // Restores the fill at the end of this block, so the item does not start drawing with the
        // selection's colour or gradient.
        juce::Graphics::ScopedSaveState saved(g);
        const auto c = list.findColour(juce::ListBox::outlineColourId, true);
        if (static_cast<bool>(list.getProperties()["flatSelection"]))
            g.setColour(c);
        else
            g.setGradientFill(juce::ColourGradient(c, 0.0f, 0.0f, c.darker(1.0f), 0.0f, static_cast<float>(height), false));
        g.fillRect(0, 0, width, height);
    }
    // The check comes after the highlight on purpose of order: a selected row without an item
    // still shows its selection, and nothing below touches a null list, a bad index or a null
    // entry.
    if (items == nullptr || index < 0 || index >= static_cast<int>(items->size()))
        return;
    ListItem* item = (*items)[static_cast<std::size_t>(index)];
    if (item == nullptr)
        return;

    // The right end of the row, up to 20 pixels, is kept for the arrow whether or not the item has
    // children, so content lines up. A row 200 by 24 gives the item 180; very narrow rows still
    // give it 40.
    const int m = juce::jmin(height, 20);
    const int f = juce::jmax(width - m, 40);
    item->draw(g, f, height, selected);

    if (item->hasChildren())
    {
        auto colour = list.findColour(listArrowColourId);
        // The arrow switches to a contrasting colour under the same condition as the text in
        // drawListItemText, so the two stay readable together on a selected row.
        if (contrast && selected)
            colour = colour.contrasting(1.0f);
        const int e = juce::jmin(height, m);
        const float x0 = static_cast<float>(f + (m - e) / 2);
        const float y0 = static_cast<float>((height - e) / 2 + (height - m) / 2);
        const float fe = static_cast<float>(e);
        juce::Path arrow;
        arrow.addTriangle(x0 + fe / 4, y0 + fe / 4, x0 + fe / 4, y0 + 3 * fe / 4, x0 + 3 * fe / 4, y0 + fe / 2);
        g.setColour(colour);
        g.fillPath(arrow);
    }
}

bool ZeqLookAndFeel::needsFallbackTypeface(const juce::String& text)
{
    // The pointer steps through whole characters, not bytes, so the limits below apply to code
    // points. One match settles the result, and an empty text gives false.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // An accented letter such as U+00E9 (233) and the dash U+2013 keep the list's font; the
        // Cyrillic U+0416 (1046) does not.
        if (c > 590 && !(c >= 0x2000 && c <= 0x20cf))
            return true;
    }
    return false;
}

void ZeqLookAndFeel::drawListItemText(juce::Component& list, const juce::String& text, juce::Graphics& g, int width,
                                      int height, float fontHeight, juce::Font font, bool hasStar, bool selected)
{
    font.setHeight(0.7f * fontHeight);
    // The replacement keeps only the height already scaled above; the typeface and style of the
    // font passed in are dropped for the whole text.
    if (needsFallbackTypeface(text))
        font = juce::Font(font.getHeight());

    auto colour = list.findColour(juce::ListBox::textColourId, true);
    if (static_cast<bool>(list.getProperties()["contrastWhenSelected"]) && selected)
        colour = colour.contrasting(1.0f);

    juce::AttributedString s;
    s.setJustification(juce::Justification::centredLeft);
    // Without wrapping, a long text stays on one line instead of spilling into further lines of
    // the row.
    s.setWordWrap(juce::AttributedString::none);
    s.append(text, font, colour);
    juce::TextLayout layout;
    layout.createLayout(s, static_cast<float>(width), static_cast<float>(height));
    layout.draw(g, juce::Rectangle<float>(4.0f, 0.0f, static_cast<float>(width - 4), static_cast<float>(height)));

    if (hasStar)
    {
        const float pts[][2] = {{25, 1},  {31, 18}, {49, 18}, {35, 29}, {40, 46},
                                {25, 36}, {10, 46}, {15, 29}, {1, 18},  {19, 18}};
        juce::Path star;
        // The ten points alternate between the tips and the inner corners of a five-pointed star.
        // The loop starts at 1 because this call uses the first point, and its limit must match
        // the table.
        star.startNewSubPath(pts[0][0], pts[0][1]);
        for (int i = 1; i < 10; ++i)
            star.lineTo(pts[i][0], pts[i][1]);
        star.closeSubPath();
        star.setUsingNonZeroWinding(true);
        // The star's box begins where the text width ends, so the caller has to leave height - 4
        // pixels free to the right of it.
        const juce::Rectangle<float> box(static_cast<float>(width), 2.0f, static_cast<float>(height - 4),
                                         static_cast<float>(height - 4));
        g.setColour(colour);
        // Scales the 50 by 47 design evenly and centres it: a row 24 high has a box of 20 by 20,
        // so the scale is 0.4 and the star's design area becomes 20 by 18.8.
        g.fillPath(star, juce::RectanglePlacement(juce::RectanglePlacement::centred)
                             .getTransformToFit(juce::Rectangle<float>(0.0f, 0.0f, 50.0f, 47.0f), box));
    }
}

} // namespace zeq
