/*
 * Builds the tape panel's groups of knobs, switches and menus, each bound to a parameter id of the
 * element at the given path. The constructors take their places from the tapestrip layout and pass
 * them to the file's local helpers, which create, configure and add each widget. Helpers allocate
 * with new and the section's destructor deletes, so a widget lives exactly as long as its section
 * unless it is removed earlier. The compander section also watches its link parameter to show or
 * hide the decoder menu.
 */
#include "products/tapeeditor/TapeSections.h"

#include "products/tapeeditor/TapeStripLayout.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamComboBox.h"
#include "ui/widgets/ParamSlider.h"

namespace zeq
{

namespace
{

namespace layout = tapestrip;

// One knob to create, at a position in the section's own coordinates. Unlike layout::Knob it
// carries the parameter id and tooltip and has no caption, as captions are printed in the panel's
// picture.
struct Knob
{
    unsigned id;
    int x;
    int y;
    const char* tooltip;
};

// Adding a child by pointer gives JUCE no ownership, so a section that uses this helper must
// delete its children itself.
void addKnobs(juce::Component& section, EngineProxy& proxy, const Path& path,
              std::initializer_list<Knob> knobs)
{
    const bool midiControl = midiControlPanelAllowed(proxy);
    for (const Knob& k : knobs)
    {
        auto* knob = new ParamSlider(proxy, path, k.id, juce::Slider::RotaryVerticalDrag);
        // The frame count has to agree with the strip, whose file name carries the same 129.
        // Another strip may need a new count here and another layout::knobSize.
        knob->setKnobImage(tapeAssetPath("k_grey_26x26x129.png"), 129);
        knob->setBounds(k.x, k.y, layout::knobSize, layout::knobSize);
        knob->setTooltip(k.tooltip);
        setTapeEditionOptions(*knob, midiControl);
        section.addAndMakeVisible(knob);
    }
}

Knob at(unsigned id, const layout::Knob& place, const char* tooltip)
{
    return {id, place.x, place.y, tooltip};
}

ParamButton* addSwitch(juce::Component& section, EngineProxy& proxy, const Path& path, unsigned id,
                       juce::Rectangle<int> bounds, const char* prefix, const char* tooltip)
{
    auto* button = new ParamButton(proxy, path, id);
    setSwitchImages(*button, prefix);
    // Set after the pictures, because setting them resizes the button; in the other order the
    // layout's size would be lost.
    button->setBounds(bounds);
    button->setTooltip(tooltip);
    setTapeEditionOptions(*button, midiControlPanelAllowed(proxy));
    button->setDimWhenDisabled(false);
    section.addAndMakeVisible(button);
    return button;
}

ParamComboBox* addMenu(juce::Component& section, EngineProxy& proxy, const Path& path, unsigned id,
                       juce::Rectangle<int> bounds, const char* tooltip)
{
    auto* menu = new ParamComboBox(proxy, path, id);
    menu->setColour(juce::ComboBox::textColourId, juce::Colour(0xff424242));
    // Zero alpha makes the background, outline, arrow and focus outline invisible, so just the
    // menu's text shows over the panel's printed field.
    const juce::Colour clear(0x00ffffff);
    menu->setColour(juce::ComboBox::backgroundColourId, clear);
    menu->setColour(juce::ComboBox::outlineColourId, clear);
    menu->setColour(juce::ComboBox::arrowColourId, clear);
    menu->setColour(juce::ComboBox::focusedOutlineColourId, clear);
    menu->setJustificationType(juce::Justification::centred);
    menu->getProperties().set("menuHeight", 22);
    menu->setEditionPanelEnabled(false);
    menu->setPanelShowsHostAutomation(false);
    menu->setBounds(bounds);
    menu->setTooltip(tooltip);
    section.addAndMakeVisible(menu);
    return menu;
}

} // namespace

// The index into tapeKnobs decides which printed caption a knob stands over, so each id must stay
// paired with its own entry: tapeKnobs[2] is captioned DEGRADE and takes degradeDepth.
TapeSection::TapeSection(EngineProxy& proxy, const Path& path, const TapeParameterIds& ids)
{
    addKnobs(*this, proxy, path,
             {at(ids.magneticHardness, layout::tapeKnobs[0], "Amount of magnetic response and distortion"),
              at(ids.hysteresis, layout::tapeKnobs[1], "Magnetic highpass cutoff"),
              at(ids.degradeDepth, layout::tapeKnobs[2], "Amount of random demagnetization"),
              at(ids.degradeRate, layout::tapeKnobs[3], "Rate of random demagnetization"),
              at(ids.noiseGain, layout::tapeKnobs[4], "Amount of internal noise")});
    addSwitch(*this, proxy, path, ids.applyNoiseGate, boundsOf(layout::noiseGateSwitch), "b_clip",
              "Enable noise gate");
}

TapeSection::~TapeSection()
{
    // Needed because a juce::Component's destructor only detaches its children; without this call
    // the widgets would leak.
    deleteAllChildren();
}

PlaybackSection::PlaybackSection(EngineProxy& proxy, const Path& path, const TapeParameterIds& ids)
{
    addKnobs(*this, proxy, path,
             {at(ids.speed, layout::playbackKnobs[0],
                 "Tape speed - affects playback fidelity only, not delay times (tape length is compensated)"),
              at(ids.spacing, layout::playbackKnobs[1], "Spacing between playback head and tape"),
              at(ids.thickness, layout::playbackKnobs[2], "Tape thickness"),
              at(ids.azimuth, layout::playbackKnobs[3], "Angle between playback head and tape"),
              at(ids.trackWidthRatio, layout::playbackKnobs[4], "Ratio between playback head and tape widths")});
}

PlaybackSection::~PlaybackSection()
{
    deleteAllChildren();
}

TransportSection::TransportSection(EngineProxy& proxy, const Path& path, const TapeParameterIds& ids,
                                   bool withWowKnobs)
{
    const int y = layout::pairKnobY;
    // Each layout pair gives two knobs on the same row: flutterPair puts its depth at x 112 and
    // its rate at x 159, both at y 31.
    const Knob knobs[] = {{ids.wowMod, layout::wowPair.depthX, y, "Amount of low frequency modulation"},
                          {ids.flutterMod, layout::flutterPair.depthX, y, "Amount of mid frequency modulation"},
                          {ids.noiseMod, layout::randomPair.depthX, y, "Amount of random modulation"},
                          {ids.wowRate, layout::wowPair.rateX, y, "Rate of low frequency modulation"},
                          {ids.flutterRate, layout::flutterPair.rateX, y, "Rate of mid frequency modulation"},
                          {ids.noiseRate, layout::randomPair.rateX, y, "Rate of random modulation"}};
    // The wow knobs are picked out by id, not by index, so the table can be reordered freely.
    // Without them the knobs at x 0 and 47 are skipped and those at 112, 159, 225 and 272 remain.
    for (const Knob& k : knobs)
        if (withWowKnobs || (k.id != ids.wowMod && k.id != ids.wowRate))
            addKnobs(*this, proxy, path, {k});
    addSwitch(*this, proxy, path, ids.noiseSync, boundsOf(layout::unsyncSwitch), "b_phase",
              "Unsync random modulations for all channels");
}

TransportSection::~TransportSection()
{
    deleteAllChildren();
}

CompanderSection::CompanderSection(EngineProxy& proxy, const Path& path, const TapeParameterIds& ids)
    : SimpleElementView(proxy)
{
    encoder =
        addMenu(*this, proxy, path, ids.noiseReductionEncoder, boundsOf(layout::encoderMenu), "Noise reduction encoder");
    decoder =
        addMenu(*this, proxy, path, ids.noiseReductionDecoder, boundsOf(layout::decoderMenu), "Noise reduction decoder");
    link = addSwitch(*this, proxy, path, ids.nrLink, boundsOf(layout::linkSwitch), "b_link",
                     "Link noise reduction encoder and decoder");
    setPath(path);
    // Created after the menus because its callback dereferences decoder, which is null until
    // addMenu has returned. A linked value of true hides the decoder menu and false shows it
    // again.
    linkWatcher = std::make_unique<ElementParameterValue<bool>>(
        proxy, path, ids.nrLink, [this](bool linked) { decoder->setVisible(!linked); });
}

CompanderSection::~CompanderSection()
{
    // The watcher goes first, since its callback uses the decoder menu. Left to the member's own
    // destruction, it would outlive the deleted children and could call into a dead widget.
    linkWatcher.reset();
    deleteAllChildren();
}

} // namespace zeq
