/*
 * Runs a steep low- or high-pass cascade per channel and blends between filtered and dry sound for
 * a soft bypass. Frequency, type and slope changes mark the state dirty, and the next process call
 * redesigns; the bypass setter leaves the design alone and moves the wet share instead. process
 * renders one stretch of that fade per block and applies it to the channels, with temporary
 * buffers from the render arena. While no fade moves, the output is wholly filtered or wholly dry.
 */
#include "engine/effects/filters/BrickwallFilter.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <span>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned typeParameterId = 0;
unsigned slopeParameterId = 0;
unsigned softBypassParameterId = 0;

void registerBrickwallTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    typeParameterId = registry.registerInt(makeNamedListDescription("Type", 0, {"LP", "HP"}));
    // The names follow from 6 dB per octave and order: 24, 48 and 96 dB are the orders 4, 8 and 16
    // of orderOf. The default, index 2, is the steepest.
    slopeParameterId = registry.registerInt(makeNamedListDescription("Slope", 2, {"24db", "48db", "96db"}));
    softBypassParameterId = registry.registerBool(ParameterDescription<bool>(String("SoftBypass"), false));
}

using State = BrickwallFilter::State;

// The design of a state that has no rate yet; prepare designs again before any audio.
constexpr float unpreparedRate = 44100.0f;

void setSoftBypass(void*, ElementState& state, bool on)
{
    // A plain field write would switch at once; the state's own setter also steers the fade.
    static_cast<State&>(state).setSoftBypass(on);
}

} // namespace

ZEQ_PARAMETER_TABLE(BrickwallFilter, &registerBrickwallTable);

// ----- state -------------------------------------------------------------------------------------------

State::State(Element* owner) : ProcessingElementState(owner)
{
    // Every cascade starts with a full-order design, so any channel prepared later has sections.
    const std::size_t count = BiquadCascade::design(freq / unpreparedRate, orderOf(slope), type != 0 ? 1 : 0,
                                                    std::span<BiquadCoeffs>(coefficients));
    coefficientCount = count;
    for (BiquadCascade& cascade : cascades)
    {
        cascade.setOrder(orderOf(slope));
        cascade.setCoefficients(std::span<const BiquadCoeffs>(coefficients.data(), coefficientCount));
    }
}

ElementState* State::clone(ScratchArena& arena) const
{
    // The copy takes every member, mix and started included, so a clone made during a fade goes on
    // from the same point.
    return new (arena) State(*this);
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    // The cascades' sections stay inline (order 16 at most): the copy takes no memory.
    return restartAsCopy<State, false>(*this, prototype);
}

int State::orderOf(std::int32_t slope) noexcept
{
    switch (slope)
    {
    case 0:
        return 4;
    case 1:
        return 8;
    default:
        return 16;
    }
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // Channels past the twelfth stay unfiltered: design and process both stop at this count.
    channels = std::min<std::size_t>(getBusChannelCount(0), maxChannels);
    dirty = true;
    design();
}

void State::reset()
{
    for (BiquadCascade& cascade : cascades)
        cascade.reset();
}

void State::design() noexcept
{
    dirty = false;
    const float rate = getSampleRate() > 0.0f ? getSampleRate() : unpreparedRate;
    const int order = orderOf(slope);
    coefficientCount = BiquadCascade::design(static_cast<double>(freq) / static_cast<double>(rate), order,
                                             type != 0 ? 1 : 0, std::span<BiquadCoeffs>(coefficients));
    const std::span<const BiquadCoeffs> list(coefficients.data(), coefficientCount);
    // Cascades past the prepared channels keep an older design; a later prepare with more channels
    // runs design again and brings them up to date.
    for (std::size_t c = 0; c < channels; ++c)
    {
        cascades[c].setOrder(order);
        cascades[c].setCoefficients(list);
    }
}

void State::setSoftBypass(bool on) noexcept
{
    softBypass = on;
    const float wet = on ? 0.0f : 1.0f;
    // Before any audio a jump can't click, so the mix is set directly. Afterwards, turning bypass
    // on at 48000 Hz moves the share from 1 to 0 over 4800 frames. softBypass itself flips at
    // once, so process has to cope with either value during a fade.
    if (isPrepared() && (mix.isRamping() || started))
        mix.setTarget(wet, tailTenthOfSecond(getSampleRate()));
    else
        mix.reset(wet);
}

// ----- element -----------------------------------------------------------------------------------------

unsigned BrickwallFilter::typeId()
{
    registerParameterTables();
    return typeParameterId;
}

unsigned BrickwallFilter::slopeId()
{
    registerParameterTables();
    return slopeParameterId;
}

unsigned BrickwallFilter::softBypassId()
{
    registerParameterTables();
    return softBypassParameterId;
}

BrickwallFilter::BrickwallFilter(const String& name) : BasicProcessingElement(String("BrickwallFilter"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Brickwall Filter"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::freq, &State::dirty>(*this, filterFreqId()),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldDirty<State, std::int32_t, &State::type, &State::dirty>(*this, typeId()),
        bindStateFieldDirty<State, std::int32_t, &State::slope, &State::dirty>(*this, slopeId()),
    };
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(
            *this, softBypassId(),
            ParameterGetter<bool>(this, &statefields::get<State, bool, &State::softBypass>),
            ParameterSetter<bool>(this, &setSoftBypass)),
    };
    registerParameters(String("BrickwallFilter"), &floats, &bools, &ints, nullptr);
    aliases = {filterFreqId(), typeId(), slopeId(), softBypassId()};
}

BrickwallFilter::~BrickwallFilter()
{
    emitDestroyed();
}

unsigned BrickwallFilter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t BrickwallFilter::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void BrickwallFilter::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                              float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (s.dirty)
        s.design();
    // Set even for an empty block, so from the first call on a bypass change fades instead of
    // jumping.
    s.started = true;
    if (channels == nullptr || frames == 0)
        return;
    const std::size_t count = std::min<std::size_t>(s.channels, getChannelCount());
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark block(arena);

    // One segment of the fade per block, the same for every channel.
    float* wet = nullptr;
    // Asked before render moves the ramp, so the block in which the fade ends is still blended.
    if (s.mix.isRamping())
    {
        // Without memory the fade still moves on by the block, so it ends on time; this block then
        // plays without a blend.
        wet = static_cast<float*>(arena.allocate(frames * sizeof(float)));
        if (wet != nullptr)
            s.mix.render(wet, static_cast<std::int32_t>(frames));
        else
            s.mix.advance(static_cast<std::int32_t>(frames));
    }

    for (std::size_t c = 0; c < count; ++c)
    {
        // Frees the copy before the next channel takes its own, so the arena needs room for one
        // copy beside wet: at 512 frames, 2048 bytes each.
        const ScopedArenaMark channelMark(arena);
        float* const channel = channels[c];
        float* copy = static_cast<float*>(arena.allocate(frames * sizeof(float)));
        if (copy == nullptr)
        {
            // No room for the dry copy: the settled output, with the filter still running.
            if (!s.softBypass)
                s.cascades[c].process(channel, frames);
            continue;
        }
        vecCopy(frames, channel, copy);
        // Under soft bypass the copy is filtered and the channel stays dry; else the reverse.
        float* const filtered = s.softBypass ? copy : channel;
        const float* const dry = s.softBypass ? channel : copy;
        // The filter runs under bypass too, on the copy, so its histories follow the input and a
        // fade back starts from a current output.
        s.cascades[c].process(filtered, frames);
        if (wet == nullptr)
            continue;
        // One of the two inputs is the channel itself, so each sample is read before it is
        // overwritten. A share of 0.25 gives three quarters dry and one quarter filtered.
        for (unsigned i = 0; i < frames; ++i)
            channel[i] = dry[i] * (1.0f - wet[i]) + filtered[i] * wet[i];
    }
}

} // namespace zeq
