#include "ui/envelopes/EnvelopeAnalysis.h"

#include <cmath>
#include <deque>
#include <utility>

namespace zeq
{

std::vector<EnvelopeSample> reducePoints(const std::vector<EnvelopeSample>& points, float tolerance,
                                         std::size_t budget)
{
    const std::size_t n = points.size();
    if (n == 0)
        return {};
    if (n == 1)
        return points;
    std::vector<bool> keep(n, false);
    keep.front() = keep.back() = true;
    std::size_t kept = 2;
    std::deque<std::pair<std::size_t, std::size_t>> ranges{{0, n - 1}};
    while (!ranges.empty())
    {
        const auto [a, b] = ranges.front();
        ranges.pop_front();
        if (b <= a + 1)
            continue;
        const double xa = points[a].time, ya = points[a].value;
        const double xb = points[b].time, yb = points[b].value;
        const double chord = std::sqrt((yb - ya) * (yb - ya) + (xb - xa) * (xb - xa));
        double farthest = -1.0;
        std::size_t m = a + 1;
        for (std::size_t j = a + 1; j < b; ++j)
        {
            const double xj = points[j].time, yj = points[j].value;
            const double cross = std::abs((ya - yj) * (xb - xa) - (xa - xj) * (yb - ya));
            // A chord of length 0 (both ends in one place): the distance to that place.
            const double d = chord > 0.0 ? cross / chord : std::sqrt((yj - ya) * (yj - ya) + (xj - xa) * (xj - xa));
            if (d > farthest)
            {
                farthest = d;
                m = j;
            }
        }
        const bool budgetAllows = budget == 0 || (budget > 1 && kept < budget);
        if (farthest > static_cast<double>(tolerance) && budgetAllows)
        {
            keep[m] = true;
            ++kept;
            ranges.emplace_back(a, m);
            ranges.emplace_back(m, b);
        }
    }
    std::vector<EnvelopeSample> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i])
            out.push_back(points[i]);
    return out;
}

std::vector<EnvelopeSample> reducePoints(const std::vector<float>& values, float tolerance, std::size_t budget)
{
    std::vector<EnvelopeSample> points;
    points.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        points.push_back(EnvelopeSample{static_cast<float>(i), values[i]});
    return reducePoints(points, tolerance, budget);
}

} // namespace zeq
