// The resonator-bank reverbs: one second of stereo noise at 48 kHz in blocks of 512 through the
// modal reverb at its defaults (1024 modes) and the spring reverb at its defaults (294 modes) and
// at 512 modes, each set against a plain loop that runs the same resonator coefficients (copied
// from the element's banks) over the same signal. Stated ceiling: the element costs no more than
// the plain loop; above it a run is marked as an error.

#include "engine/effects/reverb/ModalVerb.h"
#include "engine/effects/reverb/SpringReverb.h"
#include "utils/vector/DenormalGuard.h"

#include "bench/engine/StereoEffectRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{

using Rig = zeqbench::StereoEffectRig;

constexpr double ceiling = 1.0;

// The bank's coefficients, and states of its own, one resonator after the other per sample.
struct PlainResonators
{
    explicit PlainResonators(const zeq::ResonatorBank& bank)
        : count(bank.getCount()), b0(bank.b0, bank.b0 + count), b1(bank.b1, bank.b1 + count),
          b2(bank.b2, bank.b2 + count), a1(bank.a1, bank.a1 + count), a2(bank.a2, bank.a2 + count), s1(count, 0.0f),
          s2(count, 0.0f)
    {
    }

    void process(float* buffer, unsigned frames)
    {
        for (unsigned f = 0; f < frames; ++f)
        {
            const float x = buffer[f];
            float sum = 0.0f;
            for (std::uint32_t k = 0; k < count; ++k)
            {
                const float y = b0[k] * x + s1[k];
                s1[k] = b1[k] * x - a1[k] * y + s2[k];
                s2[k] = b2[k] * x - a2[k] * y;
                sum += y;
            }
            buffer[f] = sum;
        }
    }

    std::uint32_t count;
    std::vector<float> b0, b1, b2, a1, a2, s1, s2;
};

// The best of five seconds of the rig's stereo noise through plain loops over both banks.
double plainLoopSeconds(const Rig& rig, const zeq::ResonatorBank& left, const zeq::ResonatorBank& right)
{
    std::vector<PlainResonators> banks{PlainResonators(left), PlainResonators(right)};
    std::vector<float> work(zeqbench::rigBlock);
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        for (unsigned at = 0; at < zeqbench::rigSecond; at += zeqbench::rigBlock)
        {
            const unsigned frames = std::min(zeqbench::rigBlock, zeqbench::rigSecond - at);
            for (unsigned c = 0; c < 2; ++c)
            {
                const std::vector<float>& in = c == 0 ? rig.left : rig.right;
                std::copy_n(in.begin() + at, frames, work.begin());
                banks[c].process(work.data(), frames);
                benchmark::DoNotOptimize(work.data());
            }
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

template <class Effect>
void againstPlainLoop(benchmark::State& state, const char* key, std::initializer_list<Rig::Setting> settings,
                      std::uint32_t expectedModes)
{
    const zeq::DenormalGuard denormals;
    Rig rig(key, settings);
    if (!rig.ok())
    {
        state.SkipWithError("the effect could not be made");
        return;
    }
    const auto& s = static_cast<const typename Effect::State&>(*rig.element->getProcessingSharedState());
    const std::uint32_t modes = s.banks.bank(0).getCount();
    const double plain = plainLoopSeconds(rig, s.banks.bank(0), s.banks.bank(1));
    const double seconds = zeqbench::timeBestSecond(state, rig);
    const double ratio = seconds / plain;
    state.counters["modes"] = static_cast<double>(modes);
    state.counters["effect_ms"] = seconds * 1000.0;
    state.counters["plain_loop_ms"] = plain * 1000.0;
    state.counters["x_plain_loop"] = ratio;
    state.counters["ceiling"] = ceiling;
    if (modes != expectedModes)
    {
        static std::string message;
        message = std::string(key) + " runs " + std::to_string(modes) + " modes, not " + std::to_string(expectedModes);
        state.SkipWithError(message.c_str());
    }
    else if (ratio > ceiling)
    {
        static std::string message;
        message = std::string(key) + " is " + std::to_string(ratio) + " times the plain loop, above " +
                  std::to_string(ceiling);
        state.SkipWithError(message.c_str());
    }
}

void BM_ModalVerbDefaults(benchmark::State& state)
{
    againstPlainLoop<zeq::ModalVerb>(state, "ModalVerb", {}, 1024);
}
BENCHMARK(BM_ModalVerbDefaults)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SpringReverbDefaults(benchmark::State& state)
{
    againstPlainLoop<zeq::SpringReverb>(state, "SpringReverb", {}, 294);
}
BENCHMARK(BM_SpringReverbDefaults)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SpringReverbMostModes(benchmark::State& state)
{
    againstPlainLoop<zeq::SpringReverb>(state, "SpringReverb", {{"Delay", 200.0}, {"Cutoff", 5000.0}}, 512);
}
BENCHMARK(BM_SpringReverbMostModes)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
