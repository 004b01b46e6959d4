#pragma once

// What every tape product's editor window does the same way, through the window, the lower tape
// strip, the trace and the reels they share: the window opens collapsed, expands and reopens at
// the size last chosen, the trace drains the display FIFO in ten-millisecond chunks, the strip's
// controls sit at the same pixels in every window, a
// section greys out while its switch is off, the view switches choose the record display, the
// reels turn with the tape speed and keep their state, and windows opened and closed while the
// audio renders share one look-and-feel and fill their trace. One suite, instantiated per product
// with a description of it:
//   constexpr const char* backgrounds[] = {"<collapsed>", "<expanded>"}; // the window's background names
//   using Parts = TapeEditorPartsOf<Fixture, Plugin, PluginUI, Processor, Param, transportWow, &lookAndFeel,
//                                   backgrounds>;
//   INSTANTIATE_TYPED_TEST_SUITE_P(<Product>, TapeEditorParts, Parts);

#include "products/tapeeditor/ABToolBar.h"
#include "products/tapeeditor/ModulePresetDisplay.h"
#include "products/tapeeditor/TapeLowerStrip.h"
#include "products/tapeeditor/TapeResponseDisplay.h"
#include "products/tapeeditor/TapeSections.h"
#include "ui/displays/AudioMeter.h"
#include "ui/displays/Footer.h"
#include "ui/displays/ImageDisplay.h"
#include "ui/displays/ScrollCurve.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ParamButton.h"
#include "ui/widgets/ParamSlider.h"

#include "TapeEditorRig.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "utils/monitoring/SignalMonitoringFIFO.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

// The controls of the lower strip and the knob panel's frame.
inline const zeqtest::Placed tapeStripPlaces[] = {
    {"Enable tape filtering and distortion", {18, 426, 138, 18}, 0},
    {"Display magnetization effect on signal waveform", {22, 474, 24, 24}, 0},
    {"Display tape frequency response", {22, 499, 24, 24}, 0},
    {"Enable noise reduction", {299, 426, 116, 18}, 0},
    {"Enable playback filtering", {473, 426, 154, 18}, 0},
    {"Enable transport modulations", {777, 426, 120, 18}, 0},
    {"Tape settings makeup gain", {777, 386, 26, 26}, 129},
    {"Amount of magnetic response and distortion", {28, 574, 26, 26}, 129},
    {"Magnetic highpass cutoff", {93, 574, 26, 26}, 129},
    {"Amount of random demagnetization", {154, 574, 26, 26}, 129},
    {"Rate of random demagnetization", {201, 574, 26, 26}, 129},
    {"Amount of internal noise", {248, 574, 26, 26}, 129},
    {"Enable noise gate", {272, 548, 24, 24}, 0},
    {"Tape speed - affects playback fidelity only, not delay times (tape length is compensated)",
     {503, 574, 26, 26},
     129},
    {"Spacing between playback head and tape", {559, 574, 26, 26}, 129},
    {"Tape thickness", {614, 574, 26, 26}, 129},
    {"Angle between playback head and tape", {669, 574, 26, 26}, 129},
    {"Ratio between playback head and tape widths", {724, 574, 26, 26}, 129},
    {"Amount of mid frequency modulation", {919, 574, 26, 26}, 129},
    {"Rate of mid frequency modulation", {966, 574, 26, 26}, 129},
    {"Amount of random modulation", {1032, 574, 26, 26}, 129},
    {"Rate of random modulation", {1079, 574, 26, 26}, 129},
    {"Unsync random modulations for all channels", {1097, 543, 24, 24}, 0},
    {"Noise reduction encoder", {329, 487, 119, 24}, 0},
    {"Noise reduction decoder", {329, 578, 119, 24}, 0},
    {"Link noise reduction encoder and decoder", {368, 527, 41, 41}, 0},
    {"Show tape settings", {1075, 395, 33, 33}, 0},
};

inline const zeqtest::Placed tapeWowPlaces[] = {
    {"Amount of low frequency modulation", {807, 574, 26, 26}, 129},
    {"Rate of low frequency modulation", {854, 574, 26, 26}, 129},
};

// A product for the suite: its editor fixture (plugin, processor, ui, open()), plug-in, window,
// processor and parameter types, whether its transport shows the wow knobs, its look-and-feel and
// the window's background names, collapsed and expanded.
template <typename FixtureType, typename PluginType, typename PluginUIType, typename Processor,
          typename Param, bool wowInTransport, auto productLookAndFeel, const char* const* backgroundNames>
struct TapeEditorPartsOf
{
    using Fixture = FixtureType;
    using Plugin = PluginType;
    using PluginUI = PluginUIType;
    static juce::LookAndFeel& lookAndFeel() { return productLookAndFeel(); }
    static const char* collapsedBackground() { return backgroundNames[0]; }
    static const char* expandedBackground() { return backgroundNames[1]; }
    static unsigned speedId() { return Processor::parameterId(Param::Speed); }
    // Record head, playback, compander, transport.
    static std::array<unsigned, 4> sectionSwitchIds()
    {
        return {Processor::parameterId(Param::ApplyRecordHead), Processor::parameterId(Param::ApplyPlayheadFilter),
                Processor::parameterId(Param::ApplyCompander), Processor::parameterId(Param::ApplyTransport)};
    }
    static constexpr bool transportWow = wowInTransport;
};

template <typename Parts> class TapeEditorParts : public Parts::Fixture
{
};

TYPED_TEST_SUITE_P(TapeEditorParts);

TYPED_TEST_P(TapeEditorParts, OpensCollapsedExpandsAndKeepsTheLastSize)
{
    EXPECT_TRUE(this->plugin->hasEditor());
    auto& window = this->open();
    EXPECT_TRUE(window.isOpaque());
    EXPECT_EQ(window.getWidth(), 1130);
    EXPECT_EQ(window.getHeight(), 435);
    EXPECT_FALSE(window.isTapeSettingsShown());
    EXPECT_EQ(window.getBackgroundName(), TypeParam::collapsedBackground());
    EXPECT_EQ(window.getKnobPanel()->getBounds(), juce::Rectangle<int>(0, 45, 1130, 370));
    EXPECT_EQ(window.getFooter()->getBounds(), juce::Rectangle<int>(0, 415, 1130, 20));
    EXPECT_EQ(window.getBackground()->getBounds(), juce::Rectangle<int>(0, 0, 1130, 435));
    EXPECT_EQ(window.getExpandButton()->getBounds(), juce::Rectangle<int>(1075, 395, 33, 33));
    ASSERT_TRUE(window.getBackground()->getImage().isValid());
    EXPECT_EQ(window.getBackground()->getImage().getHeight(), 435);
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &TypeParam::lookAndFeel());

    this->click(*window.getExpandButton());
    EXPECT_TRUE(window.isTapeSettingsShown());
    EXPECT_EQ(window.getHeight(), 656);
    EXPECT_EQ(window.getBackgroundName(), TypeParam::expandedBackground());
    ASSERT_TRUE(window.getBackground()->getImage().isValid());
    EXPECT_EQ(window.getBackground()->getImage().getHeight(), 656);
    EXPECT_EQ(window.getKnobPanel()->getHeight(), 591);
    EXPECT_EQ(window.getFooter()->getY(), 636);

    this->ui.reset();
    auto& again = this->open();
    EXPECT_EQ(again.getHeight(), 656);
    EXPECT_EQ(again.getBackgroundName(), TypeParam::expandedBackground());
    EXPECT_TRUE(again.getExpandButton()->getToggleState());
    this->click(*again.getExpandButton());
    this->ui.reset();
    EXPECT_EQ(this->open().getHeight(), 435);
}

TYPED_TEST_P(TapeEditorParts, TheTraceDrainsTenMillisecondChunks)
{
    auto& window = this->open();
    auto& panel = *window.getKnobPanel();
    EXPECT_TRUE(panel.isTimerRunning());
    EXPECT_EQ(panel.getTimerInterval(), 20);
    panel.stopTimer();
    ASSERT_EQ(panel.getProcessor(), this->processor);
    ASSERT_NE(panel.getFifo(), nullptr);
    zeq::SignalMonitoringFIFO& fifo = *panel.getFifo();
    fifo.clear();
    const auto& history = panel.getModulationTrace()->getCurve(0).history;
    const std::size_t before = history.size();

    // 1000 values at 48 kHz: two chunks of 480 go to the trace as their maxima, 40 wait for the
    // next tick.
    std::vector<float> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = (i == 100 ? 0.3f : (i == 700 ? -0.1f : -0.2f));
    fifo.push(values.data(), static_cast<std::uint32_t>(values.size()));
    panel.timerCallback();
    ASSERT_EQ(history.size(), before + 2);
    EXPECT_FLOAT_EQ(history[history.size() - 2], 0.3f);
    EXPECT_FLOAT_EQ(history[history.size() - 1], -0.1f);
    EXPECT_EQ(fifo.available(), 40u);

    // Less than a chunk waits.
    panel.timerCallback();
    EXPECT_EQ(history.size(), before + 2);
    EXPECT_EQ(fifo.available(), 40u);

    // Draining whole chunks allocates nothing once the block buffer has its size.
    if (zeqtest::AllocationCounter::available())
    {
        fifo.clear();
        fifo.push(values.data(), 960);
        zeqtest::AllocationCounter::clear();
        {
            zeqtest::AllocationCounter::Scope counting;
            panel.timerCallback();
        }
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
        EXPECT_EQ(fifo.available(), 0u);
        fifo.push(values.data(), 40);
    }

    // While the plug-in renders, the processor feeds the same FIFO.
    const std::size_t drained = history.size();
    this->renderBlocks(4);
    EXPECT_EQ(fifo.available(), 40u + 4u * 512u);
    panel.timerCallback();
    EXPECT_EQ(history.size(), drained + (40 + 4 * 512) / 480);
}

TYPED_TEST_P(TapeEditorParts, TheLowerStripAtTheSamePixelsInEveryWindow)
{
    auto& window = this->open();
    this->click(*window.getExpandButton());
    auto& panel = *window.getKnobPanel();
    const zeq::TapeLowerStrip& strip = panel.getLowerStrip();

    std::vector<zeqtest::Placed> places(std::begin(tapeStripPlaces), std::end(tapeStripPlaces));
    if (TypeParam::transportWow)
        places.insert(places.end(), std::begin(tapeWowPlaces), std::end(tapeWowPlaces));
    else
        for (const zeqtest::Placed& p : tapeWowPlaces)
            EXPECT_TRUE(zeqtest::withTooltip(window, p.tooltip).empty()) << p.tooltip;
    this->expectPlaced(places);
    for (zeq::ParamSlider* knob : zeqtest::descendantsOf<zeq::ParamSlider>(panel))
        EXPECT_EQ(knob->getPath(), panel.getPath()) << knob->getTooltip();
    if (strip.lowLatency != nullptr)
    {
        EXPECT_EQ(this->inWindow(*strip.lowLatency), juce::Rectangle<int>(899, 422, 24, 24));
    }

    EXPECT_EQ(this->inWindow(*strip.tape), juce::Rectangle<int>(28, 548, 268, 58));
    EXPECT_EQ(this->inWindow(*strip.compander), juce::Rectangle<int>(314, 486, 150, 117));
    EXPECT_EQ(this->inWindow(*strip.playback), juce::Rectangle<int>(503, 574, 247, 26));
    EXPECT_EQ(this->inWindow(*strip.transport), juce::Rectangle<int>(807, 543, 314, 57));
    EXPECT_EQ(this->inWindow(*strip.recordResponse), juce::Rectangle<int>(63, 469, 201, 59));
    EXPECT_EQ(this->inWindow(*strip.magneticWaveform), juce::Rectangle<int>(63, 469, 201, 59));
    EXPECT_EQ(this->inWindow(*strip.playHeadResponse), juce::Rectangle<int>(514, 469, 225, 59));
    EXPECT_EQ(this->inWindow(*panel.getModulationTrace()), juce::Rectangle<int>(818, 469, 275, 59));
    const auto& trace = panel.getModulationTrace()->getCurve(0);
    EXPECT_EQ(trace.style, zeq::ScrollCurve::traceOnly);
    EXPECT_EQ(trace.colour, juce::Colour(0xff369977));
    EXPECT_FLOAT_EQ(trace.rangeTop, -trace.rangeBottom);

    for (zeq::Slider* reel : {panel.getLeftReel(), panel.getRightReel()})
    {
        EXPECT_EQ(reel->getFrameCount(), 180);
        ASSERT_TRUE(reel->getStripImage().isValid());
        EXPECT_EQ(reel->getStripImage().getWidth(), 166);
        EXPECT_EQ(reel->getStripImage().getHeight(), 255 * 180);
        EXPECT_FALSE(reel->isEnabled());
        EXPECT_EQ(reel->getTooltip(), "Click to start/stop");
    }
    EXPECT_EQ(this->inWindow(*panel.getLeftReel()), juce::Rectangle<int>(177, 102, 166, 255));
    EXPECT_EQ(this->inWindow(*panel.getRightReel()), juce::Rectangle<int>(787, 102, 166, 255));
    const auto meters = zeqtest::descendantsOf<zeq::AudioMeter>(panel);
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_EQ(this->inWindow(*meters[0]), juce::Rectangle<int>(16, 97, 5, 264));
    EXPECT_EQ(this->inWindow(*meters[1]), juce::Rectangle<int>(1106, 97, 5, 264));
    EXPECT_EQ(meters[0]->getMeteredElement(), this->processor);
}

// The controls a person sees in the tape settings (the band under the deck and the strip under it),
// in window coordinates clipped to the window, with a name for messages. A control is a button,
// knob, menu, label or display; the sections and bars holding them are looked into. The record
// stage's two displays are the two views of one screen, counted once.
inline std::vector<std::pair<juce::String, juce::Rectangle<int>>> tapeSettingsControls(
    juce::Component& window, const zeq::TapeLowerStrip& strip)
{
    constexpr int bandTop = 377; // the line over "TAPE MACHINE"
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> found;
    std::function<void(juce::Component&)> visit = [&](juce::Component& c)
    {
        for (juce::Component* child : c.getChildren())
        {
            if (!child->isVisible() || child == strip.recordResponse)
                continue;
            const bool control = dynamic_cast<juce::Button*>(child) != nullptr ||
                                 dynamic_cast<juce::Slider*>(child) != nullptr ||
                                 dynamic_cast<juce::ComboBox*>(child) != nullptr ||
                                 dynamic_cast<juce::Label*>(child) != nullptr ||
                                 dynamic_cast<zeq::TapeResponseDisplay*>(child) != nullptr ||
                                 dynamic_cast<zeq::ScrollCurve*>(child) != nullptr;
            if (!control)
            {
                visit(*child);
                continue;
            }
            const auto area = window.getLocalArea(child, child->getLocalBounds()).getIntersection(
                window.getLocalBounds().withTrimmedTop(bandTop));
            if (area.isEmpty())
                continue;
            juce::String name;
            if (auto* tip = dynamic_cast<juce::SettableTooltipClient*>(child))
                name = tip->getTooltip();
            if (name.isEmpty())
                name = child->getName().isNotEmpty() ? child->getName() : juce::String(typeid(*child).name());
            found.emplace_back(name, area);
        }
    };
    visit(window);
    return found;
}

// No control of the tape settings covers another, folded (the smallest and the default size) or
// shown (the largest), and the makeup knob is as large as the strip's other knobs.
TYPED_TEST_P(TapeEditorParts, NoControlOfTheTapeSettingsCoversAnotherAtAnySize)
{
    auto& window = this->open();
    const zeq::TapeLowerStrip& strip = window.getKnobPanel()->getLowerStrip();
    for (const bool expanded : {false, true})
    {
        if (expanded)
            this->click(*window.getExpandButton());
        ASSERT_EQ(window.isTapeSettingsShown(), expanded);
        SCOPED_TRACE(expanded ? "largest" : "smallest and default");
        const auto controls = tapeSettingsControls(window, strip);
        EXPECT_GE(controls.size(), expanded ? 20u : 3u);
        for (std::size_t i = 0; i < controls.size(); ++i)
            for (std::size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
                    << controls[i].first << " " << controls[i].second.toString() << " and " << controls[j].first
                    << " " << controls[j].second.toString();
    }

    const auto makeup = zeqtest::withTooltip(window, "Tape settings makeup gain");
    ASSERT_EQ(makeup.size(), 1u);
    int smallest = 1 << 20;
    for (juce::Component* section : {static_cast<juce::Component*>(strip.tape), static_cast<juce::Component*>(strip.playback),
                                     static_cast<juce::Component*>(strip.transport)})
        for (zeq::ParamSlider* knob : zeqtest::descendantsOf<zeq::ParamSlider>(*section))
            smallest = std::min({smallest, knob->getWidth(), knob->getHeight()});
    EXPECT_GE(makeup[0]->getWidth(), smallest);
    EXPECT_GE(makeup[0]->getHeight(), smallest);
}

TYPED_TEST_P(TapeEditorParts, ASectionGreysOutWhileItsSwitchIsOff)
{
    auto& window = this->open();
    auto& panel = *window.getKnobPanel();
    const zeq::TapeLowerStrip& strip = panel.getLowerStrip();
    const std::array<unsigned, 4> ids = TypeParam::sectionSwitchIds();
    struct Case
    {
        unsigned id;
        juce::Component* section;
        std::vector<juce::Component*> displays;
        const char* switchTooltip;
    };
    const Case cases[] = {
        {ids[0], strip.tape, {strip.magneticWaveform, strip.recordResponse}, "Enable tape filtering and distortion"},
        {ids[1], strip.playback, {strip.playHeadResponse}, "Enable playback filtering"},
        {ids[2], strip.compander, {}, "Enable noise reduction"},
        {ids[3], strip.transport, {panel.getModulationTrace()}, "Enable transport modulations"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.switchTooltip);
        auto* toggle = dynamic_cast<zeq::ParamButton*>(zeqtest::withTooltip(panel, c.switchTooltip).at(0));
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->getParameterId(), c.id);
        // The window opens with each section as its switch stands.
        const bool initially = this->processor->getBoolParameter(c.id);
        EXPECT_EQ(c.section->isEnabled(), initially);
        EXPECT_NEAR(c.section->getAlpha(), initially ? 1.0f : 0.5f, 0.01f);
        for (bool on : {false, true, false, true})
        {
            this->processor->setBoolParameter(c.id, on);
            ASSERT_TRUE(zeqtest::pumpUntil([&] { return c.section->isEnabled() == on; }));
            // Alpha is kept as a byte.
            EXPECT_NEAR(c.section->getAlpha(), on ? 1.0f : 0.5f, 0.01f);
            for (juce::Component* d : c.displays)
                EXPECT_NEAR(d->getAlpha(), on ? 1.0f : 0.5f, 0.01f);
            // The switch stays usable, so the section can be switched back on.
            EXPECT_TRUE(toggle->isEnabled());
            EXPECT_EQ(toggle->getToggleState(), on);
            for (zeq::ParamSlider* knob : zeqtest::descendantsOf<zeq::ParamSlider>(*c.section))
                EXPECT_EQ(knob->isEnabled(), on);
        }
    }
}

TYPED_TEST_P(TapeEditorParts, ViewSwitchesChooseTheRecordDisplay)
{
    auto& window = this->open();
    const zeq::TapeLowerStrip& strip = window.getKnobPanel()->getLowerStrip();
    // Until the first click both show, the waveform on top.
    EXPECT_TRUE(strip.waveformView->getToggleState());
    EXPECT_FALSE(strip.responseView->getToggleState());
    EXPECT_TRUE(strip.recordResponse->isVisible());
    EXPECT_TRUE(strip.magneticWaveform->isVisible());

    strip.responseView->triggerClick();
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return strip.responseView->getToggleState(); }));
    EXPECT_FALSE(strip.waveformView->getToggleState());
    EXPECT_TRUE(strip.recordResponse->isVisible());
    EXPECT_FALSE(strip.magneticWaveform->isVisible());

    strip.waveformView->triggerClick();
    ASSERT_TRUE(zeqtest::pumpUntil([&] { return strip.waveformView->getToggleState(); }));
    EXPECT_FALSE(strip.responseView->getToggleState());
    EXPECT_FALSE(strip.recordResponse->isVisible());
    EXPECT_TRUE(strip.magneticWaveform->isVisible());
}

TYPED_TEST_P(TapeEditorParts, ReelsTurnWithTheTapeSpeedAndKeepTheirState)
{
    auto& window = this->open();
    auto& panel = *window.getKnobPanel();
    panel.stopTimer();
    ASSERT_TRUE(panel.isReelRunning());
    struct Case
    {
        float speed;
        float step;
    };
    for (const Case& c : {Case{0.0f, 0.5f}, Case{1.0f, 5.0f}})
    {
        this->processor->setFloatParameter(TypeParam::speedId(), c.speed);
        const float start = window.getKnobPanel()->getReelPosition();
        panel.timerCallback();
        EXPECT_FLOAT_EQ(window.getKnobPanel()->getReelPosition() - start, c.step);
    }
    // The frame shown wraps at 179.
    for (int i = 0; i < 40; ++i)
        panel.timerCallback();
    const float position = window.getKnobPanel()->getReelPosition();
    ASSERT_GT(position, 179.0f);
    panel.timerCallback();
    zeqtest::pumpFor(30);
    EXPECT_NEAR(panel.getLeftReel()->getValue(), std::fmod(double(position), 179.0), 1e-3);
    EXPECT_NEAR(panel.getRightReel()->getValue(), std::fmod(double(position), 179.0), 1e-3);

    // A click on either reel stops both; the next starts them.
    const int left = juce::ModifierKeys::leftButtonModifier;
    panel.mouseDown(zeqtest::pressOn(*panel.getRightReel(), left));
    EXPECT_FALSE(panel.isReelRunning());
    const float stopped = window.getKnobPanel()->getReelPosition();
    panel.timerCallback();
    EXPECT_EQ(window.getKnobPanel()->getReelPosition(), stopped);

    // Closing and reopening restores the stopped reels at their frame.
    this->ui.reset();
    auto& again = this->open();
    EXPECT_FALSE(again.getKnobPanel()->isReelRunning());
    EXPECT_FLOAT_EQ(again.getKnobPanel()->getReelPosition(), stopped);
    again.getKnobPanel()->mouseDown(zeqtest::pressOn(*again.getKnobPanel()->getLeftReel(), left));
    EXPECT_TRUE(again.getKnobPanel()->isReelRunning());
}

TYPED_TEST_P(TapeEditorParts, ConcurrentRenderWhileEditorsOpenAndClose)
{
    auto second = std::make_unique<typename TypeParam::Plugin>();
    second->setRateAndBufferSizeDetails(48000.0, 512);
    second->prepareToPlay(48000.0, 512);

    std::atomic<bool> running{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 512);
            juce::MidiBuffer midi;
            while (running.load())
            {
                for (int i = 0; i < 512; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample(ch, i, 0.25f * std::sin(float(i) * 0.05f));
                this->plugin->processBlock(buffer, midi);
                second->processBlock(buffer, midi);
            }
        });

    for (int round = 0; round < 6; ++round)
    {
        auto a = std::make_unique<typename TypeParam::PluginUI>(*this->plugin);
        auto b = std::unique_ptr<juce::AudioProcessorEditor>(second->createEditor());
        ASSERT_NE(b, nullptr);
        // Both windows share the one look-and-feel.
        EXPECT_EQ(&a->getLookAndFeel(), &b->getLookAndFeel());
        zeqtest::pumpFor(60);
        // However slowly the audio thread gets to render, the trace fills.
        const auto& history = a->getKnobPanel()->getModulationTrace()->getCurve(0).history;
        EXPECT_TRUE(zeqtest::pumpUntil([&] { return !history.empty(); }));
        if (round % 2 == 0)
            a.reset();
        else
            b.reset();
        zeqtest::pumpFor(10);
    }
    running.store(false);
    audio.join();
    second.reset();
}

REGISTER_TYPED_TEST_SUITE_P(TapeEditorParts, OpensCollapsedExpandsAndKeepsTheLastSize,
                            TheTraceDrainsTenMillisecondChunks, TheLowerStripAtTheSamePixelsInEveryWindow,
                            NoControlOfTheTapeSettingsCoversAnotherAtAnySize,
                            ASectionGreysOutWhileItsSwitchIsOff, ViewSwitchesChooseTheRecordDisplay,
                            ReelsTurnWithTheTapeSpeedAndKeepTheirState,
                            ConcurrentRenderWhileEditorsOpenAndClose);

// The tool bar across the top and the tape preset bar at the foot of the collapsed panel, in the
// windows that place them so (Wendrel's and Omblix's): instantiated with the same Parts.
template <typename Parts> class TapeEditorBars : public Parts::Fixture
{
};

TYPED_TEST_SUITE_P(TapeEditorBars);

TYPED_TEST_P(TapeEditorBars, ToolBarAndTapePresetBarInTheirPlaces)
{
    auto& window = this->open();
    const std::string name = this->plugin->getName().toStdString();
    zeq::ABToolBar& toolBar = *window.getToolBar();
    EXPECT_EQ(toolBar.getBounds(), juce::Rectangle<int>(0, 0, 1130, 45));
    EXPECT_EQ(toolBar.getPath(), zeq::Path(("/" + name).c_str()));

    zeq::TapeModulePresetDisplay& tape = *window.getKnobPanel()->getTapePresetDisplay();
    // Still inside the collapsed panel (it ends at 367 of 370).
    EXPECT_EQ(this->inWindow(tape), juce::Rectangle<int>(807, 386, 254, 26));
    EXPECT_EQ(tape.getNameLabel().findColour(juce::Label::textColourId), juce::Colour(0xff424242));
    EXPECT_FLOAT_EQ(tape.getNameLabel().getFont().getHeight(), 19.0f);
    EXPECT_EQ(tape.getNameLabel().getJustificationType(),
              juce::Justification(juce::Justification::centredLeft));
    EXPECT_FALSE(tape.getNameLabel().isModifiedMarkShown());
    EXPECT_EQ(tape.getFactoryFolder(), zeq::Path("$Resource/resource/tapepresets"));
    EXPECT_TRUE(tape.getUserFolder().toStdString().find("ZEQ/" + name + "/Tape User Presets") !=
                std::string::npos)
        << tape.getUserFolder().toStdString();

    // The A/B button swaps the settings with the memory, the knobs follow.
    const auto mix = zeqtest::withTooltip(*window.getKnobPanel(), "Dry/wet mix  - right click to lock");
    ASSERT_EQ(mix.size(), 1u);
    auto* mixKnob = dynamic_cast<zeq::ParamSlider*>(mix[0]);
    ASSERT_NE(mixKnob, nullptr);
    const auto mixIs = [&](float v)
    {
        return [mixKnob, v]
        {
            return std::abs(mixKnob->getLastRealValue() - v) < 1e-6f;
        };
    };
    const unsigned mixId = this->processor->getParameterIdByName("Mix");
    this->processor->setFloatParameter(mixId, 0.25f);
    ASSERT_TRUE(zeqtest::pumpUntil(mixIs(0.25f)));
    toolBar.abStep(); // A kept, editing B (the same settings)
    this->processor->setFloatParameter(mixId, 0.75f);
    ASSERT_TRUE(zeqtest::pumpUntil(mixIs(0.75f)));
    toolBar.abStep(); // back to A
    ASSERT_TRUE(zeqtest::pumpUntil(mixIs(0.25f)));
    EXPECT_NEAR(this->processor->getFloatParameter(mixId), 0.25f, 1e-6f);
}

REGISTER_TYPED_TEST_SUITE_P(TapeEditorBars, ToolBarAndTapePresetBarInTheirPlaces);
// The windows that place their bars otherwise do not instantiate it.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TapeEditorBars);
