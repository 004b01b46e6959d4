/*
 * Renders a smoothed random control signal, one value per slice of up to 32 frames plus one
 * look-ahead value. The parameter table fills a shared set of ids, which the constructor binds to
 * fields of the state or to the element itself. While rendering, a pending restart request first
 * reseeds the generator and sets the filter stages; then step draws, filters and limits one number
 * per slice. Generators and stages live in the Noise of each State, so voices with their own state
 * do not disturb one another.
 */
#include "engine/processing/modulation/StdRandom.h"

#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/StateBindings.h"
#include "engine/elements/StateRestart.h"
#include "engine/processing/modulation/SourceParameters.h"
#include "utils/render/RenderContext.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

struct StdRandomTable
{
    unsigned rate = 0, triggerMode = 0, depth = 0, bipolar = 0, randomStart = 0;
};

// Constant initialization means that no later static initializer can reset the ids if registration
// runs during start-up.
constinit StdRandomTable randomParameters;

void registerStdRandomTable()
{
    StdRandomTable& t = randomParameters;
    const ParameterRange<float> hertz{0.0f, 1000.0f};
    t.rate =
        registerSourceFloat("Rate", nullptr, 1.0f, hertz, Hertz, boost::make_shared<LogMapper>(hertz, 0.01));
    t.triggerMode = registerTriggerModeList("TriggerMode", 3);
    t.depth = registerSourceFloat("Depth", nullptr, 1.0f, {0.0f, 1.0f}, NormalizedPercent);
    t.bipolar = registerSourceSwitch("Bipolar", true);
    t.randomStart = registerSourceSwitch("RandomStart", false);
}

const StdRandomTable& randomTable()
{
    // Registration comes first, so the ids are filled even when a static id getter is called
    // before a StdRandom exists.
    registerParameterTables();
    return randomParameters;
}

} // namespace

ZEQ_PARAMETER_TABLE(StdRandom, &registerStdRandomTable);

unsigned StdRandom::rateId()
{
    return randomTable().rate;
}
unsigned StdRandom::triggerModeId()
{
    return randomTable().triggerMode;
}
unsigned StdRandom::depthId()
{
    return randomTable().depth;
}
unsigned StdRandom::bipolarId()
{
    return randomTable().bipolar;
}
unsigned StdRandom::randomStartId()
{
    return randomTable().randomStart;
}

std::uint64_t StdRandom::systemTicks() noexcept
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(sinceEpoch)
            .count());
}

// ----- state ---------------------------------------------------------------------------------------------

StdRandom::State::State(const State& other) noexcept
    : RestartableState(other), depth(other.depth), rate(other.rate)
{
}

ElementState* StdRandom::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

bool StdRandom::State::restartable() const
{
    return typeid(*this) == typeid(StdRandom::State);
}

bool StdRandom::State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

// ----- construction ------------------------------------------------------------------------------------

StdRandom::StdRandom(const String& elementName) : RestartableSource(String("StdRandom"), elementName, 3)
{
    setSourceStates(new State(this), new State(this));
    setDisplayType(String("Smooth Random"));
    const StdRandomTable& t = randomTable();
    floatInfos.push_back(bindStateField<float, &State::rate>(*this, t.rate));
    floatInfos.push_back(bindStateField<float, &State::depth>(*this, t.depth));
    intInfos.push_back(bindTriggerMode(t.triggerMode));
    boolInfos.push_back(bindBipolar(t.bipolar));
    boolInfos.push_back(new ParameterInfo<bool>(*this, t.randomStart,
                                                {this,
                                                 +[](void* c, const ParameterOwner&)
                                                 {
                                                     return static_cast<StdRandom*>(c)->getRandomStart();
                                                 }},
                                                {this, +[](void* c, bool v)
                                                       {
                                                           static_cast<StdRandom*>(c)->setRandomStart(v);
                                                       }}));
    registerParameters(String("StdRandom"), &floatInfos, &boolInfos, &intInfos, nullptr);
}

StdRandom::~StdRandom() = default;

unsigned StdRandom::toParameterId(unsigned index) const
{
    const StdRandomTable& t = randomTable();
    // This list has its own order, apart from that of registration, so reordering it changes which
    // parameter an index means.
    const unsigned ids[] = {t.rate, t.depth, t.randomStart, t.bipolar, t.triggerMode};
    return mapGeneric(index, ids, 5);
}

// ----- render --------------------------------------------------------------------------------------------

float StdRandom::limit(float y) noexcept
{
    // In double, so that y^8 cannot overflow for any float.
    const double x = y;
    const double x2 = x * x;
    const double x4 = x2 * x2;
    // Small values pass almost unchanged and large ones approach 1: 0.5 gives about 0.4998, 1
    // gives about 0.917 and 10 gives about 1.
    return static_cast<float>(x / std::pow(1.0 + x4 * x4, 0.125));
}

float StdRandom::step(Noise& s, float depth, float rate, float sampleRate, int len) noexcept
{
    const float x = s.normal.next(s.uniform);
    double a = 1.0;
    if (len > 0)
    {
        // This is the number of control steps per second: 48000 Hz with 32 frames gives 1500, and
        // a rate of 1 Hz then makes a = exp(-2 pi / 1500), about 0.9958.
        const float framesPerStep = sampleRate / static_cast<float>(len);
        a = std::exp(-6.283185307179586 * static_cast<double>(rate) / static_cast<double>(framesPerStep));
    }
    // A rate that is no number, or below 0, holds the stages.
    if (!(a >= 0.0) || a > 1.0)
        a = 1.0;
    const double a2 = a * a;
    // For a below 1 the gains keep the settled variance of both stages equal to that of the input,
    // so the rate changes the speed and not the level. With a = 1 both gains are 0 and the stages
    // hold, though a number has still been drawn. The second stage reads the new value of the
    // first.
    s.firstStage = static_cast<float>(std::sqrt(1.0 - a2) * x + a * s.firstStage);
    s.secondStage = static_cast<float>((1.0 - a2) / std::sqrt(1.0 + a2) * s.firstStage + a * s.secondStage);
    return depth * limit(s.secondStage);
}

void StdRandom::restart(State& state) const noexcept
{
    Noise& s = state.noise;
    s.normal.reset(0.0f, 1.0f / 3.0f);
    const Clock clock = seedClock.load(std::memory_order_relaxed);
    // A null clock counts as tick 0, so the seed then depends on the serial alone. Otherwise
    // differing serials set apart states restarted within the same tick.
    const std::uint64_t ticks = clock != nullptr ? clock() : 0;
    s.uniform.word = MinStdRandom::fold((ticks & 0xffffffffu) + state.serial);
    // A random start puts both stages at one value of the generator.
    const float start = getRandomStart() ? s.normal.next(s.uniform) : 0.0f;
    s.firstStage = start;
    s.secondStage = start;
    state.restartRequest = 0;
}

void StdRandom::renderControl(RenderContext& context, ControlSignalSourceState& base, int frames, bool)
{
    auto& s = static_cast<State&>(base);
    s.wasConstant = s.constant;
    s.constant = 0;
    // An empty span returns before the restart request is looked at, so the request stays pending.
    if (frames <= 0)
        return;
    float* out = valueAt(s, context);
    const float sampleRate = renderSampleRate(context);
    if (s.restartRequest != 0)
        restart(s);
    int k = 0;
    // For 100 frames the slices are 32, 32, 32 and 4, so k ends at 4 and the buffer must hold five
    // values with the look-ahead.
    for (int n = 0; n < frames; n += 32)
        out[k++] = step(s.noise, s.depth, s.rate, sampleRate, std::min(32, frames - n));
    // The look-ahead value, from copies that leave the state where the slice ended.
    Noise ahead = s.noise;
    // The look-ahead completes the 32 frames of the last slice: 28 more after a slice of 4. When
    // frames is a multiple of 32 the length is 0, the stages hold and the last value is repeated.
    out[k] = step(ahead, s.depth, s.rate, sampleRate, (32 - frames % 32) % 32);
    if (!getBipolar())
        for (int i = 0; i <= k; ++i)
            out[i] = std::fabs(out[i]);
}

} // namespace zeq
