/*
 * Passes each channel through a chain of first-order all-pass stages whose common coefficient
 * follows an LFO, and adds the result to the input. For a block, process sets the LFO steps,
 * fillSweep turns LFO output into a curve in scratch memory, and runChains filters the channels
 * with it. Phaser uses one curve for all channels, while CrossPhaser keeps an LFO per channel,
 * with start phases spread evenly over the cycle. The stage states and the last chain output are
 * kept in the state object, so the sound carries on from block to block.
 */
#include "engine/effects/modulation/Phaser.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/modulation/ModulationLfo.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <string>

namespace zeq
{

namespace
{

// Each set is filled by its own table function and is not usable before registerParameterTables
// has run, which both parameterIds functions see to.
PhaserParameterIds phaserIds;
PhaserParameterIds crossPhaserIds;

PhaserParameterIds registerPhaserParameters()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    PhaserParameterIds ids;
    ids.speed = r.registerFloat(ParameterDescription<float>(String("Speed"), 0.8f, {0.0f, 10.0f}, SyncHertz));
    ParameterDescription<float> minFreq(String("MinFreq"), 400.0f, {100.0f, 20000.0f}, Hertz);
    minFreq.displayName = String("Min Freq");
    ids.minFreq = r.registerFloat(minFreq);
    ParameterDescription<float> maxFreq(String("MaxFreq"), 800.0f, {100.0f, 20000.0f}, Hertz);
    maxFreq.displayName = String("Max Freq");
    ids.maxFreq = r.registerFloat(maxFreq);
    ids.feedback = r.registerFloat(ParameterDescription<float>(String("Feedback"), 0.7f, {0.0f, 1.0f}, NormalizedPercent));
    ids.depth = r.registerFloat(ParameterDescription<float>(String("Depth"), 0.8f, {0.0f, 1.0f}, NormalizedPercent));
    return ids;
}

void registerPhaserTable()
{
    phaserIds = registerPhaserParameters();
}

void registerCrossPhaserTable()
{
    crossPhaserIds = registerPhaserParameters();
}

// Keeps the chain's state out of the denormal range.
constexpr float denormalOffset = 1e-20f;

// Setter for an element whose tail depends on feedback: storing the value alone would leave the
// old tail length in the cache.
void setFeedbackAndTail(void* element, ElementState& state, float value)
{
    static_cast<PhaserStateBase&>(state).feedback = value;
    static_cast<PhaserBase*>(element)->invalidateTail();
}

} // namespace

ZEQ_PARAMETER_TABLE(Phaser, &registerPhaserTable);
ZEQ_PARAMETER_TABLE(CrossPhaser, &registerCrossPhaserTable);

// ----- states ------------------------------------------------------------------------------------------

PhaserStateBase::PhaserStateBase(const PhaserStateBase& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), rate(other.rate), minFrequency(other.minFrequency),
      maxFrequency(other.maxFrequency), depth(other.depth), feedback(other.feedback), chains(arena),
      feedbackMemory(arena)
{
    // The filter states and feedback memories are copied along with the values, so a clone carries
    // on from the point the original had reached.
    chains.resize(other.chains.size());
    for (std::size_t c = 0; c < chains.size(); ++c)
        chains[c] = other.chains[c];
    feedbackMemory.resize(other.feedbackMemory.size());
    for (std::size_t c = 0; c < feedbackMemory.size(); ++c)
        feedbackMemory[c] = other.feedbackMemory[c];
}

void PhaserStateBase::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // One memory per channel: a bus carries up to twelve, more than six.
    const std::size_t n = getBusChannelCount(0);
    chains.resize(n);
    feedbackMemory.resize(n);
}

// The checks come before the first assignment, so a refusal leaves the state unchanged. Nothing is
// resized here: the lists must already have one entry per channel, as prepare leaves them.
bool PhaserStateBase::restartBaseFrom(const PhaserStateBase& from) noexcept
{
    const std::size_t n = getBusChannelCount(0);
    if (element == nullptr || !(element->getSampleRate() > 0.0f) || chains.size() != n || feedbackMemory.size() != n)
        return false;
    restartValuesFrom(from);
    rate = from.rate;
    minFrequency = from.minFrequency;
    maxFrequency = from.maxFrequency;
    depth = from.depth;
    feedback = from.feedback;
    // A copy's chains and memories sized to the channels: the prototype's, new ones zero.
    for (std::size_t c = 0; c < n; ++c)
    {
        chains[c] = c < from.chains.size() ? from.chains[c] : PhaserChain{};
        feedbackMemory[c] = c < from.feedbackMemory.size() ? from.feedbackMemory[c] : 0.0f;
    }
    return true;
}

// Taking the lowest count keeps runChains inside both lists when the element has more channels
// than the state was prepared for.
std::size_t PhaserStateBase::channelsWithChains(std::size_t count) const noexcept
{
    return std::min({count, chains.size(), feedbackMemory.size()});
}

// Writes frequencies as a fraction of half the sample rate and moves the LFO on by frames. At
// 48000 Hz the default 400 to 800 Hz become 0.0167 to 0.0333, and an LFO value of 0 gives 0.025,
// which is 600 Hz. With the minimum above the maximum, span is negative and the sweep runs the
// other way round.
void PhaserStateBase::fillSweep(LFOHelper& lfo, float* curve, unsigned frames) const noexcept
{
    const float sr = getSampleRate();
    const float lo = 2.0f / sr * minFrequency;
    const float hi = 2.0f / sr * maxFrequency;
    const float span = hi - lo;
    for (unsigned i = 0; i < frames; ++i)
        curve[i] = (lfo.next() + 1.0f) * span * 0.5f + lo;
}

// sweeps holds one curve for all channels or, with perChannel, count curves of frames values laid
// end to end. The caller must keep count within channelsWithChains.
void PhaserStateBase::runChains(float** channels, std::size_t count, unsigned frames, const float* sweeps,
                                bool perChannel) noexcept
{
    const float fb = feedback;
    const float d = depth;
    for (std::size_t c = 0; c < count; ++c)
    {
        PhaserChain& chain = chains[c];
        const float* sweep = perChannel ? sweeps + c * frames : sweeps;
        float* x = channels[c];
        float y = feedbackMemory[c];
        // Starting from the stored coefficient lets a block of no frames write the same value back
        // below.
        float a = chain[0].coefficient;
        for (unsigned i = 0; i < frames; ++i)
        {
            const float s = x[i];
            // The sweep value w becomes (1 - w) / (1 + w): 0.025 gives about 0.951, and 1, half
            // the sample rate, gives 0. For w above 0 the magnitude stays below 1, which keeps
            // each stage stable.
            a = (1.0f - sweep[i]) / (sweep[i] + 1.0f);
            // y is still the chain output of the previous sample, taken from feedbackMemory at the
            // start of a block, so the feedback path is one sample late.
            float in = s + fb * y;
            for (PhaserStage& stage : chain)
            {
                // Rounding swallows the offset for ordinary samples, but with no input a leftover
                // state of 1e-40 comes out as exactly 0. The state is updated afterwards because
                // it needs the new output.
                const float out = ((stage.state + denormalOffset) - a * in) - denormalOffset;
                stage.state = in + a * out;
                in = out;
            }
            y = in;
            // depth scales only the signal added to the dry sample; the feedback takes y at full
            // level.
            x[i] = s + d * y;
        }
        for (PhaserStage& stage : chain)
            stage.coefficient = a;
        feedbackMemory[c] = y;
    }
}

PhaserState::PhaserState(Element* owner) noexcept : PhaserStateBase(owner)
{
    setupTableLfo(lfo, 0, rate);
}

PhaserState::PhaserState(const PhaserState& other, ScratchArena* arena) noexcept
    : PhaserStateBase(other, arena), lfo(other.lfo)
{
}

void PhaserState::prepare(float sampleRate, int blockSize)
{
    PhaserStateBase::prepare(sampleRate, blockSize);
    lfo.setSampleRate(sampleRate);
}

ElementState* PhaserState::clone(ScratchArena& arena) const
{
    return new (arena) PhaserState(*this, &arena);
}

bool PhaserState::restartable() const
{
    return typeid(*this) == typeid(PhaserState);
}

// The LFO is touched only after restartBaseFrom has agreed, so a refusal changes nothing. The cast
// is unchecked: prototype must be a PhaserState.
bool PhaserState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const PhaserState&>(prototype);
    if (!restartBaseFrom(from))
        return false;
    lfo = from.lfo;
    lfo.setSampleRate(element->getSampleRate());
    return true;
}

CrossPhaserState::CrossPhaserState(const CrossPhaserState& other, ScratchArena* arena) noexcept
    : PhaserStateBase(other, arena), lfos(arena)
{
    lfos.resize(other.lfos.size());
    for (std::size_t c = 0; c < lfos.size(); ++c)
        lfos[c] = other.lfos[c];
}

void CrossPhaserState::prepare(float sampleRate, int blockSize)
{
    PhaserStateBase::prepare(sampleRate, blockSize);
    // The list needs its final size before spreadLfos runs, because each phase depends on the
    // number of LFOs.
    lfos.resize(getBusChannelCount(0));
    spreadLfos(sampleRate);
}

// Starts LFO e at e/n of the 32-bit phase cycle: two channels get 0 and 2147483648, four get steps
// of 1073741824. As e is below n, the phase stays under 2^32.
void CrossPhaserState::spreadLfos(float sampleRate) noexcept
{
    const std::size_t n = lfos.size();
    for (std::size_t e = 0; e < n; ++e)
    {
        LFOHelper& lfo = lfos[e];
        // The rate has to be set before setupTableLfo, which derives the increment from
        // lfo.sampleRate.
        lfo.setSampleRate(sampleRate);
        const double phase = static_cast<double>(e) / static_cast<double>(n) * 4294967296.0;
        lfo.phase = static_cast<std::uint32_t>(static_cast<std::uint64_t>(phase));
        setupTableLfo(lfo, 0, rate);
    }
}

ElementState* CrossPhaserState::clone(ScratchArena& arena) const
{
    return new (arena) CrossPhaserState(*this, &arena);
}

bool CrossPhaserState::restartable() const
{
    return typeid(*this) == typeid(CrossPhaserState);
}

bool CrossPhaserState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const CrossPhaserState&>(prototype);
    // The LFO count is tested first because restartBaseFrom writes its values when it succeeds; in
    // the other order a refusal could leave the state half changed.
    if (lfos.size() != getBusChannelCount(0) || !restartBaseFrom(from))
        return false;
    for (std::size_t e = 0; e < lfos.size(); ++e)
        lfos[e] = e < from.lfos.size() ? from.lfos[e] : LFOHelper();
    // Phases and increments are set anew, so the phases copied from the prototype do not survive.
    spreadLfos(element->getSampleRate());
    return true;
}

// ----- elements ----------------------------------------------------------------------------------------

PhaserBase::PhaserBase(const char* typeName, const char* prefix, const PhaserParameterIds& parameterIds,
                       bool feedbackEntersTail, const String& name, PhaserStateBase* prototype,
                       PhaserStateBase* shared)
    : BasicProcessingElement(String(typeName), name), legacyPrefix(prefix), ids(parameterIds)
{
    setStates(prototype, shared);
    using State = PhaserStateBase;
    ParameterInfo<float>* speed = bindStateField<State, float, &State::rate>(*this, ids.speed);
    sync.govern(speed, 0.0f, fastestRate);
    // Phaser's tail depends on feedback and needs the setter that drops the cached tail.
    // CrossPhaser's tail is the same at any feedback, so the plain binding is enough.
    ParameterInfo<float>* feedback =
        feedbackEntersTail
            ? new ParameterInfo<float>(*this, ids.feedback,
                                       ParameterGetter<float>(this, &statefields::get<State, float, &State::feedback>),
                                       ParameterSetter<float>(this, &setFeedbackAndTail))
            : bindStateField<State, float, &State::feedback>(*this, ids.feedback);
    std::vector<ParameterInfo<float>*> floats{
        speed,
        bindStateField<State, float, &State::minFrequency>(*this, ids.minFreq),
        bindStateField<State, float, &State::maxFrequency>(*this, ids.maxFreq),
        feedback,
        bindStateField<State, float, &State::depth>(*this, ids.depth),
    };
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String(typeName), &floats, &bools, nullptr, nullptr);
    // toParameterId looks up generic indices in this order, where depth comes before feedback,
    // unlike in the list above. Reordering it would make an index reach another parameter.
    aliases = {ids.speed, ids.minFreq, ids.maxFreq, ids.depth, ids.feedback};
}

PhaserBase::~PhaserBase()
{
    emitDestroyed();
}

unsigned PhaserBase::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool PhaserBase::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    // Version -1 uses attribute names that carry the type's prefix, such as PhaserMinFreq or
    // CrossPhaserMinFreq. FeedBack has a capital B there, unlike the parameter's own name.
    if (version == -1)
    {
        const std::string prefix(legacyPrefix);
        readLegacyFloat(*this, node, (prefix + "Speed").c_str(), ids.speed);
        readLegacyFloat(*this, node, (prefix + "MinFreq").c_str(), ids.minFreq);
        readLegacyFloat(*this, node, (prefix + "MaxFreq").c_str(), ids.maxFreq);
        readLegacyFloat(*this, node, (prefix + "Depth").c_str(), ids.depth);
        readLegacyFloat(*this, node, (prefix + "FeedBack").c_str(), ids.feedback);
    }
    return true;
}

// The block's tempo is handed to sync before the frequency is asked for, and the result is capped
// at fastestRate.
float PhaserBase::lfoFrequency(RenderContext& context, float rate)
{
    sync.noteTempo(context.transport.tempo);
    return std::min(sync.lfoFrequency(rate), fastestRate);
}

const PhaserParameterIds& Phaser::parameterIds()
{
    registerParameterTables();
    return phaserIds;
}

// The arguments are evaluated before PhaserBase exists, so the state constructors may keep the
// element pointer but must not call through it. parameterIds is static and can be used this early.
Phaser::Phaser(const String& name)
    : PhaserBase("Phaser", "Phaser", parameterIds(), true, name, new PhaserState(this), new PhaserState(this))
{
}

// Feedback is compared by magnitude: from 0.9 on the ringing counts as endless and gives -1, while
// the default 0.7 gives the fixed short tail.
std::int32_t Phaser::getTailLength()
{
    const auto* s = static_cast<const PhaserStateBase*>(getSharedState());
    if (s != nullptr && std::fabs(s->feedback) >= 0.9f)
        return -1;
    return tailTenthOfSecond(getSampleRate());
}

// Keeps the LFO moving through silence by the same number of frames as process, so the sweep does
// not depend on when sound was present.
void Phaser::processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    PhaserState& s = static_cast<PhaserState&>(state);
    runLfoAt(s.lfo, lfoFrequency(context, s.rate), s.getSampleRate());
    s.lfo.skip(frames);
}

void Phaser::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    PhaserState& s = static_cast<PhaserState&>(state);
    runLfoAt(s.lfo, lfoFrequency(context, s.rate), s.getSampleRate());
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    float* sweep = channels != nullptr ? static_cast<float*>(arena.allocate(frames * sizeof(float))) : nullptr;
    // With nothing to filter or no memory for the curve, the audio passes unchanged and only the
    // LFO moves on.
    if (sweep == nullptr)
    {
        s.lfo.skip(frames);
        return;
    }
    s.fillSweep(s.lfo, sweep, frames);
    s.runChains(channels, s.channelsWithChains(getChannelCount()), frames, sweep, false);
}

const PhaserParameterIds& CrossPhaser::parameterIds()
{
    registerParameterTables();
    return crossPhaserIds;
}

CrossPhaser::CrossPhaser(const String& name)
    : PhaserBase("CrossPhaser", "CrossPhaser", parameterIds(), false, name, new CrossPhaserState(this),
                 new CrossPhaserState(this))
{
    setDisplayType(String("Cross Phaser"));
}

std::int32_t CrossPhaser::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void CrossPhaser::processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    CrossPhaserState& s = static_cast<CrossPhaserState&>(state);
    const float hz = lfoFrequency(context, s.rate);
    for (LFOHelper& lfo : s.lfos)
    {
        runLfoAt(lfo, hz, lfo.sampleRate);
        lfo.skip(frames);
    }
}

void CrossPhaser::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                          bool&)
{
    CrossPhaserState& s = static_cast<CrossPhaserState&>(state);
    const float hz = lfoFrequency(context, s.rate);
    for (LFOHelper& lfo : s.lfos)
        runLfoAt(lfo, hz, lfo.sampleRate);
    // Each channel needs its own LFO as well as a chain and a memory, so the LFO count limits the
    // channels too.
    const std::size_t count = std::min(s.channelsWithChains(getChannelCount()), s.lfos.size());
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    // One allocation holds all the curves: 2 channels of 64 frames take 128 floats, and channel 1
    // starts at 64. The mark's scope lasts until runChains has used them.
    float* sweeps = channels != nullptr && count > 0
                        ? static_cast<float*>(arena.allocate(count * frames * sizeof(float)))
                        : nullptr;
    if (sweeps == nullptr)
    {
        // All the LFOs move together even when nothing is rendered, which keeps the spacing set by
        // spreadLfos.
        for (LFOHelper& lfo : s.lfos)
            lfo.skip(frames);
        return;
    }
    for (std::size_t c = 0; c < count; ++c)
        s.fillSweep(s.lfos[c], sweeps + c * frames, frames);
    // LFOs of channels the bus does not carry now move on all the same.
    for (std::size_t c = count; c < s.lfos.size(); ++c)
        s.lfos[c].skip(frames);
    s.runChains(channels, count, frames, sweeps, true);
}

} // namespace zeq
