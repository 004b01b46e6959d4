#include "engine/effects/reverb/ResonatorBankPair.h"

#include <algorithm>
#include <new>

namespace zeq
{

static_assert(sizeof(ResonatorBank) % 32 == 0, "the second bank must keep the first one's alignment");

ResonatorBank* ResonatorBankPair::banks() const noexcept
{
    const auto at = reinterpret_cast<std::uintptr_t>(storage);
    const std::uintptr_t aligned = (at + bankAlignment - 1) & ~static_cast<std::uintptr_t>(bankAlignment - 1);
    return std::launder(reinterpret_cast<ResonatorBank*>(aligned));
}

ResonatorBankPair::ResonatorBankPair() noexcept
{
    auto* first = reinterpret_cast<std::byte*>(banks());
    for (unsigned c = 0; c < bankCount; ++c)
        new (first + c * sizeof(ResonatorBank)) ResonatorBank();
}

ResonatorBankPair::ResonatorBankPair(const ResonatorBankPair& other) noexcept
{
    auto* first = reinterpret_cast<std::byte*>(banks());
    for (unsigned c = 0; c < bankCount; ++c)
        new (first + c * sizeof(ResonatorBank)) ResonatorBank(other.bank(c));
}

ResonatorBankPair& ResonatorBankPair::operator=(const ResonatorBankPair& other) noexcept
{
    if (this != &other)
        for (unsigned c = 0; c < bankCount; ++c)
            bank(c) = other.bank(c);
    return *this;
}

void ResonatorBankPair::setCount(std::uint32_t n) noexcept
{
    for (unsigned c = 0; c < bankCount; ++c)
        bank(c).setCount(n);
}

void ResonatorBankPair::setMode(std::uint32_t k, const BiquadCoeffs& coefficients, unsigned processed) noexcept
{
    for (unsigned c = 0; c < std::min(processed, bankCount); ++c)
        bank(c).setResonator(k, coefficients);
}

void ResonatorBankPair::retuneMode(std::uint32_t k, const BiquadCoeffs& coefficients, unsigned processed) noexcept
{
    for (unsigned c = 0; c < std::min(processed, bankCount); ++c)
        bank(c).retuneResonator(k, coefficients);
}

void ResonatorBankPair::reset(unsigned processed) noexcept
{
    for (unsigned c = 0; c < std::min(processed, bankCount); ++c)
        bank(c).reset();
}

void ResonatorBankPair::process(float* const* channels, unsigned processed, std::uint32_t frames) noexcept
{
    if (channels == nullptr)
        return;
    for (unsigned c = 0; c < std::min(processed, bankCount); ++c)
        if (channels[c] != nullptr)
            bank(c).process(channels[c], frames);
}

} // namespace zeq
