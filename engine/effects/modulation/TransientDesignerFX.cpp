/*
 * Turns the differences between level followers into a gain for each sample. process runs four
 * followers per channel on the dry sample, forms a decay base and an onset base that rest at 1,
 * raises them to powers taken from the two amounts, and then scales the block by the output gain.
 * The follower levels live in the state's channel records and carry over from block to block, so
 * prepare or restartFrom must size and configure the records before rendering.
 */
#include "engine/effects/modulation/TransientDesignerFX.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// The ids stay 0 until the table is registered, which is why the accessors and the constructor
// call registerParameterTables before reading them.
unsigned attackGainParameterId = 0;
unsigned sustainGainParameterId = 0;
unsigned outputGainParameterId = 0;

void registerTransientDesignerTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // process divides the attack and sustain amounts by 6 and uses them as exponents: 15 gives
    // 2.5, 24 gives 4, and the default 0 gives a gain of 1 whatever the followers say.
    attackGainParameterId = r.registerFloat(ParameterDescription<float>(String("AttackGain"), 0.0f, {-15.0f, 15.0f}));
    sustainGainParameterId = r.registerFloat(ParameterDescription<float>(String("SustainGain"), 0.0f, {-24.0f, 24.0f}));
    outputGainParameterId = r.registerFloat(ParameterDescription<float>(String("OutputGain"), 0.0f, {-20.0f, 6.0f}));
}

// The followers after preparation: times (ms) and the numerators of their coefficients'
// exponents (attack, release, slow release), in record order.
struct FollowerSetting
{
    float attackMs;
    float releaseMs;
    float attackRate;
    float releaseRate;
    float slowReleaseRate;
};
// Each numerator is 2.2 over a time in seconds: 40 ms gives 2.2 / 0.04 = 55, and a 500 ms release
// gives 4.4, with 0.44 for the slow one. The fast attack is held as 2199999.75, not the exact
// quotient 2200000, so these literals are used as they are and not recomputed from the times.
constexpr FollowerSetting followerSettings[4] = {
    {0.001f, 100.0f, 2199999.75f, 22.0f, 2.2f}, // onset-fast
    {40.0f, 100.0f, 55.0f, 22.0f, 2.2f},        // onset-slow
    {0.001f, 100.0f, 2199999.75f, 22.0f, 2.2f}, // decay-short
    {0.001f, 500.0f, 2199999.75f, 4.4f, 0.44f}, // decay-long
};

using State = TransientDesignerFX::State;

} // namespace

ZEQ_PARAMETER_TABLE(TransientDesignerFX, &registerTransientDesignerTable);

void TransientFollower::setRates(float attackRate, float releaseRate, float slowReleaseRate, float rate) noexcept
{
    sampleRate = rate;
    // At 44100 Hz the fast attack has an exponent of about -49.9, so its coefficient rounds to 1
    // and the follower reaches a rising input in one sample. A release numerator of 22 gives about
    // 0.0005 per sample.
    attack = 1.0f - std::exp(-attackRate / rate);
    release = 1.0f - std::exp(-releaseRate / rate);
    slowRelease = 1.0f - std::exp(-slowReleaseRate / rate);
    // New coefficients start from silence, so a call in the middle of a signal drops the levels
    // reached so far.
    clear();
}

void TransientFollower::setTimes(float attack, float releaseTime, float rate) noexcept
{
    attackMs = attack;
    releaseMs = releaseTime;
    // The factor 0.001 turns ms into seconds; 0.01 does so for ten times the release time. A
    // release of 130 ms gives numerators of about 16.9 and 1.69.
    setRates(2.2f / (attack * 0.001f), 2.2f / (releaseTime * 0.001f), 2.2f / (releaseTime * 0.01f), rate);
}

TransientChannel::TransientChannel() noexcept
{
    // Placeholder settings that keep the coefficients valid until configure replaces them with the
    // table's.
    for (TransientFollower& f : followers)
        f.setTimes(5.0f, 130.0f, 44100.0f);
}

void TransientDesignerFX::configure(TransientChannel& channel, float sampleRate) noexcept
{
    // Times and numerators are written separately because setTimes would derive the numerators
    // itself instead of taking the table's. The table must have an entry for each follower of a
    // channel.
    for (std::size_t k = 0; k < channel.followers.size(); ++k)
    {
        const FollowerSetting& s = followerSettings[k];
        TransientFollower& f = channel.followers[k];
        f.attackMs = s.attackMs;
        f.releaseMs = s.releaseMs;
        f.setRates(s.attackRate, s.releaseRate, s.slowReleaseRate, sampleRate);
    }
}

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), attackGain(other.attackGain), sustainGain(other.sustainGain),
      outputGain(other.outputGain), channels(arena)
{
    // The vector is created on the given arena and filled record by record, so the copy's records
    // are allocated there. The running follower levels are copied too.
    channels.resize(other.channels.size());
    for (std::size_t c = 0; c < channels.size(); ++c)
        channels[c] = other.channels[c];
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    channels.resize(getBusChannelCount(0));
    // This also clears the followers of records that were already there, so preparing again
    // restarts detection.
    for (TransientChannel& c : channels)
        configure(c, sampleRate);
}

bool State::restartable() const
{
    // Only the exact type qualifies, since restartFrom would miss fields added by a derived class.
    return typeid(*this) == typeid(State);
}

// A copy prepared, in the channels already there.
bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    const std::size_t n = getBusChannelCount(0);
    // With enough records already there, the resize below never has to grow the vector. The test
    // comes before any value is changed, so a refusal leaves the state as it was.
    if (channels.size() < n)
        return false;
    restartValuesFrom(from);
    attackGain = from.attackGain;
    sustainGain = from.sustainGain;
    outputGain = from.outputGain;
    channels.resize(n);
    for (std::size_t c = 0; c < n; ++c)
    {
        // A channel that the prototype has no record for starts from a default one. configure then
        // overwrites the settings and clears the levels in either case.
        channels[c] = c < from.channels.size() ? from.channels[c] : TransientChannel{};
        configure(channels[c], getSampleRate());
    }
    return true;
}

void State::reset()
{
    for (TransientChannel& c : channels)
        for (TransientFollower& f : c.followers)
            f.clear();
}

// ----- element -----------------------------------------------------------------------------------------

unsigned TransientDesignerFX::attackGainId()
{
    registerParameterTables();
    return attackGainParameterId;
}

unsigned TransientDesignerFX::sustainGainId()
{
    registerParameterTables();
    return sustainGainParameterId;
}

unsigned TransientDesignerFX::outputGainId()
{
    registerParameterTables();
    return outputGainParameterId;
}

TransientDesignerFX::TransientDesignerFX(const String& name) : BasicProcessingElement(String("TransientDesigner"), name)
{
    registerParameterTables();
    setStates(new State(this), new State(this));
    setDisplayType(String("Transient Designer"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::attackGain>(*this, attackGainParameterId),
        bindStateField<State, float, &State::sustainGain>(*this, sustainGainParameterId),
        bindStateField<State, float, &State::outputGain>(*this, outputGainParameterId),
    };
    registerParameters(String("TransientDesigner"), &floats, nullptr, nullptr, nullptr);
    // toParameterId passes this array to mapGenericAlias, so its order decides which parameter an
    // index stands for.
    aliases = {attackGainParameterId, sustainGainParameterId, outputGainParameterId};
}

TransientDesignerFX::~TransientDesignerFX()
{
    emitDestroyed();
}

unsigned TransientDesignerFX::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t TransientDesignerFX::getTailLength()
{
    return tailThousandthOfSecond(getSampleRate());
}

void TransientDesignerFX::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels,
                                  bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr)
        return;
    // Decibels to a linear factor: -20 gives 0.1, 0 gives 1 and 6 gives about 2.
    const float g = std::pow(10.0f, s.outputGain * 0.05f);
    const std::size_t count = std::min<std::size_t>(s.channels.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        TransientChannel& record = s.channels[c];
        // The amounts are taken once per block, so both exponents are constant within it.
        record.attackAmount = s.attackGain;
        record.sustainAmount = s.sustainGain;
        const double attackPower = static_cast<double>(record.attackAmount) / 6.0;
        const double sustainPower = static_cast<double>(record.sustainAmount) / 6.0;
        float* x = channels[c];
        for (unsigned i = 0; i < frames; ++i)
        {
            // The dry sample is kept because x[i] is overwritten below and all four followers must
            // see the same input.
            const float in = x[i];
            const float f1 = record.followers[0].run(in);
            const float f2 = record.followers[1].run(in);
            const float f3 = record.followers[2].run(in);
            const float f4 = record.followers[3].run(in);
            // A base below 0 (only for input beyond full scale) would give no real power.
            const double decay = std::max(static_cast<double>(f4 - f3 + 1.0f), 0.0);
            // At a steady level the fast and slow followers agree and the base is about 1. With f1
            // = 0.8 and f2 = 0.2 it is 1.6, so an AttackGain of 6 multiplies the sample by 1.6, 12
            // by 2.56 and -6 by 0.625.
            const double onset = std::max(static_cast<double>(f1 - f2 + 1.0f), 0.0);
            x[i] = static_cast<float>(static_cast<double>(in) * std::pow(decay, sustainPower) *
                                      std::pow(onset, attackPower));
        }
        // Applied after the shaping, so the output gain has no effect on what the followers
        // detect.
        for (unsigned i = 0; i < frames; ++i)
            x[i] *= g;
    }
}

} // namespace zeq
