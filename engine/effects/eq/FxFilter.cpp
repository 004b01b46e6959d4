/*
 * Runs the bus through two filter cores in series, in place: the low one first, then the high one
 * on its output. Each control is kept twice, as a State field and inside the core, so that cores
 * can be rebuilt from the fields. A clone shares the cores of its source until its own prepare
 * gives it new ones, and only a state that is the sole holder of its cores can be restarted in
 * place.
 */
#include "engine/effects/eq/FxFilter.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/eq/EqConventions.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

namespace zeq
{

namespace
{

struct Ids
{
    unsigned lowFreq = 0, highFreq = 0, lowQ = 0, highQ = 0;
} ids;

void registerFxFilterTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // The two frequency controls meet at their default 0: the low one runs down to -1 and the high
    // one up to 1, and each value goes unchanged to setCutoff of its own core.
    ids.lowFreq = r.registerFloat(makeLabelledFloat("LowFreq", "Low Freq", 0.0f, -1.0f, 0.0f, Filter));
    ids.highFreq = r.registerFloat(makeLabelledFloat("HighFreq", "High Freq", 0.0f, 0.0f, 1.0f, Filter));
    ids.lowQ = r.registerFloat(makeLabelledFloat("LowQ", "Low Q", 0.0f, 0.0f, 1.0f, NoUnit));
    ids.highQ = r.registerFloat(makeLabelledFloat("HighQ", "High Q", 0.0f, 0.0f, 1.0f, NoUnit));
}

using State = FxFilterState;

// A core with the mapping and the two controls.
SharedFilterCore makeCore(ScratchArena* arena, float control, float resonance)
{
    SharedFilterCore core = SharedFilterCore::create(arena);
    if (core)
    {
        core->setCutoff(control);
        core->setResonance(resonance);
        core->setMappingMode(FxFilter::tableMapping);
    }
    return core;
}

template <float State::*Value> float get(void*, const ElementState& s)
{
    return static_cast<const State&>(s).*Value;
}

// Writes the field as well as the core: the field alone survives when prepare or restartFrom
// builds a fresh core. While a core is shared, the change reaches every state that holds it.
template <float State::*Value, SharedFilterCore State::*Core, bool Cutoff>
void set(void*, ElementState& s, float v)
{
    State& state = static_cast<State&>(s);
    state.*Value = v;
    if (SharedFilterCore& core = state.*Core)
    {
        if (Cutoff)
            core->setCutoff(v);
        else
            core->setResonance(v);
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(FxFilter, &registerFxFilterTable);

// ----- state -------------------------------------------------------------------------------------------

FxFilterState::FxFilterState(Element* owner)
    : ProcessingElementState(owner), lowFilter(makeCore(nullptr, 0.0f, 0.0f)), highFilter(makeCore(nullptr, 0.0f, 0.0f))
{
    // Readies the cores for one channel at 44100 Hz until prepare replaces them with cores for the
    // actual bus and rate.
    lowFilter->prepare(1, 44100.0f);
    highFilter->prepare(1, 44100.0f);
}

// Copying the handles shares the cores instead of duplicating them. The arena is only remembered
// here; prepare uses it for the new cores.
FxFilterState::FxFilterState(const FxFilterState& other, ScratchArena* where) noexcept
    : ProcessingElementState(other), lowFreq(other.lowFreq), lowQ(other.lowQ), highFreq(other.highFreq),
      highQ(other.highQ), lowFilter(other.lowFilter), highFilter(other.highFilter), arena(where)
{
}

ElementState* FxFilterState::clone(ScratchArena& into) const
{
    return new (into) FxFilterState(*this, &into);
}

bool FxFilterState::restartable() const
{
    return typeid(*this) == typeid(FxFilterState);
}

// The controls a clone copies; this state's own cores (which its prepare made and no one shares)
// start over as the new ones a prepare makes.
bool FxFilterState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const FxFilterState&>(prototype);
    // More than one holder means another state may still be running this core, and rebuilding it
    // would wipe that state's filter memory. The test precedes all writes, so a refusal changes
    // nothing.
    if (!lowFilter || !highFilter || lowFilter.holders() != 1 || highFilter.holders() != 1)
        return false;
    restartValuesFrom(from);
    lowFreq = from.lowFreq;
    lowQ = from.lowQ;
    highFreq = from.highFreq;
    highQ = from.highQ;
    const int channels = static_cast<int>(getBusChannelCount(0));
    const float rate = getSampleRate();
    auto renew = [&](SharedFilterCore& core, float control, float resonance)
    {
        ZeqFilterHelper2* filter = core.get();
        // Ends the old filter and builds a new one in the same storage, so the handle stays valid
        // and no new core has to be created. The controls and mapping must be set again, as the
        // new object starts from its defaults.
        std::destroy_at(filter);
        std::construct_at(filter);
        filter->setCutoff(control);
        filter->setResonance(resonance);
        filter->setMappingMode(FxFilter::tableMapping);
        filter->prepare(channels, rate);
    };
    renew(lowFilter, lowFreq, lowQ);
    renew(highFilter, highFreq, highQ);
    return true;
}

void FxFilterState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const int channels = static_cast<int>(getBusChannelCount(0));
    // The old cores go with their last holder: a clone's source keeps its own.
    auto renew = [&](SharedFilterCore& core, float control, float resonance)
    {
        core = makeCore(arena, control, resonance);
        if (core)
            core->prepare(channels, sampleRate);
    };
    // Uses this state's own fields, so control values set before prepare carry over into the new
    // cores.
    renew(lowFilter, lowFreq, lowQ);
    renew(highFilter, highFreq, highQ);
}

// ----- element -----------------------------------------------------------------------------------------

unsigned FxFilter::lowFreqId()
{
    // The ids stay 0 until the table is registered, so these getters register it themselves and
    // can be called before the first FxFilter exists.
    registerParameterTables();
    return ids.lowFreq;
}

unsigned FxFilter::highFreqId()
{
    registerParameterTables();
    return ids.highFreq;
}

unsigned FxFilter::lowQId()
{
    registerParameterTables();
    return ids.lowQ;
}

unsigned FxFilter::highQId()
{
    registerParameterTables();
    return ids.highQ;
}

FxFilter::FxFilter(const String& name) : BasicProcessingElement(String("FxFilter"), name)
{
    registerParameterTables();
    setStates(new State(this), new State(this));
    setDisplayType(String("FX Filter"));
    std::vector<ParameterInfo<float>*> floats{
        bindFloat(*this, ids.lowFreq, &get<&State::lowFreq>, &set<&State::lowFreq, &State::lowFilter, true>),
        bindFloat(*this, ids.highFreq, &get<&State::highFreq>, &set<&State::highFreq, &State::highFilter, true>),
        bindFloat(*this, ids.lowQ, &get<&State::lowQ>, &set<&State::lowQ, &State::lowFilter, false>),
        bindFloat(*this, ids.highQ, &get<&State::highQ>, &set<&State::highQ, &State::highFilter, false>),
    };
    registerParameters(String("FxFilter"), &floats, nullptr, nullptr, nullptr);
    // Pairs each frequency with its Q, unlike the registration order: index 1 is LowQ here, while
    // HighFreq is registered second.
    aliases = {ids.lowFreq, ids.lowQ, ids.highFreq, ids.highQ};
}

FxFilter::~FxFilter()
{
    emitDestroyed();
}

unsigned FxFilter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t FxFilter::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void FxFilter::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr)
        return;
    // Channels beyond the core's limit pass unchanged.
    const int count = static_cast<int>(std::min<std::uint32_t>(getChannelCount(), ZeqFilterHelper2::kMaxChannels));
    // A core that could not be created is skipped, and the signal goes on to the next stage as it
    // is.
    if (s.lowFilter)
        s.lowFilter->process(channels, frames, count);
    if (s.highFilter)
        s.highFilter->process(channels, frames, count);
}

} // namespace zeq
