#pragma once

#include "utils/render/EngineEvent.h"

#include <cstddef>

namespace zeq
{

// A note event (144 or 128) carries a fractional key offset in semitones, a float at byte 76:
// 0 for every note as it arrives, set by a re-tuned note and rewritten by a gliding voice. Keys
// read with it follow both.
inline constexpr std::size_t noteKeyOffsetByte = 76;

inline float noteKeyOffset(const EngineEvent& note) noexcept
{
    return note.readAt<float>(noteKeyOffsetByte);
}

inline void setNoteKeyOffset(EngineEvent& note, float semitones) noexcept
{
    note.writeAt(noteKeyOffsetByte, semitones);
}

} // namespace zeq
