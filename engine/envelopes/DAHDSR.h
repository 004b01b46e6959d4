#pragma once

#include "engine/envelopes/MultiPointEnvelope.h"

namespace zeq
{

// Delay, attack, hold, decay, sustain and release over five points: the sustain is a loop on
// point 3 held until the key's release, which jumps to point 4.
class DAHDSR : public MultiPointEnvelope
{
public:
    static constexpr std::uint32_t sustainPoint = 3;
    static constexpr std::uint32_t releasePoint = 4;

    explicit DAHDSR(const String& elementName = String(""));
    ~DAHDSR() override;

    // The amplitude envelope of a new sound: a bowed attack, exponential-like decay and release,
    // and most of the velocity range.
    static DAHDSR* createDefault(const String& name);

    // With the hold the sustain level lasts until the release; without it the envelope plays
    // straight through its points.
    void setSustainHold(bool on);
    bool getSustainHold() const;

    unsigned toParameterId(unsigned index) const override;

    static unsigned delayTimeId();
    static unsigned releaseTimeId();
    static unsigned releaseCurveId();
    static unsigned sustainLevelId();
};

} // namespace zeq
