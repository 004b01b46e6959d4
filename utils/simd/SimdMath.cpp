#include "utils/simd/SimdMath.h"

#include "utils/simd/SimdBatch.h"

namespace zeq::simd
{

double tanh(double x) noexcept
{
    return tanhLanes<BaselineArch>(Doubles<BaselineArch>(x)).get(0);
}

} // namespace zeq::simd
