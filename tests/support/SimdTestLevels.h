#pragma once

#include "utils/simd/SimdLevel.h"

#include <cmath>
#include <vector>

namespace zeqtest
{

// The vector levels this processor runs, narrowest first.
inline std::vector<zeq::SimdLevel> vectorLevels()
{
    std::vector<zeq::SimdLevel> levels{zeq::SimdLevel::Baseline};
    if (zeq::supportedSimdLevel() == zeq::SimdLevel::Avx2)
        levels.push_back(zeq::SimdLevel::Avx2);
    return levels;
}

// Energy of the difference relative to the energy of the reference, in dB (-400 when equal).
template <typename T> double residualDb(const std::vector<T>& reference, const std::vector<T>& other)
{
    double signal = 0.0;
    double error = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i)
    {
        signal += static_cast<double>(reference[i]) * static_cast<double>(reference[i]);
        const double d = static_cast<double>(reference[i]) - static_cast<double>(other[i]);
        error += d * d;
    }
    return error == 0.0 ? -400.0 : 10.0 * std::log10(error / signal);
}

} // namespace zeqtest
