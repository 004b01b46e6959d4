#include "bench/engine/ImpulseBenchFiles.h"
#include "engine/effects/reverb/Convolver.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/MinBlepGenerator.h"
#include "engine/synth/Program.h"
#include "utils/files/VFSHolder.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// What a note-on costs a keygroup holding an insert effect: every voice makes and prepares its
// own render state of the effect on the audio thread when it starts. One program, one layer, one
// keygroup with a saw oscillator and the effect, eight voices at 48 kHz in stereo blocks of 64
// frames; every measured block starts a new voice on a full pool (one is stolen), and the block
// after it starts none. Counters: startBlockUs (the block with the note-on), plainBlockUs (the
// next one, eight voices sounding) and startUs, their difference: microseconds per voice start.

namespace
{

constexpr float rate = 48000.0f;
constexpr unsigned block = 64;
constexpr int polyphony = 8;

// A stereo impulse response of half a second for the convolver: decaying noise.
std::vector<float> impulseChannel(int channel)
{
    const int frames = static_cast<int>(rate) / 2;
    std::vector<float> samples(static_cast<std::size_t>(frames));
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < 2 * samples.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        if (static_cast<int>(i % 2) == channel)
            samples[i / 2] = noise * std::exp(-6.0f * static_cast<float>(i / 2) / static_cast<float>(frames));
    }
    return samples;
}

void BM_VoiceStart(benchmark::State& state, const char* key)
{
    using namespace zeq;
    VFSHolder::instance()->mountDrives();
    ElementRegistry::instance().registerEffects();
    const zeqbench::StereoResponseFile file("voice-start-bench", impulseChannel(0), impulseChannel(1),
                                            static_cast<int>(rate));
    auto* effect = dynamic_cast<ProcessingElement*>(ElementRegistry::instance().create(String(key)));
    if (effect == nullptr)
    {
        state.SkipWithError("the type is not created by its key");
        return;
    }
    Program program;
    program.setIntParameter(Program::polyphonyId(), polyphony);
    auto* layer = new Layer(String(""));
    program.addLayer(layer);
    auto* keygroup = new Keygroup(String(""));
    layer->addKeygroup(keygroup);
    keygroup->setOscillator(new MinBlepGenerator());
    keygroup->addInsertEffect(effect);
    program.initialize();
    std::vector<float> left(block), right(block);
    float* pointers[2] = {left.data(), right.data()};
    Bus out(Bus::mainOut, 2, block, pointers);
    program.setBus(0, &out);
    program.prepareTree(rate, static_cast<int>(block));
    if (auto* convolver = dynamic_cast<Convolver*>(effect))
    {
        convolver->setSamplePath(String(file.path.c_str()));
        if (convolver->getTailLength() == 0)
        {
            state.SkipWithError("the impulse did not load");
            program.setBus(0, nullptr);
            return;
        }
    }

    RenderContext context;
    context.setSampleRate(rate);
    int note = 0;
    const auto renderBlock = [&](bool noteOn)
    {
        EngineEventList events(context.getBlockArena());
        if (noteOn)
            events.push_back(fromMidi(0, NoteOnEvent, -1, -1, 36 + note++ % 60, 100));
        const auto begin = std::chrono::steady_clock::now();
        program.handleEventBlock(context, events, block);
        out.setChannelPointers(pointers);
        out.prepare(nullptr, block);
        program.render(context, block);
        const auto end = std::chrono::steady_clock::now();
        context.endBlock(block);
        benchmark::DoNotOptimize(left.data());
        return std::chrono::duration<double, std::micro>(end - begin).count();
    };
    for (int i = 0; i < polyphony; ++i)
        renderBlock(true);
    double starting = 0.0, plain = 0.0;
    std::int64_t count = 0;
    for (auto _ : state)
    {
        const double withStart = renderBlock(true);
        const double without = renderBlock(false);
        state.SetIterationTime(withStart * 1e-6);
        starting += withStart;
        plain += without;
        ++count;
    }
    if (count > 0)
    {
        state.counters["startBlockUs"] = starting / static_cast<double>(count);
        state.counters["plainBlockUs"] = plain / static_cast<double>(count);
        state.counters["startUs"] = (starting - plain) / static_cast<double>(count);
    }
    if (layer->getRefusedVoiceCount() != 0)
        state.SkipWithError("voices were refused");
    program.setBus(0, nullptr);
}

} // namespace

BENCHMARK_CAPTURE(BM_VoiceStart, Convolver, "Convolver")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VoiceStart, Rotary2, "Rotary2")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VoiceStart, BoxModeler, "BoxModeler")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VoiceStart, Granulizer, "Granulizer")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VoiceStart, PrismFX, "PrismFX")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VoiceStart, SimpleDelay, "SimpleDelay")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VoiceStart, Gain, "Gain")->UseManualTime()->Unit(benchmark::kMicrosecond);
