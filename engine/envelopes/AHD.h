#pragma once

#include "engine/envelopes/MultiPointEnvelope.h"

namespace zeq
{

// Attack, hold and decay: three points whose times and curves carry names of their own.
class AHD : public MultiPointEnvelope
{
public:
    explicit AHD(const String& elementName = String(""));
    ~AHD() override;

    unsigned toParameterId(unsigned index) const override;

    static unsigned attackTimeId();
    static unsigned attackCurveId();
    static unsigned holdTimeId();
    static unsigned decayTimeId();
    static unsigned decayCurveId();
};

} // namespace zeq
