#include "engine/oscillators/wavetable/WaveTableOscillatorState.h"

#include "engine/elements/StateRestart.h"
#include "engine/oscillators/wavetable/MipMapFactory.h"
#include "engine/oscillators/wavetable/PhaseDistortion.h"
#include "engine/oscillators/wavetable/WaveTableOscillator.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <typeinfo>

namespace zeq
{

namespace
{

// The linear read of one sample of one level of one frame, as MipMap::readLinear reads a span.
inline float readOne(const MipMap& table, std::uint32_t level, std::uint32_t frame, float phase) noexcept
{
    float out;
    table.readLinear(&out, &phase, level, frame, 1);
    return out;
}

float* scratch(ScratchArena& arena, std::uint32_t n)
{
    return static_cast<float*>(arena.allocate(sizeof(float) * std::max<std::uint32_t>(n, 1)));
}

} // namespace

float hardPanSign(std::uint32_t pairs, std::uint32_t j) noexcept
{
    static constexpr float two[] = {-1.0f, 1.0f};
    static constexpr float three[] = {-1.0f, -1.0f, 1.0f};
    static constexpr float four[] = {1.0f, -1.0f, -1.0f, 1.0f};
    switch (pairs)
    {
    case 1:
        return j < 1 ? 1.0f : 0.0f;
    case 2:
        return j < 2 ? two[j] : 0.0f;
    case 3:
        return j < 3 ? three[j] : 0.0f;
    case 4:
        return j < 4 ? four[j] : 0.0f;
    default:
        return 0.0f;
    }
}

// ----- one unison copy ---------------------------------------------------------------------------------

void WaveTableGenerator::setFrequency(float g) noexcept
{
    increment = g;
    if (table == nullptr)
    {
        level = 0;
        return;
    }
    const double b = table->baseIncrement();
    if (!(g > 0.0f) || !(b > 0.0))
    {
        level = 0;
        levelFraction = 0.0f;
        return;
    }
    const double d = std::log2(static_cast<double>(g) / b);
    const double t = static_cast<double>(aliasingTolerance) * 0.5;
    if (fadeLevels)
    {
        const double e = std::clamp(d + 1.0 - t, -64.0, 64.0);
        level = floorIndex(e);
        levelFraction = static_cast<float>(e - level);
    }
    else
    {
        level = static_cast<int>(std::ceil(std::clamp(d - t, -64.0, 64.0)));
        levelFraction = 0.0f;
    }
    if (level < 0)
    {
        level = 0;
        levelFraction = 0.0f;
    }
    // A fundamental between a quarter and half the sample rate would land on the last level,
    // which holds DC alone, and fall silent: it reads the level of the fundamental instead.
    const auto fundamentalOnly = static_cast<int>(table->levelCount()) - 2;
    if (g < 0.5f && fundamentalOnly >= 0 && level > fundamentalOnly)
    {
        level = fundamentalOnly;
        levelFraction = 0.0f;
    }
}

void WaveTableGenerator::setFramePosition(float x) noexcept
{
    if (table == nullptr || table->frameCount() == 0)
        return;
    const auto frames = static_cast<double>(table->frameCount());
    if (fadeFrames)
    {
        const double d = (frames - 1.0) * x;
        frameIndex = floorIndex(d);
        frameFraction = static_cast<float>(d - frameIndex);
    }
    else
    {
        const double d = frames * x;
        frameIndex = std::min(floorIndex(d), static_cast<int>(table->frameCount()) - 1);
        frameFraction = static_cast<float>(d - frameIndex);
    }
}

void WaveTableGenerator::computePhases(float* out, const float* modulation, std::uint32_t n) noexcept
{
    const float p0 = phase;
    const float g = increment;
    for (std::uint32_t k = 0; k < n; ++k)
        out[k] = p0 + static_cast<float>(k) * g;
    if (modulation != nullptr)
        for (std::uint32_t k = 0; k < n; ++k)
        {
            out[k] += modulation[k];
            if (out[k] < 0.0f)
                out[k] -= std::floor(out[k]);
        }
    advancePhase(n);
    // The fractional part; the values are not negative here, so truncation is the floor.
    for (std::uint32_t k = 0; k < n; ++k)
    {
        out[k] -= static_cast<float>(static_cast<std::int32_t>(out[k]));
        // A value a hair below a whole cycle may round up to it.
        if (out[k] >= 1.0f)
            out[k] = 0.0f;
    }
}

void WaveTableGenerator::advancePhase(std::uint32_t n) noexcept
{
    // fmod(x, 1) without the library's loop: the fractional part of a float is exact, and a
    // whole x keeps its sign on the zero, as fmod gives it.
    const float x = phase + static_cast<float>(n) * increment;
    phase = std::copysign(x - std::trunc(x), x);
    if (phase < 0.0f)
        phase += 1.0f;
}

bool WaveTableGenerator::describeSingleRead(wavetablemix::Copy& out) const noexcept
{
    if (table == nullptr || fadeLevels || (fadeFrames && frameFraction != 0.0f))
        return false;
    const auto l = static_cast<std::uint32_t>(std::max(level, 0));
    const auto f = static_cast<std::uint32_t>(std::max(frameIndex, 0));
    const std::uint32_t size = table->levelSize(l, f);
    // A level missing or too short to read is silence, as readLinear gives it.
    constexpr std::uint32_t guards = mipMapGuardFloats;
    out.level = size > guards ? table->level(l, f) : nullptr;
    out.length = size > guards ? static_cast<std::int32_t>(size - guards) : 0;
    out.phase = phase;
    out.increment = increment;
    return true;
}

void WaveTableGenerator::render(float* y, std::uint32_t n, const float* modulation, const float* waveIndex,
                                float offset, const float* amounts, ScratchArena& arena) noexcept
{
    if (table == nullptr || n == 0)
    {
        std::fill(y, y + n, 0.0f);
        return;
    }
    const MipMap& t = *table;
    const int mode = std::clamp(distortionMode, 0, phaseDistortionModeCount - 1);
    float* s = scratch(arena, n);
    computePhases(s, modulation, n);
    // Only the formant window needs the unbent ramp; the other modes bend it in place.
    float* w = s;
    if (mode == PhaseDistortionFormant)
    {
        w = scratch(arena, n);
        std::copy(s, s + n, w);
    }
    if (amounts != nullptr)
        phaseDistortPerFrame[mode](w, amounts, n);
    else
        phaseDistortConstant[mode](w, distortionAmount, n);

    const std::uint32_t levels = t.levelCount();
    const std::uint32_t frames = t.frameCount();
    const auto l = static_cast<std::uint32_t>(std::max(level, 0));
    const std::uint32_t l2 = levels > 0 ? std::min(l + 1, levels - 1) : 0;
    const float a = levelFraction;

    if (waveIndex == nullptr)
    {
        const auto f = static_cast<std::uint32_t>(std::max(frameIndex, 0));
        const std::uint32_t f2 = frames > 0 ? std::min(f + 1, frames - 1) : 0;
        const float b = frameFraction;
        if (fadeLevels && fadeFrames)
        {
            float* r1 = scratch(arena, n);
            float* r2 = scratch(arena, n);
            float* r3 = scratch(arena, n);
            t.readLinear(y, w, l, f, n);
            t.readLinear(r1, w, l2, f, n);
            t.readLinear(r2, w, l, f2, n);
            t.readLinear(r3, w, l2, f2, n);
            for (std::uint32_t k = 0; k < n; ++k)
                y[k] = y[k] * (1.0f - b) * (1.0f - a) + r1[k] * (1.0f - b) * a + r2[k] * b * (1.0f - a) +
                       r3[k] * b * a;
        }
        else if (fadeLevels)
        {
            float* r1 = scratch(arena, n);
            t.readLinear(y, w, l, f, n);
            t.readLinear(r1, w, l2, f, n);
            for (std::uint32_t k = 0; k < n; ++k)
                y[k] = y[k] * (1.0f - a) + r1[k] * a;
        }
        else if (fadeFrames && b != 0.0f)
        {
            float* r2 = scratch(arena, n);
            t.readLinear(y, w, l, f, n);
            t.readLinear(r2, w, l, f2, n);
            for (std::uint32_t k = 0; k < n; ++k)
                y[k] = y[k] * (1.0f - b) + r2[k] * b;
        }
        else
            t.readLinear(y, w, l, f, n);
    }
    else if (frames > 0)
    {
        const auto last = static_cast<int>(frames) - 1;
        for (std::uint32_t k = 0; k < n; ++k)
        {
            const float q = offset + waveIndex[k];
            std::uint32_t f, f2;
            float b = 0.0f;
            if (fadeFrames)
            {
                const double d = static_cast<double>(q) * last;
                f = static_cast<std::uint32_t>(std::clamp(floorIndex(d), 0, last));
                f2 = std::min<std::uint32_t>(f + 1, static_cast<std::uint32_t>(last));
                b = static_cast<float>(d - f);
            }
            else
            {
                const double d = static_cast<double>(q) * frames;
                f = static_cast<std::uint32_t>(std::clamp(floorIndex(d), 0, last));
                f2 = f;
            }
            float v = readOne(t, l, f, w[k]);
            if (fadeLevels)
                v = v * (1.0f - a) + readOne(t, l2, f, w[k]) * a;
            if (b != 0.0f && f2 != f)
            {
                float v2 = readOne(t, l, f2, w[k]);
                if (fadeLevels)
                    v2 = v2 * (1.0f - a) + readOne(t, l2, f2, w[k]) * a;
                v = v * (1.0f - b) + v2 * b;
            }
            y[k] = v;
        }
    }
    else
        std::fill(y, y + n, 0.0f);

    // The formant mode windows the bent cycle by the unbent one, whatever its amount.
    if (mode == PhaseDistortionFormant)
        for (std::uint32_t k = 0; k < n; ++k)
            y[k] = static_cast<float>(y[k] * (1.0 - std::cos(2.0 * std::numbers::pi * s[k])) * 0.5);
}

// ----- the voice state ---------------------------------------------------------------------------------

WaveTableOscillatorState::WaveTableOscillatorState(Element* owner) : OscillatorState(owner)
{
    for (WaveTableGenerator& g : generators)
    {
        g.distortionMode = PhaseDistortionBendPlus;
        g.distortionAmount = 0.0f;
    }
}

WaveTableOscillatorState::WaveTableOscillatorState(const WaveTableOscillatorState& other) noexcept
    : OscillatorState(other)
{
    std::copy(std::begin(other.generators), std::end(other.generators), std::begin(generators));
    for (WaveTableGenerator& g : generators)
        g.table = nullptr;
    startPhase = other.startPhase;
    spread = other.spread;
    stereoSpread = other.stereoSpread;
    frequency = other.frequency;
    waveIndex = other.waveIndex;
    waveIndexSpread = other.waveIndexSpread;
    numOscs = other.numOscs;
    phaseSpread = other.phaseSpread;
    detuneMode = other.detuneMode;
    stereoSpreadMode = other.stereoSpreadMode;
    fmDepth = other.fmDepth;
    std::copy(std::begin(other.fmPhases), std::end(other.fmPhases), std::begin(fmPhases));
    fmRatio = other.fmRatio;
    fmRatioFine = other.fmRatioFine;
    fmRatioMode = other.fmRatioMode;
    fmFreq = other.fmFreq;
    fmFixedFreq = other.fmFixedFreq;
    fmFreqMultiplier = other.fmFreqMultiplier;
    aliasingTolerance = other.aliasingTolerance;
}

WaveTableOscillatorState::~WaveTableOscillatorState()
{
    // Voice copies end on the audio thread: the tables go back through the factory. A handle the
    // full queue refuses is dropped all the same; the factory then disposes of it at once.
    MipMapFactory& factory = MipMapFactory::instance();
    factory.releaseOnAudioThread(retiring);
    factory.releaseOnAudioThread(table);
}

ElementState* WaveTableOscillatorState::clone(ScratchArena& arena) const
{
    return new (arena) WaveTableOscillatorState(*this);
}

bool WaveTableOscillatorState::restartable() const
{
    return typeid(*this) == typeid(WaveTableOscillatorState);
}

bool WaveTableOscillatorState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const WaveTableOscillatorState&>(prototype));
}

bool WaveTableOscillatorState::bindMipMap(const boost::shared_ptr<MipMap>& current) noexcept
{
    MipMapFactory& factory = MipMapFactory::instance();
    if (retiring && !factory.releaseOnAudioThread(retiring))
        return false;
    if (current.get() == table.get())
        return true;
    retiring = table;
    table = current;
    for (WaveTableGenerator& g : generators)
        g.table = table.get();
    // The level depends on the table's base increment.
    for (WaveTableGenerator& g : generators)
        g.setFrequency(g.increment);
    factory.releaseOnAudioThread(retiring);
    return true;
}

void WaveTableOscillatorState::trigger(RenderContext&)
{
    for (WaveTableGenerator& g : generators)
    {
        g.phase = 0.0f;
        g.aliasingTolerance = aliasingTolerance;
    }
    initPhases();
    updateDetune();
    for (std::uint32_t i = 0; i < numOscs && i < maxOscs; ++i)
        fmPhases[i] = 0.0;
}

void WaveTableOscillatorState::initPhases()
{
    const std::uint32_t n = std::clamp<std::uint32_t>(numOscs, 1, maxOscs);
    const float s = startPhase;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        float p = 0.0f;
        switch (phaseSpread)
        {
        case 0:
            p = std::fmod(static_cast<float>(i) * 0.5f / static_cast<float>(n) + s, 1.0f);
            break;
        case 2:
        {
            auto* owner = static_cast<WaveTableOscillator*>(element);
            const std::uint32_t seed = owner != nullptr ? owner->nextRandomSeed() : 0u;
            p = std::fmod(static_cast<float>(seed) * 2.3283064e-10f + s, 1.0f);
            break;
        }
        default:
            p = std::fmod(std::exp2(static_cast<float>(i) / static_cast<float>(n)) + s - 1.0f, 1.0f);
            break;
        }
        generators[i].phase = p;
    }
}

void WaveTableOscillatorState::updateDetune()
{
    const double f = frequency;
    const std::uint32_t n = std::clamp<std::uint32_t>(numOscs, 1, maxOscs);
    const double s = spread;
    const auto detune = [&](std::uint32_t k, std::uint32_t pairs)
    {
        if (detuneMode == 1)
            return s * s * s * static_cast<double>(k) / 12.0;
        return (s / 24.0) * (static_cast<double>(k) / static_cast<double>(pairs));
    };
    if (n % 2 == 0)
    {
        const std::uint32_t pairs = n / 2;
        for (std::uint32_t j = 0; j < pairs; ++j)
        {
            const double d = detune(j + 1, pairs);
            generators[2 * j].setFrequency(static_cast<float>(f * std::exp2(-d)));
            generators[2 * j + 1].setFrequency(static_cast<float>(f * std::exp2(d)));
        }
    }
    else
    {
        generators[0].setFrequency(static_cast<float>(f));
        const std::uint32_t pairs = (n - 1) / 2;
        for (std::uint32_t k = 1; k <= pairs; ++k)
        {
            const double d = detune(k, pairs);
            generators[2 * k - 1].setFrequency(static_cast<float>(f * std::exp2(-d)));
            generators[2 * k].setFrequency(static_cast<float>(f * std::exp2(d)));
        }
    }
}

void WaveTableOscillatorState::setNumOscs(std::uint32_t n)
{
    numOscs = std::clamp<std::uint32_t>(n, 1, maxOscs);
    initPhases();
    updateDetune();
}

void WaveTableOscillatorState::setSpread(float s)
{
    spread = s;
    updateDetune();
}

void WaveTableOscillatorState::setDetuneMode(int mode)
{
    detuneMode = mode;
    updateDetune();
}

void WaveTableOscillatorState::setPhaseSpread(int mode)
{
    phaseSpread = mode;
    initPhases();
}

void WaveTableOscillatorState::setStartPhase(float s)
{
    startPhase = s;
}

void WaveTableOscillatorState::setBaseFrequency(float f)
{
    frequency = f;
    updateDetune();
}

void WaveTableOscillatorState::setDistortionAmount(float a)
{
    for (WaveTableGenerator& g : generators)
        g.distortionAmount = a;
}

void WaveTableOscillatorState::setDistortionMode(int mode)
{
    for (WaveTableGenerator& g : generators)
        g.distortionMode = mode;
}

void WaveTableOscillatorState::setFadeLevels(bool on)
{
    for (WaveTableGenerator& g : generators)
        g.fadeLevels = on;
}

void WaveTableOscillatorState::setFadeFrames(bool on)
{
    for (WaveTableGenerator& g : generators)
        g.fadeFrames = on;
}

void WaveTableOscillatorState::setAliasingTolerance(float t)
{
    aliasingTolerance = t;
    for (WaveTableGenerator& g : generators)
        g.aliasingTolerance = t;
}

float WaveTableOscillatorState::unisonPan(std::uint32_t i) const noexcept
{
    const std::uint32_t n = std::clamp<std::uint32_t>(numOscs, 1, maxOscs);
    if (n == 1)
        return 0.0f;
    const float s = stereoSpread;
    const auto value = [&](std::uint32_t j, std::uint32_t pairs)
    {
        return stereoSpreadMode == 1 ? hardPanSign(pairs, j) * s
                                     : static_cast<float>(j + 1) * s / static_cast<float>(pairs);
    };
    if (n % 2 == 0)
    {
        const float v = value(i / 2, n / 2);
        return i % 2 == 0 ? -v : v;
    }
    if (i == 0)
        return 0.0f;
    const float v = value((i - 1) / 2, (n - 1) / 2);
    return i % 2 == 1 ? -v : v;
}

const WaveTableOscillatorState::StereoGains& WaveTableOscillatorState::stereoGains() noexcept
{
    const std::uint32_t n = std::clamp<std::uint32_t>(numOscs, 1, maxOscs);
    if (n == gainsCopies && stereoSpread == gainsSpread && stereoSpreadMode == gainsSpreadMode)
        return gains;
    const float gain = 1.0f / std::sqrt(static_cast<float>(n));
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const double pan = unisonPan(i);
        const auto s = static_cast<float>(std::sin(std::numbers::pi * 0.5 * pan));
        gains.left[i] = gain * (1.0f - s) * 0.5f;
        gains.right[i] = gain * (1.0f + s) * 0.5f;
    }
    gainsCopies = n;
    gainsSpread = stereoSpread;
    gainsSpreadMode = stereoSpreadMode;
    return gains;
}

} // namespace zeq
