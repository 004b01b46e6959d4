#include "engine/dsp/fft/ConvolutionEngine.h"
#include "engine/dsp/fft/ImpulseResponsePreparation.h"
#include "engine/effects/reverb/Convolver.h"
#include "utils/files/VFSHolder.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/RenderThread.h"
#include "utils/vector/AlignedVector.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// The convolver element against the bare convolution engine it runs, on the same stereo impulse
// of two seconds, both rendering one second of stereo at 48 kHz in blocks of 256 frames.
// Counters: elementCpuPercent and engineCpuPercent (process CPU time, worker threads included,
// as a share of one core per second of audio) and ratio (element over engine; the element's own
// work is the copy into its wet buffers and the dry/wet mix).

namespace
{

constexpr std::uint32_t rate = 48000;
constexpr std::uint32_t block = 256;
constexpr std::uint32_t impulseSeconds = 2;

std::vector<float> decayingNoise(std::uint32_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    const double k = 6.9 / n;
    for (std::uint32_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(d(rng) * std::exp(-k * i));
    return v;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A stereo impulse file in a folder of its own, removed at the end.
struct ImpulseFile
{
    ImpulseFile()
    {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp ? tmp : "/tmp") + "/zeq-convolver-bench-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr)
            return;
        path = folder + "/impulse.wav";
        const std::uint32_t frames = impulseSeconds * rate;
        left = decayingNoise(frames, 10);
        right = decayingNoise(frames, 11);
        std::vector<float> interleaved(2 * frames);
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
        SF_INFO info{};
        info.samplerate = static_cast<int>(rate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        if (out == nullptr)
        {
            path.clear();
            return;
        }
        sf_writef_float(out, interleaved.data(), frames);
        sf_close(out);
    }
    ~ImpulseFile()
    {
        if (!path.empty())
            ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    }

    std::string folder;
    std::string path;
    std::vector<float> left, right;
};

void BM_ConvolverAgainstBareEngine(benchmark::State& state)
{
    VFSHolder::instance()->mountDrives();
    ImpulseFile file;
    if (file.path.empty())
    {
        state.SkipWithError("cannot write the impulse file");
        return;
    }

    // The element, on a stereo bus.
    zeq::Convolver element;
    std::array<std::vector<float>, 2> buffers{std::vector<float>(block), std::vector<float>(block)};
    std::array<float*, 2> pointers{buffers[0].data(), buffers[1].data()};
    zeq::Bus bus(2u, block, pointers.data());
    element.setBus(0, &bus);
    element.prepareTree(static_cast<float>(rate), static_cast<int>(block));
    element.setSamplePath(zeq::String(file.path.c_str()));
    zeq::RenderContext context;
    context.setSampleRate(static_cast<float>(rate));
    if (element.getTailLength() == 0)
    {
        state.SkipWithError("the impulse did not load");
        element.setBus(0, nullptr);
        return;
    }

    // The bare engine, built as the element builds its own.
    const float* sources[] = {file.left.data(), file.right.data()};
    std::vector<std::vector<float>> prepared;
    zeq::prepareImpulseResponse(2, static_cast<std::int32_t>(rate), static_cast<std::int32_t>(file.left.size()),
                                sources, prepared, rate, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, false, true, false, false);
    const float* responses[] = {prepared[0].data(), prepared[1].data()};
    const int segment = std::clamp(static_cast<int>(std::floor(std::log2(double(block)))), 11, 12);
    auto engine = zeq::ConvolutionEngine::createNew(2, static_cast<std::uint32_t>(prepared[0].size()), responses, 8, 15,
                                                    segment, 0, true, false);
    std::array<zeq::AlignedVector<float>, 2> bare{zeq::AlignedVector<float>(block), zeq::AlignedVector<float>(block)};
    std::array<float*, 2> barePointers{bare[0].data(), bare[1].data()};

    const std::vector<float> inputLeft = decayingNoise(rate, 3);
    const std::vector<float> inputRight = decayingNoise(rate, 4);
    const std::uint32_t blocks = rate / block;

    auto elementSecond = [&]
    {
        const zeq::RenderThreadScope rendering;
        for (std::uint32_t b = 0; b < blocks; ++b)
        {
            std::copy_n(inputLeft.begin() + b * block, block, buffers[0].begin());
            std::copy_n(inputRight.begin() + b * block, block, buffers[1].begin());
            bus.setChannelPointers(pointers.data());
            bus.setNumFrames(block);
            bus.setSilent(false);
            zeq::ProcessingElementState* s = element.renderStateFor(context);
            element.refreshState(context, static_cast<int>(block), *s);
            element.renderBlock(context, block, *s);
            context.endBlock(block);
            benchmark::DoNotOptimize(buffers[0].data());
            benchmark::DoNotOptimize(buffers[1].data());
        }
    };
    auto engineSecond = [&]
    {
        for (std::uint32_t b = 0; b < blocks; ++b)
        {
            std::copy_n(inputLeft.begin() + b * block, block, bare[0].begin());
            std::copy_n(inputRight.begin() + b * block, block, bare[1].begin());
            engine->process(barePointers.data(), barePointers.data(), block);
            benchmark::DoNotOptimize(bare[0].data());
            benchmark::DoNotOptimize(bare[1].data());
        }
    };

    // Two seconds first, so that every segment has run.
    for (int warm = 0; warm < 2; ++warm)
    {
        elementSecond();
        engineSecond();
    }
    double elementCpu = 0.0;
    double engineCpu = 0.0;
    for (auto _ : state)
    {
        double start = processCpuSeconds();
        elementSecond();
        elementCpu += processCpuSeconds() - start;
        start = processCpuSeconds();
        engineSecond();
        engineCpu += processCpuSeconds() - start;
    }
    const double seconds = double(state.iterations());
    state.counters["elementCpuPercent"] = benchmark::Counter(100.0 * elementCpu / seconds);
    state.counters["engineCpuPercent"] = benchmark::Counter(100.0 * engineCpu / seconds);
    state.counters["ratio"] = benchmark::Counter(engineCpu > 0.0 ? elementCpu / engineCpu : 0.0);
    element.setBus(0, nullptr);
}

} // namespace

BENCHMARK(BM_ConvolverAgainstBareEngine)->Unit(benchmark::kMillisecond)->MinTime(3.0);
