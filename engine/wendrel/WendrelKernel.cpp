/*
 * Computes the LFO wave and the manual crossfade gains, and picks the kernel instance for a block.
 * runWendrelKernel reads the flange mode, runFor adds the encoder and decoder types, and the
 * chosen processWendrelKernel does the audio work. Making these choices once per block keeps them
 * out of the sample loops.
 */
#include "engine/wendrel/WendrelKernel.h"

#include "engine/tapeprocessor/TapeKernelDispatch.h"

namespace zeq
{

float tapeLfoWaveform(float p, float b, float c, float d, float e) noexcept
{
    const float s = e * 0.33333334f;
    // The wave repeats every two cycles, so that swing can make one longer than the other. With e
    // = 0.5, s is 1/6 and the first cycle takes 7/12 of the pair.
    float wrapped = std::fmod(2.0f * p, 4.0f);
    if (wrapped < 0.0f) // negative phases repeat the wave instead of leaving its domain
        wrapped += 4.0f;
    float t = wrapped * 0.5f - 1.0f;
    if (s != 0.0f)
        t = t > s ? (t - s) / (1.0f - s) : (t - s) / (1.0f + s);
    // The + 4 keeps the fmod argument from going negative for b up to 1 and d from -1.
    float u = std::fmod((d + 1.0f) * 0.5f - 2.0f * b + 2.0f * t + 4.0f, 2.0f) - 1.0f;
    if (d != 0.0f)
    {
        // At either extreme one of the divisors below would reach 0, so a single slope covers the
        // cycle.
        if (d < -0.999999f)
            u = (u + 1.0f) * 0.5f;
        else if (d > 0.999999f)
            u = (u - 1.0f) * 0.5f;
        else
            u = u >= d ? (u - d) / (1.0f - d) : (u - d) / (1.0f + d);
    }
    const float a = std::fabs(u);
    const float m = 0.99f * a;
    // k is 1 at c = 0, which leaves a triangle: a = 0 gives 0.99, a = 0.5 gives 0 from both
    // branches, a = 1 gives -0.99.
    const float k = std::pow((c + 1.0f) / (1.0f - c), 1.41f);
    if (m > 0.495f)
        return std::pow((0.995f - m) * 2.0f, k) - 1.0f;
    return 1.0f - std::pow(1.98f * a + 0.01f, k);
}

namespace
{

// 0 at t = 0 rising to 0.5 at the fade width with zero slope; 0.5 beyond.
double crossfadeHalf(double t, double wf) noexcept
{
    // Tested first, so a zero width still yields 0.5 for every t above 0 and never reaches the
    // division.
    if (t > wf)
        return 0.5;
    if (!(wf > 0.0)) // no fade width: a hard switch at the end of the range
        return 0.0;
    return ((-1.0 / (wf * wf * wf)) * t + 1.5 / (wf * wf)) * t * t;
}

double crossfadeFlanged(const FlangerTapeMachine& machine) noexcept
{
    const double p = machine.relativePosition;
    const double wf = machine.fadeWidth;
    return (crossfadeHalf(1.0 - p, wf) + crossfadeHalf(p, wf)) - 0.5;
}

template <bool Lfo>
bool runFor(WendrelKernelFields& element, float sampleRate, const TransportInfo& transport,
            ScratchArena& arena, WendrelStateData& state, std::uint32_t n, float* const* buffers,
            std::size_t bufferCount) noexcept
{
    return runTapeKernelInstance(state.channels,
                                 [&]<NoiseReductionType E, NoiseReductionType D>() {
                                     processWendrelKernel<E, D, Lfo>(element, sampleRate, transport, arena,
                                                                     state, n, buffers, bufferCount);
                                 });
}

} // namespace

double tapeCrossfadeGainFirst(const FlangerTapeMachine& machine) noexcept
{
    return 1.0 - crossfadeFlanged(machine);
}

double tapeCrossfadeGainSecond(const FlangerTapeMachine& machine) noexcept
{
    return crossfadeFlanged(machine);
}

bool runWendrelKernel(WendrelKernelFields& element, float sampleRate, const TransportInfo& transport,
                      ScratchArena& arena, WendrelStateData& state, std::uint32_t n, float* const* buffers,
                      std::size_t bufferCount) noexcept
{
    // The first record decides the mode for all channels, so there has to be one.
    if (state.channels.empty())
        return false;
    if (state.channels.front().flangeMode == static_cast<int>(FlangeMode::LFO))
        return runFor<true>(element, sampleRate, transport, arena, state, n, buffers, bufferCount);
    return runFor<false>(element, sampleRate, transport, arena, state, n, buffers, bufferCount);
}

} // namespace zeq
