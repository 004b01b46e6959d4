#pragma once

// Renders one control-signal source the way its reader would, one block at a time, straight
// through the source's own computation, and collects the control values.

#include "engine/processing/modulation/ControlSignalSource.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace zeq::test
{

template <typename Source> struct SourceRig
{
    explicit SourceRig(float rate = 44100.0f, std::unique_ptr<Source> made = nullptr)
        : source(made ? std::move(made) : std::make_unique<Source>())
    {
        context.setSampleRate(rate);
        source->prepareTree(rate, 512);
    }

    ControlSignalSourceState& shared()
    {
        return *static_cast<ControlSignalSourceState*>(source->getSharedState());
    }

    // One block of frames: the values written (one per started 32 frames and the end value),
    // or the constant value once when the state reported itself constant.
    std::vector<float> block(int frames, bool wholeSpan = true, ControlSignalSourceState* state = nullptr)
    {
        ControlSignalSourceState& s = state != nullptr ? *state : shared();
        std::fill(slots.begin(), slots.end(), -1000.0f);
        s.buffer = slots.data();
        s.renderOffset = 0;
        source->renderControl(context, s, frames, wholeSpan);
        context.endBlock(static_cast<std::uint64_t>(frames));
        const std::size_t count = s.constant != 0 ? 1 : static_cast<std::size_t>((frames + 31) / 32 + 1);
        return std::vector<float>(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(count));
    }

    // blocks of `frames` each, the values at every 32 frames in a row (a constant block repeats
    // its value); the end value of each block is left out.
    std::vector<float> series(int blocks, int frames, bool wholeSpan = true,
                              ControlSignalSourceState* state = nullptr)
    {
        std::vector<float> out;
        const int steps = (frames + 31) / 32;
        for (int b = 0; b < blocks; ++b)
        {
            ControlSignalSourceState& s = state != nullptr ? *state : shared();
            const std::vector<float> v = block(frames, wholeSpan, &s);
            for (int k = 0; k < steps; ++k)
                out.push_back(v.size() == 1 ? v[0] : v[static_cast<std::size_t>(k)]);
        }
        return out;
    }

    RenderContext context;
    std::unique_ptr<Source> source;
    std::vector<float> slots = std::vector<float>(4096, 0.0f);
};

inline bool allFinite(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

} // namespace zeq::test
