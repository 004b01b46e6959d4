#include "products/tapeeditor/TapeSections.h"

#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamComboBox.h"
#include "ui/widgets/ParamSlider.h"

namespace zeq
{

namespace
{

struct Knob
{
    unsigned id;
    int x;
    int y;
    const char* tooltip;
};

void addKnobs(juce::Component& section, EngineProxy& proxy, const Path& path,
              std::initializer_list<Knob> knobs)
{
    const bool midiControl = midiControlPanelAllowed(proxy);
    for (const Knob& k : knobs)
    {
        auto* knob = new ParamSlider(proxy, path, k.id, juce::Slider::RotaryVerticalDrag);
        knob->setKnobImage(tapeAssetPath("k_grey_26x26x129.png"), 129);
        knob->setBounds(k.x, k.y, 26, 26);
        knob->setTooltip(k.tooltip);
        setTapeEditionOptions(*knob, midiControl);
        section.addAndMakeVisible(knob);
    }
}

ParamButton* addSwitch(juce::Component& section, EngineProxy& proxy, const Path& path, unsigned id,
                       juce::Rectangle<int> bounds, const char* prefix, const char* tooltip)
{
    auto* button = new ParamButton(proxy, path, id);
    setSwitchImages(*button, prefix);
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

TapeSection::TapeSection(EngineProxy& proxy, const Path& path, const TapeParameterIds& ids)
{
    addKnobs(*this, proxy, path,
             {{ids.magneticHardness, 0, 18, "Amount of magnetic response and distortion"},
              {ids.hysteresis, 65, 18, "Magnetic highpass cutoff"},
              {ids.degradeDepth, 126, 18, "Amount of random demagnetization"},
              {ids.degradeRate, 173, 18, "Rate of random demagnetization"},
              {ids.noiseGain, 220, 18, "Amount of internal noise"}});
    addSwitch(*this, proxy, path, ids.applyNoiseGate, {244, 0, 24, 24}, "b_clip", "Enable noise gate");
}

TapeSection::~TapeSection()
{
    deleteAllChildren();
}

PlaybackSection::PlaybackSection(EngineProxy& proxy, const Path& path, const TapeParameterIds& ids)
{
    addKnobs(*this, proxy, path,
             {{ids.speed, 0, 0,
               "Tape speed - affects playback fidelity only, not delay times (tape length is compensated)"},
              {ids.spacing, 56, 0, "Spacing between playback head and tape"},
              {ids.thickness, 111, 0, "Tape thickness"},
              {ids.azimuth, 166, 0, "Angle between playback head and tape"},
              {ids.trackWidthRatio, 221, 0, "Ratio between playback head and tape widths"}});
}

PlaybackSection::~PlaybackSection()
{
    deleteAllChildren();
}

TransportSection::TransportSection(EngineProxy& proxy, const Path& path, const TapeParameterIds& ids,
                                   bool withWowKnobs)
{
    const Knob knobs[] = {{ids.wowMod, 0, 31, "Amount of low frequency modulation"},
                          {ids.flutterMod, 112, 31, "Amount of mid frequency modulation"},
                          {ids.noiseMod, 225, 31, "Amount of random modulation"},
                          {ids.wowRate, 47, 31, "Rate of low frequency modulation"},
                          {ids.flutterRate, 159, 31, "Rate of mid frequency modulation"},
                          {ids.noiseRate, 272, 31, "Rate of random modulation"}};
    for (const Knob& k : knobs)
        if (withWowKnobs || (k.id != ids.wowMod && k.id != ids.wowRate))
            addKnobs(*this, proxy, path, {k});
    addSwitch(*this, proxy, path, ids.noiseSync, {290, 0, 24, 24}, "b_phase",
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
        addMenu(*this, proxy, path, ids.noiseReductionEncoder, {15, 1, 119, 24}, "Noise reduction encoder");
    decoder =
        addMenu(*this, proxy, path, ids.noiseReductionDecoder, {15, 92, 119, 24}, "Noise reduction decoder");
    link = addSwitch(*this, proxy, path, ids.nrLink, {54, 41, 41, 41}, "b_link",
                     "Link noise reduction encoder and decoder");
    setPath(path);
    linkWatcher = std::make_unique<ElementParameterValue<bool>>(
        proxy, path, ids.nrLink, [this](bool linked) { decoder->setVisible(!linked); });
}

CompanderSection::~CompanderSection()
{
    linkWatcher.reset();
    deleteAllChildren();
}

} // namespace zeq
