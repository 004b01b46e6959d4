/*
 * Runs a two-integrator resonant filter in place over each channel, with its coefficients designed
 * from frequency, resonance and key tracking. A changed control marks the RezState dirty, and
 * process calls design before it renders, so a block uses one set of f, damp and scale throughout.
 * processChannel then advances the low and band integrators, which the state keeps from block to
 * block. prepare sizes and clears those integrators and designs for the new rate.
 */
#include "engine/effects/filters/Rez.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned modeParameterId = 0;

void registerRezTable()
{
    // The names stand in the order of the enum values 0, 1 and 2, since a mode is stored as its
    // index.
    modeParameterId = ParameterRegistry::instance().registerInt(
        makeNamedListDescription("Mode", RezState::LowPass, {"LP", "HP", "BP"}));
}

using State = RezState;

// The coefficient's ceiling: beyond it the recursion is no longer stable.
constexpr double highestCoefficient = 1.55;

// low and band are copied into locals for the loop and returned through the references, so the
// next block goes on from them.
template <std::int32_t Mode>
void processChannel(const State& s, double& lowValue, double& bandValue, float* buffer,
                    unsigned frames) noexcept
{
    const double f = s.f, damp = s.damp, scale = s.scale;
    double low = lowValue, band = bandValue;
    auto step = [&](float& sample)
    {
        const double x = sample;
        // The order matters: low takes the old band, high the new low, and band the new high.
        // Taking all three from old values would be another recursion, for which the coefficient's
        // ceiling was not set.
        low = low + f * band;
        // With a steady x the integrators come to rest when band and high are 0, so low = damp *
        // x. The output scale of 1 / damp then gives x back.
        const double high = damp * x - low - damp * band;
        band = band + f * high;
        const double out = Mode == State::LowPass ? low : Mode == State::HighPass ? high : band;
        sample = static_cast<float>(scale * out);
    };
    unsigned i = 0;
    // Four samples a round, and the loop below takes the rest: with 10 frames two rounds cover 0
    // to 7, and samples 8 and 9 follow singly.
    for (; i + 4 <= frames; i += 4)
    {
        step(buffer[i]);
        step(buffer[i + 1]);
        step(buffer[i + 2]);
        step(buffer[i + 3]);
    }
    for (; i < frames; ++i)
        step(buffer[i]);
    lowValue = low;
    bandValue = band;
}

} // namespace

ZEQ_PARAMETER_TABLE(Rez, &registerRezTable);

// ----- state -------------------------------------------------------------------------------------------

RezState::RezState(const RezState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), freq(other.freq), q(other.q), mode(other.mode),
      keyTracking(other.keyTracking), note(other.note), low(arena), band(arena)
{
}

ElementState* RezState::clone(ScratchArena& arena) const
{
    // f, damp, scale and dirty are not copied but start from their initialisers. As dirty starts
    // true, the clone designs its own coefficients before it renders.
    return new (arena) RezState(*this, &arena);
}

bool RezState::restartable() const
{
    // restartFrom rebuilds a plain RezState in place, which would not do for a derived type.
    return typeid(*this) == typeid(RezState);
}

// The prototype's values copied as a clone copies them, over this state's own records.
bool RezState::restartFrom(const ElementState& prototype)
{
    // low and band are named as the records to keep, so the copy is built with a null arena and
    // its own empty lists are not the ones to render with.
    return restartKeepingRecords<&RezState::low, &RezState::band>(
        *this, getBusChannelCount(0),
        [&prototype](RezState* where)
        { return std::construct_at(where, static_cast<const RezState&>(prototype), nullptr); });
}

void RezState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    low.resize(getBusChannelCount(0));
    band.resize(getBusChannelCount(0));
    reset();
    dirty = true;
    // design does not test dirty, so it runs here in any case; it reads the sample rate and
    // therefore follows the base class's prepare.
    design();
}

void RezState::reset()
{
    low.fill(0.0);
    band.fill(0.0);
}

void RezState::design() noexcept
{
    // Cleared before the rate test: without a positive rate f, damp and scale keep their values
    // until dirty is set again or prepare runs.
    dirty = false;
    const float rate = getSampleRate();
    if (!(rate > 0.0f))
        return;
    float a = keyTrackedFrequency(freq, note, keyTracking) / rate;
    // A NaN fails the comparison and becomes 0, which stops the integrators from moving.
    a = a > 0.0f ? std::min(a, 0.5f) : 0.0f;
    double c = 2.0 * std::sin(3.141592653589793 * static_cast<double>(a));
    // 1000 Hz at 48 kHz gives c = 0.131. The ceiling takes hold from about 0.282 of the rate, near
    // 13.5 kHz at 48 kHz.
    c = c >= 0.0 ? std::min(c, highestCoefficient) : 0.0;
    f = c;
    // A resonance set past its range would take the damping to 0 and below, where the filter
    // runs away; the design holds it to 0..1.
    const float resonance = q > 0.0f ? std::min(q, 1.0f) : 0.0f;
    // Resonance 0 gives 0.49, the default 0.2 gives 0.408 and 1 gives 0.08, so the output scale
    // runs from about 2.04 to 12.5 and its division never meets 0.
    const float d = 0.49f - resonance * 0.41000003f;
    damp = d;
    scale = 1.0 / static_cast<double>(d);
}

// ----- element -----------------------------------------------------------------------------------------

unsigned Rez::modeId()
{
    registerParameterTables();
    return modeParameterId;
}

Rez::Rez(const String& name) : KeyTrackedFilter(String("Rez"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Rez Filter"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::freq, &State::dirty>(*this, filterFreqId()),
        bindStateFieldDirty<State, float, &State::q, &State::dirty>(*this, filterQId()),
        bindStateFieldDirty<State, float, &State::keyTracking, &State::dirty>(*this, filterKeyTrackingId()),
    };
    // mode is bound without dirty because design does not use it; process reads it anew for each
    // block.
    std::vector<ParameterInfo<int>*> ints{bindStateField<State, std::int32_t, &State::mode>(*this, modeId())};
    registerParameters(String("Rez"), &floats, nullptr, &ints, nullptr);
    aliases = {modeId(), filterFreqId(), filterQId(), filterKeyTrackingId()};
}

Rez::~Rez()
{
    emitDestroyed();
}

bool Rez::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    // The old attribute is read only for version -1 and after the base class, so it wins over the
    // mode read there. When it yields no number, that mode stays.
    if (version == -1)
        if (const std::optional<int> mode = parseXmlInt(node.Attribute("RezMode")))
            setIntParameter(modeId(), *mode);
    applyLegacyFrequency(*this, node, version);
    return true;
}

std::int32_t Rez::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void Rez::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (s.dirty)
        s.design();
    if (channels == nullptr)
        return;
    // low and band are sized together, so one size serves for both; before prepare it is 0 and
    // nothing is rendered.
    const std::size_t count = std::min<std::size_t>(s.low.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        switch (s.mode)
        {
        case State::LowPass:
            processChannel<State::LowPass>(s, s.low[c], s.band[c], channels[c], frames);
            break;
        case State::HighPass:
            processChannel<State::HighPass>(s, s.low[c], s.band[c], channels[c], frames);
            break;
        case State::BandPass:
            processChannel<State::BandPass>(s, s.low[c], s.band[c], channels[c], frames);
            break;
        default:
            // Another mode leaves the channel and the integrators as they are.
            break;
        }
    }
}

} // namespace zeq
