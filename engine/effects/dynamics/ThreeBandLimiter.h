#pragma once

#include "engine/effectframe/ThreeBandFX.h"

#include <array>

namespace zeq
{

class BrickwallLimiter;

// "3 Band Limiter": the input split into a low, a mid and a high band, each limited by a studio
// limiter of its own, and summed again. Each band's Threshold, Margin, Release and Mix are the
// element's own parameters "Threshold%1" .. "Mix%1" (band 0 low, 1 mid, 2 high).
class ThreeBandLimiter : public ThreeBandFX
{
public:
    enum BandParameter
    {
        Threshold,
        Margin,
        Release,
        Mix
    };

    explicit ThreeBandLimiter(const String& name = String(""));
    ~ThreeBandLimiter() override;

    // Registry id of a band's parameter.
    static unsigned bandParameterId(int band, BandParameter parameter);

    BrickwallLimiter& getLimiter(int band) const;

    unsigned toParameterId(unsigned index) const override;
    // Legacy files (version -1) keep "LimiterThres%1", "LimiterMargin%1" and "LimiterRelease%1".
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;

private:
    std::array<BrickwallLimiter*, 3> limiters{};
};

} // namespace zeq
