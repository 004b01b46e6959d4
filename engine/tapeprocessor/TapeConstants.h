#pragma once

namespace zeq
{

// The base delay of the tape processors that keep their dry signal in step with the tape's main
// head: the latency their products report (single-precision constants).
inline constexpr float tapeNormalBaseDelay = 0.06f;
inline constexpr float tapeLowLatencyBaseDelay = 0.01f;

// Older files kept the magnetic resistance ("Hysteresis") on a scale of their own: x there is
// (2x + 1) / 3 now, held to 0..1.
float tapeLegacyHysteresis(float x) noexcept;

} // namespace zeq
