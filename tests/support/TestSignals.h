#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace zeqtest
{

// Reproducible white noise in -1..1 for filter and transform checks.
inline std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(gen);
    return v;
}

} // namespace zeqtest
