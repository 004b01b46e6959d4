#pragma once

#include "engine/dsp/delays/DelayLineRecords.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/elements/ParameterTables.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/RenderContext.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zeq
{

// What the Chorus and the Flanger share: delay lines swept by a triangle LFO whose rate may
// follow the host tempo, and the four values "Speed", "DelayTime", "Depth" and "Mix".

// Registry ids of the four shared values.
struct SweepIds
{
    unsigned speed = 0, delayTime = 0, depth = 0, mix = 0;
};

// "Speed": 0.01 to 10 Hz (0.8 by default), or beats per cycle while synced.
unsigned registerSweepSpeed();
// "DelayTime" (0 to 1), "Depth" (0 to 1) and "Mix" (0 to 1, full by default).
unsigned registerSweepDelayTime(float defaultValue);
unsigned registerSweepDepth(float defaultValue);
unsigned registerSweepMix();

// The values of the render state.
class SweptDelayState : public ProcessingElementState
{
public:
    SweptDelayState(Element* owner, float delayTime, float depth) noexcept
        : ProcessingElementState(owner), delayTime(delayTime), depth(depth)
    {
    }
    SweptDelayState(const SweptDelayState& other) = default;

    // What the copy constructor takes from other, for a restart.
    void restartValuesFrom(const SweptDelayState& other) noexcept
    {
        ProcessingElementState::restartValuesFrom(other);
        rate = other.rate;
        delayTime = other.delayTime;
        depth = other.depth;
        mix = other.mix;
    }

    float rate = 0.8f;
    float delayTime;
    float depth;
    float mix = 1.0f;
};

// The line emptied, its position at 0.
void clearSweptLine(SimpleDelayLine& line) noexcept;

// A sample of a line, silence where a restarted line was not written since.
inline float sweptSample(const SimpleDelayLine& line, std::int32_t index) noexcept
{
    return index < line.written ? line.buffer[static_cast<std::size_t>(index)] : 0.0f;
}

// Where a read delay samples behind the write position starts; the line is read before it is
// written, so a delay of 0 reads its oldest sample, and a delay outside the line (not a number
// included) reads at 0.
inline double sweptReadPosition(const SimpleDelayLine& line, float delay) noexcept
{
    double p = static_cast<double>(line.position) - static_cast<double>(delay);
    if (p < 0.0)
        p += static_cast<double>(line.length);
    if (!(p >= 0.0 && p < static_cast<double>(line.length)))
        p = 0.0;
    return p;
}

// The element side. Effect gives `static const SweepIds& sweepIds()` (its registered ids) and
// `static constexpr const char* legacyPrefix`, the prefix of its legacy attributes.
template <class Effect, std::size_t AliasCount> class SweptDelayEffect : public BasicProcessingElement
{
public:
    using BasicProcessingElement::BasicProcessingElement;

    static unsigned speedId() { return ids().speed; }
    static unsigned delayTimeId() { return ids().delayTime; }
    static unsigned depthId() { return ids().depth; }
    static unsigned mixId() { return ids().mix; }

    TempoSyncSwitch& getSync() noexcept { return sync; }

    unsigned toParameterId(unsigned index) const override { return mapGenericAlias(index, aliases); }

    // Legacy XML (version -1): "WetMix", and the prefixed speed, depth and delay time.
    bool readAttributes(tinyxml2::XMLElement& node, int version) override
    {
        BasicProcessingElement::readAttributes(node, version);
        if (version == -1)
        {
            const std::string prefix = Effect::legacyPrefix;
            readLegacyWetMix(*this, node, mixId(), true);
            readLegacyFloat(*this, node, (prefix + "Speed").c_str(), speedId());
            readLegacyFloat(*this, node, (prefix + "Depth").c_str(), depthId());
            readLegacyFloat(*this, node, (prefix + "DelayTime").c_str(), delayTimeId());
        }
        return true;
    }

protected:
    static const SweepIds& ids()
    {
        registerParameterTables();
        return Effect::sweepIds();
    }

    // The rate bound to "Speed", governed by the switch.
    template <class State> ParameterInfo<float>* bindSpeed()
    {
        ParameterInfo<float>* speed = bindStateField<float, &State::rate>(*this, speedId());
        sync.govern(speed, 0.01f, 10.0f);
        return speed;
    }

    // The LFO frequency for the block at the host's tempo.
    float sweepFrequency(RenderContext& context, const SweptDelayState& s)
    {
        sync.noteTempo(context.transport.tempo);
        return sync.lfoFrequency(s.rate);
    }

    TempoSyncSwitch sync{TempoSyncSwitch::Kind::Rate};
    std::array<unsigned, AliasCount> aliases{};
};

} // namespace zeq
