#pragma once
// What the convolution benchmarks share: decaying noise for responses and inputs, the process's
// CPU time (worker threads included), a stereo response written to a folder of its own, and an
// element rendering seconds of stereo on a bus of its own.
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/RenderThread.h"

#include "tests/support/FloatWav.h"
#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace zeqbench
{

using zeqtest::decayingNoise;

inline double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A stereo float WAV file of the two channels in a folder of its own, both removed at the end;
// path is empty when it could not be written.
struct StereoResponseFile
{
    StereoResponseFile(const std::string& tag, const std::vector<float>& left, const std::vector<float>& right,
                       int rate)
    {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp ? tmp : "/tmp") + "/zeq-" + tag + "-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr)
        {
            folder.clear();
            return;
        }
        path = zeqtest::writeFloatWav(folder, "response.wav", 2, zeqtest::interleave({left, right}), rate);
    }
    ~StereoResponseFile()
    {
        if (!path.empty())
            ::unlink(path.c_str());
        if (!folder.empty())
            ::rmdir(folder.c_str());
    }
    StereoResponseFile(const StereoResponseFile&) = delete;
    StereoResponseFile& operator=(const StereoResponseFile&) = delete;

    std::string folder;
    std::string path;
};

// One element on a stereo bus of its own, prepared at rate for blocks of block frames; second()
// renders one second of the given input through it.
struct StereoElementRig
{
    static constexpr std::uint32_t rate = 48000;
    static constexpr std::uint32_t block = 256;

    explicit StereoElementRig(zeq::BasicProcessingElement& e) : element(e), bus(2u, block, pointers.data())
    {
        element.setBus(0, &bus);
        element.prepareTree(static_cast<float>(rate), static_cast<int>(block));
        context.setSampleRate(static_cast<float>(rate));
    }
    ~StereoElementRig() { element.setBus(0, nullptr); }
    StereoElementRig(const StereoElementRig&) = delete;
    StereoElementRig& operator=(const StereoElementRig&) = delete;

    void second(const std::vector<float>& left, const std::vector<float>& right)
    {
        const zeq::RenderThreadScope rendering;
        for (std::uint32_t b = 0; b < rate / block; ++b)
        {
            std::copy_n(left.begin() + b * block, block, buffers[0].begin());
            std::copy_n(right.begin() + b * block, block, buffers[1].begin());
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
    }

    zeq::BasicProcessingElement& element;
    std::array<std::vector<float>, 2> buffers{std::vector<float>(block), std::vector<float>(block)};
    std::array<float*, 2> pointers{buffers[0].data(), buffers[1].data()};
    zeq::Bus bus;
    zeq::RenderContext context;
};

} // namespace zeqbench
