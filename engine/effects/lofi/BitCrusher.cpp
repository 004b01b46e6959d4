/*
 * Lowers the sample rate and bit depth of audio in place, then drives, filters and mixes it with
 * the dry signal. The controls live in the state, where the constructor's bindings write them, and
 * process reads them once per call, ahead of the channel loop. Each channel then runs sample by
 * sample through hold, crush, filter and mix, with its held sample and filter history kept in the
 * state. The parameter ids are shared by the elements and read through an accessor that triggers
 * registration first.
 */
#include "engine/effects/lofi/BitCrusher.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace zeq
{

namespace
{

struct BitCrusherIds
{
    unsigned rate = 0, bits = 0, drive = 0, cutoff = 0, mix = 0;
};

// Holds zeros until registerBitCrusherTable fills it, so it is read through bitCrusherIds rather
// than directly.
BitCrusherIds ids;

ParameterDescription<float> described(const char* name, const char* displayName, float defaultValue, float minimum,
                                      float maximum, ParameterUnit unit)
{
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{minimum, maximum}, unit);
    d.displayName = String(displayName);
    return d;
}

void registerBitCrusherTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.rate = r.registerFloat(described("EffectiveSampleRate", "Sample Rate", 22050.0f, 2000.0f, 48000.0f, Hertz));
    ids.bits = r.registerFloat(described("BitSize", "Bit Size", 16.0f, 1.0f, 24.0f, NoUnit));
    ids.drive = r.registerFloat(described("Drive", "Drive", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.cutoff = r.registerFloat(described("Cutoff", "Cutoff", 0.0f, -1.0f, 1.0f, Filter));
    ids.mix = r.registerFloat(described("Mix", "Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent));
}

const BitCrusherIds& bitCrusherIds()
{
    registerParameterTables();
    return ids;
}

using State = BitCrusherState;

// The cutoff has no field of its own in the state: the filter holds it, so the parameter needs
// this getter and setter pair instead of a plain field binding.
float getCutoff(void*, const ElementState& state)
{
    return static_cast<const State&>(state).filter.getControl();
}

void setCutoff(void*, ElementState& state, float x)
{
    static_cast<State&>(state).filter.setCutoff(x);
}

// floor(a) moved one up for negative a, as a 32-bit integer; out of range gives -2^31.
float truncatedLevel(float a) noexcept
{
    // For example, -2.5 floors to -3 and ends at -2, while -0.4 floors to -1 and ends at 0, so
    // small values of either sign fall to level 0.
    double n = std::floor(static_cast<double>(a));
    if (a < 0.0f)
        n += 1.0;
    // The range test is negated so that NaN, which fails every comparison, also leaves here and
    // never reaches the integer cast, which is undefined for values that do not fit.
    if (!(n >= -2147483648.0 && n < 2147483648.0))
        return -2147483648.0f;
    return static_cast<float>(static_cast<std::int32_t>(n));
}

} // namespace

ZEQ_PARAMETER_TABLE(BitCrusher, &registerBitCrusherTable);

unsigned BitCrusher::effectiveSampleRateId()
{
    return bitCrusherIds().rate;
}

unsigned BitCrusher::bitSizeId()
{
    return bitCrusherIds().bits;
}

unsigned BitCrusher::driveId()
{
    return bitCrusherIds().drive;
}

unsigned BitCrusher::cutoffId()
{
    return bitCrusherIds().cutoff;
}

unsigned BitCrusher::mixId()
{
    return bitCrusherIds().mix;
}

// ----- state -------------------------------------------------------------------------------------------

BitCrusherState::BitCrusherState(Element* owner) : ProcessingElementState(owner)
{
}

void BitCrusherState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    filter.setSampleRate(sampleRate);
}

ElementState* BitCrusherState::clone(ScratchArena& arena) const
{
    return new (arena) BitCrusherState(*this);
}

bool BitCrusherState::restartable() const
{
    // The exact type is compared, so an object of a derived class answers false and is not
    // restarted by a copy that knows only this class.
    return typeid(*this) == typeid(BitCrusherState);
}

bool BitCrusherState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

// ----- element -----------------------------------------------------------------------------------------

BitCrusher::BitCrusher(const String& name) : BasicProcessingElement(String("BitCrusher"), name)
{
    const BitCrusherIds& t = bitCrusherIds();
    setDisplayType(String("ZEQ Destructor"));
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::effectiveSampleRate>(*this, t.rate),
        bindStateField<State, float, &State::bitSize>(*this, t.bits),
        bindStateField<State, float, &State::drive>(*this, t.drive),
        new ParameterInfo<float>(*this, t.cutoff, ParameterGetter<float>(this, &getCutoff),
                                 ParameterSetter<float>(this, &setCutoff)),
        bindStateField<State, float, &State::mix>(*this, t.mix)};
    registerParameters(String("BitCrusher"), &floats, nullptr, nullptr, nullptr);
    // Here bits come before rate, unlike the binding list above. toParameterId looks indices up in
    // this array, so its order matters separately from the order of registration.
    aliases = {t.bits, t.rate, t.drive, t.cutoff, t.mix};
}

BitCrusher::~BitCrusher()
{
    emitDestroyed();
}

unsigned BitCrusher::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool BitCrusher::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    if (version == -1)
    {
        const BitCrusherIds& t = bitCrusherIds();
        readLegacyWetMix(*this, node, t.mix, true);
        readLegacyFloat(*this, node, "CutOff", t.cutoff);
        readLegacyFloat(*this, node, "EffectSampleRate", t.rate);
    }
    return true;
}

std::int32_t BitCrusher::getTailLength()
{
    return tailHundredthOfSecond(getSampleRate());
}

float BitCrusher::crush(float x, float levels, float m) noexcept
{
    // With levels = 4 and m = 0, x = 0.3 gives 1.2, level 1, v = 0.5 and the output 0.25. With m =
    // 19 the same v gives 0.5 / 10.5 * 10, about 0.476. At v = 1 the result is 0.5 for every m.
    const float n = truncatedLevel(x * levels);
    const float v = 2.0f * n * (1.0f / levels);
    return v / (1.0f + m * std::fabs(v)) * ((m + 1.0f) * 0.5f);
}

void BitCrusher::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    if (channels == nullptr)
        return;
    State& s = static_cast<State&>(state);
    const float levels = std::pow(2.0f, s.bitSize);
    const float k = s.drive * 0.95f;
    // The factor 0.95 keeps the divisor above zero at full drive: drive 1 gives k = 0.95 and m =
    // 19, drive 0 gives m = 0.
    const float m = k / (1.0f - k);
    const float step = getSampleRate() / s.effectiveSampleRate;
    const float mix = s.mix;
    ZeqFilterHelper& filter = s.filter;
    const float control = filter.getControl();
    const unsigned count = std::min<unsigned>(getChannelCount(), State::maxChannels);
    for (unsigned c = 0; c < count; ++c)
    {
        float* buffer = channels[c];
        float& held = s.held[c];
        float t = 0.0f;
        for (unsigned j = 0; j < frames; ++j)
        {
            float x;
            // At 48000 Hz and an effective rate of 22050, step is about 2.18: frames 0, 3, 5 and 7
            // are taken and those between repeat the held one. A step of 1 or less takes every
            // frame.
            if (t > static_cast<float>(j))
                x = held;
            else
            {
                x = buffer[j];
                held = x;
                t += step;
            }
            float y = crush(x, levels, m);
            // The sign of the control picks the filter; at exactly 0 neither runs and neither
            // history advances.
            if (control > 0.0f)
                y = filter.highPass.processSample(static_cast<int>(c), y);
            else if (control < 0.0f)
                y = filter.lowPass.processSample(static_cast<int>(c), y);
            // buffer[j] still holds the dry input here, since the steps above worked on copies.
            buffer[j] = y * mix + (1.0f - mix) * buffer[j];
        }
    }
}

} // namespace zeq
