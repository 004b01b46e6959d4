/*
 * Runs stereo audio through two modulated delay lines that feed each other through a rotation, and
 * registers and binds the parameters that steer them. Parameter values land in fields of the
 * state; once per block, process turns them into per-side delays, feedback factors and three 2x2
 * matrices, then works through the block in short sub-blocks that read both lines, write both and
 * mix. A state has to be prepared first, because without its lines process leaves the audio
 * untouched. The dirty flag carries a filter change, or a new sample rate, from the binding or
 * prepare to the next block. Silent blocks take a shorter path that only keeps glides and LFOs
 * moving.
 */
#include "engine/effects/delay/DualDelay.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/delay/MatrixDelayBindings.h"
#include "engine/effects/delay/MatrixDelayTexts.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <limits>

namespace zeq
{

namespace
{

using State = DualDelay::State;

constexpr float quarterPi = 0.785398163397448f;
constexpr float degreesToRadians = 0.0174532925199433f;

enum Id : int
{
    DelayTime, LowCut, HighCut, PeakFreq, PeakGain, PeakQ, Feedback, Mix, Rotation, InputWidth, OutputWidth,
    DelayRatio, FeedbackRatio, InputRotation, OutputRotation, ModDepth, ModRate, ModChannelOffset, Interpolation,
    IdCount
};

// Indexed by Id, so the order must match the enum exactly. A surplus name fails to compile, but a
// forgotten one compiles and leaves a null pointer at the end.
constexpr const char* names[IdCount] = {
    "DelayTime", "LowCut", "HighCut", "PeakFreq", "PeakGain", "PeakQ", "Feedback", "Mix", "Rotation",
    "InputWidth", "OutputWidth", "DelayRatio", "FeedbackRatio", "InputRotation", "OutputRotation", "ModDepth",
    "ModRate", "ModChannelOffset", "Interpolation"};

// Registered ids indexed by Id and shared by all instances. They stay 0 until the table has been
// registered, which is why the constructor and parameterId register before reading them.
std::array<unsigned, IdCount> ids{};

// The order in which toParameterId exposes the parameters, separate from the enum order: position
// 1 is DelayRatio here, while Id 1 is LowCut. A new parameter needs an entry in this list as well
// as in the enum and the names.
constexpr Id localOrder[] = {DelayTime, DelayRatio, Feedback, FeedbackRatio, LowCut, HighCut, Rotation,
                             InputWidth, InputRotation, OutputWidth, OutputRotation, ModDepth, ModRate,
                             ModChannelOffset, Interpolation, Mix, PeakFreq, PeakGain, PeakQ};

// The mapper gets the same bounds as the description, so the two ranges cannot drift apart. The
// lower bound has to stay above zero for a logarithmic scale.
ParameterDescription<float> logFloat(Id id, float def, float lo, float hi, ParameterUnit unit)
{
    return ParameterDescription<float>(String(names[id]), def, {lo, hi}, unit, 7,
                                       boost::make_shared<LogMapper>(ParameterRange<float>{lo, hi}, 0.0));
}

ParameterDescription<float> linearFloat(Id id, float def, float lo, float hi, ParameterUnit unit)
{
    return ParameterDescription<float>(String(names[id]), def, {lo, hi}, unit, 0);
}

// Both left/right ratios share this text handling, so what the formatter prints and what the
// parser reads are changed together for the two of them.
void setRatioText(ParameterDescription<float>& d, const char* display)
{
    d.displayName = String(display);
    d.formatter = [](const ParameterOwner*, float v) { return ratioText(v); };
    d.parser = [](const ParameterOwner*, const String& t, float& v) { return parseRatio(t, v); };
}

void registerDualDelayTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // The same bounds are handed to the sync switch in the constructor; change both places
    // together.
    const ParameterRange<float> time{0.001f, MatrixDelayChannel::longestDelay};
    ParameterDescription<float> delay(String(names[DelayTime]), 0.125f, time, SyncSeconds, 7,
                                      boost::make_shared<SyncLogMapper>(time, 0.01));
    delay.displayName = String("Delay Time");
    delay.smoothed = false; // the glide is the only smoothing
    ids[DelayTime] = r.registerFloat(delay);
    ids[LowCut] = r.registerFloat(logFloat(LowCut, 20.0f, 20.0f, 4000.0f, Hertz));
    ids[HighCut] = r.registerFloat(logFloat(HighCut, 20000.0f, 1000.0f, 20000.0f, Hertz));
    ids[PeakFreq] = r.registerFloat(logFloat(PeakFreq, 1000.0f, 20.0f, 20000.0f, Hertz));
    ids[PeakGain] = r.registerFloat(linearFloat(PeakGain, 0.0f, -20.0f, 20.0f, Decibels));
    ids[PeakQ] = r.registerFloat(logFloat(PeakQ, 1.0f, 0.1f, 10.0f, NoUnit));
    ids[Feedback] = r.registerFloat(linearFloat(Feedback, 0.3f, 0.0f, 1.0f, NormalizedPercent));
    ids[Mix] = r.registerFloat(linearFloat(Mix, 0.5f, 0.0f, 1.0f, NormalizedPercent));
    ParameterDescription<float> rotation = linearFloat(Rotation, 0.0f, -180.0f, 180.0f, NoUnit);
    rotation.formatter = [](const ParameterOwner*, float v) { return degreesText(v); };
    rotation.parser = [](const ParameterOwner*, const String& t, float& v) { return parseDegrees(t, v); };
    ids[Rotation] = r.registerFloat(rotation);
    ids[InputWidth] = r.registerFloat(linearFloat(InputWidth, 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ids[OutputWidth] = r.registerFloat(linearFloat(OutputWidth, 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ParameterDescription<float> delayRatio = linearFloat(DelayRatio, 0.0f, -0.9f, 0.9f, NoUnit);
    setRatioText(delayRatio, "Delay L/R");
    ids[DelayRatio] = r.registerFloat(delayRatio);
    ParameterDescription<float> feedbackRatio = linearFloat(FeedbackRatio, 0.0f, -0.9f, 0.9f, NoUnit);
    setRatioText(feedbackRatio, "Feedback L/R");
    ids[FeedbackRatio] = r.registerFloat(feedbackRatio);
    ids[InputRotation] = r.registerFloat(linearFloat(InputRotation, 0.0f, -1.0f, 1.0f, NormalizedPercent));
    ids[OutputRotation] = r.registerFloat(linearFloat(OutputRotation, 0.0f, -1.0f, 1.0f, NormalizedPercent));
    ids[ModDepth] = r.registerFloat(linearFloat(ModDepth, 0.0f, 0.0f, MatrixDelayChannel::deepestCents, Cents));
    ids[ModRate] = r.registerFloat(logFloat(ModRate, 1.0f, MatrixDelayChannel::slowestRate, 10.0f, Hertz));
    ids[ModChannelOffset] = r.registerFloat(linearFloat(ModChannelOffset, 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ids[Interpolation] = r.registerInt(makeNamedListDescription(names[Interpolation], 1, {"Drop", "Linear", "Cubic"}));
}

template <float State::*Field> ParameterInfo<float>* plain(DualDelay& e, Id id)
{
    return bindStateField<State, float, Field>(e, ids[id]);
}

// For fields that shape the loop filters: binding them with filtersDirty makes the next process
// call recompute the coefficients. A filter field bound with plain would change its value without
// being heard.
template <float State::*Field> ParameterInfo<float>* filter(DualDelay& e, Id id)
{
    return bindStateFieldDirty<State, float, Field, &State::filtersDirty>(e, ids[id]);
}

// May return null when the arena cannot serve the request; process checks all its buffers together
// before using one.
float* scratch(ScratchArena& arena, std::uint32_t n)
{
    return static_cast<float*>(arena.allocate(std::size_t(n) * sizeof(float)));
}

// out = m (a, b) for one row, skipping zero terms; accumulates into out when add.
void matrixRow(float* out, float c0, const float* a, float c1, const float* b, std::uint32_t n, bool add)
{
    if (!add)
        vecClear(n, out);
    if (c0 != 0.0f)
        vecAddScaled(out, a, c0, n);
    if (c1 != 0.0f)
        vecAddScaled(out, b, c1, n);
}

} // namespace

ZEQ_PARAMETER_TABLE(DualDelay, &registerDualDelayTable);

void DualDelay::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // Set before the early return, because the coefficients depend on the sample rate and have to
    // be recomputed even if no lines are made here.
    filtersDirty = true;
    // The prototype only holds values and never gets lines of its own. Writing the rate test as a
    // negated comparison turns away NaN along with zero and negative rates.
    if (element == nullptr || element->getPrototypeState() == this || !(sampleRate > 0.0f))
        return;
    // Channel 0 starts its LFO at phase 0 and the other at the configured offset, so the two sides
    // wobble apart from the first sample.
    for (std::size_t c = 0; c < channels.size(); ++c)
        channels[c].prepare(sampleRate, blockSize, interpolation,
                            c == 0 ? 0u : MatrixDelayChannel::phaseOffsetOf(modChannelOffset), arena);
    // Remembered only once the lines exist; restartFrom compares both values to decide whether
    // these lines can be used again.
    preparedRate = sampleRate;
    preparedBlock = blockSize;
}

bool DualDelay::State::restartable() const
{
    // An exact type match, since a derived state could hold fields that restartFrom does not copy.
    return typeid(*this) == typeid(State);
}

// Reuses the existing lines instead of allocating new ones. Every check comes before the first
// assignment, so a false return leaves the state as it was. The fields are copied one by one: one
// added to State has to be added here too, or a restarted state keeps its old value.
bool DualDelay::State::restartFrom(const ElementState& prototype)
{
    if (element == nullptr || !channels[0].line || !channels[1].line)
        return false;
    const float rate = element->getSampleRate();
    if (!(rate > 0.0f) || rate != preparedRate || element->getBlockSize() != preparedBlock)
        return false;
    const auto& from = static_cast<const State&>(prototype);
    restartValuesFrom(from);
    feedback = from.feedback;
    highCut = from.highCut;
    lowCut = from.lowCut;
    delayTime = from.delayTime;
    mix = from.mix;
    rotation = from.rotation;
    outputWidth = from.outputWidth;
    outputRotation = from.outputRotation;
    delayRatio = from.delayRatio;
    feedbackRatio = from.feedbackRatio;
    inputWidth = from.inputWidth;
    inputRotation = from.inputRotation;
    modDepth = from.modDepth;
    modRate = from.modRate;
    modChannelOffset = from.modChannelOffset;
    peakFreq = from.peakFreq;
    peakGain = from.peakGain;
    peakQ = from.peakQ;
    interpolation = from.interpolation;
    // As prepare leaves it.
    filtersDirty = true;
    // Runs after the values are copied, because it uses this state's new interpolation and
    // modChannelOffset.
    for (std::size_t c = 0; c < channels.size(); ++c)
        channels[c].restartFrom(from.channels[c], rate, interpolation,
                                c == 0 ? 0u : MatrixDelayChannel::phaseOffsetOf(modChannelOffset));
    return true;
}

void DualDelay::State::reset()
{
    for (MatrixDelayChannel& c : channels)
        c.reset();
}

ElementState* DualDelay::State::clone(ScratchArena& storage) const
{
    // The arena's operator new can yield null, so the copy is checked before its arena is set. The
    // next prepare then makes the copy's lines in that arena.
    auto* copy = new (storage) State(*this);
    if (copy != nullptr)
        copy->arena = &storage;
    return copy;
}

const Matrix2& DualDelay::rotationMinus45()
{
    static const Matrix2 m = Matrix2::rotation(-quarterPi);
    return m;
}

const Matrix2& DualDelay::rotationPlus45()
{
    static const Matrix2 m = Matrix2::rotation(quarterPi);
    return m;
}

Matrix2 DualDelay::rotationMatrix(float angle)
{
    return Matrix2::rotation(angle);
}

// Turning by -45 degrees puts the sum of left and right on the first axis and their difference on
// the second; only the second is scaled by width before turning back. With width 0, an input of
// (1, 0) comes out as (0.5, 0.5).
Matrix2 DualDelay::widthMatrix(float width)
{
    return Matrix2::multiply(Matrix2::scale(rotationMinus45(), 1.0f, width), rotationPlus45());
}

Matrix2 DualDelay::inputMatrix(float width, float angle)
{
    return Matrix2::rotate(widthMatrix(width), angle);
}

// The first argument of multiply is applied first, so the rotation acts before the narrowing.
// Swapping the arguments would give the input order instead.
Matrix2 DualDelay::outputMatrix(float width, float angle)
{
    return Matrix2::multiply(Matrix2::rotation(angle), widthMatrix(width));
}

// Only one side is ever reduced, and the other keeps the full value. A value of 1000 gives (1000,
// 500) at ratio 0.5 and (500, 1000) at -0.5; at the parameter's limits of 0.9 either way, the
// smaller side is a tenth of the larger.
std::pair<float, float> DualDelay::splitByRatio(float value, float ratio) noexcept
{
    if (ratio > 0.0f)
        return {value, (1.0f - ratio) * value};
    return {(1.0f + ratio) * value, value};
}

std::int32_t DualDelay::interpolationMode(int value) noexcept
{
    return MatrixDelayChannel::interpolationOf(value);
}

// Compares the name with each entry in turn and returns 0 when none matches.
unsigned DualDelay::parameterId(const char* name)
{
    registerParameterTables();
    for (int k = 0; k < IdCount; ++k)
        if (String(names[k]) == name)
            return ids[static_cast<std::size_t>(k)];
    return 0;
}

DualDelay::DualDelay(const String& name) : BasicProcessingElement(String("DualDelay"), name)
{
    registerParameterTables();
    setDisplayType(String("Dual Delay"));
    setStates(new State(this), new State(this));
    using namespace matrixdelay;
    // Delay time, feedback and peak gain use the tail variants of the bindings; they are the three
    // fields getTailLength reads. Another field that affects the tail should be bound the same
    // way.
    ParameterInfo<float>* time = bindTail<State, float, &State::delayTime>(*this, ids[DelayTime]);
    sync.govern(time, 0.001f, MatrixDelayChannel::longestDelay);
    std::vector<ParameterInfo<float>*> floats{
        filter<&State::lowCut>(*this, LowCut),
        filter<&State::highCut>(*this, HighCut),
        bindTail<State, float, &State::feedback>(*this, ids[Feedback]),
        time,
        plain<&State::mix>(*this, Mix),
        plain<&State::rotation>(*this, Rotation),
        plain<&State::inputWidth>(*this, InputWidth),
        plain<&State::outputWidth>(*this, OutputWidth),
        plain<&State::delayRatio>(*this, DelayRatio),
        plain<&State::feedbackRatio>(*this, FeedbackRatio),
        plain<&State::inputRotation>(*this, InputRotation),
        plain<&State::outputRotation>(*this, OutputRotation),
        plain<&State::modDepth>(*this, ModDepth),
        plain<&State::modRate>(*this, ModRate),
        plain<&State::modChannelOffset>(*this, ModChannelOffset),
        filter<&State::peakFreq>(*this, PeakFreq),
        bindDirtyTail<State, float, &State::peakGain, &State::filtersDirty>(*this, ids[PeakGain]),
        filter<&State::peakQ>(*this, PeakQ)};
    std::vector<ParameterInfo<bool>*> bools{sync.bind(*this)};
    std::vector<ParameterInfo<int>*> ints{matrixdelay::bindInterpolation<State>(*this, ids[Interpolation])};
    registerParameters(String("DualDelay"), &floats, &bools, &ints, nullptr);
}

DualDelay::~DualDelay()
{
    emitDestroyed();
}

unsigned DualDelay::toParameterId(unsigned index) const
{
    // The lambda looks the id up when called, so it sees the values stored by registration.
    return mapGenericAlias(index, std::size(localOrder),
                           [](std::size_t k) { return ids[static_cast<std::size_t>(localOrder[k])]; });
}

void DualDelay::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    version = currentVersion;
    BasicProcessingElement::writeAttributes(node, version);
    // The base call receives version by reference and could change it, so it is set again for the
    // caller.
    version = currentVersion;
}

bool DualDelay::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // The base has to read first, because the conversion below works on the depth it has just
    // stored.
    const bool ok = BasicProcessingElement::readAttributes(node, version);
    // Documents from before the version attribute held the depth in radians of a cent swing.
    if (ok && version == 0)
    {
        const float depth = getFloatParameter(ids[ModDepth]);
        // An old depth of 0.5 becomes about 3.14 cents before the clamp. std::clamp lets NaN
        // through, hence the separate test on the next line.
        const float cents = std::clamp(depth * 6.28318530717958f, 0.0f, MatrixDelayChannel::deepestCents);
        setFloatParameter(ids[ModDepth], std::isnan(cents) ? 0.0f : cents);
    }
    return ok;
}

// Returns the frames the echoes need to die away, or -1 where no finite length is reported: no
// shared state, feedback of 1 or more or NaN, a boosting peak filter, or a count that does not fit
// 32 bits.
std::int32_t DualDelay::getTailLength()
{
    const auto* s = static_cast<const State*>(getSharedState());
    if (s == nullptr)
        return -1;
    const double t = delaySeconds(s->delayTime, std::numeric_limits<float>::infinity());
    const double fs = getSampleRate();
    const double fb = s->feedback;
    if (fb >= 1.0 || s->peakGain > 0.0f || std::isnan(fb))
        return -1;
    double frames = 0.0;
    if (fb <= 0.0)
        frames = std::trunc(t * fs);
    else
        frames = -4.5 / std::log10(fb) * t * fs;
    // The negated comparison also catches NaN and infinity, whose conversion to an integer would
    // be undefined.
    if (!(frames < 2147483648.0))
        return -1;
    return static_cast<std::int32_t>(std::max(frames, 0.0));
}

// Moves time on without reading or writing the lines: each glide is aimed at the current target
// and advanced by the whole block, and the LFO skips as many frames, so neither resumes from a
// stale position when sound returns.
void DualDelay::processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames)
{
    State& s = static_cast<State&>(state);
    sync.noteTempo(context.transport.tempo);
    const float fs = getSampleRate();
    const float d = delaySeconds(s.delayTime, MatrixDelayChannel::longestDelay) * fs;
    const auto [dL, dR] = splitByRatio(d, s.delayRatio);
    const float targets[2] = {dL, dR};
    for (std::size_t c = 0; c < 2; ++c)
    {
        MatrixDelayChannel& ch = s.channels[c];
        if (ch.glideTo(targets[c], fs, MatrixDelayChannel::minimumDelay(fs)))
            ch.delayRamp.advance(static_cast<std::int32_t>(frames));
        ch.setModulation(s.modRate, c == 0 ? 0.0f : s.modChannelOffset);
        ch.lfo.skip(frames);
    }
}

void DualDelay::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                        bool&)
{
    if (channels == nullptr || getBusChannelCount(0) != 2)
        return;
    State& s = static_cast<State&>(state);
    // Must come before delaySeconds, so that a synced delay time follows this block's tempo.
    sync.noteTempo(context.transport.tempo);
    const float fs = getSampleRate();
    if (!s.channels[0].line || !s.channels[1].line || !(fs > 0.0f))
        return;
    const auto [fbL, fbR] = splitByRatio(s.feedback, s.feedbackRatio);
    const float fb[2] = {fbL, fbR};
    const float mix = std::clamp(s.mix, 0.0f, 1.0f);
    // Square roots keep the sum of the squared gains at 1: a mix of 0.5 gives about 0.707 for
    // both. The clamp above keeps both roots real.
    const float dry = std::sqrt(1.0f - mix);
    const float wet = std::sqrt(mix);
    // In samples from here on: an unsynced 0.125 s at 48000 Hz is 6000, which a delayRatio of 0.5
    // splits into 6000 left and 3000 right.
    const float d = delaySeconds(s.delayTime, MatrixDelayChannel::longestDelay) * fs;
    const auto [dL, dR] = splitByRatio(d, s.delayRatio);
    const float targets[2] = {dL, dR};
    for (std::size_t c = 0; c < 2; ++c)
    {
        s.channels[c].setModulation(s.modRate, c == 0 ? 0.0f : s.modChannelOffset);
        s.channels[c].glideTo(targets[c], fs, MatrixDelayChannel::minimumDelay(fs));
    }
    // Coefficients are recomputed only on request, and the flag falls only after both channels
    // have them.
    if (s.filtersDirty)
    {
        for (MatrixDelayChannel& ch : s.channels)
            ch.setLoopFilters(s.highCut, s.lowCut, s.peakGain, s.peakFreq, s.peakQ, fs);
        s.filtersDirty = false;
    }
    // The inverse of the peak boost as a linear gain: 6 dB gives about 0.501. Cuts and 0 dB leave
    // it at 1.
    const float peakCut = s.peakGain > 0.0f ? std::pow(10.0f, -s.peakGain * 0.05f) : 1.0f;
    // The input and output rotations run from -1 to 1 and map to 45 degrees either way, whereas
    // the loop rotation is already in degrees.
    const Matrix2 in = inputMatrix(s.inputWidth, s.inputRotation * quarterPi);
    const Matrix2 loop = rotationMatrix(s.rotation * degreesToRadians);
    const Matrix2 out = outputMatrix(s.outputWidth, s.outputRotation * quarterPi);

    const std::uint32_t N = MatrixDelayChannel::subBlockLength(fs);
    const float Dmin = MatrixDelayChannel::minimumDelay(fs);
    // No sub-block is longer than this, so one set of buffers serves the whole loop; the mark
    // gives the memory back on return.
    const std::uint32_t room = std::min<std::uint32_t>(N, frames);
    ScratchArena& arena = context.getRenderArena();
    ScopedArenaMark mark(arena);
    float* y[2] = {scratch(arena, room), scratch(arena, room)};
    float* u[2] = {scratch(arena, room), scratch(arena, room)};
    float* mixing = scratch(arena, room);
    // Nothing has been written to the channels yet, so running out of arena memory passes the
    // block through dry.
    if (y[0] == nullptr || y[1] == nullptr || u[0] == nullptr || u[1] == nullptr || mixing == nullptr)
        return;
    const float rows[2][2] = {{in.m00, in.m01}, {in.m10, in.m11}};
    const float loopRows[2][2] = {{loop.m00, loop.m01}, {loop.m10, loop.m11}};
    // Folding the wet gain into the matrix saves a separate scaling pass.
    const float outRows[2][2] = {{out.m00 * wet, out.m01 * wet}, {out.m10 * wet, out.m11 * wet}};
    for (std::uint32_t o = 0; o < frames;)
    {
        // With N = 200, a block of 512 frames runs as 200, 200 and 112. N has to be at least 1 for
        // the loop to advance.
        const std::uint32_t n = std::min(N, frames - o);
        float* x[2] = {channels[0] + o, channels[1] + o};
        // Both lines are read before either is written, because each line's input needs the echoes
        // of both.
        for (std::size_t c = 0; c < 2; ++c)
            s.channels[c].read(y[c], n, fs, Dmin, s.modDepth);
        for (std::size_t c = 0; c < 2; ++c)
        {
            // The first call overwrites the buffer with the rotated echoes, the second adds the
            // input.
            matrixRow(u[c], loopRows[c][0], y[0], loopRows[c][1], y[1], n, false);
            matrixRow(u[c], rows[c][0], x[0], rows[c][1], x[1], n, true);
            // Scales the new input together with the echoes, so a sound already enters the line at
            // feedback level.
            vecScale(n, u[c], fb[c]);
            s.channels[c].filterLoop(u[c], n, s.peakGain, peakCut);
            s.channels[c].write(u[c], n);
        }
        for (std::size_t c = 0; c < 2; ++c)
        {
            // The input is overwritten only now that both lines have taken it. The wet part uses
            // the echoes read above, not what was just written.
            vecScale(n, x[c], dry);
            matrixRow(mixing, outRows[c][0], y[0], outRows[c][1], y[1], n, false);
            vecAdd(n, mixing, x[c]);
        }
        o += n;
    }
}

} // namespace zeq
