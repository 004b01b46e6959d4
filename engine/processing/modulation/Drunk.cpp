/*
 * Produces a bounded random walk as a modulation source. For each sub-block of up to 32 frames,
 * renderControl moves the walk by a step whose sign is drawn at random, reflects it at the ends of
 * the range through bounce, and lets a smoother glide the output towards it. Walk, smoother,
 * direction and random word are kept per state, and a pending restart request puts walk and
 * smoother back to the initial value before any output.
 */
#include "engine/processing/modulation/Drunk.h"

#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/StateBindings.h"
#include "engine/elements/StateRestart.h"
#include "engine/processing/modulation/SourceGenerators.h"
#include "engine/processing/modulation/SourceParameters.h"
#include "utils/render/RenderContext.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace zeq
{

namespace
{

struct DrunkTable
{
    unsigned initialValue = 0, bias = 0, step = 0, rate = 0, triggerMode = 0, bipolar = 0;
};

constinit DrunkTable drunkParameters;

const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

void registerDrunkTable()
{
    DrunkTable& t = drunkParameters;
    t.initialValue = registerSourceFloat("InitialValue", "Initial Value", 0.0f, {-1.0f, 1.0f});
    t.bias = registerSourceFloat("Bias", nullptr, 0.0f, {-1.0f, 1.0f});
    const ParameterRange<float> hertz{0.1f, 1000.0f};
    t.step = registerSourceFloat("Step", "Bandwidth", 4.0f, hertz, Hertz,
                                 boost::make_shared<LogMapper>(hertz, 0.0));
    t.rate = registerSourceFloat("Rate", "Smooth", 100.0f, hertz, Hertz,
                                 boost::make_shared<LogMapper>(hertz, 0.0));
    t.triggerMode = registerTriggerModeList("TriggerMode", 3);
    t.bipolar = registerSourceSwitch("Bipolar", true);
}

const DrunkTable& drunkTable()
{
    registerParameterTables();
    return drunkParameters;
}

} // namespace

ZEQ_PARAMETER_TABLE(Drunk, &registerDrunkTable);

unsigned Drunk::initialValueId()
{
    return drunkTable().initialValue;
}
unsigned Drunk::biasId()
{
    return drunkTable().bias;
}
unsigned Drunk::stepId()
{
    return drunkTable().step;
}
unsigned Drunk::rateId()
{
    return drunkTable().rate;
}
unsigned Drunk::triggerModeId()
{
    return drunkTable().triggerMode;
}
unsigned Drunk::bipolarId()
{
    return drunkTable().bipolar;
}

// Supplies the seed of a new state's random word. The cast keeps the low 32 bits, so the count
// starts over after about 49.7 days, which changes nothing but the seed.
std::uint32_t Drunk::elapsedMilliseconds() noexcept
{
    const auto elapsed = std::chrono::steady_clock::now() - processStart;
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Folds a value back into low..1 and flips direction once per reflection. With low 0, 2.5 becomes
// -0.5 and then 0.5, and the two flips leave direction as it was. A NaN would come back unchanged,
// so the caller tests for finite input first.
float Drunk::bounce(float value, float low, float& direction) noexcept
{
    // Each pass reflects off one end; a value that is still outside after many (a step far
    // longer than the range) is held at the nearer end.
    for (int i = 0; i < 64; ++i)
    {
        if (value < low)
        {
            direction = -direction;
            value = std::fabs(value - low) + low;
        }
        else if (value > 1.0f)
        {
            direction = -direction;
            value = 1.0f - std::fabs(value - 1.0f);
        }
        else
            return value;
    }
    return std::clamp(value, low, 1.0f);
}

// ----- state ---------------------------------------------------------------------------------------------

Drunk::State::State(Element* owner) noexcept : RestartableState(owner), word(elapsedMilliseconds()) {}

// Takes the smoother's current value but not its target, and seeds a new word, so the copy goes on
// from the same place with its own random steps.
Drunk::State::State(const State& other) noexcept
    : RestartableState(other), initialValue(other.initialValue), rate(other.rate), step(other.step),
      walk(other.walk), bias(other.bias), smoother(other.smoother.current()), word(elapsedMilliseconds())
{
}

ElementState* Drunk::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

bool Drunk::State::restartable() const
{
    return typeid(*this) == typeid(Drunk::State);
}

bool Drunk::State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

// ----- construction ------------------------------------------------------------------------------------

Drunk::Drunk(const String& elementName) : RestartableSource(String("Drunk"), elementName, 3)
{
    setSourceStates(new State(this), new State(this));
    const DrunkTable& t = drunkTable();
    floatInfos.push_back(bindStateField<float, &State::initialValue>(*this, t.initialValue));
    floatInfos.push_back(bindStateField<float, &State::bias>(*this, t.bias));
    floatInfos.push_back(bindStateField<float, &State::step>(*this, t.step));
    floatInfos.push_back(bindStateField<float, &State::rate>(*this, t.rate));
    intInfos.push_back(bindTriggerMode(t.triggerMode));
    boolInfos.push_back(bindBipolar(t.bipolar));
    registerParameters(String("Drunk"), &floatInfos, &boolInfos, &intInfos, nullptr);
}

Drunk::~Drunk() = default;

unsigned Drunk::toParameterId(unsigned index) const
{
    const DrunkTable& t = drunkTable();
    // The order fixes which parameter a local index means and differs from the registration order;
    // moving an entry would change the meaning of existing indices.
    const unsigned ids[] = {t.initialValue, t.step, t.rate, t.bias, t.bipolar, t.triggerMode};
    return mapGeneric(index, ids, 6);
}

// ----- render --------------------------------------------------------------------------------------------

void Drunk::renderControl(RenderContext& context, ControlSignalSourceState& base, int frames, bool)
{
    auto& s = static_cast<State&>(base);
    s.wasConstant = s.constant;
    s.constant = 0;
    if (frames <= 0)
        return;
    float* out = valueAt(s, context);
    const float sampleRate = renderSampleRate(context);
    const bool bipolarOut = getBipolar();
    const float low = bipolarOut ? -1.0f : 0.0f;
    if (s.restartRequest != 0)
    {
        // A unipolar source lifts a negative initial value to 0, and a non-finite one starts at 0.
        // Clearing the request below lets later calls carry the walk on.
        const float start = bipolarOut ? s.initialValue : std::max(s.initialValue, 0.0f);
        s.walk = std::isfinite(start) ? std::clamp(start, low, 1.0f) : 0.0f;
        s.smoother.reset(s.walk);
        s.restartRequest = 0;
    }

    // Frames over which the output closes in on the walk.
    const double glide = static_cast<double>(sampleRate) / static_cast<double>(s.rate);
    // At 48000 Hz a rate of 100 gives 480 frames. The comparison comes before the cast because
    // converting an out-of-range double to an integer is undefined; infinity and NaN fail it and
    // take the maximum.
    const std::int32_t glideFrames =
        glide < 2147483647.0 ? static_cast<std::int32_t>(glide) : std::numeric_limits<std::int32_t>::max();
    int k = 0;
    for (int n = 0; n < frames;)
    {
        const int len = std::min(32, frames - n);
        out[k++] = s.smoother.current();
        float stepLength = static_cast<float>(len) * s.step / sampleRate;
        s.word = Lcg32::step(s.word);
        // Bias shifts the odds: at 0 the step turns negative for fractions below 0.5, at 0.5 for
        // those below 0.25. The direction multiplies the result afterwards, so a reflection also
        // reverses the way the bias pulls.
        if (2.0f * Lcg32::fraction(s.word) + s.bias < 1.0f)
            stepLength = -stepLength;
        float next = s.walk + stepLength * s.direction;
        next = std::isfinite(next) ? bounce(next, low, s.direction) : s.walk;
        s.walk = next;
        // The glide is never shorter than the sub-block, and resetting to the value reached makes
        // the next sub-block start its glide from there.
        s.smoother.setTarget(next, std::max<std::int32_t>(len, glideFrames));
        s.smoother.reset(s.smoother.advance(len));
        n += len;
    }
    // The value at the next 32-frame boundary, carried on along the last segment and held to
    // the range (a short last segment would otherwise overshoot it).
    const float last = out[k - 1];
    const float reached = s.smoother.current();
    // For 40 frames the tail is 8: a last segment going from 0.50 to 0.52 is extended to 0.50 +
    // 0.02 * 4 = 0.58 at frame 64.
    const int tail = frames % 32;
    const float ahead = tail == 0 ? reached : last + (reached - last) * 32.0f / static_cast<float>(tail);
    out[k] = std::clamp(ahead, low, 1.0f);
}

} // namespace zeq
