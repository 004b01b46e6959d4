#pragma once

#include "engine/proxy/ElementParameterValue.h"
#include "engine/proxy/ElementView.h"
#include "products/tapeeditor/TapeParameterIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zeq
{

class ParamButton;
class ParamComboBox;
class ParamSlider;

// The groups of the tape settings panel. Each holds its parameter widgets at fixed places,
// bound to the processor at a path by the product's ids; the editor places the group. The
// widgets are children owned by the group. None paints.

// Magnetic response, demagnetisation, internal noise and the noise gate.
class TapeSection : public juce::Component
{
public:
    TapeSection(EngineProxy& proxy, const Path& elementPath, const TapeParameterIds& ids);
    ~TapeSection() override;
};

// The playback head.
class PlaybackSection : public juce::Component
{
public:
    PlaybackSection(EngineProxy& proxy, const Path& elementPath, const TapeParameterIds& ids);
    ~PlaybackSection() override;
};

// Wow, flutter and random speed modulation. A product whose main panel holds the wow knobs
// builds it without them (the other widgets keep their places).
class TransportSection : public juce::Component
{
public:
    TransportSection(EngineProxy& proxy, const Path& elementPath, const TapeParameterIds& ids,
                     bool withWowKnobs = true);
    ~TransportSection() override;
};

// The noise-reduction encoder and decoder with their link; while linked the decoder follows the
// encoder and its menu is hidden.
class CompanderSection : public juce::Component, public SimpleElementView
{
public:
    CompanderSection(EngineProxy& proxy, const Path& elementPath, const TapeParameterIds& ids);
    ~CompanderSection() override;

    ParamComboBox* getEncoderMenu() const noexcept { return encoder; }
    ParamComboBox* getDecoderMenu() const noexcept { return decoder; }
    ParamButton* getLinkSwitch() const noexcept { return link; }

private:
    ParamComboBox* encoder = nullptr;
    ParamComboBox* decoder = nullptr;
    ParamButton* link = nullptr;
    std::unique_ptr<ElementParameterValue<bool>> linkWatcher;
};

} // namespace zeq
