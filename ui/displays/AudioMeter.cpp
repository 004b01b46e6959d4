/*
 * Turns the levels of one bus into drawn bars, with an optional dB scale beside them. Binding an
 * element takes its monitor and starts the timer; each tick reads the levels into one buffer,
 * hands them to the bars and steps the bars, which then ask for their own repaint. The meter holds
 * the settings and the layout geometry, and the bars and scale read both back through their
 * reference to it. Changes to the channels, the scale or the bars' look go through rebuild(),
 * which replaces the child components, so a pointer to a bar does not outlive such a change.
 */
#include "ui/displays/AudioMeter.h"

#include "engine/processing/MonitoringHelper.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/proxy/ElementProxy.h"
#include "utils/render/Bus.h"

#include <algorithm>

namespace zeq
{

// ----- bar ---------------------------------------------------------------------------------------------

AudioMeterVU::AudioMeterVU(AudioMeter& owner) : meter(owner)
{
    // -70 dB is the bottom of the scale and maps to position 0, whatever length the last layout
    // gave.
    state.barPosition = meter.positionForDb(-70.0f);
}

void AudioMeterVU::setInverted(bool invertedBar)
{
    // Starts the ballistics over, so the level, fall and peak held until now are lost.
    state.reset(invertedBar);
}

void AudioMeterVU::setImageStrip(const juce::Image& strip, int frames)
{
    imageStrip = strip;
    frameCount = frames;
    repaint();
}

bool AudioMeterVU::isVertical() const
{
    return meter.isVertical();
}

int AudioMeterVU::lengthAlongMeter() const
{
    return isVertical() ? getHeight() : getWidth();
}

void AudioMeterVU::update()
{
    // tick() returns true whenever it ran, even if no pixel moved, so a bar with a peak marker is
    // repainted on each update until the marker is gone.
    if (state.tick(meter.getLength(), meter.getMarks(), lengthAlongMeter(), meter.getPeakHoldTicks()))
        repaint();
}

void AudioMeterVU::resized()
{
    // The peak is a pixel position for the old size; 0 hides the marker until a later tick sets it
    // again.
    state.peakPosition = 0;
}

void AudioMeterVU::paint(juce::Graphics& g)
{
    if (imageStrip.isValid() && frameCount > 0)
        paintStrip(g);
    else
        paintZones(g);
}

void AudioMeterVU::paintStrip(juce::Graphics& g)
{
    // The current level only: no fall-back, no peak.
    const int frame = meter::stripFrame(meter::levelToDb(state.level), frameCount);
    const meter::StripDraw d = meter::stripDraw(frame, frameCount, imageStrip.getWidth(),
                                                imageStrip.getHeight(), getWidth(), getHeight());
    g.drawImage(imageStrip, d.destination.getX(), d.destination.getY(), d.destination.getWidth(),
                d.destination.getHeight(), d.source.getX(), d.source.getY(), d.source.getWidth(),
                d.source.getHeight(), false);
}

void AudioMeterVU::paintZones(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool vertical = isVertical();
    const meter::Marks& marks = meter.getMarks();
    auto colour = [this](int id)
    {
        return meter.findColour(id, true);
    };

    if (isEnabled())
    {
        g.setColour(colour(meter::backgroundColourId));
        g.fillRect(0, 0, w, h);
        g.setColour(colour(meter::zeroDbLineColourId));
        // An inverted bar fills from the opposite end up to the level, so its edge falls where an
        // upright bar's would and this line fits both. On a bar 200 high with the level at 150,
        // the upright bar is 150 long and the inverted one 200 - 150 = 50, and both have their
        // edge at y = 50.
        if (vertical)
            g.drawLine(0.0f, static_cast<float>(h - marks[1]), static_cast<float>(w),
                       static_cast<float>(h - marks[1]));
        else
            g.drawLine(static_cast<float>(marks[1]), 0.0f, static_cast<float>(marks[1]),
                       static_cast<float>(h));
    }
    else
        g.fillRect(0, 0, w, h); // in the context's current colour

    for (const meter::Segment& s : meter::zoneSegments(state.barPosition, marks, state.inverted))
    {
        g.setColour(colour(s.colourId));
        g.fillRect(meter::segmentArea(s, w, h, vertical, state.inverted));
    }

    // 0 means there is no peak to show. The marker is measured from the same end as the zones:
    // bottom or left when upright, top or right when inverted.
    if (state.peakPosition != 0)
    {
        g.setColour(colour(state.peakColourId));
        const int p = state.peakPosition;
        if (vertical)
        {
            const float y = static_cast<float>(state.inverted ? p : h - p);
            g.drawLine(0.0f, y, static_cast<float>(w), y);
        }
        else
        {
            const float x = static_cast<float>(state.inverted ? w - p : p);
            g.drawLine(x, 0.0f, x, static_cast<float>(h));
        }
    }
}

// ----- scale -------------------------------------------------------------------------------------------

AudioMeterScale::AudioMeterScale(AudioMeter& owner) : meter(owner) {}

void AudioMeterScale::paint(juce::Graphics& g)
{
    const juce::Font font(10.0f, juce::Font::plain);
    g.setFont(font);
    g.setColour(meter.findColour(meter::scaleTextColourId, true));
    const bool vertical = meter.isVertical();
    // The scale runs the bars' full extent along the meter, so the marks that divide the bars also
    // place the labels.
    for (const meter::ScaleLabel& label : meter::scaleLabels(meter.getLength(), meter.getMarks(), getWidth(),
                                                             getHeight(), vertical, font.getHeight(), font))
        g.drawText(label.text, label.box,
                   vertical ? juce::Justification::centred : juce::Justification::centredBottom, false);
}

// ----- meter -------------------------------------------------------------------------------------------

AudioMeter::AudioMeter(EngineProxy& proxy, int orientationCode, int channels)
    : ElementView(proxy), channelCount(static_cast<unsigned>(std::max(channels, 0))),
      orientation(orientationCode)
{
    // A negative channel count has become 0 by now, which gives a meter with no bars and no scale.
    rebuild();
}

AudioMeter::AudioMeter(EngineProxy& proxy, const String& elementPath, int orientationCode, int bus,
                       bool outputSide)
    : ElementView(proxy), busIndex(static_cast<unsigned>(std::max(bus, 0))), orientation(orientationCode),
      side(outputSide)
{
    // channelCount still has its default of 2 here, so the meter shows two bars until an element
    // is bound.
    rebuild();
    watch(Path(elementPath));
}

AudioMeter::~AudioMeter()
{
    // The timer and a pending update would call back into a meter that is being torn down, so both
    // stop first. The bars and the scale are raw pointers that the component tree does not free by
    // itself, hence deleteAllChildren() at the end.
    stopTimer();
    cancelPendingUpdate();
    if (element != nullptr)
        element->busChanged.disconnect(this, &AudioMeter::onBusChanged);
    releaseMonitor();
    unwatchAll();
    deleteAllChildren();
}

unsigned AudioMeter::busChannelCount() const
{
    // Two channels stand in while there is no element or no such bus. Below, a negative layout
    // code becomes 0, since the unsigned cast would turn it into a huge value.
    if (element == nullptr || element->getBus(busIndex) == nullptr)
        return 2;
    return Bus::channelCountForLayout(
        static_cast<std::uint32_t>(std::max(element->getBusLayoutCode(busIndex), 0)));
}

// Gives back what acquireMonitor() took. It works through the current element, so it must run
// before that pointer changes; if the bus has gone, only the monitor pointer is dropped.
void AudioMeter::releaseMonitor()
{
    if (monitor && element != nullptr && element->getBus(busIndex) != nullptr)
        monitor->releaseBus(busIndex);
    monitor.reset();
}

// Expects the previous monitor to be released or dropped already, since the assignment overwrites
// it without a releaseBus(). The timer starts only when both a monitor and its bus exist.
void AudioMeter::acquireMonitor()
{
    if (element == nullptr)
        return;
    monitor = side ? element->getOutputMonitor() : element->getInputMonitor();
    if (monitor && element->getBus(busIndex) != nullptr)
    {
        monitor->acquireBus(busIndex);
        startTimer(40);
    }
    else
        monitor.reset();
}

void AudioMeter::onElementBound(const ElementBinding& binding)
{
    // Everything tied to the old element ends here, while the pointer still leads to it.
    stopTimer();
    if (element != nullptr)
        element->busChanged.disconnect(this, &AudioMeter::onBusChanged);
    releaseMonitor();

    element = firstRealElementAs<ProcessingElement>(binding.element);
    if (element == nullptr)
        return; // the bars keep their last look
    // rebuild() reads channelCount, so the count comes first; the monitor comes last, so the bars
    // stand ready when the timer starts.
    channelCount = busChannelCount();
    rebuild();
    element->busChanged.connect(this, &AudioMeter::onBusChanged);
    acquireMonitor();
}

void AudioMeter::onBusChanged(ProcessingElement*, unsigned index)
{
    if (index != busIndex)
        return;
    // Rebuilding touches components, which needs the message thread or its lock. With either, the
    // update runs at once; otherwise it is posted, and several posts made before it runs merge
    // into one.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && (mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager()))
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void AudioMeter::handleAsyncUpdate()
{
    if (element == nullptr)
        return;
    channelCount = busChannelCount();
    rebuild();
    stopTimer();
    // The bus's new users start from 0 (setBus reset them): take ours again.
    monitor.reset();
    acquireMonitor();
}

void AudioMeter::timerCallback()
{
    if (!monitor)
        return;
    // The monitor gets a bare pointer, so the buffer needs a slot for each channel it reports, and
    // also for each of channelCount, which the loops below index.
    levels.resize(std::max<std::size_t>({levels.size(), channelCount, monitor->getChannelCount(busIndex)}),
                  0.0f);
    if (rmsMode)
        monitor->readRms(levels.data(), busIndex);
    else
        monitor->readPeak(levels.data(), busIndex);

    if (singleBar)
    {
        float value = -400.0f; // reads as -70 dB when there is no channel
        // A chosen channel is shown alone, or as the bottom of the scale if its index is out of
        // range. Otherwise the loudest channel wins: levels 0.2, 0.5 and 0.1 show 0.5.
        if (singleBarChannelSet)
            value = singleBarChannel >= 0 && static_cast<std::size_t>(singleBarChannel) < levels.size()
                        ? levels[static_cast<std::size_t>(singleBarChannel)]
                        : value;
        else
            for (unsigned c = 0; c < channelCount; ++c)
                value = std::max(value, levels[c]);
        if (!bars.empty())
            bars[0]->setLevel(value);
    }
    else
        for (unsigned c = 0; c < channelCount && c < bars.size(); ++c)
            bars[c]->setLevel(levels[c]);

    // Bars are stepped even when their level is unchanged, so that the fall and the peak marker go
    // on.
    for (AudioMeterVU* bar : bars)
        bar->update();
}

// Makes the bars anew from the stored settings, so callers store their setting first. Levels and
// peaks of the old bars are lost.
void AudioMeter::rebuild()
{
    deleteAllChildren();
    // The old bars and scale have just been deleted, so the pointers to them must go too.
    bars.clear();
    scale = nullptr;
    levels.resize(channelCount, 0.0f);
    if (channelCount != 0)
    {
        const unsigned n = singleBar ? 1 : channelCount;
        for (unsigned i = 0; i < n; ++i)
        {
            auto* bar = new AudioMeterVU(*this);
            bar->setInverted(inverted);
            if (barImageStrip.isValid())
                bar->setImageStrip(barImageStrip, barImageFrames);
            addAndMakeVisible(bar);
            bars.push_back(bar);
        }
        if (showScale)
        {
            scale = new AudioMeterScale(*this);
            addAndMakeVisible(scale);
        }
    }
    // The new children have no bounds until this runs, even if the meter's own size is unchanged.
    resized();
}

void AudioMeter::resized()
{
    meter::LayoutRequest request;
    request.width = getWidth();
    request.height = getHeight();
    request.vertical = isVertical();
    request.bars = static_cast<unsigned>(bars.size());
    request.channelCount = channelCount;
    request.gap = gap;
    request.inverted = inverted;
    request.scale = scale != nullptr;
    // Bars take marks and length from geometry when they tick and paint, so it is replaced before
    // they get their bounds.
    geometry = meter::layout(request);
    for (std::size_t i = 0; i < bars.size() && i < geometry.bars.size(); ++i)
        bars[i]->setBounds(geometry.bars[i]);
    if (scale != nullptr)
        scale->setBounds(geometry.scale);
}

void AudioMeter::setShowScale(bool show)
{
    showScale = show;
    rebuild();
}

void AudioMeter::setSingleBar(bool single)
{
    // Forgets a channel chosen through setSingleBarChannel(), so the single bar shows the loudest
    // channel again.
    singleBarChannelSet = false;
    singleBar = single;
    rebuild();
}

void AudioMeter::setSingleBarChannel(int channel)
{
    singleBarChannelSet = false;
    singleBar = true;
    rebuild();
    singleBarChannelSet = true;
    // Not checked here: timerCallback() tests it against the number of levels on each tick.
    singleBarChannel = channel;
}

void AudioMeter::setInverted(bool invert)
{
    inverted = invert;
    rebuild();
}

void AudioMeter::setBarImageStrip(const juce::Image& strip, int frames)
{
    barImageStrip = strip;
    barImageFrames = frames;
    rebuild();
}

void AudioMeter::setGap(int pixels)
{
    gap = pixels;
    // The gap affects only the layout, so the bars stay and keep their levels.
    resized();
}

// The bar shows the value at its next update(); while a monitor is read, the next tick replaces
// it. An index without a bar is ignored.
void AudioMeter::setLevel(int index, float value)
{
    if (index >= 0 && static_cast<std::size_t>(index) < bars.size())
        bars[static_cast<std::size_t>(index)]->setLevel(value);
}

void AudioMeter::resetPeaks()
{
    if (singleBar)
    {
        if (!bars.empty())
            bars[0]->resetPeak();
        return;
    }
    for (AudioMeterVU* bar : bars)
        bar->resetPeak();
}

} // namespace zeq
