/*
 * Turns three parameters, Decay, Delay and Cutoff, into the settings of a bank of decaying
 * resonators. The parameter table fills the ids, the constructor binds them to fields of the
 * state, and updateModes reads those fields to place the modes. The placement depends on the
 * sample rate and the number of processed channels as well, so both belong to the key that decides
 * whether the work can be skipped. The code that runs the bank over audio lies in the base class.
 */
#include "engine/effects/reverb/SpringReverb.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

using State = SpringReverb::State;
using modebank::held;
using modebank::pi;

struct Ids
{
    unsigned decay = 0, delay = 0, cutoff = 0;
} ids;

void registerSpringReverbTable()
{
    ids.decay = modebank::registerLogFloat("Decay", "Decay", 1.0f, 0.1f, 20.0f, Seconds);
    ids.delay = modebank::registerLogFloat("Delay", "Delay", 52.0f, 5.0f, 200.0f, Milliseconds);
    ids.cutoff = modebank::registerLogFloat("Cutoff", "Cutoff", 3600.0f, 1000.0f, 5000.0f, Hertz);
}

} // namespace

ZEQ_PARAMETER_TABLE(SpringReverb, &registerSpringReverbTable);

// ----- state -------------------------------------------------------------------------------------------

std::uint32_t State::modeCount(float delay, float cutoff) noexcept
{
    // The step d is in radians, and the count is how many steps fit below pi/2, where the sine
    // peaks; further modes would fold back down in frequency. With 52 ms and 3600 Hz, d is 1/187.2
    // and 294 modes fit. With 200 ms and 5000 Hz, 1570 would fit and the cap gives 512. A zero or
    // NaN product ends in 0 modes.
    const double d = 1.0 / (static_cast<double>(delay) * 0.001 * static_cast<double>(cutoff));
    const double wanted = std::floor((pi / 2.0) / d);
    return wanted > 0.0 ? static_cast<std::uint32_t>(std::min(wanted, static_cast<double>(SpringReverb::maxModes)))
                        : 0u;
}

void State::updateModes() noexcept
{
    const float fs = getSampleRate();
    const unsigned processed = processedChannels();
    // The bounds and defaults given here repeat those of the parameter table, so a changed range
    // has to be changed in both places.
    const float t60 = held(decay, 0.1f, 20.0f, 1.0f);
    const float echo = held(delay, 5.0f, 200.0f, 52.0f);
    const float top = held(cutoff, 1000.0f, 5000.0f, 3600.0f);
    const std::array<float, 5> key{t60, echo, top, fs, static_cast<float>(processed)};
    if (placedFor(key))
        return;

    const std::uint32_t n = modeCount(echo, top);
    banks.setCount(n);
    if (n == 0 || !(fs > 0.0f))
        return;
    const double d = 1.0 / (static_cast<double>(echo) * 0.001 * static_cast<double>(top));
    // The radius falls by a factor of 1000, which is 60 dB, over fs * t60 samples. At 48000 Hz and
    // 1 s it is about 0.999856.
    const double r = std::pow(10.0, -3.0 / static_cast<double>(fs * t60));
    const double wc = 2.0 * pi * static_cast<double>(top) / static_cast<double>(fs);
    const double count = static_cast<double>(n);
    for (std::uint32_t k = 1; k <= n; ++k)
    {
        const double s = std::sin(static_cast<double>(k) * d);
        const double w = s * wc;
        // Dividing by the count keeps the sum of all gains at or below 1. The other factor runs
        // from about 1 for the lowest modes to about 2 near the cutoff, which halves the gain
        // there.
        const double g = 1.0 / ((w / wc + 1.0) * count);
        // A mode moved while it rings rings on where it stood.
        banks.retuneMode(k - 1, BiquadCoeffs::makeModeResonator(w, g, r, static_cast<double>(k) * pi), processed);
    }
}

// ----- element -----------------------------------------------------------------------------------------

#define ZEQ_ID_ACCESSOR(name, field)                                                                         \
    unsigned SpringReverb::name()                                                                            \
    {                                                                                                        \
        registerParameterTables();                                                                           \
        return ids.field;                                                                                    \
    }
ZEQ_ID_ACCESSOR(decayId, decay)
ZEQ_ID_ACCESSOR(delayId, delay)
ZEQ_ID_ACCESSOR(cutoffId, cutoff)
#undef ZEQ_ID_ACCESSOR

SpringReverb::SpringReverb(const String& name) : ModeBankReverb(String("SpringReverb"), name)
{
    registerParameterTables();
    setDisplayType(String("Spring Reverb"));
    setStates(new State(this), new State(this));
    // State inherits decay from its base, so this binding does not name State as the owning class,
    // unlike the two below.
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<float, &State::decay>(*this, ids.decay),
        bindStateField<State, float, &State::delay>(*this, ids.delay),
        bindStateField<State, float, &State::cutoff>(*this, ids.cutoff)};
    registerParameters(String("SpringReverb"), &floats, nullptr, nullptr, nullptr);
}

SpringReverb::~SpringReverb()
{
    emitDestroyed();
}

unsigned SpringReverb::toParameterId(unsigned index) const
{
    const unsigned list[] = {ids.decay, ids.delay, ids.cutoff};
    return mapGenericAlias(index, list);
}

} // namespace zeq
