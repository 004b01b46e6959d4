#pragma once

#include "engine/dsp/banks/ResonatorBank.h"

#include <cstddef>
#include <cstdint>

namespace zeq
{

// The two resonator banks of the modal reverbs: bank 0 renders channel 0, bank 1 channel 1, and
// channels from the third on are neither read nor written. The banks live in storage of the pair
// itself, placed on a 32-byte boundary inside it: the states that hold a pair are placed with
// 16-byte alignment (malloc or the render arena), less than the banks' vectors ask for.
class ResonatorBankPair
{
public:
    static constexpr unsigned bankCount = 2;

    ResonatorBankPair() noexcept;
    // Both banks whole: coefficients, resonator states, active counts and kernels.
    ResonatorBankPair(const ResonatorBankPair& other) noexcept;
    ResonatorBankPair& operator=(const ResonatorBankPair& other) noexcept;
    ~ResonatorBankPair() = default;

    // The channels a bus of that width renders through the banks.
    static unsigned processedChannels(unsigned busChannels) noexcept
    {
        return busChannels < bankCount ? busChannels : bankCount;
    }

    ResonatorBank& bank(unsigned c) noexcept { return banks()[c]; }
    const ResonatorBank& bank(unsigned c) const noexcept { return banks()[c]; }

    // Both banks, whatever the channel count.
    void setCount(std::uint32_t n) noexcept;
    // The same coefficients as mode k of the banks of the first `processed` channels.
    void setMode(std::uint32_t k, const BiquadCoeffs& c, unsigned processed) noexcept;
    // The same for a mode that may be ringing: it rings on under the new coefficients.
    void retuneMode(std::uint32_t k, const BiquadCoeffs& c, unsigned processed) noexcept;
    // Clears the resonator states of the first `processed` banks; coefficients and counts stay.
    void reset(unsigned processed) noexcept;
    // Bank c renders channels[c] in place, for c below `processed`.
    void process(float* const* channels, unsigned processed, std::uint32_t frames) noexcept;

private:
    static constexpr std::size_t bankAlignment = 32;

    ResonatorBank* banks() const noexcept;

    alignas(16) std::byte storage[bankCount * sizeof(ResonatorBank) + bankAlignment];
};

} // namespace zeq
