#pragma once

// A short fingerprint of a planar render, kept in a test to show that later code renders the same
// audio: per channel a spread of single samples and the RMS of consecutive stretches. With
// ZEQ_PRINT_RENDER_DIGEST set in the environment a test prints the digest it computed, ready to
// paste as its reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zeqtest
{

inline constexpr std::size_t digestPoints = 48;

// Per channel: digestPoints samples at scattered positions, then digestPoints stretch RMS values.
inline std::vector<double> renderDigest(const std::vector<std::vector<float>>& audio)
{
    std::vector<double> digest;
    for (const std::vector<float>& channel : audio)
    {
        const std::size_t frames = channel.size();
        for (std::size_t i = 0; i < digestPoints; ++i)
            digest.push_back(frames == 0 ? 0.0 : static_cast<double>(channel[(i * 7919u + 13u) % frames]));
        const std::size_t stretch = std::max<std::size_t>(1, frames / digestPoints);
        for (std::size_t i = 0; i < digestPoints; ++i)
        {
            double sum = 0.0;
            for (std::size_t k = i * stretch; k < (i + 1) * stretch && k < frames; ++k)
                sum += static_cast<double>(channel[k]) * static_cast<double>(channel[k]);
            digest.push_back(std::sqrt(sum / static_cast<double>(stretch)));
        }
    }
    return digest;
}

// FNV-1a of every sample's bits, channel after channel: a render pinned to the bit.
inline std::uint64_t renderBitsHash(const std::vector<std::vector<float>>& audio)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const std::vector<float>& channel : audio)
        for (float x : channel)
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &x, sizeof bits);
            for (int i = 0; i < 4; ++i)
            {
                h ^= (bits >> (8 * i)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

// The sum of every sample's square: finite and above 0 for a render that sounds.
inline double renderEnergy(const std::vector<std::vector<float>>& audio)
{
    double energy = 0.0;
    for (const std::vector<float>& channel : audio)
        for (float x : channel)
            energy += double(x) * x;
    return energy;
}

inline void printDigestIfAsked(const char* name, const std::vector<double>& digest)
{
    if (std::getenv("ZEQ_PRINT_RENDER_DIGEST") == nullptr)
        return;
    std::string text = std::string("const std::vector<double> ") + name + " = {";
    char number[40];
    for (std::size_t i = 0; i < digest.size(); ++i)
    {
        std::snprintf(number, sizeof number, "%s%.17g", i % 4 == 0 ? "\n    " : " ", digest[i]);
        text += number;
        if (i + 1 < digest.size())
            text += ",";
    }
    text += "};\n";
    std::fputs(text.c_str(), stdout);
}

// Every value of the digest within tolerance x the largest magnitude of the reference.
inline void expectSameDigest(const std::vector<double>& reference, const std::vector<double>& digest,
                             double tolerance)
{
    ASSERT_EQ(reference.size(), digest.size());
    double peak = 0.0;
    for (double v : reference)
        peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.0);
    for (std::size_t i = 0; i < reference.size(); ++i)
        EXPECT_NEAR(digest[i], reference[i], tolerance * peak) << "digest value " << i;
}

} // namespace zeqtest
