/*
 * Implements two delay effects: one runs two channels through chains of damped all-pass delay
 * stages inside a cross-fed feedback loop, the other runs each channel through a line of
 * irregularly spaced taps. Parameter tables are registered first and yield the ids the
 * constructors bind to state fields. Changes to the fields that shape the layout, to the tempo or
 * to the sync switch set a dirty flag, and the next process call rebuilds the stage lengths or
 * taps before it renders. The prepare methods size memory for the longest delay, and restartFrom
 * reuses that memory for a new run.
 */
#include "engine/effects/delay/DiffuseDelay.h"

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <typeinfo>
#include <cstring>

namespace zeq
{

namespace
{

constexpr double kPi = 3.14159265358979323846;

// ----- diffuse delay table -----

enum DiffuseId : int
{
    DDelayTime, DTimeSpread, DDiffusion, DFeedback, DDamp, DCrossTalk, DMix, DRandomness, DCount
};
// Kept in enum order, because findId returns the id at the position where it finds the name.
constexpr const char* diffuseNames[DCount] = {"DelayTime", "TimeSpread", "Diffusion", "Feedback",
                                              "Damp",      "CrossTalk",  "Mix",       "Randomness"};
std::array<unsigned, DCount> diffuseIds{};
// Order of the generic parameter indices that toParameterId maps to ids. It differs from the enum
// order, so the two are not interchangeable.
constexpr DiffuseId diffuseAliases[] = {DDelayTime, DDiffusion, DTimeSpread, DFeedback, DMix, DDamp, DCrossTalk, DRandomness};
constexpr float diffuseShortest = 0.01f;
constexpr float diffuseLongest = 1.0f;

ParameterDescription<float> delayDescription(float def, float lo, float hi)
{
    const ParameterRange<float> range{lo, hi};
    ParameterDescription<float> d(String("DelayTime"), def, range, SyncSeconds, 0,
                                  boost::make_shared<SyncLogMapper>(range, 0.01));
    d.secondaryMapper = d.mapper;
    d.displayName = String("Delay Time");
    return d;
}

ParameterDescription<float> percent(const char* name, float def, float lo, float hi, const char* help)
{
    // Default and range are fractions, so 1.0 is 100 %. A null help text leaves descriptionText as
    // constructed.
    ParameterDescription<float> d(String(name), def, {lo, hi}, NormalizedPercent);
    if (help != nullptr)
        d.descriptionText = String(help);
    return d;
}

void registerDiffuseTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> time = delayDescription(0.125f, diffuseShortest, diffuseLongest);
    time.descriptionText = String("Overall delay time in seconds");
    diffuseIds[DDelayTime] = r.registerFloat(time);
    diffuseIds[DTimeSpread] = r.registerFloat(percent("TimeSpread", 1.0f, 0.0f, 1.0f, "Time spread of the diffusion in % of delay time"));
    diffuseIds[DDiffusion] = r.registerFloat(percent("Diffusion", 0.5f, 0.0f, 1.0f, "Controls the amount of diffusion in %"));
    diffuseIds[DFeedback] = r.registerFloat(percent("Feedback", 0.0f, 0.0f, 1.0f, "Controls the amount of feedback in %"));
    diffuseIds[DDamp] = r.registerFloat(percent("Damp", 0.0f, 0.0f, 1.0f, "Controls the amount of damping in %"));
    diffuseIds[DCrossTalk] = r.registerFloat(
        percent("CrossTalk", 0.0f, -1.0f, 1.0f, "Controls the amount of feedback cross-talk between channels in %"));
    diffuseIds[DMix] = r.registerFloat(percent("Mix", 0.5f, 0.0f, 1.0f, "Controls the mixing between dry and wet signals"));
    // The top of 0.5 keeps the random stage factors in distribute between 0.5 and 1.5, so no
    // length turns zero or negative.
    diffuseIds[DRandomness] = r.registerFloat(
        percent("Randomness", 0.0f, 0.0f, 0.5f, "Controls the amount of delays randomisation in %"));
}

// ----- velvet delay table -----

enum VelvetId : int
{
    VDelayTime, VTimeSpread, VDiffusion, VMix, VSeed, VShape, VCount
};
constexpr const char* velvetNames[VCount] = {"DelayTime", "TimeSpread", "Diffusion", "Mix", "Seed", "Shape"};
std::array<unsigned, VCount> velvetIds{};
constexpr VelvetId velvetAliases[] = {VDelayTime, VDiffusion, VTimeSpread, VShape, VMix};
constexpr float velvetShortest = 0.001f;
constexpr float velvetLongest = 1.0f;

void registerVelvetTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    velvetIds[VDelayTime] = r.registerFloat(delayDescription(0.05f, velvetShortest, velvetLongest));
    ParameterDescription<float> spread = percent("TimeSpread", 1.0f, 0.1f, 1.0f, nullptr);
    spread.displayName = String("Time spread");
    velvetIds[VTimeSpread] = r.registerFloat(spread);
    velvetIds[VDiffusion] = r.registerFloat(percent("Diffusion", 0.1f, 0.0f, 0.9f, "Diffusion Level"));
    velvetIds[VMix] = r.registerFloat(percent("Mix", 1.0f, 0.0f, 1.0f, nullptr));
    velvetIds[VSeed] = r.registerInt(ParameterDescription<int>(String("Seed"), 0, ParameterRange<int>{0, 100}));
    // The position of a name is the value held in shape, and the switch in computeTaps uses the
    // same numbers: Exp is 2, Parabolic is 4. Reordering the list would give existing values
    // another curve.
    velvetIds[VShape] = r.registerInt(
        makeNamedListDescription("Shape", 0, {"Ramp", "Uniform", "Exp", "Ramp down", "Parabolic", "Inv. Parabolic"}));
}

template <std::size_t N> unsigned findId(const char* const (&names)[N], const std::array<unsigned, N>& ids, const char* name)
{
    // The ids are zero until the tables are registered, so this has to come before the search. An
    // unknown name gives 0 as well.
    registerParameterTables();
    for (std::size_t i = 0; i < N; ++i)
        if (std::strcmp(names[i], name) == 0)
            return ids[i];
    return 0;
}

std::int32_t framesOrEndless(double frames)
{
    // The negated comparison also catches NaN, which compares false with everything, along with
    // infinity and values past the int32 range. Casting any of these would be undefined.
    if (!(frames < 2147483648.0) || frames < 0.0)
        return -1;
    return static_cast<std::int32_t>(frames);
}

float syncedSeconds(const TempoSyncSwitch& sync, float value, float lo, float hi)
{
    if (!sync.isOn())
        return value;
    // With sync on the value counts beats: 0.5 at 120 BPM gives 0.5 * 60 / 120 = 0.25 s. The clamp
    // matters at slow tempos: 2 beats at 60 BPM would be 2 s, while the lines are sized for one
    // second.
    return std::clamp(value * 60.0f / sync.getTempo(), lo, hi);
}

// A tempo or switch change since the last block: the layout is made again.
template <class S> void checkTempo(TempoSyncSwitch& sync, S& s, float tempo, bool& dirty)
{
    // syncedSeconds reads the tempo back from the switch, so it has to be noted here before the
    // new layout is computed.
    if (tempo != sync.getTempo())
    {
        sync.noteTempo(tempo);
        dirty = true;
    }
    // The state remembers the switch position it last saw, since flipping the switch changes
    // whether delayTime means seconds or beats.
    if (s.synced != sync.isOn())
    {
        s.synced = sync.isOn();
        dirty = true;
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(DiffuseDelay, &registerDiffuseTable);
ZEQ_PARAMETER_TABLE(DiffuseDelayNested, &registerVelvetTable);

double canonicalDouble(std::mt19937& generator)
{
    // Each call uses up two generator outputs, the low word first; swapping them would change
    // every pattern made from a seed. A low word of 0 and a high word of 2147483648 give 0.5. The
    // standard fixes the sequence of mt19937 but not how library distributions draw from it, so
    // computing the fraction here keeps patterns repeatable.
    const double low = static_cast<double>(generator());
    const double high = static_cast<double>(generator());
    return (low + high * 4294967296.0) * (1.0 / 18446744073709551616.0);
}

// ----- diffuse delay -----------------------------------------------------------------------------------

void DiffuseDelay::distribute(double total, float spread, float randomness, unsigned channel, int n, double* out)
{
    // Stage lengths form a geometric series that adds up to total, with the longest stage last. At
    // spread 1 the ratio is about 0.637, so 1000 samples in two stages become roughly 389 and 611.
    // At spread 0 all stages are equal.
    const double q = std::pow(2.0 / kPi, static_cast<double>(spread));
    // Without spread the ratio is 1 and the geometric sum degenerates to equal stages.
    const double first = q == 1.0 ? total / n : (1.0 - q) * total / (1.0 - std::pow(q, n));
    double length = first;
    for (int i = n - 1; i >= 0; --i)
    {
        out[i] = length;
        length *= q;
    }
    if (randomness > 0.0f)
    {
        // Seeding by channel gives the two channels different patterns, yet the same one at each
        // new layout, so moving another control does not reshuffle the stages.
        std::mt19937 generator(static_cast<std::uint32_t>(channel * 1540483477u));
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double u = canonicalDouble(generator);
            out[i] *= (2.0 * u - 1.0) * randomness + 1.0;
            sum += out[i];
        }
        // The random factors change the sum, so the lengths are scaled back until they add up to
        // total again.
        if (sum > 0.0)
            for (int i = 0; i < n; ++i)
                out[i] *= total / sum;
    }
}

int DiffuseDelay::stageCount(double total, float spread)
{
    // Picks the largest count whose shortest stage is still longer than 64 samples, or 1 if no
    // count qualifies. For 1000 samples at spread 1, five stages end at about 66.7 samples and six
    // at 40.7, so the answer is five if kMaxStages allows it. Randomness is not considered, so a
    // randomised stage can be shorter.
    const double q = std::pow(2.0 / kPi, static_cast<double>(spread));
    int best = 1;
    for (int h = 2; h <= kMaxStages; ++h)
    {
        const double shortest = q == 1.0 ? total / h : std::pow(q, h - 1) * (1.0 - q) * total / (1.0 - std::pow(q, h));
        if (shortest > 64.0)
            best = h;
    }
    return best;
}

namespace
{

void layoutChain(DiffuseDelay::Chain& chain, const double* lengths, int n, bool clear = true)
{
    chain.stages.resize(static_cast<std::size_t>(n));
    std::uint32_t offset = 0;
    for (int i = 0; i < n; ++i)
    {
        DiffuseDelay::Stage& st = chain.stages[static_cast<std::size_t>(i)];
        // Rounds to whole samples. The lower bound of 1 keeps the write index inside the stage's
        // own part of the storage, and the upper bound keeps the cast in range.
        const double rounded = std::floor(lengths[i] + 0.5);
        st.length = rounded >= 1.0 ? static_cast<std::uint32_t>(std::min(rounded, 16777216.0)) : 1u;
        // Stages lie back to back in one buffer, each starting where the one before it ends.
        st.offset = offset;
        st.writeIndex = 0;
        offset += st.length;
    }
    // The reservation covers every layout of the parameter ranges; resize only grows past it
    // for values from outside them.
    if (chain.storage.size() < offset)
        chain.storage.resize(offset);
    // Only the part in use is zeroed. A caller that passes false has to make sure a clearing
    // layout follows before audio is read.
    if (clear)
        std::fill(chain.storage.begin(), chain.storage.begin() + offset, 0.0f);
}

} // namespace

void DiffuseDelay::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype state gets no buffers, and neither does a state on a bus with fewer than two
    // channels; process returns early when the chains are absent.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f) || getBusChannelCount(0) < 2)
        return;
    bindToArena(stageLengths, arena);
    bindToArena(feedbackMemory, arena);
    bindToArena(chains, arena);
    stageLengths.assign(kMaxStages, 0.0);
    feedbackMemory.assign(getBusChannelCount(0), 0.0f);
    chains.clear();
    chains.reserve(2);
    // One second is the longest delay in range, so this is the largest total a layout normally
    // asks for. Reserving for it here lets process lay the stages out again without allocating.
    const double total = std::trunc(static_cast<double>(sampleRate));
    for (unsigned c = 0; c < 2; ++c)
    {
        chains.push_back(Chain{StateVector<Stage>(ArenaAllocator<Stage>(arena)),
                               StateVector<float>(ArenaAllocator<float>(arena))});
        chains[c].stages.reserve(kMaxStages);
        // Room for a one-second total and the rounding of every stage.
        chains[c].storage.reserve(static_cast<std::size_t>(total) + kMaxStages + 1);
        distribute(total, timeSpread, randomness, c, kMaxStages, stageLengths.data());
        layoutChain(chains[c], stageLengths.data(), kMaxStages);
    }
    // The layout just made is for the full second. The flag makes the first process call replace
    // it with one for the actual delay time.
    lengthsDirty = true;
    preparedRate = sampleRate;
}

void DiffuseDelay::State::takeValues(const State& from) noexcept
{
    feedback = from.feedback;
    diffusion = from.diffusion;
    delayTime = from.delayTime;
    timeSpread = from.timeSpread;
    damp = from.damp;
    mix = from.mix;
    crossTalk = from.crossTalk;
    randomness = from.randomness;
    synced = from.synced;
}

bool DiffuseDelay::State::restartable() const
{
    // A derived state could hold fields that takeValues does not copy, so only the exact type
    // qualifies.
    return typeid(*this) == typeid(State);
}

bool DiffuseDelay::State::restartFrom(const ElementState& prototype)
{
    if (element == nullptr)
        return false;
    const float sampleRate = element->getSampleRate();
    const double total = std::trunc(static_cast<double>(sampleRate));
    const auto& from = static_cast<const State&>(prototype);
    if (getBusChannelCount(0) < 2 && chains.empty() && feedbackMemory.empty() && stageLengths.empty())
    {
        // Prepared for a mono bus, as a new one: values only.
        restartValuesFrom(from);
        takeValues(from);
        lengthsDirty = from.lengthsDirty;
        return true;
    }
    // Everything that would need new memory is refused before any value changes, so a false return
    // leaves the state as it was.
    if (!(sampleRate > 0.0f) || sampleRate != preparedRate || getBusChannelCount(0) < 2 || chains.size() != 2 ||
        feedbackMemory.size() != getBusChannelCount(0) || stageLengths.capacity() < kMaxStages)
        return false;
    for (const Chain& chain : chains)
        if (chain.stages.capacity() < kMaxStages ||
            chain.storage.capacity() < static_cast<std::size_t>(total) + kMaxStages + 1)
            return false;
    restartValuesFrom(from);
    // The values have to be taken before the loop below, because distribute reads timeSpread and
    // randomness.
    takeValues(from);
    stageLengths.assign(kMaxStages, 0.0);
    std::fill(feedbackMemory.begin(), feedbackMemory.end(), 0.0f);
    for (unsigned c = 0; c < 2; ++c)
    {
        // Emptying the vector first makes layoutChain construct the stages anew, so no filter
        // memory carries over from the last run. The capacity stays.
        chains[c].stages.clear();
        distribute(total, timeSpread, randomness, c, kMaxStages, stageLengths.data());
        layoutChain(chains[c], stageLengths.data(), kMaxStages, false);
    }
    // The samples were not cleared above. This flag is what makes process do a clearing layout
    // before it reads them.
    lengthsDirty = true;
    return true;
}

void DiffuseDelay::State::reset()
{
    for (Chain& chain : chains)
    {
        for (Stage& st : chain.stages)
            st.writeIndex = 0;
        std::fill(chain.storage.begin(), chain.storage.end(), 0.0f);
    }
}

ElementState* DiffuseDelay::State::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) State(*this);
    // The copy only notes its arena here; prepare then binds its containers to it. A null copy is
    // passed on to the caller.
    if (copy != nullptr)
        copy->arena = &storage;
    return copy;
}

unsigned DiffuseDelay::parameterId(const char* name)
{
    return findId(diffuseNames, diffuseIds, name);
}

DiffuseDelay::DiffuseDelay(const String& name) : BasicProcessingElement(String("DiffuseDelay"), name)
{
    using S = State;
    // Has to run before the bindings below, which read the ids it fills in.
    registerParameterTables();
    setDisplayType(String("Diffuse Delay"));
    setStates(new S(this), new S(this));
    // Delay time, time spread and randomness are bound with the dirty flag because they alter
    // stage lengths. The other controls are read afresh in each process call and need no new
    // layout.
    ParameterInfo<float>* time = bindStateFieldDirty<S, float, &S::delayTime, &S::lengthsDirty>(*this, diffuseIds[DDelayTime]);
    sync.govern(time, diffuseShortest, diffuseLongest);
    std::vector<ParameterInfo<float>*> floats{
        time,
        bindStateFieldDirty<S, float, &S::timeSpread, &S::lengthsDirty>(*this, diffuseIds[DTimeSpread]),
        bindStateField<S, float, &S::diffusion>(*this, diffuseIds[DDiffusion]),
        bindStateField<S, float, &S::feedback>(*this, diffuseIds[DFeedback]),
        bindStateField<S, float, &S::damp>(*this, diffuseIds[DDamp]),
        bindStateField<S, float, &S::crossTalk>(*this, diffuseIds[DCrossTalk]),
        bindStateField<S, float, &S::mix>(*this, diffuseIds[DMix]),
        bindStateFieldDirty<S, float, &S::randomness, &S::lengthsDirty>(*this, diffuseIds[DRandomness]),
    };
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("DiffuseDelay"), &floats, &bools, nullptr, nullptr);
}

DiffuseDelay::~DiffuseDelay()
{
    // Called here because the members of this class still exist at this point and are gone once
    // the base destructor runs.
    emitDestroyed();
}

float DiffuseDelay::effectiveDelayTime(const State& s) const noexcept
{
    return syncedSeconds(sync, s.delayTime, diffuseShortest, diffuseLongest);
}

unsigned DiffuseDelay::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, std::size(diffuseAliases),
                           [](std::size_t k) { return diffuseIds[static_cast<std::size_t>(diffuseAliases[k])]; });
}

std::int32_t DiffuseDelay::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    // Above 0.9 the tail is reported as endless, which also keeps log10 away from 1, where it is
    // zero and the division below would fail.
    if (s == nullptr || s->diffusion > 0.9f || s->feedback > 0.9f)
        return -1;
    // Number of passes until a gain falls to 10^-4.5, or -90 dB: about 14.9 for a gain of 0.5.
    // Zero is handled apart because its logarithm is infinite. With feedback and diffusion both
    // 0.5 and 0.125 s at 48 kHz the tail is about 30.9 * 6000 = 185400 frames.
    const double kf = s->feedback > 0.0f ? -4.5 / std::log10(static_cast<double>(s->feedback)) : 0.0;
    const double kd = s->diffusion > 0.0f ? -4.5 / std::log10(static_cast<double>(s->diffusion)) : 0.0;
    return framesOrEndless((1.0 + kf + kd) * effectiveDelayTime(*s) * static_cast<double>(getSampleRate()));
}

void DiffuseDelay::layout(State& s)
{
    // The stage count is chosen once from the common total, so both channels have equally many
    // stages even when randomness makes their lengths differ.
    const double total = std::trunc(static_cast<double>(getSampleRate()) * effectiveDelayTime(s));
    const int n = stageCount(total, s.timeSpread);
    s.stageLengths.resize(static_cast<std::size_t>(n));
    for (unsigned c = 0; c < 2 && c < s.chains.size(); ++c)
    {
        distribute(total, s.timeSpread, s.randomness, c, n, s.stageLengths.data());
        layoutChain(s.chains[c], s.stageLengths.data(), n);
    }
}

void DiffuseDelay::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                           bool&)
{
    State& s = static_cast<State&>(state);
    checkTempo(sync, s, context.transport.tempo, s.lengthsDirty);
    if (getChannelCount() < 2 || channels == nullptr || s.chains.size() < 2 || s.feedbackMemory.size() < 2)
        return;
    // A new layout zeroes the lines, so echoes held in them end here. It has to precede the gain
    // loop, since it may change the number of stages.
    if (s.lengthsDirty)
    {
        layout(s);
        s.lengthsDirty = false;
    }
    // Diffusion up to 1 gives a gain of at most 0.618, well under 1, where the all-pass recursion
    // would stop decaying.
    const float g = s.diffusion * 0.618034f;
    // Damping lowers the cutoff linearly from 20 kHz: 0.5 gives 10 kHz, passed on as a fraction of
    // the sample rate.
    const float a = onePoleCoefficient((1.0f - s.damp) * 20000.0f / getSampleRate());
    for (Chain& chain : s.chains)
        for (Stage& st : chain.stages)
        {
            st.g = g;
            st.a = a;
        }
    // Cross-talk is an angle of up to half a turn either way. At 0 each channel feeds itself, at
    // 0.5 the channels swap with one sign inverted, and at 1 each feeds itself inverted. A
    // rotation keeps the combined energy of the pair, so it adds no gain to the loop.
    const float c = static_cast<float>(std::cos(s.crossTalk * kPi));
    const float sn = static_cast<float>(std::sin(s.crossTalk * kPi));
    // The square roots keep wet and dry power summing to one: a mix of 0.5 gives about 0.707 for
    // each. The max guards against a negative argument if a value lies outside its range.
    const float wet = std::sqrt(std::max(0.0f, s.mix));
    const float dry = std::sqrt(std::max(0.0f, 1.0f - s.mix));
    // The input is turned down as feedback rises, to 0.5 at a feedback of 0.75, to offset the
    // build-up in the loop.
    const float inGain = std::sqrt(std::max(0.0f, 1.0f - s.feedback));
    const float fb = s.feedback;
    float* mem = s.feedbackMemory.data();
    // Frames are the outer loop because the channels feed each other through mem; rendering one
    // whole channel first would break that coupling.
    for (unsigned i = 0; i < frames; ++i)
        for (unsigned ch = 0; ch < 2; ++ch)
        {
            const float x = channels[ch][i];
            const float rotated = ch == 0 ? c * mem[0] + sn * mem[1] : -sn * mem[0] + c * mem[1];
            float y = x * inGain + fb * rotated;
            Chain& chain = s.chains[ch];
            float* store = chain.storage.data();
            for (Stage& st : chain.stages)
            {
                // The old sample is read before the new one replaces it in the same cell, which
                // makes the delay exactly length samples.
                float& cell = store[st.offset + st.writeIndex];
                const float z = cell;
                // Low-pass inside the stage: a coefficient of 0 lets the delayed sample through
                // unchanged, and values nearer 1 smooth it more. The filtered value feeds both the
                // recursion and the output.
                st.s += (z - st.s) * (1.0f - st.a);
                const float v = y - st.g * st.s;
                cell = v;
                if (++st.writeIndex >= st.length)
                    st.writeIndex = 0;
                y = st.s + st.g * v;
            }
            // The buffer is processed in place, so the dry part comes from the copy in x. The loop
            // memory takes the chain output before the mix, so Mix does not affect the feedback.
            channels[ch][i] = y * wet + x * dry;
            mem[ch] = y;
        }
}

// ----- velvet delay ------------------------------------------------------------------------------------

void DiffuseDelayNested::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    bindToArena(tapLines, arena);
    tapLines.assign(getBusChannelCount(0), NestedTapLine());
    for (NestedTapLine& line : tapLines)
    {
        // One second, the longest delay in range, plus ten samples. restartFrom compares against
        // the same expression, so the two have to change together.
        line.resizeHistory(static_cast<std::size_t>(std::trunc(sampleRate)) + 10, arena);
        line.setCrossfadeLength(static_cast<std::uint32_t>(sampleRate * 0.1f));
    }
    tapsDirty = true;
}

bool DiffuseDelayNested::State::restartable() const
{
    return typeid(*this) == typeid(State);
}

bool DiffuseDelayNested::State::restartFrom(const ElementState& prototype)
{
    if (element == nullptr)
        return false;
    const float sampleRate = element->getSampleRate();
    // Line count and history sizes must match the current bus and sample rate; otherwise the
    // caller gets false with nothing changed.
    if (!(sampleRate > 0.0f) || tapLines.size() != getBusChannelCount(0))
        return false;
    for (const NestedTapLine& line : tapLines)
        if (line.historySize() != static_cast<std::size_t>(std::trunc(sampleRate)) + 10)
            return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    diffusion = from.diffusion;
    delayTime = from.delayTime;
    timeSpread = from.timeSpread;
    seed = from.seed;
    shape = from.shape;
    mix = from.mix;
    synced = from.synced;
    signs = from.signs;
    // Each line as a new one prepared now, its history restarted by its mark.
    const NestedTapLine blank;
    for (NestedTapLine& line : tapLines)
    {
        line.restartFrom(blank);
        // Set again after the line took over the blank one's values, in the same way as in
        // prepare: 4800 samples at 48 kHz.
        line.setCrossfadeLength(static_cast<std::uint32_t>(sampleRate * 0.1f));
        line.restart();
    }
    tapsDirty = true;
    return true;
}

void DiffuseDelayNested::State::reset()
{
    for (NestedTapLine& line : tapLines)
        line.reset();
}

ElementState* DiffuseDelayNested::State::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) State(*this);
    if (copy != nullptr)
        copy->arena = &storage;
    return copy;
}

unsigned DiffuseDelayNested::parameterId(const char* name)
{
    return findId(velvetNames, velvetIds, name);
}

DiffuseDelayNested::DiffuseDelayNested(const String& name) : BasicProcessingElement(String("DiffuseDelayNested"), name)
{
    using S = State;
    registerParameterTables();
    setDisplayType(String("Velvet Delay"));
    setStates(new S(this), new S(this));
    ParameterInfo<float>* time = bindStateFieldDirty<S, float, &S::delayTime, &S::tapsDirty>(*this, velvetIds[VDelayTime]);
    sync.govern(time, velvetShortest, velvetLongest);
    std::vector<ParameterInfo<float>*> floats{
        time,
        bindStateFieldDirty<S, float, &S::timeSpread, &S::tapsDirty>(*this, velvetIds[VTimeSpread]),
        bindStateFieldDirty<S, float, &S::diffusion, &S::tapsDirty>(*this, velvetIds[VDiffusion]),
        bindStateFieldDirty<S, float, &S::mix, &S::tapsDirty>(*this, velvetIds[VMix]),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldDirty<S, std::int32_t, &S::seed, &S::tapsDirty>(*this, velvetIds[VSeed]),
        bindStateFieldDirty<S, std::int32_t, &S::shape, &S::tapsDirty>(*this, velvetIds[VShape]),
    };
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    registerParameters(String("DiffuseDelayNested"), &floats, &bools, &ints, nullptr);
}

DiffuseDelayNested::~DiffuseDelayNested()
{
    emitDestroyed();
}

float DiffuseDelayNested::effectiveDelayTime(const State& s) const noexcept
{
    return syncedSeconds(sync, s.delayTime, velvetShortest, velvetLongest);
}

unsigned DiffuseDelayNested::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, std::size(velvetAliases),
                           [](std::size_t k) { return velvetIds[static_cast<std::size_t>(velvetAliases[k])]; });
}

std::int32_t DiffuseDelayNested::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s == nullptr || s->diffusion > 0.9f)
        return -1;
    // At a diffusion of 0.1 the quotient is 45, so 0.05 s at 48 kHz gives about 55 * 2400 = 132000
    // frames. Zero diffusion leaves just the fixed ten delay times.
    const double k = s->diffusion > 0.0f ? -45.0 / std::log10(static_cast<double>(s->diffusion)) : 0.0;
    return framesOrEndless((k + 10.0) * effectiveDelayTime(*s) * static_cast<double>(getSampleRate()));
}

void DiffuseDelayNested::computeTaps(State& s, float sampleRate, float seconds, unsigned h,
                                     std::array<NestedTapLine::Tap, NestedTapLine::kTaps>& out)
{
    constexpr int n = NestedTapLine::kTaps;
    // T is the whole delay in samples and u the stretch at its end over which the taps spread. For
    // 0.05 s at 48 kHz and a spread of 0.5 they are 2400 and 1200.
    const std::int32_t T = static_cast<std::int32_t>(sampleRate * seconds);
    const float u = s.timeSpread * static_cast<float>(T);
    const auto w = static_cast<std::int32_t>(u / 8.0f);
    // The channel number is added to the seed, so channels get different spacings and the same
    // seed always gives the same ones.
    std::mt19937 spacing(static_cast<std::uint32_t>(s.seed) + h);
    double spacings[n];
    double sum = 0.0;
    for (double& sp : spacings)
    {
        sp = canonicalDouble(spacing) * (w - 32) + 32.0;
        sum += sp;
    }
    std::int32_t D = 0;
    for (int i = 0; i < n; ++i)
    {
        // Dividing by the sum makes the random spacings add up to about u whatever was drawn. The
        // bound of 1 keeps two taps from falling on the same sample.
        std::int32_t interval = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::floor(u * spacings[i] / sum + 0.5)));
        // The first interval also carries the part of the delay without taps, 1200 samples in the
        // example above, so the last tap lands near T.
        if (i == 0)
            interval += static_cast<std::int32_t>(static_cast<float>(T) - u);
        out[static_cast<std::size_t>(i)].first = std::max<std::int32_t>(1, interval);
        D += out[static_cast<std::size_t>(i)].first;
    }
    // Signs come from their own generator, seeded by channel alone, so the Seed control moves the
    // taps without changing their polarity.
    s.signs.seed(h + 1);
    const double spread = static_cast<double>(s.timeSpread) * D;
    std::int32_t running = 0;
    for (int j = 0; j < n; ++j)
    {
        running += out[static_cast<std::size_t>(j)].first;
        // Position within the spread region, reaching 1 at the last tap, because running equals D
        // there.
        const double pos = spread > 0.0 ? (running - (D - spread)) / spread : 1.0;
        const double sign = (canonicalDouble(s.signs) < 0.5 ? 1.0 : -1.0) * (j % 2 == 0 ? 1.0 : -1.0);
        double f = 1.0;
        // Gain curve over the position. Ramp rises to full level at the last tap, Exp climbs from
        // 10^-2.5 to 1, and Parabolic peaks in the middle and vanishes at the end. Unknown values
        // act like Uniform.
        switch (s.shape)
        {
        case 0: f = pos; break;
        case 1: f = 1.0; break;
        case 2: f = std::pow(10.0, -2.5 * (1.0 - pos)); break;
        case 3: f = 1.0 - pos; break;
        case 4: f = 4.0 * pos * (1.0 - pos); break;
        case 5: f = 1.0 - 4.0 * pos * (1.0 - pos); break;
        default: f = 1.0; break;
        }
        out[static_cast<std::size_t>(j)].second = f * sign * static_cast<double>(s.diffusion);
    }
}

void DiffuseDelayNested::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                                 float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    checkTempo(sync, s, context.transport.tempo, s.tapsDirty);
    if (channels == nullptr || frames == 0)
        return;
    // The state may have been prepared for another channel count, so the smaller number bounds the
    // access to both arrays.
    const unsigned count = std::min<unsigned>(getChannelCount(), static_cast<unsigned>(s.tapLines.size()));
    if (s.tapsDirty)
    {
        const float seconds = effectiveDelayTime(s);
        for (unsigned h = 0; h < s.tapLines.size(); ++h)
        {
            computeTaps(s, getSampleRate(), seconds, h, s.tapLines[h].taps);
            // The taps are written first and the change announced afterwards, once for each line,
            // including lines beyond the channels rendered here.
            s.tapLines[h].requestChange();
        }
        s.tapsDirty = false;
    }
    ScratchArena& arena = context.getRenderArena();
    // The scratch memory is needed for this call only; restoring the mark at the end gives it
    // back. If the allocation fails, the audio passes through unchanged.
    const ScratchArena::Mark mark = arena.getMark();
    auto* scratch = static_cast<float*>(arena.allocate(sizeof(float) * frames));
    if (scratch != nullptr)
        for (unsigned c = 0; c < count; ++c)
        {
            // The line works in place, so it gets a copy and the channel keeps the dry signal for
            // the mix.
            std::memcpy(scratch, channels[c], sizeof(float) * frames);
            s.tapLines[c].process(scratch, frames);
            // A linear mix, unlike the square-root law of the other effect: 0.25 means a quarter
            // wet and three quarters dry.
            vecScaleAndAddScaled(frames, scratch, s.mix, channels[c], 1.0f - s.mix);
        }
    arena.restoreMark(mark);
}

} // namespace zeq
