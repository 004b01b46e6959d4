/*
 * Renders an LFO with one waveform that shape, pulse width, symmetry and swing bend while it runs.
 * The constructor binds the state's fields to parameter ids, which a table holds once registered.
 * For a block, renderControl copies those fields into a ParametricShape and samples it at 32-frame
 * steps into the output slots. The state carries the position from block to block over two cycles,
 * since swing makes a pair of cycles the repeating unit.
 */
#include "engine/processing/modulation/ParametricLFO.h"

#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/StateBindings.h"
#include "engine/processing/modulation/SourceParameters.h"
#include "utils/render/RenderContext.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

struct ParametricTable
{
    unsigned freq = 0, phase = 0, depth = 0, shape = 0, pulseWidth = 0, symmetry = 0, swing = 0, bipolar = 0,
             triggerMode = 0;
};

constinit ParametricTable parametricParameters;

void registerParametricLFOTable()
{
    ParametricTable& t = parametricParameters;
    const ParameterRange<float> rates{0.0f, 50.0f};
    t.freq = registerSourceFloat("Freq", "Frequency", 0.5f, rates, SyncHertz,
                                 boost::make_shared<SyncLogMapper>(rates, 0.17));
    t.phase = registerSourceFloat("Phase", "Phase", 0.0f, {-1.0f, 1.0f});
    t.depth = registerSourceFloat("Depth", "Depth", 1.0f, {0.0f, 1.0f}, NormalizedPercent);
    t.shape = registerSourceFloat("Shape", "Shape", 0.0f, {-1.0f, 1.0f}, NormalizedPercent);
    t.pulseWidth = registerSourceFloat("PulseWidth", "Pulse Width", 0.5f, {0.0f, 1.0f}, NormalizedPercent);
    t.symmetry = registerSourceFloat("Symmetry", "Symmetry", 0.0f, {-1.0f, 1.0f}, NormalizedPercent);
    t.swing = registerSourceFloat("Swing", "Swing", 0.0f, {0.0f, 2.0f}, NormalizedPercent);
    t.bipolar = registerSourceSwitch("Bipolar", true);
    t.triggerMode = registerTriggerModeList("Retrigger", 4);
}

// Registers the tables before handing out ids; read directly, the table could still hold its
// zeros.
const ParametricTable& parametricTable()
{
    registerParameterTables();
    return parametricParameters;
}

// A shape value held to its range; one that is no number takes the neutral value.
float held(float v, float low, float high, float neutral) noexcept
{
    return std::isnan(v) ? neutral : std::clamp(v, low, high);
}

constexpr float pi = 3.14159265f;

} // namespace

ZEQ_PARAMETER_TABLE(ParametricLFO, &registerParametricLFOTable);

unsigned ParametricLFO::freqId()
{
    return parametricTable().freq;
}
unsigned ParametricLFO::phaseId()
{
    return parametricTable().phase;
}
unsigned ParametricLFO::depthId()
{
    return parametricTable().depth;
}
unsigned ParametricLFO::shapeId()
{
    return parametricTable().shape;
}
unsigned ParametricLFO::pulseWidthId()
{
    return parametricTable().pulseWidth;
}
unsigned ParametricLFO::symmetryId()
{
    return parametricTable().symmetry;
}
unsigned ParametricLFO::swingId()
{
    return parametricTable().swing;
}
unsigned ParametricLFO::bipolarId()
{
    return parametricTable().bipolar;
}
unsigned ParametricLFO::triggerModeId()
{
    return parametricTable().triggerMode;
}

// ----- the waveform --------------------------------------------------------------------------------------

float ParametricShape::at(float x) const noexcept
{
    // x becomes a swung ramp r, then q, with the peak at zero, and the distance |q| from the peak
    // is curved into the level. With neutral settings x = 0 is the rising zero crossing, and x =
    // 0.25 gives r = -0.75, q = 0 and y = 0.99, the peak.
    const float p = held(phase, -1.0f, 1.0f, 0.0f);
    const float sh = held(shape, -1.0f, 1.0f, 0.0f);
    const float y0 = held(symmetry, -1.0f, 1.0f, 0.0f);
    const float w = held(pulseWidth, 0.0f, 1.0f, 0.5f);
    const float g = held(swing, 0.0f, 2.0f, 0.0f);

    const float s = g / 3.0f;
    // The exponential rescaling that moves the zero crossing to h.
    const auto o = static_cast<float>(2.4 * std::tan((static_cast<double>(w) - 0.5) * 3.141592653589793));
    float e = 0.0f;
    float h = 0.5f;
    // Width 0.25 gives o = -2.4 and h = 0.253. Close to o = 0 the division would break down, so h
    // stays 0.5 there. Both branches take the exponential of a negative number, so a huge tangent
    // at width 0 or 1 cannot overflow it.
    if (o < -0.0001f)
    {
        e = std::exp(o);
        h = std::log((e + 1.0f) / 2.0f) / o;
    }
    else if (o > 0.0001f)
    {
        e = std::exp(-o);
        h = 1.0f + std::log((e + 1.0f) / 2.0f) / o;
    }

    // A ramp over a pair of cycles, swung, folded into one cycle per unit of x.
    float r = std::fmod(2.0f * x, 4.0f) / 2.0f - 1.0f;
    // Moves the border between the two cycles from 0 to s: swing 1 gives s = 1/3, so the first
    // cycle lasts 1.333 and the second 0.667, still 2 together.
    if (s != 0.0f)
        r = r > s ? (r - s) / (1.0f - s) : (r - s) / (1.0f + s);
    // The first term makes phase 0 start on the rising zero crossing for any symmetry above -1.
    // Adding 4 keeps the sum from going negative, where fmod would return a negative remainder:
    // phase 1 with r = -1 contributes -4.
    float q = std::fmod((1.0f - h) * (y0 + 1.0f) - 2.0f * p + 2.0f * r + 4.0f, 2.0f) - 1.0f;
    if (y0 != 0.0f)
    {
        // At either end one side of the peak has no width, and the general formula would divide by
        // zero. Symmetry 0.5 makes the rise take 0.75 of the cycle.
        if (y0 < -0.999999f)
            q = (q + 1.0f) / 2.0f;
        else if (y0 > 0.999999f)
            q = (q - 1.0f) / 2.0f;
        else
            q = q >= y0 ? (q - y0) / (1.0f - y0) : (q - y0) / (1.0f + y0);
    }

    const float v = 0.99f * std::fabs(q);
    const float u = v + 0.005f;
    // Shape 0 gives exponent 1; 0.5 gives about 4.7, which lifts a level of 0.5 to 0.96. Shape -1
    // gives 0, so the powers are 1 and the wave is flat; shape 1 gives infinity, which pushes
    // levels to -1 or 1.
    const float l = std::pow((1.0f + sh) / (1.0f - sh), 1.41f);
    float y = 0.0f;
    if (o < -0.0001f)
    {
        const float a = std::exp(u * o);
        y = u > h ? std::pow(2.0f * (a - e) / (1.0f - e), l) - 1.0f
                  : 1.0f - std::pow(2.0f * (a - 1.0f) / (e - 1.0f), l);
    }
    else if (o > 0.0001f)
    {
        const float a = std::exp((v - 0.995f) * o);
        y = u > h ? std::pow(2.0f * (a - 1.0f) / (e - 1.0f), l) - 1.0f
                  : 1.0f - std::pow(2.0f * (a - e) / (1.0f - e), l);
    }
    else
        y = v > 0.495f ? std::pow(2.0f * (0.995f - v), l) - 1.0f : 1.0f - std::pow(2.0f * u, l);
    return std::isnan(y) ? 0.0f : std::clamp(y, -1.0f, 1.0f);
}

// ----- state ---------------------------------------------------------------------------------------------

ElementState* ParametricLFOState::clone(ScratchArena& arena) const
{
    return new (arena) ParametricLFOState(*this);
}

bool ParametricLFOState::restartable() const
{
    // Exact type match: restartFrom copies this class's fields alone, so a derived state would
    // keep stale ones.
    return typeid(*this) == typeid(ParametricLFOState);
}

bool ParametricLFOState::restartFrom(const ElementState& prototype)
{
    // The cast is unchecked, so the prototype must be of this type. A field added to the state
    // needs a copy here too.
    const auto& from = static_cast<const ParametricLFOState&>(prototype);
    restartValuesFrom(from);
    shape = from.shape;
    pulseWidth = from.pulseWidth;
    symmetry = from.symmetry;
    swing = from.swing;
    accumulator = from.accumulator;
    return true;
}

// ----- construction ------------------------------------------------------------------------------------

ParametricLFO::ParametricLFO(const String& elementName)
    : LFOBase(String("ParametricLFO"), elementName, 50.0f, false, false)
{
    setSourceStates(new ParametricLFOState(this), new ParametricLFOState(this));
    setDisplayType(String("Parametric LFO"));
    const ParametricTable& t = parametricTable();
    floatInfos.push_back(bindFreq(t.freq));
    floatInfos.push_back(bindPhase(t.phase));
    floatInfos.push_back(bindDepth(t.depth));
    floatInfos.push_back(bindStateField<float, &ParametricLFOState::shape>(*this, t.shape));
    floatInfos.push_back(bindStateField<float, &ParametricLFOState::pulseWidth>(*this, t.pulseWidth));
    floatInfos.push_back(bindStateField<float, &ParametricLFOState::symmetry>(*this, t.symmetry));
    floatInfos.push_back(bindStateField<float, &ParametricLFOState::swing>(*this, t.swing));
    intInfos.push_back(bindTriggerMode(t.triggerMode));
    boolInfos.push_back(bindSync());
    boolInfos.push_back(bindBipolar(t.bipolar));
    registerParameters(String("ParametricLFO"), &floatInfos, &boolInfos, &intInfos, nullptr);
}

ParametricLFO::~ParametricLFO() = default;

unsigned ParametricLFO::toParameterId(unsigned index) const
{
    const ParametricTable& t = parametricTable();
    // This order gives the generic indices their meaning and differs from the table's: index 2 is
    // shape, not depth. The 8 must match the list's length.
    const unsigned ids[] = {t.freq, t.phase, t.shape, t.pulseWidth, t.symmetry, t.swing, t.depth, t.bipolar};
    return mapGeneric(index, ids, 8);
}

// ----- render --------------------------------------------------------------------------------------------

void ParametricLFO::renderControl(RenderContext& context, ControlSignalSourceState& base, int n, bool)
{
    auto& s = static_cast<ParametricLFOState&>(base);
    s.wasConstant = s.constant;
    s.constant = 0;
    if (n <= 0)
        return;
    takeTempo(context);
    float* out = valueAt(s, context);
    const float rate = cycleRate(s.freq);

    if (getTriggerMode() == Song)
    {
        if (songLockDue(context, s))
        {
            // Within the first cycle of the pair, before the song start too; "Phase" is
            // applied by the waveform.
            const double cycles = songCycles(context.transport.songPosition, s.freq);
            // floor keeps the fraction from going negative: 5.25 cycles give 0.25, and -0.25 gives
            // 0.75.
            s.accumulator = static_cast<float>(cycles - std::floor(cycles));
            s.restartRequest = 0;
        }
    }
    else if (s.restartRequest != 0)
    {
        s.accumulator = 0.0f;
        s.restartRequest = 0;
    }

    const float d = rate / renderSampleRate(context);
    // Filled by position: symmetry comes before pulseWidth here, unlike in the state.
    const ParametricShape wave{s.phase, s.shape, s.symmetry, s.pulseWidth, s.swing};
    const bool bipolarOut = getBipolar();
    const float step = 32.0f * d;
    float x = s.accumulator;
    // Rounds up, and the loop's <= adds a closing point: 100 frames give points at 0, 32, 64, 96
    // and 128, so the output needs count + 1 slots.
    const int count = (n + 31) / 32;
    for (int k = 0; k <= count; ++k, x += step)
    {
        const float y = wave.at(x);
        out[k] = (bipolarOut ? y : (y + 1.0f) * 0.5f) * s.depth;
    }
    // Advances by the n frames rather than the rounded-up points. Wrapping at 2 keeps the swung
    // pair whole: 1.9 plus 0.3 gives 0.2. A NaN would otherwise persist into later blocks.
    const float next = std::fmod(static_cast<float>(n) * d + s.accumulator, 2.0f);
    s.accumulator = std::isfinite(next) && next >= 0.0f ? next : 0.0f;
}

} // namespace zeq
