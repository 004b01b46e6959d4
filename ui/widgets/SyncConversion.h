#pragma once

#include "engine/parameters/ParameterDescription.h"

namespace zeq
{

// What a time or rate shows when its element starts or stops following the host tempo: a time
// in seconds or milliseconds, or the length of one cycle of a rate, becomes the note value it
// comes closest to (in beats), and a note value becomes the time or rate it lasts at the tempo,
// kept within the description's range. Single precision throughout, with the constants
// 1/60 and 60 as single-precision values; other units keep the value.
float convertForSyncChange(const ParameterDescription<float>& description, float value, float tempo,
                           bool syncOn) noexcept;

// The tempo the widgets convert with when the engine gives none.
constexpr float defaultWidgetTempo = 120.0f;

} // namespace zeq
