#pragma once

#include "engine/tape/NoiseReduction.h"
#include "engine/tape/TapeLanePack.h"
#include "engine/tape/TapePlaybackHead.h"
#include "engine/tape/TapeRecordStage.h"

#include <cstddef>

namespace zeq
{

// Moves the per-sample state of the tape stages into one lane of a pack and back. Loading also
// lays out the constants the lane kernels read; storing writes back only what a sample changes.
struct TapeLaneAccess
{
    static void load(RecordStageLanes& lanes, std::size_t lane, const TapeRecordStage& stage) noexcept;
    static void store(const RecordStageLanes& lanes, std::size_t lane, TapeRecordStage& stage) noexcept;

    // The stages' next n hiss samples (TapeRecordStage::drawHiss) into out[s x maxTapeLanes + i],
    // all stages at once, each stage's draws as its own calls would draw them (lanes from count on
    // of every row get the first stage's). False, touching
    // nothing, when the stages' pink rows are not in step (their counters differ) or there are
    // more than maxTapeLanes of them.
    static bool drawHiss(TapeRecordStage* const* stages, std::size_t count, std::uint32_t n, double* out) noexcept;

    static void load(PlaybackHeadLanes& lanes, std::size_t lane, TapePlaybackHead& head) noexcept;
    // advanced: samples processed since the load (the azimuth ring's write counter moves on).
    static void store(const PlaybackHeadLanes& lanes, std::size_t lane, TapePlaybackHead& head,
                      std::uint64_t advanced) noexcept;

    static void load(EmphasisLanes& lanes, std::size_t lane, const PreEmphasisFilter& filter) noexcept;
    static void store(const EmphasisLanes& lanes, std::size_t lane, PreEmphasisFilter& filter) noexcept;
    static void load(EmphasisLanes& lanes, std::size_t lane, const DeEmphasisFilter& filter) noexcept;
    static void store(const EmphasisLanes& lanes, std::size_t lane, DeEmphasisFilter& filter) noexcept;

    static void load(TypeALanes& lanes, std::size_t lane, const NoiseReductionTypeA& codec,
                     double lastDecoded) noexcept;
    static void store(const TypeALanes& lanes, std::size_t lane, NoiseReductionTypeA& codec,
                      double& lastDecoded) noexcept;

    static void load(TypeBLanes& lanes, std::size_t lane, const NoiseReductionTypeB& codec) noexcept;
    static void store(const TypeBLanes& lanes, std::size_t lane, NoiseReductionTypeB& codec) noexcept;
};

} // namespace zeq
