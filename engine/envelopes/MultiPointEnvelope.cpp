/*
 * Plays an envelope defined by a list of points, each holding the time, target level and curve of
 * the segment leading to it. Edits go to a prototype state under the tree lock; states that play
 * take over the list at a voice start or at the next render, when a try of that lock succeeds.
 * startVoice picks the first segment, renderControl writes one value per 32 frames and moves from
 * step to step, and endVoice jumps to the release step. Remaining frames carry from segment to
 * segment so timing does not drift, and the play position is posted for listeners.
 */
#include "engine/envelopes/MultiPointEnvelope.h"

#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/elements/StateRestart.h"
#include "engine/processing/modulation/SourceParameters.h"
#include "engine/processing/modulation/TriggerModes.h"
#include "engine/synth/Curves.h"
#include "utils/render/EngineEvent.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <typeinfo>

namespace zeq
{

namespace
{

constexpr std::uint32_t maxPoints = MultiPointEnvelopeState::maxPoints;

// The editor changes the prototype's points under the tree lock while the audio thread reads single
// values through the parameter getters without it (a voice start seeds its modulation from them):
// those fields move as relaxed atomics, so a reader sees an old or a new value, never a torn one.
template <typename T> T loadField(const T& field) noexcept
{
    // atomic_ref needs a non-const object, hence the cast; the field is only read through it.
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <typename T> void storeField(T& field, T value) noexcept
{
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

EnvelopePoint loadPoint(const EnvelopePoint& p) noexcept
{
    // Three separate loads: each value is whole, but the three belong together for certain only
    // while the tree lock is held.
    return {loadField(p.time), loadField(p.level), loadField(p.curve)};
}

void storePoint(EnvelopePoint& p, const EnvelopePoint& v) noexcept
{
    storeField(p.time, v.time);
    storeField(p.level, v.level);
    storeField(p.curve, v.curve);
}
// Single-precision constants of the beat conversions.
constexpr float sixty = 59.999996f;
constexpr float oneSixtieth = 0.016666668f;

// The registry ids of the envelope parameters, shared by all instances and filled by
// registerEnvelopeTable.
struct EnvelopeTable
{
    unsigned velocityAmount, velocitySens, retrigger, numSteps, speed, smooth, bipolar, noteOffRetrigger;
    unsigned stepTime[maxPoints], stepLevel[maxPoints], stepCurve[maxPoints];
};

// Zeroed at compile time, so no later static initialiser can wipe ids that an earlier one has
// already registered.
constinit EnvelopeTable envelopeParameters{};

// Describes one field of one point, named by prefix and index, such as "StepTime0".
ParameterDescription<float> pointDescription(const char* prefix, unsigned index, float maximum, float low,
                                             ParameterUnit unit, boost::shared_ptr<ParameterMapper> mapper)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%u", prefix, index);
    ParameterDescription<float> d(String(name), 0.0f, ParameterRange<float>{low, maximum}, unit,
                                  unit == SyncSeconds ? 6 : 0, std::move(mapper));
    // Single points are not saved as parameters; an element that needs to keep them writes the
    // list itself, as MultiEnvelope does with its steps.
    std::uint8_t flags = static_cast<std::uint8_t>((d.flags & ~Saved) | Undocumented);
    // Points 0 to 5 stay open to modulation; later ones lose that flag.
    if (index > 5)
        flags = static_cast<std::uint8_t>(flags & ~Modulable);
    d.flags = flags;
    return d;
}

void registerEnvelopeTable()
{
    EnvelopeTable& t = envelopeParameters;
    ParameterRegistry& registry = ParameterRegistry::instance();

    ParameterDescription<float> amount =
        sourceFloat("VelocityAmount", "Velocity Amount", 0.0f, {0.0f, 1.0f}, NormalizedPercent);
    amount.flags = static_cast<std::uint8_t>(amount.flags & ~Modulable);
    amount.formatter = [](const ParameterOwner*, float v) { return MultiPointEnvelope::velocityAmountText(v); };
    t.velocityAmount = registry.registerFloat(amount);

    ParameterDescription<float> sens =
        sourceFloat("VelocitySens", "Velocity Sensitivity", 0.75f, {-1.0f, 1.0f}, NormalizedPercent);
    sens.flags = static_cast<std::uint8_t>(sens.flags & ~Modulable);
    t.velocitySens = registry.registerFloat(sens);

    t.retrigger = registerTriggerModeList("Retrigger", 3);

    ParameterDescription<int> steps(String("NumSteps"), 1, ParameterRange<int>{1, 128}, NoUnit, 0, false, true);
    steps.flags = static_cast<std::uint8_t>(steps.flags | Undocumented);
    t.numSteps = registry.registerInt(steps);

    const ParameterRange<float> seconds{0.0f, 20.0f};
    // One mapper object is shared by the time parameters of all points and used in each of their
    // three mapper slots.
    const auto timeMapper = boost::make_shared<CurveMapper>(0.9f, seconds);
    for (unsigned i = 0; i < maxPoints; ++i)
    {
        ParameterDescription<float> time = pointDescription("StepTime", i, 20.0f, 0.0f, SyncSeconds, timeMapper);
        time.secondaryMapper = timeMapper;
        time.controlMapper = timeMapper;
        t.stepTime[i] = registry.registerFloat(time);
    }
    for (unsigned i = 0; i < maxPoints; ++i)
        t.stepLevel[i] = registry.registerFloat(pointDescription("StepLevel", i, 1.0f, 0.0f, NoUnit, {}));
    for (unsigned i = 0; i < maxPoints; ++i)
        t.stepCurve[i] = registry.registerFloat(pointDescription("StepCurve", i, 1.0f, -1.0f, NoUnit, {}));

    const ParameterRange<float> speedRange{0.1f, 10.0f};
    t.speed = registry.registerFloat(
        sourceFloat("Speed", nullptr, 1.0f, speedRange, NoUnit, boost::make_shared<CurveMapper>(0.5f, 1.0f, speedRange)));
    ParameterDescription<float> smooth = sourceFloat("Smooth", nullptr, 0.0f, {0.0f, 1.0f}, Seconds);
    smooth.secondaryMapper = boost::make_shared<CurveMapper>(0.5f, 0.1f, ParameterRange<float>{0.0f, 1.0f});
    t.smooth = registry.registerFloat(smooth);

    ParameterDescription<bool> bipolar(String("Bipolar"), false, false, true);
    bipolar.flags = static_cast<std::uint8_t>(bipolar.flags | Immediate);
    t.bipolar = registry.registerBool(bipolar);
    ParameterDescription<bool> offRetrigger(String("NoteOffRetrigger"), false, false, true);
    offRetrigger.displayName = String("Note Off Retrigger");
    t.noteOffRetrigger = registry.registerBool(offRetrigger);
}

const EnvelopeTable& envelopeTable()
{
    // Makes sure the ids are filled before they are read, so the id getters also work during
    // static initialisation. It runs on each lookup.
    registerParameterTables();
    return envelopeParameters;
}

MultiPointEnvelope& self(void* c)
{
    return *static_cast<MultiPointEnvelope*>(c);
}

MultiPointEnvelopeState& st(ElementState& s)
{
    // An unchecked downcast: the state must be one that this class or a subclass created.
    return static_cast<MultiPointEnvelopeState&>(s);
}

const MultiPointEnvelopeState& st(const ElementState& s)
{
    return static_cast<const MultiPointEnvelopeState&>(s);
}

// A lock held for a scope; a try that failed holds nothing.
class ScopedTreeLock
{
public:
    explicit ScopedTreeLock(CriticalSection& l) : lock(l), held(true) { lock.enter(); }
    // When not merely trying, the comma expression enters the lock, waiting if needed, and then
    // records it as held.
    ScopedTreeLock(CriticalSection& l, bool tryOnly) : lock(l), held(tryOnly ? l.tryEnter() : (l.enter(), true)) {}
    ~ScopedTreeLock()
    {
        // Leaving a lock that was not obtained would break its owner's hold, so a failed try exits
        // nothing.
        if (held)
            lock.exit();
    }
    ScopedTreeLock(const ScopedTreeLock&) = delete;
    ScopedTreeLock& operator=(const ScopedTreeLock&) = delete;
    bool isHeld() const noexcept { return held; }

private:
    CriticalSection& lock;
    bool held;
};

// y(n) after h frames of the segment's own formula, without touching it.
double valueAfter(const CurveSegment& g, double h)
{
    if (g.constant != 0)
        return g.end;
    // The linear case is kept apart because the formula below divides by 1 - ratio, which is zero
    // for a ratio of 1.
    if (g.skew == 0.5)
        return g.current + h * g.step;
    // Closed form of repeating y = y * ratio + step h times. From 0 with step 0.1 and ratio 0.9,
    // two steps give 0.1 * (1 - 0.81) / 0.1 = 0.19, the same as 0.1 and then 0.19 by iteration.
    const double rp = std::pow(g.ratio, h);
    return g.current * rp + g.step * (1.0 - rp) / (1.0 - g.ratio);
}

// Begins a fresh segment from a value to a target over the given frames. It is used for new steps
// and also for the rest of a running one after an edit.
void restartSegment(CurveSegment& g, double from, double target, float curve, double frames)
{
    // The cap keeps the conversion within 32 bits, since converting a larger double is undefined.
    // Zero, negative and NaN lengths become 0.
    const std::uint32_t len = frames > 0.0 ? static_cast<std::uint32_t>(std::min(frames, 4294967295.0)) : 0u;
    g.length = len;
    g.remaining = len;
    g.interval = 32;
    // Without any frames to travel, the segment begins at its target, which makes it a jump.
    g.start = len == 0 ? target : from;
    g.current = g.start;
    g.end = target;
    // Curve 0 gives skew 0.5, a straight line; curve 1 gives 0 and curve -1 gives 1. Equal ends
    // also use the straight line, as there is nothing to bend.
    g.skew = g.start == target ? 0.5 : (1.0 - static_cast<double>(curve)) * 0.5;
    g.constant = 0;
    // Called last, when length, ends and skew are in place.
    g.prepare();
}

} // namespace

ZEQ_PARAMETER_TABLE(MultiPointEnvelope, &registerEnvelopeTable);

unsigned MultiPointEnvelope::velocityAmountId() { return envelopeTable().velocityAmount; }
unsigned MultiPointEnvelope::velocitySensId() { return envelopeTable().velocitySens; }
unsigned MultiPointEnvelope::retriggerId() { return envelopeTable().retrigger; }
unsigned MultiPointEnvelope::numStepsId() { return envelopeTable().numSteps; }
// An index beyond the capacity gives id 0 instead of reading past the table.
unsigned MultiPointEnvelope::stepTimeId(unsigned i) { return i < maxPoints ? envelopeTable().stepTime[i] : 0u; }
unsigned MultiPointEnvelope::stepLevelId(unsigned i) { return i < maxPoints ? envelopeTable().stepLevel[i] : 0u; }
unsigned MultiPointEnvelope::stepCurveId(unsigned i) { return i < maxPoints ? envelopeTable().stepCurve[i] : 0u; }
unsigned MultiPointEnvelope::speedId() { return envelopeTable().speed; }
unsigned MultiPointEnvelope::smoothId() { return envelopeTable().smooth; }
unsigned MultiPointEnvelope::bipolarId() { return envelopeTable().bipolar; }
unsigned MultiPointEnvelope::noteOffRetriggerId() { return envelopeTable().noteOffRetrigger; }

String MultiPointEnvelope::velocityAmountText(float amount)
{
    // The drop in decibels from full velocity to the lowest gain: 0.5 is shown as "50.0% (6.0dB)".
    // The floor of 1e-20 keeps the logarithm finite at an amount of 1, which reads 400 dB.
    double range = -20.0 * std::log10(std::max(1.0 - static_cast<double>(amount), 1e-20));
    if (range == 0.0)
        range = 0.0; // never shown as a negative zero
    return String("%1% (%2dB)").arg(String::numberDouble(static_cast<double>(amount) * 100.0, 1, 'f'))
        .arg(String::numberDouble(range, 1, 'f'));
}

float MultiPointEnvelope::velocityGainFor(float velocity, float amount, float sensitivity)
{
    // The amount blends between a fixed gain of 1 and the curved velocity. With amount 0.5 and a
    // curve value of 0.2 the gain is 0.1 + 0.5 = 0.6; with amount 0 the velocity has no effect.
    return applyCurve(velocity / 127.0f, sensitivity, 0.0f, 1.0f) * amount + (1.0f - amount);
}

// ----- state ---------------------------------------------------------------------------------------------

MultiPointEnvelopeState::MultiPointEnvelopeState(Element* owner) noexcept : ControlSignalSourceState(owner) {}

MultiPointEnvelopeState::MultiPointEnvelopeState(const MultiPointEnvelopeState& other) noexcept
    : MultiPointEnvelopeState(other, true)
{
}

// Without points the copy takes just the base and the four scalar settings, for callers that could
// not get the tree lock. The list then follows in startVoice or renderControl, when the counts
// differ.
MultiPointEnvelopeState::MultiPointEnvelopeState(const MultiPointEnvelopeState& other, bool withPoints) noexcept
    : ControlSignalSourceState(other), velocityAmount(other.velocityAmount),
      velocitySensitivity(other.velocitySensitivity), speed(other.speed), smoothTime(other.smoothTime)
{
    if (withPoints)
        takePoints(other);
}

MultiPointEnvelopeState::~MultiPointEnvelopeState()
{
    // The cast gives null for a state without an owner, and also once the owner's own destructor
    // has run and only its base parts remain.
    if (auto* owner = dynamic_cast<MultiPointEnvelope*>(element))
        owner->stateGone(*this);
}

ElementState* MultiPointEnvelopeState::clone(ScratchArena& arena) const
{
    // Placed in the arena's memory, so the arena and not the heap provides the storage.
    return new (arena) MultiPointEnvelopeState(*this);
}

bool MultiPointEnvelopeState::restartable() const
{
    // An exact type match, because a subclass may hold fields that a copy made as this class would
    // leave out.
    return typeid(*this) == typeid(MultiPointEnvelopeState);
}

bool MultiPointEnvelopeState::restartFrom(const ElementState& prototype)
{
    auto* owner = dynamic_cast<MultiPointEnvelope*>(element);
    if (owner == nullptr)
        return false;
    // Tried, not waited for: when the editor holds the tree, the restart goes ahead and is told
    // that the points must not be read.
    ScopedTreeLock lock(owner->getLock(), true);
    return restartAsCopy(*this, prototype, lock.isHeld());
}

// Copies the points in use together with the loop and release indices, so that these refer to the
// list they were set for. The caller holds the tree lock whenever `from` is the prototype.
void MultiPointEnvelopeState::takePoints(const MultiPointEnvelopeState& from) noexcept
{
    pointCount = std::min(from.pointCount, maxPoints);
    std::copy(from.points, from.points + pointCount, points);
    loopOn = from.loopOn;
    loopStart = from.loopStart;
    loopEnd = from.loopEnd;
    releaseOn = from.releaseOn;
    releaseStep = from.releaseStep;
}

// ----- construction ------------------------------------------------------------------------------------

MultiPointEnvelope::MultiPointEnvelope(const String& typeName, const String& elementName)
    : ControlSignalSource(typeName, elementName, Unipolar)
{
    // Two states from the start: the prototype, which takes the edits and is the model for copies,
    // and the shared one.
    auto* proto = new State(this);
    auto* current = new State(this);
    setSourceStates(proto, current);
    positionPost.connect(this, &MultiPointEnvelope::deliverPosition);
    // Matches the Retrigger mode, the one mode for which setTriggerMode keeps the element
    // polyphonic.
    setPolyphonic(true);
    const EnvelopeTable& t = envelopeTable();
    // Each binding pairs a getter with a setter as plain function pointers plus a context. Values
    // kept per state get a null context and work on the state passed in; switches kept on the
    // element get `this`.
    floatInfos.push_back(new ParameterInfo<float>(
        *this, t.velocityAmount, {nullptr, +[](void*, const ElementState& s) { return st(s).velocityAmount; }},
        {nullptr, +[](void*, ElementState& s, float v) { st(s).velocityAmount = v; }}));
    floatInfos.push_back(new ParameterInfo<float>(
        *this, t.velocitySens, {nullptr, +[](void*, const ElementState& s) { return st(s).velocitySensitivity; }},
        {nullptr, +[](void*, ElementState& s, float v) { st(s).velocitySensitivity = v; }}));
    intInfos.push_back(new ParameterInfo<int>(
        *this, t.retrigger, {this, +[](void* c, const ParameterOwner&) { return static_cast<int>(self(c).getTriggerMode()); }},
        {this, +[](void* c, int v) { self(c).setTriggerMode(v); }}));
    boolInfos.push_back(new ParameterInfo<bool>(
        *this, t.noteOffRetrigger, {this, +[](void* c, const ParameterOwner&) { return self(c).getNoteOffRetrigger(); }},
        {this, +[](void* c, bool v) { self(c).setNoteOffRetrigger(v); }}));
}

MultiPointEnvelope::~MultiPointEnvelope() = default;

MultiPointEnvelope::State& MultiPointEnvelope::prototype() const
{
    // Dereferences the pointer unchecked, so the states must have been set. Code that may run
    // without one, such as cloneState, tests the raw pointer first.
    return *static_cast<State*>(getPrototypeState());
}

MultiPointEnvelope::State& MultiPointEnvelope::shared() const
{
    return *static_cast<State*>(getSharedState());
}

void MultiPointEnvelope::bindPointTime(unsigned id, unsigned index)
{
    struct Slot
    {
        MultiPointEnvelope* owner;
        unsigned index;
    };
    (void)sizeof(Slot);
    // The index itself travels in the context pointer, so a binding needs no allocation of its
    // own. The setter finds its envelope through the state's `element`, which must therefore be
    // set.
    floatInfos.push_back(new ParameterInfo<float>(
        *this, id, {reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)),
                    +[](void* c, const ElementState& s) { return pointTime(s, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(c))); }},
        {reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)),
         +[](void* c, ElementState& s, float v)
         {
             auto* owner = static_cast<MultiPointEnvelope*>(s.element);
             owner->setPointTime(s, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(c)), v);
         }}));
}

void MultiPointEnvelope::bindPointLevel(unsigned id, unsigned index)
{
    // Packs the index into the context as the time binding does; the setter goes through
    // setPointLevel so that a playing segment is redirected.
    floatInfos.push_back(new ParameterInfo<float>(
        *this, id, {reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)),
                    +[](void* c, const ElementState& s) { return pointLevel(s, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(c))); }},
        {reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)),
         +[](void* c, ElementState& s, float v)
         {
             auto* owner = static_cast<MultiPointEnvelope*>(s.element);
             owner->setPointLevel(s, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(c)), v);
         }}));
}

void MultiPointEnvelope::bindPointCurve(unsigned id, unsigned index)
{
    // Same packing again; the setter only stores the curve, which the next segment start or
    // restart picks up.
    floatInfos.push_back(new ParameterInfo<float>(
        *this, id, {reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)),
                    +[](void* c, const ElementState& s) { return pointCurve(s, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(c))); }},
        {reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)),
         +[](void* c, ElementState& s, float v)
         {
             auto* owner = static_cast<MultiPointEnvelope*>(s.element);
             owner->setPointCurve(s, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(c)), v);
         }}));
}

void MultiPointEnvelope::bindSpeedAndSmooth()
{
    const EnvelopeTable& t = envelopeTable();
    // Speed goes through setSpeed because the running segment has to be rescaled. Smoothing is
    // simply stored, as the render works out its coefficient anew in each call.
    floatInfos.push_back(new ParameterInfo<float>(
        *this, t.speed, {nullptr, +[](void*, const ElementState& s) { return st(s).speed; }},
        {this, +[](void* c, ElementState& s, float v) { self(c).setSpeed(s, v); }}));
    floatInfos.push_back(new ParameterInfo<float>(
        *this, t.smooth, {nullptr, +[](void*, const ElementState& s) { return st(s).smoothTime; }},
        {nullptr, +[](void*, ElementState& s, float v) { st(s).smoothTime = v; }}));
}

void MultiPointEnvelope::bindBipolarSwitch()
{
    boolInfos.push_back(new ParameterInfo<bool>(
        *this, envelopeTable().bipolar, {this, +[](void* c, const ParameterOwner&) { return self(c).getBipolar(); }},
        {this, +[](void* c, bool v) { self(c).setBipolar(v); }}));
}

void MultiPointEnvelope::bindSyncToHost()
{
    // Calls the virtual setTimesInBeats, so an override such as MultiEnvelope's, with its
    // notifications, runs for parameter changes too.
    boolInfos.push_back(new ParameterInfo<bool>(
        *this, ProcessingElement::syncToHostId(),
        {this, +[](void* c, const ParameterOwner&) { return self(c).getTimesInBeats(); }},
        {this, +[](void* c, bool v) { self(c).setTimesInBeats(v); }}));
}

void MultiPointEnvelope::bindNumSteps()
{
    // Read-only in effect: the setter ignores its value, and the count changes through the point
    // editing methods.
    intInfos.push_back(new ParameterInfo<int>(
        *this, envelopeTable().numSteps,
        {this, +[](void* c, const ParameterOwner&) { return static_cast<int>(self(c).getPointCount()); }},
        {this, +[](void*, int) {}}));
}

// Hands the collected bindings over for registration. A subclass calls it at the end of its
// constructor, after its bind calls, as MultiEnvelope does.
void MultiPointEnvelope::finishBindings(const char* className)
{
    registerParameters(String(className), &floatInfos, &boolInfos, &intInfos, nullptr);
}

// ----- indexed values ----------------------------------------------------------------------------------

float MultiPointEnvelope::pointTime(const ElementState& s, unsigned i)
{
    // The bound check uses the same relaxed loads as the value, since this can run on the audio
    // thread while the editor works. A missing point reads as 0.
    return i < loadField(st(s).pointCount) ? loadField(st(s).points[i].time) : 0.0f;
}
float MultiPointEnvelope::pointLevel(const ElementState& s, unsigned i)
{
    return i < loadField(st(s).pointCount) ? loadField(st(s).points[i].level) : 0.0f;
}
float MultiPointEnvelope::pointCurve(const ElementState& s, unsigned i)
{
    return i < loadField(st(s).pointCount) ? loadField(st(s).points[i].curve) : 0.0f;
}

void MultiPointEnvelope::setPointTime(ElementState& base, unsigned i, float value)
{
    State& s = st(base);
    if (i >= loadField(s.pointCount))
        return;
    storeField(s.points[i].time, value);
    // The prototype is not played, and other steps read their time when they start, so only the
    // current step of a playing state needs redirecting.
    if (isPrepared() && &s != getPrototypeState() && i == s.currentStep)
        retarget(s, i);
}

void MultiPointEnvelope::setPointLevel(ElementState& base, unsigned i, float value)
{
    State& s = st(base);
    if (i >= loadField(s.pointCount))
        return;
    storeField(s.points[i].level, value);
    // A level change bends the running segment from its present value towards the new target,
    // without a jump while frames remain.
    if (isPrepared() && &s != getPrototypeState() && i == s.currentStep)
        retarget(s, i);
}

void MultiPointEnvelope::setPointCurve(ElementState& base, unsigned i, float value)
{
    State& s = st(base);
    if (i < loadField(s.pointCount))
        storeField(s.points[i].curve, value); // takes effect at the next segment start
}

void MultiPointEnvelope::setSpeed(ElementState& base, float value)
{
    State& s = st(base);
    if (!(value > 0.0f))
        value = 0.1f; // a speed of 0 or NaN would make every segment endless
    // Only a state in the middle of a step has a segment to rescale; otherwise storing the speed
    // is enough.
    if (isPrepared() && &s != getPrototypeState() && s.currentStep < s.pointCount)
    {
        // Needs the old speed, so it comes before the assignment. With 1000 frames left, going
        // from speed 1 to speed 2 leaves 500.
        s.remainingFrames *= static_cast<double>(s.speed) / static_cast<double>(value);
        const double left = s.remainingFrames;
        s.speed = value;
        restartSegment(s.segment, s.segment.current, s.points[s.currentStep].level * s.velocityGain,
                       s.points[s.currentStep].curve, left);
        return;
    }
    s.speed = value;
}

// Redirects the current step after its time or level was edited. The segment goes on from its
// present value, so the output stays continuous unless no frames are left.
void MultiPointEnvelope::retarget(State& s, std::uint32_t i)
{
    // From the release step onwards at least 10 ms remain, which is 480 frames at 48 kHz, so an
    // edit there does not end the segment at once.
    const double minimum = s.releaseOn && i >= s.releaseStep ? 0.01 * static_cast<double>(getSampleRate()) : 0.0;
    // A step now 4800 frames long with 1200 already played has 3600 left. If it has become shorter
    // than what was played, the minimum applies, and a minimum of 0 jumps to the target.
    s.remainingFrames = std::max(minimum, static_cast<double>(segmentFrames(s, i)) - s.elapsedFrames);
    restartSegment(s.segment, s.segment.current, s.points[i].level * s.velocityGain, s.points[i].curve,
                   s.remainingFrames);
}

// ----- point editing -----------------------------------------------------------------------------------

bool MultiPointEnvelope::addPoint(float time, float level, float curve)
{
    // Returned to the caller as false when the list is full; loaders use that to stop adding.
    bool added = false;
    {
        ScopedTreeLock lock(getLock());
        // Settles outstanding changes first, so that the edit builds on the prototype's current
        // values.
        applyPendingToPrototype();
        State& p = prototype();
        if (p.pointCount < maxPoints)
        {
            storePoint(p.points[p.pointCount], {time, level, curve});
            storeField(p.pointCount, p.pointCount + 1);
            added = true;
        }
    }
    // Emitted after the scope above has released its lock, so listeners do not run inside it.
    if (added)
        pointsChanged.emit();
    return added;
}

bool MultiPointEnvelope::insertPoint(std::uint32_t index, float time, float level, float curve)
{
    int loopMoves = 0;
    {
        ScopedTreeLock lock(getLock());
        applyPendingToPrototype();
        State& p = prototype();
        // An index equal to the count is allowed and appends.
        if (p.pointCount >= maxPoints || index > p.pointCount)
            return false;
        // Moves points up from the end, so that none is overwritten before it has been copied.
        for (std::uint32_t i = p.pointCount; i > index; --i)
            storePoint(p.points[i], loadPoint(p.points[i - 1]));
        storePoint(p.points[index], {time, level, curve});
        storeField(p.pointCount, p.pointCount + 1);
        // Loop bounds at or after the new point move with their points: a loop from 1 to 3 with an
        // insertion at 2 becomes 1 to 4.
        if (p.loopOn)
        {
            if (p.loopStart >= index)
            {
                ++p.loopStart;
                ++loopMoves;
            }
            if (p.loopEnd >= index)
            {
                ++p.loopEnd;
                ++loopMoves;
            }
        }
        if (p.releaseOn)
        {
            // With a loop the release step is placed directly after the loop's end, wherever it
            // stood before; in the example above it becomes 5.
            if (p.loopOn)
                p.releaseStep = p.loopEnd + 1;
            else if (p.releaseStep >= index)
                ++p.releaseStep;
        }
    }
    // One signal for each bound that moved, sent after the lock has been released.
    for (int i = 0; i < loopMoves; ++i)
        loopChanged.emit();
    pointsChanged.emit();
    return true;
}

void MultiPointEnvelope::removePoint(std::uint32_t index)
{
    int loopMoves = 0;
    {
        ScopedTreeLock lock(getLock());
        applyPendingToPrototype();
        State& p = prototype();
        if (index >= p.pointCount)
            return;
        // Moves points down from the front, the reverse of the insertion, for the same reason.
        for (std::uint32_t i = index; i + 1 < p.pointCount; ++i)
            storePoint(p.points[i], loadPoint(p.points[i + 1]));
        storeField(p.pointCount, p.pointCount - 1);
        if (p.loopOn)
        {
            // A bound on or after the removed point moves down by one but not below 0, where the
            // unsigned index would wrap.
            if (p.loopStart >= index && p.loopStart != 0)
            {
                --p.loopStart;
                ++loopMoves;
            }
            if (p.loopEnd >= index && p.loopEnd != 0)
            {
                --p.loopEnd;
                ++loopMoves;
            }
        }
        if (p.releaseOn && p.releaseStep >= index && p.releaseStep != 0)
            --p.releaseStep;
    }
    for (int i = 0; i < loopMoves; ++i)
        loopChanged.emit();
    pointsChanged.emit();
}

void MultiPointEnvelope::clearPoints()
{
    {
        ScopedTreeLock lock(getLock());
        applyPendingToPrototype();
        // Only the count is reset. Loop and release keep their indices, so a caller that fills the
        // list again has to set them too.
        storeField(prototype().pointCount, 0u);
    }
    pointsChanged.emit();
}

std::uint32_t MultiPointEnvelope::getPointCount() const
{
    return loadField(prototype().pointCount);
}

EnvelopePoint MultiPointEnvelope::getPoint(std::uint32_t index) const
{
    const State& p = prototype();
    // A missing index gives a default point.
    return index < loadField(p.pointCount) ? loadPoint(p.points[index]) : EnvelopePoint{};
}

void MultiPointEnvelope::setLoopStart(std::uint32_t index)
{
    {
        ScopedTreeLock lock(getLock());
        // Setting either bound also switches the loop on. The index is stored unchecked here; the
        // render limits it in the playing state.
        prototype().loopOn = true;
        prototype().loopStart = index;
    }
    loopChanged.emit();
}

void MultiPointEnvelope::setLoopEnd(std::uint32_t index)
{
    {
        ScopedTreeLock lock(getLock());
        prototype().loopOn = true;
        prototype().loopEnd = index;
    }
    loopChanged.emit();
}

void MultiPointEnvelope::disableLoop()
{
    {
        ScopedTreeLock lock(getLock());
        prototype().loopOn = false;
        // The release goes off together with the loop, so a release step that should remain has to
        // be set after this call.
        prototype().releaseOn = false;
    }
    loopChanged.emit();
}

bool MultiPointEnvelope::isLooping() const
{
    return prototype().loopOn;
}

CheckedValue<std::uint32_t> MultiPointEnvelope::getLoopStart() const
{
    const State& p = prototype();
    // The stored index outlives disableLoop, so it is handed out as valid only while the loop is
    // on.
    return p.loopOn ? CheckedValue<std::uint32_t>{p.loopStart, true} : CheckedValue<std::uint32_t>{};
}

CheckedValue<std::uint32_t> MultiPointEnvelope::getLoopEnd() const
{
    const State& p = prototype();
    return p.loopOn ? CheckedValue<std::uint32_t>{p.loopEnd, true} : CheckedValue<std::uint32_t>{};
}

void MultiPointEnvelope::setReleaseStep(std::uint32_t index, bool enabled)
{
    ScopedTreeLock lock(getLock());
    // Stored without a range check and without a signal; startStep ignores an index beyond the
    // list.
    prototype().releaseStep = index;
    prototype().releaseOn = enabled;
}

CheckedValue<std::uint32_t> MultiPointEnvelope::getReleaseStep() const
{
    const State& p = prototype();
    return p.releaseOn ? CheckedValue<std::uint32_t>{p.releaseStep, true} : CheckedValue<std::uint32_t>{};
}

void MultiPointEnvelope::setTimesInBeats(bool on)
{
    // Converting twice would scale the times twice, so an unchanged setting leaves them alone.
    if (on == getTimesInBeats())
        return;
    ScopedTreeLock lock(getLock());
    // Keeps the real length at the tempo last seen by the render. At 120 beats per minute 0.5 s
    // times 2 is 1 beat, and 1 beat times 0.5 is 0.5 s again.
    const float factor = on ? tempo * oneSixtieth : sixty / tempo;
    for (State* s : {&prototype(), &shared()})
        for (std::uint32_t i = 0; i < s->pointCount; ++i)
            storeField(s->points[i].time, s->points[i].time * factor);
    timesInBeats.store(on, std::memory_order_relaxed);
}

void MultiPointEnvelope::setTriggerMode(std::int32_t mode)
{
    // Keeps values from parameters or files within the known modes, from NoRetrigger to Legato.
    mode = std::clamp<std::int32_t>(mode, NoRetrigger, Legato);
    triggerMode.store(mode, std::memory_order_relaxed);
    setPolyphonic(mode == Retrigger);
    if (State* s = static_cast<State*>(getSharedState()))
    {
        // Without retriggering no voice starts the envelope, so the shared state is marked for the
        // render to start it. Clearing the count forgets keys held under the former mode.
        s->needsStart = mode == NoRetrigger;
        s->heldCount = 0;
    }
}

void MultiPointEnvelope::setBipolar(bool on)
{
    // Levels are converted only on a real change, because a repeated call would move them again.
    if (on != getBipolar())
    {
        State& p = prototype();
        for (std::uint32_t i = 0; i < p.pointCount; ++i)
        {
            const float e = loadField(p.points[i].level);
            // Maps 0..1 onto -1..1 and back: 0.75 becomes 0.5, and 0.5 returns to (0.5 + 1) * 0.5
            // = 0.75.
            storeField(p.points[i].level, on ? 2.0f * e - 1.0f : (e + 1.0f) * 0.5f);
            emitParameterChanged(stepLevelId(i));
        }
    }
    bipolar.store(on, std::memory_order_relaxed);
    setPolarity(on ? Bipolar : Unipolar);
}

CheckedValue<double> MultiPointEnvelope::getLastPosition() const noexcept
{
    return lastPosition;
}

void MultiPointEnvelope::postPosition(CheckedValue<double> position) noexcept
{
    // The value is written before the flag, whose release store pairs with the acquire load in
    // deliverPosition: a reader that sees the flag set also sees a value at least as new.
    postedPosition.store(position.value, std::memory_order_relaxed);
    postedValid.store(position.valid, std::memory_order_release);
    positionPost.post(*this, 0u);
}

void MultiPointEnvelope::deliverPosition(const MultiPointEnvelope&, unsigned int)
{
    // Reads whatever was posted last, so several posts before one delivery show the newest
    // position. An invalid one is passed on with value 0.
    CheckedValue<double> position;
    position.valid = postedValid.load(std::memory_order_acquire);
    position.value = position.valid ? postedPosition.load(std::memory_order_relaxed) : 0.0;
    positionChanged.emit(this, position);
}

void MultiPointEnvelope::stateGone(const State&) noexcept
{
    // Forgets the last position, so the next one differs from it and is posted.
    lastPosition.valid = false;
}

// ----- XML -----------------------------------------------------------------------------------------------

ElementState* MultiPointEnvelope::cloneState(ScratchArena& arena)
{
    // Tried without waiting; if the editor has the tree, the clone is made without points and
    // catches up later.
    ScopedTreeLock lock(getLock(), true);
    auto* prototypeState = static_cast<State*>(getPrototypeState());
    if (prototypeState == nullptr)
        return nullptr;
    return new (arena) State(*prototypeState, lock.isHeld());
}

bool MultiPointEnvelope::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    const bool ok = ControlSignalSource::readXml(node, context, version);
    // Sent whether or not reading succeeded, as the contents may have changed in either case.
    reloaded.emit();
    return ok;
}

bool MultiPointEnvelope::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool ok = ControlSignalSource::readAttributes(node, version);
    // For the attribute its presence is enough, whatever its value.
    if (version == -1 || node.Attribute("ShouldFakeTollicReleaseTriggerBug") != nullptr)
        setLegacyReleaseTrigger(true);
    // Set again after reading, because the loaded trigger mode decides whether the render has to
    // start the shared state.
    shared().needsStart = getTriggerMode() == NoRetrigger;
    return ok;
}

void MultiPointEnvelope::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    ControlSignalSource::writeAttributes(node, version);
    if (getLegacyReleaseTrigger())
        node.SetAttribute("ShouldFakeTollicReleaseTriggerBug", "1");
}

// ----- voices --------------------------------------------------------------------------------------------

bool MultiPointEnvelope::wantsVoiceStart(RenderContext&)
{
    // In NoRetrigger mode notes leave the envelope alone: it runs freely, started by renderControl
    // through `needsStart`.
    return getTriggerMode() != NoRetrigger;
}

bool MultiPointEnvelope::wantsVoiceEnd(RenderContext&)
{
    return getTriggerMode() != NoRetrigger;
}

// Turns a point's time into frames. One beat at tempo 120 is 0.5 s; at speed 2 and 48 kHz that
// makes about 12000 frames.
float MultiPointEnvelope::segmentFrames(const State& s, std::uint32_t i) const noexcept
{
    float t = s.points[i].time;
    if (getTimesInBeats())
        t *= sixty / tempo;
    const float rate = getSampleRate() > 0.0f ? getSampleRate() : 44100.0f;
    const float frames = t / s.speed * rate;
    // A time read from a damaged file (negative, NaN, endless) is a jump, or held to a year.
    if (!(frames > 0.0f))
        return 0.0f;
    return std::min(frames, 1.5e12f);
}

void MultiPointEnvelope::startStep(State& s, std::uint32_t i)
{
    // A step the list does not hold starts nothing; the value stays where it is.
    if (i >= s.pointCount)
        return;
    // What the last segment left over is carried on. If a 500-frame segment was rendered as 512
    // frames, the carry is -12, and a following step of 1000 frames begins with 12 elapsed and 988
    // remaining. Callers that want a clean start set the remaining frames to 0 first.
    const double carry = s.remainingFrames;
    s.currentStep = i;
    s.elapsedFrames = carry < 0.0 ? -carry : 0.0;
    s.remainingFrames = static_cast<double>(segmentFrames(s, i)) + carry;
    const double target = static_cast<double>(s.velocityGain) * static_cast<double>(s.points[i].level);
    // Less than one frame is no segment to render, so the value moves to the target at once.
    if (s.remainingFrames < 1.0)
        s.segment.current = target;
    // Starts from the present value, not from the previous point's level, so a jump in from
    // anywhere stays continuous.
    restartSegment(s.segment, s.segment.current, target, s.points[i].curve, s.remainingFrames);
    if (s.elapsedFrames > 0.0)
        s.segment.seek(static_cast<int>(std::min(s.elapsedFrames, std::max(s.remainingFrames, 0.0))));
}

void MultiPointEnvelope::startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset)
{
    applyPendingToPrototype();
    const std::int32_t mode = getTriggerMode();
    // The base start makes the voice's state on demand, starts it and shows it.
    ControlSignalSource::startVoice(context, trigger, offset);
    // Fetched after the base start, which may have only just created it.
    State& s = static_cast<State&>(stateIn(context));
    {
        // The points as the editor left them, unless it is changing them right now.
        ScopedTreeLock lock(getLock(), true);
        // A different count means the list was edited, so everything is taken over. With an equal
        // count a shared state refreshes just its loop and release and keeps its point values.
        if (lock.isHeld() && s.pointCount != prototype().pointCount)
            s.takePoints(prototype());
        else if (lock.isHeld() && !isPerVoice())
        {
            const State& p = prototype();
            s.loopOn = p.loopOn;
            s.loopStart = p.loopStart;
            s.loopEnd = p.loopEnd;
            s.releaseOn = p.releaseOn;
            s.releaseStep = p.releaseStep;
        }
    }
    if (mode == Legato)
    {
        // Read before the count is registered, so it tells whether other keys were already down.
        const std::int32_t previous = s.heldCount;
        modulation::registerHeldCount(context, &s.heldCount);
        // Further legato notes are only counted; the envelope goes on from where it is.
        if (previous != 0)
        {
            ++s.heldCount;
            return;
        }
        s.renderedUntil = trigger.time;
    }

    s.smoothedValue = 0.0f;
    s.smoothPeriod = 32;
    s.remainingFrames = 0.0;
    // Outside a voice, or when running freely, full velocity 127 is used, because there is no key
    // whose velocity could count.
    const bool inVoice = context.getVoiceContext() != nullptr && mode != NoRetrigger;
    const float velocity = inVoice ? static_cast<float>(trigger.data2) : 127.0f;
    s.velocityGain = velocityGainFor(velocity, s.velocityAmount, s.velocitySensitivity);
    // Legato starts from the value still sounding; the other modes start from silence.
    if (mode != Legato)
        s.segment.current = 0.0;
    if (s.pointCount == 0)
    {
        // Nothing to play: the value is held and the state is over.
        s.segment.constant = 1;
        s.segment.end = s.segment.current;
        s.finish();
        ++s.heldCount;
        return;
    }
    startStep(s, 0);

    const std::uint32_t count = s.pointCount;
    if (offset == 0 || getNoteOffRetrigger())
    {
        // Passes over steps shorter than a frame, so the first rendered value already belongs to a
        // real segment. With MultiEnvelope's default points, step 0 has no length and step 1, the
        // rise, starts at once.
        if (s.remainingFrames < 1.0 && !(s.loopOn && s.loopEnd < 2))
        {
            // Not beyond the loop's end: whether to repeat or hold there is decided in the render.
            const std::uint32_t stop = s.loopOn ? std::min(s.loopEnd, count - 1) : count - 1;
            std::uint32_t next = 1;
            while (next <= stop && next < count && s.remainingFrames < 1.0)
            {
                startStep(s, next);
                if (next == stop)
                    break;
                ++next;
            }
        }
    }
    else
        advanceBy(s, static_cast<double>(offset) * (getLegacyReleaseTrigger() ? 2.0 : 1.0));
    ++s.heldCount;
}

// Moves a state h frames ahead without output, for notes that start inside a block. With steps of
// 100 and 200 frames, h = 150 uses up the first and lands 50 frames into the second, leaving 150.
void MultiPointEnvelope::advanceBy(State& s, double h)
{
    const bool legacy = getLegacyReleaseTrigger();
    // The bound on rounds ends the walk even if a loop's steps have no whole frame to use up.
    for (int guard = 0; h > 0.0 && guard < 100000; ++guard)
    {
        if (s.stage == ControlSignalSourceState::Finished || s.currentStep >= s.pointCount)
            return;
        const double whole = std::floor(std::max(s.remainingFrames, 0.0));
        const std::uint32_t i = s.currentStep;
        const double target = static_cast<double>(s.points[i].level) * static_cast<double>(s.velocityGain);
        // The target lies inside this segment: find the value there and restart the rest of the
        // way as a segment of its own.
        if (h <= whole)
        {
            double value;
            // The legacy path takes the value from the curve over the fraction played, the other
            // one from the segment's own recurrence.
            if (legacy)
                value = applyCurve(static_cast<float>(h / s.remainingFrames), s.points[i].curve,
                                   static_cast<float>(s.segment.current), static_cast<float>(target));
            else
                value = valueAfter(s.segment, h);
            s.remainingFrames -= h;
            restartSegment(s.segment, value, target, s.points[i].curve, s.remainingFrames);
            s.elapsedFrames = h;
            return;
        }
        h -= whole;
        // The segment is used up, so its value is set to the exact target before moving on.
        s.segment.current = target;
        s.segment.end = target;
        s.segment.constant = 1;
        // In legacy mode loops are ignored and the walk runs through to the last point.
        const bool loops = s.loopOn && !legacy;
        if (loops && i == s.loopStart && i == s.loopEnd)
            return; // a sustain point holds
        s.remainingFrames -= whole;
        std::uint32_t next = i + 1;
        // Goes back to the point after the loop start, because a point's segment is the way
        // towards it: the next travel is from the end's level to point `loopStart + 1`.
        if (loops && i >= s.loopEnd && s.loopStart != s.loopEnd)
            next = s.loopStart + 1;
        if (next >= s.pointCount || (!loops && i >= s.pointCount - 1))
        {
            s.finish();
            return;
        }
        // Drops the fraction left after the whole frames, so it does not count into the next step.
        s.remainingFrames = 0.0;
        startStep(s, next);
    }
}

void MultiPointEnvelope::endVoice(RenderContext& context, const EngineEvent& event)
{
    State& s = static_cast<State&>(stateIn(context));
    // In legato the release waits for the last held key; other modes release with each voice end.
    if (getTriggerMode() != Legato || s.heldCount == 1)
    {
        ControlSignalSource::endVoice(context, event);
        // Without a release step the state is merely marked by the base class and plays on through
        // its list or loop. With note-off retrigger the jump is left out as well.
        if (s.releaseOn && !getNoteOffRetrigger() && s.stage != ControlSignalSourceState::Finished)
        {
            // The interrupted segment's remaining frames must not lengthen the release.
            s.remainingFrames = 0.0;
            startStep(s, s.releaseStep);
        }
    }
    // Stays at 0 for an end without a counted start.
    if (s.heldCount > 0)
        --s.heldCount;
}

// ----- render --------------------------------------------------------------------------------------------

void MultiPointEnvelope::reportEnd(State& s)
{
    // Ends the state; only the one on display may clear the shown position, so other voices
    // finishing do not disturb it.
    s.finish();
    if (s.serial == getDisplayedSerial())
    {
        lastPosition.valid = false;
        postPosition(lastPosition);
    }
}

void MultiPointEnvelope::reportPosition(State& s)
{
    if (s.serial != getDisplayedSerial() || s.stage == ControlSignalSourceState::Finished ||
        s.currentStep >= s.pointCount)
        return;
    const double len = segmentFrames(s, s.currentStep);
    // Step index plus the fraction played: step 2 of 1000 frames with 250 left is 2.75. A step
    // without length shows its index.
    double position = s.currentStep;
    if (len > 0.0)
        position += (len - s.remainingFrames) / len;
    // Rounded to single precision, so changes too small to show there cause no post.
    position = static_cast<double>(static_cast<float>(position));
    if (!lastPosition.valid || lastPosition.value != position)
    {
        lastPosition = {position, true};
        postPosition(lastPosition);
    }
}

// Renders one block at control rate: one value per 32 frames and one more for the boundary at the
// end. When the value stays the same over the whole span, a single value and the `constant` flag
// can stand for it.
void MultiPointEnvelope::renderControl(RenderContext& context, ControlSignalSourceState& base, int frames,
                                       bool wholeSpan)
{
    State& s = static_cast<State&>(base);
    s.wasConstant = s.constant;
    if (frames <= 0)
        return;
    // Kept in the element because segmentFrames and setTimesInBeats convert beats with it; 120
    // stands in when the transport gives none.
    tempo = context.transport.tempo > 0.0f ? context.transport.tempo : 120.0f;
    const float rate = getSampleRate() > 0.0f ? getSampleRate() : context.getSampleRate();

    // A changed point list reaches the state only when the editor is not holding the tree.
    bool pointsChanged = false;
    if (&s != getPrototypeState())
    {
        // Tried only, so rendering does not wait for the editor; a missed change is found again in
        // the next block, as the counts still differ.
        ScopedTreeLock lock(getLock(), true);
        if (lock.isHeld() && s.pointCount != prototype().pointCount)
        {
            s.takePoints(prototype());
            pointsChanged = true;
        }
    }
    if (s.needsStart)
    {
        EngineEvent note;
        note.type = 144;
        note.data1 = 64;
        note.data2 = 127;
        startVoice(context, note, 0u);
        s.needsStart = false;
        s.heldCount = 0;
        // A state started just now plays the new points from their start: nothing to correct.
        pointsChanged = false;
    }
    const std::uint32_t count = s.pointCount;
    if (pointsChanged)
    {
        // A state not yet released that now stands at or after the release step goes back to the
        // loop. With no frames remaining, the step loop below moves on from there at once.
        if (s.loopOn && s.stage != ControlSignalSourceState::Ended && s.currentStep >= s.releaseStep)
        {
            s.remainingFrames = 0.0;
            s.currentStep = s.loopStart == s.loopEnd ? s.loopStart : s.loopStart + 1;
        }
        if (count == 0 || s.currentStep >= count - 1)
            reportEnd(s);
    }

    // A loop point beyond the list is taken as its last point.
    if (count > 0)
    {
        s.loopStart = std::min(s.loopStart, count - 1);
        s.loopEnd = std::min(s.loopEnd, count - 1);
    }

    s.constant = 0;
    float* out = valueAt(s, context);
    const float gain = s.velocityGain;
    const bool bipolarOut = getBipolar();
    // Limits values to the velocity gain, from 0 upwards or symmetrically around 0 when bipolar.
    const auto clampOut = [&](double v)
    { return static_cast<float>(std::clamp(v, bipolarOut ? -std::fabs(gain) : 0.0, std::fabs(static_cast<double>(gain)))); };
    // `g` counts the frames still to fill and `k` is the next output slot.
    int g = frames;
    int k = 0;
    // Fills the rest with one value. From the start of a whole span the flag and one slot do;
    // otherwise each remaining slot is written with the closing boundary, so 100 frames take 4 + 1
    // values.
    const auto hold = [&](float v)
    {
        if (k == 0 && wholeSpan)
        {
            s.constant = 1;
            out[0] = v;
        }
        else
            std::fill(out + k, out + k + (g + 31) / 32 + 1, v);
    };

    bool done = false;
    for (int guard = 0; g > 0 && !done; ++guard)
    {
        // A change of step uses no frames, so the guard stops a chain of steps without length from
        // spinning here.
        if (s.stage == ControlSignalSourceState::Finished || count == 0 || guard > 4 * 128 + 64)
        {
            hold(static_cast<float>(s.segment.current));
            break;
        }
        // A fraction of a frame still counts as a frame, so a step ends once nothing is left of
        // it.
        const double remaining = std::ceil(s.remainingFrames);
        const int m = static_cast<int>(std::min<double>(g, remaining));
        if (m < 1)
        {
            if (count > 1)
                s.currentStep = std::min(s.currentStep, count - 1);
            // Takes the level from the point itself, so rounding in the rendered segment does not
            // build up from step to step.
            const double level = static_cast<double>(gain) * static_cast<double>(s.points[std::min(s.currentStep, count - 1)].level);
            s.segment.current = level;
            std::uint32_t next = s.currentStep + 1;
            const bool released = s.stage == ControlSignalSourceState::Ended;
            // A released state leaves the loop only if there is a release step; without one it
            // goes on looping.
            const bool ignoreLoop = released && s.releaseOn;
            bool ends = false;
            bool sustains = false;
            if (!s.loopOn || ignoreLoop)
                ends = s.currentStep >= count - 1;
            else if (s.currentStep >= s.loopEnd)
            {
                // The length of one pass, from the point after the loop start to the loop end. The
                // start's own segment is not part of it, since a repeat skips it.
                double loopLength = 0.0;
                for (std::uint32_t i = s.loopStart + 1; i <= s.loopEnd && i < count; ++i)
                    loopLength += segmentFrames(s, i);
                if (s.loopStart == s.loopEnd)
                    ends = s.currentStep >= count - 1;
                else if (loopLength >= 1.0)
                    next = s.loopStart + 1;
                // A loop on a single point, or one shorter than a frame, holds its level;
                // repeating it would never use up any frames.
                if (s.currentStep == s.loopEnd && (s.loopStart == s.loopEnd || loopLength < 1.0))
                    sustains = true;
            }
            if (sustains)
            {
                s.segment.end = level;
                s.segment.constant = 1;
                hold(static_cast<float>(level));
                if (s.serial == getDisplayedSerial())
                {
                    // One past the step index, as the held point's segment has been played in
                    // full.
                    const double position = s.currentStep + 1.0;
                    if (!lastPosition.valid || lastPosition.value != position)
                    {
                        lastPosition = {position, true};
                        postPosition(lastPosition);
                    }
                }
                done = true;
                break;
            }
            if (ends || next >= count)
            {
                s.segment.end = level;
                s.segment.constant = 1;
                // Past the last point the final level fills the rest of the block, including the
                // boundary slot.
                std::fill(out + k, out + k + (g + 31) / 32 + 1, clampOut(level));
                reportEnd(s);
                done = true;
                break;
            }
            // Any overshoot is still in the remaining frames and is taken off the new step. The
            // loop then looks at that step before rendering, as it may have no length either.
            startStep(s, next);
            continue;
        }
        // A flat segment covering the whole span needs one value. The counters still advance, so
        // the step ends on time.
        if (s.segment.constant != 0 && k == 0 && wholeSpan && m == g)
        {
            s.constant = 1;
            out[0] = static_cast<float>(s.segment.end);
            s.segment.current = s.segment.end;
            s.remainingFrames -= g;
            s.elapsedFrames += g;
            // Unsigned, so it stops at 0 instead of wrapping.
            s.segment.remaining = s.segment.remaining > static_cast<std::uint32_t>(g) ? s.segment.remaining - static_cast<std::uint32_t>(g) : 0u;
            g = 0;
            break;
        }
        // Segments are rendered in whole 32-frame pieces. With 50 frames remaining and 64 to fill,
        // two pieces use 64, and the 14 too many are carried into the next step.
        const int written = (m + 31) / 32;
        s.segment.render(out + k, static_cast<std::uint32_t>(written) * 32u);
        // The last piece of a block may be shorter than 32, so no more frames are counted than the
        // block has.
        const int consumed = std::min(written * 32, g);
        k += written;
        s.remainingFrames -= consumed;
        s.elapsedFrames += consumed;
        g -= consumed;
        if (g == 0)
        {
            // The value at the next 32-frame boundary: the segment's own current value there.
            out[k] = clampOut(s.segment.current);
        }
    }
    (void)rate;

    // A one-pole smoothing over the finished control values, run after the segments so that it
    // also rounds off jumps.
    if (s.smoothTime > 0.0f)
    {
        const double t = static_cast<double>(s.smoothTime) * static_cast<double>(rate);
        // The per-frame factor at which the distance to the target shrinks to a third within the
        // smoothing time: for 0.1 s at 48 kHz, over 4800 frames.
        s.smoothCoefficient = t > 0.0 ? static_cast<float>(std::pow(1.0 / 3.0, 1.0 / t)) : 0.0f;
        const int values = (frames + 31) / 32;
        // A constant block is spread out again, because the smoothed value may still be moving
        // towards it.
        if (s.constant != 0)
        {
            std::fill(out + 1, out + values + 1, out[0]);
            s.constant = 0;
        }
        float y = s.smoothedValue;
        int left = frames;
        float c = 0.0f;
        for (int i = 0; i < values; ++i)
        {
            if (s.smoothPeriod == 32)
            {
                // Five squarings raise the factor to the power of 32, one full control period,
                // without a call to pow.
                c = s.smoothCoefficient;
                for (int sq = 0; sq < 5; ++sq)
                    c *= c;
            }
            else
                c = std::pow(s.smoothCoefficient, static_cast<float>(s.smoothPeriod));
            // Keeps the share c of the distance: from 0 towards 1 with c = 0.9 the result is 0.1.
            y = (y - out[i]) * c + out[i];
            out[i] = y;
            // The frames covered by this value decide the step to the next one, also across
            // blocks: after a block of 50 frames the next block's first value uses a period of 18.
            s.smoothPeriod = std::min(left, 32);
            left -= 32;
        }
        // The boundary value is smoothed for the output but not stored, since the next block
        // computes that moment again as its first value.
        out[values] = (y - out[values]) * c + out[values];
        s.smoothedValue = y;
    }
    // Reported last, when the step and its remaining frames stand at the end of the block.
    reportPosition(s);
}

} // namespace zeq
