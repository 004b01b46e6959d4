/*
 * Filters each channel through a four-stage ladder whose resonance feeds back through a saturator,
 * solved without a delay in the loop. process rescales the histories after a drive change, applies
 * the drive, runs the ladder and then makes up the level. At sample rates up to 48 kHz the ladder
 * runs at twice the rate, between a half-band interpolator and decimator kept for each channel.
 * prepare chooses the rate and sizes the records, so it has to precede process.
 */
#include "engine/effects/filters/DiodeLadderFilter.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/dsp/filters/StateVariableFilter.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

namespace zeq
{

namespace
{

unsigned driveParameterId = 0;

// Drive is the one parameter registered here; the cutoff and the resonance use the ids of
// filterFreqId and filterQId.
void registerDiodeLadderTable()
{
    ParameterDescription<float> drive(String("Drive"), 0.0f, ParameterRange<float>{-20.0f, 20.0f}, Decibels);
    drive.displayName = String("Drive");
    driveParameterId = ParameterRegistry::instance().registerFloat(drive);
}

using State = DiodeLadderFilter::State;

// The state keeps drive as a linear gain and converts at the parameter's edge: 20 dB is stored as
// 10 and -20 dB as 0.1.
float getDrive(void*, const ElementState& state)
{
    return 20.0f * std::log10(static_cast<const State&>(state).driveGain);
}

void setDrive(void*, ElementState& state, float value)
{
    static_cast<State&>(state).driveGain = std::pow(10.0f, value * 0.05f);
}

} // namespace

ZEQ_PARAMETER_TABLE(DiodeLadderFilter, &registerDiodeLadderTable);

// ----- half-band allpass -------------------------------------------------------------------------------

float DiodeLadderFilter::HalfbandAllpass::path(int lane, float x) noexcept
{
    // Three first-order allpasses in series. The two lanes interleave in the arrays, lane 0 using
    // slots 0, 2 and 4 and lane 1 slots 1, 3 and 5, so neither disturbs the other's history.
    for (int stage = 0; stage < 3; ++stage)
    {
        const std::size_t i = static_cast<std::size_t>(2 * stage + lane);
        const float y = coefficients[i] * (x - outputs[i]) + inputs[i];
        inputs[i] = x;
        outputs[i] = y;
        x = y;
    }
    return x;
}

// Each input sample goes through both lanes, and their two outputs are the consecutive samples at
// the double rate. A lane thus runs once per input sample.
void DiodeLadderFilter::HalfbandAllpass::interpolate(float x, float& even, float& odd) noexcept
{
    even = path(0, x);
    odd = path(1, x);
}

// The lanes share no history, so the order in which the two calls are evaluated does not matter.
// Each lane passes a constant at its own level, and the half keeps their sum there too.
float DiodeLadderFilter::HalfbandAllpass::decimate(float first, float second) noexcept
{
    // Path B carries the half-band's one-sample delay (as in interpolate), so it takes the
    // earlier sample of the pair: A(z^2) + z^-1 B(z^2). The other pairing passes the image band.
    return (path(0, second) + path(1, first)) * 0.5f;
}

void DiodeLadderFilter::HalfbandAllpass::clear() noexcept
{
    inputs.fill(0.0f);
    outputs.fill(0.0f);
}

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), cutoff(other.cutoff), resonance(other.resonance),
      modelRate(other.getSampleRate()), driveGain(other.driveGain), appliedDrive(other.appliedDrive), ladders(arena), upsamplers(arena),
      downsamplers(arena), oversampling(other.oversampling)
{
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// The prototype's values copied as a clone copies them, over this state's own records.
bool State::restartFrom(const ElementState& prototype)
{
    // The three record arrays are named so that they keep their storage; the other fields are
    // rebuilt by the copy constructor.
    return restartKeepingRecords<&State::ladders, &State::upsamplers, &State::downsamplers>(
        *this, getBusChannelCount(0),
        [&prototype](State* where)
        { return std::construct_at(where, static_cast<const State&>(prototype), nullptr); });
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // 44100 Hz runs the ladder at 88200 and 48000 at 96000, while 96000 stays as it is.
    oversampling = sampleRate <= 48000.0f;
    modelRate = oversampling ? 2.0f * sampleRate : sampleRate;
    const std::size_t count = getBusChannelCount(0);
    ladders.resize(count);
    upsamplers.resize(count);
    downsamplers.resize(count);
    // Needed after the resizing, since records that were already there still hold their old
    // signal.
    reset();
}

void State::reset()
{
    ladders.fill(LadderState{});
    // With the histories at zero there is nothing to rescale, so the current drive counts as
    // applied.
    appliedDrive = driveGain;
    for (HalfbandAllpass& h : upsamplers)
        h.clear();
    for (HalfbandAllpass& h : downsamplers)
        h.clear();
}

void State::runLadder(LadderState& ladder, float* buffer, std::uint32_t n) const noexcept
{
    if (n == 0 || !(modelRate > 0.0f))
        return;
    // The tangent's pole sits at half the model rate; below 40 kHz the top cutoffs would reach it.
    const float fc = std::clamp(cutoff, 0.0f, highestCutoffRatio * modelRate);
    const float w = static_cast<float>(2.0 * 3.141592653589793 * static_cast<double>(fc) / modelRate);
    // The bilinear transform's warped cutoff, which puts fc at its true frequency: 1000 Hz at 96
    // kHz gives w of 0.06545 and a of about 0.0655. At a cutoff of 0, a is 0 and the states stand
    // still.
    const float a = 2.0f * std::tan(0.5f * w);
    const float a2 = a * a, a3 = a2 * a, a4 = a2 * a2;
    // The inverse determinant of the four coupled stage equations. For a of 0 or more the divisor
    // is at least 1.
    const float m = 1.0f / (16.0f * a3 + 2.0f * a4 + 20.0f * a2 + 8.0f * a + 1.0f);
    // The part of this sample's input that reaches the last stage at once; k0 in the loop is the
    // part that comes from the states.
    const float o = 2.0f * a4 * m;
    // A resonance of 1 feeds the last stage back 16 times. The divisor in r stays at 1 or above as
    // long as the resonance is not negative.
    const float k = 16.0f * resonance;
    const float r = 1.0f / (k * o + 1.0f);
    const float cB = 4.0f * a2 + a + 2.0f * a3;
    const float cV = 2.0f * a3 + a2;
    const float cD9 = 9.0f * a2 + 6.0f * a + 1.0f + 2.0f * a3;
    const float cA = 4.0f * a3 + 4.0f * a2 + a;
    const float cF = 11.0f * a2 + 6.0f * a + 1.0f + 6.0f * a3;
    const float cD3 = 3.0f * a3 + 4.0f * a2 + a;
    const float cG = 8.0f * a3 + 2.0f * a2 + 6.0f * a4;
    const float cW = 10.0f * a2 + 6.0f * a + 1.0f + 4.0f * a3;
    const float cL = 4.0f * a4 + 2.0f * a3;
    const float cC = 2.0f * a2 + 4.0f * a3;
    const float cC8 = 8.0f * a2 + 2.0f * a + 6.0f * a3;
    const float cU = 8.0f * a4 + 20.0f * a3 + 12.0f * a2 + 2.0f * a;
    const float twoA = 2.0f * a, fourA = 4.0f * a;
    float s1 = ladder.s1, s2 = ladder.s2, s3 = ladder.s3, s4 = ladder.s4;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float x = buffer[i];
        const float k0 = (cD9 * s4 + cB * s3 + cV * s2 + a3 * s1) * m;
        // Solves u = x - k * (u * o + k0) for u, the feedback within the same sample, which comes
        // to (x - k * k0) * r. The loop is solved as if linear and the saturation applied to the
        // result.
        const float u = x - (x * o + k0) * r * k;
        const float y = saturateState(u);
        const float n4 = y * o + k0;
        // The stage outputs are all computed from the old states and y before any state moves.
        const float n2 = (cA * s3 + cV * s4 + cF * s2 + cD3 * s1 + cG * y) * m;
        const float n3 = (cW * s3 + cB * s4 + cA * s2 + cL * y + cV * s1) * m;
        const float n1 = (2.0f * a3 * s4 + cC * s3 + cC8 * s2 + cU * y + cW * s1) * m;
        // Each stage output equals its state plus a times its net flow, for example n4 = s4 + a *
        // (n3 - 2 * n4). The state advances by twice that flow, as the trapezoidal rule asks; the
        // first stage has double the rate, hence fourA.
        s3 += (n2 - 2.0f * n3 + n4) * twoA;
        s2 += (n1 - 2.0f * n2 + n3) * twoA;
        s4 += (n3 - 2.0f * n4) * twoA;
        s1 += (y - n1 + n2) * fourA;
        buffer[i] = n4;
    }
    ladder.s1 = s1;
    ladder.s2 = s2;
    ladder.s3 = s3;
    ladder.s4 = s4;
}

void State::process(ScratchArena& arena, float** channels, std::size_t count, std::uint32_t frames) noexcept
{
    count = std::min({count, ladders.size(), upsamplers.size(), downsamplers.size()});
    if (count == 0 || frames == 0)
        return;
    const ScopedArenaMark mark(arena);
    float* work = nullptr;
    if (oversampling)
    {
        // Two samples per frame, reused by the channels in turn. On failure nothing has been
        // touched yet: the buffers stay as they came and a drive change is taken up by a later
        // block.
        work = static_cast<float*>(arena.allocate(2 * frames * sizeof(float)));
        if (work == nullptr)
            return;
    }
    // The histories hold signal at the old drive level, while the new make-up gain applies from
    // this block on. Going from 0 to 20 dB multiplies them by 10, so the sound already in the
    // filter keeps in step with the new input.
    if (driveGain != appliedDrive)
    {
        const float ratio = driveGain / appliedDrive;
        // A ratio that is zero, infinite or not a number would ruin the histories for good, so
        // they are left alone, though the new drive still counts as applied.
        if (std::isfinite(ratio) && ratio > 0.0f)
        {
            for (LadderState& l : ladders)
            {
                l.s1 *= ratio;
                l.s2 *= ratio;
                l.s3 *= ratio;
                l.s4 *= ratio;
            }
            for (HalfbandAllpass& h : upsamplers)
                h.scale(ratio);
            for (HalfbandAllpass& h : downsamplers)
                h.scale(ratio);
        }
        appliedDrive = driveGain;
    }
    // Brings a full-scale input back to full scale: a constant 1 becomes driveGain, is saturated
    // and, with no resonance, settles at 1 after this factor.
    const float makeUp = 1.0f / saturateState(driveGain);
    for (std::size_t c = 0; c < count; ++c)
    {
        float* buffer = channels[c];
        vecScale(frames, buffer, driveGain);
        if (!oversampling)
            runLadder(ladders[c], buffer, frames);
        else
        {
            for (std::uint32_t i = 0; i < frames; ++i)
                upsamplers[c].interpolate(buffer[i], work[2 * i], work[2 * i + 1]);
            // Twice the frames, matching modelRate, which prepare doubled along with setting
            // oversampling.
            runLadder(ladders[c], work, 2 * frames);
            for (std::uint32_t i = 0; i < frames; ++i)
                buffer[i] = downsamplers[c].decimate(work[2 * i], work[2 * i + 1]);
        }
        vecScale(frames, buffer, makeUp);
    }
}

// ----- element -----------------------------------------------------------------------------------------

unsigned DiodeLadderFilter::driveId()
{
    registerParameterTables();
    return driveParameterId;
}

DiodeLadderFilter::DiodeLadderFilter(const String& name) : BasicProcessingElement(String("DiodeLadderFilter"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Diode Ladder"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::cutoff>(*this, filterFreqId()),
        bindStateField<State, float, &State::resonance>(*this, filterQId()),
        new ParameterInfo<float>(*this, driveId(), ParameterGetter<float>(this, &getDrive),
                                 ParameterSetter<float>(this, &setDrive)),
    };
    registerParameters(String("DiodeLadderFilter"), &floats, nullptr, nullptr, nullptr);
    // Generic indices 0, 1 and 2 are resolved against cutoff, resonance and drive in this order.
    aliases = {filterFreqId(), filterQId(), driveId()};
}

DiodeLadderFilter::~DiodeLadderFilter()
{
    emitDestroyed();
}

unsigned DiodeLadderFilter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

unsigned DiodeLadderFilter::getParameterIdByName(const char* name) const
{
    return filterParameterIdByName(BasicProcessingElement::getParameterIdByName(name), name);
}

std::int32_t DiodeLadderFilter::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void DiodeLadderFilter::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                                float** channels, bool&)
{
    if (channels == nullptr)
        return;
    static_cast<State&>(state).process(context.getRenderArena(), channels, getChannelCount(), frames);
}

} // namespace zeq
