/*
 * Shapes each sample with a weighted sum of Chebyshev polynomials inside an oversampled section.
 * For each block, process() reads the gains from the render state and the amplitudes, their count
 * and the oversampling from the element, then scales, shapes and scales again. The output scale
 * includes the inverse sum of the amplitudes' magnitudes, which keeps the shaped signal within
 * full scale as long as the shaper's input is. The parameter ids are registered once for the table
 * and are looked up through an accessor that makes sure registration has happened.
 */
#include "engine/effects/drive/HarmonicDrive.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Ids of the registered parameters; harmonic k has its id at harmonics[k - 1].
struct HarmonicDriveIds
{
    unsigned inputGain = 0, outputGain = 0, numHarmonics = 0, oversampling = 0;
    std::array<unsigned, HarmonicDrive::maxHarmonics> harmonics{};
};

HarmonicDriveIds ids;

ParameterDescription<float> gainDescription(const char* name, const char* displayName)
{
    ParameterDescription<float> d(String(name), 0.0f, ParameterRange<float>{-20.0f, 20.0f}, NoUnit);
    d.displayName = String(displayName);
    return d;
}

void registerHarmonicDriveTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.inputGain = r.registerFloat(gainDescription("InputGain", "Input Gain"));
    ids.outputGain = r.registerFloat(gainDescription("OutputGain", "Output Gain"));
    for (int k = 1; k <= HarmonicDrive::maxHarmonics; ++k)
    {
        // The defaults fall as 1/k: 1 for the first harmonic, 0.5 for the second, 0.0625 for the
        // sixteenth. The constructor fills the amplitudes with the same values, and the two must
        // agree for a new element to stand at its defaults.
        ParameterDescription<float> d(String("Harmonic%1").arg(k), 1.0f / static_cast<float>(k),
                                      ParameterRange<float>{-1.0f, 1.0f}, NoUnit, 0, {}, false, true);
        d.displayName = String("Harmonic %1").arg(k);
        ids.harmonics[static_cast<std::size_t>(k - 1)] = r.registerFloat(d);
    }
    ParameterDescription<int> count(String("NumHarmonics"), HarmonicDrive::maxHarmonics,
                                    ParameterRange<int>{1, HarmonicDrive::maxHarmonics}, NoUnit, 0, false, true);
    ids.numHarmonics = r.registerInt(count);
    ids.oversampling = r.registerInt(makeOversamplingDescription());
}

// Registration comes first, as the ids read 0 until the table function has run.
const HarmonicDriveIds& harmonicDriveIds()
{
    registerParameterTables();
    return ids;
}

using State = HarmonicDrive::State;

// Each sample s becomes sum a_k T_k(s), T_0 = 1, T_1 = s, T_k = 2 s T_(k-1) - T_(k-2).
void shape(float* x, std::uint32_t n, const float* a, int count) noexcept
{
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float s = x[i];
        const float twice = 2.0f * s;
        float previous = 1.0f; // T_(k-2)
        float current = s;     // T_(k-1)
        // T_0 only seeds the recurrence and is not added, so a[0] belongs to T_1. Within -1 to 1
        // each polynomial stays within -1 to 1; beyond that, T_k grows like the k-th power of the
        // sample.
        float y = a[0] * s;
        // With a = {1, 0.5} and s = 0.5, y starts at 0.5, next is 1 * 0.5 - 1 = -0.5, and y ends
        // at 0.5 - 0.25 = 0.25.
        for (int k = 1; k < count; ++k)
        {
            const float next = twice * current - previous;
            y += a[k] * next;
            previous = current;
            current = next;
        }
        x[i] = y;
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(HarmonicDrive, &registerHarmonicDriveTable);

unsigned HarmonicDrive::inputGainId()
{
    return harmonicDriveIds().inputGain;
}

unsigned HarmonicDrive::outputGainId()
{
    return harmonicDriveIds().outputGain;
}

unsigned HarmonicDrive::harmonicId(int k)
{
    // Harmonics are counted from 1 here; a k outside 1 to 16 gives id 0 instead of reading past
    // the array.
    if (k < 1 || k > maxHarmonics)
        return 0;
    return harmonicDriveIds().harmonics[static_cast<std::size_t>(k - 1)];
}

unsigned HarmonicDrive::numHarmonicsId()
{
    return harmonicDriveIds().numHarmonics;
}

unsigned HarmonicDrive::oversamplingId()
{
    return harmonicDriveIds().oversampling;
}

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), inputGain(other.inputGain), outputGain(other.outputGain), oversamplers(arena)
{
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // One oversampler for each channel of bus 0. process() handles no more channels than there are
    // oversamplers, so a fresh copy renders none until it is prepared or restarted.
    oversamplers.resize(getBusChannelCount(0));
    reset();
}

void State::reset()
{
    oversamplers.reset();
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    // Renewing is the step that can fail, so it comes before the values are copied: on false the
    // gains are still the old ones.
    if (!oversamplers.renew(getBusChannelCount(0)))
        return false;
    restartValuesFrom(from);
    inputGain = from.inputGain;
    outputGain = from.outputGain;
    reset();
    return true;
}

// ----- element -----------------------------------------------------------------------------------------

struct HarmonicDrive::Access
{
    // The context pointer is the element itself, handed over as this where the getters and setters
    // are made in the constructor.
    static HarmonicDrive& of(void* c) { return *static_cast<HarmonicDrive*>(c); }
    // Here k counts from 0, so harmonic 1 is amplitudes[0].
    static float getHarmonic(void* c, unsigned k) { return of(c).amplitudes[k]; }
    static void setHarmonic(void* c, unsigned k, float value) { of(c).amplitudes[k] = value; }
    static int getCount(void* c, const ParameterOwner&) { return of(c).numHarmonics; }
    // Stored as given; harmonicsInUse() limits it at the point of use.
    static void setCount(void* c, int value) { of(c).numHarmonics = value; }
    static int getOversampling(void* c, const ParameterOwner&) { return of(c).oversampling; }
    static void setOversampling(void* c, int value) { of(c).oversampling = value; }
};

HarmonicDrive::HarmonicDrive(const String& name) : BasicProcessingElement(String("HarmonicDrive"), name)
{
    for (int k = 1; k <= maxHarmonics; ++k)
        amplitudes[static_cast<std::size_t>(k - 1)] = 1.0f / static_cast<float>(k);
    setStates(new State(this), new State(this));
    const HarmonicDriveIds& t = harmonicDriveIds();
    using A = Access;
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::inputGain>(*this, t.inputGain),
        bindStateField<State, float, &State::outputGain>(*this, t.outputGain)};
    for (int k = 0; k < maxHarmonics; ++k)
    {
        auto* info = new ParameterInfo<float>(*this, t.harmonics[static_cast<std::size_t>(k)],
                                              ParameterGetter<float>(this, &A::getHarmonic),
                                              ParameterSetter<float>(this, &A::setHarmonic));
        // The index set here is the array position, one less than the harmonic's number.
        info->setIndices(1, static_cast<std::uint16_t>(k));
        floats.push_back(info);
    }
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(*this, t.numHarmonics, ParameterGetter<int>(this, &A::getCount),
                               ParameterSetter<int>(this, &A::setCount)),
        new ParameterInfo<int>(*this, t.oversampling, ParameterGetter<int>(this, &A::getOversampling),
                               ParameterSetter<int>(this, &A::setOversampling))};
    registerParameters(String("HarmonicDrive"), &floats, nullptr, &ints, nullptr);
    // The alias order is fixed: two gains, count, oversampling, then the harmonics, so harmonic 1
    // sits at index 4 and harmonic 16 at index 19, the last of the 20 places.
    aliases[0] = t.inputGain;
    aliases[1] = t.outputGain;
    aliases[2] = t.numHarmonics;
    aliases[3] = t.oversampling;
    for (std::size_t k = 0; k < maxHarmonics; ++k)
        aliases[4 + k] = t.harmonics[k];
}

HarmonicDrive::~HarmonicDrive()
{
    emitDestroyed();
}

int HarmonicDrive::harmonicsInUse() const noexcept
{
    // A count set directly outside 1..16 uses the nearest one, never more amplitudes than there are.
    return std::clamp<int>(numHarmonics, 1, maxHarmonics);
}

float HarmonicDrive::normalisation() const noexcept
{
    // The tiny start value keeps the division finite when all amplitudes in use are 0; the shaped
    // signal is 0 then, and stays 0 after scaling. Otherwise it is lost in rounding: amplitudes 1
    // and -0.5 sum to 1.5 and give 0.667.
    float sum = 1e-20f;
    const int count = harmonicsInUse();
    for (int k = 0; k < count; ++k)
        sum += std::fabs(amplitudes[static_cast<std::size_t>(k)]);
    return 1.0f / sum;
}

unsigned HarmonicDrive::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t HarmonicDrive::getTailLength()
{
    return 0;
}

void HarmonicDrive::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                            float** channels, bool& inputSilent)
{
    // Silent input leaves the buffers as they are and does not advance the oversamplers.
    if (inputSilent)
        return;
    auto& s = static_cast<State&>(state);
    const float norm = normalisation();
    // Decibels to a linear factor: 20 dB gives 10, 0 dB gives 1, -20 dB gives 0.1.
    const float gIn = std::pow(10.0f, s.inputGain * 0.05f);
    const float gOut = std::pow(10.0f, s.outputGain * 0.05f);
    const int count = harmonicsInUse();
    // Copied once, so that every channel of the block is shaped with the same amplitudes.
    std::array<float, maxHarmonics> a = amplitudes;
    const auto width = std::min<std::uint32_t>(getChannelCount(), static_cast<std::uint32_t>(s.oversamplers.size()));
    runOversampled(context.getRenderArena(), s.oversamplers, channels, width, frames,
                   oversamplingExponent(oversampling),
                   [&](float** work, std::uint32_t channelCount, std::uint32_t samples)
                   {
                       for (std::uint32_t c = 0; c < channelCount; ++c)
                       {
                           vecScale(samples, work[c], gIn);
                           shape(work[c], samples, a.data(), count);
                           vecScale(samples, work[c], gOut * norm);
                       }
                   });
}

} // namespace zeq
