/*
 * Turns three decibel gains and two normalised transition frequencies into one biquad, which set
 * designs and loads into the running filter.
 */
#include "engine/dsp/filters/ThreeBandToneFilter.h"

#include "engine/dsp/filters/DesignLimits.h"
#include "engine/dsp/filters/FirstOrder.h"

#include <cmath>

namespace zeq
{

namespace
{
// A shelf transition at exactly 0 puts its pole on the unit circle.
constexpr double lowestTransition = 1e-6;
} // namespace

BiquadCoeffs ThreeBandToneFilter::design(const Settings& s)
{
    const double low = std::pow(10.0, 0.05 * static_cast<double>(s.lowGainDb));
    const double mid = std::pow(10.0, 0.05 * static_cast<double>(s.midGainDb));
    const double high = std::pow(10.0, 0.05 * static_cast<double>(s.highGainDb));
    const double f1 = clampDesignFrequency(s.lowFrequency, lowestTransition);
    const double f2 = clampDesignFrequency(s.highFrequency, lowestTransition);
    // Linear gains 2, 1 and 0.5 make shelves of 2 to 1 and 1 to 0.5; dividing by mid keeps it from
    // counting twice above the high transition.
    const OnePoleCoeffs a = OnePoleSection::makeShelf(f1, low, mid);
    const OnePoleCoeffs b = OnePoleSection::makeShelf(f2, 1.0, high / mid);
    return BiquadCoeffs::fromTwoFirstOrder(a, b);
}

void ThreeBandToneFilter::set(const Settings& newSettings)
{
    settings = newSettings;
    // Only coefficients change; the delay states carry on.
    filter.setCoefficients(design(settings));
}

} // namespace zeq
