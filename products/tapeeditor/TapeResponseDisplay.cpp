/*
 * Turns tape parameter values and the component's size into a stroked curve. Watchers held by the
 * derived displays call parametersChanged, which marks the cached path stale and asks for a
 * repaint. The next getCurve then calls the derived makeCurve, which packs the watchers' last
 * values into a settings struct and passes it to a tape_response function. All the displays share
 * this cache, and the derived classes differ only in their watchers, colour and curve function.
 */
#include "products/tapeeditor/TapeResponseDisplay.h"

namespace zeq
{

TapeResponseDisplay::TapeResponseDisplay(EngineProxy& proxy, juce::Colour curveColour)
    : SimpleElementView(proxy), colour(curveColour)
{
    // Not opaque: only the curve is drawn, and what lies behind must be repainted with it.
    setOpaque(false);
}

TapeResponseDisplay::~TapeResponseDisplay() = default;

// Only marks and asks, so several changes before the next paint cost one new curve. It must not
// build the curve itself: watchers are made while the object is still under construction, when
// makeCurve cannot yet be called.
void TapeResponseDisplay::parametersChanged()
{
    stale = true;
    repaint();
}

void TapeResponseDisplay::resized()
{
    // No repaint is needed here, since JUCE repaints a visible component when its size changes.
    stale = true;
}

const juce::Path& TapeResponseDisplay::getCurve()
{
    // True on the first call, because stale starts out true. The reference returned is to the
    // cached member, so a later rebuild changes what the caller holds.
    if (stale)
    {
        curve = makeCurve(getWidth(), getHeight());
        stale = false;
        ++computations;
    }
    return curve;
}

void TapeResponseDisplay::paint(juce::Graphics& g)
{
    const juce::Path& path = getCurve();
    g.setColour(colour);
    g.strokePath(path, juce::PathStrokeType(2.0f));
}

// ----- record stage ------------------------------------------------------------------------------------

RecordStageDisplay::RecordStageDisplay(EngineProxy& proxy, const Path& path, const TapeParameterIds& ids)
    : TapeResponseDisplay(proxy, juce::Colour(0xff6b82b2)),
      hardness(proxy, path, ids.magneticHardness, [this](float) { parametersChanged(); }),
      hysteresis(proxy, path, ids.hysteresis, [this](float) { parametersChanged(); }),
      recordHead(proxy, path, ids.applyRecordHead, [this](bool) { parametersChanged(); })
{
    setPath(path);
}

RecordStageDisplay::~RecordStageDisplay() = default;

tape_response::RecordSettings RecordStageDisplay::getSettings() const
{
    // Filled by position: hardness and hysteresis are both floats, so swapping them would still
    // compile and draw a wrong curve.
    return {hardness.getLastValue(), hysteresis.getLastValue(), recordHead.getLastValue()};
}

MagneticWaveformDisplay::MagneticWaveformDisplay(EngineProxy& proxy, const Path& path,
                                                 const TapeParameterIds& ids)
    : RecordStageDisplay(proxy, path, ids)
{
}

MagneticWaveformDisplay::~MagneticWaveformDisplay() = default;

juce::Path MagneticWaveformDisplay::makeCurve(int width, int height)
{
    return tape_response::magneticWaveformCurve(getSettings(), width, height, stage);
}

RecordResponseDisplay::RecordResponseDisplay(EngineProxy& proxy, const Path& path,
                                             const TapeParameterIds& ids)
    : RecordStageDisplay(proxy, path, ids)
{
}

RecordResponseDisplay::~RecordResponseDisplay() = default;

juce::Path RecordResponseDisplay::makeCurve(int width, int height)
{
    return tape_response::recordResponseCurve(getSettings(), width, height);
}

// ----- playback head response --------------------------------------------------------------------------

PlayHeadResponseDisplay::PlayHeadResponseDisplay(EngineProxy& proxy, const Path& path,
                                                 const TapeParameterIds& ids)
    : TapeResponseDisplay(proxy, juce::Colour(0xffa45756)),
      speed(proxy, path, ids.speed, [this](float) { parametersChanged(); }),
      spacing(proxy, path, ids.spacing, [this](float) { parametersChanged(); }),
      thickness(proxy, path, ids.thickness, [this](float) { parametersChanged(); }),
      azimuth(proxy, path, ids.azimuth, [this](float) { parametersChanged(); }),
      trackWidthRatio(proxy, path, ids.trackWidthRatio, [this](float) { parametersChanged(); }),
      playheadFilter(proxy, path, ids.applyPlayheadFilter, [this](bool) { parametersChanged(); })
{
    setPath(path);
}

PlayHeadResponseDisplay::~PlayHeadResponseDisplay() = default;

tape_response::PlayHeadSettings PlayHeadResponseDisplay::getSettings() const
{
    // The first five values are all floats matched by position, so their order must follow the
    // fields of PlayHeadSettings.
    return {speed.getLastValue(),   spacing.getLastValue(),         thickness.getLastValue(),
            azimuth.getLastValue(), trackWidthRatio.getLastValue(), playheadFilter.getLastValue()};
}

juce::Path PlayHeadResponseDisplay::makeCurve(int width, int height)
{
    return tape_response::playHeadResponseCurve(getSettings(), width, height);
}

} // namespace zeq
