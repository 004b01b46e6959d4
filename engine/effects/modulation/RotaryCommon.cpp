/*
 * Holds the parts two rotary speaker models share: rotor geometry, parameter descriptions, the
 * horn and drum signal path, and the frame around a block. A model's state first sets up its path
 * with prepareRotorPath; to be reused it copies values with restartRotaryValuesFrom and then calls
 * restartRotorPath, which works on the line already made. RotaryModel::process checks the block,
 * marks the arena and hands over to the model's own render.
 */
#include "engine/effects/modulation/RotaryCommon.h"

#include "engine/effects/EffectConventions.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zeq
{

namespace rotary
{

// A quarter turn takes (0, y, 1) to (-1, y, 0); y is left as it is.
void rotate(Vec3& d, double a)
{
    const double c = std::cos(a), s = std::sin(a);
    const double x = c * d.x - s * d.z;
    const double z = c * d.z + s * d.x;
    // Scaling x and z back to length one keeps rounding from building up over many small turns. A
    // direction with no horizontal part is left unscaled, which avoids a division by zero.
    const double h = std::hypot(x, z);
    if (h > 0.0)
    {
        d.x = x / h;
        d.z = z / h;
    }
}

void loadTaps(std::shared_ptr<FIRFilter>& filter, RotaryResponse response, int rate)
{
    const RotaryResponseTaps t = rotaryResponseTaps(response, rate);
    // At a rate the table lacks, the filter keeps the taps it had.
    if (t.taps != nullptr && filter)
        filter->setTaps(t.taps, t.count);
}

ParameterDescription<int> namedList(const char* name, const char* display, int value,
                                    std::initializer_list<const char*> names, bool listStyle)
{
    ParameterDescription<int> d = makeNamedListDescription(name, value, names);
    // The formatter outlives this call, so it needs its own strings rather than the initializer
    // list.
    std::vector<String> texts(names.begin(), names.end());
    d.formatter = [texts](const ParameterOwner*, int v)
    {
        return v >= 0 && v < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(v)] : String("");
    };
    if (!listStyle)
        d.displayOption = 0;
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

ParameterDescription<bool> boolParam(const char* name, const char* display, bool value)
{
    ParameterDescription<bool> d(String(name), value);
    if (display != nullptr)
        d.displayName = String(display);
    return d;
}

} // namespace rotary

void RotaryState::prepareRotorPath(float sampleRate, float drumHighPassHz)
{
    hornLine.line.resize(128, static_cast<std::uint32_t>(sampleRate), arena);
    hornLine.line.setInterpolation(DelayLine::Linear);
    constexpr double q = 0.7071067690849304;
    // Cutoffs are given as a fraction of the sample rate: 800 Hz at 48000 is about 0.0167.
    crossoverLowPass.setCoefficients(BiquadCoeffs::makeLowPass(800.0f / sampleRate, q));
    drumHighPassFilter.setCoefficients(BiquadCoeffs::makeHighPass(drumHighPassHz / sampleRate, q));
}

// The arena pointer and the horn's line stay this state's own. A field added to the class must be
// added here too, or a restarted state keeps its old value.
void RotaryState::restartRotaryValuesFrom(const RotaryState& other) noexcept
{
    restartValuesFrom(other);
    tremoloSpeed = other.tremoloSpeed;
    choraleSpeed = other.choraleSpeed;
    speedMode = other.speedMode;
    micDistance = other.micDistance;
    drive = other.drive;
    radius = other.radius;
    order = other.order;
    cabinet = other.cabinet;
    reflection = other.reflection;
    boxReverb = other.boxReverb;
    drumVolume = other.drumVolume;
    hornVolume = other.hornVolume;
    drumHighPass = other.drumHighPass;
    hornSpeed = other.hornSpeed;
    drumSpeed = other.drumSpeed;
    hornDirection = other.hornDirection;
    drumDirection = other.drumDirection;
    microphones[0] = other.microphones[0];
    microphones[1] = other.microphones[1];
    crossoverLowPass = other.crossoverLowPass;
    drumHighPassFilter = other.drumHighPassFilter;
}

// Call after restartRotaryValuesFrom, whose filter copies would overwrite these coefficients. The
// settings must match those in prepareRotorPath.
void RotaryState::restartRotorPath(float sampleRate, float drumHighPassHz) noexcept
{
    hornLine.line.restart();
    hornLine.line.setInterpolation(DelayLine::Linear);
    constexpr double q = 0.7071067690849304;
    crossoverLowPass.setCoefficients(BiquadCoeffs::makeLowPass(800.0f / sampleRate, q));
    drumHighPassFilter.setCoefficients(BiquadCoeffs::makeHighPass(drumHighPassHz / sampleRate, q));
}

void RotaryState::resetRotorPath()
{
    hornLine.line.clear();
    crossoverLowPass.reset();
    drumHighPassFilter.reset();
}

unsigned RotaryModel::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, localOrder);
}

std::int32_t RotaryModel::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void RotaryModel::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                          float** channels, bool&)
{
    const unsigned nch = std::min(getChannelCount(), 2u);
    const float fs = state.getSampleRate();
    // Written as a negation so that a NaN rate is turned away too.
    if (nch == 0 || channels == nullptr || frames == 0 || !(fs > 0.0f))
        return;
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    render(arena, state, frames, channels, nch, fs);
}

} // namespace zeq
