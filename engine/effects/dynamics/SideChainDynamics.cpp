/*
 * Measures the level of a key signal and multiplies the main bus by a gain curve, leaving the step
 * from level to gain to the derived effect. detect() fills one level per frame from the side-chain
 * bus, or from the main bus when there is no side chain, and applyGain() then scales the main bus
 * in place. Both begin at the same render offset, so index i means the same frame in the level and
 * in the gain. When the main bus is its own key, detect() has to run first, or it would measure
 * audio already reduced.
 */
#include "engine/effects/dynamics/SideChainDynamics.h"

#include "engine/effects/EffectConventions.h"
#include "utils/render/Bus.h"
#include "utils/vector/Vector.h"

#include <algorithm>

namespace zeq
{

SideChainDynamics::SideChainDynamics(const char* typeKey, const String& name)
    : ProcessingElement(String(typeKey), name)
{
}

SideChainDynamics::~SideChainDynamics() = default;

unsigned SideChainDynamics::getBusCount()
{
    return 2;
}

BusLayoutInfo SideChainDynamics::getBusLayout(unsigned index)
{
    // The main bus is required, the side chain optional.
    if (index == 0)
        return BusLayoutInfo{1, 1};
    return BusLayoutInfo{2, 0};
}

std::int32_t SideChainDynamics::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void SideChainDynamics::DetectorFilters::build(std::uint32_t channels)
{
    // detect() takes its channel limit from the size of lowCut alone and then indexes both
    // vectors, so the two must keep the same length.
    lowCut.resize(channels);
    highCut.resize(channels);
    lowCut.fill(OnePoleFilter{0.0f, 0.0f});
    highCut.fill(OnePoleFilter{0.0f, 0.0f});
}

void SideChainDynamics::detect(const ProcessingElementState& state, DetectorFilters& filters, float lowCutHz,
                               float highCutHz, float fs, float* level, float* scratch, unsigned n)
{
    // Filled before the early return, so a caller without a key still gets a defined level. The
    // floor of 1e-10 is -200 dB and keeps the level above zero.
    vecFill(n, level, 1e-10f);
    Bus* main = getBus(0);
    Bus* side = getBusSlotCount() > 1 ? getBus(1) : nullptr;
    Bus* key = side != nullptr ? side : main;
    if (key == nullptr)
        return;
    const float lc =
        static_cast<float>(onePoleCoefficient(static_cast<double>(lowCutHz) / static_cast<double>(fs)));
    const float hc =
        static_cast<float>(onePoleCoefficient(static_cast<double>(highCutHz) / static_cast<double>(fs)));
    const bool silent = key->isSilent() || key->channels == nullptr;
    const std::uint32_t count =
        std::min<std::uint32_t>(key->getChannelCount(), static_cast<std::uint32_t>(filters.lowCut.size()));
    // Clamped before the cast, since a negative offset would turn into a huge unsigned one.
    const std::size_t offset = static_cast<std::size_t>(std::max(state.renderOffset, 0));
    for (std::uint32_t i = 0; i < count; ++i)
    {
        OnePoleFilter& lowCut = filters.lowCut[i];
        OnePoleFilter& highCut = filters.highCut[i];
        lowCut.coefficient = lc;
        highCut.coefficient = hc;
        // At 0 Hz the low cut's average no longer moves: what it held from a higher setting would
        // stay in the key as a constant for good (and open the gate). It passes the key as it is.
        if (!(lc < 1.0f))
            lowCut.state = 0.0f;
        const float* source = silent ? nullptr : key->channels[i];
        // The filters and vecAbs work in place, and the key can be the main bus itself, so they
        // get a copy. A silent key still runs through the filters as zeros, which lets their
        // states decay instead of freezing.
        if (source != nullptr)
            vecCopy(n, source + offset, scratch);
        else
            vecClear(n, scratch);
        // A bad key sample is no level at all, and never reaches the filter states.
        vecZeroNonFinite(n, scratch);
        lowCut.processHighPass(scratch, n);
        highCut.processLowPass(scratch, n);
        vecAbs(scratch, n);
        vecMaxEvery(scratch, level, n);
    }
}

void SideChainDynamics::applyGain(const ProcessingElementState& state, const float* gain, unsigned n)
{
    Bus* main = getBus(0);
    if (main == nullptr || main->isSilent())
        return;
    float** channels = main->getChannels();
    if (channels == nullptr)
        return;
    const std::size_t offset = static_cast<std::size_t>(std::max(state.renderOffset, 0));
    const std::uint32_t count = main->getChannelCount();
    for (std::uint32_t c = 0; c < count; ++c)
    {
        if (channels[c] == nullptr)
            continue;
        float* span = channels[c] + offset;
        // Cleaned before the multiply, because a NaN times any gain, even 0, is still NaN.
        vecZeroNonFinite(n, span);
        vecMultiply(n, gain, span);
    }
}

} // namespace zeq
