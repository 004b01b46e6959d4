// AVX form of the resonator bank's kernel: eight resonators per vector.

#include "engine/dsp/banks/BankKernels.h"

#include <xsimd/xsimd.hpp>

namespace zeq::bankkernels
{

// Feeds each input sample to all active resonators and replaces it with the sum of their outputs.
// The states live in the lanes, so consecutive blocks join up.
void resonatorAvx(const ResonatorLanes& l, float* buffer, std::uint32_t frames)
{
    using Batch = xsimd::batch<float, xsimd::avx2>;
    constexpr std::uint32_t width = Batch::size;
    const std::uint32_t n = l.count;
    // For 21 resonators, 16 run in vectors and 5 in the scalar loop.
    const std::uint32_t wide = n - n % width;
    for (std::uint32_t f = 0; f < frames; ++f)
    {
        // Read before the sum overwrites the same slot.
        const float x = buffer[f];
        const Batch xv(x);
        Batch acc(0.0f);
        for (std::uint32_t k = 0; k < wide; k += width)
        {
            // Both states are loaded before either store, since the new state1 needs the old
            // state2.
            const Batch s1 = Batch::load_unaligned(l.state1 + k);
            const Batch s2 = Batch::load_unaligned(l.state2 + k);
            const Batch y = Batch::load_unaligned(l.b0 + k) * xv + s1;
            (Batch::load_unaligned(l.b1 + k) * xv - Batch::load_unaligned(l.a1 + k) * y + s2)
                .store_unaligned(l.state1 + k);
            (Batch::load_unaligned(l.b2 + k) * xv - Batch::load_unaligned(l.a2 + k) * y).store_unaligned(l.state2 + k);
            acc += y;
        }
        float sum = xsimd::hadd(acc);
        for (std::uint32_t k = wide; k < n; ++k)
        {
            const float y = l.b0[k] * x + l.state1[k];
            // state1 has to be updated first, while state2 still holds its old value.
            l.state1[k] = l.b1[k] * x - l.a1[k] * y + l.state2[k];
            l.state2[k] = l.b2[k] * x - l.a2[k] * y;
            sum += y;
        }
        buffer[f] = sum;
    }
}

} // namespace zeq::bankkernels
