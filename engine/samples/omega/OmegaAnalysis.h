#pragma once

#include "engine/samples/omega/OmegaSampleInfo.h"

#include <cstdint>

namespace zeq::iZOmega
{

// Frame sizes of an analysis, derived from the window setting and the rate.
struct AnalysisGeometry
{
    std::uint32_t frameMillis = 0;
    std::uint32_t frameLength = 0;   // L
    std::uint32_t hop = 0;           // L / 6
    std::uint32_t frameCount = 0;    // at least 2
    std::uint32_t minPeriod = 0;
    std::uint32_t maxPeriod = 0;
    std::uint32_t window = 0;        // 4 x the longest period
    std::uint32_t fftSize = 0;       // for the autocorrelation
    std::uint32_t onsetFftSize = 0;  // onset hop is half of it
    bool valid = false;              // false when the rate leaves no whole hop
};

AnalysisGeometry analysisGeometry(double rate, std::uint32_t frames, const AnalysisSettings& settings);

// Fills periods, voicing classes, levels and the onset curve of a record whose source and
// settings are set. False when the geometry is not valid (the record is left empty).
bool runAnalysis(SampleInfo& record, double rate, std::uint32_t classes);

} // namespace zeq::iZOmega
