// Voice costs of the synth containers at 48 kHz in blocks of 256 frames.
//
// MinBlepSaw against NaiveSaw: one voice of the band-limited saw against a plain phase ramp.
// Stated ceiling: the band-limited saw costs at most 8 times the naive one per voice
// (SawRatio reports the measured ratio beside that ceiling).
//
// LayerVoices against DirectVoices: 64 held notes of the minBLEP oscillator rendered through a
// program, a layer and a keygroup (events, voice pool, modulation, placement, fades, mixing)
// against the same 64 voice states rendered one by one with nothing around them.
// Stated ceiling: the containers cost at most 3 times the direct renders
// (VoiceRatio reports the measured ratio beside that ceiling).

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/MinBlepGenerator.h"
#include "engine/synth/MinBlepGeneratorState.h"
#include "engine/synth/Program.h"
#include "engine/synth/SynthTypes.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr float rate = 48000.0f;
// At 48 kHz a block lasts 256 / 48000 s, about 5.33 ms, which is the real-time budget to hold a
// voice benchmark's iteration time against.
constexpr unsigned block = 256;
constexpr int voiceCount = 64;
// The ceilings are only published as counters beside the measured ratios; a ratio above its
// ceiling does not stop a run or mark it as an error.
constexpr double sawCeiling = 8.0;
constexpr double voiceCeiling = 3.0;

// ----- one saw voice -----------------------------------------------------------------------------------

struct SawPair
{
    // Waveform and pitch are written before resetVoice, so the reset already sees the saw at 440
    // Hz.
    SawPair()
    {
        zeq::MinBlepGeneratorState::initVoice(blep, true);
        zeq::MinBlepGeneratorState::prepare(blep, rate);
        blep.waveform = zeq::MinBlepGeneratorState::Saw;
        blep.baseFrequency = 440.0f;
        zeq::MinBlepGeneratorState::resetVoice(blep);
    }
    // Fills the same buffer as renderNaive, so both sides are timed on the same memory.
    void renderBlep() { zeq::MinBlepGeneratorState::render(blep, out.data(), block, nullptr); }
    void renderNaive()
    {
        // The step is 440 / 48000, about 0.00917 of a cycle, so a period takes about 109.09
        // samples.
        const float inc = 440.0f / rate;
        for (unsigned n = 0; n < block; ++n)
        {
            out[n] = 2.0f * phase - 1.0f;
            phase += inc;
            // The step is below 1, so one subtraction is enough to bring phase back into [0, 1)
            // and the output stays in [-1, 1). The remainder is kept: 0.995 + 0.00917 wraps to
            // about 0.00417. Setting phase to zero instead would stretch the period to 110 whole
            // samples, about 436.4 Hz.
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
    }
    zeq::MinBlepGeneratorState blep;
    float phase = 0.0f;
    // The size is given in parentheses on an explicit vector, because braces around block would
    // make a vector holding the single value 256.
    std::vector<float> out = std::vector<float>(block);
};

void BM_MinBlepSaw(benchmark::State& state)
{
    SawPair pair;
    for (auto _ : state)
    {
        pair.renderBlep();
        benchmark::DoNotOptimize(pair.out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * block);
}
BENCHMARK(BM_MinBlepSaw);

void BM_NaiveSaw(benchmark::State& state)
{
    SawPair pair;
    for (auto _ : state)
    {
        pair.renderNaive();
        benchmark::DoNotOptimize(pair.out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * block);
}
BENCHMARK(BM_NaiveSaw);

// Returns the total time of all rounds, not the mean. f is copied, but the callers' lambdas
// capture by reference, so the voices advance in the caller's own objects.
template <typename F> double secondsOf(F f, int rounds)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SawRatio(benchmark::State& state)
{
    SawPair pair;
    double blep = 0.0, naive = 0.0;
    for (auto _ : state)
    {
        // The two sides alternate within each iteration, so a drift in processor speed falls on
        // both. Each clock pair spans 64 blocks, 16384 samples, which makes the cost of reading
        // the clock negligible.
        blep += secondsOf([&] { pair.renderBlep(); }, 64);
        naive += secondsOf([&] { pair.renderNaive(); }, 64);
        benchmark::DoNotOptimize(pair.out.data());
    }
    // This is a ratio of summed times. The benchmark's own time per iteration covers both saws
    // together, so the counter is the figure to read.
    state.counters["ratio"] = blep / naive;
    state.counters["ceiling"] = sawCeiling;
}
BENCHMARK(BM_SawRatio);

// ----- 64 voices -----------------------------------------------------------------------------------

struct LayerRig
{
    // Builds the tree from the program down to the oscillator, then initializes it, attaches the
    // bus and prepares it. The last step renders one block with all the note-ons, so starting the
    // voices is kept out of the timed loops.
    LayerRig()
    {
        zeq::registerSynthTypes();
        program = std::make_unique<zeq::Program>();
        // Matches the number of notes sent below; with a smaller pool the comparison with the
        // direct rig would be between unequal voice counts.
        program->setIntParameter(zeq::Program::polyphonyId(), voiceCount);
        auto* layer = new zeq::Layer(zeq::String(""));
        program->addLayer(layer);
        auto* keygroup = new zeq::Keygroup(zeq::String(""));
        layer->addKeygroup(keygroup);
        keygroup->setOscillator(new zeq::MinBlepGenerator());
        program->initialize();
        pointers[0] = left.data();
        pointers[1] = right.data();
        program->setBus(0, &out);
        program->prepareTree(rate, block);
        context.setSampleRate(rate);
        zeq::EngineEventList notes(context.getBlockArena());
        for (int i = 0; i < voiceCount; ++i)
            notes.push_back(zeq::fromMidi(0, zeq::NoteOnEvent, -1, -1, 30 + i, 100));
        renderWith(notes);
    }
    // Members are destroyed in reverse order, so out goes before program. Detaching it first keeps
    // the program from holding a pointer to a dead bus.
    ~LayerRig() { program->setBus(0, nullptr); }

    void renderWith(const zeq::EngineEventList& events)
    {
        program->handleEventBlock(context, events, block);
        // The bus is built without channel memory, so it is pointed at left and right before it is
        // prepared and rendered into.
        out.setChannelPointers(pointers);
        out.prepare(nullptr, block);
        program->render(context, block);
        context.endBlock(block);
    }
    void render()
    {
        // An empty list still goes through handleEventBlock, so the event path's standing cost is
        // part of what is measured.
        zeq::EngineEventList none(context.getBlockArena());
        renderWith(none);
    }

    std::unique_ptr<zeq::Program> program;
    zeq::RenderContext context;
    std::vector<float> left = std::vector<float>(block), right = std::vector<float>(block);
    float* pointers[2] = {nullptr, nullptr};
    zeq::Bus out{zeq::Bus::mainOut, 2, block, nullptr};
};

struct DirectRig
{
    // Starts the same notes as the layer rig, numbers 30 to 93, but by hand: each voice's context
    // is made current before startVoice, so that the one shared oscillator starts that voice and
    // not another.
    DirectRig()
    {
        zeq::registerSynthTypes();
        oscillator.setBus(0, &bus);
        oscillator.prepareTree(rate, block);
        context.setSampleRate(rate);
        for (int i = 0; i < voiceCount; ++i)
        {
            // Held by pointer, so a voice context keeps its address while the vector grows.
            voices.push_back(std::make_unique<zeq::VoiceContext>(1 << 16));
            const zeq::EngineEvent on = zeq::fromMidi(0, zeq::NoteOnEvent, -1, -1, 30 + i, 100);
            voices.back()->setUp(on, 0);
            context.setVoiceContext(voices.back().get());
            oscillator.startVoice(context, on);
        }
        context.setVoiceContext(nullptr);
    }
    // The bus is declared after the oscillator and so dies before it, which is why it is detached
    // here, once the voices have been reset.
    ~DirectRig()
    {
        for (auto& voice : voices)
            voice->reset();
        oscillator.setBus(0, nullptr);
    }
    void render()
    {
        for (auto& voice : voices)
        {
            // The mark lasts for one voice, so the arena space taken for its bus is given back
            // before the next voice needs its own.
            zeq::ScopedArenaMark mark(context.getRenderArena());
            context.setVoiceContext(voice.get());
            bus.prepare(&context.getRenderArena(), block);
            static_cast<zeq::ProcessingElement&>(oscillator).render(context, block);
        }
        context.setVoiceContext(nullptr);
        // Called once after all the voices, so one render here ends one block, just as in the
        // layer rig.
        context.endBlock(block);
    }

    zeq::MinBlepGenerator oscillator;
    zeq::Bus bus{1, block};
    zeq::RenderContext context;
    std::vector<std::unique_ptr<zeq::VoiceContext>> voices;
};

void BM_LayerVoices(benchmark::State& state)
{
    LayerRig rig;
    for (auto _ : state)
        rig.render();
    // An item is one sample of one voice, 256 * 64 = 16384 per iteration, so the item rates of the
    // layer and direct benchmarks compare directly.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * block * voiceCount);
}
BENCHMARK(BM_LayerVoices);

void BM_DirectVoices(benchmark::State& state)
{
    DirectRig rig;
    for (auto _ : state)
        rig.render();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * block * voiceCount);
}
BENCHMARK(BM_DirectVoices);

void BM_VoiceRatio(benchmark::State& state)
{
    LayerRig layer;
    DirectRig direct;
    double throughLayer = 0.0, alone = 0.0;
    for (auto _ : state)
    {
        // Each side renders four blocks in turn on its own rig and context; the ratio is then
        // taken from the summed times.
        throughLayer += secondsOf([&] { layer.render(); }, 4);
        alone += secondsOf([&] { direct.render(); }, 4);
    }
    state.counters["ratio"] = throughLayer / alone;
    state.counters["ceiling"] = voiceCeiling;
}
BENCHMARK(BM_VoiceRatio);

} // namespace
