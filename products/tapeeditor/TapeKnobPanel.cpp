/*
 * Supplies the building blocks of a tape panel as free functions: section dimming, the modulation
 * trace, the level meters, and the reels with their stored state. The caller keeps the state and
 * passes it in: reel position and running flag by reference, the watcher list, and the scratch
 * buffer. Widgets created here are added to the given panel but not owned by it, so the panel must
 * delete them. On a timer, one function moves samples from the FIFO to the trace and another
 * advances the reels.
 */
#include "products/tapeeditor/TapeKnobPanel.h"

#include "products/tapeeditor/ParameterMenu.h"
#include "products/tapeeditor/TapeLayout.h"
#include "products/tapeeditor/TapeStripLayout.h"
#include "products/tapeeditor/TapeWidgetSetup.h"
#include "ui/displays/AudioMeter.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/widgets/Slider.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"
#include "utils/prefs/Preferences.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// Both keys are used for loading and saving, so renaming one abandons the value already stored
// under it.
constexpr const char* reelRunningKey = "ui.reel";
constexpr const char* reelTimeKey = "ui.reelTime";
// Index of the last of the strip's 180 images, counted from 0. Positions wrap at this value, so
// 179 shows image 0 and 180 shows image 1.
constexpr double reelFrames = 179.0;

} // namespace

void setTapeSectionState(juce::Component* section, bool on)
{
    section->setEnabled(on);
    section->setAlpha(on ? 1.0f : 0.5f);
}

void watchTapeSections(TapeSwitchWatchers& watchers, EngineProxy& proxy, const Path& path,
                       const TapeSectionSwitches& switches, const TapeSectionViews& views)
{
    // The callbacks below copy the view pointers, so the watchers must be cleared before those
    // components are deleted.
    auto watch = [&](unsigned id, std::function<void(bool)> callback)
    {
        watchers.push_back(
            std::make_unique<ElementParameterValue<bool>>(proxy, path, id, std::move(callback)));
    };
    watch(switches.recordHead,
          [views](bool on)
          {
              // The section is disabled as well as dimmed, while the displays beside it are merely
              // dimmed.
              setTapeSectionState(views.tape, on);
              views.recordResponse->setAlpha(on ? 1.0f : 0.5f);
              views.magneticWaveform->setAlpha(on ? 1.0f : 0.5f);
          });
    watch(switches.playheadFilter,
          [views](bool on)
          {
              setTapeSectionState(views.playback, on);
              views.playHeadResponse->setAlpha(on ? 1.0f : 0.5f);
          });
    watch(switches.compander, [views](bool on) { setTapeSectionState(views.compander, on); });
    watch(switches.transport,
          [views](bool on)
          {
              setTapeSectionState(views.transport, on);
              views.trace->setAlpha(on ? 1.0f : 0.5f);
          });
}

ScrollCurve* addTapeModulationTrace(juce::Component& panel, float range)
{
    auto* trace = new ScrollCurve();
    // Alpha 0 makes the background transparent, so the panel shows through behind the trace.
    trace->setColour(ScrollCurve::backgroundColourId, juce::Colour(0x00ffffff));
    trace->setBounds(boundsOf(tapestrip::traceDisplay));
    // feedTapeModulationTrace() pushes to curve 0, so it relies on this being the trace's first
    // curve.
    const unsigned curve = trace->addCurve();
    trace->setCurveStyle(curve, ScrollCurve::traceOnly);
    trace->setCurveRange(curve, {-range, range});
    trace->setCurveColour(curve, juce::Colour(0xff369977));
    trace->setCurveThickness(curve, 2.0f);
    panel.addAndMakeVisible(trace);
    return trace;
}

void addTapeLevelMeters(juce::Component& panel, EngineProxy& proxy, const Path& path)
{
    for (bool output : {false, true})
    {
        auto* meter = new AudioMeter(proxy, path, 0, 0, output);
        meter->setShowScale(false);
        meter->setSingleBar(false);
        meter->setInverted(false);
        meter->setPeakMode(false);
        // The zones and the zero line share one colour, so the bar does not change colour as the
        // level rises.
        for (int id : {AudioMeter::ColourIds::zone0ColourId, AudioMeter::ColourIds::zone1ColourId,
                       AudioMeter::ColourIds::zone2ColourId, AudioMeter::ColourIds::zone3ColourId,
                       AudioMeter::ColourIds::zone4ColourId, AudioMeter::ColourIds::zeroDbLineColourId})
            meter->setColour(id, juce::Colours::white);
        meter->setColour(AudioMeter::ColourIds::backgroundColourId, juce::Colour(0xffa3a3a3));
        meter->setBounds(boundsOf((output ? tapelayout::outputMeter : tapelayout::inputMeter).bar));
        panel.addAndMakeVisible(meter);
    }
}

Slider* addTapeReel(juce::Component& panel, const char* strip, bool right, float position,
                    juce::MouseListener& listener)
{
    auto* reel = new Slider(juce::Slider::LinearHorizontal, true);
    reel->setSliderStyle(juce::Slider::RotaryVerticalDrag);
    reel->setKnobImage(tapeAssetPath(strip), 180);
    reel->setPopupEnabled(false);
    reel->setRange(0.0, reelFrames, 0.0);
    // Not draggable; the clicks still reach the panel, which starts and stops the reels.
    reel->setEnabled(false);
    // The stored position may be past the last image, as it grows without wrapping: 400 becomes 42
    // after two passes of 179.
    reel->setValue(std::fmod(double(position), reelFrames), juce::sendNotificationAsync);
    reel->setBounds(right ? 787 : 177, 57, 166, 255);
    reel->setTooltip("Click to start/stop");
    panel.addAndMakeVisible(reel);
    reel->addMouseListener(&listener, true);
    return reel;
}

void loadTapeReelState(bool& running, float& position)
{
    // Without a preferences object both arguments keep the values the caller gave them.
    if (const Preferences* prefs = Preferences::instance())
    {
        running = prefs->getBool(String(reelRunningKey), true);
        position = prefs->getFloat(String(reelTimeKey), 0.0f);
    }
    // A stored time that is not a number would stop the reels for good.
    if (!std::isfinite(position))
        position = 0.0f;
}

void saveTapeReelState(bool running, float position)
{
    if (Preferences* prefs = Preferences::instance())
    {
        prefs->setBool(String(reelRunningKey), running);
        prefs->setFloat(String(reelTimeKey), position);
    }
}

void handleTapePanelMouseDown(const juce::MouseEvent& e, ParameterMenu& menu, const Slider* leftReel,
                              const Slider* rightReel, bool& reelRunning)
{
    if (e.mods.isRightButtonDown() && dynamic_cast<SimpleElementParameterView*>(e.eventComponent) != nullptr)
        menu.handleMouseDown(e);
    // The flag is the caller's own, so the next timer tick already sees the change.
    if (e.eventComponent == leftReel || e.eventComponent == rightReel)
        reelRunning = !reelRunning;
}

void feedTapeModulationTrace(SignalMonitoringFIFO* fifo, float sampleRate, std::vector<float>& scratch,
                             ScrollCurve& trace)
{
    // Ten milliseconds of samples make one trace point: 441 at 44100 Hz. The minimum of 1 keeps
    // the block from being empty, which would leave the loop below without an end and max_element
    // without a value.
    const int n = std::max(1, static_cast<int>(sampleRate * 0.01f));
    scratch.resize(static_cast<std::size_t>(n));
    // Drains the whole backlog, about two blocks for a 20 ms tick. A remainder shorter than a
    // block stays in the FIFO for the next call.
    while (fifo != nullptr && fifo->available() >= static_cast<std::uint32_t>(n))
    {
        fifo->popInto(scratch.data(), static_cast<std::uint32_t>(n));
        // The point is the largest signed value, not the largest magnitude: a block of -0.5 and
        // -0.2 gives -0.2.
        trace.pushValue(0, *std::max_element(scratch.begin(), scratch.end()));
    }
}

void turnTapeReels(Slider& leftReel, Slider& rightReel, float& position, float speed)
{
    // Just the displayed value wraps; position itself keeps growing. It is shown before the step,
    // so the first call displays the position as loaded.
    const double shown = static_cast<float>(std::fmod(double(position), reelFrames));
    leftReel.setValue(shown, juce::sendNotificationAsync);
    rightReel.setValue(shown, juce::sendNotificationAsync);
    // The step is 0.5 times 10 to the power of speed: speed 0 moves half an image per call, so a
    // pass of 179 takes 358 calls, and speed 1 is ten times as fast.
    position += static_cast<float>(std::pow(10.0, double(speed)) * double(0.1f)) * 5.0f;
}

} // namespace zeq
