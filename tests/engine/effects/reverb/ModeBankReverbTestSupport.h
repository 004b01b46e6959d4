/*
 * Builds a reverb from its key, feeds it seeded noise through a rig that lives for one call, and
 * opens its shared state.
 */
#pragma once

// What the tests of the mode-bank reverbs (ModalVerb, SpringReverb) share.

#include "engine/effects/reverb/ModeBankReverb.h"
#include "engine/processing/modulation/SourceGenerators.h"
#include "support/effectbench/EffectBench.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace zeqtest::modebank
{

// The cast is unchecked: State must be the element's own state type or a base of it.
template <class State> State& stateOf(zeq::BasicProcessingElement& e)
{
    return static_cast<State&>(*e.getProcessingSharedState());
}

inline std::unique_ptr<zeq::BasicProcessingElement> makeReverb(const std::string& key,
                                                               const BenchValues& values = {})
{
    std::unique_ptr<zeq::BasicProcessingElement> e = createEffect(key);
    if (e)
        applyValues(*e, values);
    return e;
}

// Draws one channel after the other from the caller's generator, so successive calls continue the
// sequence instead of repeating it.
inline Channels fullScaleNoise(unsigned channels, unsigned frames, zeq::MersenneTwister& generator)
{
    Channels c(channels, std::vector<float>(frames));
    for (std::vector<float>& channel : c)
        for (float& v : channel)
            v = static_cast<float>(2.0 * generator.nextDouble() - 1.0);
    return c;
}

inline Channels render(zeq::BasicProcessingElement& e, float rate, const Channels& input,
                       unsigned block = 256)
{
    BenchRig rig(e, rate, static_cast<unsigned>(input.size()), block);
    return rig.render(input, {});
}

} // namespace zeqtest::modebank
