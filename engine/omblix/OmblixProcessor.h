#pragma once

#include "engine/omblix/OmblixKernel.h"
#include "engine/omblix/OmblixParameters.h"
#include "engine/omblix/OmblixState.h"
#include "engine/tapeprocessor/TapeProductProcessor.h"
#include "utils/platform/Random.h"

#include <cstddef>

namespace zeq
{

// The four-head tape echo: every channel is written onto one tape and read back by four heads
// after their head times; their sum, weighted by level (and pan, or in ping-pong mode by the
// spread), plus the feedback from one head passes through the tape's record path and is mixed
// with the dry input. Head times are free (seconds, scaled by one multiplier) or locked to the
// host tempo (multiples of one note value). The echo adds no latency.
class OmblixProcessor
    : public TapeProductProcessor<OmblixProcessor, OmblixKernelFields, OmblixStateData, omblixParameters>
{
    ZEQ_TAPE_PRODUCT_PROCESSOR(OmblixProcessor, String("Omblix"));

    int getSyncSwitchCount() const noexcept { return syncSwitchCount.load(std::memory_order_relaxed); }

    // Setters that read the element as well as the state: the head times move only in the form
    // the sync switch selects, at the tempo last seen; the random unsync draws from the
    // element's own generator.
    template <std::size_t K> static TapeRowMask applyHeadTime(OmblixProcessor& p, State& state, float value)
    {
        state.headTimes[K] = value;
        if (!p.getSyncToHost())
            state.applyHeadTime(K, false, p.getTempo());
        return 0;
    }
    template <std::size_t K>
    static TapeRowMask applyHeadSyncMultiple(OmblixProcessor& p, State& state, float value)
    {
        state.headSyncMultiples[K] = value;
        if (p.getSyncToHost())
            state.applyHeadTime(K, true, p.getTempo());
        return 0;
    }
    static TapeRowMask applyMultiplier(OmblixProcessor& p, State& state, float value);
    static TapeRowMask applySyncNote(OmblixProcessor& p, State& state, int value);
    static TapeRowMask applyNoiseSync(OmblixProcessor& p, State& state, bool value);

private:
    void syncToHostSwitched(bool on) override;

    // Stands in for the C library's generator for the random unsync (results 0..32767).
    Rand15 unsyncRandom;
};

} // namespace zeq
