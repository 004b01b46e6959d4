/*
 * Renders a low-frequency modulation signal at control rate: one value per 32 frames, plus one
 * more for the end of the span. Each render takes a voice's LFOState through restart or song lock,
 * the delay, the waveform, the rise, the smoother and finally depth and polarity, and these stages
 * must keep that order. Phase, elapsed frames, attractors and smoother memory live in the state,
 * while the waveform choice, the user table and the random seed belong to the element and are
 * shared by its voices. The rest registers the parameter ids, binds them to fields and converts
 * the settings to and from XML.
 */
#include "engine/processing/modulation/LFO.h"

#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/StateBindings.h"
#include "engine/processing/modulation/SourceGenerators.h"
#include "engine/processing/modulation/SourceParameters.h"
#include "utils/render/RenderContext.h"

#include <boost/make_shared.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <typeinfo>

namespace zeq
{

namespace
{

struct LFOTable
{
    unsigned delayTime = 0, riseTime = 0, freq = 0, depth = 0, phase = 0, waveform = 0, manualTrigger = 0,
             triggerMode = 0, bipolar = 0, smooth = 0;
};

// Constant initialisation means that no dynamic initialiser can run later and wipe ids that
// registration stored during static start-up.
constinit LFOTable lfoParameters;

// waveformText indexes this array with the waveform value, so the order must follow the enum from
// Sinus to User.
constexpr const char* waveformNames[] = {"Sinus",         "Square",       "Triangle",   "RampUp",
                                         "RampDown",      "AnalogSquare", "Random S&H", "Chaos Lorenz",
                                         "Chaos Rossler", "User"};

void registerLFOTable()
{
    LFOTable& t = lfoParameters;
    const ParameterRange<float> seconds{0.0f, 10.0f};
    t.delayTime = registerSourceFloat("DelayTime", "Delay Time", 0.0f, seconds, Seconds,
                                      boost::make_shared<CurveMapper>(0.9f, seconds));
    t.riseTime = registerSourceFloat("RiseTime", "Rise Time", 0.0f, seconds, Seconds,
                                     boost::make_shared<CurveMapper>(0.9f, seconds));
    t.freq = registerLfoFreq();
    t.depth = registerLfoDepth();
    t.phase = registerSourceFloat("Phase", "Phase", 0.0f, {0.0f, 1.0f});
    t.waveform =
        registerSourceList("WaveFormType", "Waveform", LFO::Sinus, LFO::User,
                           [](const ParameterOwner*, int value) { return LFO::waveformText(value); });
    t.manualTrigger = registerLfoManualTrigger();
    t.triggerMode = registerTriggerModeList("Retrigger", 4);
    t.bipolar = registerSourceSwitch("Bipolar", true);
    t.smooth = registerLfoSmooth();
}

// Registration is requested before the ids are handed out, so a caller that comes early does not
// read the zeros the table starts with. Every id getter below goes through here.
const LFOTable& lfoTable()
{
    registerParameterTables();
    return lfoParameters;
}

// Frames of a time, whole and rounded up to a multiple of 32.
std::int32_t controlFrames(float sampleRate, float seconds) noexcept
{
    const std::int64_t frames = wholeFrames(sampleRate * seconds);
    // The cap is the largest multiple of 32 that fits in 32 bits, so even a huge time stays on the
    // control grid. For example, 100 frames become 131 / 32 * 32 = 128, and 0 stays 0.
    return static_cast<std::int32_t>(std::min<std::int64_t>((frames + 31) / 32 * 32, 2147483616));
}

// Adds in 64 bits and saturates, so a voice that runs for a very long time stays at the maximum
// count instead of wrapping negative and entering its delay again.
std::int32_t addFrames(std::int32_t a, std::int64_t b) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(a) + b, 0,
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Attractor values stay within the range; a value that is no number is -1.
void clampAttractorValues(float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = std::isnan(values[i]) ? -1.0f : std::clamp(values[i], -1.0f, 1.0f);
}

// Puts the point on a circle of radius root two at height 1. With theta at a quarter of pi this is
// (1, 1, 1), the point integrate falls back to.
void restartAttractor(LFOAttractor& a, float theta) noexcept
{
    a.x = 1.4142135f * std::cos(theta);
    a.y = 1.4142135f * std::sin(theta);
    a.z = 1.0f;
}

bool isFinitePoint(const LFOAttractor& a) noexcept
{
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

struct LorenzSystem
{
    static void derive(const LFOAttractor& a, float& dx, float& dy, float& dz) noexcept
    {
        dx = a.c1 * (a.y - a.x);
        dy = (a.c2 - a.z) * a.x - a.y;
        dz = a.x * a.y - a.c3 * a.z;
    }
    // Brings x down to roughly the -1 to 1 output range; what still exceeds it is cut by
    // clampAttractorValues.
    static constexpr float scale = 0.05107f;
    static constexpr float stepFactor = 1.0f;
};

struct RosslerSystem
{
    static void derive(const LFOAttractor& a, float& dx, float& dy, float& dz) noexcept
    {
        dx = -a.y - a.z;
        dy = a.x + a.c1 * a.y;
        dz = a.c2 + a.z * (a.x - a.c3);
    }
    static constexpr float scale = 0.05757f;
    // The LFOState constructor, prepare and restartFrom repeat this factor as the literal 2.91, so
    // a change here has to be made there too.
    static constexpr float stepFactor = 2.91f;
};

// One explicit Euler step per control step; values[k] is the point after step k, the extra
// value the point carried on to the next 32-frame boundary along the last derivative.
template <typename System>
void integrate(LFOAttractor& a, float* values, int frames, int count, float rate) noexcept
{
    a.rate = rate;
    a.step = System::stepFactor * rate / a.sampleRate;
    const float h = a.step;
    for (int k = 0; k < count; ++k)
    {
        // The last step may be shorter than 32 frames. A span of 48 frames gives two steps of 32
        // and 16, so the attractor advances by exactly the frames rendered.
        const int f = std::min(32, frames - 32 * k);
        const float dt = static_cast<float>(f) * h;
        float dx = 0.0f, dy = 0.0f, dz = 0.0f;
        System::derive(a, dx, dy, dz);
        a.x += dt * dx;
        a.y += dt * dy;
        a.z += dt * dz;
        // A step too long for the system makes it run away; it starts again from its rest point.
        if (!isFinitePoint(a))
            restartAttractor(a, 0.7853982f);
        values[k] = a.x * System::scale;
    }
    System::derive(a, a.dx, a.dy, a.dz);
    // Frames missing to the next boundary: 16 for a span of 48, and 0 for a span of 64, where the
    // extra value equals the last point. The extrapolation only fills values[count]; the stored
    // point does not move.
    const int ahead = (32 - frames % 32) % 32;
    values[count] = (a.x + static_cast<float>(ahead) * h * a.dx) * System::scale;
    clampAttractorValues(values, count + 1);
}

} // namespace

ZEQ_PARAMETER_TABLE(LFO, &registerLFOTable);

unsigned LFO::delayTimeId()
{
    return lfoTable().delayTime;
}
unsigned LFO::riseTimeId()
{
    return lfoTable().riseTime;
}
unsigned LFO::freqId()
{
    return lfoTable().freq;
}
unsigned LFO::depthId()
{
    return lfoTable().depth;
}
unsigned LFO::phaseId()
{
    return lfoTable().phase;
}
unsigned LFO::waveformId()
{
    return lfoTable().waveform;
}
unsigned LFO::manualTriggerId()
{
    return lfoTable().manualTrigger;
}
unsigned LFO::triggerModeId()
{
    return lfoTable().triggerMode;
}
unsigned LFO::bipolarId()
{
    return lfoTable().bipolar;
}
unsigned LFO::smoothId()
{
    return lfoTable().smooth;
}

String LFO::waveformText(int value)
{
    if (value >= Sinus && value <= User)
        return String(waveformNames[value]);
    return String::number(value);
}

// ----- state ---------------------------------------------------------------------------------------------

LFOState::LFOState(Element* owner) noexcept : LFOStateBase(owner)
{
    // Starting steps for a rate of 440 at 44100 frames per second, used until prepare or integrate
    // computes them from the real rates.
    lorenz.step = 440.0f / 44100.0f;
    lorenz.c1 = 10.0f;
    lorenz.c2 = 28.0f;
    lorenz.c3 = 2.666f;
    rossler.step = 2.91f * 440.0f / 44100.0f;
    rossler.c1 = 0.15f;
    rossler.c2 = 0.2f;
    rossler.c3 = 10.0f;
}

void LFOState::prepare(float sampleRate, int blockSize)
{
    LFOStateBase::prepare(sampleRate, blockSize);
    // Written as a negation so that a NaN rate is refused along with zero and negative ones; it
    // keeps the divisions below from a zero divisor.
    if (!(sampleRate > 0.0f))
        return;
    table.setSampleRate(sampleRate);
    lorenz.sampleRate = sampleRate;
    rossler.sampleRate = sampleRate;
    lorenz.step = lorenz.rate / sampleRate;
    rossler.step = 2.91f * rossler.rate / sampleRate;
}

ElementState* LFOState::clone(ScratchArena& arena) const
{
    return new (arena) LFOState(*this);
}

// restartFrom copies the fields of this exact class only, so a derived state, whose own fields
// would be missed, must not be restarted in place.
bool LFOState::restartable() const
{
    return typeid(*this) == typeid(LFOState);
}

// Does the work of clone without allocating. The prototype must be an LFOState, as the cast is
// unchecked, and a field added to the class must be copied here as well or a reused voice keeps
// its old value.
bool LFOState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const LFOState&>(prototype);
    restartValuesFrom(from);
    riseTime = from.riseTime;
    delayTime = from.delayTime;
    riseLevel = from.riseLevel;
    smooth = from.smooth;
    elapsedFrames = from.elapsedFrames;
    holdPreviousPhase = from.holdPreviousPhase;
    holdValue = from.holdValue;
    holdPhase = from.holdPhase;
    table = from.table;
    lorenz = from.lorenz;
    rossler = from.rossler;
    smoothingCoefficient = from.smoothingCoefficient;
    smoothedValue = from.smoothedValue;
    lastStepFrames = from.lastStepFrames;
    // prepare's rate-dependent values: a few numbers, no memory.
    const float sampleRate = getSampleRate();
    // The table and both attractors were copied whole, including the sample rate the prototype
    // held, so they are set again to the rate of this state.
    if (sampleRate > 0.0f)
    {
        table.setSampleRate(sampleRate);
        lorenz.sampleRate = sampleRate;
        rossler.sampleRate = sampleRate;
        lorenz.step = lorenz.rate / sampleRate;
        rossler.step = 2.91f * rossler.rate / sampleRate;
    }
    return true;
}

// ----- construction ------------------------------------------------------------------------------------

LFO::LFO(const String& elementName) : LFOBase(String("LFO"), elementName, 20.0f, false, true)
{
    setSourceStates(new LFOState(this), new LFOState(this));
    // Seeding from the processor clock lets the random waveform differ between instances and runs.
    randomSeed.store(static_cast<std::uint32_t>(std::clock()), std::memory_order_relaxed);
    resetUserTable();
    const LFOTable& t = lfoTable();
    floatInfos.push_back(bindStateField<float, &LFOState::delayTime>(*this, t.delayTime));
    floatInfos.push_back(bindStateField<float, &LFOState::riseTime>(*this, t.riseTime));
    floatInfos.push_back(bindFreq(t.freq));
    floatInfos.push_back(bindDepth(t.depth));
    floatInfos.push_back(bindPhase(t.phase));
    floatInfos.push_back(bindStateField<float, &LFOState::smooth>(*this, t.smooth));
    floatInfos.push_back(bindManualTrigger(t.manualTrigger));
    // The waveform is held by the element, not by a state, so it goes through a getter and setter
    // pair with this element as context. The unary plus turns each captureless lambda into a plain
    // function pointer.
    intInfos.push_back(new ParameterInfo<int>(*this, t.waveform,
                                              {this,
                                               +[](void* c, const ParameterOwner&)
                                               {
                                                   return static_cast<int>(
                                                       static_cast<LFO*>(c)->getWaveform());
                                               }},
                                              {this, +[](void* c, int v)
                                                     {
                                                         static_cast<LFO*>(c)->setWaveform(v);
                                                     }}));
    intInfos.push_back(bindTriggerMode(t.triggerMode));
    boolInfos.push_back(bindSync());
    boolInfos.push_back(bindBipolar(t.bipolar));
    registerParameters(String("LFO"), &floatInfos, &boolInfos, &intInfos, nullptr);
}

LFO::~LFO() = default;

// Clamping keeps unknown numbers, such as those from a loaded file, inside the enum. The store is
// atomic because rendering may read the value at the same time.
void LFO::setWaveform(std::int32_t value)
{
    waveform.store(std::clamp<std::int32_t>(value, Sinus, User), std::memory_order_relaxed);
}

void LFO::resetUserTable()
{
    // A sine driven into tanh gives a square with rounded edges: point 0 is 0 and point 64, a
    // quarter of the cycle, is tanh(3), about 0.995.
    for (int i = 0; i < userTablePoints; ++i)
        userTable[i] = std::tanh(3.0f * std::sin(6.2831855f * static_cast<float>(i) / 256.0f));
    // The array has one point more than the cycle. It repeats the first, so the end of the table
    // joins its start; whoever changes point 0 must update it too.
    userTable[userTablePoints] = userTable[0];
    userTableLoaded = false;
}

// Advances the element's shared seed by one step and maps the fraction to the -1 to 1 range, so
// 0.25 becomes -0.5. Voices therefore draw successive numbers from one sequence rather than each
// having their own.
float LFO::drawHoldValue() noexcept
{
    const std::uint32_t seed = Lcg32::step(randomSeed.load(std::memory_order_relaxed));
    randomSeed.store(seed, std::memory_order_relaxed);
    return Lcg32::fraction(seed) * 2.0f - 1.0f;
}

// Gives the voice a value to hold even when its rate is zero, because renderWave then never
// reaches its own draw.
void LFO::voiceStarted(RenderContext&, RestartableState& state)
{
    if (getWaveform() == RandomHold)
        static_cast<LFOState&>(state).holdValue = drawHoldValue();
}

unsigned LFO::toParameterId(unsigned index) const
{
    const LFOTable& t = lfoTable();
    // The position in this array is the generic index, and it differs from the order in LFOTable:
    // the waveform comes before the phase, and the manual trigger is left out. The count passed
    // below must match the array.
    const unsigned ids[] = {t.delayTime, t.riseTime, t.freq,        t.depth, t.waveform,
                            t.phase,     t.bipolar,  t.triggerMode, t.smooth};
    return mapGeneric(index, ids, 9);
}

unsigned LFO::getParameterIdByName(const char* name) const
{
    const unsigned id = LFOBase::getParameterIdByName(name);
    // The name written by the export form is accepted as an alias, but only once the base lookup
    // has returned 0, so it cannot hide a regular parameter.
    if (id == 0 && name != nullptr && String(name) == "LfoEnvelopeFreq")
        return freqId();
    return id;
}

// ----- render --------------------------------------------------------------------------------------------

void LFO::restart(LFOState& s) const noexcept
{
    // Rise, elapsed time and smoother memory all go back to their start, so delay and rise run
    // again in full.
    s.riseLevel = 0.0f;
    s.elapsedFrames = 0;
    s.smoothedValue = 0.0f;
    s.lastStepFrames = 32;
    const std::uint32_t p = phaseToFixed(static_cast<double>(s.phase));
    s.table.phase = p;
    s.holdPhase = p;
    // Equal current and previous phases count as a wrap in renderWave, so the first frame after a
    // restart draws a new random value.
    s.holdPreviousPhase = p;
    // The start phase also turns the attractors' starting point: phase 0 gives (1, 1, 1) and phase
    // 0.5 gives (-1, -1, 1).
    const float theta = 6.2831855f * s.phase + 0.7853982f;
    restartAttractor(s.lorenz, theta);
    restartAttractor(s.rossler, theta);
}

// Derives phase and elapsed frames from the song position, so playback from any point gives the
// same delay and oscillator phase. The rise level and the attractors are not touched.
void LFO::lockToSong(const RenderContext& context, LFOState& s, float sampleRate) const noexcept
{
    const double position = context.transport.songPosition;
    const float t = getTempo();
    // The position counts beats: at tempo 120, position 4 and 48000 frames per second this is 0.5
    // * 4 * 48000 = 96000 frames. Without a positive tempo the count is 0.
    const double elapsed = t > 0.0f ? 60.0 / static_cast<double>(t) * position * sampleRate : 0.0;
    // The value is limited before the cast, since converting a double that does not fit the
    // integer is undefined; a result that is not finite becomes 0.
    s.elapsedFrames =
        std::isfinite(elapsed) ? static_cast<std::int32_t>(std::clamp(elapsed, 0.0, 2147483647.0)) : 0;
    const std::uint32_t p = phaseToFixed(songCycles(position, s.freq) + static_cast<double>(s.phase));
    s.table.phase = p;
    s.holdPhase = p;
    s.holdPreviousPhase = p;
}

// Writes one value per started 32 frames of m and one beyond them, so values needs room for count
// + 1. Output is in the -1 to 1 range before rise, smoothing and depth.
void LFO::renderWave(LFOState& s, float* values, int m, float rate, float sampleRate, int shape)
{
    const int count = (m + 31) / 32;
    switch (shape)
    {
    case RandomHold:
    {
        const std::uint32_t increment = phaseIncrement(rate, sampleRate);
        // A phase that stands still would pass the wrap test below on each frame and turn the held
        // value into noise, so a zero rate is handled apart.
        if (increment == 0)
        {
            std::fill(values, values + count + 1, s.holdValue);
            if (s.restartRequest != 0)
                s.smoothedValue = s.holdValue;
            return;
        }
        for (int k = 0; k < count; ++k)
        {
            const int f = std::min(32, m - 32 * k);
            // The phase runs frame by frame so that no wrap is missed inside a control step. If
            // several fall into one step, only the last draw is output.
            for (int i = 0; i < f; ++i)
            {
                // A phase that is not past the one before wrapped (or was just restarted).
                if (s.holdPhase <= s.holdPreviousPhase)
                    s.holdValue = drawHoldValue();
                s.holdPreviousPhase = s.holdPhase;
                s.holdPhase += increment;
            }
            // After a restart the smoother begins at the first drawn value instead of gliding to
            // it from 0. Clearing the request limits this to the first step.
            if (s.restartRequest != 0)
            {
                s.smoothedValue = s.holdValue;
                s.restartRequest = 0;
            }
            values[k] = s.holdValue;
        }
        values[count] = s.holdValue;
        return;
    }
    case ChaosLorenz:
        integrate<LorenzSystem>(s.lorenz, values, m, count, rate);
        return;
    case ChaosRossler:
        integrate<RosslerSystem>(s.rossler, values, m, count, rate);
        return;
    default:
        break;
    }

    LFOHelper& oscillator = s.table;
    oscillator.frequency = rate;
    oscillator.increment = phaseIncrement(rate, oscillator.sampleRate);
    if (shape == User)
        oscillator.setCustomTable(userTable);
    else
    {
        oscillator.table = waveTables[shape];
        oscillator.waveform = shape;
    }
    const std::uint32_t increment = oscillator.increment;
    // The loop includes count, which yields the extra value at the next 32-frame boundary. The
    // multiplication is unsigned, so going past a full cycle wraps the phase as intended.
    for (int k = 0; k <= count; ++k)
        values[k] = oscillator.valueAt(oscillator.phase + static_cast<std::uint32_t>(32 * k) * increment);
    // The phase moves by the frames actually rendered, not by the values written: for m = 48 the
    // values lie at frames 0, 32 and 64, but the next span starts at 48.
    oscillator.phase += static_cast<std::uint32_t>(m) * increment;
}

// Fills the state's value buffer for n frames. With allowConstant set, a span lying wholly in the
// delay is reduced to a single value and flagged as constant. An empty span only updates the
// constant flags and leaves a pending restart in place.
void LFO::renderControl(RenderContext& context, ControlSignalSourceState& base, int n, bool allowConstant)
{
    auto& s = static_cast<LFOState&>(base);
    s.wasConstant = s.constant;
    s.constant = 0;
    if (n <= 0)
        return;
    float* out = valueAt(s, context);
    const float sampleRate = renderSampleRate(context);
    const bool restarting = s.restartRequest != 0;
    if (restarting)
        restart(s);
    takeTempo(context);
    const std::int32_t rise = controlFrames(sampleRate, s.riseTime);
    const std::int32_t delay = controlFrames(sampleRate, s.delayTime);
    // This follows the restart so that the song's phase and elapsed count replace those the
    // restart has just set.
    if (getTriggerMode() == Song && songLockDue(context, s))
        lockToSong(context, s, sampleRate);

    const bool bipolarOut = getBipolar();
    // The resting level before the depth stage. For unipolar output -1 is the bottom, which that
    // stage turns into 0.
    const float rest = bipolarOut ? 0.0f : -1.0f;
    int u = 0;
    int m = n;
    bool constantOut = false;
    if (s.elapsedFrames < delay)
    {
        const int t =
            static_cast<int>(std::min<std::int64_t>(n, static_cast<std::int64_t>(delay) - s.elapsedFrames));
        if (t == n && allowConstant)
        {
            s.constant = 1;
            setFirstValue(s, rest);
            constantOut = true;
            m = 0;
        }
        else
        {
            // The delay takes whole control steps and the wave gets the rest. With n = 128 and 64
            // delay frames left, two resting values are written, m becomes 64, and the wave fills
            // out[2] to out[4].
            const int steps = (t + 31) / 32;
            for (int k = 0; k < steps; ++k)
                out[u++] = rest;
            if (n - 32 * steps > 0)
                m = n - 32 * steps;
            else
            {
                out[u] = rest;
                m = 0;
            }
        }
        s.elapsedFrames = addFrames(s.elapsedFrames, t);
    }

    // Computed after the delay has fixed m; it is 0 when the whole span was delay. The rise and
    // the smoother address the wave part as out[u] to out[u + count].
    const int count = (m + 31) / 32;
    if (m > 0)
    {
        int shape = getWaveform();
        // The shape indexes waveTables, so a value outside the enum falls back to the sine.
        if (shape < Sinus || shape > User)
            shape = Sinus;
        renderWave(s, out + u, m, cycleRate(s.freq), sampleRate, shape);

        // The rise: a straight line from the rise level to 1 over the rise frames.
        const std::int64_t riseEnd = static_cast<std::int64_t>(delay) + rise;
        if (s.elapsedFrames >= delay && s.elapsedFrames < riseEnd)
        {
            const auto r = static_cast<float>(riseEnd - s.elapsedFrames);
            const int k = static_cast<int>(std::min<std::int64_t>(m, riseEnd - s.elapsedFrames));
            // The slope comes from what is left of the rise, so a rise time changed midway
            // continues from the present level without a jump. For a rise of 96 frames and m = 64,
            // the steps get levels 0 and 1/3, and the level reached is 2/3.
            const float d = (1.0f - s.riseLevel) / r;
            const auto scale = [bipolarOut](float v, float level)
            {
                // Unipolar values are scaled from the bottom rather than the centre: v = 1 at
                // level 0.5 gives 0, while v = -1 stays -1 at any level.
                return bipolarOut ? level * v : ((v + 1.0f) * 0.5f * level) * 2.0f - 1.0f;
            };
            float level = s.riseLevel;
            const int scaled = (k + 31) / 32;
            for (int j = 0; j < scaled; ++j, level += 32.0f * d)
                out[u + j] = scale(out[u + j], level);
            const float reached = s.riseLevel + static_cast<float>(k) * d;
            // The extra value belongs to the rise only while the rise is unfinished; once level 1
            // is reached it keeps its full size.
            if (reached < 1.0f)
                out[u + scaled] = scale(out[u + scaled], reached + d);
            s.riseLevel = reached;
        }
    }

    // The smoother: after "Smooth" seconds a step has come to within a third of its target.
    if (s.smooth > 0.0f)
    {
        const float frames = s.smooth * sampleRate;
        // The factor per frame, chosen so that its power over the smoothing time is 1/3. For 480
        // frames, one step of 32 frames keeps about 0.93 of the remaining distance.
        const float w = frames > 0.0f ? std::pow(1.0f / 3.0f, 1.0f / frames) : 0.0f;
        s.smoothingCoefficient = w;
        if (constantOut)
            s.smoothedValue = rest;
        else if (m > 0)
        {
            const float w32 = std::pow(w, 32.0f);
            for (int j = 0; j < count; ++j)
            {
                // The coefficient spans the frames since the previous value, which are fewer than
                // 32 after a short last step. That step may lie in the preceding render, so its
                // length is kept in the state.
                const float coefficient =
                    s.lastStepFrames == 32 ? w32 : std::pow(w, static_cast<float>(s.lastStepFrames));
                s.lastStepFrames = std::min(32, m - 32 * j);
                const float v = out[u + j];
                s.smoothedValue = (s.smoothedValue - v) * coefficient + v;
                out[u + j] = s.smoothedValue;
            }
            const float v = out[u + count];
            // The extra value is smoothed without storing the result, because the next render
            // takes the same step with its own first value and would otherwise apply it twice.
            out[u + count] = (s.smoothedValue - v) * std::pow(w, static_cast<float>(s.lastStepFrames)) + v;
        }
    }

    // Depth and polarity over the whole span.
    const float depth = s.depth;
    // Covers delay and wave together, including the extra value. Unipolar output maps -1 to 1 onto
    // 0 to depth, so 0.5 at depth 0.8 becomes 1.5 * 0.8 * 0.5 = 0.6.
    const int total = constantOut ? 1 : (n + 31) / 32 + 1;
    for (int i = 0; i < total; ++i)
    {
        if (bipolarOut)
        {
            if (depth != 1.0f)
                out[i] *= depth;
        }
        else
            out[i] = (out[i] + 1.0f) * depth * 0.5f;
    }
    s.elapsedFrames = addFrames(s.elapsedFrames, m);
    // Cleared only here because renderWave still has to see the request when it sets the
    // smoother's start.
    s.restartRequest = 0;
}

// ----- XML -----------------------------------------------------------------------------------------------

namespace
{

void moveAttribute(tinyxml2::XMLElement& node, const char* from, const char* to)
{
    if (const char* text = node.Attribute(from))
    {
        // The text is copied first, since deleting the attribute releases the storage the pointer
        // refers to.
        const String value(text);
        node.DeleteAttribute(from);
        node.SetAttribute(to, value.c_str());
    }
}

} // namespace

void LFO::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    tinyxml2::XMLElement* before = parent.LastChildElement();
    LFOBase::writeXml(parent, context);
    tinyxml2::XMLElement* node = parent.LastChildElement();
    // An unchanged last child shows that the base class wrote no node, so there is nothing to
    // rename or extend.
    if (node == nullptr || node == before)
        return;
    if (context.exportForm)
    {
        node->SetName("LfoEnvelope");
        moveAttribute(*node, "Freq", "LfoEnvelopeFreq");
        moveAttribute(*node, "RiseTime", "LfoEnvelopeRiseTime");
        moveAttribute(*node, "DelayTime", "LfoEnvelopePreDelay");
        if (node->Attribute("WaveFormType") != nullptr)
        {
            const int type = parseXmlInt(node->Attribute("WaveFormType")).value_or(getWaveform());
            node->DeleteAttribute("WaveFormType");
            // The export form counts waveforms from 1, and readLegacyAttributes subtracts it
            // again. Text that does not parse is replaced by the current waveform.
            node->SetAttribute("LfoEnvelopeType", formatXmlInt(type + 1).c_str());
        }
        moveAttribute(*node, "Retrigger", "EnableReTrigger");
        node->SetAttribute("Version", "1");
    }
    // Only a table that was loaded is written, without its repeated end point; the built-in one is
    // recreated by resetUserTable.
    if (userTableLoaded)
    {
        String text("");
        for (int i = 0; i < userTablePoints; ++i)
            text = text + String::numberFloatC(userTable[i]) + String(" ");
        tinyxml2::XMLElement* table = node->GetDocument()->NewElement("UserTable");
        table->SetText(text.trimmed().c_str());
        node->InsertEndChild(table);
    }
}

bool LFO::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool ok = LFOBase::readAttributes(node, version);
    if (version == -1)
        readLegacyAttributes(node);
    readUserTable(node);
    return ok;
}

void LFO::readLegacyAttributes(tinyxml2::XMLElement& node)
{
    // Older files name the rate, rise, delay, waveform and trigger switch their own way; their
    // values are held to the parameters' ranges as current files' are.
    const auto inRange = [this](unsigned id, float v)
    {
        const ParameterDescription<float>& d = findFloatInfo(id)->getDescription();
        // With sync on, a value in a syncable unit is passed on unclamped, as the plain minimum
        // and maximum do not apply to it.
        return isSynced() && isSyncableUnit(d.unit) ? v : std::clamp(v, d.minimum, d.maximum);
    };
    const std::optional<float> freq = parseXmlFloat(node.Attribute("LfoEnvelopeFreq"));
    // A missing or unusable rate is set to 2, whereas a missing rise or delay time leaves the
    // parameter as it is.
    setFloatParameter(freqId(), freq && std::isfinite(*freq) ? inRange(freqId(), *freq) : 2.0f);
    if (const std::optional<float> r = parseXmlFloat(node.Attribute("LfoEnvelopeRiseTime"));
        r && std::isfinite(*r))
        setFloatParameter(riseTimeId(), inRange(riseTimeId(), *r));
    if (const std::optional<float> d = parseXmlFloat(node.Attribute("LfoEnvelopePreDelay"));
        d && std::isfinite(*d))
        setFloatParameter(delayTimeId(), inRange(delayTimeId(), *d));
    if (const std::optional<int> type = parseXmlInt(node.Attribute("LfoEnvelopeType")))
        setIntParameter(waveformId(), *type - 1);
    // The trigger defaults to off, or to on when the parent node is a Keygroup. An explicit
    // EnableReTrigger overrides both, and any positive number counts as on.
    int trigger = 0;
    if (const tinyxml2::XMLNode* parentNode = node.Parent())
        if (const tinyxml2::XMLElement* parentElement = parentNode->ToElement())
            if (parentElement->Name() != nullptr && String(parentElement->Name()) == "Keygroup")
                trigger = 1;
    if (const std::optional<int> enable = parseXmlInt(node.Attribute("EnableReTrigger")))
        trigger = *enable;
    setIntParameter(triggerModeId(), trigger > 0 ? Retrigger : NoRetrigger);
}

void LFO::readUserTable(tinyxml2::XMLElement& node)
{
    // Going back to the built-in table first means that a node without a table does not keep the
    // previous one, and that skipped or absent points take built-in values.
    if (userTableLoaded)
        resetUserTable();
    const tinyxml2::XMLElement* table = node.FirstChildElement("UserTable");
    if (table == nullptr || table->GetText() == nullptr)
        return;
    std::vector<String> pieces;
    String(table->GetText()).trimmed().split(' ', pieces);
    // Points past the table's 256 are ignored; a piece that is no finite number leaves its point.
    const std::size_t count = std::min<std::size_t>(pieces.size(), userTablePoints);
    for (std::size_t i = 0; i < count; ++i)
    {
        bool parsed = false;
        const float v = pieces[i].toFloat(&parsed);
        if (parsed && std::isfinite(v))
            userTable[i] = v;
    }
    userTable[userTablePoints] = userTable[0];
    userTableLoaded = true;
    // The table has no parameter of its own, so listeners learn of its change through the waveform
    // parameter.
    emitParameterChanged(waveformId());
}

} // namespace zeq
