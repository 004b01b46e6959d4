#pragma once

#include "engine/effectframe/ParallelFX.h"

#include <cstdint>

namespace zeq
{

// Three resonant bands side by side ("Low", "Mid", "High"), each a BiquadFilter followed by a
// Gain, summed with no dry signal. It has no DSP of its own: the parallel frame runs the
// chains, and its twelve parameters reach the inner elements through links. A new element's
// filters are band-passes at 1000 Hz with no resonance; its parameter defaults (150, 500 and
// 2000 Hz, Q 0.5, low-pass) apply where a parameter is set to its default, as from XML that
// lacks the attribute.
class PolyMoogResonator : public ParallelFX
{
public:
    static constexpr int bandCount = 3;

    explicit PolyMoogResonator(const String& name = String(""));
    ~PolyMoogResonator() override;

    // Registry ids of band k's (0..2) "Gain%1", "Freq%1", "Q%1" and "Mode%1".
    static unsigned gainId(int band);
    static unsigned freqId(int band);
    static unsigned qId(int band);
    static unsigned modeId(int band);

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
};

} // namespace zeq
