// The room's loops for AVX2: eight lanes.

#include "engine/effects/reverb/BoxVerbLoopLanes.h"

namespace zeq::boxverb
{

const Loops loopsAvx2 = loopsOf<xsimd::avx2>(&linearReadRunAvx2);

} // namespace zeq::boxverb
