#include "engine/tapeprocessor/TapeValueTexts.h"

#include "engine/tape/NoiseReduction.h"

namespace zeq
{

String noiseReductionTypeText(int value)
{
    return String(noiseReductionTypeName(value));
}

double tapeWowDepthCents(float depth, float wowRate, float baseDelay) noexcept
{
    // A sine delay modulation of amplitude A at f Hz bends the pitch by 2 pi f A; in cents x 1200 / ln 2.
    return static_cast<double>(baseDelay) * static_cast<double>(wowRate) *
           (0.3 * static_cast<double>(depth) * 10877.664340385265);
}

String tapeWowDepthText(float depth, double cents, int percentDecimals, const char* centsUnit)
{
    return String::numberFloat(100.0f * depth, percentDecimals) + String("%") + String(" (\xE2\x89\x88 ") +
           String::numberFloat(static_cast<float>(cents), 0) + String(" ") + String(centsUnit) + String(")");
}

} // namespace zeq
