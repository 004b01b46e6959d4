/*
 * Paints the whole window picture of a product's editor: face, tool bar, knob seats, printed
 * captions, empty screens and fields, tape deck and footer. paintBackground is the one entry
 * point; it works from back to front, and its helpers share nothing but the Graphics they draw on
 * and the PaintContext with the style. Many positions come from the editors' own layout tables, so
 * moving a control there moves its seat and caption too; the rest are fixed pixels in window
 * space. The product chooses the centre section, while the asset's variant and state choose
 * Wendrel's knob row and whether the tape settings appear.
 */
#include "tools/assetgen/Painters.h"

#include "products/Omblix/editor/OmblixLayout.h"
#include "products/Savrin/editor/SavrinLayout.h"
#include "products/Wendrel/editor/WendrelLayout.h"
#include "products/Yelmor/editor/YelmorLayout.h"
#include "products/tapeeditor/TapeLayout.h"
#include "products/tapeeditor/TapeStripLayout.h"

#include <vector>

namespace zeq::assets
{

namespace
{

using R = juce::Rectangle<float>;

// The deck is centred on half this width, 565: its plate runs from 160 to 970, and the reel wells
// centre on 260 and 870. Those are fixed numbers, so a different width means moving them as well.
constexpr float windowWidth = 1130.0f;
constexpr float panelTop = 45.0f;   // the knob panel starts under the tool bar
constexpr float tapeTop = 415.0f;   // the tape settings start where the collapsed panel ends
constexpr float tapeLineY = 335.5f; // where the tape leaves the tension rollers

R rect(float x, float y, float w, float h)
{
    return {x, y, w, h};
}

// A box of an editor's layout table, which is in the knob panel's coordinates, on the background.
R panelArea(TapeLayoutBox box)
{
    // Only y moves, because the table's x already counts from the window's left edge: a box at y
    // 57 lands at 102. A box that is already in window space must not pass through here, or it
    // ends up 45 pixels too low.
    return {float(box.x), panelTop + float(box.y), float(box.w), float(box.h)};
}

// A small printed word centred on x.
void caption(juce::Graphics& g, const PaintContext& ctx, const juce::String& text, float centreX, float y,
             float size = 9.5f, juce::Colour colour = palette::printed)
{
    // y is the top of the text box, not a baseline. The box is size + 4 tall, so text of size 9.5
    // at y 100 is centred between 100 and 113.5. It reaches 45 pixels to either side of centreX,
    // which leaves 90 pixels for the words.
    drawLabel(g, ctx, text, rect(centreX - 45.0f, y, 90.0f, size + 4.0f), size, colour, juce::Justification::centred,
              0.14f);
}

// Takes an explicit box, and the side the text keeps to comes from just, not from the function's
// name. Callers pass centredRight to make a word end shortly before a control, and then x + w is
// the edge that matters; with centredLeft it is x.
void captionLeft(juce::Graphics& g, const PaintContext& ctx, const juce::String& text, float x, float y, float w,
                 float h, juce::Justification just, float size = 9.5f)
{
    drawLabel(g, ctx, text, rect(x, y, w, h), size, palette::printed, just, 0.14f);
}

// A framed group of controls; its title switch sits in a gap of the top edge.
void groupFrame(juce::Graphics& g, R area, float gapFrom, float gapTo)
{
    const float corner = 6.0f;
    // The fill comes before the clip is cut, so the tint runs on through the title gap and only
    // the outline is interrupted.
    g.setColour(juce::Colour(0x14ffffff));
    g.fillRoundedRectangle(area, corner);

    juce::Path frame;
    frame.addRoundedRectangle(area, corner);
    // The excluded strip is 6 pixels tall and straddles the top edge, so it cuts both strokes,
    // although the light one lies a pixel lower. gapFrom and gapTo are window x values and need no
    // conversion, since panelArea leaves x alone. If gapTo is not greater than gapFrom, the frame
    // stays closed. The state must be restored at the end, or the hole would remain in the clip
    // for everything painted afterwards.
    g.saveState();
    if (gapTo > gapFrom)
        g.excludeClipRegion(rect(gapFrom, area.getY() - 3.0f, gapTo - gapFrom, 6.0f).toNearestInt());
    g.setColour(juce::Colour(0x66ffffff));
    g.strokePath(frame, juce::PathStrokeType(1.0f), juce::AffineTransform::translation(0.0f, 1.0f));
    g.setColour(juce::Colour(0x48000000));
    g.strokePath(frame, juce::PathStrokeType(1.0f));
    g.restoreState();
}

// The round seat of a large knob.
void knobSeat(juce::Graphics& g, R knob)
{
    const auto c = knob.getCentre();
    // The seat reaches 7 pixels past the knob, so a knob 60 wide gets a radius of 37 and a ring
    // stays visible around it. The gradient, dark above and light below, reads as a hollow lit
    // from the top.
    const float r = knob.getWidth() * 0.5f + 7.0f;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x22000000), c.x, c.y - r, juce::Colour(0x30ffffff), c.x,
                                           c.y + r, false));
    g.fillEllipse(R(r * 2.0f, r * 2.0f).withCentre(c));
    g.setColour(juce::Colour(0x14000000));
    g.drawEllipse(R(r * 2.0f, r * 2.0f).withCentre(c), 0.8f);
}

// The slot a level meter sits in, with its dB marks.
void meterSlot(juce::Graphics& g, const PaintContext& ctx, R bar, bool marksRight, const juce::String& name)
{
    // bar is the area of the meter itself. The slot is 3 pixels larger on each side, but the marks
    // below are measured on bar, so the first and last stand level with the meter's ends.
    const auto slot = bar.expanded(3.0f, 3.0f);
    g.setColour(juce::Colour(0xff2a2b2f));
    g.fillRoundedRectangle(slot, 3.0f);
    g.setColour(juce::Colour(0x70ffffff));
    g.drawHorizontalLine(static_cast<int>(slot.getBottom()), slot.getX() + 1.0f, slot.getRight() - 1.0f);
    g.setColour(palette::printedLight);
    // Nine marks split the bar into eight equal steps, every second one longer. On a bar 160 tall
    // starting at y 100 they fall at 100, 120 and so on to 260. Rounding y keeps the one-pixel
    // marks on whole rows. On the left side len is subtracted, so long and short marks alike end 2
    // pixels before the slot.
    for (int i = 0; i <= 8; ++i)
    {
        const float y = bar.getY() + bar.getHeight() * static_cast<float>(i) / 8.0f;
        const float len = (i % 2 == 0) ? 4.0f : 2.0f;
        const float x = marksRight ? slot.getRight() + 2.0f : slot.getX() - 2.0f - len;
        g.fillRect(R(x, std::round(y), len, 1.0f));
    }
    caption(g, ctx, name, bar.getCentreX(), bar.getBottom() + 7.0f, 8.5f);
}

// The tape between a reel's roller and the deck plate.
void tapeRun(juce::Graphics& g, float from, float to)
{
    // An empty or reversed stretch draws nothing, so a centre section that reaches as far as the
    // reel's side needs no special case.
    if (to <= from)
        return;
    g.setColour(juce::Colour(0xff2b1f18));
    // Three strips give the band some thickness: a core centred on tapeLineY, from 334.4 to 336.6,
    // a highlight along its top edge and a soft shadow that starts just under it at 336.7.
    g.fillRect(R(from, tapeLineY - 1.1f, to - from, 2.2f));
    g.setColour(juce::Colour(0x30ffffff));
    g.fillRect(R(from, tapeLineY - 1.6f, to - from, 0.6f));
    g.setColour(juce::Colour(0x28000000));
    g.fillRect(R(from, tapeLineY + 1.2f, to - from, 1.0f));
}

// Under each reel a shallow recess, so the reel stands on the deck.
void reelWell(juce::Graphics& g, float reelX)
{
    // The centre lies 83 pixels right of reelX and 45 + 57 + 84 = 186 down. The calls with 177 and
    // 787 therefore centre on 260 and 870, equally far from the window's middle. These offsets are
    // not read from a layout table, so a moved reel has to be followed here by hand.
    const juce::Point<float> c(reelX + 83.0f, panelTop + 57.0f + 84.0f);
    const float r = 85.0f;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x24000000), c.x, c.y - r, juce::Colour(0x08000000), c.x,
                                           c.y + r, false));
    g.fillEllipse(R(r * 2.0f, r * 2.0f).withCentre(c));
    g.setColour(juce::Colour(0x50ffffff));
    g.drawEllipse(R(r * 2.0f, r * 2.0f).withCentre(c).translated(0.0f, 0.8f), 0.8f);
    g.setColour(juce::Colour(0x22000000));
    g.drawEllipse(R(r * 2.0f, r * 2.0f).withCentre(c), 0.8f);
}

// Must run after the face is filled: its last light line lies at y = panelTop, one row below the
// bar, and the face would cover it. syncButton only decides whether the HOST SYNC caption is
// printed; the switch itself is not painted here.
void toolBar(juce::Graphics& g, const PaintContext& ctx, bool syncButton)
{
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffeeeff0), 0.0f, 0.0f, juce::Colour(0xffd7d8da), 0.0f, panelTop,
                                           false));
    g.fillRect(rect(0.0f, 0.0f, windowWidth, panelTop));
    g.setColour(juce::Colour(0x38000000));
    g.fillRect(rect(0.0f, panelTop - 1.0f, windowWidth, 1.0f));
    g.setColour(juce::Colour(0x80ffffff));
    g.fillRect(rect(0.0f, panelTop, windowWidth, 1.0f));

    // The product's name and what it is.
    const juce::String name = juce::String(ctx.style.name).toUpperCase();
    drawLabel(g, ctx, name, rect(22.0f, 5.0f, 220.0f, 26.0f), 25.0f, palette::ink, juce::Justification::centredLeft, 0.2f,
              false);
    drawLabel(g, ctx, ctx.style.tagline, rect(23.0f, 29.0f, 220.0f, 11.0f), 8.5f, ctx.accent(),
              juce::Justification::centredLeft, 0.3f);

    // The field of the preset name; its arrows and the menu key draw themselves.
    drawField(g, rect(289.0f, 15.0f, 548.0f, 28.0f));

    if (syncButton)
        captionLeft(g, ctx, "HOST SYNC", 946.0f, 16.0f, 60.0f, 26.0f, juce::Justification::centredLeft, 8.5f);
    drawLabel(g, ctx, "ZEQ", rect(1030.0f, 12.0f, 80.0f, 22.0f), 15.0f, palette::printedLight,
              juce::Justification::centredRight, 0.45f, false);
}

// The shared table gives all the boxes and captions, except that the entry at fourthKnob prints
// the text passed in. Savrin passes its own word there; the other products pass the table's
// caption back, so nothing changes for them.
void mainKnobs(juce::Graphics& g, const PaintContext& ctx, const juce::String& fourth)
{
    for (int i = 0; i < tapelayout::largeKnobCount; ++i)
    {
        const R knob = panelArea(tapelayout::largeKnobs[i].knob);
        knobSeat(g, knob);
        caption(g, ctx,
                i == tapelayout::fourthKnob ? fourth : juce::String(tapelayout::largeKnobs[i].caption),
                knob.getCentreX(), knob.getY() - float(tapelayout::largeKnobCaptionRise), 10.5f);
    }
    meterSlot(g, ctx, panelArea(tapelayout::inputMeter.bar), true, tapelayout::inputMeter.caption);
    meterSlot(g, ctx, panelArea(tapelayout::outputMeter.bar), false, tapelayout::outputMeter.caption);
}

// The band that stays visible when the tape settings fold away.
void tapeHeader(juce::Graphics& g, const PaintContext& ctx)
{
    // Both rows of this groove, 377 and 378, lie above tapeTop, so the collapsed and the expanded
    // picture show the same band. The dark row over the light one makes the line look engraved.
    g.setColour(juce::Colour(0x30000000));
    g.fillRect(rect(12.0f, 377.0f, windowWidth - 24.0f, 1.0f));
    g.setColour(juce::Colour(0x90ffffff));
    g.fillRect(rect(12.0f, 378.0f, windowWidth - 24.0f, 1.0f));

    captionLeft(g, ctx, "TAPE MACHINE", 22.0f, 387.0f, 200.0f, 22.0f, juce::Justification::centredLeft, 10.5f);
    const R makeup = panelArea(tapestrip::makeupKnob);
    // The 89-pixel box ends makeupCaptionGap before the knob, and the text is right-aligned in it.
    // Being 17 tall, it starts 8.5 above the knob's centre, so the word stays level with the knob
    // wherever the table puts it.
    captionLeft(g, ctx, tapestrip::makeupCaption, makeup.getX() - float(tapestrip::makeupCaptionGap) - 89.0f,
                makeup.getCentreY() - 8.5f, 89.0f, 17.0f, juce::Justification::centredRight, 8.5f);
    drawField(g, panelArea(tapestrip::tapePresetField));
}

// Paints over the face from tapeTop down to 636, so it is called only for the expanded picture.
// The flags leave out what a product does without: lowLatency is false for Omblix, wowKnobs for
// Yelmor. The frames keep their size in either case; only the right end of the title gap is chosen
// by lowLatency.
void tapeSettings(juce::Graphics& g, const PaintContext& ctx, bool lowLatency, bool wowKnobs)
{
    g.setGradientFill(juce::ColourGradient(palette::tapeAreaTop, 0.0f, tapeTop, palette::tapeAreaBottom, 0.0f, 636.0f,
                                           false));
    g.fillRect(rect(0.0f, tapeTop, windowWidth, 636.0f - tapeTop));
    // A shadow that fades out over 8 pixels makes the tape area look lower than the panel above
    // it.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x40000000), 0.0f, tapeTop, juce::Colour(0x00000000), 0.0f,
                                           tapeTop + 8.0f, false));
    g.fillRect(rect(0.0f, tapeTop, windowWidth, 8.0f));

    namespace strip = tapestrip;
    for (const strip::Group& group :
         {strip::tapeGroup, strip::companderGroup, strip::playbackGroup, strip::transportGroup})
        groupFrame(g, panelArea(group.frame), group.gapFrom, lowLatency ? group.gapToWithLowLatency : group.gapTo);

    // A section's knob captioned under it, a switch captioned above or under it.
    const auto inSection = [](TapeLayoutBox section, TapeLayoutBox box)
    {
        // Two offsets add up: the section's origin within the knob panel, then panelTop from
        // panelArea. A section at (20, 380) with a box at (10, 30) gives window x 30 and y 45 +
        // 410 = 455.
        return panelArea({section.x + box.x, section.y + box.y, box.w, box.h});
    };
    const auto knobCaption = [&](TapeLayoutBox section, const strip::Knob& k, float size)
    {
        const R knob = inSection(section, {k.x, k.y, strip::knobSize, strip::knobSize});
        caption(g, ctx, k.caption, knob.getCentreX(), knob.getBottom() + float(strip::knobCaptionDrop), size);
    };

    // Tape: the transfer or response screen and the record-stage knobs.
    drawScreen(g, panelArea(strip::recordDisplay), 8, 4);
    for (const strip::Knob& k : strip::tapeKnobs)
        knobCaption(strip::tapeSection, k, 8.5f);
    const R gate = inSection(strip::tapeSection, strip::noiseGateSwitch);
    caption(g, ctx, strip::noiseGateCaption, gate.getCentreX(), gate.getY() - float(strip::switchCaptionRise), 8.0f);

    // Noise reduction: the two menus and the link between them.
    const R encoder = inSection(strip::companderSection, strip::encoderMenu);
    const R decoder = inSection(strip::companderSection, strip::decoderMenu);
    const R link = inSection(strip::companderSection, strip::linkSwitch);
    drawField(g, encoder);
    drawField(g, decoder);
    caption(g, ctx, "ENCODER", encoder.getCentreX(), encoder.getY() - 15.0f, 8.5f);
    caption(g, ctx, "DECODER", decoder.getCentreX(), decoder.getBottom() + 4.0f, 8.5f);
    captionLeft(g, ctx, "LINK", link.getRight() + 4.0f, link.getY() + 13.0f, 40.0f, 16.0f,
                juce::Justification::centredLeft, 8.5f);
    // Two hairlines join encoder, link switch and decoder, each stopping a pixel short at both
    // ends. With the encoder ending at 500 and the switch starting at 520, the upper line starts
    // at 501, is 18 long and ends at 519. The lengths are positive only while the three stand in
    // this order from top to bottom.
    const float linkX = float(strip::companderSection.x + strip::linkSwitch.centreX());
    g.setColour(juce::Colour(0x38000000));
    g.fillRect(rect(linkX, encoder.getBottom() + 1.0f, 1.0f, link.getY() - encoder.getBottom() - 2.0f));
    g.fillRect(rect(linkX, link.getBottom() + 1.0f, 1.0f, decoder.getY() - link.getBottom() - 2.0f));

    // Playback: the head response screen and the head knobs.
    drawScreen(g, panelArea(strip::playHeadDisplay), 9, 4);
    for (const strip::Knob& k : strip::playbackKnobs)
        knobCaption(strip::playbackSection, k, 7.5f);

    // Transport: the modulation trace and the wow, flutter and random pairs.
    if (lowLatency)
    {
        const R latency = panelArea(strip::lowLatencySwitch);
        captionLeft(g, ctx, strip::lowLatencyCaption, latency.getRight() + 4.0f, latency.getY() + 2.0f, 90.0f,
                    20.0f, juce::Justification::centredLeft, 8.5f);
    }
    drawScreen(g, panelArea(strip::traceDisplay), 11, 4);
    // Leaving out the wow pair does not shift the other two, because each pair carries its own x
    // values.
    std::vector<strip::KnobPair> pairs;
    if (wowKnobs)
        pairs.push_back(strip::wowPair);
    pairs.push_back(strip::flutterPair);
    pairs.push_back(strip::randomPair);
    for (const strip::KnobPair& p : pairs)
    {
        // The pair's knobs are turned into ordinary Knob entries so that knobCaption can print
        // under them. Both share one y, so their union spans the pair, and the title and its rule
        // are centred over both. Knobs 40 wide at x 100 and 150 give a union of 90 and a rule from
        // 104 to 186.
        const strip::Knob depth{p.depthX, strip::pairKnobY, strip::depthCaption};
        const strip::Knob rate{p.rateX, strip::pairKnobY, strip::rateCaption};
        const R depthKnob = inSection(strip::transportSection, {depth.x, depth.y, strip::knobSize, strip::knobSize});
        const R rateKnob = inSection(strip::transportSection, {rate.x, rate.y, strip::knobSize, strip::knobSize});
        const R pair = depthKnob.getUnion(rateKnob);
        caption(g, ctx, p.caption, pair.getCentreX(), depthKnob.getY() - 28.0f, 8.5f);
        g.setColour(juce::Colour(0x40000000));
        g.fillRect(rect(pair.getX() + 4.0f, depthKnob.getY() - 12.0f, pair.getWidth() - 8.0f, 1.0f));
        knobCaption(strip::transportSection, depth, 8.0f);
        knobCaption(strip::transportSection, rate, 8.0f);
    }
    const R unsync = inSection(strip::transportSection, strip::unsyncSwitch);
    caption(g, ctx, strip::unsyncCaption, unsync.getCentreX(), unsync.getBottom() + float(strip::knobCaptionDrop),
            6.5f);
}

// Measured up from the picture's bottom, so one call serves both heights. It is painted last and
// covers whatever reaches into those 20 rows. Yelmor gets the light colours, the other products
// the dark ones.
void footer(juce::Graphics& g, const PaintContext& ctx, float height)
{
    const bool light = ctx.style.product == Product::Yelmor;
    const float y = height - 20.0f;
    g.setColour(light ? juce::Colour(0xffe4e5e6) : palette::footer);
    g.fillRect(rect(0.0f, y, windowWidth, 20.0f));
    g.setColour(light ? juce::Colour(0x40000000) : juce::Colour(0xff101113));
    g.fillRect(rect(0.0f, y, windowWidth, 1.0f));
    g.setColour(light ? juce::Colour(0x90ffffff) : juce::Colour(0x18ffffff));
    g.fillRect(rect(0.0f, y + 1.0f, windowWidth, 1.0f));
}

// Wendrel: the flange screen and the plate of the flange modes.
void flangerCentre(juce::Graphics& g, const PaintContext& ctx, Screen screen)
{
    namespace layout = wendrellayout;
    const R flange = panelArea(layout::flangeScreen);
    caption(g, ctx, layout::flangeCaption, flange.getCentreX(),
            flange.getY() - float(layout::flangeCaptionRise), 9.5f);
    drawScreen(g, flange, 8, 4);
    const float inset = float(layout::deckCaptionInset);
    // Both deck captions have an 80-pixel box under the screen: the first starts inset pixels
    // inside its left edge, the second ends inset pixels inside its right edge.
    captionLeft(g, ctx, layout::deckCaptions[0], flange.getX() + inset, flange.getBottom() + inset, 80.0f,
                12.0f, juce::Justification::centredLeft, 7.5f);
    captionLeft(g, ctx, layout::deckCaptions[1], flange.getRight() - inset - 80.0f,
                flange.getBottom() + inset, 80.0f, 12.0f, juce::Justification::centredRight, 7.5f);

    const R plate = panelArea(layout::modePlate);
    drawPlate(g, plate, 7.0f, juce::Colour(0xffe3e4e5), juce::Colour(0xffcfd0d2));
    const float dividerX = plate.getX() + float(layout::modeDividerInset);
    const float dividerW = plate.getWidth() - 2.0f * float(layout::modeDividerInset);
    const float dividerY = plate.getY() + float(layout::modeDividerDrop);
    g.setColour(juce::Colour(0x28000000));
    g.fillRect(rect(dividerX, dividerY, dividerW, 1.0f));
    g.setColour(juce::Colour(0x80ffffff));
    g.fillRect(rect(dividerX, dividerY + 1.0f, dividerW, 1.0f));

    // The mode menu's field a pixel larger than the menu, its caption right of 4 pixels before it;
    // the phase caption 2 pixels before its switch.
    const auto menu = layout::modeMenu;
    // modeMenu is used as it stands, already in window coordinates, while phaseSwitch below goes
    // through panelArea. Shifting the menu in the same way would put its field and caption 45
    // pixels too low.
    captionLeft(g, ctx, layout::modeCaption, float(menu.x - 44), float(menu.y), 40.0f, float(menu.h),
                juce::Justification::centredRight, 8.5f);
    drawField(g, rect(float(menu.x - 1), float(menu.y - 1), float(menu.w + 2), float(menu.h + 2)));
    const R phase = panelArea(layout::phaseSwitch);
    captionLeft(g, ctx, layout::phaseCaption, phase.getX() - 32.0f, phase.getY(), 30.0f, phase.getHeight(),
                juce::Justification::centredRight, 6.5f);

    const bool manual = screen == Screen::FlangerManual;
    // The edit view shares the LFO panel and differs only in its row of knobs. Any screen other
    // than FlangerManual and FlangerLfoEdit gets the main LFO row, Plain included. These panel
    // boxes are in window coordinates too, which is why no panelTop is added for the captions.
    const layout::Box panel = manual ? layout::manualPanel : layout::lfoPanel;
    const layout::KnobRow& row = manual                             ? layout::manualRow
                                 : screen == Screen::FlangerLfoEdit ? layout::lfoEditRow
                                                                    : layout::lfoMainRow;
    // A caption centres on panel, knob offset and half a knob: 500 + 20 + 40 / 2 = 540.
    for (int i = 0; i < row.count; ++i)
        caption(g, ctx, row.knobs[i].caption, float(panel.x + row.knobs[i].knobX + layout::rowKnobSize / 2),
                float(panel.y + layout::rowKnobY + layout::rowKnobSize + layout::knobCaptionGap), 8.5f);
}

// Omblix: four heads with their times, levels and pans, and the feedback path.
void delayCentre(juce::Graphics& g, const PaintContext& ctx)
{
    namespace layout = omblixlayout;
    // The snap menu's caption ends a few pixels before it; the plate's caption stands above its
    // top left.
    const R snap = panelArea(layout::snapMenu);
    captionLeft(g, ctx, layout::snapCaption, snap.getX() - float(layout::snapCaptionGap) - 48.0f, snap.getY(),
                48.0f, snap.getHeight(), juce::Justification::centredRight, 8.5f);
    const R plate = panelArea(layout::headPlate);
    drawPlate(g, plate, 7.0f, juce::Colour(0xffe3e4e5), juce::Colour(0xffcfd0d2));
    captionLeft(g, ctx, layout::headDelayCaption, plate.getX() + 8.0f, plate.getY() - 17.0f, 90.0f, 14.0f,
                juce::Justification::centredLeft, 8.5f);
    // Adds the layout header's own panelTop, not the constant of this file. The two must be equal
    // for the head rows to line up with the plate and the other boxes that panelArea places.
    auto onPanel = [](int y)
    {
        return static_cast<float>(layout::panelTop + y);
    };
    // Each head's number, then the field its time shows in, a pixel wider than the text.
    for (int n = 0; n < layout::headCount; ++n)
    {
        const layout::Box value = layout::headValue(n);
        const float y = onPanel(value.y);
        drawLabel(g, ctx, juce::String(n + 1), rect(plate.getX() + 14.0f, y, 16.0f, 18.0f), 11.0f,
                  palette::printed, juce::Justification::centred, 0.0f);
        drawField(g, rect(static_cast<float>(value.x - 1), y, static_cast<float>(value.w + 2),
                          static_cast<float>(value.h)));
    }
    // The divider between the head times and the rest, inset as the plate's caption.
    const float dividerY = plate.getY() + float(layout::headDividerDrop);
    g.setColour(juce::Colour(0x28000000));
    g.fillRect(rect(plate.getX() + 8.0f, dividerY, plate.getWidth() - 16.0f, 1.0f));
    g.setColour(juce::Colour(0x80ffffff));
    g.fillRect(rect(plate.getX() + 8.0f, dividerY + 1.0f, plate.getWidth() - 16.0f, 1.0f));

    // The ping-pong switch's and the multiplier's captions to their right.
    const R pingPong = panelArea(layout::pingPongSwitch);
    captionLeft(g, ctx, layout::pingPongCaption, pingPong.getRight() + 3.0f, pingPong.getY() + 4.0f, 70.0f,
                16.0f, juce::Justification::centredLeft, 8.0f);
    const R multiplier = panelArea(layout::multiplierKnob);
    captionLeft(g, ctx, layout::multiplierCaption, multiplier.getRight() + 4.0f, multiplier.getY() + 6.0f,
                70.0f, 16.0f, juce::Justification::centredLeft, 8.0f);
    // Row captions centred on their knobs; numbers and the choice's caption 13 pixels above the
    // knobs, the feedback caption 2 pixels under its knob.
    captionLeft(g, ctx, "LEVEL", 408.0f, onPanel(layout::levelKnob(0).centreY() - 7), 52.0f, 14.0f,
                juce::Justification::centredRight, 8.0f);
    // The box is 14 tall and starts 7 above the knob's centre, so the word is level with its row:
    // a centre at 200 gives 193 to 207. Only head 0 is asked, which relies on the pan knobs of all
    // heads standing at one height. LEVEL is placed in the same way, and both words end at x 460.
    captionLeft(g, ctx, "PAN", 408.0f, onPanel(layout::panKnob(0).centreY() - 7), 52.0f, 14.0f,
                juce::Justification::centredRight, 8.0f);
    for (int n = 0; n < layout::headCount; ++n)
        caption(g, ctx, juce::String(n + 1), static_cast<float>(layout::levelKnob(n).centreX()),
                onPanel(layout::levelKnob(n).y - 13), 8.5f);
    caption(g, ctx, "FB HEAD", static_cast<float>(layout::feedbackHeads.centreX()),
            onPanel(layout::feedbackHeads.y - 13), 7.5f);
    caption(g, ctx, "FEEDBACK", static_cast<float>(layout::feedbackKnob.centreX()),
            onPanel(layout::feedbackKnob.bottom() + 2), 7.5f);
}

// Savrin: the texture and speaker stages.
void colourCentre(juce::Graphics& g, const PaintContext& ctx)
{
    namespace layout = savrinlayout;
    // One pass serves both stages because they are built alike. Knobs and file menu count from the
    // stage's panel, and that panel counts from the knob panel, so panelTop comes in last. The
    // plate is a box of its own and anchors the stage's caption.
    for (const layout::Stage* stage : {&layout::texture, &layout::speaker})
    {
        const R plate = panelArea(stage->plate);
        drawPlate(g, plate, 7.0f, juce::Colour(0xffe3e4e5), juce::Colour(0xffcfd0d2));
        captionLeft(g, ctx, stage->caption, plate.getX() + float(layout::plateCaptionX),
                    plate.getY() + float(layout::plateCaptionY), 100.0f, 14.0f,
                    juce::Justification::centredLeft, 9.0f);
        // The file menu's field, two pixels wider on each side and one taller.
        const layout::Box menu = layout::fileMenu;
        drawField(
            g, panelArea({stage->panel.x + menu.x - 2, stage->panel.y + menu.y - 1, menu.w + 4, menu.h + 2}));
        for (const layout::StageKnob& k : stage->knobs)
            caption(g, ctx, k.caption, float(stage->panel.x + k.knob.centreX()),
                    panelTop + float(stage->panel.y + k.knob.bottom() + layout::knobCaptionGap), 8.0f);
    }
    // The mix knob belongs to neither stage: its box counts straight from the knob panel, and its
    // caption stands above it instead of below.
    caption(g, ctx, layout::mixCaption, float(layout::mixKnob.centreX()),
            panelTop + float(layout::mixKnob.y - layout::mixCaptionRise), 8.5f);
}

// Yelmor: the voices screen and the chorus knobs.
void chorusCentre(juce::Graphics& g, const PaintContext& ctx)
{
    namespace layout = yelmorlayout;
    const R screen = panelArea(layout::voicesScreen);
    caption(g, ctx, layout::voicesCaption, screen.getCentreX(),
            screen.getY() - float(layout::voicesCaptionRise), 9.5f);
    drawScreen(g, screen, 10, 4);
    drawPlate(g, panelArea(layout::chorusPlate), 7.0f, juce::Colour(0xffe3e4e5), juce::Colour(0xffcfd0d2));
    for (const auto& k : layout::chorusKnobs)
        caption(g, ctx, k.caption, float(k.knob.centreX()),
                panelTop + float(k.knob.bottom() + layout::knobCaptionGap), 8.5f);
    // Centred over the row, from the first knob's centre to the last's.
    const float rowCentre = 0.5f * float(layout::chorusKnobs[0].knob.centreX() +
                                         layout::chorusKnobs[layout::chorusKnobCount - 1].knob.centreX());
    // First and last centres at 400 and 720 put the caption at 560. This relies on the table's
    // first and last entries being the outermost knobs.
    caption(g, ctx, layout::chorusCaption, rowCentre, panelTop + float(layout::chorusCaptionY), 8.5f,
            palette::printedLight);
}

} // namespace

// The order of painting matters: the face fills the whole picture and so comes first, the deck
// plate goes under the centre section, and the footer closes the picture. The asset's height sets
// how far down the face and footer reach, while state 1 alone adds the tape settings, so an
// expanded asset needs both the state and a height to match.
void paintBackground(juce::Graphics& g, const PaintContext& ctx, const Asset& a)
{
    const bool expanded = a.state == 1;
    const float height = static_cast<float>(a.height);
    const auto screen = static_cast<Screen>(a.variant);
    const Product product = ctx.style.product;

    // The gradient spans the panel from 45 to 415 whatever the picture's height, so the shading
    // there is the same collapsed or expanded. Beyond its end points the outer colours simply
    // continue.
    g.setGradientFill(
        juce::ColourGradient(palette::faceTop, 0.0f, panelTop, palette::faceBottom, 0.0f, tapeTop, false));
    g.fillRect(rect(0.0f, 0.0f, windowWidth, height));

    toolBar(g, ctx, product == Product::Wendrel || product == Product::Omblix);
    mainKnobs(g, ctx,
              product == Product::Savrin ? savrinlayout::fourthKnobCaption
                                         : tapelayout::largeKnobs[tapelayout::fourthKnob].caption);

    // The transport deck: reels and the product's own controls on one recessed plate.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x12000000), 0.0f, 56.0f, juce::Colour(0x06000000), 0.0f, 372.0f,
                                           false));
    g.fillRoundedRectangle(rect(160.0f, 56.0f, 810.0f, 314.0f), 10.0f);
    g.setColour(juce::Colour(0x20000000));
    g.drawRoundedRectangle(rect(160.0f, 56.0f, 810.0f, 314.0f), 10.0f, 1.0f);
    g.setColour(juce::Colour(0x60ffffff));
    g.drawRoundedRectangle(rect(160.0f, 57.0f, 810.0f, 314.0f), 10.0f, 0.8f);

    // left and right are where the tape meets the product's centre section on either side, so each
    // product sets its own pair. For Wendrel the visible runs go from 343 to 396 and from 737 to
    // 787.
    float left = 398.0f, right = 737.0f;
    switch (product)
    {
    case Product::Wendrel:
        flangerCentre(g, ctx, screen);
        left = 396.0f, right = 737.0f;
        break;
    case Product::Omblix:
        delayCentre(g, ctx);
        left = 404.0f, right = 738.0f;
        break;
    case Product::Savrin:
        colourCentre(g, ctx);
        left = 416.0f, right = 720.0f;
        break;
    case Product::Yelmor:
        chorusCentre(g, ctx);
        left = 380.0f, right = 774.0f;
        break;
    }
    reelWell(g, 177.0f);
    reelWell(g, 787.0f);
    tapeRun(g, 343.0f, left);
    tapeRun(g, right, 787.0f);

    tapeHeader(g, ctx);
    if (expanded)
        tapeSettings(g, ctx, product != Product::Omblix, product != Product::Yelmor);
    footer(g, ctx, height);
}

} // namespace zeq::assets
