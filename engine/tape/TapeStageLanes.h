#pragma once

#include "engine/tape/TapePlaybackHead.h"
#include "engine/tape/TapeRecordStage.h"

#include <cstddef>
#include <cstdint>

namespace zeq
{

// Stages used on their own (a product's colour stage, a display's stage), several at once as
// the lanes of the active SIMD level: each buffer of n doubles goes through its own stage in
// place, with the same results as the stage's process per sample. False, touching nothing, at
// the scalar level or when the stages' switches differ; the caller then runs them one by one.
bool processRecordStageLanes(TapeRecordStage* const* stages, double* const* buffers, std::size_t count,
                             std::uint32_t n) noexcept;
bool processPlaybackHeadLanes(TapePlaybackHead* const* heads, double* const* buffers, std::size_t count,
                              std::uint32_t n) noexcept;

} // namespace zeq
