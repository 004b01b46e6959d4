#include "engine/dsp/filters/FIRFilter.h"

#include "utils/render/ArenaShared.h"

namespace zeq
{

FIRFilter::FIRFilter(const float* taps, std::uint32_t count, ScratchArena* storage) : arena(storage)
{
    setTaps(taps, count);
}

void FIRFilter::setTaps(const float* taps, std::uint32_t count)
{
    if (taps == nullptr || count == 0)
        return;
    fir.reset();
    if (arena != nullptr)
    {
        if (std::pmr::memory_resource* memory = ArenaResource::in(*arena))
            fir = IppFir::createIn(*memory, taps, count);
    }
    else
        fir = IppFir::create(taps, count);
    valid = fir != nullptr;
    tapCount = valid ? count : 0;
}

void FIRFilter::reset()
{
    if (valid)
        fir->setDelayLine(nullptr);
}

void FIRFilter::process(std::uint32_t count, const float* input, float* output)
{
    if (!valid || count == 0)
        return;
    // The holder stages its input in its own work memory, so input and output may alias.
    fir->process(count, input, output);
}

} // namespace zeq
