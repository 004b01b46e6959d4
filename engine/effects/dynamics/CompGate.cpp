/*
 * Runs a peak compressor and a gate from one template and one shared table of six parameters.
 * Registration fills the ids, the constructor ties them to fields of the render state, and process
 * reads those fields for each block. For each frame the loudest channel decides whether a gain
 * ramp starts, the current gain is applied to all channels, and then the ramp moves one step.
 * Gain, target, step and the two countdowns live in the state, so a ramp carries on across block
 * borders.
 */
#include "engine/effects/dynamics/CompGate.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zeq
{

namespace
{

std::array<unsigned, 6> ids{};

// Positions in ids, in the order compGateIds promises its callers. A new entry also needs a larger
// array here and in every signature that spells out its size.
enum Index : std::size_t
{
    Threshold,
    Attack,
    Release,
    Ratio,
    MakeUp,
    Mix
};

void registerCompGateTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids[Threshold] = r.registerFloat(dynamicsFloat("Threshold", 0.5f, 0.0f, 1.0f, Gain));
    ids[Attack] = r.registerFloat(dynamicsFloat("Attack", 0.02f, 0.0001f, 0.1f, Seconds));
    ids[Release] = r.registerFloat(dynamicsFloat("Release", 0.05f, 0.01f, 1.0f, Seconds));
    ids[Ratio] = r.registerFloat(dynamicsFloat("Ratio", 1.0f, 0.0f, 1.0f, NoUnit));
    ids[MakeUp] = r.registerFloat(dynamicsFloat("MakeUp", 1.0f, 1.0f, 16.0f, Gain));
    ids[Mix] = r.registerFloat(dynamicsFloat("Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent));
}

// Frames of a time at the rate, truncated; a ramp takes at least one step.
std::int32_t rampFrames(float fs, float seconds) noexcept
{
    const float frames = fs * seconds;
    // Written as a negated comparison so that NaN also ends up as 1 and the divisions by the ramp
    // length never see 0. At 44100 Hz, 0.0001 s is 4.41 frames and gives 4.
    if (!(frames >= 1.0f))
        return 1;
    // 2147483520 is the largest float below 2^31; converting anything larger to int32 would be
    // undefined.
    return frames < 2147483520.0f ? static_cast<std::int32_t>(frames)
                                  : std::numeric_limits<std::int32_t>::max();
}

} // namespace

ZEQ_PARAMETER_TABLE(CompGate, &registerCompGateTable);

const std::array<unsigned, 6>& compGateIds()
{
    // The ids are zeros until the table has been registered, so code outside the registration
    // reads them through this function.
    registerParameterTables();
    return ids;
}

template <int Kind>
CompGate<Kind>::CompGate(const String& name)
    : BasicProcessingElement(String(Kind == 0 ? "Compressor" : "Gate"), name)
{
    setDisplayType(String(Kind == 0 ? "Compressor" : "Gate"));
    setStates(new State(this), new State(this));
    const std::array<unsigned, 6>& id = compGateIds();
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::threshold>(*this, id[Threshold]),
        bindStateField<State, float, &State::attack>(*this, id[Attack]),
        bindStateField<State, float, &State::release>(*this, id[Release]),
    };
    // The gate binds neither Ratio nor MakeUp, so its registered list has four entries against the
    // compressor's six.
    if constexpr (Kind == 0)
    {
        floats.push_back(bindStateField<State, float, &State::ratio>(*this, id[Ratio]));
        floats.push_back(bindStateField<State, float, &State::makeUp>(*this, id[MakeUp]));
    }
    floats.push_back(bindStateField<State, float, &State::mix>(*this, id[Mix]));
    registerParameters(String(Kind == 0 ? "Compressor" : "Gate"), &floats, nullptr, nullptr, nullptr);
}

template <int Kind> CompGate<Kind>::~CompGate()
{
    emitDestroyed();
}

template <int Kind> unsigned CompGate<Kind>::toParameterId(unsigned index) const
{
    const std::array<unsigned, 6>& id = compGateIds();
    if constexpr (Kind == 0)
    {
        // Generic indices put Ratio first, unlike the registry table, so ids cannot be passed on
        // directly.
        const std::array<unsigned, 6> order{id[Ratio],   id[Threshold], id[Attack],
                                            id[Release], id[MakeUp],    id[Mix]};
        return mapGenericAlias(index, order);
    }
    else
    {
        // The gate's Mix has no generic entry.
        const std::array<unsigned, 3> order{id[Threshold], id[Attack], id[Release]};
        return mapGenericAlias(index, order);
    }
}

template <int Kind> bool CompGate<Kind>::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    const std::array<unsigned, 6>& id = compGateIds();
    applyLegacyFloat(*this, node, version, "CompGateThreshold", id[Threshold]);
    applyLegacyFloat(*this, node, version, "CompGateAttack", id[Attack]);
    applyLegacyFloat(*this, node, version, "CompGateRelease", id[Release]);
    // The gate has neither a ratio nor a make-up to set.
    if constexpr (Kind == 0)
    {
        applyLegacyFloat(*this, node, version, "CompGateRatio", id[Ratio]);
        applyLegacyFloat(*this, node, version, "CompGateMakeUp", id[MakeUp]);
    }
    // The result does not depend on whether a legacy attribute was found; Mix has no legacy
    // attribute here.
    return true;
}

template <int Kind> std::int32_t CompGate<Kind>::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

template <int Kind>
void CompGate<Kind>::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels,
                             bool&)
{
    State& s = static_cast<State&>(state);
    const float fs = getSampleRate();
    const std::uint32_t count = channels != nullptr ? getChannelCount() : 0;
    silenceNonFinite(channels, count, frames);
    // Ramp lengths are taken once per block.
    const std::int32_t na = rampFrames(fs, s.attack);
    const std::int32_t nr = rampFrames(fs, s.release);
    const float makeUp = Kind == 0 ? s.makeUp : 1.0f;
    for (unsigned i = 0; i < frames; ++i)
    {
        // One peak over all channels gives one gain for all, which keeps the balance between them.
        float peak = 0.0f;
        for (std::uint32_t c = 0; c < count; ++c)
            peak = std::max(peak, std::fabs(channels[c][i]));

        if (peak > s.threshold)
        {
            if constexpr (Kind == 0)
            {
                // Even Ratio 1 takes 0.001 of the overshoot away.
                const float m = std::min((peak - (peak - s.threshold) * (1.001f - s.ratio)) / peak, s.target);
                // A new attack needs a gain below both the target and the present gain. With
                // Threshold 0.5, Ratio 0 and a peak of 1, m is 0.4995. During a release the target
                // is 1, so a peak that needs 0.7 while the gain is 0.6 lets the release run on
                // until the gain has risen past 0.7.
                if (m < s.target && m < s.gain)
                {
                    s.target = m;
                    s.attackFramesLeft = na;
                    s.releaseFramesLeft = 0;
                    s.step = std::fabs(m - s.gain) / static_cast<float>(na);
                }
            }
            else
            {
                // Each frame above the threshold aims again from the present gain and refills the
                // countdown, so the release waits until the attack has run out after the last such
                // frame. With na 4 and a gain of 0, the first two steps are 0.25 and 0.1875.
                s.target = 1.0f;
                s.attackFramesLeft = na;
                s.releaseFramesLeft = 0;
                s.step = std::fabs(1.0f - s.gain) / static_cast<float>(na);
            }
        }

        // Mix blends between unity and the full gain: a gain of 0.5 with MakeUp 1 and Mix 0.5
        // gives 0.75. The ramp steps further down, so its change is heard from the next frame on.
        const float w = (makeUp * s.gain - 1.0f) * s.mix + 1.0f;
        for (std::uint32_t c = 0; c < count; ++c)
            channels[c][i] *= w;

        // The release is stepped before the attack. In the other order, an attack that ends in
        // this frame would also take its first release step in it.
        if (s.releaseFramesLeft > 0)
        {
            --s.releaseFramesLeft;
            s.gain += Kind == 0 ? s.step : -s.step;
            if (s.releaseFramesLeft == 0)
            {
                // Landing on the target itself drops the rounding error gathered over the steps.
                s.gain = s.target;
                s.step = 0.0f;
            }
        }
        if (s.attackFramesLeft > 0)
        {
            --s.attackFramesLeft;
            s.gain += Kind == 0 ? -s.step : s.step;
            if (s.attackFramesLeft == 0)
            {
                s.gain = s.target;
                // The end of an attack leads straight into the release, with no hold between: the
                // compressor heads back to 1, the gate down to 0.
                s.releaseFramesLeft = nr;
                if constexpr (Kind == 0)
                {
                    s.target = 1.0f;
                    s.step = std::fabs(1.0f - s.gain) / static_cast<float>(nr);
                }
                else
                {
                    s.target = 0.0f;
                    s.step = s.gain / static_cast<float>(nr);
                }
            }
        }
    }
}

// The member bodies are in this source file and the header declares these two instances extern, so
// other sources can link only against Kind 0 and Kind 1.
template class CompGate<0>;
template class CompGate<1>;

Element* createCompGate(const String& key)
{
    if (key == "Compressor")
        return new CompGate<0>(String(""));
    if (key == "Gate")
        return new CompGate<1>(String(""));
    return nullptr;
}

} // namespace zeq
