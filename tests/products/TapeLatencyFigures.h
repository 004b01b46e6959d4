#pragma once

// The latency figures of the tape products, by the rule of each product's record.

#include "host/tapeproduct/TapeProductRecord.h"

namespace taperecord
{

// The latency of the dry path at a rate, with the defaults and in low latency.
struct LatencyFigures
{
    double rate;
    int normal;
    int low;
};
inline constexpr LatencyFigures dryPathLatencies[] = {
    {44100.0, 2646, 441}, {48000.0, 2880, 480}, {96000.0, 5760, 960}, {22050.0, 1323, 220}};

// The rates the figures hold at.
inline constexpr double latencyRates[] = {44100.0, 48000.0, 96000.0, 22050.0};

// The latency a product reports by its rule at a rate, with its defaults or in low latency; -1 at
// a rate the figures do not hold.
inline int latencyOf(const zeq::TapeProductRecord& record, double rate, bool low)
{
    if (record.latency == zeq::TapeLatencyRule::none)
        return 0;
    for (const LatencyFigures& f : dryPathLatencies)
        if (f.rate == rate)
            return low ? f.low : f.normal;
    return -1;
}

} // namespace taperecord
