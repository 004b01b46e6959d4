/*
 * Wraps NoiseGenerator as a playable oscillator: the voice state holds two generators, and the
 * element publishes the parameters and renders the generators into its bus. Value and noise type
 * live in the state, while the stereo switch belongs to the element because it sets the channel
 * count. A trigger copies the stored type and value into the generators and starts them from new
 * random words; later parameter and pitch changes act on them in place. Parameter ids come from
 * one table, read by way of noiseTable().
 */
#include "engine/oscillators/synthesis/NoiseOscillator.h"

#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/elements/StateRestart.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/synth/Keygroup.h"
#include "utils/platform/CriticalSection.h"
#include "utils/platform/Random.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

// Indexed by NoiseGenerator::Type, so the order must match the enum. A new type needs its name
// here and also in registerNoiseTable, which lists the entries one by one.
constexpr const char* typeNames[NoiseGenerator::typeCount] = {
    "Band",  "SampleAndHold", "Static I", "Static II", "Violet",   "Blue", "White", "Pink",
    "Brown", "Lorenz",        "Rossler",  "Crackle",   "Logistic", "Dust", "Velvet"};

struct NoiseTable
{
    unsigned value = 0;
    unsigned noiseType = 0;
    unsigned stereo = 0;
    unsigned generic[3] = {}; // Param0 NoiseType, Param1 Value, Param2 Stereo
};

constinit NoiseTable noiseParameters;

const NoiseTable& noiseTable()
{
    // Fills the table before an id is handed out; without it an early reader could get the zeros
    // the table starts with.
    registerParameterTables();
    return noiseParameters;
}

void registerNoiseTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    NoiseTable& t = noiseParameters;
    ParameterDescription<float> value(String("Value"), 0.0f, ParameterRange<float>{0.0f, 1.0f});
    value.unit = NormalizedPercent;
    t.value = registry.registerFloat(value);
    ParameterDescription<int> type =
        namedValuesDescription("NoiseType", 0,
                               {typeNames[0], typeNames[1], typeNames[2], typeNames[3], typeNames[4],
                                typeNames[5], typeNames[6], typeNames[7], typeNames[8], typeNames[9],
                                typeNames[10], typeNames[11], typeNames[12], typeNames[13], typeNames[14]});
    type.displayName = String("Noise Type");
    t.noiseType = registry.registerInt(type);
    ParameterDescription<bool> stereo(String("Stereo"), false, false, true);
    addDescriptionFlags(stereo, Immediate);
    t.stereo = registry.registerBool(stereo);
    t.generic[0] = t.noiseType;
    t.generic[1] = t.value;
    t.generic[2] = t.stereo;
}

// The generators a voice plays: one per channel of the oscillator's bus.
unsigned voiceGenerators(const NoiseOscillatorState& state)
{
    // A bus with no channels falls back on the element's stereo switch, and a state with no
    // element ends at one. The clamp keeps the count within the two generators: 0 gives 1, 6 gives
    // 2.
    unsigned channels = state.getBusChannelCount(0);
    if (channels == 0)
        if (auto* owner = static_cast<NoiseOscillator*>(state.element))
            channels = owner->getNumChannels();
    return std::clamp(channels, 1u, 2u);
}

// Both ends can be reached: a draw of 0 gives 0 and a draw of 32767 gives 1, the closed range
// reset takes for its start values.
float unitDraw()
{
    return static_cast<float>(zeq::rand()) * (1.0f / 32767.0f);
}

} // namespace

ZEQ_PARAMETER_TABLE(NoiseOscillator, &registerNoiseTable);

unsigned NoiseOscillator::valueId()
{
    return noiseTable().value;
}
unsigned NoiseOscillator::noiseTypeId()
{
    return noiseTable().noiseType;
}
unsigned NoiseOscillator::stereoId()
{
    return noiseTable().stereo;
}

String NoiseOscillator::noiseTypeName(int type)
{
    return String(type >= 0 && type < NoiseGenerator::typeCount ? typeNames[type] : "");
}

// ----- the voice state ---------------------------------------------------------------------------------

ElementState* NoiseOscillatorState::clone(ScratchArena& arena) const
{
    return new (arena) NoiseOscillatorState(*this);
}

bool NoiseOscillatorState::restartable() const
{
    // Tests the exact type: a derived state must not pass, because restartFrom copies as a plain
    // NoiseOscillatorState and would miss its extra fields.
    return typeid(*this) == typeid(NoiseOscillatorState);
}

bool NoiseOscillatorState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const NoiseOscillatorState&>(prototype));
}

void NoiseOscillatorState::prepare(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    for (NoiseGenerator& g : generators)
        g.setSampleRate(sampleRate > 0.0f ? sampleRate : 44100.0f);
    // Hands the stored value to the generators. setValue stops early on an unprepared state, so
    // this has to follow the base class's prepare.
    setValue(value);
}

void NoiseOscillatorState::trigger(RenderContext&)
{
    const unsigned count = voiceGenerators(*this);
    for (unsigned c = 0; c < count; ++c)
    {
        NoiseGenerator& g = generators[c];
        g.type = noiseType;
        g.setValue(value);
        g.updateBandwidth();
        g.band.design();
        g.updateRates();
        // Each draw is its own statement because C++ leaves the evaluation order of arguments
        // open; this way the shared sequence is used in a fixed order.
        const std::int32_t first = zeq::rand();
        const std::int32_t second = zeq::rand();
        const float a = unitDraw();
        const float b = unitDraw();
        const float d = unitDraw();
        // The generator's own stream, for the static, dust and velvet types, from the shared one
        // too: voices started one after another never share it.
        const auto high = static_cast<std::uint32_t>(zeq::rand());
        // Two 15-bit draws fill separate bits of the seed: a high of 1 and a low of 5 give 32768 ^
        // 5 = 32773.
        const auto seed = (high << 15) ^ static_cast<std::uint32_t>(zeq::rand());
        g.reset(first, second, a, b, d, seed);
    }
}

void NoiseOscillatorState::setValue(float v)
{
    value = v;
    if (!isPrepared())
        return;
    for (NoiseGenerator& g : generators)
    {
        g.setValue(v);
        g.updateBandwidth();
        // design() takes no arguments and works from what the band already holds, so it comes
        // after the value and bandwidth updates.
        g.band.design();
        g.updateRates();
    }
}

void NoiseOscillatorState::setNoiseType(int t)
{
    // Kept even when unprepared: prepare does not pass the type on, so it reaches the generators
    // at the next trigger.
    noiseType = t;
    if (!isPrepared())
        return;
    for (NoiseGenerator& g : generators)
        g.type = t;
}

// Unlike setValue this leaves out updateRates, as the impulse rate depends on the value and the
// sample rate, not on the note.
void NoiseOscillatorState::setFrequency(float f)
{
    for (NoiseGenerator& g : generators)
    {
        g.setFrequency(f);
        g.updateBandwidth();
        g.band.design();
    }
}

// ----- the element -------------------------------------------------------------------------------------

namespace
{

using S = NoiseOscillatorState;

float getValue(void*, const ElementState& s)
{
    return static_cast<const S&>(s).value;
}
void setValue(void*, ElementState& s, float v)
{
    static_cast<S&>(s).setValue(v);
}
int getType(void*, const ElementState& s)
{
    return static_cast<const S&>(s).noiseType;
}
void setType(void*, ElementState& s, int v)
{
    static_cast<S&>(s).setNoiseType(v);
}
bool getStereoOf(void* c, const ParameterOwner&)
{
    return static_cast<NoiseOscillator*>(c)->isStereo();
}
void setStereoOf(void* c, bool v)
{
    static_cast<NoiseOscillator*>(c)->setStereo(v);
}

} // namespace

NoiseOscillator::NoiseOscillator()
    : Oscillator(String("NoiseOscillator"), String(""), new NoiseOscillatorState(nullptr),
                 new NoiseOscillatorState(nullptr))
{
    const NoiseTable& t = noiseTable();
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, t.value, ParameterGetter<float>(nullptr, &getValue),
                                 ParameterSetter<float>(nullptr, &setValue))};
    std::vector<ParameterInfo<int>*> ints{new ParameterInfo<int>(*this, t.noiseType,
                                                                 ParameterGetter<int>(nullptr, &getType),
                                                                 ParameterSetter<int>(nullptr, &setType))};
    // Stereo is bound to the element, passed as the context pointer; the value and type accessors
    // need no context, since they work on the state they are given.
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(*this, t.stereo, ParameterGetter<bool>(this, &getStereoOf),
                                ParameterSetter<bool>(this, &setStereoOf))};
    registerParameters(String("NoiseOscillator"), &floats, &bools, &ints, nullptr);
    takeDeferredRefreshes();
    setDisplayType(String("Noise"));
}

NoiseOscillator::~NoiseOscillator()
{
    emitDestroyed();
}

unsigned NoiseOscillator::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, noiseTable().generic);
}

unsigned NoiseOscillator::getNumChannels()
{
    return isStereo() ? 2 : 1;
}

void NoiseOscillator::setStereo(bool on)
{
    // Stored before the refresh, because getNumChannels reads this flag and would otherwise still
    // report the old count.
    stereo.store(on, std::memory_order_relaxed);
    refreshForChannelCount();
}

void NoiseOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<NoiseOscillatorState&>(base);
    state.setFrequency(tuningFactor(context) * keyFrequency(voiceKey(*this, state, pitch)));
}

unsigned NoiseOscillator::render(RenderContext&, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<NoiseOscillatorState&>(base);
    const Bus* bus = getBus(0);
    // The bus decides how many generators run, with one when there is no bus and at most the two
    // that the state holds.
    const unsigned channels = std::min(bus != nullptr ? bus->getChannelCount() : 1u, 2u);
    for (unsigned c = 0; c < channels; ++c)
    {
        state.generators[c].render(outputs[c], frames);
        if (isStereo())
            vecScale(frames, outputs[c], 0.5f);
    }
    return frames;
}

} // namespace zeq
