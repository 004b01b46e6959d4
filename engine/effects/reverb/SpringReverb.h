#pragma once

#include "engine/effects/reverb/ModeBankReverb.h"

#include <cstdint>

namespace zeq
{

// A spring reverb of up to 512 decaying modes per channel placed by the dispersion law
// Cutoff x sin(k d), d = 1 / (Delay x Cutoff): the low modes lie about 1/Delay apart, which
// repeats the sound like an echo, and crowd together towards the cutoff (the spring's chirp). All
// modes share one decay; their signs alternate from -g at k = 1 and the gains fall towards the
// cutoff. Channels 0 and 1 run through identical modes independently; further channels pass
// untouched. All wet: no dry signal, no mix.
class SpringReverb : public ModeBankReverb
{
public:
    static constexpr std::uint32_t maxModes = 512;

    class State : public ModeBankStateOf<State>
    {
    public:
        using ModeBankStateOf::ModeBankStateOf;

        // Places every mode from the values (the ringing states stay). Skipped when the values,
        // the rate and the channel count are those of the last update.
        void updateModes() noexcept override;
        // The mode count the values give (Delay in ms, Cutoff in Hz), at most maxModes.
        static std::uint32_t modeCount(float delay, float cutoff) noexcept;
        // The values of this class a clone takes.
        void restartValuesOf(const State& from) noexcept
        {
            delay = from.delay;
            cutoff = from.cutoff;
        }

        float delay = 52.0f;
        float cutoff = 3600.0f;
    };

    explicit SpringReverb(const String& name = String(""));
    ~SpringReverb() override;

    static unsigned decayId();
    static unsigned delayId();
    static unsigned cutoffId();

    unsigned toParameterId(unsigned index) const override;
};

} // namespace zeq
