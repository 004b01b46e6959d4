#pragma once

#include <cmath>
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

// Reproducible noise decaying by 60 dB over its length: an impulse response's stand-in.
inline std::vector<float> decayingNoise(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    const double k = 6.9 / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(d(rng) * std::exp(-k * static_cast<double>(i)));
    return v;
}

} // namespace zeqtest
