/*
 * Runs real FFTs of power-of-two size through transform objects that are planned once and then
 * shared. The bank's constructor fills slots 1 to 20 with transforms of 2 to 2^20 points; its
 * methods find the slot for a size and pass the call on to the handle there. Planning happens in
 * setOrder only, so the transform calls build nothing.
 */
#include "engine/dsp/fft/FFTBank.h"

#include <cassert>
#include <cmath>

namespace zeq
{

int FFTState_Float::orderForSize(std::int32_t size)
{
    if (size <= 1)
        return 0;
    // Rounds up, so the transform covers the size asked for: 1000 has a log2 of 9.97 and gives
    // order 10, 1024 points.
    return static_cast<int>(std::ceil(std::log2(static_cast<double>(size))));
}

void FFTState_Float::setOrder(std::int32_t newSize)
{
    size = newSize;
    // The old object goes before the new one is planned.
    fft.reset();
    const int order = orderForSize(newSize);
    if (order >= 1 && order <= IppFft::maxOrder)
        fft = IppFft::create(order);
}

void FFTState_Float::forward(const float* src, float* dst) const
{
    assert(fft != nullptr && fft->acceptsConcurrent(src, dst));
    if (fft != nullptr)
        fft->forwardConcurrent(src, dst);
}

void FFTState_Float::inverse(const float* src, float* dst) const
{
    assert(fft != nullptr && fft->acceptsConcurrent(src, dst));
    if (fft != nullptr)
        fft->inverseConcurrent(src, dst);
}

void FFTState_Float::inverseConsuming(float* src, float* dst) const
{
    assert(fft != nullptr && fft->acceptsConcurrent(src, dst));
    if (fft != nullptr)
        fft->inverseConsumingConcurrent(src, dst);
}

FFTBank::FFTBank()
{
    for (int k = minOrder; k <= maxOrder; ++k)
        slots[k].setOrder(std::int32_t(1) << k);
}

FFTBank& FFTBank::instance()
{
    // Thread-safe first construction; lives until the process exits.
    static FFTBank bank;
    return bank;
}

const FFTState_Float& FFTBank::state(int order) const
{
    if (order < minOrder || order > maxOrder)
        return slots[0];
    return slots[order];
}

const FFTState_Float* FFTBank::slotForSize(std::uint32_t size) const
{
    // Checked before the lookup, since the order indexes the array directly. A size that is not a
    // power of two passes and gets the next larger slot: 1000 would transform 1024 points.
    if (size < (1u << minOrder) || size > (1u << maxOrder))
        return nullptr;
    return &slots[FFTState_Float::orderForSize(static_cast<std::int32_t>(size))];
}

void FFTBank::forward(const float* src, float* dst, std::uint32_t size) const
{
    const FFTState_Float* slot = slotForSize(size);
    assert(slot != nullptr);
    if (slot != nullptr)
        slot->forward(src, dst);
}

void FFTBank::inverse(const float* src, float* dst, std::uint32_t size) const
{
    const FFTState_Float* slot = slotForSize(size);
    assert(slot != nullptr);
    if (slot != nullptr)
        slot->inverse(src, dst);
}

namespace
{

// Start-up statics: the bank exists before any audio thread can ask for it.
[[maybe_unused]] const bool bankBuiltAtStartUp = (FFTBank::instance(), true);

} // namespace

} // namespace zeq
