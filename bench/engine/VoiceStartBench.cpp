#include "bench/engine/ImpulseBenchFiles.h"
#include "engine/effects/reverb/Convolver.h"
#include "engine/elements/Element.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/synth/Layer.h"
#include "support/voicebench/VoiceBench.h"
#include "utils/files/VFSHolder.h"
#include "utils/render/RenderContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a voice start costs beside the steady render, for every row of the voice bench (every type
// that can sit in a keygroup, each with the small file it reads), and the Convolver again with a
// 2 s response: one program, one layer, one keygroup, eight voices at 48 kHz in stereo blocks of
// 64 frames. The pool is filled first; then every round starts a note (a voice is stolen) in its
// first block and none in the three after it, each block timed. Counters, in microseconds and as
// shares of the block period (1333 us): steadyBlockUs (a block without a note-on, eight voices
// sounding), worstStartBlockUs (the slowest block with a note-on), startUs (a note-on block less a
// steady one, on average: what a voice start costs), steadyShare and worstStartShare.

namespace
{

constexpr float rate = 48000.0f;
constexpr unsigned block = 64;
constexpr unsigned channels = 2;
constexpr int blocksPerNote = 4;
constexpr double periodUs = 1.0e6 * block / rate;

// A stereo impulse response of two seconds: decaying noise.
std::vector<float> longResponse(int channel)
{
    const int frames = 2 * static_cast<int>(rate);
    std::vector<float> samples(static_cast<std::size_t>(frames));
    std::uint32_t seed = 7u + static_cast<std::uint32_t>(channel);
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        samples[i] = noise * std::exp(-3.0f * static_cast<float>(i) / static_cast<float>(frames));
    }
    return samples;
}

const zeqbench::StereoResponseFile& longResponseFile()
{
    static const zeqbench::StereoResponseFile file("voice-start-2s", longResponse(0), longResponse(1),
                                                   static_cast<int>(rate));
    return file;
}

void BM_VoiceStart(benchmark::State& state, const zeqtest::VoiceBenchRow& row, bool longImpulse)
{
    using namespace zeq;
    zeqtest::VoiceBenchProgram program(row, rate, channels, block);
    if (longImpulse)
    {
        auto* convolver = dynamic_cast<Convolver*>(&program.subject());
        if (convolver == nullptr || longResponseFile().path.empty())
        {
            state.SkipWithError("no convolver, or no response file");
            return;
        }
        convolver->setSamplePath(String(longResponseFile().path.c_str()));
        if (convolver->getTailLength() == 0)
        {
            state.SkipWithError("the response did not load");
            return;
        }
    }
    RenderContext context;
    program.setUpContext(context);
    int note = 0;
    const auto renderBlock = [&](bool noteOn)
    {
        EngineEventList events(context.getBlockArena());
        if (noteOn)
            events.push_back(fromMidi(0, NoteOnEvent, -1, -1, 36 + note++ % 60, 100));
        const auto begin = std::chrono::steady_clock::now();
        program.renderBlock(context, events);
        const auto end = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::micro>(end - begin).count();
    };
    // The pool full, and each voice past its first blocks.
    for (int i = 0; i < zeqtest::VoiceBenchProgram::polyphony * blocksPerNote; ++i)
        renderBlock(i % blocksPerNote == 0);

    double startSum = 0.0, steadySum = 0.0, worstStart = 0.0;
    std::int64_t starts = 0, steadyBlocks = 0;
    for (auto _ : state)
    {
        const double withStart = renderBlock(true);
        double round = withStart;
        for (int i = 1; i < blocksPerNote; ++i)
        {
            const double steady = renderBlock(false);
            round += steady;
            steadySum += steady;
            ++steadyBlocks;
        }
        state.SetIterationTime(round * 1e-6);
        startSum += withStart;
        worstStart = std::max(worstStart, withStart);
        ++starts;
    }
    if (starts == 0 || steadyBlocks == 0)
        return;
    const double steady = steadySum / static_cast<double>(steadyBlocks);
    state.counters["steadyBlockUs"] = steady;
    state.counters["worstStartBlockUs"] = worstStart;
    state.counters["startUs"] = startSum / static_cast<double>(starts) - steady;
    state.counters["steadyShare"] = steady / periodUs;
    state.counters["worstStartShare"] = worstStart / periodUs;
    if (program.layer().getRefusedVoiceCount() != 0)
        state.SkipWithError("voices were refused");
}

// A fixed count of rounds per row keeps the whole table within minutes, the slowest starts
// included.
constexpr benchmark::IterationCount rounds = 60;

void registerRows()
{
    static std::vector<std::unique_ptr<zeqtest::VoiceBenchRow>> rows;
    for (const zeqtest::VoiceBenchRow& row : zeqtest::voiceBenchRows())
    {
        rows.push_back(std::make_unique<zeqtest::VoiceBenchRow>(row));
        const zeqtest::VoiceBenchRow& kept = *rows.back();
        benchmark::RegisterBenchmark(("BM_VoiceStart/" + row.typeKey).c_str(),
                                     [&kept](benchmark::State& state) { BM_VoiceStart(state, kept, false); })
            ->UseManualTime()
            ->Iterations(rounds)
            ->Unit(benchmark::kMicrosecond);
        if (row.typeKey == "Convolver")
            benchmark::RegisterBenchmark("BM_VoiceStart/Convolver2s", [&kept](benchmark::State& state)
                                         { BM_VoiceStart(state, kept, true); })
                ->UseManualTime()
                ->Iterations(rounds)
                ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    VFSHolder::instance()->mountDrives();
    zeqtest::prepareVoiceBench();
    registerRows();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
