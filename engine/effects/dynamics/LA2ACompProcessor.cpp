/*
 * Registers the compressor's parameters, converts between their displayed units and the circuit
 * values kept per channel, and renders audio in place. Setters write to every record of a State
 * and getters read the first, so one record can speak for all; external, linkMode and vuMode live
 * on the element instead. A State begins with one record, and its prepare brings the count up to
 * the bus by copying that record. For each block, process picks a key signal, hands the channels
 * to a scalar or paired renderer, and sends input level, gain and meter values to three feeds. Ids
 * have to be registered before they are read, so every lookup goes through la2aIds.
 */
#include "engine/effects/dynamics/LA2ACompProcessor.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/simd/SimdLevel.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <typeinfo>
#include <vector>

namespace zeq
{

namespace
{

struct LA2AIds
{
    unsigned inputGain = 0, compression = 0, presence = 0, limiter = 0, makeup = 0, makeupDrive = 0, tube = 0,
             mix = 0, linkMode = 0, optoType = 0, treble = 0, external = 0, vu = 0, responsiveness = 0;
};

// Holds zeros until registerLA2ATable has filled it, so read it through la2aIds and not directly.
LA2AIds ids;

// Works on a by-value copy, so it can wrap a freshly built description inside a register call. A
// null displayName leaves the description's own name as it was.
ParameterDescription<float> named(ParameterDescription<float> d, const char* displayName)
{
    if (displayName != nullptr)
        d.displayName = String(displayName);
    return d;
}

// Builds a choice parameter whose value is the index into labels. The range follows from the label
// count: five labels give 0 to 4, so adding a label widens the range without further edits.
ParameterDescription<int> list(const char* name, const char* displayName, int defaultValue,
                               std::vector<const char*> labels)
{
    ParameterDescription<int> d(String(name), defaultValue,
                                ParameterRange<int>{0, static_cast<int>(labels.size()) - 1}, NoUnit, 0);
    if (displayName != nullptr)
        d.displayName = String(displayName);
    // The lambda keeps its own copy of the vector, but that copy holds pointers, so the label text
    // must outlive the description; the callers here pass string literals. A value outside the
    // list prints as a plain number, so 7 in a five-label list gives "7".
    d.formatter = [labels](const ParameterOwner*, int v)
    {
        return v >= 0 && v < static_cast<int>(labels.size()) ? String(labels[static_cast<std::size_t>(v)])
                                                             : String::number(v);
    };
    return d;
}

ParameterDescription<float> responsivenessDescription()
{
    ParameterDescription<float> d =
        dynamicsFloat("Responsiveness", 1.0f, 0.1f, 10.0f, NoUnit, 7, dynamicsLogMapper(0.1f, 10.0f, 0.0));
    d.formatter = [](const ParameterOwner*, float v)
    {
        return String("x ") + String::numberFloat(v, 2);
    };
    // Undoes the formatter by removing "x " before the conversion, so both "x 2.5" and "2.5" read
    // as 2.5. On text that is no number it returns false and leaves value untouched.
    d.parser = [](const ParameterOwner*, const String& text, float& value)
    {
        bool ok = false;
        const float v = text.replace(String("x "), String("")).toFloat(&ok);
        if (ok)
            value = v;
        return ok;
    };
    return d;
}

// Registers each description and keeps the id the registry returns. The order of the labels is
// part of the behaviour: the LinkMode index is what process switches on, and the OptoType index is
// passed to loadType.
void registerLA2ATable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.inputGain =
        r.registerFloat(named(dynamicsFloat("InputGain", 0.0f, -20.0f, 20.0f, Decibels), "Input Gain"));
    ids.compression =
        r.registerFloat(named(dynamicsFloat("Compression", 0.0f, 0.0f, 100.0f, Percent), "Peak Reduction"));
    ids.presence =
        r.registerFloat(named(dynamicsFloat("Presence", 0.0f, 0.0f, 100.0f, Percent), "Mid Presence"));
    ids.limiter = r.registerBool(ParameterDescription<bool>(String("Limiter"), false));
    // The default of 23 percent is the reference point of the make-up curve: setMakeup maps it
    // exactly to makeupRef.
    ids.makeup = r.registerFloat(named(dynamicsFloat("Makeup", 23.0f, 0.0f, 100.0f, Percent), "MakeUp Gain"));
    ids.makeupDrive =
        r.registerFloat(named(dynamicsFloat("MakeupDrive", 0.0f, -40.0f, 40.0f, Decibels), "Drive"));
    ids.tube = r.registerBool(ParameterDescription<bool>(String("Tube"), true));
    ids.mix = r.registerFloat(dynamicsFloat("Mix", 100.0f, 0.0f, 100.0f, Percent));
    ids.linkMode =
        r.registerInt(list("LinkMode", "Link Mode", 4, {"Left", "Right", "Mono", "Max Ch", "Unlinked"}));
    ids.optoType = r.registerInt(list("OptoType", "Model", 4,
                                      {"LAX - Swift", "SFO - Neat", "PAR - Sharp", "DTW - Vintage",
                                       "NYC - Classic", "NYC - Custom", "LON - Velvet"}));
    ids.treble = r.registerBool(ParameterDescription<bool>(String("Treble"), true));
    ids.external = r.registerBool(ParameterDescription<bool>(String("External"), false));
    ids.vu = r.registerInt(ParameterDescription<int>(String("VU"), 1, ParameterRange<int>{0, 1}));
    ids.responsiveness = r.registerFloat(responsivenessDescription());
}

// Asks for the tables to be registered before handing out ids, so a caller needs no set-up of its
// own, even when no processor has been built yet.
const LA2AIds& la2aIds()
{
    registerParameterTables();
    return ids;
}

using State = LA2ACompProcessor::State;
using Records = ArenaVector<LA2AChannelModel>;

Records& recordsOf(ElementState& state)
{
    return static_cast<State&>(state).records;
}

// Returns null when the State holds no records, which happens after a prepare with zero bus
// channels.
const LA2AChannelModel* firstRecord(const ElementState& state)
{
    const Records& r = static_cast<const State&>(state).records;
    return r.empty() ? nullptr : &r[0];
}

// For the parameters whose value belongs to the element and not to a channel record: external,
// linkMode and vuMode.
LA2ACompProcessor& elementOf(void* c)
{
    return *static_cast<LA2ACompProcessor*>(c);
}

template <typename T> using Getter = T (*)(void*, const ElementState&);
template <typename T> using Setter = void (*)(void*, ElementState&, ParameterArg<T>);

// Passes the element as the context pointer, which reaches the getter or setter as its void*
// argument. The result is a raw heap pointer that the constructor hands on to registerParameters.
template <typename T> ParameterInfo<T>* bind(Element& e, unsigned id, Getter<T> get, Setter<T> set)
{
    return new ParameterInfo<T>(e, id, ParameterGetter<T>(&e, get), ParameterSetter<T>(&e, set));
}

// A getter reading the first record, or the value given when the State holds none.
template <typename F> auto fromFirst(const ElementState& s, F read, decltype(read(LA2AChannelModel{})) none)
{
    const LA2AChannelModel* r = firstRecord(s);
    return r != nullptr ? read(*r) : none;
}

float toFloat32(double v)
{
    return static_cast<float>(v);
}

// ---- float parameters

float getInputGain(void*, const ElementState& s)
{
    return fromFirst(
        s, [](const LA2AChannelModel& r) { return toFloat32(20.0 * std::log10(r.sideChain.inputGain)); },
        0.0f);
}

// Stores a linear factor: 20 dB becomes 10 and -20 dB becomes 0.1. The getter takes the logarithm
// back, which relies on the factor being above zero, as a power of ten is.
void setInputGain(void*, ElementState& s, float x)
{
    const double g = std::pow(10.0, static_cast<double>(x) / 20.0);
    for (LA2AChannelModel& r : recordsOf(s))
        r.sideChain.inputGain = g;
}

// Inverse of the exponential curve in setCompression: the logarithm of position over potStart, as
// a share of the whole span. A position of 0.0548 gives log(18.26) / log(333.3), about 0.5, so 50
// percent.
float getCompression(void*, const ElementState& s)
{
    using E = LA2ACompProcessor;
    return fromFirst(
        s,
        [](const LA2AChannelModel& r)
        {
            return toFloat32(100.0 *
                             std::log10(static_cast<double>(toFloat32(r.sideChain.position)) /
                                        static_cast<double>(E::potStart)) /
                             std::log10(static_cast<double>(E::potEnd) / static_cast<double>(E::potStart)));
        },
        0.0f);
}

// Maps percent to a pot position on an exponential curve, so equal steps multiply the position by
// equal factors. 0 gives 0.003, 50 gives 0.003 * sqrt(333.3), about 0.0548, and 100 gives 1.0.
void setCompression(void*, ElementState& s, float x)
{
    using E = LA2ACompProcessor;
    const float position =
        toFloat32(static_cast<double>(E::potStart) *
                  std::pow(static_cast<double>(E::potEnd) / static_cast<double>(E::potStart), x / 100.0));
    for (LA2AChannelModel& r : recordsOf(s))
    {
        r.sideChain.position = position;
        // Has to follow the write, so that the values it recomputes are based on the new position.
        r.sideChain.partialRebuild();
    }
}

float getPresence(void*, const ElementState& s)
{
    using E = LA2ACompProcessor;
    return fromFirst(
        s,
        [](const LA2AChannelModel& r)
        {
            return toFloat32(
                100.0 *
                (static_cast<double>(toFloat32(r.sideChain.presence)) - static_cast<double>(E::presenceMin)) /
                static_cast<double>(E::presenceMax - E::presenceMin));
        },
        0.0f);
}

// Linear between presenceMin and presenceMax, unlike the compression pot: 50 percent gives 1 +
// 999999 * 0.5 = 500000.5. getPresence subtracts the minimum and divides by the same span.
void setPresence(void*, ElementState& s, float x)
{
    using E = LA2ACompProcessor;
    const float presence = toFloat32(static_cast<double>(E::presenceMin) +
                                     static_cast<double>(E::presenceMax - E::presenceMin) * x / 100.0);
    for (LA2AChannelModel& r : recordsOf(s))
    {
        r.sideChain.presence = presence;
        r.sideChain.partialRebuild();
    }
}

float getMakeup(void*, const ElementState& s)
{
    using E = LA2ACompProcessor;
    return fromFirst(
        s,
        [](const LA2AChannelModel& r)
        {
            return toFloat32(
                23.0 *
                std::log10(static_cast<double>(toFloat32(r.stage.makeup)) /
                           static_cast<double>(E::makeupMin)) /
                std::log10(static_cast<double>(E::makeupRef) / static_cast<double>(E::makeupMin)));
        },
        23.0f);
}

// Exponential curve pinned at two points: 0 gives makeupMin (0.001) and 23 gives makeupRef
// (0.00537). Above 23 it carries on with the same slope, reaching about 1.49 at 100. Changing the
// 23 here means changing it in getMakeup too, in both the factor and the fallback.
void setMakeup(void*, ElementState& s, float x)
{
    using E = LA2ACompProcessor;
    const float makeup =
        toFloat32(static_cast<double>(E::makeupMin) *
                  std::pow(static_cast<double>(E::makeupRef) / static_cast<double>(E::makeupMin), x / 23.0));
    for (LA2AChannelModel& r : recordsOf(s))
        r.stage.makeup = makeup;
}

float getMakeupDrive(void*, const ElementState& s)
{
    return fromFirst(
        s,
        [](const LA2AChannelModel& r)
        {
            return toFloat32(20.0 * std::log10(static_cast<double>(toFloat32(r.stage.drive)) /
                                               static_cast<double>(LA2ACompProcessor::driveBase)));
        },
        0.0f);
}

// Sets how hard the make-up stage is driven, relative to driveBase: 0 dB gives 0.00537 and 20 dB
// gives 0.0537. mixStage divides the same drive out again, so this changes the stage's working
// level more than the loudness.
void setMakeupDrive(void*, ElementState& s, float x)
{
    const float drive = toFloat32(static_cast<double>(LA2ACompProcessor::driveBase) *
                                  std::pow(10.0, static_cast<double>(x) / 20.0));
    // With a valid rate the drive glides to its new value over 0.1 s, 4800 samples at 48 kHz, to
    // avoid a jump in the middle of the audio. With no rate yet there is nothing to time a ramp
    // by, so the value is taken at once.
    const float rate = s.getSampleRate();
    for (LA2AChannelModel& r : recordsOf(s))
    {
        // Stored besides the ramp because getMakeupDrive reports this target and not the ramp's
        // momentary value, and because a later prepare restarts the ramp from it.
        r.stage.drive = drive;
        if (rate > 0.0f)
            r.stage.driveRamp.setTarget(drive, static_cast<std::int32_t>(0.1 * r.stage.fs));
        else
            r.stage.driveRamp.reset(drive);
    }
}

float getMix(void*, const ElementState& s)
{
    return fromFirst(
        s, [](const LA2AChannelModel& r) { return r.mix * 100.0f; }, 100.0f);
}

// Kept as a fraction from 0 to 1, since the renderers weight the wet signal by mix and the dry one
// by 1 - mix.
void setMix(void*, ElementState& s, float x)
{
    for (LA2AChannelModel& r : recordsOf(s))
        r.mix = x / 100.0f;
}

float getResponsiveness(void*, const ElementState& s)
{
    return fromFirst(
        s, [](const LA2AChannelModel& r) { return toFloat32(r.sideChain.responsiveness); }, 1.0f);
}

void setResponsiveness(void*, ElementState& s, float x)
{
    for (LA2AChannelModel& r : recordsOf(s))
        r.sideChain.responsiveness = x;
}

// ---- bool parameters

bool getLimiter(void*, const ElementState& s)
{
    return fromFirst(
        s, [](const LA2AChannelModel& r) { return r.sideChain.limitResistance != 1.0; }, false);
}

void setLimiter(void*, ElementState& s, bool on)
{
    for (LA2AChannelModel& r : recordsOf(s))
    {
        r.sideChain.limitResistance = on ? LA2ACompProcessor::limiterResistance : 1.0;
        r.sideChain.rebuild();
    }
}

bool getTube(void*, const ElementState& s)
{
    return fromFirst(
        s, [](const LA2AChannelModel& r) { return r.tube; }, true);
}

void setTube(void*, ElementState& s, bool on)
{
    for (LA2AChannelModel& r : recordsOf(s))
        r.tube = on;
}

bool getTreble(void*, const ElementState& s)
{
    return fromFirst(
        s, [](const LA2AChannelModel& r) { return r.treble; }, true);
}

// Both output paths need the setting: the flag picks the filter in substitute, while the
// capacitance belongs to the tube stage and takes effect through its rebuild. Writing one without
// the other would make the treble change when the tube is switched.
void setTreble(void*, ElementState& s, bool on)
{
    for (LA2AChannelModel& r : recordsOf(s))
    {
        r.treble = on;
        r.stage.trebleCapacitance = on ? LA2ACompProcessor::trebleOnCap : LA2ACompProcessor::trebleOffCap;
        r.stage.rebuild();
    }
}

bool getExternal(void* c, const ElementState&)
{
    return elementOf(c).external;
}

void setExternal(void* c, ElementState&, bool on)
{
    elementOf(c).external = on;
}

// ---- int parameters

int readLinkMode(void* c, const ElementState&)
{
    return elementOf(c).linkMode;
}

void setLinkMode(void* c, ElementState&, int v)
{
    elementOf(c).linkMode = v;
}

int getOptoType(void*, const ElementState& s)
{
    return fromFirst(
        s, [](const LA2AChannelModel& r) { return static_cast<int>(r.optoType); }, 4);
}

// Loads the new type first, then restarts the gain-control states, so that nothing built up under
// the previous type carries over, and rebuilds last. Changing the type during playback therefore
// restarts the gain reduction.
void setOptoType(void*, ElementState& s, int v)
{
    for (LA2AChannelModel& r : recordsOf(s))
    {
        r.optoType = v;
        r.sideChain.loadType(v);
        r.sideChain.resetStates();
        r.sideChain.rebuild();
    }
}

int getVu(void* c, const ElementState&)
{
    return elementOf(c).vuMode;
}

// The meter switches between gain and output level, which use different scales, so its ballistics
// start afresh. Resetting the first record is enough, as process runs no other record's meter.
void setVu(void* c, ElementState& s, int v)
{
    elementOf(c).vuMode = v;
    Records& records = recordsOf(s);
    if (!records.empty())
        records[0].meter.reset();
}

} // namespace

ZEQ_PARAMETER_TABLE(LA2ACompProcessor, &registerLA2ATable);

// This and the id functions below look the id up through la2aIds, so they work before any
// processor exists.
unsigned LA2ACompProcessor::inputGainId()
{
    return la2aIds().inputGain;
}
unsigned LA2ACompProcessor::compressionId()
{
    return la2aIds().compression;
}
unsigned LA2ACompProcessor::presenceId()
{
    return la2aIds().presence;
}
unsigned LA2ACompProcessor::limiterId()
{
    return la2aIds().limiter;
}
unsigned LA2ACompProcessor::makeupId()
{
    return la2aIds().makeup;
}
unsigned LA2ACompProcessor::makeupDriveId()
{
    return la2aIds().makeupDrive;
}
unsigned LA2ACompProcessor::tubeId()
{
    return la2aIds().tube;
}
unsigned LA2ACompProcessor::mixId()
{
    return la2aIds().mix;
}
unsigned LA2ACompProcessor::linkModeId()
{
    return la2aIds().linkMode;
}
unsigned LA2ACompProcessor::optoTypeId()
{
    return la2aIds().optoType;
}
unsigned LA2ACompProcessor::trebleId()
{
    return la2aIds().treble;
}
unsigned LA2ACompProcessor::externalId()
{
    return la2aIds().external;
}
unsigned LA2ACompProcessor::vuId()
{
    return la2aIds().vu;
}
unsigned LA2ACompProcessor::responsivenessId()
{
    return la2aIds().responsiveness;
}

// ----- channel record ----------------------------------------------------------------------------------

void LA2AChannelModel::prepare(double rate) noexcept
{
    // The rate goes in before the rebuild that depends on it, and the states are reset at the end,
    // once the circuit has its final values.
    sideChain.setSampleRate(rate);
    sideChain.rebuild();
    stage.prepare(rate);
    // A stage already marked as started skips the settling and goes on from the state it holds.
    if (!stage.started)
        stage.settle();
    meter.setCoefficients(LA2ATubeStage::meterFilter(rate));
    // Drops any glide in progress: the drive jumps to its stored target, since a ramp length
    // counted in samples would be wrong at another rate.
    stage.driveRamp.reset(static_cast<float>(stage.drive));
    sideChain.resetStates();
}

// ----- state -------------------------------------------------------------------------------------------

LA2ACompProcessor::State::State(Element* owner) : ProcessingElementState(owner)
{
    // One record exists from the start, so parameters set before the first prepare have somewhere
    // to go; prepare then copies it to further channels.
    records.resize(1);
}

// The vector is bound to the arena first and then filled record by record, so the copies use this
// State's storage and not that of other.
LA2ACompProcessor::State::State(const State& other, ScratchArena* arena)
    : ProcessingElementState(other), records(arena)
{
    records.resize(other.records.size());
    for (std::size_t i = 0; i < other.records.size(); ++i)
        records[i] = other.records[i];
}

// Both the State and its records are placed in arena, so the clone must not be used after that
// memory is released.
ElementState* LA2ACompProcessor::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

void LA2ACompProcessor::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const std::size_t count = getBusChannelCount(0);
    // Added channels start as copies of the first, so they take over its parameter values. Going
    // from one record to two keeps records[0] and makes records[1] equal to it. When the State is
    // empty there is nothing to copy, and the other branch creates default records.
    if (count > records.size() && !records.empty())
    {
        // Copied out first: growing moves the records.
        const LA2AChannelModel first = records[0];
        records.resize(count, first);
    }
    else
    {
        records.resize(count);
    }
    for (LA2AChannelModel& r : records)
        r.prepare(static_cast<double>(sampleRate));
}

// True for exactly this class. A derived State could carry members that restartFrom does not copy,
// so it is turned down.
bool LA2ACompProcessor::State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// The prototype's records as a copy takes them, then the prepare within the records there are:
// each channel's circuits settle as at a prepare.
bool LA2ACompProcessor::State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    const std::size_t count = getBusChannelCount(0);
    const std::size_t copied = from.records.size();
    // Together these checks ensure copied <= count <= records.size(), so the resize below cannot
    // grow the vector and the prepare brings it back to no more than its size on entry. A refusal
    // comes before anything is changed.
    if (records.size() < count || copied > count)
        return false;
    restartValuesFrom(from);
    records.resize(copied);
    for (std::size_t i = 0; i < copied; ++i)
        records[i] = from.records[i];
    // Also fills in channels the prototype lacks: with one prototype record and a two-channel bus,
    // the prepare copies the first record to the second.
    State::prepare(getSampleRate(), getBlockSize());
    return true;
}

// Restarts the gain-control states alone; parameters, make-up stage, drive ramp and meter are not
// touched here.
void LA2ACompProcessor::State::reset()
{
    ProcessingElementState::reset();
    for (LA2AChannelModel& r : records)
        r.sideChain.resetStates();
}

// ----- element -----------------------------------------------------------------------------------------

LA2ACompProcessor::LA2ACompProcessor(const String& name) : BasicProcessingElement(String("LA2A"), name)
{
    setDisplayType(String("Ferrun"));
    const LA2AIds& t = la2aIds();
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bind<float>(*this, t.inputGain, &getInputGain, &setInputGain),
        bind<float>(*this, t.compression, &getCompression, &setCompression),
        bind<float>(*this, t.presence, &getPresence, &setPresence),
        bind<float>(*this, t.makeup, &getMakeup, &setMakeup),
        bind<float>(*this, t.mix, &getMix, &setMix),
        bind<float>(*this, t.makeupDrive, &getMakeupDrive, &setMakeupDrive),
        bind<float>(*this, t.responsiveness, &getResponsiveness, &setResponsiveness)};
    std::vector<ParameterInfo<bool>*> bools{bind<bool>(*this, t.limiter, &getLimiter, &setLimiter),
                                            bind<bool>(*this, t.tube, &getTube, &setTube),
                                            bind<bool>(*this, t.external, &getExternal, &setExternal),
                                            bind<bool>(*this, t.treble, &getTreble, &setTreble)};
    std::vector<ParameterInfo<int>*> ints{bind<int>(*this, t.linkMode, &readLinkMode, &setLinkMode),
                                          bind<int>(*this, t.optoType, &getOptoType, &setOptoType),
                                          bind<int>(*this, t.vu, &getVu, &setVu)};
    registerParameters(String("LA2A"), &floats, &bools, &ints, nullptr);
    // toParameterId resolves generic indexes against this list, so the order matters: entry 4, for
    // example, is makeup. external and vu have no entry. The array holds 12 ids, so a longer list
    // needs a larger size in the header.
    aliases = {t.inputGain, t.compression, t.presence,    t.limiter,  t.makeup, t.tube,
               t.mix,       t.linkMode,    t.makeupDrive, t.optoType, t.treble, t.responsiveness};
}

// The feeds are cleared before emitDestroyed, so whoever is notified finds the links already
// cleared.
LA2ACompProcessor::~LA2ACompProcessor()
{
    gainFeed.clear();
    inputFeed.clear();
    meterFeed.clear();
    emitDestroyed();
}

unsigned LA2ACompProcessor::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

// Asks for room for one second of samples, 48000 at 48 kHz, or for 0 while the rate is unknown or
// out of range. The upper bound keeps the cast within 32 bits, and a NaN rate fails the
// comparisons and also gives 0. The lock keeps a request from running against a resize in prepare.
boost::shared_ptr<SignalMonitoringFIFO> LA2ACompProcessor::feed(SignalMonitoringLink& link)
{
    std::lock_guard<std::mutex> guard(feedLock);
    const float rate = getSampleRate();
    const std::uint32_t capacity =
        isPrepared() && rate >= 1.0f && rate < 1e9f ? static_cast<std::uint32_t>(rate) : 0;
    return link.getOrCreate(capacity);
}

// Carries the attenuation as a linear factor, one value per frame, where 1.0 means no reduction.
// With several channels it is that of the last one.
boost::shared_ptr<SignalMonitoringFIFO> LA2ACompProcessor::getGainFeed()
{
    return feed(gainFeed);
}

// Carries the first channel's samples times the input gain, signed and taken before any
// processing.
boost::shared_ptr<SignalMonitoringFIFO> LA2ACompProcessor::getInputFeed()
{
    return feed(inputFeed);
}

// Carries the smoothed meter reading, either gain or output level depending on vuMode.
boost::shared_ptr<SignalMonitoringFIFO> LA2ACompProcessor::getMeterFeed()
{
    return feed(meterFeed);
}

void LA2ACompProcessor::prepare()
{
    BasicProcessingElement::prepare();
    std::lock_guard<std::mutex> guard(feedLock);
    const float rate = getSampleRate();
    // Written as a negated range test so that a NaN rate also leaves here; feeds that already
    // exist then keep their size.
    if (!(rate >= 1.0f && rate < 1e9f))
        return;
    for (SignalMonitoringLink* link : {&gainFeed, &inputFeed, &meterFeed})
        link->resizeLive(static_cast<std::uint32_t>(rate));
}

// Thirty seconds in samples, for example 1440000 at 48 kHz.
std::int32_t LA2ACompProcessor::getTailLength()
{
    return static_cast<std::int32_t>(30.0f * getSampleRate());
}

// Keeps the displays moving while no audio is rendered, pushing as many values as frames have
// passed. Silence reads as level 0 and gain 1, so the meter gets 1 when it shows gain and 0 when
// it shows level.
void LA2ACompProcessor::processSilent(RenderContext&, ProcessingElementState&, unsigned frames)
{
    inputFeed.pushConstant(0.0f, frames);
    gainFeed.pushConstant(1.0f, frames);
    meterFeed.pushConstant(vuMode == 1 ? 1.0f : 0.0f, frames);
}

// ----- rendering ---------------------------------------------------------------------------------------

namespace
{

// The attenuated signal into the make-up stage (or its stand-in) of a record at gain attenuation.
struct ChannelSample
{
    double in;
    double w;
};

// Keeps the untouched sample next to the wet one, so the dry part of the mix is free of input
// gain. The tanh bounds the wet signal however hot the input: in * g = 1 gives tanh(0.1), about
// 0.0997, and large values approach 1 before the attenuation is applied.
ChannelSample attenuated(const LA2AChannelModel& r, float sample, double attenuation) noexcept
{
    const double g = static_cast<double>(static_cast<float>(r.sideChain.inputGain));
    const double in = static_cast<double>(sample);
    return {in, std::tanh(0.1 * in * g) * attenuation * LA2ASideChain::keyScale};
}

// The fixed filters standing in for the make-up stage, mixed with the dry input.
double substitute(LA2AChannelModel& r, ChannelSample c) noexcept
{
    const double mix = static_cast<double>(r.mix);
    const double w = c.w * r.stage.makeup;
    float y = static_cast<float>((r.treble ? 0.875 : 0.88) * w);
    (r.treble ? r.stage.h1 : r.stage.h2).process(&y, 1);
    return mix * static_cast<double>(y) * LA2ACompProcessor::outputScale + (1.0 - mix) * c.in;
}

// The make-up stage's output at drive for vout, mixed with the dry input; the drive moves on.
double mixStage(LA2AChannelModel& r, ChannelSample c, double drive, double vout) noexcept
{
    const double mix = static_cast<double>(r.mix);
    const double y = vout * mix * LA2ACompProcessor::outputScale / drive * r.stage.makeup;
    r.stage.driveRamp.advance(1);
    return (1.0 - mix) * c.in + y;
}

// Each channel through its side chain and make-up stage; key is the shared key when linked (else
// each channel keys itself). gain ends holding the last channel's attenuation.
using Renderer = void (*)(LA2AChannelModel* records, float** channels, std::size_t count, const float* key,
                          float* gain, unsigned frames);

// One channel after another, each circuit solved on its own.
void renderOneByOne(LA2AChannelModel* records, float** channels, std::size_t count, const float* key, float* gain,
                    unsigned frames)
{
    for (std::size_t ch = 0; ch < count; ++ch)
    {
        LA2AChannelModel& r = records[ch];
        float* io = channels[ch];
        // Without a shared key the channel is its own key. That works in place because keys[i] is
        // read before io[i] is overwritten in the same pass.
        const float* keys = key != nullptr ? key : io;
        for (unsigned i = 0; i < frames; ++i)
        {
            r.sideChain.step(static_cast<double>(keys[i]));
            const double attenuation = r.sideChain.gain;
            // Each channel overwrites the whole buffer, which is why the last one's values remain.
            gain[i] = static_cast<float>(attenuation);
            const ChannelSample c = attenuated(r, io[i], attenuation);
            double out;
            if (r.tube)
            {
                const double drive = static_cast<double>(r.stage.driveRamp.current());
                out = mixStage(r, c, drive, r.stage.step(drive * c.w));
            }
            else
            {
                out = substitute(r, c);
            }
            io[i] = static_cast<float>(out);
        }
    }
}

// Two channels at a time, both circuits of a pair solved in the two lanes of a vector; an odd last
// channel runs alone in both lanes.
void renderInPairs(LA2AChannelModel* records, float** channels, std::size_t count, const float* key, float* gain,
                   unsigned frames)
{
    for (std::size_t ch = 0; ch < count; ch += 2)
    {
        // With three channels, the second pass has channel 2 alone: r2, io2 and keys2 then alias
        // the first lane. Anything that advances state or writes output for lane two is therefore
        // guarded by both, or the channel would be processed twice per sample.
        const bool both = ch + 1 < count;
        LA2AChannelModel& r1 = records[ch];
        LA2AChannelModel& r2 = both ? records[ch + 1] : r1;
        float* io1 = channels[ch];
        float* io2 = both ? channels[ch + 1] : io1;
        const float* keys1 = key != nullptr ? key : io1;
        const float* keys2 = key != nullptr ? key : io2;
        for (unsigned i = 0; i < frames; ++i)
        {
            double resistance1 = 0.0, resistance2 = 0.0;
            LA2ASideChain::stepPair(r1.sideChain, r2.sideChain, static_cast<double>(keys1[i]),
                                    static_cast<double>(keys2[i]), resistance1, resistance2);
            const ChannelSample c1 = attenuated(r1, io1[i], r1.sideChain.gain);
            const ChannelSample c2 = attenuated(r2, io2[i], r2.sideChain.gain);
            // When a channel runs alone r2 is r1, so this is still the last channel's gain.
            gain[i] = static_cast<float>(r2.sideChain.gain);
            double out1, out2;
            if (r1.tube && r2.tube)
            {
                const double drive1 = static_cast<double>(r1.stage.driveRamp.current());
                const double drive2 = both ? static_cast<double>(r2.stage.driveRamp.current()) : drive1;
                double vout1 = 0.0, vout2 = 0.0;
                LA2ATubeStage::stepPair(r1.stage, r2.stage, drive1 * c1.w, drive2 * c2.w, vout1, vout2);
                out1 = mixStage(r1, c1, drive1, vout1);
                out2 = both ? mixStage(r2, c2, drive2, vout2) : out1;
            }
            else
            {
                // Reached when at least one channel of the pair has its tube off. Each channel
                // then goes its own way, and one with the tube on feeds its stage to both lanes
                // and drops the second result.
                const auto one = [](LA2AChannelModel& r, ChannelSample c)
                {
                    if (!r.tube)
                        return substitute(r, c);
                    const double drive = static_cast<double>(r.stage.driveRamp.current());
                    double vout = 0.0, unused = 0.0;
                    LA2ATubeStage::stepPair(r.stage, r.stage, drive * c.w, drive * c.w, vout, unused);
                    return mixStage(r, c, drive, vout);
                };
                out1 = one(r1, c1);
                out2 = both ? one(r2, c2) : out1;
            }
            io1[i] = static_cast<float>(out1);
            if (both)
                io2[i] = static_cast<float>(out2);
        }
    }
}

// The plain loops are the reference level; every vector level runs the pairs.
const SimdKernelSet<Renderer> renderers{&renderOneByOne, &renderInPairs, nullptr};

} // namespace

void LA2ACompProcessor::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                                float** channels, bool&)
{
    if (frames == 0 || channels == nullptr)
        return;
    State& s = static_cast<State&>(state);
    // Limited by both counts, since a channel without a record has no circuit and a record without
    // a channel has no buffer.
    const std::size_t count = std::min<std::size_t>(s.records.size(), getChannelCount());
    if (count == 0)
        return;
    // Has to come before the circuits: a NaN entering their stored state would spoil the samples
    // that follow too.
    silenceNonFinite(channels, static_cast<std::uint32_t>(count), frames);

    ScratchArena& arena = context.getRenderArena();
    // Gives the three buffers back to the arena when process returns, by whichever exit.
    ScopedArenaMark mark(arena);
    auto* gain = static_cast<float*>(arena.allocate(sizeof(float) * frames));
    auto* monitor = static_cast<float*>(arena.allocate(sizeof(float) * frames));
    // The shared key needs a buffer of its own. Rendering overwrites the first channel, so keying
    // a later one straight from channels[0] would use processed samples.
    auto* key = static_cast<float*>(arena.allocate(sizeof(float) * frames));
    // If memory runs out the block passes through uncompressed, as the channels have not been
    // rendered yet.
    if (gain == nullptr || monitor == nullptr || key == nullptr)
        return;

    const float* c0 = channels[0];
    const float* c1 = count > 1 ? channels[1] : channels[0];
    // Read once, so the key and the linked decision below agree for the whole block even if the
    // parameter changes meanwhile.
    const std::int32_t mode = linkMode;
    for (unsigned i = 0; i < frames; ++i)
    {
        // The key comes from the first two channels at most. With samples -0.5 and 0.2, Left gives
        // -0.5, Right 0.2, Mono -0.15 and Max Ch 0.5. A single channel keys on its own signed
        // samples in each mode.
        switch (mode)
        {
        case 1:
            key[i] = c1[i];
            break;
        case 2:
            key[i] = count > 1 ? 0.5f * (c0[i] + c1[i]) : c0[i];
            break;
        case 3:
            key[i] = count > 1 ? std::max(std::fabs(c1[i]), std::fabs(c0[i])) : c0[i];
            break;
        default:
            key[i] = c0[i];
            break;
        }
    }
    // Mode 4, Unlinked, fills key through the default case as well, but the renderer gets null and
    // lets each channel key itself.
    const bool linked = mode >= 0 && mode <= 3;

    {
        // Must run before the renderer, which replaces the contents of c0 with the output.
        const float g = static_cast<float>(s.records[0].sideChain.inputGain);
        for (unsigned i = 0; i < frames; ++i)
            monitor[i] = c0[i] * g;
        inputFeed.push(monitor, frames);
    }

    renderers.active()(s.records.data(), channels, count, linked ? key : nullptr, gain, frames);

    gainFeed.push(gain, frames);

    LA2AChannelModel& first = s.records[0];
    const bool gainMetering = vuMode == 1;
    // In level mode this is the first channel after rendering, so the meter shows output and not
    // input.
    const float* source = gainMetering ? gain : channels[0];
    const float scale = gainMetering ? 0.99f : 0.128f;
    meterFeed.use(
        [&](SignalMonitoringFIFO& fifo)
        {
            // Rectified before the filter, since smoothing a signed signal would let its halves
            // cancel out.
            for (unsigned i = 0; i < frames; ++i)
                monitor[i] = std::fabs(source[i]);
            first.meter.process(monitor, frames);
            for (unsigned i = 0; i < frames; ++i)
            {
                // Gain readings are capped at full scale: 0.495 / 0.99 gives 0.5, and anything
                // above 0.99 gives 1. Level readings may exceed 1, so 0.064 / 0.128 gives 0.5 and
                // 0.256 gives 2.
                monitor[i] /= scale;
                if (gainMetering)
                    monitor[i] = std::min(monitor[i], 1.0f);
            }
            fifo.push(monitor, frames);
        });
}

} // namespace zeq
