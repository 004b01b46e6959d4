/*
 * Sums the bus to one mono signal, runs it through a simulated loop of tape and mixes the same
 * mono echo, with a convolved send in some modes, back into each channel. The loop is a ring
 * buffer whose slots stay put while the erase, record and playback positions advance together by
 * the tape speed, so their spacing holds and the speed alone stretches or shortens the echoes.
 * Parameter setters write into a State; a new delay, or a new tempo while synced, also wipes the
 * tape and puts the heads back at their start. A State has to be prepared before process has a
 * tape to work on, and without one process leaves the bus untouched.
 */
#include "engine/effects/delay/TapeEcho.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/TempoSync.h"
#include "engine/processing/modulation/TwisterDraws.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeinfo>

namespace zeq
{

const char* const TapeEcho::impulseResponsePath =
    "$Resource/resource/irs/TapeEcho/Roland - RE-201 Space Echo - Model A.wav";

namespace
{

// These hold 0 until the table function below has run, which is why each id accessor calls
// registerParameterTables before it reads one.
unsigned speedParameterId = 0;
unsigned feedbackParameterId = 0;
unsigned modeParameterId = 0;
unsigned bassParameterId = 0;
unsigned trebleParameterId = 0;
unsigned delayParameterIds[3] = {0, 0, 0};
unsigned mixParameterId = 0;
unsigned reverbGainParameterId = 0;
unsigned tapeStopParameterId = 0;
unsigned noiseLevelParameterId = 0;

// Beats to seconds: the single-precision value just below 60.
constexpr float secondsPerMinute = 59.999996f;
// The limits of a playback head's distance from the record head, in seconds at tape speed 1. The
// longest must stay below State::tapeLength, or a head would be placed off the tape.
constexpr float shortestDelay = 0.05f;
constexpr float longestDelay = 0.5f;

// Indexed by mode minus 1, so the order has to agree with headWeights and modeHasReverb: mode 5,
// for example, is the fifth text, weighs head 1 alone and has reverb.
const char* const modeTexts[12] = {"Head 1",
                                   "Head 2",
                                   "Head 3",
                                   "Head 2 and 3",
                                   "Head 1 with reverb",
                                   "Head 2 with reverb",
                                   "Head 3 with reverb",
                                   "Head 1 and 2 with reverb",
                                   "Head 2 and 3 with reverb",
                                   "Head 1 and 3 with reverb",
                                   "Head 1, 2 & 3 with reverb",
                                   "Reverb only"};

ParameterDescription<float> percentOfOne(const char* name, float value, float low, float high, const char* display)
{
    ParameterDescription<float> d(String(name), value, {low, high}, NormalizedPercent);
    d.displayName = String(display);
    return d;
}

void registerTapeEchoTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    speedParameterId = registry.registerFloat(percentOfOne("Speed", 2.0f, 1.0f, 3.0f, "Repeat Rate"));
    feedbackParameterId = registry.registerFloat(percentOfOne("Feedback", 0.5f, 0.0f, 2.0f, "Intensity"));

    ParameterDescription<int> mode(String("Mode"), 1, ParameterRange<int>{1, 12});
    // The range check keeps the index inside the table; a mode outside 1 to 12 is shown as its
    // number.
    mode.formatter = [](const ParameterOwner*, int v)
    { return v >= 1 && v <= 12 ? String(modeTexts[v - 1]) : String::number(v); };
    modeParameterId = registry.registerInt(mode);

    bassParameterId = registry.registerFloat(ParameterDescription<float>(String("Bass"), 0.0f, {-10.0f, 10.0f}));
    trebleParameterId =
        registry.registerFloat(ParameterDescription<float>(String("Treble"), 0.0f, {-10.0f, 10.0f}));

    const char* const delayNames[3] = {"Delay1", "Delay2", "Delay3"};
    const char* const delayDisplay[3] = {"Delay 1", "Delay 2", "Delay 3"};
    const float delayDefaults[3] = {0.165f, 0.324f, 0.487f};
    for (int i = 0; i < 3; ++i)
    {
        // The mapper gets the same limits as the description; change both together.
        ParameterDescription<float> d(
            String(delayNames[i]), delayDefaults[i], {shortestDelay, longestDelay}, SyncSeconds, 7,
            boost::make_shared<SyncLogMapper>(ParameterRange<float>{shortestDelay, longestDelay}, 0.0));
        d.displayName = String(delayDisplay[i]);
        d.smoothed = false; // a change re-lays the heads
        delayParameterIds[i] = registry.registerFloat(d);
    }

    mixParameterId = registry.registerFloat(percentOfOne("Mix", 0.5f, 0.0f, 1.0f, "Mix"));
    reverbGainParameterId = registry.registerFloat(percentOfOne("ReverbGain", 1.0f, 0.0f, 1.0f, "ReverbGain"));

    ParameterDescription<float> noise(String("NoiseLevel"), 1e-4f, {0.0f, 0.001f}, Gain);
    noise.displayName = String("Noise floor");
    noiseLevelParameterId = registry.registerFloat(noise);

    ParameterDescription<bool> stop(String("TapeStop"), false);
    stop.displayName = String("Tape Stop");
    tapeStopParameterId = registry.registerBool(stop);
}

using State = TapeEcho::State;

TapeEcho& ownerOf(const ElementState& s)
{
    return *static_cast<TapeEcho*>(s.element);
}

float clampDelay(float seconds) noexcept
{
    // NaN fails both comparisons and becomes the shortest delay.
    return seconds >= shortestDelay ? std::min(seconds, longestDelay) : shortestDelay;
}

// Setter for a field whose change must also call invalidateTail; feedback, for one, enters the
// result of getTailLength. Fields without that need are bound with bindStateField in the
// constructor.
template <float State::*Field> void setAndInvalidate(void* element, ElementState& s, float value)
{
    static_cast<State&>(s).*Field = value;
    static_cast<TapeEcho*>(element)->invalidateTail();
}

template <int Head> float getDelay(void*, const ElementState& s)
{
    return static_cast<const State&>(s).delays[Head];
}

// Re-laying the heads wipes the tape, so echoes still sounding are cut when a delay changes. On
// the prototype, which has no tape, layHeads returns at once and only the value is stored.
template <int Head> void setDelay(void* element, ElementState& s, float value)
{
    State& state = static_cast<State&>(s);
    state.delays[Head] = value;
    state.layHeads();
    static_cast<TapeEcho*>(element)->invalidateTail();
}

} // namespace

ZEQ_PARAMETER_TABLE(TapeEcho, &registerTapeEchoTable);

// ----- state -------------------------------------------------------------------------------------------

State::State(Element* owner) noexcept : ProcessingElementState(owner)
{
}

// The copy constructor brings the values over, and the arena pointer then marks the copy as a
// render clone for prepare, prepareReverb and process. A failed allocation is passed on as null.
ElementState* State::clone(ScratchArena& storage) const
{
    auto* copy = new (storage) State(*this);
    if (copy != nullptr)
        copy->arena = &storage; // its tape and its run of the engine are made there when it is prepared
    return copy;
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The prototype, a state without an element and a rate that is zero, negative or not a number
    // all stop here without laying a tape. restartFrom relies on the prototype having none.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    const double rate = sampleRate;
    // The binding has to precede assign, which is what allocates the slots.
    bindToArena(tape, arena);
    // At 48000 Hz and the default length of 0.7 s this gives 33600 + 10 = 33610 slots. placeHeads
    // counts on the ten extra ones, and restartFrom repeats the formula, so all three change
    // together.
    tape.assign(static_cast<std::size_t>(std::ceil(static_cast<double>(tapeLength) * rate)) + 10, 0.0f);

    tuneToRate(sampleRate);
    prepareReverb(sampleRate);
    // Needs the tape and the sample rate from above, since layHeads does nothing on an empty tape.
    layHeads();
    reset();
}

// Overwrites whatever rate-dependent settings the filters and modulators held, so restartFrom can
// call it after copying them from a prototype that was never tuned to this rate.
void State::tuneToRate(float sampleRate)
{
    const double rate = sampleRate;
    wow.setSampleRate(sampleRate);
    flutter.setSampleRate(sampleRate);

    // The last arguments of the two shelves multiply to 1, so the de-emphasis on playback takes
    // back the gain that the pre-emphasis applied ahead of the tanh.
    preEmphasis.setCoefficients(OnePoleSection::makeShelf(2500.0 / rate, 1.0, 3.1622777));
    deEmphasis.setCoefficients(OnePoleSection::makeShelf(2500.0 / rate, 1.0, 0.31622776));

    // Only a starting value: process sets this coefficient from the tape speed at the start of
    // each block.
    recordLowPass.setCoefficient(static_cast<float>(onePoleCoefficient(0.5)));
    lowPass5000.setCoefficient(static_cast<float>(onePoleCoefficient(5000.0 / rate)));
    lowPass14000.setCoefficient(static_cast<float>(onePoleCoefficient(14000.0 / rate)));
    lowPass400.setCoefficient(static_cast<float>(onePoleCoefficient(400.0 / rate)));
    speedSmoother.setCoefficient(
        static_cast<float>(onePoleCoefficient(1.0 / (static_cast<double>(speedSmoothingTime) * rate))));
}

// restartFrom copies only the fields of State itself, so a derived state with fields of its own
// must not be restarted this way.
bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// Turns a used render clone back into a fresh copy of the prototype while keeping its tape memory
// and its engine run. The checks come before the first write, so a false return leaves the state
// as it was. A field added to State that a clone should take over has to be added to the list
// below too. The argument must really be a State, as the cast is unchecked.
bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    const float rate = getSampleRate();
    if (element == nullptr || arena == nullptr || !(rate > 0.0f) || from.hasTape() || element->getPrototypeState() == this)
        return false;
    const auto size =
        static_cast<std::size_t>(std::ceil(static_cast<double>(from.tapeLength) * static_cast<double>(rate))) + 10;
    // A tape of another length is made anew. The run of the engine stays: the shared state builds
    // a new one only when it is prepared, which makes the states ahead again (and it is not read
    // here, where its preparation may be writing it).
    if (tape.size() != size || (reverbSource != nullptr && !voiceReverb.run))
        return false;
    restartValuesFrom(from);
    // The values a clone copies.
    speed = from.speed;
    feedback = from.feedback;
    bass = from.bass;
    treble = from.treble;
    mode = from.mode;
    currentRate = from.currentRate;
    tone = from.tone;
    delays = from.delays;
    tapeLength = from.tapeLength;
    mix = from.mix;
    reverbGain = from.reverbGain;
    speedSmoothingTime = from.speedSmoothingTime;
    noiseLevel = from.noiseLevel;
    tapeStop = from.tapeStop;
    preEmphasis = from.preEmphasis;
    deEmphasis = from.deEmphasis;
    recordLowPass = from.recordLowPass;
    lowPass5000 = from.lowPass5000;
    lowPass14000 = from.lowPass14000;
    lowPass400 = from.lowPass400;
    speedSmoother = from.speedSmoother;
    // The generator is taken over too, so a restarted voice draws the same hiss and jitter
    // sequence as a new clone of the prototype would.
    random = from.random;
    wow = from.wow;
    flutter = from.flutter;
    // Must follow the copies, which have just replaced the tuned filters and modulators with the
    // prototype's. The tape is kept, so placeHeads is called directly rather than through
    // layHeads, which would fill it all with zeros.
    tuneToRate(rate);
    placeHeads();
    resetFilters();
    // The tape is not cleared: the slots the record head writes before the erase head has passed
    // them are zeroed, the rest reads silence until erased.
    const auto n = static_cast<std::int32_t>(tape.size());
    // With 33610 slots the record head starts at index 33605 and the erase head at 0, so the clean
    // span starts at 33606 and counts 0 + 33610 - 33606 + 1 = 5 slots: 33606 to 33609 and slot 0.
    // From there the erase head lengthens it one slot at a time in process.
    cleanStart = recordIndex + 1 < n ? recordIndex + 1 : 0;
    cleanCount = (eraseIndex >= cleanStart ? eraseIndex - cleanStart : eraseIndex + n - cleanStart) + 1;
    for (std::int32_t i = 0, k = cleanStart; i < cleanCount; ++i, k = k + 1 < n ? k + 1 : 0)
        tape[static_cast<std::size_t>(k)] = 0.0f;
    tapeWhole = cleanCount >= n;
    return true;
}

// A render clone takes the engine from the shared state, so that state has to be prepared first
// for the clone to get a run. A State without an arena loads the response itself.
void State::prepareReverb(float sampleRate)
{
    auto& owner = *static_cast<TapeEcho*>(element);
    if (arena != nullptr)
    {
        // A voice runs a copy of the shared state's engine, which that state built off the audio
        // thread; the voice keeps the engine while it runs the copy.
        voiceReverb.run.reset();
        const auto* shared = dynamic_cast<const State*>(owner.getSharedState());
        // The previous run was dropped before this assignment because replacing reverbSource may
        // release the engine that run was reading.
        reverbSource = shared != nullptr ? shared->reverb.getEngine() : nullptr;
        if (reverbSource)
            voiceReverb.run = ConvolutionVoice::create(*reverbSource, *arena);
        return;
    }
    // A State of its own convolves with an engine of its own, and a response that cannot be read
    // leaves the stage without one. A voice may still run a copy of the engine replaced here.
    owner.retire(reverb.getEngine());
    // One channel, because the send that process convolves is mono.
    reverb.setFormat(sampleRate, 1);
    reverb.setImpulseResponse(nullptr, 0, sampleRate, true);
    try
    {
        reverb.load(Path(TapeEcho::impulseResponsePath), true);
    }
    catch (const std::exception&)
    {
        // The failure ends here: the element goes on working as an echo without a response.
        reverb.setImpulseResponse(nullptr, 0, sampleRate, true);
    }
}

// Blanks the tape but leaves the heads where they are; on an empty loop only the distances between
// them matter.
void State::reset()
{
    std::fill(tape.begin(), tape.end(), 0.0f);
    tapeWhole = true;
    resetFilters();
}

void State::resetFilters()
{
    tone.reset();
    preEmphasis.reset();
    deEmphasis.reset();
    lowPass5000.setState(0.0f);
    lowPass14000.setState(0.0f);
    lowPass400.setState(0.0f);
    // Starts at the set speed rather than at 0, so that the tape does not have to spin up first.
    // With the tape stop already on, it therefore starts at speed and glides down.
    speedSmoother.setState(speed);
    reverb.reset();
    // A copy restarts by its counters: the same silence, without clearing its histories.
    if (voiceReverb.run)
        voiceReverb.run->restart();
}

// The heads go back to their starting places, so anything left on the loop would be played at the
// wrong time; hence the wipe.
void State::layHeads()
{
    if (tape.empty() || element == nullptr || element->getPrototypeState() == this)
        return;
    std::fill(tape.begin(), tape.end(), 0.0f);
    tapeWhole = true;
    placeHeads();
}

// Expects a state with an element and a prepared rate; the callers check both. It touches neither
// the tape nor the filters.
void State::placeHeads()
{
    const float rate = getSampleRate();
    const TapeEcho& owner = ownerOf(*this);
    // A working copy, so that delays keeps the parameter values, which are beats while synced.
    std::array<float, 3> d = delays;
    if (owner.isSynced())
    {
        // Half a beat at tempo 120 becomes about 0.25 s. A tempo of 0 divides to infinity or to
        // not-a-number, which the clamp below turns into the longest or the shortest delay.
        const float tempo = owner.getLastTempo();
        for (float& v : d)
            v *= secondsPerMinute / tempo;
    }
    // Clamped after the conversion, because a beat value can leave the range: one beat at tempo 60
    // is about 1 s and becomes 0.5 s.
    for (float& v : d)
        v = clampDelay(v);

    const auto length = static_cast<float>(std::ceil(static_cast<double>(tapeLength) * static_cast<double>(rate)));
    erasePosition = 0.0f;
    eraseIndex = 0;
    // Five slots before the end of the ring, which puts the erase head at slot 0 five slots ahead
    // of the record head. With 33610 slots the record head is at 33605, and a 0.5 s playback head
    // at 33605 - 24000 = 9605.
    recordPosition = length + 10.0f - 5.0f;
    recordIndex = static_cast<std::int32_t>(std::floor(recordPosition));
    previousRecorded = 0.0f;
    for (std::size_t i = 0; i < 3; ++i)
        heads[i] = recordPosition - d[i] * rate;
}

// ----- element -----------------------------------------------------------------------------------------

unsigned TapeEcho::speedId()
{
    registerParameterTables();
    return speedParameterId;
}

unsigned TapeEcho::feedbackId()
{
    registerParameterTables();
    return feedbackParameterId;
}

unsigned TapeEcho::modeId()
{
    registerParameterTables();
    return modeParameterId;
}

unsigned TapeEcho::bassId()
{
    registerParameterTables();
    return bassParameterId;
}

unsigned TapeEcho::trebleId()
{
    registerParameterTables();
    return trebleParameterId;
}

// Any head other than 0, 1 or 2 gives 0.
unsigned TapeEcho::delayId(int head)
{
    registerParameterTables();
    return head >= 0 && head < 3 ? delayParameterIds[head] : 0;
}

unsigned TapeEcho::mixId()
{
    registerParameterTables();
    return mixParameterId;
}

unsigned TapeEcho::reverbGainId()
{
    registerParameterTables();
    return reverbGainParameterId;
}

unsigned TapeEcho::tapeStopId()
{
    registerParameterTables();
    return tapeStopParameterId;
}

unsigned TapeEcho::noiseLevelId()
{
    registerParameterTables();
    return noiseLevelParameterId;
}

// The weights of each sounding mode add up to 1 (about 1 for the thirds), so combining heads does
// not raise the loop gain. Mode 12 falls to the default: with silent heads nothing is fed back
// either, and only the input reaches the reverb send.
std::array<float, 3> TapeEcho::headWeights(std::int32_t mode) noexcept
{
    constexpr float third = 0.33333334f;
    switch (mode)
    {
    case 1:
    case 5:
        return {1.0f, 0.0f, 0.0f};
    case 2:
    case 6:
        return {0.0f, 1.0f, 0.0f};
    case 3:
    case 7:
        return {0.0f, 0.0f, 1.0f};
    case 4:
    case 9:
        return {0.0f, 0.5f, 0.5f};
    case 8:
        return {0.5f, 0.5f, 0.0f};
    case 10:
        return {0.5f, 0.0f, 0.5f};
    case 11:
        return {third, third, third};
    default:
        return {0.0f, 0.0f, 0.0f};
    }
}

TapeEcho::TapeEcho(const String& name) : BasicProcessingElement(String("TapeEcho"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Tape Echo"));

    using F = ParameterInfo<float>;
    auto* delay1 = new F(*this, delayId(0), ParameterGetter<float>(this, &getDelay<0>),
                         ParameterSetter<float>(this, &setDelay<0>));
    auto* delay2 = new F(*this, delayId(1), ParameterGetter<float>(this, &getDelay<1>),
                         ParameterSetter<float>(this, &setDelay<1>));
    auto* delay3 = new F(*this, delayId(2), ParameterGetter<float>(this, &getDelay<2>),
                         ParameterSetter<float>(this, &setDelay<2>));
    // Kept besides the registration below because setSynced converts the three delays through
    // these objects.
    delayInfos = {delay1, delay2, delay3};
    std::vector<ParameterInfo<float>*> floats{
        new F(*this, speedId(), ParameterGetter<float>(this, &statefields::get<State, float, &State::speed>),
              ParameterSetter<float>(this, &setAndInvalidate<&State::speed>)),
        new F(*this, feedbackId(), ParameterGetter<float>(this, &statefields::get<State, float, &State::feedback>),
              ParameterSetter<float>(this, &setAndInvalidate<&State::feedback>)),
        bindStateField<State, float, &State::bass>(*this, bassId()),
        bindStateField<State, float, &State::treble>(*this, trebleId()),
        delay1,
        delay2,
        delay3,
        bindStateField<State, float, &State::mix>(*this, mixId()),
        bindStateField<State, float, &State::reverbGain>(*this, reverbGainId()),
        bindStateField<State, float, &State::noiseLevel>(*this, noiseLevelId()),
    };
    std::vector<ParameterInfo<int>*> ints{bindStateField<State, std::int32_t, &State::mode>(*this, modeId())};
    std::vector<ParameterInfo<bool>*> bools{
        bindStateField<State, bool, &State::tapeStop>(*this, tapeStopId()),
        new ParameterInfo<bool>(*this, ProcessingElement::syncToHostId(),
                                {this, +[](void* c, const ParameterOwner&)
                                 { return static_cast<TapeEcho*>(c)->isSynced(); }},
                                {this, +[](void* c, bool v) { static_cast<TapeEcho*>(c)->setSynced(v); }}),
    };
    registerParameters(String("TapeEcho"), &floats, &bools, &ints, nullptr);
    // The position in this list is the local index that toParameterId translates, so reordering it
    // changes which parameter an index means.
    aliases = {speedId(),    feedbackId(), modeId(), bassId(),         trebleId(),   delayId(0),
               delayId(1),   delayId(2),   mixId(),  reverbGainId(),   tapeStopId(), noiseLevelId()};
}

void TapeEcho::retire(std::shared_ptr<ConvolutionEngine> engine)
{
    // Those only this list holds are no voice's any more.
    std::erase_if(retired, [](const std::shared_ptr<ConvolutionEngine>& e) { return e.use_count() == 1; });
    // The count of 2 is the convolver's own reference and this argument. With one voice holding
    // the engine it is 3, and the engine is kept until a later call finds the list as its only
    // holder.
    if (engine && engine.use_count() > 2)
        retired.push_back(std::move(engine));
}

TapeEcho::~TapeEcho()
{
    emitDestroyed();
}

unsigned TapeEcho::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

void TapeEcho::setSynced(bool on)
{
    // Without this return a repeated call would convert values that are already in the wanted
    // unit.
    if (on == isSynced())
        return;
    // Stored before the changes are queued, because placeHeads reads the flag to decide whether
    // the new values are beats or seconds.
    syncFlag.store(on, std::memory_order_release);
    const float tempo = getLastTempo();
    for (ParameterInfo<float>* info : delayInfos)
    {
        const float value = info->getValue(*this);
        const float converted =
            on ? snapBeatsToSyncValue(value, tempo) : clampDelay(secondsPerMinute / tempo * value);
        // Queued like any other change, so that the rendering State takes the converted value
        // and re-lays its heads from it on the audio thread.
        info->change(*this, converted, true);
    }
}

// Counts the frames until the repeats have fallen to 1e-5 of their level, plus one second. Returns
// -1 when there is no prepared shared state, when feedback is 1 or more, or when the result is not
// a number or does not fit.
std::int32_t TapeEcho::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s == nullptr || !isPrepared() || !(s->feedback < 1.0f))
        return -1;
    const double rate = s->getSampleRate();
    const double longest = std::max({s->delays[0], s->delays[1], s->delays[2]});
    // Feedback 0.5 needs 5 / 0.301, about 16.6 passes; at a longest delay of 0.487 s that is about
    // 8.1 s. Feedback 0 makes the logarithm minus infinity and the term 0, leaving the one second.
    // A negative feedback gives not-a-number and so -1.
    const double repeats = std::trunc(-5.0 * longest * rate / std::log10(static_cast<double>(s->feedback)));
    const double tail = std::trunc(rate + repeats);
    return tail >= 0.0 && tail < 2147483647.0 ? static_cast<std::int32_t>(tail) : -1;
}

void TapeEcho::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                       bool&)
{
    State& s = static_cast<State&>(state);
    const std::size_t channelCount = getChannelCount();
    if (channels == nullptr || frames == 0 || channelCount == 0 || !s.hasTape())
        return;

    const float tempo = context.transport.tempo;
    if (tempo != getLastTempo())
    {
        // Stored first, since layHeads reads the tempo back from the element.
        lastTempo.store(tempo, std::memory_order_release);
        if (isSynced())
            s.layHeads();
    }

    const float rate = s.getSampleRate();
    s.tone.set({s.bass, 0.0f, s.treble, 100.0f / rate, 5000.0f / rate});
    // Both follow the Speed control and not the gliding speed, so a tape stop does not slow the
    // modulators. At speed 2 the factors give 3.4 and 18.8.
    s.wow.setFrequency(1.7f * s.speed);
    s.flutter.setFrequency(9.4f * s.speed);
    const float smoothed = s.speedSmoother.state;
    // From speed 1 upwards the argument stays at 0.5; below that the recording gets duller, for
    // example 0.2 at speed 0.4. It is worked out once per block from the speed reached at the end
    // of the last one.
    s.recordLowPass.setCoefficient(
        static_cast<float>(onePoleCoefficient(static_cast<double>(std::min(0.5f * smoothed, 0.5f)))));

    ScratchArena& arena = context.getRenderArena();
    // Gives the three scratch buffers back to the arena when process returns. If one cannot be
    // allocated, the bus passes through unchanged.
    ScopedArenaMark mark(arena);
    auto* mono = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    auto* echo = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    auto* send = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    if (mono == nullptr || echo == nullptr || send == nullptr)
        return;
    if (channelCount < 2)
        vecCopy(frames, channels[0], mono);
    else
    {
        vecCopy(frames, channels[0], mono);
        for (std::size_t c = 1; c < channelCount; ++c)
            vecAdd(frames, channels[c], mono);
        // Two channels are scaled by 0.7071: unrelated signals keep their average power in the
        // sum, while identical ones come out 1.414 times as large.
        vecScale(frames, mono, 1.0f / std::sqrt(static_cast<float>(channelCount)));
    }

    const std::array<float, 3> weights = headWeights(s.mode);
    // NaN fails the comparison and takes the floor too.
    const double noise = s.noiseLevel > 1e-10f ? static_cast<double>(s.noiseLevel) : 1e-10;
    // A speed that is not a number (or beyond any reason) would send the heads off the tape.
    float target = s.tapeStop ? 0.0f : s.speed;
    // The floor of 0 also keeps the tape from being driven backwards, which the erase and record
    // loops below depend on.
    target = target > 0.0f ? std::min(target, 8.0f) : 0.0f;

    float* tape = s.tape.data();
    const auto n = static_cast<std::int32_t>(s.tape.size());
    const auto length = static_cast<float>(n);
    // The filter steps are written out in the loop: each moves its state towards the input by 1
    // minus the coefficient. The states are used by reference, so they carry over to the next
    // block.
    const float smoothing = 1.0f - s.speedSmoother.coefficient;
    const float c5000 = 1.0f - s.lowPass5000.coefficient;
    const float c14000 = 1.0f - s.lowPass14000.coefficient;
    const float c400 = 1.0f - s.lowPass400.coefficient;
    const float cRecord = 1.0f - s.recordLowPass.coefficient;
    const float feedback = s.feedback;
    // Takes off one tape length at most, which is enough because callers pass at most one slot
    // past the end.
    auto wrapIndex = [n](std::int32_t i) { return i >= n ? i - n : i; };
    auto slotOf = [n](float p)
    {
        const auto k = static_cast<std::int32_t>(std::floor(p));
        return k < 0 ? 0 : (k >= n ? n - 1 : k);
    };

    for (unsigned i = 0; i < frames; ++i)
    {
        // Input with hiss, wobbled by wow and flutter.
        const auto hiss = static_cast<float>(drawUniform(s.random, -noise, noise));
        const float w = s.wow.next();
        const float f = s.flutter.next();
        const float in = (mono[i] + hiss) * (1.0f + 0.004f * w + 0.001f * f);

        // Tape speed.
        float& speed = s.speedSmoother.state;
        speed = speed + (target - speed) * smoothing;
        const auto jitter = static_cast<float>(drawUniform(s.random, -0.1, 0.1));
        // The three deviations are scaled together: with both modulators at 1 and a jitter of 0.1,
        // speed 2 becomes 2 * 1.0055 = 2.011 slots per frame. At speed 0 they vanish and the heads
        // stand still.
        const float tapeRate = speed * (1.0f + 0.005f * (jitter + 0.44444444f * w + 0.5555556f * f));
        s.currentRate = tapeRate;

        // Playback heads.
        float played[3];
        for (std::size_t h = 0; h < 3; ++h)
        {
            float& p = s.heads[h];
            const std::int32_t k = slotOf(p);
            const float a = s.tapeAt(k);
            // Linear interpolation between neighbouring slots: at position 10.25 it takes three
            // quarters of slot 10 and one quarter of slot 11.
            played[h] = a + (s.tapeAt(wrapIndex(k + 1)) - a) * (p - static_cast<float>(k));
            p += tapeRate;
            if (p >= length)
                p -= length;
        }

        // Erase head.
        {
            const std::int32_t end = wrapIndex(slotOf(s.erasePosition) + 1);
            // Visits each slot entered since the last frame: about two at speed 2, none while the
            // tape rests. The loop ends only on reaching end, so a head that moved back by one
            // slot would sweep nearly the whole ring.
            for (std::int32_t k = wrapIndex(s.eraseIndex + 1); k != end; k = wrapIndex(k + 1))
            {
                tape[k] = 0.0f;
                s.eraseIndex = k;
                if (!s.tapeWhole && ++s.cleanCount >= n)
                    s.tapeWhole = true;
            }
            s.erasePosition += tapeRate;
            if (s.erasePosition >= length)
                s.erasePosition -= length;
        }

        // Echo path.
        const float x = weights[0] * played[0] + weights[1] * played[1] + weights[2] * played[2];
        float& s1 = s.lowPass5000.state;
        float& s2 = s.lowPass14000.state;
        float& s3 = s.lowPass400.state;
        s1 = s1 + (x - s1) * c5000;
        s2 = s2 + (s1 - s2) * c14000;
        s3 = s3 + (s2 - s3) * c400;
        // Subtracting the 400 Hz low-pass from its own input leaves the part above it, which thins
        // the lows with each repeat.
        float e = s2 - s3;
        s.deEmphasis.process(&e, 1);
        echo[i] = e;

        // Record path. An input that is not finite is not put on the tape: it would stay in the
        // emphasis history and on the tape for good.
        float u = e * feedback + in;
        if (!std::isfinite(u))
            u = 0.0f;
        s.preEmphasis.process(&u, 1);
        // Bounds what is recorded to between -1 and 1, so that feedback above 1 saturates instead
        // of growing without limit.
        u = std::tanh(u);
        float& v = s.recordLowPass.state;
        v = v + (u - v) * cRecord;

        // Record head: the slots it crossed take the value interpolated between frames.
        {
            const std::int32_t end = wrapIndex(slotOf(s.recordPosition) + 1);
            for (std::int32_t k = wrapIndex(s.recordIndex + 1); k != end; k = wrapIndex(k + 1))
            {
                float distance = s.recordPosition - static_cast<float>(k);
                if (distance < 0.0f)
                    distance += length;
                // With a tape rate of 2 and the head at 100.5, slot 100 is 0.5 behind and gets t =
                // 0.75, slot 99 is 1.5 behind and gets 0.25.
                float t = 1.0f - distance / tapeRate;
                // The position was advanced by the previous frame's rate while the division uses
                // this one's, so t can fall outside 0 to 1; a rate of 0 can even give
                // not-a-number, which becomes 0.
                t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
                // Adds to the slot instead of replacing it, so the result is right only because
                // the erase head, running ahead, has already zeroed it.
                tape[k] += (1.0f - t) * s.previousRecorded + t * v;
                s.recordIndex = k;
            }
            s.previousRecorded = v;
            s.recordPosition += tapeRate;
            if (s.recordPosition >= length)
                s.recordPosition -= length;
        }
    }

    // Applied after the loop, outside the feedback path, so a repeat gets the bass and treble
    // curve once and not again on each pass.
    s.tone.process(echo, frames);

    // Equal-power mix: the squares of dry and wet add up to 1, so 0.5 gives 0.7071 for both. A mix
    // that is not a number counts as 0 and leaves the signal dry.
    const float mix = s.mix > 0.0f ? std::min(s.mix, 1.0f) : 0.0f;
    const float dry = std::sqrt(1.0f - mix);
    const float wet = std::sqrt(mix);
    if (modeHasReverb(s.mode))
    {
        // The send carries the input as well as the echo, so the reverb sounds even in mode 12,
        // where the echo is silent.
        vecCopy(frames, mono, send);
        vecAdd(frames, echo, send);
        // The same for the convolution's history.
        for (unsigned i = 0; i < frames; ++i)
            if (!std::isfinite(send[i]))
                send[i] = 0.0f;
        float* io[] = {send};
        const float* in[] = {send};
        // Only a render clone has an arena, and it uses its own run; a State without one uses its
        // own convolver. Input and output are the same buffer.
        if (s.arena == nullptr)
            s.reverb.process(io, in, frames);
        else if (s.voiceReverb.run)
            s.voiceReverb.run->process(io, in, frames);
        // The reverb follows the mix too: at mix 0.5 and full reverb gain the send is scaled by
        // about 0.21.
        const float sendGain = 0.3f * wet * s.reverbGain;
        for (std::size_t c = 0; c < channelCount; ++c)
        {
            float* out = channels[c];
            for (unsigned i = 0; i < frames; ++i)
                out[i] = out[i] * dry + echo[i] * wet + send[i] * sendGain;
        }
    }
    else
    {
        for (std::size_t c = 0; c < channelCount; ++c)
        {
            float* out = channels[c];
            for (unsigned i = 0; i < frames; ++i)
                out[i] = out[i] * dry + echo[i] * wet;
        }
    }
}

} // namespace zeq
