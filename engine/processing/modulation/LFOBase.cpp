/*
 * Turns a frequency, a tempo and a trigger mode into the cycle rate and the 32-bit phase numbers
 * an LFO render works with, and binds the shared parameters to the render states. Parameter
 * setters write into a state and, in "Song", also raise restartRequest on the shared state;
 * songLockDue reads that flag when a render decides whether to realign its phase. The tempo stored
 * by takeTempo feeds setSynced, cycleRate and songCycles, so those three work with an older tempo
 * until it has been called. The synced flag decides whether a frequency means Hz or beats per
 * cycle.
 */
#include "engine/processing/modulation/LFOBase.h"

#include "engine/elements/Element.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterModulation.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/TempoSync.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/processing/modulation/SourceParameters.h"
#include "utils/render/RenderContext.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zeq
{

// ----- helpers -------------------------------------------------------------------------------------------

std::int32_t wholeFrames(float frames) noexcept
{
    // The negated test also catches NaN, for which the comparison is false, so it ends up as 0
    // frames.
    if (!(frames > 0.0f))
        return 0;
    // 2147483520 is the largest float below 2^31. From there on the result is pinned to the
    // maximum, because casting a float of 2^31 or more to a 32-bit integer is undefined.
    if (frames >= 2147483520.0f)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(frames);
}

std::uint32_t phaseToFixed(double cycles) noexcept
{
    if (!std::isfinite(cycles))
        return 0;
    // floor rounds towards minus infinity, so a negative phase wraps forwards: -0.25 gives 0.75,
    // which becomes 3221225472.
    const double fraction = cycles - std::floor(cycles);
    // A fraction that rounds up to a whole cycle is phase 0 again.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(fraction * 4294967296.0));
}

std::uint32_t phaseIncrement(float rate, float sampleRate) noexcept
{
    // At 48000 Hz a rate of 1 Hz gives about 349.525 x 256, truncated to 89478, so 48000 such
    // steps end just short of 2^32, one cycle.
    const float steps = (16777216.0f / sampleRate) * (rate * 256.0f);
    // A sample rate of 0 makes the value infinite or NaN. Both give an increment of 0, as a zero
    // or negative rate does, and the phase stands still.
    if (!(steps > 0.0f) || !std::isfinite(steps))
        return 0;
    if (steps < 4294967296.0f)
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(steps));
    // From one whole cycle per frame upwards, only the remainder matters to a phase that wraps at
    // 2^32.
    return static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(std::fmod(static_cast<double>(steps), 4294967296.0)));
}

// ----- LFOBase -------------------------------------------------------------------------------------------

namespace
{

LFOBase& self(void* context)
{
    return *static_cast<LFOBase*>(context);
}

// The downcast is unchecked: the state passed in has to derive from LFOStateBase.
LFOStateBase& stateOf(ElementState& state)
{
    return static_cast<LFOStateBase&>(state);
}

const LFOStateBase& stateOf(const ElementState& state)
{
    return static_cast<const LFOStateBase&>(state);
}

} // namespace

LFOBase::LFOBase(const String& typeName, const String& elementName, float maximum, bool clampSynced,
                 bool clampConverted)
    : RestartableSource(typeName, elementName, 4), maximumRate(maximum), clampSyncedRate(clampSynced),
      clampConvertedFreq(clampConverted)
{
}

LFOBase::~LFOBase() = default;

// Only leaves a mark for songLockDue to find; no phase is touched here. Without a shared state the
// request is dropped.
void LFOBase::requestSharedRestart() noexcept
{
    if (ElementState* shared = getSharedState())
        stateOf(*shared).restartRequest = 1;
}

void LFOBase::triggerModeChanged(std::int32_t mode)
{
    if (mode == Song)
        requestSharedRestart();
}

// An unchanged flag returns early, because a second conversion would treat a value already in
// beats as Hz, or the reverse. The conversion starts from the prototype state's frequency and the
// last stored tempo.
void LFOBase::setSynced(bool on)
{
    if (on == isSynced())
        return;
    synced.store(on, std::memory_order_relaxed);
    // Before "Freq" is bound or a prototype state exists there is nothing to convert, so only the
    // flag changes.
    if (freqInfo == nullptr || getPrototypeState() == nullptr)
        return;
    const float freq = stateOf(*getPrototypeState()).freq;
    const float t = getTempo();
    float converted = 0.0f;
    if (on)
        converted = snapRateToSyncValue(freq, t);
    else
    {
        // Beats per cycle back to Hz: at tempo 120, half a beat per cycle gives 120 / 60 / 0.5 = 4
        // Hz. A frequency of 0 gives infinity, which is capped at maximumRate even when
        // clampConvertedFreq is off; 0 / 0 gives NaN and becomes 0.
        converted = t / 60.0f / freq;
        if (std::isnan(converted) || converted < 0.0f)
            converted = 0.0f;
        else if (clampConvertedFreq || std::isinf(converted))
            converted = std::min(converted, maximumRate);
    }
    freqInfo->setFloatNow(*this, converted);
}

float LFOBase::cycleRate(float freq) const noexcept
{
    float rate = freq;
    if (isSynced())
    {
        // At tempo 120 a cycle of 4 beats runs at 2 / 4 = 0.5 Hz.
        rate = getTempo() / 60.0f / freq;
        if (clampSyncedRate)
            rate = std::min(rate, maximumRate);
    }
    // A NaN passes through the std::min above unchanged, because its comparison is false, and is
    // caught here.
    if (std::isnan(rate) || rate < 0.0f)
        return 0.0f;
    return std::isinf(rate) ? maximumRate : rate;
}

double LFOBase::songCycles(double position, float freq) const noexcept
{
    // While synced the frequency already is the cycle length in beats. Otherwise it is derived
    // from Hz: at tempo 120 and 2 Hz a cycle lasts 120 / 2 / 60 = 1 beat, so position 6 is 6
    // cycles.
    const double beatsPerCycle =
        isSynced() ? static_cast<double>(freq) : static_cast<double>(getTempo() / freq / 60.0f);
    if (!(beatsPerCycle > 0.0) || !std::isfinite(beatsPerCycle) || !std::isfinite(position))
        return 0.0;
    const double cycles = position / beatsPerCycle;
    return std::isfinite(cycles) ? cycles : 0.0;
}

void LFOBase::takeTempo(const RenderContext& context) noexcept
{
    tempo.store(context.transport.tempo, std::memory_order_relaxed);
}

bool LFOBase::parentIsKeygroup() const noexcept
{
    const Element* parent = getParent();
    return parent != nullptr && parent->getTypeName() == "Keygroup";
}

bool LFOBase::songLockDue(const RenderContext& context, const LFOStateBase& state) const noexcept
{
    return state.restartRequest != 0 || context.transport.positionChanged != 0 || parentIsKeygroup();
}

// ----- bindings ------------------------------------------------------------------------------------------

ParameterInfo<float>* LFOBase::bindFreq(unsigned id)
{
    // The pointer is kept because setSynced writes the converted frequency through it.
    freqInfo = new ParameterInfo<float>(*this, id,
                                        {this,
                                         +[](void*, const ElementState& s)
                                         {
                                             return stateOf(s).freq;
                                         }},
                                        {this, +[](void* c, ElementState& s, float v)
                                               {
                                                   stateOf(s).freq = v;
                                                   // The value goes into the state handed in, but the
                                                   // restart is requested on the shared state,
                                                   // whichever state was written.
                                                   if (self(c).getTriggerMode() == Song)
                                                       self(c).requestSharedRestart();
                                               }});
    return freqInfo;
}

ParameterInfo<float>* LFOBase::bindPhase(unsigned id)
{
    return new ParameterInfo<float>(*this, id,
                                    {this,
                                     +[](void*, const ElementState& s)
                                     {
                                         return stateOf(s).phase;
                                     }},
                                    {this, +[](void* c, ElementState& s, float v)
                                           {
                                               stateOf(s).phase = v;
                                               if (self(c).getTriggerMode() == Song)
                                                   self(c).requestSharedRestart();
                                           }});
}

ParameterInfo<float>* LFOBase::bindDepth(unsigned id)
{
    return new ParameterInfo<float>(*this, id,
                                    {this,
                                     +[](void*, const ElementState& s)
                                     {
                                         return stateOf(s).depth;
                                     }},
                                    {this, +[](void*, ElementState& s, float v)
                                           {
                                               stateOf(s).depth = v;
                                           }});
}

ParameterInfo<float>* LFOBase::bindManualTrigger(unsigned id)
{
    return new ParameterInfo<float>(*this, id,
                                    {this,
                                     +[](void*, const ElementState& s)
                                     {
                                         return stateOf(s).manualTrigger;
                                     }},
                                    {this, +[](void* c, ElementState& s, float v)
                                           {
                                               LFOStateBase& state = stateOf(s);
                                               // The old level has to be read before it is
                                               // overwritten. Going from 0.2 to 0.8 is an edge, 0.8
                                               // to 0.9 is not, and exactly 0.5 counts as low. A
                                               // high value written before the element is prepared
                                               // is stored without a restart.
                                               const bool wasHigh = state.manualTrigger > 0.5f;
                                               state.manualTrigger = v;
                                               // A rising edge across 0.5, another source's
                                               // included, restarts the state it reaches.
                                               if (self(c).isPrepared() && v > 0.5f && !wasHigh)
                                                   state.restartRequest = 1;
                                           }});
}

ParameterInfo<bool>* LFOBase::bindSync()
{
    return new ParameterInfo<bool>(*this, ProcessingElement::syncToHostId(),
                                   {this,
                                    +[](void* c, const ParameterOwner&)
                                    {
                                        return self(c).isSynced();
                                    }},
                                   {this, +[](void* c, bool v)
                                          {
                                              self(c).setSynced(v);
                                          }});
}

// The default of 0.5 equals the initial freq of LFOStateBase; the two belong together when either
// is changed.
unsigned registerLfoFreq()
{
    const ParameterRange<float> rates{0.0f, 20.0f};
    return registerSourceFloat("Freq", "Frequency", 0.5f, rates, SyncHertz,
                               boost::make_shared<SyncLogMapper>(rates, 0.01));
}

unsigned registerLfoDepth()
{
    // The description is completed before registerFloat receives it, so the modulation and
    // envelope settings are part of what gets registered.
    ParameterDescription<float> depth = sourceFloat("Depth", "Depth", 1.0f, {0.0f, 1.0f}, NormalizedPercent);
    depth.modulation.reset(new MultiplicativeParameterModulation);
    depth.envelopeOption = 1;
    return ParameterRegistry::instance().registerFloat(depth);
}

unsigned registerLfoManualTrigger()
{
    ParameterDescription<float> manual = sourceFloat("ManualTrigger", "Manual Trigger", 0.0f, {0.0f, 1.0f});
    // The ~ operator works on a promoted int, hence the cast back to eight bits once the Saved bit
    // is cleared.
    manual.flags = static_cast<std::uint8_t>(manual.flags & ~Saved);
    return ParameterRegistry::instance().registerFloat(manual);
}

unsigned registerLfoSmooth()
{
    return registerSourceFloat(
        "Smooth", "Smooth", 0.0f, {0.0f, 1.0f}, Seconds,
        boost::make_shared<CurveMapper>(0.5f, 0.1f, ParameterRange<float>{0.0f, 1.0f}));
}

} // namespace zeq
