#pragma once

namespace zeq
{

// The response curve of velocity, key and controller mappings: x held to 0..1 and raised to
// k = -log2((1 - curve) / 2), so curve 0 is linear, curves towards 1 bend up and towards -1
// bend down; the result spans lo..hi. When lo = -hi the curve acts on the bipolar form 2x - 1
// (its sign kept, its magnitude curved). The curve is held to -1 .. 0.9999, where k stays
// finite; a NaN x counts as 0.
float applyCurve(float x, float curve, float lo, float hi);

} // namespace zeq
