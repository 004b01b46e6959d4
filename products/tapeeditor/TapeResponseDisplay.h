#pragma once

#include "engine/proxy/ElementParameterValue.h"
#include "engine/proxy/ElementView.h"
#include "engine/tape/TapeRecordStage.h"
#include "products/tapeeditor/TapeParameterIds.h"
#include "products/tapeeditor/TapeResponseCurves.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zeq
{

// A small graph of what the tape parameters do, computed from their values alone: one curve
// stroked 2 pixels wide, nothing else (the panel's picture shows through). The curve is made
// again only when a parameter it shows changes or the size changes, not on every paint.
class TapeResponseDisplay : public juce::Component, public SimpleElementView
{
public:
    ~TapeResponseDisplay() override;

    // The curve for the current size and values (made now when it is out of date).
    const juce::Path& getCurve();
    juce::Colour getCurveColour() const noexcept { return colour; }
    // How many times the curve has been made.
    int getCurveComputations() const noexcept { return computations; }

    void paint(juce::Graphics& g) override;
    void resized() override;

protected:
    TapeResponseDisplay(EngineProxy& proxy, juce::Colour colour);

    // Called by the watchers: the curve is out of date.
    void parametersChanged();
    virtual juce::Path makeCurve(int width, int height) = 0;

private:
    juce::Colour colour;
    juce::Path curve;
    bool stale = true;
    int computations = 0;
};

// A display of the record stage: "MagneticHardness", "Hysteresis", "ApplyRecordHead".
class RecordStageDisplay : public TapeResponseDisplay
{
public:
    ~RecordStageDisplay() override;

    tape_response::RecordSettings getSettings() const;

protected:
    RecordStageDisplay(EngineProxy& proxy, const Path& elementPath, const TapeParameterIds& ids);

private:
    ElementParameterValue<float> hardness;
    ElementParameterValue<float> hysteresis;
    ElementParameterValue<bool> recordHead;
};

// A sine as the record stage distorts it.
class MagneticWaveformDisplay : public RecordStageDisplay
{
public:
    MagneticWaveformDisplay(EngineProxy& proxy, const Path& elementPath, const TapeParameterIds& ids);
    ~MagneticWaveformDisplay() override;

protected:
    juce::Path makeCurve(int width, int height) override;

private:
    TapeRecordStage stage; // used only to draw
};

// The record stage's low cut over frequency, 20 Hz to 20 kHz, -70 to +20 dB.
class RecordResponseDisplay : public RecordStageDisplay
{
public:
    RecordResponseDisplay(EngineProxy& proxy, const Path& elementPath, const TapeParameterIds& ids);
    ~RecordResponseDisplay() override;

protected:
    juce::Path makeCurve(int width, int height) override;
};

// The playback head's losses over frequency, 20 Hz to 20 kHz, -60 to +20 dB.
class PlayHeadResponseDisplay : public TapeResponseDisplay
{
public:
    PlayHeadResponseDisplay(EngineProxy& proxy, const Path& elementPath, const TapeParameterIds& ids);
    ~PlayHeadResponseDisplay() override;

    tape_response::PlayHeadSettings getSettings() const;

protected:
    juce::Path makeCurve(int width, int height) override;

private:
    ElementParameterValue<float> speed;
    ElementParameterValue<float> spacing;
    ElementParameterValue<float> thickness;
    ElementParameterValue<float> azimuth;
    ElementParameterValue<float> trackWidthRatio;
    ElementParameterValue<bool> playheadFilter;
};

} // namespace zeq
