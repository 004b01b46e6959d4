/*
 * Filters a block in place by running every processed channel through a high-pass stage and then a
 * low-pass stage of the MS20 kind. The constructor binds the element's parameters to fields of
 * State and pairs them with its dirty flag, so a changed value is picked up at the start of the
 * next process call, where updateCoefficients redesigns all stages before any sample is touched. A
 * State holds one pair of stages per channel of bus 0, sized by prepare. Clones and restarts carry
 * over the parameter values and the note but start with new stages and dirty set. Parameter ids
 * live in one file-wide struct that the registration function fills.
 */
#include "engine/effects/filters/MS20Dual.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/filterparams/FilterParameters.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <typeinfo>

namespace zeq
{

namespace
{

// The ids stay 0 until registerMs20DualTable has run, which is why the static getters below
// register the tables before they read them.
struct Ids
{
    unsigned freqHP = 0, qHP = 0, trim = 0, reference = 0;
} ids;

void registerMs20DualTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    const ParameterRange<float> audio{20.0f, 20000.0f};
    // The mapper is built on the same range object as the description, so the two must change
    // together. The default of 20 Hz is the bottom of that range and matches State::highCutoff,
    // which leaves the high-pass at its lowest setting until it is moved.
    ParameterDescription<float> freq(String("FreqHP"), 20.0f, audio, Hertz, 0, boost::make_shared<LogMapper>(audio, 0.0));
    freq.displayName = String("FreqHP");
    freq.formatter = [](const ParameterOwner* owner, float v) { return formatFrequency(owner, v); };
    freq.parser = [](const ParameterOwner* owner, const String& text, float& v) { return parseFrequency(owner, text, v); };
    ids.freqHP = r.registerFloat(freq);
    ParameterDescription<float> q(String("Q_HP"), 0.0f, ParameterRange<float>{0.0f, 1.0f}, NormalizedPercent);
    q.displayName = String("Resonance HP");
    ids.qHP = r.registerFloat(q);
    ParameterDescription<float> trim(String("ResonanceTrim"), 0.5f, ParameterRange<float>{0.0f, 1.0f}, NormalizedPercent);
    trim.displayName = String("Resonance Trim");
    ids.trim = r.registerFloat(trim);
    // The description comes from MS20, so this parameter keeps one definition for both filters.
    ids.reference = r.registerFloat(MS20::referenceVoltageDescription());
}

using State = MS20Dual::State;
using Stage = MS20::Channel;

} // namespace

ZEQ_PARAMETER_TABLE(MS20Dual, &registerMs20DualTable);

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), lowCutoff(other.lowCutoff), highCutoff(other.highCutoff),
      lowResonance(other.lowResonance), highResonance(other.highResonance), resonanceTrim(other.resonanceTrim),
      note(other.note), keyTracking(other.keyTracking), referenceVoltage(other.referenceVoltage), lowStages(arena),
      highStages(arena), dirty(true)
{
    // Just the counts are taken over, not the running contents of the stages. Because dirty starts
    // as true, the first process call designs these new stages before using them.
    lowStages.resize(other.lowStages.size());
    highStages.resize(other.highStages.size());
}

ElementState* State::clone(ScratchArena& arena) const
{
    // The object and both of its stage vectors are placed in the arena, so the clone must not
    // outlive it.
    return new (arena) State(*this, &arena);
}

bool State::restartable() const
{
    // The exact type is compared because restartFrom copies the fields of State alone; a derived
    // state would keep stale values of its own.
    return typeid(*this) == typeid(State);
}

// The values a clone copies and as many new stages as the prototype has, in this state's own
// storage, then prepared.
bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    // Both sizes are tested before anything is written, so a refusal leaves the values of this
    // state as they were. The cast above is unchecked: the prototype has to be a State.
    if (!recordsFit(lowStages, from.lowStages) || !recordsFit(highStages, from.highStages))
        return false;
    restartValuesFrom(from);
    lowCutoff = from.lowCutoff;
    highCutoff = from.highCutoff;
    lowResonance = from.lowResonance;
    highResonance = from.highResonance;
    resonanceTrim = from.resonanceTrim;
    note = from.note;
    keyTracking = from.keyTracking;
    referenceVoltage = from.referenceVoltage;
    freshRecordsInPlace(lowStages, from.lowStages);
    freshRecordsInPlace(highStages, from.highStages);
    dirty = true;
    // This clears the new stages and leaves dirty set, so the coefficients are computed by the
    // next process call and not here.
    prepare(getSampleRate(), getBlockSize());
    return true;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const std::size_t count = getBusChannelCount(0);
    lowStages.resize(count);
    highStages.resize(count);
    for (Stage& s : lowStages)
        s.clear();
    for (Stage& s : highStages)
        s.clear();
    dirty = true;
}

void State::reset()
{
    // Both vectors are brought to the same length first, which is what lets the loop below use one
    // index for the two of them.
    const std::size_t count = getBusChannelCount(0);
    if (lowStages.size() != count)
        lowStages.resize(count);
    if (highStages.size() != count)
        highStages.resize(count);
    for (std::size_t i = 0; i < lowStages.size(); ++i)
    {
        highStages[i].clear();
        lowStages[i].clear();
    }
}

void State::updateCoefficients() noexcept
{
    dirty = false;
    const float fs = getSampleRate();
    // Asking for the tracked value of 1 Hz yields a plain factor. Both cutoffs are multiplied by
    // it, so their ratio holds as the note moves, up to the limit applied below.
    const float c = keyTrackedFrequency(1.0f, note, keyTracking);
    // Each stage is held at half the rate on its own.
    const float fLow = std::min(0.5f * fs, c * lowCutoff);
    // At 48000 Hz the limit is 24000. With c = 2, a high cutoff of 15000 becomes 30000 and is held
    // at 24000, while a low cutoff of 3000 becomes 6000 and passes unchanged.
    const float fHigh = std::min(0.5f * fs, c * highCutoff);
    for (Stage& s : highStages)
        s.design(fHigh, highResonance, referenceVoltage, resonanceTrim, fs);
    for (Stage& s : lowStages)
        s.design(fLow, lowResonance, referenceVoltage, resonanceTrim, fs);
}

// ----- element -----------------------------------------------------------------------------------------

unsigned MS20Dual::freqHighPassId()
{
    registerParameterTables();
    return ids.freqHP;
}
unsigned MS20Dual::qHighPassId()
{
    registerParameterTables();
    return ids.qHP;
}
unsigned MS20Dual::resonanceTrimId()
{
    registerParameterTables();
    return ids.trim;
}
unsigned MS20Dual::referenceVoltageId()
{
    registerParameterTables();
    return ids.reference;
}

MS20Dual::MS20Dual(const String& name) : KeyTrackedFilter(String("MS20Dual"), name)
{
    setStates(new State(this), new State(this));
    // All seven values are read by updateCoefficients, hence the dirty flag on every binding. The
    // note feeds it too but is no parameter, so it has no entry here.
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::lowCutoff, &State::dirty>(*this, filterFreqId()),
        bindStateFieldDirty<State, float, &State::highCutoff, &State::dirty>(*this, freqHighPassId()),
        bindStateFieldDirty<State, float, &State::lowResonance, &State::dirty>(*this, filterQId()),
        bindStateFieldDirty<State, float, &State::highResonance, &State::dirty>(*this, qHighPassId()),
        bindStateFieldDirty<State, float, &State::keyTracking, &State::dirty>(*this, filterKeyTrackingId()),
        bindStateFieldDirty<State, float, &State::resonanceTrim, &State::dirty>(*this, resonanceTrimId()),
        bindStateFieldDirty<State, float, &State::referenceVoltage, &State::dirty>(*this, referenceVoltageId()),
    };
    setDisplayType(String("VCF-20 Dual"));
    registerParameters(String("MS20Dual"), &floats, nullptr, nullptr, nullptr);
    // The count has to agree with the 7 given to KeyTrackedFilter. The order differs from that of
    // the bindings above.
    aliases = {filterFreqId(),       filterQId(),       freqHighPassId(), qHighPassId(),
               referenceVoltageId(), filterKeyTrackingId(), resonanceTrimId()};
}

MS20Dual::~MS20Dual()
{
    emitDestroyed();
}

void MS20Dual::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** buffers, bool&)
{
    State& s = static_cast<State&>(state);
    // This comes before the null check, so a call without buffers still brings the coefficients up
    // to date.
    if (s.dirty)
        s.updateCoefficients();
    if (buffers == nullptr)
        return;
    // Taking the smallest count keeps the index inside both stage vectors. With two stages and
    // four channels, channels 2 and 3 are left as they came in.
    const std::size_t count =
        std::min({s.lowStages.size(), s.highStages.size(), static_cast<std::size_t>(getChannelCount())});
    for (std::size_t c = 0; c < count; ++c)
    {
        float* buffer = buffers[c];
        Stage& high = s.highStages[c];
        Stage& low = s.lowStages[c];
        // The high-pass takes the signal at its second input and the low-pass at its first, with
        // the other input held at 0. Each scales its input by its own reference voltage.
        const double v = high.referenceVoltage;
        for (unsigned i = 0; i < frames; ++i)
            buffer[i] = high.processSample(0.0, static_cast<double>(buffer[i]) * v);
        // This loop reads what the high-pass has just written to the buffer. Finishing one stage
        // for the whole block before the next gives the same result as alternating per sample,
        // because nothing feeds back from the low-pass to the high-pass.
        const double w = low.referenceVoltage;
        for (unsigned i = 0; i < frames; ++i)
            buffer[i] = low.processSample(static_cast<double>(buffer[i]) * w, 0.0);
    }
}

} // namespace zeq
