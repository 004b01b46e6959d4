// One additive voice with three unison banks of 256 partials for one second at 48 kHz, against
// one oscillator bank of 256 partials rendering the same second. The voice renders three banks
// and updates its model, so it should stay within four times the single bank.
#include "engine/dsp/banks/OscillatorBank.h"
#include "engine/events/EventTypes.h"
#include "engine/oscillators/additive/Additive.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include "bench/engine/VoiceSecond.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace zeq;
using Clock = std::chrono::steady_clock;

constexpr unsigned blockFrames = 256;
constexpr unsigned secondFrames = 48000;

unsigned idOf(const char* name)
{
    for (unsigned k = 0; k < Additive::kParameterCount; ++k)
        if (ParameterRegistry::instance().getName(Additive::parameterId(k)) == String(name))
            return Additive::parameterId(k);
    return 0;
}

double voiceSecond(Additive& additive, RenderContext& context, Bus& bus, VoiceContext& voice)
{
    // Note 24 (about 33 Hz) keeps all 256 partials below half the rate in every bank.
    return zeqbench::renderVoiceSecond(additive, context, bus, voice, 24, blockFrames);
}

double bankSecond(OscillatorBank& bank)
{
    bank.reset();
    bank.setPartialCount(256);
    for (std::uint32_t k = 0; k < 256; ++k)
        bank.setPartial(k, 0.0007 * (k + 1), 1.0 / (k + 1), 0.0);
    std::vector<float> out(blockFrames);
    const Clock::time_point start = Clock::now();
    for (unsigned done = 0; done < secondFrames; done += blockFrames)
    {
        bank.render(out.data(), blockFrames);
        benchmark::DoNotOptimize(out.data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of several runs of each, taken in turn so that both see the same load.
void BM_AdditiveThreeBanksAgainstOneBank(benchmark::State& state)
{
    constexpr double ceiling = 4.0;
    Additive additive;
    additive.setIntParameter(idOf("NumVoices"), 3);
    additive.setFloatParameter(idOf("Detune"), 12.0f);
    additive.setFloatParameter(idOf("Beating"), 0.5f);
    RenderContext context;
    context.setSampleRate(48000.0f);
    Bus bus(1, blockFrames);
    additive.setBus(0, &bus);
    additive.prepareTree(48000.0f, static_cast<int>(blockFrames));
    VoiceContext voice((std::size_t{1} << 20) + additive.getVoiceArenaBytes());
    auto bank = std::make_unique<OscillatorBank>();
    for (auto _ : state)
    {
        double additiveTime = 1e30, bankTime = 1e30;
        for (int round = 0; round < 7; ++round)
        {
            additiveTime = std::min(additiveTime, voiceSecond(additive, context, bus, voice));
            bankTime = std::min(bankTime, bankSecond(*bank));
        }
        state.SetIterationTime(additiveTime);
        const double ratio = additiveTime / bankTime;
        state.counters["voice_ms"] = additiveTime * 1000.0;
        state.counters["bank_ms"] = bankTime * 1000.0;
        state.counters["x_bank"] = ratio;
        state.counters["ceiling"] = ceiling;
        if (ratio > ceiling)
        {
            static std::string message;
            message = "slower than four times one bank: " + std::to_string(additiveTime * 1000.0) + " ms against " +
                      std::to_string(bankTime * 1000.0) + " ms";
            state.SkipWithError(message.c_str());
            break;
        }
    }
    additive.setBus(0, nullptr);
}

} // namespace

BENCHMARK(BM_AdditiveThreeBanksAgainstOneBank)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
