#include "engine/tape/TapeMachine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

using zeq::NoiseReductionType;

template <NoiseReductionType Type> void tapeMachinePerSample(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    constexpr std::uint32_t blockSize = 256;
    zeq::FlangerTapeMachine machine;
    machine.prepare(rate);
    machine.wowDepth = 0.002;
    machine.flutterDepth = 0.001;
    machine.driftDepth = 0.001;
    machine.dropoutDepth = 0.2;
    machine.readHeads[0].setDelay(0.06);
    machine.readHeads[1].setDelay(0.25);
    machine.feedbackHead = 1;
    machine.setNoiseReductionEncoder(static_cast<int>(Type));
    machine.setNoiseReductionDecoder(static_cast<int>(Type));
    const double levels[2] = {1.0, 1.0};
    const float offsets[1] = {0.0f};
    std::vector<float> input(blockSize);
    for (std::uint32_t n = 0; n < blockSize; ++n)
        input[n] = static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * 440.0 * n / rate));
    std::vector<float> buffer(blockSize);
    std::vector<float> display(blockSize);
    for (auto _ : state)
    {
        buffer = input;
        machine.processBlock<Type, Type>(buffer.data(), blockSize, levels, display.data(), offsets, 1);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * blockSize);
}

} // namespace

BENCHMARK(tapeMachinePerSample<NoiseReductionType::None>)->Arg(48000)->Arg(192000);
BENCHMARK(tapeMachinePerSample<NoiseReductionType::BasicPreEmphasis>)->Arg(48000)->Arg(192000);
BENCHMARK(tapeMachinePerSample<NoiseReductionType::TypeA>)->Arg(48000)->Arg(192000);
BENCHMARK(tapeMachinePerSample<NoiseReductionType::TypeB>)->Arg(48000)->Arg(192000);
