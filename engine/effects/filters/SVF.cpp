/*
 * Runs one state-variable core per channel of bus 0 and pushes each tuning change into the cores
 * at once. Frequency and key tracking reach them through updateCutoff, resonance through
 * updateDamping, and a voice start or release stores its note and retunes. The filter and drive
 * modes are plain fields that process hands to the cores with each block. The cores hold their own
 * coefficients, so code that changes their number has to set both damping and cutoff again, as
 * prepare and reset do.
 */
#include "engine/effects/filters/SVF.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/parameters/ParameterRegistry.h"

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

// Both ids stay 0 until registerSvfTable has run, so filterModeId and driveModeId register the
// tables before they read them.
unsigned filterModeParameterId = 0;
unsigned driveModeParameterId = 0;

// A named list whose value outside the list has no text.
ParameterDescription<int> listDescription(const char* name, const char* displayName,
                                          std::initializer_list<const char*> names)
{
    ParameterDescription<int> d = makeNamedListDescription(name, 0, names);
    d.displayName = String(displayName);
    std::vector<String> texts;
    for (const char* n : names)
        texts.emplace_back(n);
    // The formatter keeps its own copy of the names, because the array behind an initializer list
    // does not outlive the call. With five names, 4 gives "Notch"; the test for a negative value
    // comes before the cast to size_t, which would turn -1 into a huge index.
    d.formatter = [texts](const ParameterOwner*, int v)
    {
        return v >= 0 && v < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(v)] : String("");
    };
    return d;
}

void registerSvfTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    // A name's position is the number stored in filterMode and passed to SvfCore::process, so the
    // names have to stay in the core's order.
    filterModeParameterId = registry.registerInt(
        listDescription("FilterMode", "Filter Mode", {"LP", "BP", "HP", "Peak", "Notch"}));
    driveModeParameterId =
        registry.registerInt(listDescription("DriveMode", "Drive Mode", {"Linear", "Soft"}));
}

using State = SVF::State;

// Freq and KeyTracking retune the cores at once once the element is prepared; before, prepare
// does it.
template <float State::*Field> void setTuning(void*, ElementState& state, float value)
{
    State& s = static_cast<State&>(state);
    s.*Field = value;
    if (s.isPrepared())
        s.updateCutoff();
}

// Needs no isPrepared test, unlike setTuning, since the damping does not depend on the sample
// rate. Before there are cores the loop does nothing, and prepare applies the stored value.
void setResonance(void*, ElementState& state, float value)
{
    State& s = static_cast<State&>(state);
    s.resonance = value;
    s.updateDamping();
}

} // namespace

ZEQ_PARAMETER_TABLE(SVF, &registerSvfTable);

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena)
    : ProcessingElementState(other), cutoff(other.cutoff), resonance(other.resonance),
      filterMode(other.filterMode), driveMode(other.driveMode), note(other.note),
      keyTracking(other.keyTracking), cores(arena)
{
    cores.resize(other.cores.size());
    updateDamping();
}

// The object and its cores share one arena, so the clone must not be used after that arena is
// rewound.
ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

// Tests the exact type: a derived state could hold fields that restartFrom does not copy.
bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// The values a clone copies and as many new cores as the prototype has, in this state's own
// storage, then prepared.
bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    // Tested before the first write, so a refusal leaves this state as it was.
    if (!recordsFit(cores, from.cores))
        return false;
    restartValuesFrom(from);
    cutoff = from.cutoff;
    resonance = from.resonance;
    filterMode = from.filterMode;
    driveMode = from.driveMode;
    note = from.note;
    keyTracking = from.keyTracking;
    freshRecordsInPlace(cores, from.cores);
    updateDamping();
    // Has to follow the copies, because prepare tunes the cores from the cutoff, note and key
    // tracking set above.
    prepare(getSampleRate(), getBlockSize());
    return true;
}

void State::prepare(float sampleRate, int blockSize)
{
    // The base class comes first: updateCutoff reads the rate through getSampleRate, not from the
    // argument.
    ProcessingElementState::prepare(sampleRate, blockSize);
    cores.resize(getBusChannelCount(0));
    for (SvfCore& core : cores)
        core.reset();
    updateDamping();
    updateCutoff();
}

void State::reset()
{
    const std::size_t n = getBusChannelCount(0);
    if (cores.size() != n)
    {
        // Cores added here are tuned like the others, not left silent until the next change.
        cores.resize(n);
        updateDamping();
        updateCutoff();
    }
    // Runs after the retuning above, so it relies on SvfCore::reset leaving the coefficients
    // alone.
    for (SvfCore& core : cores)
        core.reset();
}

void State::updateCutoff() noexcept
{
    const float fs = getSampleRate();
    // The limit is applied after key tracking, so a high note cannot push the cutoff past it: at
    // 48000 Hz, a tracked 30000 Hz becomes 24000 Hz.
    const float fc = std::min(0.5f * fs, keyTrackedFrequency(cutoff, note, keyTracking));
    for (SvfCore& core : cores)
        core.setCutoff(fc, fs);
}

void State::updateDamping() noexcept
{
    for (SvfCore& core : cores)
        core.setResonance(resonance);
}

// ----- element -----------------------------------------------------------------------------------------

unsigned SVF::filterModeId()
{
    registerParameterTables();
    return filterModeParameterId;
}

unsigned SVF::driveModeId()
{
    registerParameterTables();
    return driveModeParameterId;
}

SVF::SVF(const String& name) : BasicProcessingElement(String("SVF"), name)
{
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(
            *this, filterFreqId(),
            ParameterGetter<float>(this, &statefields::get<State, float, &State::cutoff>),
            ParameterSetter<float>(this, &setTuning<&State::cutoff>)),
        new ParameterInfo<float>(
            *this, filterQId(),
            ParameterGetter<float>(this, &statefields::get<State, float, &State::resonance>),
            ParameterSetter<float>(this, &setResonance)),
        new ParameterInfo<float>(
            *this, filterKeyTrackingId(),
            ParameterGetter<float>(this, &statefields::get<State, float, &State::keyTracking>),
            ParameterSetter<float>(this, &setTuning<&State::keyTracking>)),
    };
    // A plain field binding is enough for the modes, since process reads them afresh for each
    // block; the floats above need setters that also update the cores.
    std::vector<ParameterInfo<int>*> ints{
        bindStateField<State, std::int32_t, &State::filterMode>(*this, filterModeId()),
        bindStateField<State, std::int32_t, &State::driveMode>(*this, driveModeId()),
    };
    registerParameters(String("SVF"), &floats, nullptr, &ints, nullptr);
    aliases = {filterModeId(), filterFreqId(), filterQId(), filterKeyTrackingId(), driveModeId()};
}

SVF::~SVF()
{
    emitDestroyed();
}

unsigned SVF::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

// Does nothing when the context has no render state for this element. Otherwise only that state is
// retuned, so other states keep their note.
void SVF::takeNote(RenderContext& context, const EngineEvent& event)
{
    if (ProcessingElementState* state = renderStateFor(context))
    {
        State& s = static_cast<State&>(*state);
        s.note = static_cast<float>(event.data1);
        s.updateCutoff();
    }
}

void SVF::startVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::startVoice(context, event);
    takeNote(context, event);
}

// The release event's data1 replaces the note too, so with key tracking the cutoff follows
// whichever event came last.
void SVF::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::releaseVoice(context, event);
    takeNote(context, event);
}

std::int32_t SVF::getTailLength()
{
    return tailThousandthOfSecond(getSampleRate());
}

void SVF::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr)
        return;
    // The smaller count wins, so a channel without a core passes through unchanged.
    const std::size_t count = std::min<std::size_t>(s.cores.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
        s.cores[c].process(channels[c], frames, s.filterMode, s.driveMode);
}

} // namespace zeq
