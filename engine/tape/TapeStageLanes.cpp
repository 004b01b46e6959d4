/*
 * Processes several record stages or playback heads side by side, one per SIMD lane, in place in
 * their buffers. Both entry points first check that the on/off settings agree, then hand runPacks
 * the functions that load and store state and the kernel to run. State is loaded into a pack once,
 * carried through all sub-blocks and stored back at the end. A false result means that no buffer
 * or state was touched, so the samples still need processing.
 */
#include "engine/tape/TapeStageLanes.h"

#include "engine/tape/TapeLaneKernels.h"
#include "engine/tape/TapeLaneState.h"

namespace zeq
{

namespace
{

// Picks the baseline kernels when they have room for all used lanes, so a short last pack does not
// run at full width. Null means there are no kernels for the active SIMD level.
const TapeLaneKernels* kernelsFor(std::size_t used) noexcept
{
    const TapeLaneKernels* kernels = tapeLaneKernelsFor(activeSimdLevel());
    if (kernels != nullptr && used <= tapeLaneKernelsBaseline.width)
        return &tapeLaneKernelsBaseline;
    return kernels;
}

// Runs one stage kind over packs: load(pack, lane, index), store(pack, lane, index) and the
// kernel chunk; hiss(index) gives the per-sample hiss input (record stages only).
template <typename Load, typename Store, typename Hiss>
bool runPacks(std::size_t count, double* const* buffers, std::uint32_t n, Load&& load, Store&& store,
              Hiss&& hiss, TapeLaneKernels::Chunk TapeLaneKernels::* which) noexcept
{
    const TapeLaneKernels* widest = tapeLaneKernelsFor(activeSimdLevel());
    if (widest == nullptr || count == 0)
        return false;
    // Steps by the widest width even if the last pack runs on the baseline. With widths 4 and 2,
    // five stages make a pack of four and a pack of one, the latter with one spare lane.
    for (std::size_t first = 0; first < count; first += widest->width)
    {
        const std::size_t used = count - first < widest->width ? count - first : widest->width;
        const TapeLaneKernels& kernels = *kernelsFor(used);
        TapeLanePack pack;
        // Spare lanes get a copy of the pack's first stage, so the kernel computes on valid state;
        // they are not stored back.
        for (std::size_t l = 0; l < kernels.width; ++l)
            load(pack, l, first + (l < used ? l : 0));
        alignas(32) double input[tapeLaneSubBlock * maxTapeLanes];
        alignas(32) double noise[tapeLaneSubBlock * maxTapeLanes];
        alignas(32) double output[tapeLaneSubBlock * maxTapeLanes];
        pack.input = input;
        pack.hiss = noise;
        pack.output = output;
        for (std::uint32_t start = 0; start < n; start += tapeLaneSubBlock)
        {
            const std::uint32_t length = n - start < tapeLaneSubBlock ? n - start : tapeLaneSubBlock;
            for (std::size_t l = 0; l < kernels.width; ++l)
            {
                const std::size_t source = first + (l < used ? l : 0);
                for (std::uint32_t s = 0; s < length; ++s)
                {
                    // Rows are maxTapeLanes apart whatever the kernel width, so both kernel sets
                    // read the same layout.
                    const std::size_t row = s * maxTapeLanes;
                    if (l < used)
                    {
                        input[row + l] = buffers[source][start + s];
                        // Hiss comes from the stage itself in sample order, one draw per sample,
                        // as in TapeRecordStage::process.
                        noise[row + l] = hiss(source);
                    }
                    else
                    {
                        // Copies lane 0, already filled because l counts upwards. Calling hiss
                        // again here would advance the first stage's noise generator twice per
                        // sample.
                        input[row + l] = input[row];
                        noise[row + l] = noise[row];
                    }
                }
            }
            (kernels.*which)(pack, 0, length);
            for (std::size_t l = 0; l < used; ++l)
                for (std::uint32_t s = 0; s < length; ++s)
                    buffers[first + l][start + s] = output[s * maxTapeLanes + l];
        }
        for (std::size_t l = 0; l < used; ++l)
            store(pack, l, first + l);
    }
    return true;
}

} // namespace

bool processRecordStageLanes(TapeRecordStage* const* stages, double* const* buffers, std::size_t count,
                             std::uint32_t n) noexcept
{
    // A pack runs one kernel call for all its lanes, so stages that differ in enabled or gate
    // state are turned down before any hiss is drawn.
    for (std::size_t i = 0; i < count; ++i)
        if (stages[i]->isEnabled() != stages[0]->isEnabled() ||
            stages[i]->getNoiseGate() != stages[0]->getNoiseGate())
            return false;
    if (count > 0 && !stages[0]->isEnabled())
        return tapeLaneKernelsFor(activeSimdLevel()) != nullptr; // disabled stages pass the signal
    return runPacks(
        count, buffers, n,
        [&](TapeLanePack& p, std::size_t l, std::size_t i) { TapeLaneAccess::load(p.record, l, *stages[i]); },
        [&](const TapeLanePack& p, std::size_t l, std::size_t i) { TapeLaneAccess::store(p.record, l, *stages[i]); },
        [&](std::size_t i) { return static_cast<double>(stages[i]->drawHiss()); }, &TapeLaneKernels::recordStage);
}

bool processPlaybackHeadLanes(TapePlaybackHead* const* heads, double* const* buffers, std::size_t count,
                              std::uint32_t n) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        if (heads[i]->isEnabled() != heads[0]->isEnabled())
            return false;
    // Heads have no noise source, so the hiss input is a constant 0; store is also given the block
    // length n.
    return runPacks(
        count, buffers, n,
        [&](TapeLanePack& p, std::size_t l, std::size_t i) { TapeLaneAccess::load(p.head, l, *heads[i]); },
        [&](const TapeLanePack& p, std::size_t l, std::size_t i) { TapeLaneAccess::store(p.head, l, *heads[i], n); },
        [](std::size_t) { return 0.0; }, &TapeLaneKernels::playbackHead);
}

} // namespace zeq
