/*
 * Renders a modulation source on demand, one value per 32 frames, and feeds the connections that
 * read it. The three-argument renderControl skips spans that this pass has already covered,
 * evaluates the source's own modulation, calls the subclass's four-argument renderControl and then
 * pushes the end value through the Edition readers. Voice calls set the stage of the context's
 * state and choose which state the displayed value follows. That choice is kept as a serial rather
 * than a pointer, so a state that is destroyed or restarted reports back through stateDestroyed.
 */
#include "engine/processing/modulation/ControlSignalSource.h"

#include "engine/elements/ParameterTables.h"

#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/ControlSignalMapperImpl.h"
#include "engine/processing/modulation/ElementParamEnvelopeImpl.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/processing/modulation/SignalConnectionImpl.h"
#include "utils/platform/CriticalSection.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <atomic>
#include <typeinfo>

namespace zeq
{

namespace
{

// Serials only have to differ between the states alive for one source; both threads draw.
std::atomic<uint32_t> sourceStateSerials{0};

// The first serial drawn is 1, which leaves 0 free for displayedSerial to mean that no state is
// displayed. Relaxed order is enough because the number guards no other data.
uint32_t nextSerial() noexcept
{
    return sourceStateSerials.fetch_add(1, std::memory_order_relaxed) + 1;
}

constinit unsigned displayNameParameter = 0;

void registerSourceTable()
{
    displayNameParameter = ParameterRegistry::instance().registerString(
        ParameterDescription<String>(String("DisplayName"), String(""), false, true));
}

void eraseOne(std::vector<SignalConnectionImpl*>& list, SignalConnectionImpl* connection)
{
    auto it = std::find(list.begin(), list.end(), connection);
    if (it != list.end())
        list.erase(it);
}

void appendOne(std::vector<SignalConnectionImpl*>& list, SignalConnectionImpl* connection)
{
    list.reserve(list.size() + 1);
    list.push_back(connection);
}

float clampUnit(float x) noexcept
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

} // namespace

ZEQ_PARAMETER_TABLE(ControlSignalSource, &registerSourceTable);

// ----- ControlSignalSourceState --------------------------------------------------------------------

ControlSignalSourceState::ControlSignalSourceState(Element* owner) noexcept
    : ProcessingElementState(owner), serial(nextSerial())
{
}

// A copy renders its own first block: the block another state rendered last (its values in a
// render context's memory, perhaps one gone since) is not the copy's.
ControlSignalSourceState::ControlSignalSourceState(const ControlSignalSourceState& other) noexcept
    : ProcessingElementState(other), stage(other.stage), constant(other.constant),
      wasConstant(other.wasConstant), serial(nextSerial())
{
}

// Lets the source stop displaying this state. The cast gives null, and nothing is reported, when
// the element is null or is no longer a whole ControlSignalSource.
ControlSignalSourceState::~ControlSignalSourceState()
{
    if (auto* source = dynamic_cast<ControlSignalSource*>(element))
        source->stateDestroyed(*this);
}

ElementState* ControlSignalSourceState::clone(ScratchArena& arena) const
{
    return new (arena) ControlSignalSourceState(*this);
}

bool ControlSignalSourceState::restartable() const
{
    // Tests the exact type because a derived state inherits this method, while restartValuesFrom
    // copies none of the fields such a class adds.
    return typeid(*this) == typeid(ControlSignalSourceState);
}

bool ControlSignalSourceState::restartFrom(const ElementState& prototype)
{
    restartValuesFrom(static_cast<const ControlSignalSourceState&>(prototype));
    return true;
}

void ControlSignalSourceState::restartValuesFrom(const ControlSignalSourceState& other) noexcept
{
    // Reported before the serial changes, since stateDestroyed recognises the displayed state by
    // its old serial.
    if (auto* source = dynamic_cast<ControlSignalSource*>(element))
        source->stateDestroyed(*this);
    ProcessingElementState::restartValuesFrom(other);
    stage = other.stage;
    constant = other.constant;
    wasConstant = other.wasConstant;
    // The old block belongs to an earlier render. Dropping it and setting the pass to -1 makes the
    // next renderControl compute afresh instead of returning early or continuing.
    buffer = nullptr;
    renderedPass = -1;
    renderedUntil = 0;
    serial = nextSerial();
}

void ControlSignalSourceState::start(const EngineEvent&, unsigned)
{
    stage = Started;
}

void ControlSignalSourceState::release(const EngineEvent&)
{
    stage = Released;
}

void ControlSignalSourceState::end(const EngineEvent&)
{
    stage = Ended;
}

void ControlSignalSourceState::finish()
{
    stage = Finished;
}

// ----- construction ------------------------------------------------------------------------------------

unsigned ControlSignalSource::displayNameId()
{
    registerParameterTables();
    return displayNameParameter;
}

ControlSignalSource::ControlSignalSource(const String& type, const String& elementName,
                                         int32_t sourcePolarity)
    : ProcessingElement(type, elementName), displayName(elementName), polarity(sourcePolarity)
{
    // A source has no buses: it is prepared without them.
    setProcessingFlag(NeedsBusToPrepare, false);
    setSourceStates(new ControlSignalSourceState(this), new ControlSignalSourceState(this));
    stringInfos.push_back(
        new ParameterInfo<String>(*this, displayNameId(),
                                  {this,
                                   +[](void* c, String& out, const ParameterOwner&)
                                   {
                                       out = static_cast<ControlSignalSource*>(c)->displayName;
                                   }},
                                  {this, +[](void* c, const String& v)
                                         {
                                             static_cast<ControlSignalSource*>(c)->displayName = v;
                                         }}));
    registerParameters(String("ControlSignalSource"), nullptr, nullptr, nullptr, &stringInfos);
}

ControlSignalSource::~ControlSignalSource()
{
    emitDestroyed();
    // From here on stateDestroyed returns at once, so the states deleted below do not look for
    // another state to display.
    tearingDown = true;
    // Every reader leaves its envelope. The reader's tree lock is the one the render
    // try-locks, so no render is using the connection while it goes.
    while (!allReaders.empty())
    {
        // Taken out of the lists before sourceGone runs, so a call from there into
        // unregisterConnection would find nothing and emit no signal.
        SignalConnectionImpl* connection = allReaders.back();
        allReaders.pop_back();
        eraseOne(modulationReaders, connection);
        eraseOne(editionReaders, connection);
        ScopedCriticalSection guard(connection->getLock());
        connection->sourceGone();
        if (ElementParamEnvelopeImpl* envelope = connection->getEnvelope())
            envelope->detachConnection(connection);
    }
    // The states go while this object is whole: their destructors report back here.
    setStates(nullptr, nullptr);
}

void ControlSignalSource::setSourceStates(ControlSignalSourceState* prototype,
                                          ControlSignalSourceState* shared)
{
    setStates(prototype, shared);
    displayedSerial = shared != nullptr ? shared->serial : 0;
    lastValueValid = false;
}

// With voice serial 7 displayed and shared serial 2, losing the voice moves the display to 2;
// losing the shared state itself while it is displayed leaves 0. The last value belonged to the
// lost state, so it stays invalid until the newly displayed one renders.
void ControlSignalSource::stateDestroyed(const ControlSignalSourceState& state) noexcept
{
    if (tearingDown || state.serial != displayedSerial)
        return;
    const auto* shared = static_cast<const ControlSignalSourceState*>(getSharedState());
    displayedSerial = shared != nullptr && shared != &state ? shared->serial : 0;
    lastValueValid = false;
}

void ControlSignalSource::setDisplayName(const String& text)
{
    if (ParameterInfo<String>* info = getStringParameterInfo(displayNameId()))
        info->setStringNow(*this, text);
    else
        displayName = text;
}

bool ControlSignalSource::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool ok = Element::readAttributes(node, version);
    if (displayName.isEmpty())
        setDisplayName(getName());
    return ok;
}

// ----- readers -----------------------------------------------------------------------------------------

void ControlSignalSource::registerConnection(SignalConnectionImpl* connection)
{
    if (connection == nullptr)
        return;
    // The mode picks the list here and again in unregisterConnection, so a connection must keep
    // its mode while registered; otherwise it would stay behind in the first list.
    appendOne(connection->getMode() == SignalConnectionImpl::EditionMode ? editionReaders : modulationReaders,
              connection);
    appendOne(allReaders, connection);
    connectionAdded.emit(connection);
}

void ControlSignalSource::unregisterConnection(SignalConnectionImpl* connection)
{
    if (connection == nullptr)
        return;
    // An unknown connection ends here, so removing one twice emits the signal once.
    if (std::find(allReaders.begin(), allReaders.end(), connection) == allReaders.end())
        return;
    eraseOne(connection->getMode() == SignalConnectionImpl::EditionMode ? editionReaders : modulationReaders,
             connection);
    connectionRemoved.emit(connection);
    eraseOne(allReaders, connection);
}

// ----- voices ------------------------------------------------------------------------------------------

bool ControlSignalSource::wantsVoiceStart(RenderContext&)
{
    return isPerVoice();
}

bool ControlSignalSource::wantsVoiceEnd(RenderContext&)
{
    return isPerVoice();
}

void ControlSignalSource::startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset)
{
    Element::startVoice(context, trigger);
    ControlSignalSourceState& state = stateIn(context);
    state.start(trigger, offset);
    // The display follows the voice started last and stays there through release and end, until
    // that state goes or another voice starts.
    displayedSerial = state.serial;
}

void ControlSignalSource::startVoice(RenderContext& context, const EngineEvent& trigger)
{
    startVoice(context, trigger, 0u);
}

void ControlSignalSource::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    Element::releaseVoice(context, event);
    stateIn(context).release(event);
}

void ControlSignalSource::endVoice(RenderContext& context, const EngineEvent& event)
{
    Element::endVoice(context, event);
    stateIn(context).end(event);
}

int32_t ControlSignalSource::getStage(RenderContext& context)
{
    return stateIn(context).stage;
}

ControlSignalSourceState& ControlSignalSource::stateIn(RenderContext& context)
{
    return *static_cast<ControlSignalSourceState*>(modulation::contextState(*this, context));
}

// ----- rendering ---------------------------------------------------------------------------------------

float* ControlSignalSource::valueAt(ControlSignalSourceState& state, const RenderContext& context) noexcept
{
    // One entry covers 32 frames counted from the block start: block offset 64 with render offset
    // 32 gives entry 3.
    return state.buffer + (context.blockOffset + static_cast<uint32_t>(state.renderOffset)) / 32;
}

// The contract of a subclass's renderControl (context, state, frames, wholeSpan):
// - copy constant into wasConstant first;
// - constant output: constant = 1 and the single value through setFirstValue;
// - varying output: constant = 0 and, from valueAt, one value per started 32 frames (the value
//   at the start of each sub-block) and one more, the value at the next 32-frame boundary;
// - values 0..1 for a unipolar source, -1..1 for a bipolar one;
// - wholeSpan: the source's own parameters are constant over the whole call;
// - once the output has ended for good for this state, call the state's finish.
void ControlSignalSource::renderControl(RenderContext& context, int frames, ControlSignalSourceState& state)
{
    // Without readers nothing is computed, so the buffer, the bookkeeping and the last value stay
    // as they were.
    if (allReaders.empty() || frames <= 0)
        return;
    const uint64_t offset = context.blockOffset;
    // The counter names the pass and renderedUntil the frame up to which it is done, so several
    // readers asking for the same span cost one render. A span that begins where the shared
    // state's rendered part ended continues that block instead.
    const bool samePass = state.renderedPass == static_cast<int64_t>(context.blockCounter);
    if (samePass && offset + static_cast<uint64_t>(frames) <= state.renderedUntil)
        return;
    const bool continuation = samePass && state.renderedUntil <= offset && &state == getSharedState();

    evaluateModulation(context, frames, state);

    // Room for the block from its start to the end of this span: offset 64 with 64 frames gives
    // 159 / 32 + 1 = 5 entries, where 2 and 3 are this span's sub-blocks and 4 is its closing
    // boundary.
    const std::size_t count =
        static_cast<std::size_t>((static_cast<uint64_t>(frames) + offset + 31) / 32) + 1;
    // A later call in the same pass reads the shared state's buffer back through old, so that
    // memory has to last across calls; other states never continue a block.
    ScratchArena& arena = &state == getSharedState() ? context.getBlockArena() : context.getControlArena();
    auto* fresh = static_cast<float*>(arena.allocate(count * sizeof(float)));
    float* old = state.buffer;
    state.buffer = fresh;
    state.renderOffset = 0;
    uint32_t remaining = static_cast<uint32_t>(frames);
    uint32_t done = 0;

    bool renderNow = true;
    if (continuation && old != nullptr)
    {
        // Brings the earlier entries into the new buffer. With renderedUntil and offset both 64
        // and 64 new frames, m is 2 and entries 0 to 2 are carried over; done is then 31 & ~31 =
        // 0, so the whole new span is still rendered.
        const std::size_t m =
            std::min<std::size_t>(static_cast<std::size_t>((state.renderedUntil + 31) / 32), count - 1);
        // A constant block may hold its value in the first entry alone, so it is spread out in
        // case the new part varies.
        if (state.constant != 0)
            std::fill(fresh, fresh + m + 1, old[0]);
        else
            std::copy(old, old + m + 1, fresh);
        done = (static_cast<uint32_t>(state.renderedUntil) - static_cast<uint32_t>(offset) + 31u) & ~31u;
        if (static_cast<uint32_t>(frames) <= done)
            renderNow = false;
        else
        {
            remaining = static_cast<uint32_t>(frames) - done;
            state.renderOffset = static_cast<int32_t>(done);
        }
    }

    if (renderNow && remaining > 0)
    {
        // Constant modulation allows one call for the whole span. Otherwise the parameters are
        // applied again for each slice of up to 32 frames, for example 100 frames as 32, 32, 32
        // and 4.
        if (state.isModulationConstant())
            renderControl(context, state, static_cast<int>(remaining), true);
        else
        {
            state.setFlag(ElementState::ModulationConstant, true);
            // A slice that reports a constant value has it spread over its own sub-block, so a
            // span whose slices differ reads as varying throughout.
            bool allConstant = true;
            bool first = true;
            float constantValue = 0.0f;
            for (uint32_t slice = 0; remaining > 0; ++slice)
            {
                const uint32_t length = std::min<uint32_t>(remaining, 32);
                applyModulation(context, state, done / 32 + slice);
                renderControl(context, state, static_cast<int>(length), false);
                float* at = valueAt(state, context);
                if (state.constant != 0)
                {
                    // The slice hands its value over in the first entry, wherever the slice lies,
                    // so it is stored at the slice's own position and at the boundary after it. A
                    // following slice replaces that boundary entry with its own start value.
                    const float v = getFirstValue(state);
                    if (first)
                        constantValue = v;
                    else if (v != constantValue)
                        allConstant = false;
                    at[0] = v;
                    at[1] = v;
                }
                else
                    allConstant = false;
                first = false;
                remaining -= length;
                state.renderOffset += 32;
            }
            state.renderOffset = 0;
            if (allConstant)
            {
                state.constant = 1;
                setFirstValue(state, constantValue);
            }
            else
                state.constant = 0;
        }
        state.renderOffset = 0;
    }

    applyEditionConnections(context, state, frames);

    state.renderedPass = static_cast<int64_t>(context.blockCounter);
    state.renderedUntil = offset + static_cast<uint64_t>(frames);

    // Other states render too, but their values must not replace the displayed one. For offset 64
    // and 64 frames the varying case reads entry (64 + 31 + 64) / 32 = 4, the closing boundary.
    if (state.serial == displayedSerial)
    {
        lastValue = state.constant != 0 ? getFirstValue(state)
                                        : state.buffer[(static_cast<uint64_t>(frames) + 31 + offset) / 32];
        lastValueValid = true;
    }
}

// Carries the span's end value into the stored value of the Edition readers' envelopes: inversion,
// mapper, move to 0..1, ratio and offset, then clamp. A reader without a state or envelope, or one
// that is bypassed, is passed over. A constant output writes nothing.
void ControlSignalSource::applyEditionConnections(RenderContext& context, ControlSignalSourceState& state,
                                                  int frames)
{
    if (state.constant != 0 || editionReaders.empty())
        return;
    const std::size_t index =
        static_cast<std::size_t>((context.blockOffset + static_cast<uint32_t>(state.renderOffset)) / 32) +
        static_cast<std::size_t>((frames + 31) / 32);
    for (SignalConnectionImpl* connection : editionReaders)
    {
        auto* connectionState =
            static_cast<SignalConnectionState*>(modulation::contextState(*connection, context));
        if (connectionState == nullptr)
            continue;
        connection->refreshState(context, frames, *connectionState);
        if (connection->isBypassed())
            continue;
        ElementParamEnvelopeImpl* envelope = connection->getEnvelope();
        if (envelope == nullptr)
            continue;

        float x = state.buffer[index];
        // Mirrors within the source's own range: 0.3 becomes -0.3 when bipolar and 0.7 when
        // unipolar.
        if (connection->isInverted())
            x = isBipolar() ? -x : 1.0f - x;
        if (ControlSignalMapperImpl* mapper = connection->getMapper())
            mapper->mapValue(&x, &x, 1, isBipolar());
        // A bipolar value is moved to 0..1, so -0.5 becomes 0.25, except for the oscillator pitch
        // parameter, which takes it signed. A pitch id of 0 exempts nothing.
        const unsigned pitchId = modulation::oscillatorPitchParameterId();
        if (isBipolar() && !(pitchId != 0 && envelope->getParameterId() == pitchId))
            x = (x + 1.0f) * 0.5f;

        float ratio = connectionState->ratio;
        // A ratio with its own envelope takes that envelope's output in place of the state's
        // ratio. With ratio 0.5 and offset 0.2, 0.25 becomes 0.325.
        if (ElementParamEnvelopeImpl* ratioEnvelope = connection->getRatioEnvelope())
            ratio = static_cast<ElementParamEnvelopeStateImpl&>(ratioEnvelope->stateIn(context)).output;
        x = x * ratio + connectionState->offset;
        if (envelope->clamps())
            x = clampUnit(x);
        envelope->writeStoredValue(x);
    }
}

} // namespace zeq
