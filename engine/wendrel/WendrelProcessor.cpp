#include "engine/wendrel/WendrelProcessor.h"

#include "engine/parameters/TempoSync.h"
#include "utils/render/RenderContext.h"

#include <algorithm>
#include <array>

namespace zeq
{

// ----- state -------------------------------------------------------------------------------------------

WendrelProcessor::State::State(Element* owner) : ProcessingElementState(owner) {}

WendrelProcessor::State::State(const State& other, ScratchArena* arena)
    : ProcessingElementState(other), WendrelStateData(other, arena)
{
}

WendrelProcessor::State::~State() = default;

void WendrelProcessor::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    std::size_t count = 1;
    if (const auto* owner = dynamic_cast<const ProcessingElement*>(element))
        count = std::max<std::size_t>(owner->getBusChannelCount(0), 1);
    holdsTape = element == nullptr || element->getPrototypeState() != this;
    prepareChannels(static_cast<double>(sampleRate), blockSize, count);
}

void WendrelProcessor::State::reset()
{
    ProcessingElementState::reset();
    resetChannels();
}

ElementState* WendrelProcessor::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

// ----- element -----------------------------------------------------------------------------------------

void WendrelProcessor::registerParameters()
{
    registerWendrelParameters();
}

WendrelProcessor::WendrelProcessor(const String& name)
    : TapeProcessor(String("Wendrel"), name, static_cast<WendrelKernelFields&>(*this))
{
    registerParameters();
    setStates(new State(this), new State(this));
    std::array<unsigned, wendrelParameterCount> ids{};
    for (std::size_t i = 0; i < wendrelParameterCount; ++i)
        ids[i] = wendrelParameterId(static_cast<WendrelParam>(i));
    TapeBinding<WendrelProcessor>::bind(*this, String("Wendrel"), ids.data(), {makeSyncToHostInfo()});
}

WendrelProcessor::~WendrelProcessor()
{
    emitDestroyed();
}

unsigned WendrelProcessor::toParameterId(unsigned index) const
{
    return wendrelLocalIndexToId(index, Element::genericParameterId(0));
}

unsigned WendrelProcessor::rowParameterId(std::size_t row) const
{
    return wendrelParameterId(static_cast<WendrelParam>(row));
}

unsigned WendrelProcessor::hysteresisParameterId() const
{
    return wendrelParameterId(WendrelParam::Hysteresis);
}

void WendrelProcessor::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                               float** channels, bool&)
{
    // Slices after the first belong to the same host block: the transport jump was handled.
    const TransportInfo* transport = &context.transport;
    TransportInfo continued;
    if (state.renderOffset != 0 && transport->positionChanged != 0)
    {
        continued = *transport;
        continued.positionChanged = 0;
        transport = &continued;
    }
    const std::size_t count = channels != nullptr ? getChannelCount() : 0;
    runWendrelKernel(*this, getSampleRate(), *transport, context.getRenderArena(), static_cast<State&>(state),
                     frames, channels, count);
    silenceIfNotFinite(channels, count, frames, state);
}

TapeRowMask WendrelProcessor::applyLfoFreq(WendrelProcessor& p, State& state, float value)
{
    state.setLfoFreq(value, p.getSyncToHost(), p.getTempo());
    return 0;
}

TapeRowMask WendrelProcessor::applyLowLatency(WendrelProcessor& p, State& state, bool value)
{
    // Runs on the audio thread as well: the element's value is read only when its values are
    // free (they are when its own thread holds them), never waited for; otherwise the depth in
    // force in this state stands for it.
    float depth = state.getMaxRelativeDelay();
    ScopedTryLock values(p.getValuesLock());
    if (values.isEntered())
        if (const ParameterInfo<float>* info =
                p.getFloatParameterInfo(wendrelParameterId(WendrelParam::MaxRelativeDelay)))
            depth = info->getValue(p);
    return state.setApplyLowLatency(value, depth);
}

void WendrelProcessor::syncToHostSwitched(bool on)
{
    const float t = getTempo();
    const float current = getFloatParameter(wendrelParameterId(WendrelParam::LFOFreq));
    float converted;
    if (on)
        converted = snapRateToSyncValue(current, t);
    else
        converted = std::clamp(t * oneSixtieth / current, 0.01f, 10.0f);
    // Queued like any change, so the render state takes it at its next block; notifies.
    changeFloatParameter(wendrelParameterId(WendrelParam::LFOFreq), converted, true);
}

} // namespace zeq
