/*
 * Places the modes of a resonator bank from five parameters; the base class runs the audio through
 * them. Each update first brings the values into range and compares them with those of the last
 * placement, and only a difference leads to new coefficients. Frequencies come from a freshly
 * seeded generator, so equal values give equal modes.
 */
#include "engine/effects/reverb/ModalVerb.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/processing/modulation/SourceGenerators.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

using State = ModalVerb::State;
using modebank::held;
using modebank::pi;

// All zero until the table is registered, so any code reading them directly needs
// registerParameterTables to have run.
struct Ids
{
    unsigned decay = 0, decayHigh = 0, freqMin = 0, freqMax = 0, modalDensity = 0;
} ids;

// The bounds and defaults here are repeated as limits and fallbacks in updateModes, so a change
// has to be made in both places.
void registerModalVerbTable()
{
    ids.decay = modebank::registerLogFloat("Decay", "Decay", 1.0f, 0.1f, 20.0f, Seconds);
    ids.decayHigh = modebank::registerLogFloat("DecayHigh", "Decay High", 0.5f, 0.1f, 10.0f, NoUnit);
    ids.freqMin = modebank::registerLogFloat("FreqMin", "Min Freq", 20.0f, 10.0f, 20000.0f, Hertz);
    ids.freqMax = modebank::registerLogFloat("FreqMax", "Max Freq", 20000.0f, 10.0f, 20000.0f, Hertz);
    ids.modalDensity = modebank::registerLogFloat("ModalDensity", "Modal Density", 0.1f, 0.01f, 0.1f, Hertz);
}

} // namespace

ZEQ_PARAMETER_TABLE(ModalVerb, &registerModalVerbTable);

// ----- state -------------------------------------------------------------------------------------------

std::uint32_t State::modeCount(float freqMin, float freqMax, float density) noexcept
{
    const float hi = std::max(freqMin, freqMax);
    float lo = std::min(freqMin, freqMax);
    // Equal or nearly equal limits are widened to 0.1 percent of the upper one. Both at 20000 Hz
    // leave about 20 Hz, which at density 0.1 makes 2 modes; both at 1000 Hz leave 1 Hz and make
    // none.
    if ((hi - lo) / hi < 0.001f)
        lo = 0.999f * hi;
    const float wanted = std::floor((hi - lo) * density);
    // The limit is applied before the cast: the defaults ask for 1998 modes and get 1024. NaN
    // fails the comparison and gives 0.
    return wanted > 0.0f ? static_cast<std::uint32_t>(std::min(wanted, static_cast<float>(ModalVerb::maxModes))) : 0u;
}

void State::updateModes() noexcept
{
    const float fs = getSampleRate();
    const unsigned processed = processedChannels();
    const float t60 = held(decay, 0.1f, 20.0f, 1.0f);
    const float tilt = held(decayHigh, 0.1f, 10.0f, 0.5f);
    const float fMin = held(freqMin, 10.0f, 20000.0f, 20.0f);
    const float fMax = held(freqMax, 10.0f, 20000.0f, 20000.0f);
    const float density = held(modalDensity, 0.01f, 0.1f, 0.1f);
    // The key is built from the held values, so moving a parameter further outside its range
    // causes no new placement. Rate and channel count belong to it because the coefficients and
    // the channels retuned depend on them.
    const std::array<float, 7> key{t60, tilt, fMin, fMax, density, fs, static_cast<float>(processed)};
    if (placedFor(key))
        return;

    const std::uint32_t n = modeCount(fMin, fMax, density);
    banks.setCount(n);
    if (n == 0 || !(fs > 0.0f))
        return;
    // Must widen the range just as modeCount does, or the count would no longer match the band it
    // is spread over.
    const float hi = std::max(fMin, fMax);
    float lo = std::min(fMin, fMax);
    if ((hi - lo) / hi < 0.001f)
        lo = 0.999f * hi;
    // Frequencies are in cycles per sample from here on, which is why 2 pi v is the angle per
    // sample and v * rate is hertz again.
    const float low = lo / fs;
    const float high = hi / fs;
    const double span = static_cast<double>(high) - static_cast<double>(low);
    const double gain = 1.0 / static_cast<double>(n);
    const double rate = static_cast<double>(fs);
    // One draw per mode in a fixed order gives mode j the same relative position every time, so a
    // moved limit shifts it instead of reshuffling the bank. An extra draw in the loop would
    // change every later mode.
    MersenneTwister generator(5489u);
    for (std::uint32_t j = 0; j < n; ++j)
    {
        const double u = generator.nextDouble();
        const double v = static_cast<double>(low) + u * span;
        // With a tilt of 0.5, a 20000 Hz mode gets the factor 0.5^0.1, so a decay of 1 s becomes
        // about 0.933 s.
        const double t = static_cast<double>(t60) * std::pow(static_cast<double>(tilt), v * rate / 200000.0);
        // The radius reaches 10^-3, or -60 dB, after t * rate samples: 1 s at 48000 Hz gives about
        // 0.999856.
        const double r = std::pow(10.0, -3.0 / (t * rate));
        // A mode moved while it rings rings on where it stood.
        banks.retuneMode(j, BiquadCoeffs::makeModeResonator(2.0 * pi * v, gain, r, 0.0), processed);
    }
}

// ----- element -----------------------------------------------------------------------------------------

#define ZEQ_ID_ACCESSOR(name, field)                                                                         \
    unsigned ModalVerb::name()                                                                               \
    {                                                                                                        \
        registerParameterTables();                                                                           \
        return ids.field;                                                                                    \
    }
ZEQ_ID_ACCESSOR(decayId, decay)
ZEQ_ID_ACCESSOR(decayHighId, decayHigh)
ZEQ_ID_ACCESSOR(freqMinId, freqMin)
ZEQ_ID_ACCESSOR(freqMaxId, freqMax)
ZEQ_ID_ACCESSOR(modalDensityId, modalDensity)
#undef ZEQ_ID_ACCESSOR

ModalVerb::ModalVerb(const String& name) : ModeBankReverb(String("ModalVerb"), name)
{
    // Has to come before the bindings, which read the ids directly.
    registerParameterTables();
    setDisplayType(String("Modal Verb"));
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<float, &State::decay>(*this, ids.decay),
        bindStateField<State, float, &State::decayHigh>(*this, ids.decayHigh),
        bindStateField<State, float, &State::freqMin>(*this, ids.freqMin),
        bindStateField<State, float, &State::freqMax>(*this, ids.freqMax),
        bindStateField<State, float, &State::modalDensity>(*this, ids.modalDensity)};
    registerParameters(String("ModalVerb"), &floats, nullptr, nullptr, nullptr);
}

ModalVerb::~ModalVerb()
{
    emitDestroyed();
}

unsigned ModalVerb::toParameterId(unsigned index) const
{
    const unsigned list[] = {ids.decay, ids.decayHigh, ids.freqMin, ids.freqMax, ids.modalDensity};
    return mapGenericAlias(index, list);
}

} // namespace zeq
