#include "engine/effects/eq/ToneStack.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/eq/EqConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

struct Ids
{
    unsigned bass = 0, mid = 0, treble = 0, gain = 0, model = 0;
} ids;

void registerToneStackTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.bass = r.registerFloat(makeLabelledFloat("Bass", nullptr, 0.5f, 0.0f, 1.0f, NormalizedPercent));
    ids.mid = r.registerFloat(makeLabelledFloat("Mid", nullptr, 0.5f, 0.0f, 1.0f, NormalizedPercent));
    ids.treble = r.registerFloat(makeLabelledFloat("Treble", nullptr, 0.5f, 0.0f, 1.0f, NormalizedPercent));
    ids.gain = r.registerFloat(makeLabelledFloat("Gain", nullptr, 0.3f, 0.0f, 1.0f, NormalizedPercent));
    const int last = static_cast<int>(toneStackModels().size()) - 1;
    ParameterDescription<int> model(String("Model"), 0, ParameterRange<int>{0, last}, NoUnit, namedListStyle);
    model.formatter = [](const ParameterOwner*, int v) { return ToneStack::modelName(v); };
    ids.model = r.registerInt(model);
}

using State = ToneStack::State;

// True when a and b compare different; a comparison with a NaN counts as no difference.
bool differs(float a, float b) noexcept
{
    return a < b || a > b;
}

// y = b0 x + b1 x1 + b2 x2 + b3 x3 - a1 y1 - a2 y2 - a3 y3, the history as x1 x2 x3 y1 y2 y3.
void runModel(ToneStackModel& m, float* buffer, std::uint32_t frames) noexcept
{
    const double b0 = m.b0, b1 = m.b1, b2 = m.b2, b3 = m.b3, a1 = m.a1, a2 = m.a2, a3 = m.a3;
    double x1 = m.history[0], x2 = m.history[1], x3 = m.history[2];
    double y1 = m.history[3], y2 = m.history[4], y3 = m.history[5];
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const float x = buffer[i];
        const double y = b0 * x + b1 * x1 + b2 * x2 + b3 * x3 - a1 * y1 - a2 * y2 - a3 * y3;
        x3 = x2;
        x2 = x1;
        x1 = x;
        y3 = y2;
        y2 = y1;
        y1 = y;
        buffer[i] = static_cast<float>(y);
    }
    m.history[0] = x1;
    m.history[1] = x2;
    m.history[2] = x3;
    m.history[3] = y1;
    m.history[4] = y2;
    m.history[5] = y3;
}

} // namespace

ZEQ_PARAMETER_TABLE(ToneStack, &registerToneStackTable);

// ----- state -------------------------------------------------------------------------------------------

ToneStack::State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), bass(other.bass), mid(other.mid), treble(other.treble), gain(other.gain),
      model(other.model), appliedModel(other.appliedModel), models(arena)
{
    models.resize(other.models.size());
    for (std::size_t i = 0; i < models.size(); ++i)
        models[i] = other.models[i];
}

ElementState* ToneStack::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

void ToneStack::State::setUp(ToneStackModel& m) const noexcept
{
    m.bass = bass;
    m.mid = mid;
    m.treble = treble;
    // An index outside the table (set past the parameter's range) takes the nearest entry.
    const std::vector<ToneStackEntry>& table = toneStackModels();
    const std::int32_t last = static_cast<std::int32_t>(table.size()) - 1;
    m.setComponents(table[static_cast<std::size_t>(std::clamp(model, 0, last))]);
    m.update();
}

void ToneStack::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    models.resize(std::min(getBusChannelCount(0), maxChannels));
    for (ToneStackModel& m : models)
    {
        m.sampleRate = sampleRate;
        m.update();
        setUp(m);
    }
}

void ToneStack::State::reset()
{
    const std::size_t n = std::min(getBusChannelCount(0), maxChannels);
    models.resize(0);
    models.resize(n);
    for (ToneStackModel& m : models)
    {
        m.sampleRate = getSampleRate();
        m.update();
        setUp(m);
    }
}

// ----- element -----------------------------------------------------------------------------------------

String ToneStack::modelName(int index)
{
    const std::vector<ToneStackEntry>& table = toneStackModels();
    if (index < 0 || static_cast<std::size_t>(index) >= table.size())
        return String("");
    return String(table[static_cast<std::size_t>(index)].name);
}

float ToneStack::gainFactor(float gain) noexcept
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(gain)));
}

unsigned ToneStack::modelId()
{
    registerParameterTables();
    return ids.model;
}

ToneStack::ToneStack(const String& name) : BasicProcessingElement(String("ToneStack"), name)
{
    registerParameterTables();
    setStates(new State(this), new State(this));
    setDisplayType(String("Tone Stack"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::bass>(*this, ids.bass),
        bindStateField<State, float, &State::mid>(*this, ids.mid),
        bindStateField<State, float, &State::treble>(*this, ids.treble),
        bindStateField<State, float, &State::gain>(*this, ids.gain),
    };
    std::vector<ParameterInfo<int>*> ints{bindStateField<State, std::int32_t, &State::model>(*this, ids.model)};
    registerParameters(String("ToneStack"), &floats, nullptr, &ints, nullptr);
    aliases = {ids.model, ids.bass, ids.mid, ids.treble, ids.gain};
}

ToneStack::~ToneStack()
{
    emitDestroyed();
}

unsigned ToneStack::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t ToneStack::getTailLength()
{
    return tailThousandthOfSecond(getSampleRate());
}

void ToneStack::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr || s.models.empty())
        return;
    const float g = gainFactor(s.gain);
    const ToneStackModel& first = s.models[0];
    if (differs(s.bass, first.bass) || differs(s.mid, first.mid) || differs(s.treble, first.treble) ||
        s.model != s.appliedModel)
    {
        s.appliedModel = s.model;
        for (ToneStackModel& m : s.models)
            s.setUp(m);
    }
    const std::size_t count = std::min<std::size_t>(s.models.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        runModel(s.models[c], channels[c], frames);
        if (g != 1.0f)
            vecScale(frames, channels[c], g);
    }
}

} // namespace zeq
