/*
 * Computes one parameter's effective value for each rendered span: the stored value, an optional
 * offset or factor of the voice, a glide, then the modulating connections. The sum is built in
 * normalised form, clamped where the flags ask for it, mapped back to the parameter's unit and
 * left in the state's buffer, with its constant and changed marks telling a reader how to take it.
 * computeBlock drives this and calls itself through addConnections when a connection's depth has
 * an envelope of its own. Connections are child elements, listed by raw pointer in a modulation
 * list, which is rendered, and an edition list, which is not. One state at a time, picked by
 * displayedStateId, feeds the published value.
 */
#include "engine/processing/modulation/ElementParamEnvelopeImpl.h"

#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/processing/modulation/ControlSignalMapperImpl.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/processing/modulation/SignalConnectionImpl.h"
#include "utils/platform/CriticalSection.h"
#include "utils/render/RenderContext.h"

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Ids only have to differ between the states alive for one envelope; both threads draw.
std::atomic<uint32_t> envelopeStateIds{0};

// The first id is 1, which leaves 0 free to mean that no state is displayed. Relaxed order is
// enough because only the uniqueness of the number matters and no other data is handed over with
// it.
uint32_t nextId() noexcept
{
    return envelopeStateIds.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The cast is unchecked and relies on addConnection, which puts nothing but SignalConnectionImpl
// objects into the two lists.
SignalConnectionImpl* impl(SignalConnection* connection) noexcept
{
    return static_cast<SignalConnectionImpl*>(connection);
}

float clampUnit(float x) noexcept
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

int roundHalfUpInt(float x) noexcept
{
    return roundHalfUp(x);
}

// Unchecked cast: the caller must have tested for FloatKind first. The same holds for the int
// version and IntKind.
const ParameterDescription<float>& floatDescription(const ParameterInfoBase& p)
{
    return static_cast<const ParameterInfo<float>&>(p).getDescription();
}

const ParameterDescription<int>& intDescription(const ParameterInfoBase& p)
{
    return static_cast<const ParameterInfo<int>&>(p).getDescription();
}

// The combination a description asks for; additive unless it says otherwise.
const ParameterModulationType& modulationTypeOf(const ParameterInfoBase& p)
{
    // Shared by every parameter without a modulation object of its own, so the returned reference
    // stays valid after the call.
    static const AdditiveParameterModulation additive;
    const ParameterModulationType* type = nullptr;
    switch (p.getKind())
    {
    case FloatKind:
        type = floatDescription(p).modulation.get();
        break;
    case IntKind:
        type = intDescription(p).modulation.get();
        break;
    case BoolKind:
        type = static_cast<const ParameterInfo<bool>&>(p).getDescription().modulation.get();
        break;
    default:
        break;
    }
    return type != nullptr ? *type : additive;
}

// Either sign is enough: envelopeOption set to 1, or a modulation object of the multiplicative
// type. The constructor turns the answer into a cleared Additive flag, which then decides how
// voice values combine and whether a depth of zero may be skipped.
bool multiplicativeDescription(const ParameterInfoBase& p)
{
    int option = 0;
    switch (p.getKind())
    {
    case FloatKind:
        option = floatDescription(p).envelopeOption;
        break;
    case IntKind:
        option = intDescription(p).envelopeOption;
        break;
    case BoolKind:
        option = static_cast<const ParameterInfo<bool>&>(p).getDescription().envelopeOption;
        break;
    default:
        break;
    }
    return option == 1 ||
           dynamic_cast<const MultiplicativeParameterModulation*>(&modulationTypeOf(p)) != nullptr;
}

void eraseOne(std::vector<SignalConnection*>& list, SignalConnection* connection)
{
    auto it = std::find(list.begin(), list.end(), connection);
    if (it != list.end())
        list.erase(it);
}

// The share of the remaining distance covered in one step. With 100 at 44100 Hz it is 1 -
// 0.33^(100/44100), about 0.0025 per frame, so 441 frames (10 ms) leave 33 % of the distance. With
// 3200 it is about 0.077, which equals 32 of the single steps taken together; the two arguments
// must keep that ratio of 32 or the glide's speed would depend on the span length.
float glideCoefficient(float frames, float sampleRate)
{
    return 1.0f -
           static_cast<float>(std::pow(0.33, static_cast<double>(frames) / static_cast<double>(sampleRate)));
}

} // namespace

// ----- state -------------------------------------------------------------------------------------------

ElementParamEnvelopeStateImpl::ElementParamEnvelopeStateImpl(Element* owner) noexcept
    : ElementParamEnvelopeState(owner), id(nextId())
{
}

// The copy draws a new id, so it is not taken for the displayed state even when its source is. The
// buffer pointer is not copied here, as it belongs to a span already rendered.
ElementParamEnvelopeStateImpl::ElementParamEnvelopeStateImpl(
    const ElementParamEnvelopeStateImpl& other) noexcept
    : ElementParamEnvelopeState(other), output(other.output), base(other.base), voiceValue(other.voiceValue),
      id(nextId()), bits(other.bits)
{
}

// Tells the envelope, so that displayedStateId does not go on naming a state that is gone. The
// cast yields null, and nothing is told, when the element is missing or of another type.
ElementParamEnvelopeStateImpl::~ElementParamEnvelopeStateImpl()
{
    if (auto* envelope = dynamic_cast<ElementParamEnvelopeImpl*>(element))
        envelope->stateDestroyed(*this);
}

ElementState* ElementParamEnvelopeStateImpl::clone(ScratchArena& arena) const
{
    return new (arena) ElementParamEnvelopeStateImpl(*this);
}

// Only the exact type qualifies: a derived state could hold fields that restartFrom does not
// reset.
bool ElementParamEnvelopeStateImpl::restartable() const
{
    return typeid(*this) == typeid(ElementParamEnvelopeStateImpl);
}

// Reuses this object as if it had been destroyed and cloned again. The envelope has to be told
// before the id is replaced, because stateDestroyed recognises the displayed state by its old id.
bool ElementParamEnvelopeStateImpl::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const ElementParamEnvelopeStateImpl&>(prototype);
    if (auto* envelope = dynamic_cast<ElementParamEnvelopeImpl*>(element))
        envelope->stateDestroyed(*this);
    restartValuesFrom(from);
    buffer = from.buffer;
    constant = from.constant;
    changed = from.changed;
    output = from.output;
    base = from.base;
    voiceValue = from.voiceValue;
    id = nextId();
    bits = from.bits;
    return true;
}

// ----- construction ------------------------------------------------------------------------------------

ElementParamEnvelopeImpl::ElementParamEnvelopeImpl(ParameterInfoBase& parameterInfo, Element& ownerElement)
    : ElementParamEnvelope(parameterInfo, ownerElement)
{
    // The kind sits in the low bits and Additive is assumed until the description says otherwise.
    // Int and bool parameters are always clamped, a float one only when it is flagged as range
    // checked, and only a float one can run at audio rate.
    const ParameterKind kind = parameterInfo.getKind();
    flags = static_cast<uint8_t>((static_cast<unsigned>(kind) & KindMask) | Additive);
    if (kind == FloatKind)
    {
        const ParameterDescription<float>& d = floatDescription(parameterInfo);
        if (d.hasFlag(RangeChecked))
            flags |= Clamp;
        if (d.modulationResolution == 1)
            flags |= AudioRate;
    }
    else
        flags |= Clamp;
    if (multiplicativeDescription(parameterInfo))
        flags &= static_cast<uint8_t>(~Additive);

    // Until the first preparation the glide runs as at 44.1 kHz.
    glidePerFrame = glideCoefficient(100.0f, 44100.0f);
    glidePer32 = glideCoefficient(3200.0f, 44100.0f);

    // Both states start from the parameter's present value, so a first render finds a valid
    // output. The shared state is the displayed one until a voice starts.
    auto* prototype = new ElementParamEnvelopeStateImpl(this);
    auto* shared = new ElementParamEnvelopeStateImpl(this);
    resetFromParameter(*prototype);
    resetFromParameter(*shared);
    setStates(prototype, shared);
    displayedStateId = shared->id;
}

ElementParamEnvelopeImpl::~ElementParamEnvelopeImpl()
{
    // Listeners are told first, while connections and states still exist. The tearingDown mark
    // must be set before the connections and states go, since it stops calls to the owner and
    // makes stateDestroyed return at once. The states are given up here, where the object still
    // has its full type and the cast in their destructor succeeds.
    emitDestroyed();
    // The owner drops this envelope from its lists itself; it is not told again here.
    tearingDown = true;
    clearConnections(true);
    setStates(nullptr, nullptr);
}

ElementParamEnvelopeSignals& ElementParamEnvelopeImpl::getEnvelopeSignals()
{
    if (!envelopeSignals)
        envelopeSignals = std::make_unique<ElementParamEnvelopeSignals>();
    return *envelopeSignals;
}

// Kinds beyond BoolKind have no typed parameter behind them and report id 0, as they report an
// empty name below.
unsigned ElementParamEnvelopeImpl::getParameterId() const
{
    return getValueKind() <= static_cast<int>(BoolKind) ? getParameter().getId() : 0;
}

String ElementParamEnvelopeImpl::getParameterName() const
{
    return getValueKind() <= static_cast<int>(BoolKind) ? getParameter().getDescription().name : String("");
}

int ElementParamEnvelopeImpl::ownerChangeCount() const noexcept
{
    return getOwner().getChangeCount();
}

// ----- values ------------------------------------------------------------------------------------------

float ElementParamEnvelopeImpl::readParameterValue() const
{
    const Element& owner = getOwner();
    switch (getValueKind())
    {
    case FloatKind:
        return static_cast<ParameterInfo<float>&>(getParameter()).getFloat(owner);
    case IntKind:
        return static_cast<float>(static_cast<ParameterInfo<int>&>(getParameter()).getInt(owner));
    case BoolKind:
        return static_cast<ParameterInfo<bool>&>(getParameter()).getBool(owner) ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

// Converts from the parameter's unit to the form in which glide and modulation are computed. An
// int range of -12..12 turns 6 into 18/24 = 0.75, and an int range of zero width gives 0 instead
// of a division by zero. A float without a range or mapper passes through as it is, and a bool is
// already 0 or 1.
float ElementParamEnvelopeImpl::normalise(float value) const
{
    switch (getValueKind())
    {
    case FloatKind:
    {
        const ParameterDescription<float>& d = floatDescription(getParameter());
        if (d.hasRange() && d.mapper)
            d.mapper->unmap(&getOwner(), value);
        return value;
    }
    case IntKind:
    {
        const ParameterDescription<int>& d = intDescription(getParameter());
        if (d.maximum == d.minimum)
            return 0.0f;
        return (value - static_cast<float>(d.minimum)) / static_cast<float>(d.maximum - d.minimum);
    }
    case BoolKind:
        return value;
    default:
        return 0.0f;
    }
}

// The inverse of normalise: with the range -12..12, 0.75 becomes -12 + 24 * 0.75 = 6. The result
// for an int is not rounded here; writeStoredValue does that when it stores.
float ElementParamEnvelopeImpl::denormalise(float x) const
{
    switch (getValueKind())
    {
    case FloatKind:
    {
        const ParameterDescription<float>& d = floatDescription(getParameter());
        if (d.hasRange() && d.mapper)
            d.mapper->map(&getOwner(), x);
        return x;
    }
    case IntKind:
    {
        const ParameterDescription<int>& d = intDescription(getParameter());
        return static_cast<float>(d.minimum) + static_cast<float>(d.maximum - d.minimum) * x;
    }
    case BoolKind:
        return x;
    default:
        return 0.0f;
    }
}

// Works in place. Floats go to the mapper in one call for the whole array, the other kinds one by
// one through denormalise.
void ElementParamEnvelopeImpl::denormaliseArray(float* values, int count) const
{
    if (getValueKind() == FloatKind)
    {
        const ParameterDescription<float>& d = floatDescription(getParameter());
        if (d.hasRange() && d.mapper)
            d.mapper->mapArray(&getOwner(), values, count);
        return;
    }
    for (int i = 0; i < count; ++i)
        values[i] = denormalise(values[i]);
}

// Takes a normalised value and stores it in the owner's prototype state. A pending write is
// cleared first so that it can't replace the new value later. Ints round half up, so 0.5 in a
// range of 0..5 gives 2.5 and stores 3; a bool is on from 0.5. Without a prototype, or for an
// unknown kind, nothing is written and no change is announced.
void ElementParamEnvelopeImpl::writeStoredValue(float x)
{
    Element& owner = getOwner();
    ElementState* prototype = owner.getPrototypeState();
    if (prototype == nullptr)
        return;
    switch (getValueKind())
    {
    case FloatKind:
    {
        auto& info = static_cast<ParameterInfo<float>&>(getParameter());
        info.clearPending();
        info.writeFloatToState(owner, *prototype, denormalise(x));
        break;
    }
    case IntKind:
    {
        auto& info = static_cast<ParameterInfo<int>&>(getParameter());
        info.clearPending();
        info.writeIntToState(owner, *prototype, roundHalfUpInt(denormalise(x)));
        break;
    }
    case BoolKind:
    {
        auto& info = static_cast<ParameterInfo<bool>&>(getParameter());
        info.clearPending();
        info.writeBoolToState(owner, *prototype, x >= 0.5f);
        break;
    }
    default:
        return;
    }
    owner.raiseParametersChanged();
    owner.notifyParameterChanged(getParameterId(), getParameter().getDescription().isSaved());
}

// Brings the three values into step: output in the parameter's unit, base in normalised form, and
// the owner's change count they belong to. Taking the count along keeps the next computeBlock from
// treating the value as new and gliding to it.
void ElementParamEnvelopeImpl::resetFromParameter(ElementParamEnvelopeStateImpl& state)
{
    state.output = readParameterValue();
    state.base = normalise(state.output);
    state.changeCount = static_cast<int16_t>(ownerChangeCount());
}

void ElementParamEnvelopeImpl::syncFromParameter()
{
    if (auto* prototype = static_cast<ElementParamEnvelopeStateImpl*>(getPrototypeState()))
        resetFromParameter(*prototype);
    if (auto* shared = static_cast<ElementParamEnvelopeStateImpl*>(getSharedState()))
        resetFromParameter(*shared);
}

ElementParamEnvelopeState& ElementParamEnvelopeImpl::stateIn(RenderContext& context)
{
    return *static_cast<ElementParamEnvelopeState*>(modulation::contextState(*this, context));
}

// ----- rendering ---------------------------------------------------------------------------------------

void ElementParamEnvelopeImpl::computeBlock(RenderContext& context, int frames,
                                            ElementParamEnvelopeState& baseState, ElementState& target)
{
    // The state holds this envelope's values, while target is the state of the element being
    // rendered: its change count tells whether the parameter may have moved, and its NeedsRefresh
    // flag is raised while a glide goes on.
    auto& state = static_cast<ElementParamEnvelopeStateImpl&>(baseState);
    ScratchArena& arena = context.getRenderArena();
    if (frames < 1)
        frames = 1;

    // Nothing modulates and nothing changed: one value, the last one.
    if (!hasActiveConnections() && target.changeCount == state.changeCount && state.changed == 0)
    {
        // The buffer comes from the render arena and is set anew in each call, so even an
        // unchanged value needs a fresh slot for readers of state.buffer.
        auto* one = static_cast<float*>(arena.allocate(sizeof(float)));
        one[0] = state.output;
        state.buffer = one;
        return;
    }

    // Room for one value per 32 frames and one more (per frame at audio rate).
    const int n = (frames + 31) / 32;
    // For 100 frames n is 4: there are five values, for frames 0, 32, 64, 96 and 128. The last one
    // lies at or past the end of the span and is the target of the final interpolation. At audio
    // rate the array has room for 5 * 32 = 160 floats, as the same memory is spread out in place
    // below.
    const bool audioRate = isPerFrame();
    const std::size_t capacity = static_cast<std::size_t>(n + 1) * (audioRate ? 32u : 1u);
    auto* values = static_cast<float*>(arena.allocate(capacity * sizeof(float)));
    state.buffer = values;
    float c = state.base;

    if (!state.has(ElementParamEnvelopeStateImpl::Gliding) &&
        !state.has(ElementParamEnvelopeStateImpl::Jump) && target.changeCount == state.changeCount)
    {
        // The base is unchanged.
        state.constant = 1;
        state.changed = 0;
        values[0] = c;
    }
    else
    {
        // The base changed or glides: the parameter's value, with the voice's offset or factor.
        state.changeCount = target.changeCount;
        // The voice's value applies in the parameter's own unit, so it goes in before normalising:
        // a stored 60 with an additive voice value of 2 becomes 62, with a factor of 2 it becomes
        // 120.
        float v = readParameterValue();
        if (state.has(ElementParamEnvelopeStateImpl::HasVoiceValue))
            v = isAdditive() ? v + state.voiceValue : v * state.voiceValue;
        v = normalise(v);

        // Jump to it, or glide towards it.
        const int kind = getValueKind();
        const bool smoothed = kind == FloatKind && floatDescription(getParameter()).smoothed;
        // The target is reached, which ends a glide. The span is still marked as changed, since
        // the output last published may be from before the arrival.
        if (v == c)
        {
            state.set(ElementParamEnvelopeStateImpl::Gliding, false);
            state.constant = 1;
            state.changed = 1;
            values[0] = v;
        }
        else if (kind != FloatKind)
        {
            // Int and bool parameters never glide; they take the new value for the whole span.
            state.base = v;
            state.set(ElementParamEnvelopeStateImpl::Gliding, false);
            state.constant = 1;
            state.changed = 1;
            values[0] = v;
        }
        else if (state.has(ElementParamEnvelopeStateImpl::Jump) || !smoothed)
        {
            state.constant = 1;
            state.changed = 1;
            state.set(ElementParamEnvelopeStateImpl::Gliding, false);
            state.set(ElementParamEnvelopeStateImpl::Jump, false);
            values[0] = v;
            state.base = v;
        }
        else
        {
            state.constant = 0;
            state.changed = 1;
            state.set(ElementParamEnvelopeStateImpl::Gliding, true);
            // A glide goes on after the change count has been taken over, so the flag, not the
            // count, carries the need for another render.
            target.setFlag(ElementState::NeedsRefresh, true);
            for (int k = 0; 32 * k < frames; ++k)
            {
                // Each value is the one at the start of its 32 frames. A full block takes one
                // large step and a shorter last one single steps, so 100 frames make three large
                // steps and four small ones, and the base ends exactly where the next span begins.
                values[k] = c;
                const int m = std::min(frames - 32 * k, 32);
                if (m == 32)
                    c += (v - c) * glidePer32;
                else
                    for (int i = 0; i < m; ++i)
                        c += (v - c) * glidePerFrame;
            }
            // An exponential approach may never meet its target exactly. Once the next step would
            // be under a millionth the base snaps to it, so the next span finds v == c and clears
            // Gliding.
            if (std::fabs(v - c) * glidePer32 < 1e-6f)
                c = v;
            state.base = c;
            // Carries on to the next multiple of 32 only for the extra value at the end: 28 more
            // steps after 100 frames. The base was stored before this, so these steps are not
            // counted twice in the next span.
            const int pad = (32 - frames % 32) % 32;
            for (int i = 0; i < pad; ++i)
                c += (v - c) * glidePerFrame;
            values[n] = c;
        }
    }

    // The connections add to it or scale it.
    addConnections(context, state, frames, n + 1);

    // One value for the span.
    if (state.constant != 0)
    {
        float candidate = state.output;
        // An unchanged span repeats the last output, because values[0] holds only the normalised
        // base here. A changed one is compared after clamping and mapping: sums of 1.2 and then
        // 1.5 both clamp to 1, so the second reports no change.
        if (state.changed != 0)
        {
            float x = values[0];
            if (clamps())
                x = clampUnit(x);
            x = denormalise(x);
            values[0] = x;
            if (x == state.output)
                state.changed = 0;
            else
                state.output = x;
            candidate = x;
        }
        else
            values[0] = state.output;
        publish(state, candidate);
        return;
    }

    // Varying values: clamped and mapped back, spread over the frames at audio rate.
    const int count = n + 1;
    // Clamping waits until all connections have been applied, so one of them may push the sum past
    // 1 and another bring it back without loss.
    if (clamps())
        for (int i = 0; i < count; ++i)
            values[i] = clampUnit(values[i]);
    // Mapping comes before the interpolation, so the lines between the points are straight in the
    // parameter's own unit and the mapper runs on n + 1 values instead of on every frame.
    denormaliseArray(values, count);
    if (!audioRate)
    {
        // Without audio rate the output is the value at the start of the last block; the extra
        // value after it belongs to the end of the span.
        state.output = values[n - 1];
        publish(state, state.output);
        return;
    }
    // Runs downwards because source and destination share the array. With 1024 frames n is 32, and
    // an upward pass would overwrite values[32] at k = 1 before reading it.
    for (int k = n; k >= 0; --k)
        values[32 * k] = values[k];
    for (int k = 0; 32 * k < frames; ++k)
    {
        const int start = 32 * k;
        const int length = std::min(frames - start, 32);
        const float from = values[start];
        // Reads the next point, which for the last block is the extra value: with 100 frames the
        // line runs from values[96] to values[128], but only 97 to 99 are filled in.
        const float step = (values[start + 32] - from) / 32.0f;
        for (int i = 1; i < length; ++i)
            values[start + i] = from + step * static_cast<float>(i);
    }
    state.output = values[frames - 1];
    publish(state, state.output);
}

void ElementParamEnvelopeImpl::addConnections(RenderContext& context, ElementParamEnvelopeStateImpl& state,
                                              int frames, int valueCount)
{
    // Applies the connections in list order to state.buffer, which must already hold the
    // normalised base. Each one may turn a constant span into a varying one, and the next
    // connection sees the marks the previous one left.
    if (modulationConnections.empty())
        return;
    const ParameterModulationType& type = modulationTypeOf(getParameter());
    bool bypassed = false;
    for (SignalConnection* base : modulationConnections)
    {
        SignalConnectionImpl* connection = impl(base);
        ControlSignalSource* source = connection->getSource();
        if (source == nullptr)
            continue;
        // Pending values go to the prototype before the state is looked up, so a state that comes
        // from the prototype has them. The source is handled in the same order further down.
        connection->applyPendingToPrototype();
        auto* connectionState =
            static_cast<SignalConnectionState*>(modulation::contextState(*connection, context));
        if (connectionState == nullptr)
            continue;
        // A zero additive depth that did not change contributes nothing.
        if (isAdditive() && connectionState->ratio == 0.0f &&
            connectionState->changeCount == connection->getChangeCount())
            continue;
        // Remembering the count makes the skip above wait for one render: a depth just set to 0 is
        // still processed once, which clears away what it contributed before.
        connectionState->changeCount = connection->getChangeCount();

        const float* ratio = &connectionState->ratio;
        bool ratioConstant = true;
        if (ElementParamEnvelopeImpl* ratioEnvelope = connection->getRatioEnvelope())
        {
            auto& ratioState = static_cast<ElementParamEnvelopeStateImpl&>(ratioEnvelope->stateIn(context));
            // The depth is itself an envelope and is rendered for the same span, with the
            // connection's state as target. A constant depth is read from its output and a varying
            // one from its buffer, and type.apply is told which form it gets.
            ratioEnvelope->computeBlock(context, frames, ratioState, *connectionState);
            // The state keeps the depth reached, so a depth gliding away from 0 is not skipped.
            if (ratioState.changed != 0)
                connectionState->ratio = ratioState.output;
            if (ratioState.constant != 0)
                ratio = &ratioState.output;
            else
            {
                ratio = ratioState.buffer;
                ratioConstant = false;
            }
        }

        source->applyPendingToPrototype();
        ControlSignalSourceState& sourceState = source->stateIn(context);
        // The source is rendered before the bypass test, so it keeps running while its connection
        // is bypassed.
        source->renderControl(context, frames, sourceState);

        if (connection->isBypassed() || sourceState.isBypassed() || sourceState.buffer == nullptr)
        {
            bypassed = true;
            continue;
        }

        ModulationInput input;
        input.sourceKind = source->getPolarity();
        input.sourceConstant = sourceState.constant != 0;
        input.sourceValue = ControlSignalSource::getFirstValue(sourceState);
        input.sourceBuffer =
            input.sourceConstant ? nullptr : ControlSignalSource::valueAt(sourceState, context);
        // Marks a constant full-scale multiplicative term as a change only for a unipolar
        // source that varied at its previous render.
        input.sourceSecondFlag = source->isBipolar() || sourceState.wasConstant != 0;
        input.invert = connection->isInverted();
        input.ratio = ratio;
        input.ratioConstant = ratioConstant;
        input.curve = connection->getMapper();

        // The marks go through local bools because type.apply takes pointers to bool, and are
        // written back as 0 or 1 for the next connection.
        bool valuesConstant = state.constant != 0;
        bool modulated = state.changed != 0;
        type.apply(input, state.buffer, valueCount, &valuesConstant, &modulated);
        state.constant = valuesConstant ? 1 : 0;
        state.changed = modulated ? 1 : 0;
    }
    // A bypassed term leaves the buffer alone, so a constant base would count as unchanged and
    // computeBlock would repeat the last, still modulated output. The mark forces the value to be
    // worked out from the base again.
    if (bypassed)
        state.changed = 1;
}

// Many states may render, but only the displayed one is shown to listeners, and only when its
// value differs from the last one. The value is recorded even when nobody has asked for the
// signals yet.
void ElementParamEnvelopeImpl::publish(const ElementParamEnvelopeStateImpl& state, float value)
{
    if (state.id != displayedStateId)
        return;
    if (publishedValue.valid && publishedValue.value == value)
        return;
    publishedValue.value = value;
    publishedValue.valid = true;
    if (envelopeSignals)
        envelopeSignals->valueChanged.emit(this, publishedValue);
}

void ElementParamEnvelopeImpl::stateDestroyed(const ElementParamEnvelopeStateImpl& state) noexcept
{
    // Display falls back to the shared state, or to id 0 when the shared state itself is going.
    // The published value becomes invalid, so the next one is sent even if it equals the old one.
    if (tearingDown || state.id != displayedStateId)
        return;
    const auto* shared = static_cast<const ElementParamEnvelopeStateImpl*>(getSharedState());
    displayedStateId = shared != nullptr && shared != &state ? shared->id : 0;
    publishedValue = CheckedValue<float>{0.0f, false};
    if (envelopeSignals)
        envelopeSignals->valueChanged.emit(this, publishedValue);
}

// One finished source on an active connection is enough, even while others still run. Without
// connections the answer is false.
bool ElementParamEnvelopeImpl::isSourceFinished(RenderContext& context)
{
    for (SignalConnection* base : modulationConnections)
    {
        SignalConnectionImpl* connection = impl(base);
        ControlSignalSource* source = connection->getSource();
        if (connection->isBypassed() || source == nullptr)
            continue;
        const ControlSignalSourceState& sourceState = source->stateIn(context);
        if (!sourceState.isBypassed() && sourceState.stage == ControlSignalSourceState::Finished)
            return true;
    }
    return false;
}

void ElementParamEnvelopeImpl::startVoiceValue(ElementParamEnvelopeStateImpl& state, float value,
                                               bool accumulate, bool jump, ElementState& target)
{
    // Gliding is set even for a jump: it takes computeBlock past the branch for an unchanged base,
    // since the change count does not move here. Jump then selects the direct step instead of the
    // glide, and the changed mark rules out the early return.
    state.set(ElementParamEnvelopeStateImpl::Gliding, true);
    state.set(ElementParamEnvelopeStateImpl::Jump, jump);
    state.changed = 1;
    target.setFlag(ElementState::NeedsRefresh, true);
    // Accumulating needs an earlier value of the same voice. startVoice clears only the flag, so
    // without this test a leftover number could be combined. Additive values sum up, 2 and then 3
    // giving 5; factors multiply, 2 and then 0.5 giving 1.
    if (!accumulate || !state.has(ElementParamEnvelopeStateImpl::HasVoiceValue))
    {
        state.voiceValue = value;
        state.set(ElementParamEnvelopeStateImpl::HasVoiceValue, true);
    }
    else
        state.voiceValue = isAdditive() ? value + state.voiceValue : value * state.voiceValue;
}

// ----- voices ------------------------------------------------------------------------------------------

void ElementParamEnvelopeImpl::startVoice(RenderContext& context, const EngineEvent& event, unsigned offset)
{
    Element::startVoice(context, event);
    // A new voice takes the parameter's value at once, with no glide and no offset left from
    // earlier use of the state. It also takes over the display, so listeners follow the voice
    // started last.
    auto& state = static_cast<ElementParamEnvelopeStateImpl&>(stateIn(context));
    state.set(ElementParamEnvelopeStateImpl::Gliding, false);
    state.set(ElementParamEnvelopeStateImpl::HasVoiceValue, false);
    state.constant = 1;
    state.changed = 0;
    resetFromParameter(state);
    for (SignalConnection* connection : modulationConnections)
        impl(connection)->startVoiceAt(context, event, offset);
    displayedStateId = state.id;
}

void ElementParamEnvelopeImpl::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    for (SignalConnection* connection : modulationConnections)
        impl(connection)->releaseVoice(context, event);
}

void ElementParamEnvelopeImpl::endVoice(RenderContext& context, const EngineEvent& event)
{
    for (SignalConnection* connection : modulationConnections)
        impl(connection)->endVoice(context, event);
}

// Unlike the voice events above, which reach only the modulating connections, this goes to both
// lists.
void ElementParamEnvelopeImpl::setPolyphonic(bool on)
{
    Element::setPolyphonic(on);
    for (SignalConnection* connection : modulationConnections)
        connection->setPolyphonic(on);
    for (SignalConnection* connection : editionConnections)
        connection->setPolyphonic(on);
}

void ElementParamEnvelopeImpl::prepare()
{
    Element::prepare();
    const float rate = getSampleRate();
    // The coefficients divide by the rate, so without a valid one the previous pair stays in use.
    if (rate > 0.0f)
    {
        glidePerFrame = glideCoefficient(100.0f, rate);
        glidePer32 = glideCoefficient(3200.0f, rate);
    }
    // Element classes write their defaults after registering their parameters; preparing
    // takes the settled value without a glide.
    syncFromParameter();
    for (SignalConnection* connection : modulationConnections)
        connection->prepareTree(rate, getBlockSize());
    for (SignalConnection* connection : editionConnections)
        connection->prepareTree(rate, getBlockSize());
}

// ----- connections -------------------------------------------------------------------------------------

void ElementParamEnvelopeImpl::recomputeHasModulation() noexcept
{
    if (modulationConnections.empty())
        flags &= static_cast<uint8_t>(~HasModulation);
    else
        flags |= HasModulation;
}

void ElementParamEnvelopeImpl::addConnection(const String& connectionName, const ConnectionRequest& settings,
                                             bool lock)
{
    auto* connection =
        new SignalConnectionImpl(connectionName, this, settings.sourceName, nullptr, settings.ratio,
                                 settings.saved, settings.mode, settings.mapperName, nullptr);
    // Takes ownership at once, while the lists keep plain pointers. From addChild on the child
    // tree keeps the connection alive after this holder is gone.
    boost::shared_ptr<Element> holder(connection);
    connection->setInverted(settings.inverted);
    connection->bindSource(lock);
    if (isPrepared())
        connection->prepareTree(getSampleRate(), getBlockSize());
    // The list follows the mode the connection reports, not the one requested. takeOut searches
    // both lists, so a connection must be in exactly one.
    std::vector<SignalConnection*>& list = connection->getMode() == SignalConnectionImpl::EditionMode
                                               ? editionConnections
                                               : modulationConnections;
    list.reserve(list.size() + 1);
    list.push_back(connection);
    recomputeHasModulation();
    if (ownerAlive())
        getOwner().updateModulatedEnvelopes(this);
    addChild(holder);
    connection->setPolyphonic(isPerVoice());
    if (envelopeSignals)
        envelopeSignals->connectionAdded.emit(connection);
}

// The common path of all removals. It returns false and changes nothing for a connection in
// neither list, so a second removal does no harm. With unbind false the source binding is left to
// the caller; with notifyOwner false the owner's lists are not updated, as during teardown.
bool ElementParamEnvelopeImpl::takeOut(SignalConnectionImpl* connection, bool unbind, bool notifyOwner)
{
    const bool modulation = std::find(modulationConnections.begin(), modulationConnections.end(),
                                      connection) != modulationConnections.end();
    const bool edition = !modulation && std::find(editionConnections.begin(), editionConnections.end(),
                                                  connection) != editionConnections.end();
    if (!modulation && !edition)
        return false;
    // Kept alive until the end of this call, whatever the tree does with it.
    boost::shared_ptr<Element> keep = findChildSlot(*connection);
    if (unbind)
        connection->unbindSource();
    eraseOne(modulation ? modulationConnections : editionConnections, connection);
    // Listeners get the connection after it has left the list but while it is still a child, so
    // its place in the tree can still be read.
    if (envelopeSignals)
        envelopeSignals->connectionRemoved.emit(connection);
    if (keep)
        removeChild(connection);
    connection->leaveEnvelope();
    recomputeHasModulation();
    if (notifyOwner && ownerAlive())
        getOwner().updateModulatedEnvelopes(this);
    return true;
}

void ElementParamEnvelopeImpl::removeConnection(SignalConnection* connection)
{
    if (connection == nullptr || !takeOut(impl(connection), true, true))
        return;
    if (modulationConnections.empty() && ownerAlive())
    {
        // The next render re-applies the stored values: nothing modulated stays behind.
        getOwner().raiseChangesPending();
        getOwner().raiseParametersChanged();
    }
}

void ElementParamEnvelopeImpl::removeConnection(const String& connectionName)
{
    if (auto* connection = dynamic_cast<SignalConnection*>(findElement(connectionName)))
        removeConnection(connection);
}

// Like removeConnection, but the source is not unbound here. An empty modulation list again makes
// the owner re-apply its stored values.
void ElementParamEnvelopeImpl::detachConnection(SignalConnectionImpl* connection)
{
    if (connection == nullptr || !takeOut(connection, false, true))
        return;
    if (modulationConnections.empty() && ownerAlive())
    {
        getOwner().raiseChangesPending();
        getOwner().raiseParametersChanged();
    }
}

void ElementParamEnvelopeImpl::clearConnections(bool all)
{
    const bool notify = !tearingDown && ownerAlive();
    for (int pass = 0; pass < 2; ++pass)
    {
        // A copy, because takeOut erases from the member list while this loop runs. With all
        // false, only connections marked as saved go and the others stay.
        const std::vector<SignalConnection*> list = pass == 0 ? modulationConnections : editionConnections;
        for (SignalConnection* connection : list)
            if (all || impl(connection)->isSavedConnection())
                takeOut(impl(connection), true, notify);
    }
    recomputeHasModulation();
}

void ElementParamEnvelopeImpl::removeUnresolvedConnections()
{
    for (int pass = 0; pass < 2; ++pass)
    {
        // Copied for the same reason as in clearConnections. The base class then does its own part
        // of the removal.
        const std::vector<SignalConnection*> list = pass == 0 ? modulationConnections : editionConnections;
        for (SignalConnection* connection : list)
            if (!connection->isSourceBound())
                takeOut(impl(connection), true, true);
    }
    recomputeHasModulation();
    Element::removeUnresolvedConnections();
}

const std::vector<SignalConnection*>& ElementParamEnvelopeImpl::getConnectionList(int list) const
{
    return list == 0 ? modulationConnections : editionConnections;
}

// ----- XML ---------------------------------------------------------------------------------------------

void ElementParamEnvelopeImpl::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    const String& filter = context.elementPathFilter;
    for (int pass = 0; pass < 2; ++pass)
        for (SignalConnection* base : pass == 0 ? modulationConnections : editionConnections)
        {
            SignalConnectionImpl* connection = impl(base);
            if (!connection->isSavedConnection())
                continue;
            if (!filter.isEmpty())
            {
                // A connection without a bound source has no source path to match.
                ControlSignalSource* source = connection->getSource();
                // The filter matches anywhere in the source's path; a match at position 0 counts
                // too, which is why has_value is tested and not the position.
                if (source == nullptr || !source->getPath().indexOf(filter.c_str()).has_value())
                    continue;
            }
            connection->writeXml(parent, context);
        }
}

// Reads one connection node, in the older form when version is -1. It returns true on each path,
// also when attributes are missing and nothing could be created.
bool ElementParamEnvelopeImpl::readConnectionXml(tinyxml2::XMLElement& node, XmlLoadContext& context,
                                                 int version)
{
    const char* nameText = node.Attribute("Name");
    String connectionName = nameText != nullptr ? String(nameText) : String("");

    if (version != -1)
    {
        const std::optional<float> ratio = parseXmlFloat(node.Attribute("Ratio"));
        const std::optional<int> mode = parseXmlInt(node.Attribute("ConnectionMode"));
        const int bypass = parseXmlInt(node.Attribute("Bypass")).value_or(0);
        const int inverted = parseXmlInt(node.Attribute("Inverted")).value_or(0);
        const char* sourceText = node.Attribute("Source");
        if (ratio && mode && sourceText != nullptr && !connectionName.isEmpty())
        {
            // A taken name does not block the new connection; it gets a generated one.
            // connectionName is replaced as well, so the lookup below finds the new connection and
            // not the older one.
            if (findElement(connectionName) != nullptr)
                connectionName = makeUniqueChildName(String("SignalConnection "), 0);
            const char* mapperText = node.Attribute("Mapper");
            ConnectionRequest request;
            request.sourceName = String(sourceText);
            request.mode = *mode == 1 ? 1 : 0;
            request.ratio = *ratio;
            request.saved = true;
            request.mapperName = mapperText != nullptr ? String(mapperText) : String("");
            request.inverted = inverted > 0;
            addConnection(connectionName, request, false);
        }
        // Also reached when the attributes were not enough to create a connection. A connection
        // already present under that name then still takes the nested data, the bypass state and
        // the offset from the node.
        auto* connection = dynamic_cast<SignalConnectionImpl*>(findElement(connectionName));
        if (connection == nullptr)
            return true;
        connection->readConnections(node, context, version);
        if (ParameterInfo<bool>* info =
                connection->getBoolParameterInfo(SignalConnectionImpl::bypassParameterId()))
            info->setBoolNow(*connection, bypass > 0);
        if (connection->getMode() == SignalConnectionImpl::EditionMode)
        {
            float offset = parseXmlFloat(node.Attribute("Offset")).value_or(0.0f);
            const int connectionVersion = parseXmlInt(node.Attribute("SignalConnectionVersion")).value_or(0);
            const float ratioValue = ratio.value_or(connection->getRatio());
            // Nodes below version 1, including those without the attribute, need the offset moved
            // when inverted with a ratio under 1. An offset of 0.1 with a ratio of 0.6 becomes 0.1
            // + 1 - 0.6 = 0.5, and the result is held within 0..1.
            if (connectionVersion < 1 && inverted == 1 && ratioValue < 1.0f)
                offset = clampUnit(offset + 1.0f - ratioValue);
            connection->setOffset(offset);
        }
        return true;
    }

    // Legacy form.
    const std::optional<float> legacyRatio = parseXmlFloat(node.Attribute("ModulationRatio"));
    float ratio = legacyRatio.value_or(0.0f);
    // A depth of zero makes a node pointless, except for these two names, which are kept even at
    // 0.
    if (ratio == 0.0f && connectionName != "PitchEnvMod" && connectionName != "PitchBendMod")
        return true;
    const char* modeText = node.Attribute("Mode");
    const char* sourceText = node.Attribute("ModulationSource");
    String sourceName = sourceText != nullptr ? String(sourceText) : String("");
    if (sourceName == "@VoiceParam OriginalVelocity" || sourceName == "VoiceParam OriginalVelocity")
        sourceName = String("@VoiceParam Velocity");
    else if (sourceName.startsWith(String("@Midi"), true))
        sourceName = sourceName.toUpperCase();
    // The renaming comes before the lookups below, so it decides both which existing connection is
    // found and what a new one is called.
    if (getParameterName() == "Freq" && sourceName == "$Keygroup/Filter Env")
        connectionName = String("FilterFreqEnv");
    if (legacyRatio && !sourceName.isEmpty() && !connectionName.isEmpty())
    {
        const int mode = modeText != nullptr && String(modeText) == "Edition" ? 1 : 0;
        // The older scale for this pair is half as wide: 0.3 becomes 0.6, and 0.8 is limited to 1.
        if (getParameterName() == "Pan" && sourceName == "@Alternate")
            ratio = std::clamp(ratio * 2.0f, -1.0f, 1.0f);
        // Unlike the newer form, a name already in use creates no second connection; the existing
        // one only takes the nested data below.
        if (findElement(connectionName) == nullptr)
        {
            const char* mapperText = node.Attribute("Mapper");
            ConnectionRequest request;
            request.sourceName = sourceName;
            request.mode = mode;
            request.ratio = ratio;
            request.saved = true;
            request.mapperName = mapperText != nullptr ? String(mapperText) : String("");
            request.inverted = false;
            addConnection(connectionName, request, false);
        }
    }
    if (auto* connection = dynamic_cast<SignalConnectionImpl*>(findElement(connectionName)))
        connection->readConnections(node, context, -1);
    return true;
}

} // namespace zeq
