#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zeqtest
{

// y = x * h in double precision, over the first outLength samples. Zero input samples are skipped,
// so sparse signals against long responses stay cheap.
inline std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h,
                                             std::size_t outLength)
{
    std::vector<double> y(outLength, 0.0);
    for (std::size_t n = 0; n < x.size() && n < outLength; ++n)
    {
        const double v = x[n];
        if (v == 0.0)
            continue;
        const std::size_t m = std::min(h.size(), outLength - n);
        double* out = y.data() + n;
        for (std::size_t k = 0; k < m; ++k)
            out[k] += v * h[k];
    }
    return y;
}

// Largest |a - b| over the largest |b|: the error relative to the signal's peak.
inline double relativeError(const std::vector<float>& a, const std::vector<double>& b)
{
    double peak = 0.0;
    double worst = 0.0;
    for (std::size_t i = 0; i < b.size(); ++i)
    {
        peak = std::max(peak, std::fabs(b[i]));
        const double got = i < a.size() ? a[i] : 0.0;
        worst = std::max(worst, std::fabs(got - b[i]));
    }
    return peak > 0.0 ? worst / peak : worst;
}

} // namespace zeqtest
