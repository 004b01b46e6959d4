#pragma once

#include "engine/dsp/banks/OscillatorBank.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace zeq
{

// Count oscillator banks kept inside a voice state. States live in scratch arenas and on the
// heap, which align to 16 bytes, while a bank's arrays want 32: the banks sit at the first
// 32-byte boundary of the storage, wherever the state itself landed, and a copy is built at the
// copy's own boundary.
template <unsigned Count> class PartialBanks
{
public:
    PartialBanks() noexcept
    {
        for (unsigned v = 0; v < Count; ++v)
            ::new (slot(v)) OscillatorBank();
    }
    PartialBanks(const PartialBanks& other) noexcept
    {
        for (unsigned v = 0; v < Count; ++v)
            ::new (slot(v)) OscillatorBank(other[v]);
    }
    PartialBanks& operator=(const PartialBanks& other) noexcept
    {
        for (unsigned v = 0; v < Count; ++v)
            (*this)[v] = other[v];
        return *this;
    }
    static_assert(std::is_trivially_destructible_v<OscillatorBank>, "the banks are never destroyed");
    ~PartialBanks() = default;

    OscillatorBank& operator[](unsigned v) noexcept { return *std::launder(static_cast<OscillatorBank*>(slot(v))); }
    const OscillatorBank& operator[](unsigned v) const noexcept
    {
        return *std::launder(static_cast<const OscillatorBank*>(slot(v)));
    }

private:
    static constexpr std::size_t kAlign = alignof(OscillatorBank);

    void* slot(unsigned v) const noexcept
    {
        auto base = reinterpret_cast<std::uintptr_t>(storage);
        base = (base + kAlign - 1) & ~static_cast<std::uintptr_t>(kAlign - 1);
        return reinterpret_cast<void*>(base + v * sizeof(OscillatorBank));
    }

    alignas(16) mutable unsigned char storage[Count * sizeof(OscillatorBank) + kAlign];
};

} // namespace zeq
