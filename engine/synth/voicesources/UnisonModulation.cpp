/*
 * Maps a voice's index and stack size to a fixed position, computed afresh at each render without
 * stored state.
 */
#include "engine/synth/voicesources/UnisonModulation.h"

#include "engine/synth/VoiceContext.h"

namespace zeq
{

UnisonModulation::UnisonModulation(bool bipolar)
    : VoiceValueSource(String("UnisonModulation"), String(bipolar ? "@Unison" : "@UnipolarUnison"),
                       bipolar ? Bipolar : Unipolar)
{
}

float UnisonModulation::spread(unsigned i, unsigned n, bool bipolar) noexcept
{
    // Stacks of 0 and 1 have no spread (and nothing to divide by).
    if (n <= 1)
        return 0.0f;
    // Three voices give 0, 0.5 and 1.
    if (!bipolar)
        return static_cast<float>(i) / static_cast<float>(n - 1);
    // Odd stacks keep index 0 in the centre: five voices give 0, 0.5, -0.5, 1, -1.
    if ((n & 1) != 0)
    {
        if (i == 0)
            return 0.0f;
        const float v = static_cast<float>((i - 1) / 2 + 1) / static_cast<float>((n - 1) / 2);
        return (i & 1) == 0 ? -v : v;
    }
    // Even stacks have no centre voice, so pairs start at index 0: four voices give 0.5, -0.5, 1,
    // -1.
    const float v = static_cast<float>(i / 2 + 1) / static_cast<float>(n / 2);
    return (i & 1) != 0 ? -v : v;
}

float UnisonModulation::voiceValue(const VoiceContext& voice, const ControlSignalSourceState&) const
{
    return spread(static_cast<unsigned>(voice.getVoiceIndex()), static_cast<unsigned>(voice.getStackSize()),
                  isBipolar());
}

} // namespace zeq
