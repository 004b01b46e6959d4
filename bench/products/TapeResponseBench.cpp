// One paint of each tape response display at the width of the whole editor (1130 pixels): with
// the curve to make again (a parameter or the size changed) and with the curve kept.

#include "engine/processing/Engine.h"
#include "engine/proxy/EngineProxy.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "products/Wendrel/editor/WendrelTapeParameterIds.h"
#include "products/tapeeditor/TapeResponseDisplay.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{

// The engine, its one element and the proxy the displays read through. Member order matters: gui
// comes first, so JUCE is running before the engine is built and is shut down after it is gone.
struct Rig
{
    Rig()
    {
        auto* wendrel = new zeq::WendrelProcessor();
        engine.addElement(wendrel);
        // Settings that bend every curve.
        using P = zeq::WendrelParam;
        wendrel->setFloatParameter(zeq::WendrelProcessor::parameterId(P::MagneticHardness), 0.3f);
        wendrel->setFloatParameter(zeq::WendrelProcessor::parameterId(P::Hysteresis), 0.4f);
        wendrel->setFloatParameter(zeq::WendrelProcessor::parameterId(P::Spacing), 0.5f);
        wendrel->setFloatParameter(zeq::WendrelProcessor::parameterId(P::Azimuth), 0.7f);
        proxy = std::make_unique<zeq::EngineProxy>(nullptr, &engine, false);
    }
    // The proxy was given the engine's address, so it goes before the engine does.
    ~Rig() { proxy.reset(); }

    juce::ScopedJuceInitialiser_GUI gui;
    zeq::Engine engine{zeq::String("")};
    std::unique_ptr<zeq::EngineProxy> proxy;
};

// Built on first use and shared by the six benchmarks, so JUCE starts only once one of them runs.
Rig& rig()
{
    static Rig r;
    return r;
}

// Paints one display into an image of 1130 by 60, tall enough for both heights used below. The
// paint before the loop is not timed and leaves the kept case with a curve already made.
template <typename Display> void paintDisplay(benchmark::State& state, bool remake)
{
    Display display(*rig().proxy, zeq::Path("/Wendrel"), zeq::wendrelTapeParameterIds());
    display.setSize(1130, 59);
    juce::Image image(juce::Image::ARGB, 1130, 60, true);
    juce::Graphics g(image);
    display.paintEntireComponent(g, false);
    // Must match the height set above, or the first switch would not change the size.
    int height = 59;
    for (auto _ : state)
    {
        if (remake) // a new size stands for a changed parameter: the curve is made again
        {
            state.PauseTiming();
            // Alternates 59, 60, 59, so each iteration really changes the size; JUCE does not call
            // resized() for an equal one. The timer is paused here, so only work done in the paint
            // counts.
            height = height == 59 ? 60 : 59;
            display.setSize(1130, height);
            state.ResumeTiming();
        }
        display.paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }
    // Tells whether the curve was really remade or kept. It also includes work from before the
    // loop.
    state.counters["curves"] = display.getCurveComputations();
}

void BM_MagneticWaveformPaintRemade(benchmark::State& s)
{
    paintDisplay<zeq::MagneticWaveformDisplay>(s, true);
}
void BM_MagneticWaveformPaintKept(benchmark::State& s)
{
    paintDisplay<zeq::MagneticWaveformDisplay>(s, false);
}
void BM_RecordResponsePaintRemade(benchmark::State& s)
{
    paintDisplay<zeq::RecordResponseDisplay>(s, true);
}
void BM_RecordResponsePaintKept(benchmark::State& s)
{
    paintDisplay<zeq::RecordResponseDisplay>(s, false);
}
void BM_PlayHeadResponsePaintRemade(benchmark::State& s)
{
    paintDisplay<zeq::PlayHeadResponseDisplay>(s, true);
}
void BM_PlayHeadResponsePaintKept(benchmark::State& s)
{
    paintDisplay<zeq::PlayHeadResponseDisplay>(s, false);
}

} // namespace

BENCHMARK(BM_MagneticWaveformPaintRemade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MagneticWaveformPaintKept)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordResponsePaintRemade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordResponsePaintKept)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayHeadResponsePaintRemade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayHeadResponsePaintKept)->Unit(benchmark::kMicrosecond);
