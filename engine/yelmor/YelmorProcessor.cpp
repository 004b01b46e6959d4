#include "engine/yelmor/YelmorProcessor.h"

#include "utils/render/RenderContext.h"

#include <algorithm>
#include <array>

namespace zeq
{

// ----- state -------------------------------------------------------------------------------------------

YelmorProcessor::State::State(Element* owner) : ProcessingElementState(owner) {}

YelmorProcessor::State::State(const State& other, ScratchArena* arena)
    : ProcessingElementState(other), YelmorStateData(other, arena)
{
}

YelmorProcessor::State::~State() = default;

void YelmorProcessor::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    std::size_t count = 1;
    if (const auto* owner = dynamic_cast<const ProcessingElement*>(element))
        count = std::max<std::size_t>(owner->getBusChannelCount(0), 1);
    holdsTape = element == nullptr || element->getPrototypeState() != this;
    prepareChannels(static_cast<double>(sampleRate), blockSize, count);
}

void YelmorProcessor::State::reset()
{
    ProcessingElementState::reset();
    resetChannels();
}

ElementState* YelmorProcessor::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

// ----- element -----------------------------------------------------------------------------------------

void YelmorProcessor::registerParameters()
{
    registerYelmorParameters();
}

YelmorProcessor::YelmorProcessor(const String& name)
    : TapeProcessor(String("Yelmor"), name, static_cast<TapeKernelFields&>(*this))
{
    registerParameters();
    setStates(new State(this), new State(this));
    std::array<unsigned, yelmorParameterCount> ids{};
    for (std::size_t i = 0; i < yelmorParameterCount; ++i)
        ids[i] = yelmorParameterId(static_cast<YelmorParam>(i));
    TapeBinding<YelmorProcessor>::bind(*this, String("Yelmor"), ids.data(), {});
}

YelmorProcessor::~YelmorProcessor()
{
    emitDestroyed();
}

unsigned YelmorProcessor::toParameterId(unsigned index) const
{
    return yelmorLocalIndexToId(index, Element::genericParameterId(0));
}

unsigned YelmorProcessor::rowParameterId(std::size_t row) const
{
    return yelmorParameterId(static_cast<YelmorParam>(row));
}

unsigned YelmorProcessor::hysteresisParameterId() const
{
    return yelmorParameterId(YelmorParam::Hysteresis);
}

void YelmorProcessor::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                              float** channels, bool&)
{
    const std::size_t count = channels != nullptr ? getChannelCount() : 0;
    runYelmorKernel(*this, getSampleRate(), context.getRenderArena(), static_cast<State&>(state), frames,
                    channels, count);
    silenceIfNotFinite(channels, count, frames, state);
}

} // namespace zeq
