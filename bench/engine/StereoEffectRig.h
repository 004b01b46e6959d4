#pragma once

// One second of stereo noise at 48 kHz, in blocks of 512 frames, through an effect created by its
// type key and prepared on a two-channel bus: the rig the effect benchmarks time.

#include "engine/dsp/dynamics/CompressorCore.h"
#include "engine/effects/EffectTypes.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/RenderThread.h"

#include "tests/support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace zeqbench
{

constexpr float rigRate = 48000.0f;
constexpr unsigned rigSecond = 48000;
constexpr unsigned rigBlock = 512;

class StereoEffectRig
{
public:
    // setUp runs on the new element before it is prepared; element stays null for an unknown key.
    StereoEffectRig(const char* key, const std::function<void(zeq::BasicProcessingElement&)>& setUp)
        : left(zeqtest::noise(rigSecond, 1)), right(zeqtest::noise(rigSecond, 2))
    {
        zeq::registerEffectTypes();
        zeq::ElementRegistry::instance().registerEffects();
        element.reset(dynamic_cast<zeq::BasicProcessingElement*>(
            zeq::ElementRegistry::instance().create(zeq::String(key))));
        if (!element)
            return;
        if (setUp)
            setUp(*element);
        buffers[0].resize(rigBlock);
        buffers[1].resize(rigBlock);
        pointers = {buffers[0].data(), buffers[1].data()};
        bus = std::make_unique<zeq::Bus>(2u, rigBlock, pointers.data());
        element->setBus(0, bus.get());
        element->prepareTree(rigRate, static_cast<int>(rigBlock));
        context.setSampleRate(rigRate);
    }

    // The same with parameters set by name (float and int ones; unknown names are left out).
    struct Setting
    {
        const char* name;
        double value;
    };
    StereoEffectRig(const char* key, std::initializer_list<Setting> settings)
        : StereoEffectRig(key, [list = std::vector<Setting>(settings)](zeq::BasicProcessingElement& e)
                          { applySettings(e, list); })
    {
    }

    bool ok() const noexcept { return element != nullptr; }

    ~StereoEffectRig()
    {
        if (element)
            element->setBus(0, nullptr);
    }

    StereoEffectRig(const StereoEffectRig&) = delete;
    StereoEffectRig& operator=(const StereoEffectRig&) = delete;

    // beforeBlock, when given, runs ahead of each block on the rendering thread (parameter
    // changes the engine would apply there).
    void renderSecond(const std::function<void(unsigned block)>& beforeBlock = {})
    {
        const zeq::RenderThreadScope rendering;
        for (unsigned at = 0; at < rigSecond; at += rigBlock)
        {
            if (beforeBlock)
                beforeBlock(at / rigBlock);
            const unsigned frames = std::min(rigBlock, rigSecond - at);
            std::copy_n(left.begin() + at, frames, buffers[0].begin());
            std::copy_n(right.begin() + at, frames, buffers[1].begin());
            bus->setChannelPointers(pointers.data());
            bus->setNumFrames(frames);
            bus->setSilent(false);
            zeq::ProcessingElementState* state = element->renderStateFor(context);
            element->refreshState(context, static_cast<int>(frames), *state);
            element->renderBlock(context, frames, *state);
            context.endBlock(frames);
            benchmark::DoNotOptimize(buffers[0].data());
        }
    }

    static void applySettings(zeq::BasicProcessingElement& e, const std::vector<Setting>& list)
    {
        for (const Setting& s : list)
        {
            const unsigned id = e.getParameterIdByName(s.name);
            zeq::ParameterInfoBase* info = id != 0 ? e.findParameterInfo(id) : nullptr;
            if (info == nullptr)
                continue;
            if (info->getKind() == zeq::FloatKind)
                e.setFloatParameter(id, static_cast<float>(s.value));
            else if (info->getKind() == zeq::IntKind)
                e.setIntParameter(id, static_cast<int>(std::lround(s.value)));
        }
    }

    std::unique_ptr<zeq::BasicProcessingElement> element;
    std::vector<float> left, right;
    std::array<std::vector<float>, 2> buffers;
    std::array<float*, 2> pointers{};
    std::unique_ptr<zeq::Bus> bus;
    zeq::RenderContext context;
};

// Times each iteration's second as the benchmark's manual time; returns the best of them.
inline double timeBestSecond(benchmark::State& state, StereoEffectRig& rig,
                             const std::function<void(unsigned block)>& beforeBlock = {})
{
    using Clock = std::chrono::steady_clock;
    double best = 1e30;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        rig.renderSecond(beforeBlock);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        best = std::min(best, elapsed);
    }
    state.SetItemsProcessed(state.iterations() * rigSecond * 2);
    return best;
}

// The best of five runs of a plain tanh over the rig's second of stereo samples, in seconds: the
// reference the waveshaping and circuit-model benchmarks are measured against.
inline double plainTanhSeconds(const StereoEffectRig& rig)
{
    using Clock = std::chrono::steady_clock;
    std::vector<float> out(rigBlock);
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const Clock::time_point start = Clock::now();
        for (const std::vector<float>* channel : {&rig.left, &rig.right})
            for (unsigned at = 0; at < rigSecond; at += rigBlock)
            {
                const unsigned frames = std::min(rigBlock, rigSecond - at);
                for (unsigned i = 0; i < frames; ++i)
                    out[i] = std::tanh((*channel)[at + i]);
                benchmark::DoNotOptimize(out.data());
            }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// The best of five runs of the engine's compressor core (-20 dB, 4:1, 1 ms, 100 ms) over the rig's
// second of stereo samples, in seconds: the reference the compressors are measured against.
inline double compressorCoreSeconds(const StereoEffectRig& rig)
{
    using Clock = std::chrono::steady_clock;
    zeq::CompressorCore core;
    core.prepare(rigRate, static_cast<int>(rigBlock), 2);
    core.setThreshold(-20.0f);
    core.setRatio(4.0f);
    core.setAttack(1.0f);
    core.setRelease(100.0f);
    std::array<std::vector<float>, 2> work{std::vector<float>(rigBlock), std::vector<float>(rigBlock)};
    std::array<float*, 2> channels{work[0].data(), work[1].data()};
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const Clock::time_point start = Clock::now();
        for (unsigned at = 0; at < rigSecond; at += rigBlock)
        {
            const unsigned frames = std::min(rigBlock, rigSecond - at);
            std::copy_n(rig.left.begin() + at, frames, work[0].begin());
            std::copy_n(rig.right.begin() + at, frames, work[1].begin());
            core.process(frames, channels.data());
            benchmark::DoNotOptimize(work[0].data());
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

} // namespace zeqbench
