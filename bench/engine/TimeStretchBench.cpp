/*
 * Times a stretched and transposed voice against a bare resampler, both fed the same stereo tone
 * and writing 256-frame blocks, so their item rates compare directly. The source is analysed into
 * a record first, then a voice is created from that record, and rendering needs both. Setup stays
 * outside the timed loops.
 */
#include "engine/samples/omega/OmegaEngineImpl.h"
#include "engine/samples/omega/OmegaResampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

constexpr float rate = 48000.0f;
constexpr std::uint32_t sourceFrames = 96000;

// Two seconds of a stereo tone with a little noise, interleaved.
const std::vector<float>& stereoSource()
{
    static const std::vector<float> frames = [] {
        std::vector<float> v(2 * sourceFrames);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        for (std::uint32_t i = 0; i < sourceFrames; ++i)
        {
            const float tone = 0.4f * std::sin(2.0f * 3.14159265f * 196.0f * i / rate);
            v[2 * i] = tone + noise(rng);
            v[2 * i + 1] = 0.8f * tone + noise(rng);
        }
        return v;
    }();
    return frames;
}

// One second of one stereo voice at S = 1.5 and P = 1.26 (4 semitones), in 256-frame blocks.
void BM_TimeStretchVoice(benchmark::State& state)
{
    zeq::iZOmega::OmegaEngineImpl engine(rate, 256, 0.0f);
    zeq::iZOmega::SourceDescription source;
    source.channelCount = 2;
    source.frameCount = sourceFrames;
    source.sampleRate = rate;
    // The frames are lent from a function-local static, which outlives the engine and the record.
    source.floatFrames = stereoSource().data();
    zeq::iZOmega::SampleInfo* record = nullptr;
    engine.analyse(&record, source, {});
    // Frees the record when the function returns, after destroyVoice below has ended the voice
    // that was created from it; the raw pointer stays in use until then.
    std::unique_ptr<zeq::iZOmega::SampleInfo> owned(record);
    zeq::iZOmega::OmegaVoice* voice = nullptr;
    engine.createVoice(&voice, record, rate);
    std::vector<float> left(256), right(256);
    float* outputs[] = {left.data(), right.data()};
    for (auto _ : state)
    {
        // Starting afresh makes each iteration time the same passage; otherwise the voice would
        // carry on from where the last iteration left it in the two-second source.
        engine.restart(voice, 0, true);
        engine.setStretch(voice, 1.5f);
        engine.setPitch(voice, 4.0f);
        // 48000 / 256 is 187.5, so the loop runs 188 blocks, as it does in the resampler
        // benchmark.
        for (std::uint32_t done = 0; done < 48000; done += 256)
        {
            engine.render(voice, record, 256, outputs, 0);
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
    }
    engine.destroyVoice(voice);
    state.SetItemsProcessed(state.iterations() * 48000);
}
BENCHMARK(BM_TimeStretchVoice)->Unit(benchmark::kMicrosecond);

// The reference: the engine's resampler alone reading the same stereo sample at ratio 1 for one
// second (the ceiling for the voice above is 15 times this).
void BM_TimeStretchResamplerOnly(benchmark::State& state)
{
    zeq::iZOmega::Resampler resampler(1024);
    resampler.buildKernel(4.0f);
    std::vector<float> l(sourceFrames), r(sourceFrames);
    const auto& frames = stereoSource();
    // The resampler reads one pointer per channel, so the interleaved source is split here, before
    // timing begins.
    for (std::uint32_t i = 0; i < sourceFrames; ++i)
    {
        l[i] = frames[2 * i];
        r[i] = frames[2 * i + 1];
    }
    const float* inputs[] = {l.data(), r.data()};
    std::vector<float> left(256), right(256);
    float* outputs[] = {left.data(), right.data()};
    for (auto _ : state)
    {
        for (std::uint32_t done = 0; done < 48000; done += 256)
        {
            // At ratio 1 each block starts where the last one ended: 0, 256, 512 and so on up to
            // 47872, well inside the 96000 source frames. Adding 0.0 turns the frame count into a
            // double position.
            resampler.process(inputs, 2, sourceFrames, done + 0.0, outputs, 0, 256, 1.0);
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * 48000);
}
BENCHMARK(BM_TimeStretchResamplerOnly)->Unit(benchmark::kMicrosecond);

} // namespace
