#pragma once

#include "engine/effects/reverb/ModeBankReverb.h"

#include <cstdint>

namespace zeq
{

// A reverb of up to 1024 exponentially decaying modes per channel, spread pseudo-randomly (the
// same way every time: the generator is seeded afresh on every update) between "FreqMin" and
// "FreqMax", all of gain 1/N and phase 0, each decaying over "Decay" x "DecayHigh"^(f / 200 kHz).
// Channels 0 and 1 run through identical modes independently; further channels pass untouched.
// All wet: no dry signal, no mix.
class ModalVerb : public ModeBankReverb
{
public:
    static constexpr std::uint32_t maxModes = 1024;

    class State : public ModeBankStateOf<State>
    {
    public:
        using ModeBankStateOf::ModeBankStateOf;

        // Regenerates every mode from the values (the ringing states stay). Skipped when the
        // values, the rate and the channel count are those of the last update: the seeded
        // result would be the same.
        void updateModes() noexcept override;
        // The mode count the values give, at most maxModes.
        static std::uint32_t modeCount(float freqMin, float freqMax, float density) noexcept;
        // The values of this class a clone takes.
        void restartValuesOf(const State& from) noexcept
        {
            freqMin = from.freqMin;
            freqMax = from.freqMax;
            modalDensity = from.modalDensity;
            decayHigh = from.decayHigh;
        }

        float freqMin = 20.0f;
        float freqMax = 20000.0f;
        float modalDensity = 0.1f;
        float decayHigh = 0.5f;
    };

    explicit ModalVerb(const String& name = String(""));
    ~ModalVerb() override;

    static unsigned decayId();
    static unsigned decayHighId();
    static unsigned freqMinId();
    static unsigned freqMaxId();
    static unsigned modalDensityId();

    unsigned toParameterId(unsigned index) const override;
};

} // namespace zeq
