// The piano-string and box-room reverbs: one second of stereo noise at 48 kHz through each at its
// defaults; the piano reverb is also set against the engine's delay lines reading and writing its
// 36 lines over the same second, and above 8 times that a run is marked as an error. The box room
// is also set against its earlier loops (the tap in three passes, four lanes, the still reads
// stepped one by one), the two rigs in turn over the same seconds: ms of each, the speed-up, and
// identical (1 when every second ended on the same bits).

#include "engine/dsp/delays/DelayLine.h"
#include "engine/effects/reverb/BoxVerbLoops.h"
#include "engine/effects/reverb/PianoVerbNetwork.h"
#include "utils/vector/DenormalGuard.h"

#include "bench/engine/StereoEffectRig.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Rig = zeqbench::StereoEffectRig;

// The 36 lines alone: per 64-frame chunk each is read at its delay, the chunk plus the input is
// written back, and the line moves on; the output sums the lines.
double plainLinesSeconds(const Rig& rig)
{
    using Clock = std::chrono::steady_clock;
    constexpr int lines = zeq::PianoVerbNetwork::kLines;
    constexpr std::uint32_t chunk = zeq::PianoVerbNetwork::kChunk;
    std::array<zeq::DelayLine, lines> delay;
    std::array<float, lines> length{};
    for (int k = 0; k < lines; ++k)
    {
        delay[static_cast<std::size_t>(k)].resize(128, static_cast<std::uint32_t>(zeqbench::rigRate));
        delay[static_cast<std::size_t>(k)].setInterpolation(zeq::DelayLine::Truncate);
        length[static_cast<std::size_t>(k)] = zeq::PianoVerbNetwork::lineDelay(k, zeqbench::rigRate);
    }
    std::vector<float> buffer(chunk);
    std::vector<float> in(chunk);
    std::array<std::vector<float>, 2> out{std::vector<float>(zeqbench::rigSecond), std::vector<float>(zeqbench::rigSecond)};
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const Clock::time_point start = Clock::now();
        for (unsigned at = 0; at < zeqbench::rigSecond; at += chunk)
        {
            const unsigned frames = std::min<unsigned>(chunk, zeqbench::rigSecond - at);
            for (unsigned i = 0; i < frames; ++i)
                in[i] = (rig.left[at + i] + rig.right[at + i]) * 0.5f;
            for (int k = 0; k < lines; ++k)
            {
                zeq::DelayLine& d = delay[static_cast<std::size_t>(k)];
                d.read(buffer.data(), length[static_cast<std::size_t>(k)], length[static_cast<std::size_t>(k)], frames);
                float* o = out[static_cast<std::size_t>(k & 1)].data() + at;
                for (unsigned i = 0; i < frames; ++i)
                {
                    o[i] += buffer[i];
                    buffer[i] = buffer[i] * 0.5f + in[i];
                }
                d.write(buffer.data(), frames);
                d.advance(frames);
            }
        }
        benchmark::DoNotOptimize(out[0].data());
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void BM_PianoVerbDefaults(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    Rig rig("PianoVerb", {});
    if (!rig.ok())
    {
        state.SkipWithError("PianoVerb could not be made");
        return;
    }
    state.counters["effect_ms"] = zeqbench::timeBestSecond(state, rig) * 1000.0;
}
BENCHMARK(BM_PianoVerbDefaults)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PianoVerbAgainstDelayLines(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    constexpr double ceiling = 8.0;
    Rig rig("PianoVerb", {{"Pedal", 1.0}, {"DecayTime", 120.0}});
    if (!rig.ok())
    {
        state.SkipWithError("PianoVerb could not be made");
        return;
    }
    const double plain = plainLinesSeconds(rig);
    const double seconds = zeqbench::timeBestSecond(state, rig);
    const double ratio = seconds / plain;
    state.counters["effect_ms"] = seconds * 1000.0;
    state.counters["delay_lines_ms"] = plain * 1000.0;
    state.counters["x_delay_lines"] = ratio;
    state.counters["ceiling"] = ceiling;
    state.SetLabel("36 lines, pedal down");
    if (ratio > ceiling)
    {
        static std::string message;
        message = "PianoVerb is " + std::to_string(ratio) + " times its 36 plain delay lines, above " +
                  std::to_string(ceiling);
        state.SkipWithError(message.c_str());
    }
}
BENCHMARK(BM_PianoVerbAgainstDelayLines)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BoxVerbDefaults(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    Rig rig("BoxVerb", {});
    if (!rig.ok())
    {
        state.SkipWithError("BoxVerb could not be made");
        return;
    }
    state.counters["effect_ms"] = zeqbench::timeBestSecond(state, rig) * 1000.0;
}
BENCHMARK(BM_BoxVerbDefaults)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BoxVerbAgainstEarlierLoops(benchmark::State& state)
{
    const zeq::DenormalGuard denormals;
    Rig now("BoxVerb", {});
    Rig earlier("BoxVerb", {});
    if (!now.ok() || !earlier.ok())
    {
        state.SkipWithError("BoxVerb could not be made");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double best[2] = {1e30, 1e30};
    bool identical = true;
    for (auto _ : state)
    {
        for (int r = 0; r < 2; ++r)
        {
            zeq::boxverb::loopsInPlace = r == 0 ? nullptr : &zeq::boxverb::loopsEarlier;
            const Clock::time_point start = Clock::now();
            (r == 0 ? now : earlier).renderSecond();
            best[r] = std::min(best[r], std::chrono::duration<double>(Clock::now() - start).count());
        }
        zeq::boxverb::loopsInPlace = nullptr;
        for (int c = 0; c < 2; ++c)
            identical = identical && std::memcmp(now.buffers[c].data(), earlier.buffers[c].data(),
                                                 zeqbench::rigBlock * sizeof(float)) == 0;
    }
    state.counters["effect_ms"] = best[0] * 1000.0;
    state.counters["earlier_ms"] = best[1] * 1000.0;
    state.counters["speedup"] = best[1] / best[0];
    state.counters["identical"] = identical ? 1.0 : 0.0;
}
BENCHMARK(BM_BoxVerbAgainstEarlierLoops)->Unit(benchmark::kMillisecond);

} // namespace
