#include "engine/processing/BasicProcessingElement.h"

#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>

namespace zeq
{

BasicProcessingElement::BasicProcessingElement(const String& typeName, const String& elementName)
    : ProcessingElement(typeName, elementName)
{
}

BasicProcessingElement::~BasicProcessingElement() = default;

void BasicProcessingElement::prepare()
{
    ProcessingElement::prepare();
    tailDirty = true;
}

void BasicProcessingElement::invalidateTail()
{
    tailDirty = true;
}

unsigned BasicProcessingElement::getBusCount()
{
    return 1;
}

BusLayoutInfo BasicProcessingElement::getBusLayout(unsigned)
{
    return BusLayoutInfo{};
}

void BasicProcessingElement::setBus(unsigned index, Bus* bus)
{
    // The base prepares the states again for the new bus. A prepared element (one added to a
    // running engine, or prepared before its bus came) knows the bus's width first, so their
    // per-channel parts are sized for it; one not prepared yet has them sized by its preparation.
    const bool prepared = isPrepared();
    if (!prepared)
        ProcessingElement::setBus(index, bus);
    inputBus = bus;
    if (bus == nullptr)
    {
        channelCount = 0;
        layoutCode = 0;
    }
    else
    {
        layoutCode = static_cast<std::int32_t>(bus->layout);
        channelCount = bus->getChannelCount();
    }
    if (prepared)
        ProcessingElement::setBus(index, bus);
}

void BasicProcessingElement::processSilent(RenderContext&, ProcessingElementState&, unsigned) {}

template <typename Call>
void BasicProcessingElement::slices(RenderContext& context, unsigned frames, ProcessingElementState& state,
                                    Call call)
{
    state.setFlag(ElementState::ModulationConstant, true);
    for (unsigned k = 0; 32u * k < frames; ++k)
    {
        applyModulation(context, state, k);
        call(std::min(32u, frames - 32u * k));
        state.renderOffset += 32;
    }
}

void BasicProcessingElement::renderBlock(RenderContext& context, unsigned frames,
                                         ProcessingElementState& state)
{
    // Without a bus there is nothing to read or write.
    if (inputBus == nullptr)
        return;

    bool inputSilent = inputBus->isSilent();
    bool silentNow = false;
    if (!inputSilent)
    {
        silentFrames = 0;
        silentMode = false;
    }
    else
    {
        if (tailDirty.exchange(false, std::memory_order_acq_rel))
            tailLength = getTailLength();
        else if (silentFrames == 0)
            tailLength = getTailLength();

        if (tailLength == -1)
        {
            silentFrames += frames;
            silentMode = false;
        }
        else
        {
            // Unsigned, with the tail sign-extended: another negative tail is never reached.
            if (!silentMode &&
                silentFrames >= static_cast<std::uint64_t>(static_cast<std::int64_t>(tailLength)))
                silentMode = true;
            silentFrames += frames;
            silentNow = silentMode;
        }
    }

    state.renderOffset = 0;
    if (silentNow)
    {
        if (state.isModulationConstant())
        {
            processSilent(context, state, frames);
            return;
        }
        slices(context, frames, state, [&](unsigned n) { processSilent(context, state, n); });
        return;
    }

    float** channels = inputBus->getChannels();
    if (state.isModulationConstant())
    {
        process(context, state, frames, channels, inputSilent);
        return;
    }

    // The slice pointers live on the stack; only unusually wide buses take them from the arena.
    float* local[16];
    float** sliced = local;
    if (channelCount > 16)
        sliced = static_cast<float**>(context.getRenderArena().allocate(channelCount * sizeof(float*)));
    slices(context, frames, state,
           [&](unsigned n)
           {
               for (std::uint32_t c = 0; c < channelCount; ++c)
                   sliced[c] = channels != nullptr ? channels[c] + state.renderOffset : nullptr;
               process(context, state, n, sliced, inputSilent);
           });
}

} // namespace zeq
