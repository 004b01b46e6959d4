#pragma once

#include "engine/proxy/ElementView.h"
#include "ui/displays/MeterLaw.h"
#include "utils/signals/Signal.h"

#include <boost/shared_ptr.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zeq
{

class AudioMeter;
class MonitoringHelper;
class ProcessingElement;

// One bar of a level meter: the level its meter hands it, shown as coloured dB zones with a
// falling bar and a peak marker, or as one frame of a film strip.
class AudioMeterVU : public juce::Component
{
public:
    explicit AudioMeterVU(AudioMeter& meter);

    void setLevel(float level) noexcept { state.setLevel(level); }
    void setInverted(bool inverted);
    void setImageStrip(const juce::Image& strip, int frameCount);
    void resetPeak() noexcept { state.resetPeak(); }
    // One ballistics step; repaints when something moved.
    void update();

    const meter::BarState& getState() const noexcept { return state; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    bool isVertical() const;
    int lengthAlongMeter() const;
    void paintStrip(juce::Graphics& g);
    void paintZones(juce::Graphics& g);

    AudioMeter& meter;
    meter::BarState state;
    juce::Image imageStrip;
    int frameCount = 0;
};

// The dB labels beside a meter's bars.
class AudioMeterScale : public juce::Component
{
public:
    explicit AudioMeterScale(AudioMeter& meter);
    void paint(juce::Graphics& g) override;

private:
    AudioMeter& meter;
};

// The level meter of an editor: one bar per channel of one bus of a processing element (or one
// bar for all channels), optionally with a dB scale. It follows the element by path, reads its
// input or output monitor every 40 ms on the message thread and rebuilds its bars when the bus
// changes. The audio thread only feeds the monitor; the meter never waits for it.
class AudioMeter : public juce::Component,
                   public juce::Timer,
                   public ElementView,
                   public Trackable,
                   public juce::AsyncUpdater
{
public:
    using ColourIds = meter::ColourIds;

    // Watches no element: bars for channelCount channels, levels only through setLevel.
    AudioMeter(EngineProxy& proxy, int orientation, int channelCount);
    // Meters bus busIndex of the element at elementPath: its output when side is true, else its
    // input. Orientation 0 is vertical, anything else horizontal.
    AudioMeter(EngineProxy& proxy, const String& elementPath, int orientation, int busIndex, bool side);
    ~AudioMeter() override;

    void setShowScale(bool show);
    void setSingleBar(bool single);
    void setSingleBarChannel(int channel);
    void setInverted(bool inverted);
    void setBarImageStrip(const juce::Image& strip, int frameCount);
    // Peak levels instead of RMS, from the next tick.
    void setPeakMode(bool peak) noexcept { rmsMode = !peak; }
    void setLevel(int index, float value);
    void setPeakHoldTicks(int ticks) noexcept { peakHoldTicks = ticks; }
    int getPeakHoldTicks() const noexcept { return peakHoldTicks; }
    void setGap(int pixels);
    void resetPeaks();

    unsigned getNumChannels() const noexcept { return channelCount; }
    int getMarkPosition(int i) const noexcept { return geometry.marks[static_cast<std::size_t>(i)]; }
    float getLength() const noexcept { return geometry.length; }
    const meter::Marks& getMarks() const noexcept { return geometry.marks; }
    int positionForDb(float db) const noexcept { return meter::positionForDb(db, geometry.length); }
    bool isVertical() const noexcept { return orientation == 0; }
    bool isInverted() const noexcept { return inverted; }

    // Inspection, for the editor and tests.
    const std::vector<AudioMeterVU*>& getBars() const noexcept { return bars; }
    AudioMeterScale* getScale() const noexcept { return scale; }
    ProcessingElement* getMeteredElement() const noexcept { return element; }
    const boost::shared_ptr<MonitoringHelper>& getMonitor() const noexcept { return monitor; }
    const std::vector<float>& getLevels() const noexcept { return levels; }

    // One tick: reads the monitor and steps every bar.
    void timerCallback() override;
    void resized() override;
    void onElementBound(const ElementBinding& binding) override;
    void handleAsyncUpdate() override;

private:
    void rebuild();
    unsigned busChannelCount() const;
    void acquireMonitor();
    void releaseMonitor();
    void onBusChanged(ProcessingElement* changed, unsigned index);

    unsigned channelCount = 2;
    int singleBarChannel = 0;
    bool singleBarChannelSet = false;
    unsigned busIndex = 0;
    int orientation = 0;
    bool showScale = true;
    bool singleBar = false;
    juce::Image barImageStrip;
    int barImageFrames = 0;
    std::vector<float> levels;
    bool rmsMode = true;
    std::vector<AudioMeterVU*> bars;
    AudioMeterScale* scale = nullptr;
    meter::Layout geometry;
    boost::shared_ptr<MonitoringHelper> monitor;
    bool side = false;
    bool inverted = false;
    int peakHoldTicks = 16;
    int gap = -1;
    ProcessingElement* element = nullptr;
};

} // namespace zeq
