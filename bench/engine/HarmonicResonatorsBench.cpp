// One stereo voice of the harmonic resonators oscillator for one second at 48 kHz, a looped
// stereo texture streamed from a file, with all six bands enabled and coupled (RotCirc), against
// the same voice with no band enabled (the excitation path alone). The six-band voice should stay
// within eight times the cost of the voice without bands.
#include "engine/events/EventTypes.h"
#include "engine/oscillators/synthesis/HarmonicResonatorsOscillator.h"
#include "engine/synth/VoiceContext.h"
#include "utils/files/VFSHolder.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include "bench/engine/VoiceSecond.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace zeq;

constexpr unsigned blockFrames = 256;

// Writes two seconds of stereo noise under a fixed name in the temporary folder, so a later run
// overwrites the file.
std::string writeTexture()
{
    const juce::File file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getChildFile("zeq-harmonic-resonators-bench.wav");
    const std::string path = file.getFullPathName().toStdString();
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> data(2 * 96000);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        // Unsigned arithmetic wraps at 32 bits by definition, so the fixed seed gives the same
        // texture on each run.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly. Dividing by 8388608 gives 0 up to just under 2,
        // which is shifted to -1 up to 1 and scaled to 0.2: for example 12582912 gives 1.5, then
        // 0.5, then 0.1.
        data[i] = 0.2f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    // The count is in frames, so 96000 covers all 192000 interleaved values.
    sf_writef_float(out, data.data(), 96000);
    sf_close(out);
    return path;
}

// The flag changes nothing but the BandEnable parameters, so the difference between the two
// benchmarks is the cost of the bands.
void playVoice(benchmark::State& run, bool bands)
{
    VFSHolder::instance()->mountDrives();
    // Written on the first call and shared by both benchmarks, which therefore play the same file.
    static const std::string texture = writeTexture();
    HarmonicResonatorsOscillator oscillator;
    oscillator.loadSample(Path(texture.c_str()), 0);
    oscillator.setFloatParameter(HarmonicResonatorsOscillator::idOf("Decay"), 2000.0f);
    oscillator.setIntParameter(HarmonicResonatorsOscillator::idOf("CouplingMode"), 2);
    for (int band = 1; band <= 6; ++band)
    {
        const std::string n = std::to_string(band);
        oscillator.setBoolParameter(HarmonicResonatorsOscillator::idOf(("BandEnable" + n).c_str()), bands);
        // Band numbers in the parameter names start at 1, while the coarse values start at 0 and
        // rise by 7 up to 35.
        oscillator.setIntParameter(HarmonicResonatorsOscillator::idOf(("BandCoarse" + n).c_str()), 7 * (band - 1));
        oscillator.setFloatParameter(HarmonicResonatorsOscillator::idOf(("BandCoupling" + n).c_str()), 0.1f);
    }
    RenderContext context;
    context.setSampleRate(48000.0f);
    context.transport.offline = 1;
    Bus bus(2, blockFrames);
    oscillator.setBus(0, &bus);
    oscillator.prepareTree(48000.0f, static_cast<int>(blockFrames));
    // The size is asked for after the parameters are set and the oscillator is prepared, and is
    // added to a base of 1 MiB.
    VoiceContext voice((std::size_t{1} << 20) + oscillator.getVoiceArenaBytes());
    for (auto _ : run)
        zeqbench::renderVoiceSecond(oscillator, context, bus, voice, 48, blockFrames);
    // The bus is declared after the oscillator and so destroyed first; detaching it keeps the
    // oscillator from holding a dangling pointer.
    oscillator.setBus(0, nullptr);
    // The library multiplies the 1 by the iterations and divides by the time, giving seconds of
    // voice per second: 10 ms per iteration shows as 100.
    run.counters["voice-seconds"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_HarmonicResonatorsSixBands(benchmark::State& run)
{
    playVoice(run, true);
}
void BM_HarmonicResonatorsNoBand(benchmark::State& run)
{
    playVoice(run, false);
}

BENCHMARK(BM_HarmonicResonatorsSixBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarmonicResonatorsNoBand)->Unit(benchmark::kMillisecond);

} // namespace
