/*
 * Raises quiet material and holds peaks at a ceiling by working out one gain curve for all
 * channels and applying it to delayed audio. In process a block becomes a peak level in dB, passes
 * the knee, the fall limit, the release smoother and the peak hold, turns into a linear gain and
 * is averaged twice before it multiplies the delay lines' output. The stages live in the state:
 * prepare builds them for the longest look-ahead, or restartFrom reuses them, and process does
 * nothing until they exist. updateLookahead keeps window, averages and delay at one common length.
 */
#include "engine/effects/dynamics/LookAheadMaximizer.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/dynamics/DynamicsConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

using State = LookAheadMaximizerState;

// The audio goes through the delay lines in chunks of at most this many frames.
constexpr std::uint32_t longestChunk = 2048;

// The dB curve below the knee is lifted to the threshold; within K dB of it, a parabola joins
// both sides without a step.
void applyKnee(float* det, std::uint32_t n, float threshold, float knee) noexcept
{
    // A hard knee is handled apart, since the parabola's scale divides by knee.
    if (knee <= 0.0f)
    {
        for (std::uint32_t i = 0; i < n; ++i)
            det[i] = det[i] < threshold ? threshold : det[i];
        return;
    }
    const float below = threshold - knee;
    const float above = threshold + knee;
    // u runs from 0 to 2 x knee, so the parabola starts at threshold and ends at threshold + knee,
    // where it meets the untouched level. With threshold -6 and knee 2, a level of -6 gives u = 2
    // and comes out at -5.5; a level of -4 would give u = 4 and stay -4.
    const float scale = 0.25f / knee;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float d = det[i];
        if (d < below)
            det[i] = threshold;
        else if (d < above)
        {
            const float u = d - threshold + knee;
            det[i] = threshold + u * u * scale;
        }
    }
}

} // namespace

LookAheadMaximizerIds registerLookAheadMaximizerDescriptions()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    LookAheadMaximizerIds ids;
    ids.threshold = registry.registerFloat(dynamicsFloat("Threshold", -6.0f, -40.0f, 0.0f, Decibels));
    ids.attack = registry.registerFloat(dynamicsFloat("Attack", 0.0f, 0.0f, 20.0f, Milliseconds));
    ids.lookahead = registry.registerFloat(dynamicsFloat("Lookahead", 2.0f, 1.0f, 20.0f, Milliseconds));
    ids.release = registry.registerFloat(
        dynamicsFloat("Release", 10.0f, 0.1f, 1000.0f, Milliseconds, 7, dynamicsLogMapper(0.1f, 1000.0f)));
    ids.ceiling = registry.registerFloat(dynamicsFloat("Ceiling", -0.1f, -20.0f, 0.0f, Decibels));
    ids.knee = registry.registerFloat(dynamicsFloat("Knee", 0.0f, 0.0f, 10.0f, Decibels));
    ParameterDescription<float> blend = dynamicsFloat("ReleaseBlend", 0.1f, 0.0f, 1.0f, NormalizedPercent);
    blend.displayName = String("Release Blend");
    ids.releaseBlend = registry.registerFloat(blend);
    ParameterDescription<float> slew = dynamicsFloat("SlewRate", 20.0f, 0.0f, 200.0f, Milliseconds);
    slew.displayName = String("Slew Rate");
    ids.slewRate = registry.registerFloat(slew);
    return ids;
}

// ----- state -------------------------------------------------------------------------------------------

LookAheadMaximizerState::LookAheadMaximizerState(const LookAheadMaximizerState& other,
                                                 ScratchArena* arena) noexcept
    : ProcessingElementState(other), threshold(other.threshold), attack(other.attack), release(other.release),
      ceiling(other.ceiling), knee(other.knee), releaseBlend(other.releaseBlend), slewRate(other.slewRate),
      lookahead(other.lookahead), delayLines(arena)
{
}

// The copy constructor gives the arena to delayLines, and prepare takes it from there for the
// other stages, so a clone is not built until it has been prepared.
ElementState* LookAheadMaximizerState::clone(ScratchArena& arena) const
{
    return new (arena) LookAheadMaximizerState(*this, &arena);
}

std::int32_t LookAheadMaximizerState::longestLookahead(float sampleRate) noexcept
{
    return lookaheadFrames(20.0f, sampleRate);
}

std::int32_t LookAheadMaximizerState::lookaheadFrames(float lookaheadMs, float sampleRate) noexcept
{
    const float ms = lookaheadMs >= 1.0f ? std::min(lookaheadMs, 20.0f) : 1.0f;
    const float half = sampleRate * ms * 0.0005f;
    // Halving first and doubling afterwards keeps the count even, so each moving average gets
    // exactly half. 2 ms at 48000 Hz gives half = 48 and 96 frames; 1 ms at 44100 Hz gives 22.05,
    // cut to 22, and 44 frames. The bounds keep the cast in range and turn a NaN or tiny rate into
    // 2 frames.
    const std::int32_t frames = half >= 1.0f && half < 1e8f ? 2 * static_cast<std::int32_t>(half) : 2;
    return frames;
}

void LookAheadMaximizerState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // A NaN rate fails this test as well. The stages then stay as they were, and process skips a
    // state that was never built.
    if (!(sampleRate > 0.0f))
        return;
    ScratchArena* arena = delayLines.getArena();
    const std::int32_t longest = longestLookahead(sampleRate);
    lookaheadCapacity = longest;
    peakHold.emplace(static_cast<std::uint32_t>(longest), arena);
    peakHold->clear();
    for (std::optional<MovingAverage>& stage : gainSmoothers)
        stage.emplace(static_cast<std::uint32_t>(longest / 2), arena);
    releaseSmoother = DualReleaseSmoother{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f};
    slew = SlewLimiter{FLT_MAX, FLT_MAX, 0.0f};

    const std::uint32_t span =
        std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::max(blockSize, 1)), 1, longestChunk);
    // Sized by the larger of chunk and look-ahead, doubled: 48000 Hz with blocks of 512 has a
    // longest look-ahead of 960, so the capacity is 1920.
    const std::uint32_t capacity = 2 * std::max(span, static_cast<std::uint32_t>(longest));
    delayLines.resize(getBusChannelCount(0));
    for (DelayLine& line : delayLines)
    {
        line.resize(span, capacity, arena);
        // Samples a line held before stay in its storage: a fresh start must not replay them.
        line.clear();
    }
    preparedRate = sampleRate;
    preparedBlock = blockSize;
    // Forced, since the stages were just rebuilt at their longest length while lookaheadLength may
    // still hold the same value as before.
    updateLookahead(true);
}

// Only the exact type qualifies, because restartFrom would not copy the fields a derived state
// adds.
bool LookAheadMaximizerState::restartable() const
{
    return typeid(*this) == typeid(LookAheadMaximizerState);
}

// A copy prepared: the stages start over in place, the lines by their written marks.
bool LookAheadMaximizerState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const LookAheadMaximizerState&>(prototype);
    const float sampleRate = getSampleRate();
    const std::size_t n = getBusChannelCount(0);
    // All checks come before the first write, so a refusal leaves the state as it was. The storage
    // fits only when rate, block size and capacity match the last prepare and there are enough
    // lines; with fewer channels the resize below merely shrinks.
    if (!(sampleRate > 0.0f) || !isBuilt() || !gainSmoothers[0] || !gainSmoothers[1] ||
        preparedRate != sampleRate || preparedBlock != getBlockSize() || delayLines.size() < n ||
        lookaheadCapacity != longestLookahead(sampleRate))
        return false;
    restartValuesFrom(from);
    threshold = from.threshold;
    attack = from.attack;
    release = from.release;
    ceiling = from.ceiling;
    knee = from.knee;
    releaseBlend = from.releaseBlend;
    slewRate = from.slewRate;
    lookahead = from.lookahead;
    lookaheadLength = 0;
    peakHold->restart();
    peakHold->window = 0;
    for (std::optional<MovingAverage>& stage : gainSmoothers)
        stage->restart();
    releaseSmoother = DualReleaseSmoother{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f};
    slew = SlewLimiter{FLT_MAX, FLT_MAX, 0.0f};
    delayLines.resize(n);
    for (DelayLine& line : delayLines)
    {
        line.setInterpolation(DelayLine::Linear);
        line.restart();
    }
    updateLookahead(true);
    return true;
}

void LookAheadMaximizerState::updateLookahead(bool force) noexcept
{
    if (!isBuilt())
        return;
    // Held to the capacity, as the window and the averages were built for no more than that.
    const std::int32_t frames = std::min(lookaheadFrames(lookahead, getSampleRate()), lookaheadCapacity);
    if (frames == lookaheadLength && !force)
        return;
    lookaheadLength = frames;
    peakHold->window = static_cast<std::uint32_t>(frames);
    for (std::optional<MovingAverage>& stage : gainSmoothers)
        stage->setLength(static_cast<std::uint32_t>(frames) / 2);
}

// ----- element -----------------------------------------------------------------------------------------

LookAheadMaximizer::LookAheadMaximizer(const char* typeKey, const String& name,
                                       const LookAheadMaximizerIds& table, std::span<const unsigned> generic)
    : BasicProcessingElement(String(typeKey), name), ids(table)
{
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::threshold>(*this, ids.threshold),
        bindStateField<State, float, &State::attack>(*this, ids.attack),
        bindStateField<State, float, &State::lookahead>(*this, ids.lookahead),
        bindStateField<State, float, &State::release>(*this, ids.release),
        bindStateField<State, float, &State::ceiling>(*this, ids.ceiling),
        bindStateField<State, float, &State::knee>(*this, ids.knee),
        bindStateField<State, float, &State::releaseBlend>(*this, ids.releaseBlend),
        bindStateField<State, float, &State::slewRate>(*this, ids.slewRate),
    };
    registerParameters(String(typeKey), &floats, nullptr, nullptr, nullptr);
    // Ids beyond the array's eight slots are dropped rather than written past its end.
    aliasCount = std::min(generic.size(), aliases.size());
    std::copy_n(generic.begin(), aliasCount, aliases.begin());
}

LookAheadMaximizer::~LookAheadMaximizer()
{
    emitDestroyed();
}

unsigned LookAheadMaximizer::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, std::span<const unsigned>(aliases.data(), aliasCount));
}

std::uint32_t LookAheadMaximizer::feedCapacity() const noexcept
{
    // One second of frames, or 0 while there is no usable rate. The upper bound keeps the cast
    // inside 32 bits, and a NaN rate fails both comparisons.
    const float rate = getSampleRate();
    return isPrepared() && rate >= 1.0f && rate < 1e9f ? static_cast<std::uint32_t>(rate) : 0;
}

void LookAheadMaximizer::prepare()
{
    BasicProcessingElement::prepare();
    if (const std::uint32_t capacity = feedCapacity(); capacity > 0)
    {
        inputLevelFeed.resizeLive(capacity);
        reductionFeed.resizeLive(capacity);
    }
}

boost::shared_ptr<SignalMonitoringFIFO> LookAheadMaximizer::getInputLevelFeed()
{
    return inputLevelFeed.getOrCreate(feedCapacity());
}

boost::shared_ptr<SignalMonitoringFIFO> LookAheadMaximizer::getReductionFeed()
{
    return reductionFeed.getOrCreate(feedCapacity());
}

std::int32_t LookAheadMaximizer::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void LookAheadMaximizer::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                                 float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    const float fs = getSampleRate();
    if (!s.isBuilt() || channels == nullptr || frames == 0 || !(fs > 0.0f))
        return;
    const std::uint32_t count =
        std::min<std::uint32_t>(getChannelCount(), static_cast<std::uint32_t>(s.delayLines.size()));
    silenceNonFinite(channels, count, frames);

    s.updateLookahead(false);
    // The fall is in dB per frame and amounts to 10 dB over SlewRate ms: 20 ms at 48000 Hz is 960
    // frames, and 10000 / 960000 = 0.0104 dB each. At 0 the fall is unlimited, which also avoids
    // the division.
    s.slew.fall =
        s.slewRate > 0.0f
            ? static_cast<float>(10000.0 / (static_cast<double>(fs) * static_cast<double>(s.slewRate)))
            : FLT_MAX;
    const float na = static_cast<float>(static_cast<double>(s.attack) * static_cast<double>(fs) * 0.001);
    const float nr = static_cast<float>(static_cast<double>(s.release) * static_cast<double>(fs) * 0.001);
    constexpr double ln3 = 1.0986122886681098;
    s.releaseSmoother.attackCoefficient = thirdAfter(na);
    s.releaseSmoother.fastReleaseCoefficient = thirdAfter(nr);
    // Decays to a third over 100 times the release: 10 ms at 48000 Hz gives nr = 480, so the slow
    // part takes 48000 frames, one second. A release of 0 gives 0 instead of dividing by it.
    s.releaseSmoother.slowReleaseCoefficient =
        nr > 0.0f ? static_cast<float>(std::exp(-(ln3 / 100.0) / static_cast<double>(nr))) : 0.0f;
    s.releaseSmoother.blend = s.releaseBlend;

    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    float* det = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    float* tmp = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    if (det == nullptr || tmp == nullptr)
        return;

    // This floor keeps the logarithm finite on silence, at -200 dB. The maximum over the channels
    // then yields one gain for all, which leaves their balance alone.
    vecFill(frames, det, 1e-10f);
    for (std::uint32_t c = 0; c < count; ++c)
    {
        vecAbsCopy(channels[c], tmp, frames);
        vecMaxEvery(tmp, det, frames);
    }
    vecGainToDecibels(det, frames);
    inputLevelFeed.push(det, frames);

    applyKnee(det, frames, s.threshold, s.knee);
    // The timed stages work on the level minus this offset, which is put back before the gain is
    // formed. With Threshold -6 and Ceiling -0.1, a 0 dB peak enters them as 6.1.
    const float offset = s.ceiling + s.threshold;
    vecAddConst(frames, det, -offset);
    s.slew.process(det, frames);
    s.releaseSmoother.process(det, frames);
    s.peakHold->process(det, frames);
    reductionFeed.push(det, frames);
    vecAddConst(frames, det, offset);
    // Ceiling minus level is the gain in dB. With Threshold -6, Ceiling -0.1 and no knee, a level
    // under the threshold was lifted to -6 and gets +5.9 dB, while a steady peak at -3 gets +2.9
    // and comes out at -0.1.
    for (std::uint32_t i = 0; i < frames; ++i)
        det[i] = dbToGain(s.ceiling - det[i]);
    // Each average spans half the look-ahead, so the gain has finished moving by the time the
    // delayed peak is read.
    for (std::optional<MovingAverage>& stage : s.gainSmoothers)
        stage->process(det, frames);

    const double delay = static_cast<double>(s.lookaheadLength);
    for (std::uint32_t o = 0; o < frames;)
    {
        // At least 1, or m could be 0 and the loop would not end.
        const std::uint32_t chunkLimit =
            count > 0 ? std::max(s.delayLines[0].getMaxChunk(), 1u) : longestChunk;
        const std::uint32_t m = std::min({frames - o, longestChunk, chunkLimit});
        for (std::uint32_t c = 0; c < count; ++c)
        {
            DelayLine& line = s.delayLines[c];
            float* chunk = channels[c] + o;
            // The chunk goes into the line before the delayed samples overwrite it in place, and
            // the line advances only after the read, so both refer to the same position.
            line.write(chunk, m);
            line.read(chunk, delay, delay, m);
            line.advance(m);
            vecMultiply(m, det + o, chunk);
        }
        o += m;
    }
}

} // namespace zeq
