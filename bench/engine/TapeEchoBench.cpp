// One second of stereo noise at 48 kHz, in blocks of 512 frames, through the tape echo: in mode 1
// (one head, no impulse-response stage), and in mode 11 (three heads and the stage) with a
// generated one-second response. The mode-11 run also times the convolution engine alone on the
// same response over the same second of mono samples and reports the echo's time as a multiple of
// it ("x_convolution"); above the ceiling of 2 the run is marked as an error.

#include "engine/convolver/ImpulseResponseConvolver.h"
#include "engine/effects/EffectTypes.h"
#include "engine/effects/delay/TapeEcho.h"
#include "engine/elements/ElementRegistry.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/RenderThread.h"
#include "utils/vector/DenormalGuard.h"

#include "bench/engine/StereoEffectRig.h"

#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr float rate = 48000.0f;
constexpr unsigned seconds = 48000;
constexpr unsigned block = 512;

using Clock = std::chrono::steady_clock;

// A decaying noise response of one second.
std::vector<float> testResponse()
{
    std::vector<float> ir = zeqtest::noise(seconds, 9);
    for (unsigned i = 0; i < seconds; ++i)
        ir[i] *= std::exp(-6.0f * static_cast<float>(i) / static_cast<float>(seconds));
    return ir;
}

// The echo in a mode at Mix 0.5, with the response (if any) set on its stage after preparing.
class Rig : public zeqbench::StereoEffectRig
{
public:
    Rig(int mode, const std::vector<float>* response)
        : StereoEffectRig("TapeEcho", [mode](zeq::BasicProcessingElement& echo) {
              echo.setIntParameter(zeq::TapeEcho::modeId(), mode);
              echo.setFloatParameter(zeq::TapeEcho::mixId(), 0.5f);
          })
    {
        if (element && response != nullptr)
        {
            auto& s = static_cast<zeq::TapeEcho::State&>(*element->getProcessingSharedState());
            s.reverb.setImpulseResponse(response->data(), static_cast<std::uint32_t>(response->size()), rate, true);
        }
    }
};

double timeBest(benchmark::State& state, Rig& rig)
{
    return zeqbench::timeBestSecond(state, rig);
}

// The best of a few runs of the convolution engine alone over one second of mono noise.
double convolutionSeconds(const std::vector<float>& response)
{
    zeq::ImpulseResponseConvolver convolver{zeq::ImpulseResponseLoader{}};
    convolver.setFormat(rate, 1);
    convolver.setImpulseResponse(response.data(), static_cast<std::uint32_t>(response.size()), rate, true);
    const std::vector<float> input = zeqtest::noise(seconds, 3);
    std::vector<float> buffer(block);
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const Clock::time_point start = Clock::now();
        for (unsigned at = 0; at < seconds; at += block)
        {
            const unsigned frames = std::min(block, seconds - at);
            std::copy_n(input.begin() + at, frames, buffer.begin());
            float* io[] = {buffer.data()};
            const float* in[] = {buffer.data()};
            convolver.process(io, in, frames);
            benchmark::DoNotOptimize(buffer.data());
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void BM_TapeEchoHeadOne(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    Rig rig(1, nullptr);
    if (!rig.element)
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    timeBest(state, rig);
    state.SetLabel("mode 1");
}
BENCHMARK(BM_TapeEchoHeadOne)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TapeEchoAllHeadsWithResponse(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    const std::vector<float> response = testResponse();
    Rig rig(11, &response);
    if (!rig.element)
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    const double convolution = convolutionSeconds(response);
    const double echo = timeBest(state, rig);
    const double ratio = echo / convolution;
    constexpr double ceiling = 2.0;
    state.counters["echo_ms"] = echo * 1000.0;
    state.counters["convolution_ms"] = convolution * 1000.0;
    state.counters["x_convolution"] = ratio;
    state.counters["ceiling"] = ceiling;
    state.SetLabel("mode 11, 1 s response");
    if (ratio > ceiling)
        state.SkipWithError("slower than twice the convolution engine alone");
}
BENCHMARK(BM_TapeEchoAllHeadsWithResponse)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
