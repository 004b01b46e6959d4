/*
 * Sweeps a saturating two-pole resonator over the signal, with its centre and sharpness set by the
 * pedal position and the chosen model. At each block process turns the state's values into
 * coefficients, multiplies the input by a gain ramped from the last block's level, runs the
 * recursion on each channel and scales the result. The two recursion values of each channel carry
 * the sound from block to block. prepare must size them first, since channels without a pair are
 * passed over.
 */
#include "engine/effects/filters/CryBaby.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

namespace zeq
{

namespace
{

// Filled in by registerCryBabyTable; the static accessors trigger the registration before they
// read them.
unsigned wahParameterId = 0;
unsigned driveParameterId = 0;
unsigned masterParameterId = 0;
unsigned modelParameterId = 0;

// The pedals, heel to toe. CryBassHigh sharpens toward the toe, the others toward the heel.
const std::array<CryBaby::Model, CryBaby::modelCount> pedalModels{{
    {"Default", 450.0f, 2216.0f, 8.0f, 2.0f},
    {"Cry", 464.0f, 2252.0f, 9.4f, 2.0f},
    {"CryB", 778.0f, 1498.0f, 7.64f, 3.5f},
    {"CryC", 316.0f, 1793.0f, 12.0f, 3.2f},
    {"Vox", 309.0f, 943.0f, 17.0f, 5.0f},
    {"VoxM", 355.0f, 1640.0f, 18.36f, 3.8f},
    {"CryBassHigh", 244.0f, 546.0f, 1.0f, 12.0f},
}};

// +10 dB, the level of a new element's output.
float masterDefault()
{
    return dbToGain(10.0f);
}

// Holds any number to a valid row: -1 becomes 0 and 9 becomes 6. Both the setter and
// coefficientsFor go through it, so a value written straight to the field cannot index past the
// table.
std::int32_t heldModel(std::int32_t model) noexcept
{
    return std::clamp<std::int32_t>(model, 0, static_cast<std::int32_t>(CryBaby::modelCount) - 1);
}

void registerCryBabyTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    wahParameterId = registry.registerFloat(
        ParameterDescription<float>(String("Wah"), 0.5f, {0.0f, 1.0f}, NormalizedPercent));
    driveParameterId = registry.registerFloat(
        ParameterDescription<float>(String("Drive"), 0.0f, {0.0f, 1.0f}, NormalizedPercent));
    masterParameterId = registry.registerFloat(
        ParameterDescription<float>(String("Master"), masterDefault(), {0.0f, 10.0f}, Gain, 7,
                                    boost::make_shared<LogMapper>(ParameterRange<float>{0.0f, 10.0f},
                                                                  static_cast<double>(dbToGain(-40.0f)))));
    // The names follow the rows of pedalModels, because the chosen index is used as the row
    // number. A new row has to be added here and counted in modelCount as well.
    modelParameterId = registry.registerInt(makeNamedListDescription(
        "Model", 0,
        {pedalModels[0].name, pedalModels[1].name, pedalModels[2].name, pedalModels[3].name,
         pedalModels[4].name, pedalModels[5].name, pedalModels[6].name}));
}

using State = CryBaby::State;

// A direct set may give any number; the model stays one of the table's rows.
void setModel(void*, ElementState& state, int value)
{
    static_cast<State&>(state).model = heldModel(value);
}

// Without the tanh this is (1 - z^-2) / (1 + w z^-1 + u z^-2), which has zeros at DC and at half
// the sample rate and a resonance between them. The feedback takes the saturated output, so y
// stays within -1 and 1 however strongly the poles ring.
void processChannel(State::Pair& pair, float w, float u, float* buffer, unsigned frames) noexcept
{
    float s1 = pair.s1, s2 = pair.s2;
    for (unsigned i = 0; i < frames; ++i)
    {
        const float x = buffer[i];
        const float y = std::tanh(x + s1);
        buffer[i] = y;
        // s1 takes the old s2, so it has to be updated before s2 is overwritten.
        s1 = s2 - w * y;
        s2 = -x - u * y;
    }
    pair = {s1, s2};
}

} // namespace

ZEQ_PARAMETER_TABLE(CryBaby, &registerCryBabyTable);

const std::array<CryBaby::Model, CryBaby::modelCount>& CryBaby::models()
{
    return pedalModels;
}

CryBaby::Coefficients CryBaby::coefficientsFor(float wah, float drive, float master, std::int32_t model,
                                               float rate) noexcept
{
    const Model& row = pedalModels[static_cast<std::size_t>(heldModel(model))];
    Coefficients k{};
    // Drive sweeps the level over 40 dB: 0 gives 0.1, 0.5 gives 1 and 1 gives 10.
    const float dg = std::pow(10.0f, 2.0f * drive - 1.0f);
    // Interpolates by ratio, so equal pedal travel moves the centre by equal musical intervals.
    // Halfway on the first model gives sqrt(450 * 2216), about 999 Hz, and the quality below
    // likewise sqrt(8 * 2) = 4.
    k.centre = std::pow(row.highFrequency / row.lowFrequency, wah) * row.lowFrequency;
    const double m = static_cast<double>(k.centre / rate);
    k.quality = std::pow(row.highQ / row.lowQ, wah) * row.lowQ;
    // The pole radius falls short of 1 by pi * centre / (quality * rate). For 999 Hz, quality 4
    // and 48 kHz that is about 0.0163, a radius of 0.9837; a higher quality brings the poles
    // nearer the unit circle.
    k.radius = static_cast<float>(1.0 - m * 3.141592653589793 / static_cast<double>(k.quality));
    const float cw = std::cos(static_cast<float>(m * 6.283185307179586));
    k.w = cw * k.radius * -2.0f;
    k.u = k.radius * k.radius;
    // Makes up for what the saturation takes from the drive level. At drive 0 the divisor is
    // tanh(0.1), about 0.0997, so the output is raised some ten times; at drive 1 it is nearly 1.
    k.outputGain = master / std::tanh(dg);
    // The unsaturated recursion peaks at 2 / (1 - u), so this factor brings the peak down to dg
    // whatever the quality, and changing the sharpness does not change how hard the tanh is
    // driven.
    k.inputGain = (1.0f - k.u) * 0.5f * dg;
    return k;
}

// ----- state -------------------------------------------------------------------------------------------

State::State(Element* owner) noexcept : ProcessingElementState(owner), master(masterDefault()) {}

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), wah(other.wah), drive(other.drive), master(other.master),
      model(other.model), pairs(arena)
{
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// The prototype's values copied as a clone copies them, over this state's own records.
bool State::restartFrom(const ElementState& prototype)
{
    // Rebuilds the state through the copy constructor, so the input gain ramp starts from 0 as in
    // a clone. A further per-channel record would have to be named beside pairs.
    return restartKeepingRecords<&State::pairs>(
        *this, getBusChannelCount(0),
        [&prototype](State* where)
        { return std::construct_at(where, static_cast<const State&>(prototype), nullptr); });
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    pairs.resize(getBusChannelCount(0));
}

void State::reset()
{
    // Emptied first, because resizing to the size it already has would keep the old histories.
    pairs.resize(0);
    pairs.resize(getBusChannelCount(0));
}

// ----- element -----------------------------------------------------------------------------------------

unsigned CryBaby::wahId()
{
    registerParameterTables();
    return wahParameterId;
}

unsigned CryBaby::driveId()
{
    registerParameterTables();
    return driveParameterId;
}

unsigned CryBaby::masterId()
{
    registerParameterTables();
    return masterParameterId;
}

unsigned CryBaby::modelId()
{
    registerParameterTables();
    return modelParameterId;
}

CryBaby::CryBaby(const String& name) : BasicProcessingElement(String("WahWah"), name)
{
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::wah>(*this, wahId()),
        bindStateField<State, float, &State::drive>(*this, driveId()),
        bindStateField<State, float, &State::master>(*this, masterId()),
    };
    // The model has its own setter, which clamps; the floats are bound to their fields directly.
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(
            *this, modelId(),
            ParameterGetter<int>(this, &statefields::get<State, std::int32_t, &State::model>),
            ParameterSetter<int>(this, &setModel)),
    };
    registerParameters(String("WahWah"), &floats, nullptr, &ints, nullptr);
    // The order differs from that of registration: the model comes before the master level.
    aliases = {wahId(), driveId(), modelId(), masterId()};
}

CryBaby::~CryBaby()
{
    emitDestroyed();
}

unsigned CryBaby::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t CryBaby::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void CryBaby::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                      float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    const float rate = getSampleRate();
    // The rate is a divisor in coefficientsFor. Without one the buffers are left as they came.
    if (channels == nullptr || !(rate > 0.0f))
        return;
    // Computed once a block, so the centre, the quality and the output gain step at block edges;
    // the input gain alone is ramped.
    const Coefficients k = coefficientsFor(s.wah, s.drive, s.master, s.model, rate);

    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    s.inputGain.setTarget(k.inputGain, static_cast<std::int32_t>(frames));
    // One ramp is rendered and shared by the channels. Rendering it for each would advance it
    // several times a block and give the channels different gains.
    auto* ramp = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    // When the arena has no room the ramp is still moved on by the block, so later blocks start
    // from the right level, and this block uses the target gain throughout.
    if (ramp != nullptr)
        s.inputGain.render(ramp, static_cast<std::int32_t>(frames));
    else
        s.inputGain.advance(static_cast<std::int32_t>(frames));

    const std::size_t count = std::min<std::size_t>(s.pairs.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        float* const channel = channels[c];
        if (ramp != nullptr)
            vecMultiply(frames, ramp, channel);
        else
            vecScale(frames, channel, k.inputGain);
        processChannel(s.pairs[c], k.w, k.u, channel, frames);
        vecScale(frames, channel, k.outputGain);
    }
}

} // namespace zeq
