/*
 * Turns sound into a driven, filtered signal: parameters are registered and bound here, a render
 * state holds values and signal histories, and process() runs drive, optional doubling of the
 * rate, the ladder and make-up gain on each channel in place. A new cutoff, mode or note marks the
 * state dirty, and process() redesigns the ladder before it touches a sample. The saturator choice
 * and the oversampling setting live on the element instead and are passed into each design. A
 * cloned state has no channels until prepare() or its equivalent has sized them.
 */
#include "engine/effects/filters/XpanderFilter.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <typeinfo>

namespace zeq
{

namespace
{

struct Ids
{
    // All 0 until registerXpanderTable() fills them, which is why the static accessors below call
    // registerParameterTables() before reading one.
    unsigned mode = 0, distortionType = 0, drive = 0, fat = 0, algorithm = 0, oversampling = 0;
} ids;

// A list description whose texts come from fn(v) over 0..last.
template <typename Fn>
ParameterDescription<int> listOf(const char* name, const char* displayName, int defaultValue, int last, Fn fn)
{
    ParameterDescription<int> d(String(name), defaultValue, ParameterRange<int>{0, last}, NoUnit, namedListStyle);
    d.displayName = String(displayName);
    // fn runs only for 0..last, so the callers' lambdas can index their tables unchecked; any
    // other value is shown as plain digits. last and fn are captured by value because the
    // formatter outlives this call.
    d.formatter = [last, fn](const ParameterOwner*, int v)
    { return v >= 0 && v <= last ? fn(v) : String::number(v); };
    return d;
}

// For settings stored on the element rather than in a render state: one value serves all its
// states, so Modulable is cleared. The cast is needed because the bit operators widen the flags to
// int.
ParameterDescription<int> elementLevel(ParameterDescription<int> d)
{
    d.flags = static_cast<std::uint8_t>((d.flags | Saved | ElementLevel) & ~Modulable);
    return d;
}

void registerXpanderTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // The value is the row number in xpanderModes, 0 to 36, so the table's order is part of the
    // parameter's meaning.
    ids.mode = r.registerInt(listOf("Mode", "Mode", xpanderLowPass4, xpanderModeCount - 1,
                                    [](int v) { return String(xpanderModes[static_cast<std::size_t>(v)].name); }));
    // Static storage lets the captureless lambda read the array after this function has returned;
    // the index is the distortion type handed to the ladder.
    static const char* const saturations[] = {"Soft Sat", "Hard Clip", "Linear"};
    ids.distortionType = r.registerInt(elementLevel(listOf("DistortionType", "Distortion Type", 0, 2,
                                                           [](int v) { return String(saturations[v]); })));
    ParameterDescription<float> drive(String("Drive"), 0.0f, ParameterRange<float>{-20.0f, 20.0f}, Decibels);
    drive.displayName = String("Drive");
    ids.drive = r.registerFloat(drive);
    ParameterDescription<float> fat(String("Fat"), 1.0f, ParameterRange<float>{0.0f, 1.0f}, NormalizedPercent);
    fat.displayName = String("Boost");
    ids.fat = r.registerFloat(fat);
    static const char* const algorithms[] = {"I", "II"};
    ids.algorithm = r.registerInt(listOf("Algorithm", "Algorithm", 0, 1, [](int v) { return String(algorithms[v]); }));
    // The value is a power of two: 0 is shown as "1x" and 1, both default and maximum, as "2x".
    ids.oversampling = r.registerInt(elementLevel(
        listOf("Oversampling", "Oversampling", 1, 1, [](int v) { return String("%1x").arg(1 << v); })));
}

using State = XpanderFilterState;

// Inverse of setDrive(): a stored gain of 10 reads as 20 dB. The logarithm needs a gain above 0,
// which the range of -20 to 20 dB gives, as 0.1 to 10.
float getDrive(void*, const ElementState& state)
{
    return 20.0f * std::log10(static_cast<const State&>(state).driveGain);
}

void setDrive(void*, ElementState& state, float value)
{
    // Leaves dirty alone because the drive enters no ladder coefficient; process() finds the
    // change by comparing driveGain with appliedDrive.
    static_cast<State&>(state).driveGain = std::pow(10.0f, 0.05f * value);
}

// The void pointer is the element itself, given as context when the constructor builds the two
// ParameterInfo objects, so the cast back is valid only for an XpanderFilter.
struct ElementFields
{
    static XpanderFilter& of(void* c) { return *static_cast<XpanderFilter*>(c); }
    static int getDistortion(void* c, const ParameterOwner&) { return of(c).distortionType; }
    static void setDistortion(void* c, int v) { of(c).distortionType = v; }
    static int getOversampling(void* c, const ParameterOwner&) { return of(c).oversampling; }
    static void setOversampling(void* c, int v) { of(c).oversampling = v; }
};

// The whole trimmed text must be a decimal integer.
std::optional<int> strictInt(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    const char* begin = text;
    const char* end = text + std::strlen(text);
    // isspace() is undefined for negative values, which a plain char above 127 can have, hence the
    // cast.
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1])))
        --end;
    // from_chars() accepts a leading minus but no plus, so the plus is skipped by hand.
    if (begin < end && *begin == '+')
        ++begin;
    int value = 0;
    const std::from_chars_result r = std::from_chars(begin, end, value);
    // Parsing must consume all the text: " 2 " gives 2, while "2.5" stops at the point and gives
    // nothing. Empty text and numbers too large for an int are refused as well.
    if (r.ec != std::errc() || r.ptr != end || begin == end)
        return std::nullopt;
    return value;
}

// Stores the event's data1 as the note and asks for a redesign, since key tracking derives the
// cutoff from it. Without a render state for this context the event changes nothing here.
void takeIntegerNote(ProcessingElement& element, RenderContext& context, const EngineEvent& event)
{
    if (ProcessingElementState* state = element.renderStateFor(context))
    {
        State& s = static_cast<State&>(*state);
        s.note = static_cast<std::int32_t>(event.data1);
        s.dirty = true;
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(XpanderFilter, &registerXpanderTable);

// ----- state -------------------------------------------------------------------------------------------

XpanderFilterState::XpanderFilterState(const XpanderFilterState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), cutoff(other.cutoff), resonance(other.resonance), feedback(other.feedback),
      internalRate(other.getSampleRate()), mode(other.mode), driveGain(other.driveGain),
      appliedDrive(other.appliedDrive), keyTracking(other.keyTracking), fat(other.fat), algorithm(other.algorithm), note(other.note),
      stageGain(other.stageGain), channels(arena), oversamplers(arena), oversampled(other.oversampled)
{
}

ElementState* XpanderFilterState::clone(ScratchArena& arena) const
{
    // The copy carries values but empty vectors, so it needs prepare() before process() can
    // filter; until then the channel count there comes out as 0.
    return new (arena) XpanderFilterState(*this, &arena);
}

bool XpanderFilterState::restartable() const
{
    // Exact type, not merely derived from it: restartFrom() would leave fields added by a subclass
    // at their old values.
    return typeid(*this) == typeid(XpanderFilterState);
}

// The values a clone copies and the defaults it leaves, over this state's own channels and
// oversamplers, then prepared.
bool XpanderFilterState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const XpanderFilterState&>(prototype);
    const std::size_t count = getBusChannelCount(0);
    // Checked before anything is written, so a refusal leaves this state as it was. The existing
    // oversamplers can be kept only if their number fits the bus and they were designed for the
    // current rate.
    if (channels.size() != count || oversamplers.up.size() != count || oversamplers.down.size() != count ||
        designedRate != getSampleRate())
        return false;
    // The values must be in place before reset(), which takes appliedDrive from driveGain, and
    // before updateCoefficients(), which reads cutoff, note, algorithm and mode.
    restartValuesFrom(from);
    cutoff = from.cutoff;
    resonance = from.resonance;
    feedback = from.feedback;
    mode = from.mode;
    driveGain = from.driveGain;
    appliedDrive = from.appliedDrive;
    keyTracking = from.keyTracking;
    fat = from.fat;
    algorithm = from.algorithm;
    note = from.note;
    stageGain = from.stageGain;
    oversampled = from.oversampled;
    internalRate = from.getSampleRate();
    mix = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // As prepare leaves a clone, the oversamplers keeping their designs for the rate.
    reset();
    dirty = true;
    const XpanderFilter* owner = static_cast<const XpanderFilter*>(element);
    updateCoefficients(owner != nullptr ? owner->distortionType : 0, owner != nullptr ? owner->oversampling : 1);
    return true;
}

void XpanderFilterState::prepare(float sampleRate, int blockSize)
{
    // The base goes first because the steps below read the channel count and, through
    // updateCoefficients(), the sample rate.
    ProcessingElementState::prepare(sampleRate, blockSize);
    const std::size_t count = getBusChannelCount(0);
    channels.resize(count);
    oversamplers.resize(count);
    oversamplers.design(oversamplerEdge(sampleRate), 80.0);
    // Remembered so that restartFrom() can tell whether these designs still fit.
    designedRate = sampleRate;
    reset();
    dirty = true;
    // With no owner the design uses distortion type 0 and oversampling 1.
    const XpanderFilter* owner = static_cast<const XpanderFilter*>(element);
    updateCoefficients(owner != nullptr ? owner->distortionType : 0, owner != nullptr ? owner->oversampling : 1);
}

void XpanderFilterState::reset()
{
    channels.fill(Channel{});
    oversamplers.reset();
    // The histories are now empty, so there is nothing to rescale; matching the two gains keeps
    // the next process() from treating the drive as changed.
    appliedDrive = driveGain;
}

void XpanderFilterState::updateCoefficients(std::int32_t distortionType, std::int32_t oversamplingValue) noexcept
{
    dirty = false;
    const float rate = getSampleRate();
    oversampled = (algorithm == 0 && rate <= 48000.0f) || oversamplingValue == 1;
    internalRate = oversampled ? 2.0f * rate : rate;
    const float f = keyTrackedFrequency(cutoff, static_cast<float>(note), keyTracking);
    if (algorithm == 0)
    {
        // Kept apart from stageGain because the rescale needs both the old and the new gain;
        // stageGain may change only after every channel is done.
        float g = 0.0f;
        xpanderDesignI(f, resonance, internalRate, distortionType, feedback, g);
        for (Channel& c : channels)
            xpanderRescale(c, stageGain, g);
        stageGain = g;
    }
    else
        xpanderDesignII(f, resonance, internalRate, distortionType, feedback, stageGain);
    // A mode outside the table gets the LP4 weights. process() then takes the general mixing path,
    // which with these weights also yields the fourth stage.
    mix = mode >= 0 && mode < xpanderModeCount ? xpanderModes[static_cast<std::size_t>(mode)].mix
                                               : xpanderModes[xpanderLowPass4].mix;
}

XpanderCoefficients XpanderFilterState::coefficients() const noexcept
{
    return {feedback, stageGain, fat, mix};
}

// ----- element -----------------------------------------------------------------------------------------

unsigned XpanderFilter::modeId()
{
    registerParameterTables();
    return ids.mode;
}
unsigned XpanderFilter::distortionTypeId()
{
    registerParameterTables();
    return ids.distortionType;
}
unsigned XpanderFilter::driveId()
{
    registerParameterTables();
    return ids.drive;
}
unsigned XpanderFilter::fatId()
{
    registerParameterTables();
    return ids.fat;
}
unsigned XpanderFilter::algorithmId()
{
    registerParameterTables();
    return ids.algorithm;
}
unsigned XpanderFilter::oversamplingId()
{
    registerParameterTables();
    return ids.oversampling;
}

XpanderFilter::XpanderFilter(const String& name) : BasicProcessingElement(String("XpanderFilter"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Xpander Filter"));
    using F = ElementFields;
    // Cutoff, resonance and key tracking feed updateCoefficients(), so their bindings set dirty.
    // Fat and drive do not: process() reads both afresh in every block.
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::cutoff, &State::dirty>(*this, filterFreqId()),
        bindStateFieldDirty<State, float, &State::resonance, &State::dirty>(*this, filterQId()),
        new ParameterInfo<float>(*this, driveId(), ParameterGetter<float>(this, &getDrive),
                                 ParameterSetter<float>(this, &setDrive)),
        bindStateFieldDirty<State, float, &State::keyTracking, &State::dirty>(*this, filterKeyTrackingId()),
        bindStateField<State, float, &State::fat>(*this, fatId()),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldDirty<State, std::int32_t, &State::mode, &State::dirty>(*this, modeId()),
        bindStateFieldDirty<State, std::int32_t, &State::algorithm, &State::dirty>(*this, algorithmId()),
        new ParameterInfo<int>(*this, oversamplingId(), ParameterGetter<int>(this, &F::getOversampling),
                               ParameterSetter<int>(this, &F::setOversampling)),
        new ParameterInfo<int>(*this, distortionTypeId(), ParameterGetter<int>(this, &F::getDistortion),
                               ParameterSetter<int>(this, &F::setDistortion)),
    };
    registerParameters(String("XpanderFilter"), &floats, nullptr, &ints, nullptr);
    // Position matters: toParameterId() passes its index together with this array, so moving an
    // entry can change which parameter an index names.
    aliases = {modeId(),  filterFreqId(),       filterQId(),   filterKeyTrackingId(), driveId(),
               distortionTypeId(), fatId(), algorithmId(), oversamplingId()};
}

XpanderFilter::~XpanderFilter()
{
    // Done here, while this class's members and overrides still exist; in a base destructor they
    // would already be gone.
    emitDestroyed();
}

unsigned XpanderFilter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

unsigned XpanderFilter::getParameterIdByName(const char* name) const
{
    return filterParameterIdByName(BasicProcessingElement::getParameterIdByName(name), name);
}

void XpanderFilter::startVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::startVoice(context, event);
    takeIntegerNote(*this, context, event);
}

void XpanderFilter::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::releaseVoice(context, event);
    // The release event's data1 replaces the note too, so the ladder is redesigned for it at the
    // next block.
    takeIntegerNote(*this, context, event);
}

bool XpanderFilter::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // The base reads first, so the older spelling overrides whatever value that left. A missing
    // attribute is null, which strictInt() turns into no value.
    const bool result = BasicProcessingElement::readAttributes(node, version);
    // Older files spelled it so, at every version; only a whole integer is taken.
    if (const std::optional<int> type = strictInt(node.Attribute("DistorsionType")))
        setIntParameter(distortionTypeId(), *type);
    return result;
}

std::int32_t XpanderFilter::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void XpanderFilter::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** buffers,
                            bool&)
{
    State& s = static_cast<State&>(state);
    // The oversampling setter cannot reach the states, so each one notices a change here. This has
    // to come before coefficients() and the buffer sizes, as a redesign may change both gains and
    // rate.
    if (oversampling != (s.oversampled ? 1 : 0))
        s.dirty = true;
    if (s.dirty)
        s.updateCoefficients(distortionType, oversampling);
    if (buffers == nullptr || frames == 0)
        return;
    // The smallest of the three counts keeps every index below valid; buffers beyond it are left
    // as they came.
    const std::size_t count =
        std::min({s.channels.size(), s.oversamplers.size(), static_cast<std::size_t>(getChannelCount())});
    const float b = s.driveGain;
    if (b != s.appliedDrive)
    {
        // The histories hold signal after the drive but before the make-up gain, so they scale
        // with the drive: going from 0 to 20 dB multiplies them by 10. A ratio that is not finite
        // and positive leaves them unchanged.
        const float ratio = b / s.appliedDrive;
        if (std::isfinite(ratio) && ratio > 0.0f)
        {
            for (XpanderChannel& channel : s.channels)
                channel.scale(ratio);
            // The up filters remember driven input and the down filters ladder output, so both
            // directions need the same ratio as the stages.
            for (std::size_t c = 0; c < s.oversamplers.size(); ++c)
            {
                s.oversamplers.up[c].scale(ratio);
                s.oversamplers.down[c].scale(ratio);
            }
        }
        s.appliedDrive = b;
    }
    const float m = xpanderMakeUpGain(b, distortionType);
    const XpanderCoefficients c = s.coefficients();
    const bool lowPass4 = s.mode == xpanderLowPass4;
    const std::uint32_t n = frames;
    const std::uint32_t wide = 2 * n;
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);

    if (count == 2 && (n & 4u) == 0 && s.algorithm == 0)
    {
        float* work[2] = {buffers[0], buffers[1]};
        std::uint32_t samples = n;
        if (s.oversampled)
        {
            // Both ladders advance together, so each needs its own double-length buffer. A failed
            // allocation returns before any scaling, leaving the input in the buffers.
            work[0] = static_cast<float*>(arena.allocate(wide * sizeof(float)));
            work[1] = static_cast<float*>(arena.allocate(wide * sizeof(float)));
            if (work[0] == nullptr || work[1] == nullptr)
                return;
            samples = wide;
        }
        for (std::size_t i = 0; i < 2; ++i)
        {
            // The drive comes before upsampling and the make-up gain after downsampling, so the
            // oversamplers hold the driven signal that the rescale above assumes.
            vecScale(n, buffers[i], b);
            if (s.oversampled)
                s.oversamplers.up[i].upsample(work[i], buffers[i], n, 1);
        }
        xpanderProcessPair(s.channels[0], s.channels[1], work[0], work[1], samples, c, distortionType, lowPass4);
        for (std::size_t i = 0; i < 2; ++i)
        {
            if (s.oversampled)
                s.oversamplers.down[i].downsample(buffers[i], work[i], n, 1);
            vecScale(n, buffers[i], m);
        }
        return;
    }

    float* work = nullptr;
    if (s.oversampled)
    {
        // One buffer serves all channels, because each is brought back down before the next is
        // upsampled into it.
        work = static_cast<float*>(arena.allocate(wide * sizeof(float)));
        if (work == nullptr)
            return;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        vecScale(n, buffers[i], b);
        if (s.oversampled)
        {
            s.oversamplers.up[i].upsample(work, buffers[i], n, 1);
            xpanderProcess(s.channels[i], work, wide, c, s.algorithm, distortionType, lowPass4);
            s.oversamplers.down[i].downsample(buffers[i], work, n, 1);
        }
        else
            xpanderProcess(s.channels[i], buffers[i], n, c, s.algorithm, distortionType, lowPass4);
        vecScale(n, buffers[i], m);
    }
}

} // namespace zeq
