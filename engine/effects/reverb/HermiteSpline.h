#pragma once

#include "utils/render/StateVector.h"

#include <cstddef>
#include <vector>

namespace zeq
{

// A cubic Hermite curve through points at x = 0, 1, ..., n - 1. With the monotone flag the
// tangents are limited so that the curve never overshoots between two points.
class HermiteSpline
{
public:
    HermiteSpline(std::size_t n, bool monotone);
    HermiteSpline(const HermiteSpline& other) = default;
    // A copy of other whose points are in the arena (a render clone's), the heap when null.
    HermiteSpline(const HermiteSpline& other, ScratchArena* arena);
    // Takes other's points without allocating; false when the sizes differ.
    bool assignFrom(const HermiteSpline& other) noexcept;

    std::size_t size() const noexcept { return values.size(); }
    float value(std::size_t k) const noexcept { return values[k]; }
    float tangent(std::size_t k) const noexcept { return tangents[k]; }
    void setValue(std::size_t k, float v) noexcept { values[k] = v; }

    void updateTangents();
    // x within 0 .. n - 1.
    float evaluate(float x) const noexcept;

private:
    StateVector<float> values;
    StateVector<float> tangents;
    bool monotone;
};

} // namespace zeq
