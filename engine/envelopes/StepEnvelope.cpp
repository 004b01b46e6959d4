/*
 * Turns a list of step levels into a control signal with one value per 32 frames plus one for the
 * end of the span. Parameter ids are registered once into a shared table, and the constructor
 * binds them to accessors that reach either the element or a state. Edits store atomics and raise
 * levelsChanged, which the render answers by rebuilding its own spline before it reads it. The
 * render finds a position in steps, from the song or from the state, fills the values, smooths
 * them if needed and then moves the state on. A change of the displayed step is posted from the
 * render and emitted again by deliverStep.
 */
#include "engine/envelopes/StepEnvelope.h"

#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/TempoSync.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/processing/modulation/SourceParameters.h"
#include "engine/processing/modulation/TriggerModes.h"
#include "utils/render/EngineEvent.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"

#include <boost/make_shared.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace zeq
{

namespace
{

struct StepEnvelopeTable
{
    unsigned numSteps, freq, manualTrigger, retrigger, bipolar, interpolationMode, smooth;
    unsigned level[StepEnvelope::maxSteps];
};

// Holds the ids that registration hands out. constinit makes it ready before any dynamic
// initializer runs, so a static object elsewhere can reach it early; until registration every id
// reads 0.
constinit StepEnvelopeTable stepParameters{};

void registerStepEnvelopeTable()
{
    StepEnvelopeTable& t = stepParameters;
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<int> steps(String("NumSteps"), 16, ParameterRange<int>{1, StepEnvelope::maxSteps}, NoUnit,
                                    0, false, true);
    // The step count is a property of the element and not of a state, so modulation per voice has
    // nowhere to go and the flag is cleared.
    steps.flags = static_cast<std::uint8_t>(steps.flags & ~Modulable);
    t.numSteps = r.registerInt(steps);
    for (unsigned i = 0; i < StepEnvelope::maxSteps; ++i)
    {
        const std::string name = "Level" + std::to_string(i);
        ParameterDescription<float> level(String(name.c_str()), 0.0f, ParameterRange<float>{-1.0f, 1.0f}, NoUnit, 0,
                                          {}, false, true);
        // Levels are not saved one by one: writeAttributes packs them into the single Levels
        // attribute. Setting Saved here would store them twice.
        level.flags = static_cast<std::uint8_t>((level.flags & ~(Saved | Modulable)) | Undocumented);
        t.level[i] = r.registerFloat(level);
    }
    // A fresh envelope plays a quarter beat per step: the default says the same, so that a
    // reset to default and a new element agree.
    const ParameterRange<float> rates{0.0f, 20.0f};
    ParameterDescription<float> freq = sourceFloat("Freq", nullptr, 0.25f, rates, SyncHertz);
    freq.secondaryMapper = boost::make_shared<CurveMapper>(0.5f, 1.0f, rates);
    t.freq = r.registerFloat(freq);
    ParameterDescription<float> manual = sourceFloat("ManualTrigger", "Manual Trigger", 0.0f, {0.0f, 1.0f});
    // The trigger is a momentary edge and not a setting, so it stays out of saved data.
    manual.flags = static_cast<std::uint8_t>(manual.flags & ~Saved);
    t.manualTrigger = r.registerFloat(manual);
    t.retrigger = registerSourceList("Retrigger", "Trigger Mode", NoRetrigger, Legato,
                                     [](const ParameterOwner*, int value) { return triggerModeText(value, 3); });
    t.bipolar = registerSourceSwitch("Bipolar", false);
    t.interpolationMode = registerSourceList("InterpolationMode", "Interpolation Mode", StepEnvelope::Hold,
                                             StepEnvelope::Spline,
                                             [](const ParameterOwner*, int value)
                                             {
                                                 return value == 0   ? String("Hold")
                                                        : value == 1 ? String("Spline")
                                                                     : String::number(value);
                                             });
    const ParameterRange<float> unit{0.0f, 1.0f};
    ParameterDescription<float> smooth = sourceFloat("Smooth", nullptr, 0.0f, unit, Seconds);
    smooth.secondaryMapper = boost::make_shared<CurveMapper>(0.5f, 0.1f, unit);
    t.smooth = r.registerFloat(smooth);
}

// Ids must be read through here and not from stepParameters, since the call makes sure that
// registration has run first.
const StepEnvelopeTable& table()
{
    registerParameterTables();
    return stepParameters;
}

StepEnvelope::State& st(ElementState& s)
{
    return static_cast<StepEnvelope::State&>(s);
}

const StepEnvelope::State& st(const ElementState& s)
{
    return static_cast<const StepEnvelope::State&>(s);
}

StepEnvelope& self(void* c)
{
    return *static_cast<StepEnvelope*>(c);
}

// The step of a position, inside 0 .. count - 1 for any position, negative ones included.
unsigned wrapStep(double pos, std::int32_t count) noexcept
{
    // Infinity would turn into NaN in fmod, and converting NaN to unsigned is undefined, so such
    // positions give step 0.
    if (!std::isfinite(pos) || count <= 0)
        return 0;
    // fmod keeps the sign of its first operand. With 16 steps, position 18.4 gives 2, while -0.5
    // floors to -1 and needs the count added to give 15.
    double k = std::fmod(std::floor(pos), static_cast<double>(count));
    if (k < 0.0)
        k += count;
    return std::min(static_cast<unsigned>(k), static_cast<unsigned>(count - 1));
}

// Raises the smoothing factor for one frame to a whole period. The usual period of 32 takes five
// squarings (c^2, c^4, c^8, c^16, c^32) in place of a pow call.
float power(float c, std::int32_t period) noexcept
{
    if (period == 32)
    {
        for (int i = 0; i < 5; ++i)
            c *= c;
        return c;
    }
    return std::pow(c, static_cast<float>(period));
}

constexpr float defaultLevels[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0};

} // namespace

ZEQ_PARAMETER_TABLE(StepEnvelope, &registerStepEnvelopeTable);

unsigned StepEnvelope::numStepsId() { return table().numSteps; }
unsigned StepEnvelope::levelId(unsigned step) { return step < maxSteps ? table().level[step] : 0u; }
unsigned StepEnvelope::freqId() { return table().freq; }
unsigned StepEnvelope::manualTriggerId() { return table().manualTrigger; }
unsigned StepEnvelope::triggerModeId() { return table().retrigger; }
unsigned StepEnvelope::bipolarId() { return table().bipolar; }
unsigned StepEnvelope::interpolationModeId() { return table().interpolationMode; }
unsigned StepEnvelope::smoothId() { return table().smooth; }

// A copy starts with no held notes, since the count belongs to the notes registered on the state
// it was taken from. It keeps stepOwner, so the end of a cloned state also clears the shown step.
StepEnvelope::State::State(const State& other) noexcept
    : ControlSignalSourceState(other), freq(other.freq), position(other.position), smoothTime(other.smoothTime),
      smoothCoefficient(other.smoothCoefficient), smoothedValue(other.smoothedValue),
      smoothPeriod(other.smoothPeriod), heldCount(0), manualTrigger(other.manualTrigger), triggered(other.triggered),
      stepOwner(other.stepOwner)
{
}

// Marks the shown step as unknown, so the next displayed state posts its step even if the number
// is the same as before.
StepEnvelope::State::~State()
{
    if (stepOwner != nullptr)
        stepOwner->lastStep.valid = false;
}

ElementState* StepEnvelope::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

// Gives back the note that startVoice counted. Without it a Legato state would still look held,
// and the next note would not restart the pattern.
void StepEnvelope::State::end(const EngineEvent& event)
{
    ControlSignalSourceState::end(event);
    releaseHeldCount(heldCount);
}

StepEnvelope::StepEnvelope(const String& elementName)
    : ControlSignalSource(String("StepEnvelope"), elementName, Unipolar)
{
    // The first steps hold the default pattern, the rest start at 0.
    constexpr unsigned patternSteps = sizeof(defaultLevels) / sizeof(defaultLevels[0]);
    for (unsigned i = 0; i < maxSteps; ++i)
        levels[i].store(i < patternSteps ? defaultLevels[i] : 0.0f, std::memory_order_relaxed);
    // Both states get the owner link by hand because the State constructor leaves it null; states
    // cloned from them inherit it through the copy constructor.
    auto* proto = new State(this);
    auto* shared = new State(this);
    proto->stepOwner = this;
    shared->stepOwner = this;
    setSourceStates(proto, shared);
    setDisplayType(String("Step Envelope"));
    stepPost.connect(this, &StepEnvelope::deliverStep);
    setPolyphonic(false);
    const StepEnvelopeTable& t = table();
    // The unary plus turns each captureless lambda into a plain function pointer. The element
    // travels as the untyped context, which self() casts back, so the context given here must be a
    // StepEnvelope.
    intInfos.push_back(new ParameterInfo<int>(
        *this, t.numSteps, {this, +[](void* c, const ParameterOwner&) { return self(c).getNumSteps(); }},
        {this, +[](void* c, int v) { self(c).setNumSteps(v); }}));
    for (unsigned i = 0; i < maxSteps; ++i)
    {
        auto* level = new ParameterInfo<float>(
            *this, t.level[i], {this, +[](void* c, unsigned step) { return self(c).getLevel(step); }},
            {this, +[](void* c, unsigned step, float v) { self(c).setLevel(step, v); }});
        // The accessors take the step as an argument, so one pair of functions serves every level
        // and the index says which one is meant.
        level->setIndices(1, static_cast<std::uint16_t>(i));
        floatInfos.push_back(level);
    }
    // The rate lives in the state and not in the element, so states can differ. The accessors need
    // no context and get null; self() must not be used in them.
    floatInfos.push_back(new ParameterInfo<float>(
        *this, t.freq, {nullptr, +[](void*, const ElementState& s) { return st(s).freq; }},
        {nullptr, +[](void*, ElementState& s, float v) { st(s).freq = v; }}));
    floatInfos.push_back(new ParameterInfo<float>(
        *this, t.manualTrigger, {nullptr, +[](void*, const ElementState& s) { return st(s).manualTrigger; }},
        {this, +[](void* c, ElementState& es, float v)
         {
             State& s = st(es);
             // Only a rise through 0.5 fires: 0 to 1 does, while a repeated 1 does not until the
             // value has been at or below 0.5. An element that is not prepared stores the value
             // without restarting.
             const bool rises = v > 0.5f && !(s.manualTrigger > 0.5f);
             s.manualTrigger = v;
             if (rises && self(c).isPrepared())
             {
                 // Takes the state off the song position: songLocked in renderControl turns false,
                 // so even without retriggering the pattern plays on from step 0 by its own
                 // position.
                 s.triggered = true;
                 s.position = 0.0;
                 s.smoothedValue = 0.0f;
                 s.smoothPeriod = 32;
             }
         }}));
    floatInfos.push_back(new ParameterInfo<float>(
        *this, t.smooth, {nullptr, +[](void*, const ElementState& s) { return st(s).smoothTime; }},
        {nullptr, +[](void*, ElementState& s, float v) { st(s).smoothTime = v; }}));
    intInfos.push_back(new ParameterInfo<int>(
        *this, t.retrigger, {this, +[](void* c, const ParameterOwner&) { return self(c).getTriggerMode(); }},
        {this, +[](void* c, int v) { self(c).setTriggerMode(v); }}));
    intInfos.push_back(new ParameterInfo<int>(
        *this, t.interpolationMode,
        {this, +[](void* c, const ParameterOwner&) { return self(c).getInterpolationMode(); }},
        {this, +[](void* c, int v) { self(c).setInterpolationMode(v); }}));
    boolInfos.push_back(new ParameterInfo<bool>(
        *this, t.bipolar, {this, +[](void* c, const ParameterOwner&) { return self(c).isBipolar(); }},
        {this, +[](void* c, bool v) { self(c).setBipolarLevels(v); }}));
    boolInfos.push_back(new ParameterInfo<bool>(
        *this, ProcessingElement::syncToHostId(),
        {this, +[](void* c, const ParameterOwner&) { return self(c).isSyncedToHost(); }},
        {this, +[](void* c, bool v) { self(c).setSyncToHost(v); }}));
    registerParameters(String("StepEnvelope"), &floatInfos, &boolInfos, &intInfos, nullptr);
}

// With the link gone, the destructor of a state skips its write to lastStep, a member that no
// longer exists by the time the base destroys the states.
StepEnvelope::~StepEnvelope()
{
    // The base destroys the states after this object is gone.
    for (ElementState* s : {getPrototypeState(), getSharedState()})
        if (s != nullptr)
            st(*s).stepOwner = nullptr;
}

// The spline joins the last step to the first, so a new count changes its closing segment even
// when no level changes, and the spline has to be rebuilt.
void StepEnvelope::setNumSteps(std::int32_t count) noexcept
{
    numSteps = std::clamp<std::int32_t>(count, 1, maxSteps);
    levelsChanged = true;
}

void StepEnvelope::setLevel(unsigned step, float level) noexcept
{
    if (step >= maxSteps)
        return;
    // The level is stored before the flag is raised. A render that sees the flag therefore also
    // sees the new level; the other order could rebuild from the old one and then miss the edit.
    levels[step] = level;
    levelsChanged = true;
}

// Only Retrigger is polyphonic. The other two modes play from one common state, which is what lets
// Legato count the notes held on it.
void StepEnvelope::setTriggerMode(std::int32_t mode)
{
    triggerMode = std::clamp<std::int32_t>(mode, NoRetrigger, Legato);
    setPolyphonic(triggerMode == Retrigger);
}

void StepEnvelope::setInterpolationMode(std::int32_t mode) noexcept
{
    interpolationMode = std::clamp<std::int32_t>(mode, Hold, Spline);
}

// Freq means beats per step when synchronised and steps per second otherwise, so switching
// converts the number to keep the speed close. The tempo used is the one the last render stored,
// 120 before any render.
void StepEnvelope::setSyncToHost(bool on)
{
    if (on == syncToHost)
        return;
    syncToHost = on;
    State& proto = st(*getPrototypeState());
    float converted = 0.0f;
    if (on)
        converted = snapRateToSyncValue(proto.freq, tempo);
    else
    {
        // At tempo 120 a step of 0.25 beats becomes 120 / 60 / 0.25 = 8 steps per second. A freq
        // of 0 gives infinity, which the clamp brings to 20; only NaN needs its own test, because
        // clamp would let it through.
        converted = tempo / 60.0f / proto.freq;
        converted = std::isnan(converted) ? 0.0f : std::clamp(converted, 0.0f, 20.0f);
    }
    if (ParameterInfo<float>* info = findFloatInfo(freqId()))
        info->setFloatNow(*this, converted);
    notifyParameterChanged(freqId(), false);
}

// Rescales the levels so that the shape stays the same in the new range: 0.75 becomes 0.5 when
// turning bipolar, and (0.5 + 1) * 0.5 gives 0.75 on the way back. Steps beyond the current count
// are converted too, so raising the count later shows them in the right range.
void StepEnvelope::setBipolarLevels(bool on)
{
    if (on != isBipolar())
    {
        for (unsigned i = 0; i < maxSteps; ++i)
        {
            const float was = levels[i].load(std::memory_order_relaxed);
            levels[i].store(on ? 2.0f * was - 1.0f : (was + 1.0f) * 0.5f, std::memory_order_relaxed);
            notifyParameterChanged(levelId(i), false);
        }
        levelsChanged = true;
    }
    setPolarity(on ? Bipolar : Unipolar);
}

void StepEnvelope::computeSpline(std::array<float, maxSteps * 4>& coefficients) const noexcept
{
    // The count is read once, so an edit from another thread cannot change the loop bounds or the
    // wrap halfway through.
    const auto n = static_cast<std::uint32_t>(std::clamp<std::int32_t>(getNumSteps(), 1, maxSteps));
    std::array<float, maxSteps> points{};
    std::array<float, maxSteps> slopes{};
    for (std::uint32_t i = 0; i < n; ++i)
        points[i] = levels[i].load(std::memory_order_relaxed);
    circularDerivative(points.data(), slopes.data(), n);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // The last step runs back into the first, with 16 steps 15 into 0, so the loop point has
        // no jump.
        const std::uint32_t next = (i + 1) % n;
        const float p0 = points[i], m0 = slopes[i], p1 = points[next], m1 = slopes[next];
        float* c = &coefficients[i * 4];
        // Hermite cubic in t from 0 to 1: it equals p0 at 0 and p1 at 1, with slopes m0 and m1.
        // For p0 = 1, p1 = 0 and flat slopes the coefficients are 1, 0, -3, 2, which gives 0.5 at
        // t = 0.5.
        c[0] = p0;
        c[1] = m0;
        c[2] = 3.0f * p1 - 3.0f * p0 - 2.0f * m0 - m1;
        c[3] = 2.0f * p0 - 2.0f * p1 + m0 + m1;
    }
}

void StepEnvelope::rebuildSpline() noexcept
{
    // Cleared first: an edit made while the spline is computed marks it again.
    levelsChanged.store(false);
    computeSpline(splineCoefficients);
}

std::array<float, 4> StepEnvelope::splineOf(unsigned step) const
{
    // Works in a local array because splineCoefficients belongs to the render and may be rewritten
    // at any moment.
    std::array<float, maxSteps * 4> coefficients{};
    computeSpline(coefficients);
    // A step past the end gives the last one: with 16 steps, 20 reads step 15.
    const unsigned i = std::min<unsigned>(step, static_cast<unsigned>(std::max(getNumSteps(), 1) - 1));
    return {coefficients[i * 4], coefficients[i * 4 + 1], coefficients[i * 4 + 2], coefficients[i * 4 + 3]};
}

// Maps six consecutive generic ids to this element's own parameters; an id outside that range
// comes back unchanged.
unsigned StepEnvelope::toParameterId(unsigned index) const
{
    const unsigned first = Element::genericParameterId(0);
    if (first == 0 || index < first || index >= first + 6)
        return index;
    const StepEnvelopeTable& t = table();
    // The order is the mapping: generic id first + 2 means the rate. Moving an entry would
    // redirect ids that callers already use.
    const unsigned ids[6] = {t.retrigger, t.bipolar, t.freq, t.smooth, t.interpolationMode, t.manualTrigger};
    return ids[index - first];
}

// Without retriggering the pattern does not depend on notes, so voice starts and ends are of no
// interest.
bool StepEnvelope::wantsVoiceStart(RenderContext&)
{
    return triggerMode != NoRetrigger;
}

bool StepEnvelope::wantsVoiceEnd(RenderContext&)
{
    return triggerMode != NoRetrigger;
}

// Restarts the pattern for a note, except in Legato while another note is held. There the first
// note finds a count of 0 and restarts; a second finds 1, raises it to 2 and leaves the position
// alone.
void StepEnvelope::startVoice(RenderContext& context, const EngineEvent& trigger, unsigned offset)
{
    ControlSignalSource::startVoice(context, trigger, offset);
    State& s = st(stateIn(context));
    if (triggerMode == Legato)
    {
        const std::int32_t previous = s.heldCount;
        modulation::registerHeldCount(context, &s.heldCount);
        if (previous != 0)
        {
            ++s.heldCount;
            return;
        }
        s.renderedUntil = trigger.time;
    }
    s.smoothPeriod = 32;
    s.position = 0.0;
    // Smoothing starts again from 0, so with a smooth time the first level fades in after a
    // restart.
    s.smoothedValue = 0.0f;
    ++s.heldCount;
}

void StepEnvelope::renderControl(RenderContext& context, ControlSignalSourceState& base, int frames, bool wholeSpan)
{
    State& s = st(base);
    // The flag of the span before is kept before this one overwrites it. An empty span returns
    // without touching constant.
    s.wasConstant = s.constant;
    if (frames <= 0)
        return;
    float* out = valueAt(s, context);
    // One value for each started block of 32 frames and one for the end: 100 frames give 131 / 32
    // + 1 = 5 values.
    const int count = (frames + 31) / 32 + 1;
    // Kept in a member because setSyncToHost converts the rate with it. A transport without a
    // tempo counts as 120.
    tempo = context.transport.tempo > 0.0f ? context.transport.tempo : 120.0f;
    const float sr = getSampleRate() > 0.0f ? getSampleRate() : context.getSampleRate();
    const double stepBeats = syncToHost ? s.freq : tempo / s.freq / 60.0;
    // A step of no length (or no rate) holds the step where it is.
    const bool moves = stepBeats > 0.0 && std::isfinite(stepBeats) && sr > 0.0f;
    // Steps per frame. At tempo 120, 48000 Hz and 0.25 beats per step this is 2 / 48000 / 0.25 =
    // 1/6000, so a step lasts 6000 frames.
    const double perFrame = moves ? (tempo / 60.0) / sr / stepBeats : 0.0;
    const bool songLocked = triggerMode == NoRetrigger && !s.triggered;
    // Song position 10 with 0.25 beats per step gives 40, which wraps to step 8 of 16. A jump of
    // the song is followed at once because nothing is accumulated.
    double pos = songLocked && moves ? context.transport.songPosition / stepBeats : s.position;
    const std::int32_t n = std::clamp<std::int32_t>(getNumSteps(), 1, maxSteps);
    unsigned step = wrapStep(pos, n);
    bool smoothing = false;

    if (getInterpolationMode() == Spline)
    {
        if (levelsChanged.load())
            rebuildSpline();
        const float low = isBipolar() ? -1.0f : 0.0f;
        for (int k = 0; k < count; ++k)
        {
            const float t = static_cast<float>(pos - std::floor(pos));
            const float* c = &splineCoefficients[step * 4];
            // The cubic can overshoot the levels it joins, so the result is held inside the range
            // of the polarity.
            out[k] = std::clamp(((c[3] * t + c[2]) * t + c[1]) * t + c[0], low, 1.0f);
            pos += 32.0 * perFrame;
            step = wrapStep(pos, n);
        }
        s.constant = 0;
        // The smoothing pass also runs with a smooth time of 0. The coefficient is then 0 and the
        // values pass unchanged, but smoothedValue keeps following them.
        smoothing = true;
    }
    else
    {
        // Frames until the next step begins. At position 2.25 with 0.25 beats per step, tempo 120
        // and 48000 Hz, 0.75 of a step is left, or 4500 frames. A pattern that stands still gets a
        // number no span can reach.
        const double left = moves ? (std::floor(pos) + 1.0 - pos) * stepBeats * 60.0 / tempo * sr : 1e300;
        // If the whole span stays inside one step and nothing is smoothed, a single value marked
        // constant is enough.
        if (!(s.smoothTime > 0.0f) && wholeSpan && left >= frames)
        {
            s.constant = 1;
            out[0] = levels[step];
        }
        else
        {
            s.constant = 0;
            int k = 0;
            for (int rest = frames; rest > 0; rest -= 32)
            {
                out[k++] = levels[step];
                // The last block may be short, so the position moves only by the frames left and
                // the final value belongs to the end of the span.
                pos += std::min(32, rest) * perFrame;
                step = wrapStep(pos, n);
            }
            out[k] = levels[step];
            smoothing = s.smoothTime > 0.0f;
        }
    }

    if (smoothing)
    {
        const float span = s.smoothTime * sr;
        // Chosen so that the distance to the target shrinks to a third over the smooth time: 0.1 s
        // at 48000 Hz does so in 4800 frames.
        s.smoothCoefficient = span > 0.0f ? std::pow(0.33333334f, 1.0f / span) : 0.0f;
        float y = s.smoothedValue;
        int rest = frames;
        for (int k = 0; k < count - 1; ++k)
        {
            const float x = out[k];
            y = (y - x) * power(s.smoothCoefficient, s.smoothPeriod) + x;
            out[k] = y;
            rest -= 32;
            // The lower bound of 1 matters with a coefficient of 0: 0 to the power 0 is 1, which
            // would freeze the output at its old value.
            s.smoothPeriod = std::clamp(rest, 1, 32);
        }
        const float x = out[count - 1];
        out[count - 1] = (y - x) * power(s.smoothCoefficient, s.smoothPeriod) + x;
        // The end value is left out of y on purpose of continuity: the next span starts from the
        // same y and period and works that point out again as its first value.
        s.smoothedValue = y;
    }

    // The step at the end of the span. It reads s.position before the advance below, so the two
    // statements must keep their order.
    const unsigned now = wrapStep(songLocked && moves ? context.transport.songPosition / stepBeats + frames * perFrame
                                                      : s.position + frames * perFrame,
                                  n);
    // Several states can render this element, but only the displayed one reports, and only when
    // its step differs or no step is shown.
    if (s.serial == getDisplayedSerial() && (!lastStep.valid || lastStep.value != now))
    {
        lastStep.value = now;
        lastStep.valid = true;
        stepPost.post(*this, now);
    }
    s.position += frames * perFrame;
}

// Emits the step that was posted and not lastStep, which the render may have moved on since.
void StepEnvelope::deliverStep(const StepEnvelope&, unsigned int step)
{
    CheckedValue<unsigned int> value;
    value.value = step;
    value.valid = true;
    stepChanged.emit(this, value);
}

// Writes only the levels in use, separated by spaces and with six significant digits, such as "1 0
// 0.5". Levels past the count are not stored.
void StepEnvelope::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    ControlSignalSource::writeAttributes(node, version);
    const std::int32_t stepCount = getNumSteps();
    if (stepCount <= 0)
        return;
    std::string text;
    for (std::int32_t i = 0; i < stepCount && i < maxSteps; ++i)
    {
        if (i > 0)
            text += ' ';
        text += String::numberFloatC(getLevel(static_cast<unsigned>(i)), 6, 'g').toStdString();
    }
    node.SetAttribute("Levels", text.c_str());
}

bool StepEnvelope::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool ok = ControlSignalSource::readAttributes(node, version);
    const char* text = node.Attribute("Levels");
    // Without the attribute the levels stay as they are, on a new element the default pattern.
    if (text == nullptr || *text == '\0')
        return ok;
    std::vector<String> tokens;
    String(text).split(' ', tokens);
    for (std::size_t i = 0; i < tokens.size() && i < maxSteps; ++i)
    {
        bool parsed = false;
        const float v = tokens[i].toFloatC(&parsed);
        // A token that is no finite number becomes 0 and still takes its place, so "1 x 0.5" loads
        // as 1, 0, 0.5 and later steps do not shift. Steps without a token keep their level.
        levels[i] = parsed && std::isfinite(v) ? v : 0.0f;
    }
    levelsChanged = true;
    return ok;
}

} // namespace zeq
