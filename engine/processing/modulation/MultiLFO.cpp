/*
 * Renders an LFO that mixes five shapes at control rate, one value for every 32 frames. Each
 * render call copies the parameters into the state, works out the normalisation gain, handles a
 * pending restart and then steps the phase. MultiLFOMix turns a phase into a raw value, and
 * outputOf turns that into the final one. The state carries phase, noise, smoother and last output
 * from call to call, so consecutive blocks join up. The parameter ids live in one table, reached
 * through multiTable.
 */
#include "engine/processing/modulation/MultiLFO.h"

#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/StateBindings.h"
#include "engine/elements/StateRestart.h"
#include "engine/processing/modulation/SourceParameters.h"
#include "utils/platform/Random.h"
#include "utils/render/RenderContext.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

constexpr double twoPi = 6.283185307179586;
// Used only for the slopes in normalisationGain. sawAt has its two ramps written out, so the two
// must be changed together.
constexpr int sawRampsPerCycle = 2;

struct MultiLFOTable
{
    unsigned sine = 0, triangle = 0, saw = 0, square = 0, noise = 0, pulseWidth = 0, riseTime = 0, freq = 0,
             depth = 0, phase = 0, manualTrigger = 0, triggerMode = 0, bipolar = 0, invert = 0, normalize = 0,
             smooth = 0;
};

// constinit rules out a dynamic initialiser that could run late and wipe ids already stored by a
// start-up registration.
constinit MultiLFOTable multiParameters;

void registerMultiLFOTable()
{
    MultiLFOTable& t = multiParameters;
    // A negative depth turns its shape upside down, which is why the range is symmetric about 0.
    const ParameterRange<float> signedDepth{-1.0f, 1.0f};
    t.sine = registerSourceFloat("SineDepth", "Sine Depth", 0.0f, signedDepth, NormalizedPercent);
    t.triangle = registerSourceFloat("TriangleDepth", "Triangle Depth", 0.0f, signedDepth, NormalizedPercent);
    t.saw = registerSourceFloat("SawDepth", "Saw Depth", 0.0f, signedDepth, NormalizedPercent);
    t.square = registerSourceFloat("SquareDepth", "Square Depth", 0.0f, signedDepth, NormalizedPercent);
    t.noise = registerSourceFloat("NoiseDepth", "Noise Depth", 0.0f, signedDepth, NormalizedPercent);
    // The range keeps the pulse edge inside the cycle, so both levels occur and the probes 0.001
    // either side of it in normalisationGain stay within 0..1.
    t.pulseWidth = registerSourceFloat("PulseWidth", "Pulse Width", 0.5f, {0.05f, 0.95f}, NormalizedPercent);
    const ParameterRange<float> seconds{0.0f, 10.0f};
    t.riseTime = registerSourceFloat("RiseTime", "Rise Time", 0.0f, seconds, Seconds,
                                     boost::make_shared<CurveMapper>(0.9f, seconds));
    t.freq = registerLfoFreq();
    t.depth = registerLfoDepth();
    t.phase = registerSourceFloat("Phase", "Phase", 0.0f, {0.0f, 1.0f});
    t.manualTrigger = registerLfoManualTrigger();
    t.triggerMode = registerTriggerModeList("Retrigger", 4);
    t.bipolar = registerSourceSwitch("Bipolar", true);
    t.invert = registerSourceSwitch("Invert", false);
    t.normalize = registerSourceSwitch("NormalizeOutput", true);
    t.smooth = registerLfoSmooth();
}

// Runs the table registration before handing out the table, so the ids are filled in before anyone
// reads them. Read ids through here, not from multiParameters directly.
const MultiLFOTable& multiTable()
{
    registerParameterTables();
    return multiParameters;
}

// Because it uses floor, negative phases wrap upwards too: 1.25 gives 0.25 and -0.25 gives 0.75.
double wrap(double p) noexcept
{
    return p - std::floor(p);
}

// An arc cosine phase of the normalisation: 0 when it is no number, else held to 0..1.
double slopePhase(double x) noexcept
{
    const double p = std::acos(x) / twoPi;
    return std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0);
}

// Draws both halves of a cycle at once, so the noise holds two steady levels until the phase wraps
// or a restart comes.
void drawNoise(MultiLFOState& s) noexcept
{
    s.mix.noiseA = s.random.uniform(s.noiseLow, s.noiseHigh);
    s.mix.noiseB = s.random.uniform(s.noiseLow, s.noiseHigh);
}

} // namespace

ZEQ_PARAMETER_TABLE(MultiLFO, &registerMultiLFOTable);

unsigned MultiLFO::sineDepthId()
{
    return multiTable().sine;
}
unsigned MultiLFO::triangleDepthId()
{
    return multiTable().triangle;
}
unsigned MultiLFO::sawDepthId()
{
    return multiTable().saw;
}
unsigned MultiLFO::squareDepthId()
{
    return multiTable().square;
}
unsigned MultiLFO::noiseDepthId()
{
    return multiTable().noise;
}
unsigned MultiLFO::pulseWidthId()
{
    return multiTable().pulseWidth;
}
unsigned MultiLFO::riseTimeId()
{
    return multiTable().riseTime;
}
unsigned MultiLFO::freqId()
{
    return multiTable().freq;
}
unsigned MultiLFO::depthId()
{
    return multiTable().depth;
}
unsigned MultiLFO::phaseId()
{
    return multiTable().phase;
}
unsigned MultiLFO::manualTriggerId()
{
    return multiTable().manualTrigger;
}
unsigned MultiLFO::triggerModeId()
{
    return multiTable().triggerMode;
}
unsigned MultiLFO::bipolarId()
{
    return multiTable().bipolar;
}
unsigned MultiLFO::invertId()
{
    return multiTable().invert;
}
unsigned MultiLFO::normalizeId()
{
    return multiTable().normalize;
}
unsigned MultiLFO::smoothId()
{
    return multiTable().smooth;
}

// ----- the mix -------------------------------------------------------------------------------------------

double MultiLFOMix::sineAt(double p) noexcept
{
    return std::sin(twoPi * wrap(p));
}

// Falls from 1 at phase 0 to -1 at 0.5 and climbs back, crossing 0 at 0.25 and 0.75.
double MultiLFOMix::triangleAt(double p) noexcept
{
    p = wrap(p);
    return p < 0.5 ? 1.0 - 4.0 * p : 4.0 * (p - 0.5) - 1.0;
}

double MultiLFOMix::sawAt(double p) noexcept
{
    p = wrap(p);
    // The second ramp starts again at 1, so the value jumps from nearly -1 to 1 at phase 0.5.
    return p < 0.5 ? 1.0 - 4.0 * p : 1.0 - 4.0 * (p - 0.5);
}

// Leaves out noise and gain because normalisationGain, which computes the gain, needs the bare sum
// and adds the noise at its extremes.
double MultiLFOMix::shapes(double p) const noexcept
{
    p = wrap(p);
    return pulseAt(p) * square + sawAt(p) * saw + sineAt(p) * sine + triangleAt(p) * triangle;
}

double MultiLFOMix::at(double p) const noexcept
{
    p = wrap(p);
    // Phase 0.5 itself belongs to the second half, as it does in the triangle and the saw.
    const double n = p < 0.5 ? noiseA : noiseB;
    return (n * noise + pulseAt(p) * square + sawAt(p) * saw +
            (triangleAt(p) * triangle + sineAt(p) * sine)) *
           gain;
}

double MultiLFOMix::normalisationGain() const noexcept
{
    const double r = sawRampsPerCycle;
    // Where the slope of the smooth part vanishes (l in the first half of the cycle, 1 - m in
    // the second), besides the edges of the pulse, the saw and the triangle. l itself is a
    // candidate too: without it a peak in the first half went unseen and the normalised mix
    // could leave -1..1.
    const double l = slopePhase((4.0 * triangle + 2.0 * r * saw) / (twoPi * sine));
    // In the second half the triangle rises while the saw still falls, hence the changed sign. The
    // arc cosine only yields 0..0.5, so its mirror image 1 - m is the phase wanted. With sine
    // alone, l and m are both 0.25, giving the peaks at 0.25 and 0.75.
    const double m = slopePhase((2.0 * r * saw - 4.0 * triangle) / (twoPi * sine));
    // Jumps and corners have no vanishing slope, so they are probed just before and just after:
    // the pulse edge, the middle of the cycle and its end.
    const double candidates[] = {
        0.0, 1.0 - l, pulseWidth - 0.001, pulseWidth + 0.001, 0.499, 0.501, m, 1.0 - m, 0.999, 0.0, l};
    double peak = 0.0;
    for (double x : candidates)
    {
        const double a = shapes(x);
        // Noise can take any value in its range of -1..1, so its full depth is counted both ways.
        // Sine 1 with noise 0.5 gives 1 + 0.5 = 1.5 at phase 0.25, hence a gain of about 0.667.
        peak = std::max({peak, std::fabs(a + noise), std::fabs(a - noise)});
    }
    // A mix that peaks below 1 is not raised, which also avoids dividing by 0 when all depths are
    // 0.
    return peak >= 1.0 ? 1.0 / peak : 1.0;
}

// ----- state ---------------------------------------------------------------------------------------------

MultiLFOState::MultiLFOState(Element* owner) noexcept : LFOStateBase(owner)
{
    drawNoise(*this);
}

ElementState* MultiLFOState::clone(ScratchArena& arena) const
{
    // Copies everything, the random generator's position included, so the clone continues with the
    // same noise sequence. The memory belongs to the arena.
    return new (arena) MultiLFOState(*this);
}

bool MultiLFOState::restartable() const
{
    // Compares the exact type, so a derived state does not pass as restartable here.
    return typeid(*this) == typeid(MultiLFOState);
}

bool MultiLFOState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

// ----- construction ------------------------------------------------------------------------------------

MultiLFO::MultiLFO(const String& elementName) : LFOBase(String("MultiLFO"), elementName, 20.0f, true, true)
{
    setSourceStates(new MultiLFOState(this), new MultiLFOState(this));
    setDisplayType(String("Multi LFO"));
    const MultiLFOTable& t = multiTable();
    floatInfos.push_back(bindStateField<float, &MultiLFOState::sineDepth>(*this, t.sine));
    floatInfos.push_back(bindStateField<float, &MultiLFOState::triangleDepth>(*this, t.triangle));
    floatInfos.push_back(bindStateField<float, &MultiLFOState::sawDepth>(*this, t.saw));
    floatInfos.push_back(bindStateField<float, &MultiLFOState::squareDepth>(*this, t.square));
    floatInfos.push_back(bindStateField<float, &MultiLFOState::noiseDepth>(*this, t.noise));
    floatInfos.push_back(bindStateField<float, &MultiLFOState::pulseWidth>(*this, t.pulseWidth));
    floatInfos.push_back(bindStateField<float, &MultiLFOState::riseTime>(*this, t.riseTime));
    floatInfos.push_back(bindFreq(t.freq));
    floatInfos.push_back(bindDepth(t.depth));
    floatInfos.push_back(bindPhase(t.phase));
    floatInfos.push_back(bindManualTrigger(t.manualTrigger));
    floatInfos.push_back(bindStateField<float, &MultiLFOState::smooth>(*this, t.smooth));
    intInfos.push_back(bindTriggerMode(t.triggerMode));
    boolInfos.push_back(bindSync());
    boolInfos.push_back(bindBipolar(t.bipolar));
    // Invert and normalize are kept in atomics on the element, not in the states, so they need
    // accessor callbacks in place of a bound state field. The unary plus turns each captureless
    // lambda into a plain function pointer, with this passed as its context.
    boolInfos.push_back(new ParameterInfo<bool>(*this, t.invert,
                                                {this,
                                                 +[](void* c, const ParameterOwner&)
                                                 {
                                                     return static_cast<MultiLFO*>(c)->getInvert();
                                                 }},
                                                {this, +[](void* c, bool v)
                                                       {
                                                           static_cast<MultiLFO*>(c)->setInvert(v);
                                                       }}));
    boolInfos.push_back(new ParameterInfo<bool>(*this, t.normalize,
                                                {this,
                                                 +[](void* c, const ParameterOwner&)
                                                 {
                                                     return static_cast<MultiLFO*>(c)->getNormalize();
                                                 }},
                                                {this, +[](void* c, bool v)
                                                       {
                                                           static_cast<MultiLFO*>(c)->setNormalize(v);
                                                       }}));
    registerParameters(String("MultiLFO"), &floatInfos, &boolInfos, &intInfos, nullptr);
}

MultiLFO::~MultiLFO() = default;

unsigned MultiLFO::toParameterId(unsigned index) const
{
    const MultiLFOTable& t = multiTable();
    // The order here differs from the constructor's and fixes which parameter an index reaches, so
    // reordering would redirect existing indices. The count passed below must match the length of
    // the list.
    const unsigned ids[] = {t.freq,    t.phase,       t.depth,      t.riseTime,  t.smooth,
                            t.sine,    t.triangle,    t.square,     t.saw,       t.noise,
                            t.bipolar, t.triggerMode, t.pulseWidth, t.normalize, t.invert};
    return mapGeneric(index, ids, 15);
}

// ----- render --------------------------------------------------------------------------------------------

// The output for a raw mix value: smoothed when smoothing, inverted, in the polarity, faded in
// and scaled by the depth.
double MultiLFO::outputOf(const MultiLFOState& s, double raw) const noexcept
{
    double v = s.smoothingFrames != 0.0 ? s.smoothedValue : raw;
    // Inversion has to come before the shift to 0..1: a raw 0.5 becomes -0.5 and then 0.25, still
    // within the unipolar range. Negating afterwards would give -0.75.
    if (s.invert)
        v = -v;
    if (!s.bipolar)
        v = (v + 1.0) * 0.5;
    // Grows linearly from 0 to 1: 100 frames into a rise of 400 gives 0.25. Without a rise time it
    // is 1 at once.
    const double rise =
        s.riseFrames > 0.0 && s.framesSinceRestart < s.riseFrames ? s.framesSinceRestart / s.riseFrames : 1.0;
    return rise * v * s.depthCopy;
}

void MultiLFO::renderControl(RenderContext& context, ControlSignalSourceState& base, int n, bool)
{
    auto& s = static_cast<MultiLFOState&>(base);
    // Updated even when there are no frames to render, as the return comes after it.
    s.wasConstant = s.constant;
    s.constant = 0;
    if (n <= 0)
        return;
    takeTempo(context);
    float* out = valueAt(s, context);
    const float sampleRate = renderSampleRate(context);

    // Cycles per frame: a rate of 2 at 48000 Hz advances the phase by about 0.00133 in a step of
    // 32 frames.
    s.increment = static_cast<double>(cycleRate(s.freq)) / sampleRate;
    s.depthCopy = s.depth;
    s.riseFrames = static_cast<double>(s.riseTime) * sampleRate;
    s.smoothingFrames = static_cast<double>(s.smooth) * sampleRate;
    s.mix.sine = s.sineDepth;
    s.mix.triangle = s.triangleDepth;
    s.mix.saw = s.sawDepth;
    s.mix.square = s.squareDepth;
    s.mix.noise = s.noiseDepth;
    s.mix.pulseWidth = s.pulseWidth;
    // The switches are read once per call, so a change from another thread takes effect at the
    // next call and not halfway through this one.
    s.normalize = getNormalize();
    s.bipolar = getBipolar();
    s.invert = getInvert();
    // Must follow the copies above, since the gain is computed from the depths and pulse width in
    // the mix.
    s.mix.gain = s.normalize ? s.mix.normalisationGain() : 1.0;

    if (s.restartRequest != 0)
    {
        // A start phase of 1 wraps to 0, and one that is not finite also starts at 0.
        s.generatorPhase = std::isfinite(s.phase) ? wrap(static_cast<double>(s.phase)) : 0.0;
        s.random.seed(static_cast<std::uint32_t>(zeq::rand()));
        // Drawn after seeding, so the first cycle's noise already comes from the new sequence.
        drawNoise(s);
        s.framesSinceRestart = 0.0;
        s.lastRawValue = 0.0;
        s.smoothedValue = 0.0;
        s.restartRequest = 0;
        s.lastRawValue = s.mix.at(s.generatorPhase);
        // The loop writes lastOutput before it advances, so the value at the start phase must be
        // ready here; otherwise the first value would still be the one from before the restart.
        s.lastOutput = static_cast<float>(outputOf(s, s.lastRawValue));
    }

    // Rounds up: 100 frames make four steps of 32, 32, 32 and 4. The buffer needs room for one
    // value more, the end value written after the loop.
    const int count = (n + 31) / 32;
    int g = 32;
    for (int k = 0; k < count; ++k)
    {
        g = std::min(32, n - 32 * k);
        out[k] = s.lastOutput;
        s.generatorPhase += g * s.increment;
        if (s.generatorPhase >= 1.0)
        {
            // fmod also copes with a step longer than a whole cycle. New noise is drawn once per
            // wrap found here, however many cycles went by.
            s.generatorPhase = std::fmod(s.generatorPhase, 1.0);
            drawNoise(s);
        }
        // Has to follow the wrap: fmod turns an infinite phase into NaN, which is caught here, and
        // a NaN phase skips the wrap because its comparison is false.
        if (!std::isfinite(s.generatorPhase))
            s.generatorPhase = 0.0;
        s.framesSinceRestart += g;
        // Moves towards the raw value of the step's start by the share g / smoothingFrames: 32 of
        // 480 frames closes a fifteenth of the gap. With no smoothing the division gives infinity,
        // min makes it 1 and the value follows at once.
        s.smoothedValue += std::min(g / s.smoothingFrames, 1.0) * (s.lastRawValue - s.smoothedValue);
        s.lastRawValue = s.mix.at(s.generatorPhase);
        s.lastOutput = static_cast<float>(outputOf(s, s.lastRawValue));
    }
    // The end value runs on along the last step.
    const float previous = out[count - 1];
    // After a short last step the difference is stretched to 32 frames: with 4 frames, 0.50 going
    // to 0.51 gives an end value of 0.58, so a straight line over 32 frames passes 0.51 at frame
    // 4. lastOutput itself stays 0.51 and opens the next call.
    out[count] = previous + (s.lastOutput - previous) * 32.0f / static_cast<float>(g);
}

} // namespace zeq
