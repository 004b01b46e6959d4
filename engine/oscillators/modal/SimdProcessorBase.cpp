#include "engine/oscillators/modal/SimdProcessorBase.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace zeq::detail
{

namespace
{

float* zeroedArray(std::size_t count, std::size_t alignment)
{
    auto* p = static_cast<float*>(::operator new[](count * sizeof(float), std::align_val_t(alignment)));
    std::fill(p, p + count, 0.0f);
    return p;
}

void freeArray(float* p, std::size_t alignment)
{
    if (p != nullptr)
        ::operator delete[](p, std::align_val_t(alignment));
}

} // namespace

template <typename V>
SIMDProcessorBase<V>::SIMDProcessorBase(std::uint32_t inputs, std::uint32_t outputs, std::uint32_t modes)
    : numBlocks(static_cast<std::int32_t>(modes / lanes + 1)), paddedModes(paddedModesFor(modes)),
      maxModes(static_cast<std::int32_t>(modes)), numInputs(inputs), numOutputs(outputs)
{
    const auto padded = static_cast<std::size_t>(paddedModes);
    inputGains = zeroedArray(inputs * padded, alignment);
    outputGains = zeroedArray(outputs * padded, alignment);
    states = zeroedArray(2 * padded, alignment);
    coefficients = zeroedArray(2 * padded, alignment);
}

template <typename V> SIMDProcessorBase<V>::~SIMDProcessorBase()
{
    freeArray(inputGains, alignment);
    freeArray(outputGains, alignment);
    freeArray(states, alignment);
    freeArray(coefficients, alignment);
}

template <typename V> std::int32_t SIMDProcessorBase<V>::paddedModesFor(std::uint32_t modes)
{
    return static_cast<std::int32_t>((modes / lanes + 1) * lanes);
}

template <typename V> std::uint32_t SIMDProcessorBase<V>::realIndex(std::uint32_t mode)
{
    return mode / lanes * 2 * lanes + mode % lanes;
}

template <typename V> void SIMDProcessorBase<V>::setNumModes(std::uint32_t n)
{
    if (n == numModes)
        return;
    // The lanes of the last processed block beyond the count hold no resonance.
    const std::uint32_t blockEnd = (n + lanes - 1) / lanes * lanes;
    const std::uint32_t end = std::min(blockEnd, static_cast<std::uint32_t>(maxModes));
    for (std::uint32_t m = n; m < end; ++m)
    {
        coefficients[realIndex(m)] = 0.0f;
        coefficients[realIndex(m) + lanes] = 0.0f;
    }
    if (n > numModes)
        reset();
    numModes = n;
}

template <typename V> void SIMDProcessorBase<V>::setModeCoefficients(std::uint32_t mode, const double pole[2])
{
    coefficients[realIndex(mode)] = static_cast<float>(pole[0]);
    coefficients[realIndex(mode) + lanes] = static_cast<float>(pole[1]);
}

template <typename V>
void SIMDProcessorBase<V>::setInputGain(std::uint32_t mode, std::uint32_t channel, double gain)
{
    inputGains[channel * static_cast<std::uint32_t>(paddedModes) + mode] = static_cast<float>(gain);
}

template <typename V>
void SIMDProcessorBase<V>::setOutputGain(std::uint32_t mode, std::uint32_t channel, double gain)
{
    outputGains[channel * static_cast<std::uint32_t>(paddedModes) + mode] = static_cast<float>(gain);
}

template <typename V> void SIMDProcessorBase<V>::reset()
{
    std::fill(states, states + 2 * static_cast<std::size_t>(paddedModes), 0.0f);
}

template <typename V> std::int32_t SIMDProcessorBase<V>::getPaddedModes() const
{
    return paddedModes;
}
template <typename V> std::uint32_t SIMDProcessorBase<V>::getNumModes() const
{
    return numModes;
}
template <typename V> const float* SIMDProcessorBase<V>::getCoefficients() const
{
    return coefficients;
}
template <typename V> const float* SIMDProcessorBase<V>::getStates() const
{
    return states;
}
template <typename V> const float* SIMDProcessorBase<V>::getInputGains() const
{
    return inputGains;
}
template <typename V> const float* SIMDProcessorBase<V>::getOutputGains() const
{
    return outputGains;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
template class SIMDProcessorBase<__m256>;
template class SIMDProcessorBase<__m128>;
template class SIMDProcessorBase<float>;
#pragma GCC diagnostic pop

} // namespace zeq::detail
