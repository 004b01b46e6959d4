/*
 * Builds the texts shown for parameter values. For wow depth, the element version collects the
 * rate and base delay, tapeWowDepthCents turns them into a pitch deviation, and tapeWowDepthText
 * prints that beside the percentage. No state is kept between calls.
 */
#include "engine/tapeprocessor/TapeValueTexts.h"

#include "engine/elements/Element.h"
#include "engine/tape/NoiseReduction.h"
#include "engine/tapeprocessor/TapeProcessorData.h"

namespace zeq
{

String tapeChoiceText(int value, std::initializer_list<const char*> texts)
{
    if (value < 0 || static_cast<std::size_t>(value) >= texts.size())
        return String("");
    return String(texts.begin()[value]);
}

String noiseReductionTypeText(int value)
{
    return String(noiseReductionTypeName(value));
}

// The amplitude A is baseDelay x 0.3 x depth. Depth 0.5 at 0.1 Hz with a delay of 0.6 s gives
// 0.009 x 10877.66, about 98 cents.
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

String tapeElementWowDepthText(const ParameterOwner* owner, float depth, unsigned wowRateId,
                               float fallbackDelay, int percentDecimals, const char* centsUnit)
{
    // These values stand unless the casts below succeed; a null owner fails the first cast and
    // keeps the rate.
    float rate = 0.1f;
    float baseDelay = fallbackDelay;
    if (const auto* element = dynamic_cast<const Element*>(owner))
        rate = element->getFloatParameter(wowRateId);
    // Unlike the cast, the call on owner needs this null check. A state of another type keeps
    // fallbackDelay.
    if (owner != nullptr)
        if (const auto* state = dynamic_cast<const TapeProcessorData*>(owner->getSharedState()))
            baseDelay = state->baseDelayNow();
    return tapeWowDepthText(depth, tapeWowDepthCents(depth, rate, baseDelay), percentDecimals, centsUnit);
}

} // namespace zeq
