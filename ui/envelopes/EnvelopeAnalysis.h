#pragma once

#include <cstddef>
#include <vector>

namespace zeq
{

// One point of an analysed curve: a time (or index) and its value.
struct EnvelopeSample
{
    float time = 0.0f;
    float value = 0.0f;
};

// Thins a curve breadth-first: the first and last points stay, then each range is split at its
// farthest point from the chord while that lies beyond the tolerance and the budget (0: none)
// allows one more point. The result keeps the input order.
std::vector<EnvelopeSample> reducePoints(const std::vector<EnvelopeSample>& points, float tolerance,
                                         std::size_t budget);
// The same for a plain list of values, each at its index.
std::vector<EnvelopeSample> reducePoints(const std::vector<float>& values, float tolerance, std::size_t budget);

} // namespace zeq
