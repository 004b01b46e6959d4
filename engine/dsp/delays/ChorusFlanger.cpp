/*
 * Renders a chorus or flanger as a bank of modulated delay voices. Incoming samples go into a
 * ring, are shaped there by an attack-limiting envelope and two filters, and are then read back by
 * the voices in index order; voice 0 may also add its output to the ring. The voices' sum is
 * high-passed, boosted by an envelope-driven gain and mixed with the dry signal. Two routes do
 * this work: render goes sample by sample, renderPasses stage by stage through vector kernels, and
 * both carry the same per-channel and per-voice state. A resampler and then prepare are needed
 * before process; until then process copies its input through.
 */
#include "engine/dsp/delays/ChorusFlanger.h"

#include "engine/dsp/core/Windows.h"
#include "utils/simd/SimdLevel.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <immintrin.h>
#include <type_traits>

namespace zeq::ChorusFlangerDsp
{

namespace
{

constexpr double kTwoPi = 6.283185307179586;

// Two square roots in a row; the sign is dropped so that negative samples are valid input. For
// example, 16 and -16 both give 2.
float fourthRoot(float x)
{
    return std::sqrt(std::sqrt(std::fabs(x)));
}

// Undoes fourthRoot for values that are not negative: 0.5 becomes 0.25, then 0.0625.
float fourthPower(float x)
{
    const float s = x * x;
    return s * s;
}

// A delay in samples held between the interpolator's reach and the history's room (a delay that is
// not a number reads at the shortest).
inline double withinLimits(double delay, double lowest, double highest)
{
    // The comparison is negated on purpose: it is true for a value that is not a number, whereas
    // "delay < lowest" would be false and let it reach the integer conversion in the callers.
    if (!(delay > lowest))
        delay = lowest;
    // Applied last, so the upper limit wins should the two ever cross.
    if (delay > highest)
        delay = highest;
    return delay;
}

// One sample of a voice's delay in samples: modulated by the sine's value s (or fixed), slewed
// from the last delay and held between the interpolator's reach and the history's room.
inline double delayStep(const VoiceParameters& p, bool fixed, double s, float& lastDelay, float slew, double rate,
                        double lowest, double highest)
{
    float d = fixed ? p.delayTime : p.delayTime * (1.0f + p.delayModDepth * static_cast<float>(s));
    // A last delay of zero means the voice has not run yet, so its first sample takes the target
    // delay at once instead of slewing up from nothing.
    if (lastDelay != 0.0f)
        d = std::clamp(d, lastDelay - slew, lastDelay + slew);
    // Kept in seconds and before the limits below, so that the slew follows the requested delay
    // and not the held one.
    lastDelay = d;
    return withinLimits(static_cast<double>(d) * rate, lowest, highest);
}

// Moves by at most step (not negative) and lands exactly on the target, which the bitwise test in
// settled() relies on. From 0.2 to 1.0 in steps of 0.5 the values are 0.7, then 1.0.
float moveTowards(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}


} // namespace

// A modulated voice's recursions over a block: its sines (seeded from the sample count every
// seedEvery samples), its slewed delay in seconds and its phase, a sample at a time. They need no
// audio, so the shaping loop can carry them beside its own.
class DelaySweep
{
public:
    // Takes copies of the voice's parameters and state. The VoiceState itself is not advanced
    // here: whoever steps the sweep writes lastDelay, phase and the sample count back afterwards.
    DelaySweep(const VoiceParameters& p, bool fixed, const SineStep& delayStep, const SineStep& gainStep,
               const VoiceState& state, float slew, int seedEvery, float* seconds, float* modulation)
        : delayStepOf(delayStep), gainStepOf(gainStep), first(state.counter), time(p.delayTime),
          depth(p.delayModDepth), fixed(fixed), gainDepth(p.gainModDepth),
          phaseStep(0.2 * p.delayModDepth), slew(slew), seedEvery(seedEvery), seconds(seconds),
          modulation(modulation), lastDelay(state.lastDelay), phase(state.phase), modulated(p.gainModDepth != 0.0f)
    {
    }

    // Sample k's slewed delay in seconds (the voice's own when the delay is fixed).
    template <bool withGain> float step(int k)
    {
        // Counts calls down while the seed uses k, so the steps must come with consecutive k
        // starting at 0. With seedEvery 4 the sines are seeded at k = 0, 4 and 8, just as separate
        // calls of 4 samples would seed them.
        if (untilSeed == 0)
        {
            delaySine = SinGenerator(delayStepOf, first + static_cast<std::uint64_t>(k));
            if constexpr (withGain)
                gainSine = SinGenerator(gainStepOf, first + static_cast<std::uint64_t>(k));
            untilSeed = seedEvery;
        }
        --untilSeed;
        const double s = delaySine.next();
        float d = fixed ? time : time * (1.0f + depth * static_cast<float>(s));
        if (lastDelay != 0.0f)
            d = std::clamp(d, lastDelay - slew, lastDelay + slew);
        // Must stay the delay in seconds before any limit, as in delayStep, or the two routes
        // would drift apart.
        lastDelay = d;
        seconds[k] = d;
        // Without gain modulation this row is left as an earlier voice filled it, so such a voice
        // must not read it.
        if constexpr (withGain)
            modulation[k] = 1.0f + gainDepth * static_cast<float>(gainSine.next());
        // Advanced last: a reader that wants the phase for sample k takes it before calling
        // step(k).
        phase += phaseStep * s;
        return d;
    }

    // Runs the whole block when nothing has to be interleaved with it. The choice of gain
    // modulation is made once outside the loops.
    void run(int n)
    {
        if (modulated)
            for (int k = 0; k < n; ++k)
                step<true>(k);
        else
            for (int k = 0; k < n; ++k)
                step<false>(k);
    }

private:
    SineStep delayStepOf, gainStepOf;
    std::uint64_t first;
    float time, depth;
    bool fixed;
    float gainDepth;
    double phaseStep;
    float slew;
    int seedEvery;
    // Both rows belong to the ChorusFlanger and are shared by its voices, so one voice's values
    // have to be used up before the next voice's sweep runs.
    float* seconds;
    float* modulation;
    SinGenerator delaySine, gainSine;
    // Zero at the start, which makes the first step seed the sines.
    int untilSeed = 0;

public:
    // Results for the caller: the two values to store back into the VoiceState, and which form of
    // step to call.
    float lastDelay;
    double phase;
    const bool modulated;
};

// Sets up the recurrence sin(wn) = 2 cos(w) sin(w(n-1)) - sin(w(n-2)) by evaluating the two
// samples before firstSample. Starting from the sample count keeps the sine continuous from block
// to block and free of accumulated rounding. A sample rate of zero or less gives w = 0 and both
// seeds zero.
SinGenerator::SinGenerator(double rateHz, double sampleRate, std::uint64_t firstSample)
{
    const double w = sampleRate > 0.0 ? kTwoPi * rateHz / sampleRate : 0.0;
    const double n0 = static_cast<double>(firstSample);
    coefficient = 2.0 * std::cos(w);
    y1 = std::sin(w * (n0 - 1.0));
    y2 = std::sin(w * (n0 - 2.0));
}

// The same seeding from a prepared step, which saves the cosine; the two sines depend on the
// position and are still computed.
SinGenerator::SinGenerator(const SineStep& step, std::uint64_t firstSample) : coefficient(step.coefficient)
{
    const double n0 = static_cast<double>(firstSample);
    y1 = std::sin(step.w * (n0 - 1.0));
    y2 = std::sin(step.w * (n0 - 2.0));
}

// Keeps the two rates beside the derived values, so that cachedStep can tell whether a stored step
// still applies. The arithmetic is in double, as in the constructor above, to give the same w on
// both routes.
SineStep SinGenerator::stepFor(float rateHz, float sampleRate)
{
    SineStep s;
    s.rateHz = rateHz;
    s.sampleRate = sampleRate;
    s.set = true;
    const double rate = sampleRate;
    s.w = rate > 0.0 ? kTwoPi * static_cast<double>(rateHz) / rate : 0.0;
    s.coefficient = 2.0 * std::cos(s.w);
    return s;
}

// Starts over with a single default voice, discarding the voices, targets and states held before.
// The pointer is kept, so the resampler must outlive its use here. Call prepare afterwards,
// because the ring's length depends on the filters' length.
void ChorusFlanger::setResampler(ChorusFlangerResampler* r)
{
    resampler = r;
    if (resampler != nullptr)
        resampler->setup(8);
    voices.assign(1, VoiceParameters{});
    voiceTargets.assign(1, VoiceParameters{});
    voiceStates.assign(1, VoiceState{});
    buildTapTable();
}

// Flattens the resampler's per-phase filters into contiguous tables for the vector kernels. It
// must run again whenever the filters change.
void ChorusFlanger::buildTapTable()
{
    // Cleared first, so that an early return leaves the table marked as unusable for tapTableFits.
    tablePhases = 0;
    tableTaps = 0;
    if (resampler == nullptr || resampler->getPhaseFilters().empty())
        return;
    const std::vector<std::vector<float>>& filters = resampler->getPhaseFilters();
    fewestTaps = static_cast<int>(filters[0].size());
    mostTaps = fewestTaps;
    for (const std::vector<float>& f : filters)
    {
        fewestTaps = std::min(fewestTaps, static_cast<int>(f.size()));
        mostTaps = std::max(mostTaps, static_cast<int>(f.size()));
    }
    // Whole vectors of eight per branch, so that a branch's taps load in full.
    tapStride = std::max(8, (mostTaps + 7) / 8 * 8);
    // Branch b starts at b * tapStride. If the longest branch had 17 taps the stride would be 24,
    // and the slots past a branch's own taps stay zero, so a full-width load adds nothing from
    // them.
    tapCoefficients.assign(filters.size() * static_cast<std::size_t>(tapStride), 0.0f);
    tapCounts.assign(filters.size(), 0);
    for (std::size_t b = 0; b < filters.size(); ++b)
    {
        std::copy(filters[b].begin(), filters[b].end(), tapCoefficients.begin() + b * tapStride);
        tapCounts[b] = static_cast<int>(filters[b].size());
    }
    // Copied rather than looked up while rendering, as the positions kernel takes a plain pointer
    // to it.
    tapOffsets = resampler->getPhaseOffsets();
    // Lists the branches that have more taps than the shortest one, up to kFewLongBranches of
    // them. Beyond that the count becomes -1, which also ends the loop and says that the list
    // cannot be used.
    longBranchCount = 0;
    for (std::size_t b = 0; b < filters.size() && longBranchCount >= 0; ++b)
        if (tapCounts[b] > fewestTaps)
        {
            if (longBranchCount == kFewLongBranches)
                longBranchCount = -1;
            else
                longBranches[longBranchCount++] = static_cast<int>(b);
        }
    // Offsets that fall once (or never) as the branch rises are a comparison, not a table read.
    const auto firstLow = std::find_if(tapOffsets.begin(), tapOffsets.end(),
                                       [&](int o) { return o != tapOffsets.front(); });
    // True when the offsets are a run of the first value followed by a run of the last. Offsets 3,
    // 3, 2, 2 give high 3, low 2 and split 2. If they are equal throughout, the second run is
    // empty, the test still holds and the split is the number of branches.
    offsetStep = !tapOffsets.empty()
        && std::all_of(firstLow, tapOffsets.end(), [&](int o) { return o == tapOffsets.back(); });
    offsetHigh = offsetStep ? tapOffsets.front() : 0;
    offsetLow = offsetStep ? tapOffsets.back() : 0;
    offsetSplit = static_cast<int>(firstLow - tapOffsets.begin());
    // The taps every branch has, one 64-byte line per branch when they are sixteen: the vector
    // reads touch half the lines of the padded table.
    wholeStride = fewestTaps / 8 * 8;
    // The stride rounds down where tapStride rounds up: 17 common taps give 16, and fewer than 8
    // give 0, in which case nothing is copied below.
    const std::size_t wholeSize = filters.size() * static_cast<std::size_t>(wholeStride);
    // Sixteen spare floats are 64 bytes, enough to move the start to a 64-byte boundary, which is
    // at most 15 floats away. The offset fits this allocation alone, so it is found again after
    // the assign.
    wholeTapStorage.assign(wholeSize + 16, 0.0f);
    wholeTapOffset = 0;
    while (reinterpret_cast<std::uintptr_t>(wholeTapStorage.data() + wholeTapOffset) % 64 != 0)
        ++wholeTapOffset;
    for (std::size_t b = 0; b < filters.size(); ++b)
        std::copy(filters[b].begin(), filters[b].begin() + wholeStride,
                  wholeTapStorage.begin() + wholeTapOffset + static_cast<std::ptrdiff_t>(b) * wholeStride);
    // Recorded last, as the mark that the tables are complete and which resampler setup they were
    // built for.
    tablePhases = resampler->getPhases();
    tableTaps = resampler->getTaps();
}

// Says whether the pass route may be used: the table matches the resampler's present setup and the
// index rows hold a block. The test of tablePhases comes first because it is zero when there is no
// resampler, which keeps the null pointer from being followed.
bool ChorusFlanger::tapTableFits() const
{
    return tablePhases > 0 && tablePhases == resampler->getPhases() && tableTaps == resampler->getTaps()
        && static_cast<int>(tapFirst.size()) >= maxBlock;
}

// Recomputes a stored step only when one of its rates has changed, since the cosine is the costly
// part. An index past the cache, as with voices added after prepare, gets a freshly computed step
// that is not stored.
SineStep ChorusFlanger::cachedStep(std::vector<SineStep>& steps, std::size_t index, float rateHz) const
{
    if (index >= steps.size())
        return SinGenerator::stepFor(rateHz, sampleRate);
    SineStep& s = steps[index];
    if (!(s.set && s.rateHz == rateHz && s.sampleRate == sampleRate))
        s = SinGenerator::stepFor(rateHz, sampleRate);
    return s;
}

// Rounds up, so 16 taps give 8 and 17 give 9. Zero without filters, which lets prepare run before
// a resampler is set.
int ChorusFlanger::halfTaps() const
{
    if (resampler == nullptr || resampler->getPhaseFilters().empty())
        return 0;
    return (static_cast<int>(resampler->getPhaseFilters()[0].size()) + 1) / 2;
}

// Never below the shortest delay, so a small maxDelay cannot put the voices' upper limit under the
// interpolator's reach.
int ChorusFlanger::longestDelay() const
{
    return std::max(maxDelay, shortestDelay());
}

// Sizes the buffers and resets the running state, so it cuts off a sounding tail. It allocates and
// belongs outside the audio callback. Negative counts become zero, and ready() then refuses to
// render.
void ChorusFlanger::prepare(int channelCount, float rate, int block)
{
    channels = std::max(channelCount, 0);
    sampleRate = rate;
    maxBlock = std::max(block, 0);

    // Room for a block, the interpolator's reach and the longest delay.
    history.setup(channels, 0, maxBlock + halfTaps() + longestDelay() + 1);
    dryBlock.setup(channels, 0, maxBlock);
    processedBlock.setup(channels, 0, maxBlock);
    voiceOut.setup(channels, 0, maxBlock);
    wetSum.setup(channels, 0, maxBlock);

    envelopeTime = 0.005f;
    envelopeCoefficient = static_cast<float>(smoothingCoefficient(envelopeTime, rate));
    // The shortest delay a voice may use is 2.5 ms where the ring's reserve allows it: at 44100 Hz
    // that is 110 samples.
    minDelay = std::min(history.getReserve(), static_cast<int>(0.0025f * rate));
    // Zero counters and delays make the voices count as not yet started.
    voiceStates.assign(voices.size(), VoiceState{});
    // At such a speed the slow envelope may climb about 0.2 per sample at 48000 Hz. It then keeps
    // up with the fast one, and the attack shaping all but disappears.
    if (transienceSpeed > 99.0f)
        transienceSpeed = 10000.0f;
    // Derived again here because the setters used whatever sample rate was in force when they were
    // called.
    lowPassCoefficient = static_cast<float>(smoothingCoefficient(1.0 / lowPassCutoff, rate));
    highPassCoefficient = static_cast<float>(smoothingCoefficient(2.0 / highPassCutoff, rate));

    // One value per channel, carried from block to block by both routes.
    for (std::vector<float>* v : {&historyFast, &historySlow, &dryFast, &drySlow, &wetFast, &wetSlow,
                                  &historyLowPass, &historyHighPass, &wetHighPass})
        v->assign(static_cast<std::size_t>(channels), 0.0f);

    // Scratch for one block, shared by the channels and voices; nothing in these rows has to
    // survive a call.
    for (std::vector<float>* v :
         {&linearInput, &inputRoots, &gainModulation, &dryFastRun, &drySlowRun, &wetFastRun, &wetSlowRun})
        v->assign(static_cast<std::size_t>(maxBlock), 0.0f);
    for (std::vector<int>* v : {&tapFirst, &tapBranch, &tapGap})
        v->assign(static_cast<std::size_t>(maxBlock), 0);
    delaySeconds.assign(static_cast<std::size_t>(maxBlock), 0.0f);
    // Unset steps, one slot per voice, filled by cachedStep on first use.
    delaySteps.assign(voiceStates.size(), SineStep{});
    gainSteps.assign(voiceStates.size(), SineStep{});
    buildTapTable();
}

// Takes effect from the next rendered block. The filter's state is kept, so the output does not
// jump. The cutoff is divided by and must not be zero.
void ChorusFlanger::setLowPassCutoff(float hz)
{
    lowPassCutoff = hz;
    lowPassCoefficient = static_cast<float>(smoothingCoefficient(1.0 / hz, sampleRate));
}

// Uses twice the reciprocal of the cutoff as the time constant, and prepare must use the same
// expression. The same coefficient also drives the high-pass on the wet sum.
void ChorusFlanger::setHighPassCutoff(float hz)
{
    highPassCutoff = hz;
    highPassCoefficient = static_cast<float>(smoothingCoefficient(2.0 / hz, sampleRate));
}

// The positive solution y of x = y + g² y², so growing input is compressed more and more: with g =
// 1, an input of 2 gives 1. Zero and negative samples pass unchanged, which makes the curve
// one-sided. g must not be zero, since g² is the divisor; the callers skip a zero distortion.
float ChorusFlanger::saturate(float x, float g)
{
    if (!(x > 0.0f))
        return x;
    const float g2 = g * g;
    return (std::sqrt(g2 * x + 0.25f) - 0.5f) / g2;
}

float ChorusFlanger::enhancerGain(float fast, float slow, float amount)
{
    if (amount == 0.0f)
        return 1.0f;
    const float y = (fast / (slow + 1e-6f) - 1.2f) * amount + 1.0f;
    if (y < 1.0f)
        return 1.0f;
    return std::min(y, 4.0f);
}

// The comparison of row count and channels confirms that prepare has set up the ring for this
// channel count.
bool ChorusFlanger::ready() const
{
    return resampler != nullptr && channels > 0 && maxBlock > 0 && sampleRate > 0.0f
        && history.rowCount() == channels;
}

// Chooses how the call is cut up. With subBlocks off, or for a short call, it goes to processCall
// in one piece; a longer one runs in pieces of kSubBlock, so that the glides advance at a fixed
// grain whatever the host's buffer size.
void ChorusFlanger::process(const float* const* inputs, int count, float* const* outputs)
{
    if (count <= 0)
        return;
    if (!ready())
    {
        for (int c = 0; c < channels; ++c)
            vecMove(static_cast<std::uint32_t>(count), inputs[c], outputs[c]);
        return;
    }
    if (subBlocks)
    {
        // A voice that has not rendered a sample takes its targets outright, wet gain included,
        // instead of fading in. The three lists may differ in length, so the shortest one bounds
        // the loop.
        const std::size_t n = std::min(voices.size(), std::min(voiceTargets.size(), voiceStates.size()));
        for (std::size_t v = 0; v < n; ++v)
            if (voiceStates[v].counter == 0)
                voices[v] = voiceTargets[v];
        if (count > kSubBlock)
        {
            // Settled, the glides change nothing: the sub-blocks run as one set of passes over
            // as many of them as the scratch rows hold, their sines seeded as each one's are.
            const int whole = maxBlock / kSubBlock * kSubBlock;
            // The run length is a multiple of kSubBlock, so that the seeds fall on the same
            // samples as in separate sub-blocks; a maxBlock of 100 with sub-blocks of 32 would
            // give 96. It is zero when the scratch rows are shorter than one sub-block, and the
            // slower loop below then takes over.
            if (whole > 0 && settled() && activeSimdLevel() != SimdLevel::Scalar && tapTableFits())
            {
                const PassKernels kernels = activePassKernels();
                for (int offset = 0; offset < count; offset += whole)
                    renderPasses(inputs, outputs, offset, std::min(whole, count - offset), kernels, kSubBlock);
                return;
            }
            // Each sub-block glides once inside its call and once more after it.
            for (int offset = 0; offset < count; offset += kSubBlock)
            {
                const int length = std::min(kSubBlock, count - offset);
                processCall(inputs, outputs, offset, length);
                glide(length);
            }
            return;
        }
    }
    processCall(inputs, outputs, 0, count);
}

// Relies on ready() having checked that maxBlock is positive, as the loop advances by it.
void ChorusFlanger::processCall(const float* const* inputs, float* const* outputs, int offset, int n)
{
    // The scalar level keeps the per-sample form, the reference the passes are measured against.
    const bool passes = activeSimdLevel() != SimdLevel::Scalar && tapTableFits();
    const PassKernels kernels = activePassKernels();
    // The scratch rows hold maxBlock samples: a longer call runs as consecutive shorter ones.
    for (int done = 0; done < n; done += maxBlock)
    {
        const int length = std::min(maxBlock, n - done);
        // Comes before the rendering, so the piece is rendered with the values already moved, in
        // proportion to its own length.
        glide(length);
        if (passes)
            renderPasses(inputs, outputs, offset + done, length, kernels, length);
        else
            render(inputs, outputs, offset + done, length);
    }
}

// Gains move by at most 5 per second: 480 samples at 48000 Hz allow a change of 0.05, and going
// from 0 to 1 takes 0.2 s. Just the wet gains, the dry gain and the feedback glide; the other
// voice parameters jump to their targets, with delay changes smoothed later by the slew.
void ChorusFlanger::glide(int n)
{
    const float step = 5.0f * static_cast<float>(n) / sampleRate;
    const std::size_t count = std::min(voices.size(), voiceTargets.size());
    for (std::size_t v = 0; v < count; ++v)
    {
        // Worked out before the copy below, which would otherwise overwrite the present wet gain
        // with its target.
        const float wet = moveTowards(voices[v].wetGain, voiceTargets[v].wetGain, step);
        voices[v] = voiceTargets[v];
        voices[v].wetGain = wet;
    }
    dryGain = moveTowards(dryGain, dryGainTarget, step);
    feedback = moveTowards(feedback, feedbackTarget, step);
}

bool ChorusFlanger::settled() const
{
    // Padding bytes would hold arbitrary values and spoil the memcmp. A new member in
    // VoiceParameters has to be reflected here.
    static_assert(sizeof(VoiceParameters) == 7 * sizeof(float) + sizeof(int), "compared as bits");
    const auto same = [](const void* a, const void* b, std::size_t size) { return std::memcmp(a, b, size) == 0; };
    if (!same(&dryGain, &dryGainTarget, sizeof(float)) || !same(&feedback, &feedbackTarget, sizeof(float)))
        return false;
    const std::size_t count = std::min(voices.size(), voiceTargets.size());
    for (std::size_t v = 0; v < count; ++v)
        if (!same(&voices[v], &voiceTargets[v], sizeof(VoiceParameters)))
            return false;
    return true;
}

void ChorusFlanger::render(const float* const* inputs, float* const* outputs, int offset, int n)
{
    const auto un = static_cast<std::uint32_t>(n);
    // Taken before the append, because the later stages need the position of this block's first
    // sample.
    const int start = history.getPosition();
    history.appendWrapped(inputs, n, offset);
    // The unshaped input is kept aside for the dry envelopes, and before anything is written to
    // the outputs.
    for (int c = 0; c < channels; ++c)
        vecCopy(un, inputs[c] + offset, dryBlock.row(c));

    const int size = history.rowSize();
    int processed = channels;
    if (preMono)
    {
        // Averages the channels into row 0 over the new samples. Row 0 is overwritten only after
        // the sum for that position has been read. From here on a single row is processed: inputs
        // 0.6 and 0.2 continue as 0.4.
        const float scale = 1.0f / static_cast<float>(channels);
        float* mono = history.row(0);
        for (int k = 0; k < n; ++k)
        {
            const int i = (start + k) % size;
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += history.row(c)[i];
            mono[i] = sum * scale;
        }
        processed = 1;
    }

    for (int c = 0; c < channels; ++c)
        vecMove(un, inputs[c] + offset, outputs[c] + offset);

    // Must precede the voices, which read the shaped ring.
    shapeHistory(processed, start, n);

    const std::size_t voiceCount = std::min(voices.size(), voiceStates.size());
    // Index order matters: voice 0 starts the wet sum afresh, and its feedback changes the ring
    // that the later voices read.
    for (std::size_t v = 0; v < voiceCount; ++v)
        renderVoice(v, processed, start, n);
    // Without a voice nothing would overwrite the previous block's wet sum.
    if (voiceCount == 0)
        for (int c = 0; c < processed; ++c)
            vecClear(un, wetSum.row(c));

    for (int c = 0; c < processed; ++c)
    {
        float* w = wetSum.row(c);
        float h = wetHighPass[c];
        for (int k = 0; k < n; ++k)
        {
            // h is a one-pole low-pass of the wet sum; subtracting it leaves the high-pass.
            h = h + (w[k] - h) * highPassCoefficient;
            w[k] = w[k] - h;
        }
        wetHighPass[c] = h;
    }

    // The slow envelopes climb linearly by these amounts per sample and are cut to the fast
    // envelope when that falls. They therefore lag on attacks but not on decays.
    const float rise = transienceSpeed / sampleRate;
    const float wetRise = 5.0f / sampleRate;
    for (int c = 0; c < processed; ++c)
    {
        const float* dry = dryBlock.row(c);
        float* w = wetSum.row(c);
        float fastD = dryFast[c], slowD = drySlow[c], fastW = wetFast[c], slowW = wetSlow[c];
        for (int k = 0; k < n; ++k)
        {
            const float dryRoot = fourthRoot(dry[k]);
            fastD = fastD + (dryRoot - fastD) * envelopeCoefficient;
            slowD = std::min(slowD + rise, fastD);
            const float y = enhancerGain(fastD, slowD, dryEnhancer);
            if (preMono)
                outputs[c][offset + k] *= y;
            else
                for (int o = 0; o < channels; ++o)
                    outputs[o][offset + k] *= y;

            // The dry root is added to the wet one, so a steady dry signal lowers the ratio that a
            // wet attack can reach.
            fastW = fastW + (fourthRoot(w[k]) + dryRoot - fastW) * envelopeCoefficient;
            slowW = std::min(slowW + wetRise, fastW);
            w[k] *= enhancerGain(fastW, slowW, wetEnhancer);
        }
        dryFast[c] = fastD;
        drySlow[c] = slowD;
        wetFast[c] = fastW;
        wetSlow[c] = slowW;
    }

    mixOutputs(outputs, offset, n);
}

// Last stage of both routes. The dry gain is applied here, after the enhancer's gain has been
// multiplied into the outputs.
void ChorusFlanger::mixOutputs(float* const* outputs, int offset, int n)
{
    for (int c = 0; c < channels; ++c)
    {
        float* out = outputs[c] + offset;
        if (preMono)
        {
            const float* w = wetSum.row(0);
            // With one processed row the wet signal's sign alternates between outputs here. In the
            // other case addToWetSum has already alternated it per channel, so the row is added as
            // it stands.
            const float sign = (c % 2 == 0) ? 1.0f : -1.0f;
            for (int k = 0; k < n; ++k)
                out[k] = out[k] * dryGain + sign * w[k];
        }
        else
        {
            const float* w = wetSum.row(c);
            for (int k = 0; k < n; ++k)
                out[k] = out[k] * dryGain + w[k];
        }
    }
}

// The same samples as render, each stage in a pass over the block: the ring is walked without
// a remainder per sample, the fourth roots and the band-limited reads run through the active
// level's kernels, and the recursions that remain run in as few loops as their order allows.
void ChorusFlanger::renderPasses(const float* const* inputs, float* const* outputs, int offset, int n,
                                 const PassKernels& kernels, int seedEvery)
{
    const auto un = static_cast<std::uint32_t>(n);
    const int size = history.rowSize();
    int start = history.getPosition();
    history.appendWrapped(inputs, n, offset);
    for (int c = 0; c < channels; ++c)
        vecCopy(un, inputs[c] + offset, dryBlock.row(c));
    // The passes index the ring directly where render takes a remainder, so the start has to lie
    // inside the row.
    if (start >= size)
        start -= size;

    int processed = channels;
    if (preMono)
    {
        // Shaped below straight from here; the ring gets the shaped samples.
        const float scale = 1.0f / static_cast<float>(channels);
        float* mono = linearInput.data();
        // Adds in the same order as the general loop and also starts from 0.0, so that the two
        // forms agree to the bit, zeros' signs included.
        if (channels == 2)
        {
            const float* a = dryBlock.row(0);
            const float* b = dryBlock.row(1);
            for (int k = 0; k < n; ++k)
            {
                float sum = 0.0f;
                sum += a[k];
                sum += b[k];
                mono[k] = sum * scale;
            }
        }
        else
        {
            for (int k = 0; k < n; ++k)
            {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += dryBlock.row(c)[k];
                mono[k] = sum * scale;
            }
        }
        processed = 1;
    }

    for (int c = 0; c < channels; ++c)
        vecMove(un, inputs[c] + offset, outputs[c] + offset);

    // The first voice's recursions, when modulated, ride on the shaping loop.
    const std::size_t voiceCount = std::min(voices.size(), voiceStates.size());
    // Left empty for fixed delays, whose steps have to alternate with the reads and the feedback
    // in renderVoicePasses.
    std::optional<DelaySweep> early;
    if (voiceCount > 0 && !fixedDelay)
        early.emplace(makeSweep(0, seedEvery));
    shapePasses(processed, start, n, kernels, early ? &*early : nullptr);

    // Voice 0 uses the rows that the early sweep filled before voice 1 builds its own sweep over
    // them.
    for (std::size_t v = 0; v < voiceCount; ++v)
        renderVoicePasses(v, processed, start, n, kernels, seedEvery, v == 0 && early ? &*early : nullptr);
    if (voiceCount == 0)
        for (int c = 0; c < processed; ++c)
            vecClear(un, wetSum.row(c));

    // The wet high-pass and the enhancers' envelopes in one loop, their gains in passes.
    const float rise = transienceSpeed / sampleRate;
    const float wetRise = 5.0f / sampleRate;
    const float envelope = envelopeCoefficient;
    const float highPass = highPassCoefficient;
    // The row of input roots is free again once the shaping is done, and now holds the roots of
    // the dry channel.
    float* dryRoots = inputRoots.data();
    float* fd = dryFastRun.data();
    float* sd = drySlowRun.data();
    float* fw = wetFastRun.data();
    float* sw = wetSlowRun.data();
    for (int c = 0; c < processed; ++c)
    {
        const float* dry = dryBlock.row(c);
        float* w = wetSum.row(c);
        kernels.fourthRoots(dry, dryRoots, n);
        float h = wetHighPass[c];
        float fastD = dryFast[c], slowD = drySlow[c], fastW = wetFast[c], slowW = wetSlow[c];
        for (int k = 0; k < n; ++k)
        {
            h = h + (w[k] - h) * highPass;
            const float wet = w[k] - h;
            w[k] = wet;
            const float dryRoot = dryRoots[k];
            fastD = fastD + (dryRoot - fastD) * envelope;
            slowD = std::min(slowD + rise, fastD);
            fd[k] = fastD;
            sd[k] = slowD;
            // Computed in place rather than by the kernel, since the high-passed sample is only
            // known inside this recursion.
            fastW = fastW + (fourthRoot(wet) + dryRoot - fastW) * envelope;
            slowW = std::min(slowW + wetRise, fastW);
            fw[k] = fastW;
            sw[k] = slowW;
        }
        wetHighPass[c] = h;
        dryFast[c] = fastD;
        drySlow[c] = slowD;
        wetFast[c] = fastW;
        wetSlow[c] = slowW;
        // A zero amount means a gain of 1, so the multiplication can be skipped. The envelopes
        // above have run regardless and are up to date if the enhancer is turned up later.
        if (dryEnhancer != 0.0f)
        {
            if (preMono)
                kernels.enhance(fd, sd, dryEnhancer, outputs[c] + offset, n);
            else
                for (int o = 0; o < channels; ++o)
                    kernels.enhance(fd, sd, dryEnhancer, outputs[o] + offset, n);
        }
        if (wetEnhancer != 0.0f)
            kernels.enhance(fw, sw, wetEnhancer, w, n);
    }

    mixOutputs(outputs, offset, n);
}

// Writes the shaped block to processedBlock and then into the ring. It expects start inside the
// row and a block no longer than the ring.
void ChorusFlanger::shapePasses(int processed, int start, int n, const PassKernels& kernels, DelaySweep* sweep)
{
    const int size = history.rowSize();
    // Samples that fit before the ring wraps: with size 1000, start 900 and n 256, head is 100 and
    // the other 156 go to the row's beginning.
    const int head = std::min(n, size - start);
    const float rise = transienceSpeed / sampleRate;
    const float envelope = envelopeCoefficient;
    const float lowPass = lowPassCoefficient;
    const float highPass = highPassCoefficient;
    float* roots = inputRoots.data();
    for (int c = 0; c < processed; ++c)
    {
        // The block's input as the ring holds it before shaping.
        const float* x = preMono ? linearInput.data() : dryBlock.row(c);
        float* shaped = processedBlock.row(c);
        kernels.fourthRoots(x, roots, n);
        float fast = historyFast[c], slow = historySlow[c];
        float lp = historyLowPass[c], hp = historyHighPass[c];
        // The callback lets the sweep's step run inside this loop. It touches no audio, so sharing
        // the loop does not affect either result.
        const auto shape = [&](auto&& beside) {
            for (int k = 0; k < n; ++k)
            {
                // With fast at 0.8 and slow at 0.4 the sample below is scaled by 0.0256 / 0.4096,
                // or 1/16. When the envelopes meet, the factor is close to 1, and the small
                // constant keeps silence from dividing zero by zero.
                fast = fast + (roots[k] - fast) * envelope;
                slow = std::min(slow + rise, fast);
                // Attacks are pulled down to the slow envelope.
                const float y = x[k] * fourthPower(slow) / (fourthPower(fast) + 1e-12f);
                lp = lp + (y - lp) * lowPass;
                hp = hp + (lp - hp) * highPass;
                shaped[k] = lp - hp;
                beside(k);
            }
        };
        // The sweep goes along with the first channel alone; a second run would advance its sines,
        // slew and phase twice.
        if (c == 0 && sweep != nullptr && sweep->modulated)
            shape([sweep](int k) { sweep->step<true>(k); });
        else if (c == 0 && sweep != nullptr)
            shape([sweep](int k) { sweep->step<false>(k); });
        else
            shape([](int) {});
        historyFast[c] = fast;
        historySlow[c] = slow;
        historyLowPass[c] = lp;
        historyHighPass[c] = hp;
        float* row = history.row(c);
        std::copy(shaped, shaped + head, row + start);
        std::copy(shaped + head, shaped + n, row);
    }
}

// Binds a sweep to the shared scratch rows. The slew limit of 0.1 s per second is the one
// renderVoice uses: 0.1 sample of delay per sample. Without gain modulation an empty step is
// passed, as the gain sine is then not seeded.
DelaySweep ChorusFlanger::makeSweep(std::size_t index, int seedEvery)
{
    const VoiceParameters& p = voices[index];
    const SineStep gainStep = p.gainModDepth != 0.0f ? cachedStep(gainSteps, index, p.gainModRate) : SineStep{};
    return DelaySweep(p, fixedDelay, cachedStep(delaySteps, index, p.delayModRate), gainStep, voiceStates[index],
                      0.1f / sampleRate, seedEvery, delaySeconds.data(), gainModulation.data());
}

// Renders one voice in passes. A sweep handed in has already run over the block; otherwise one is
// made here and run at once, unless the delay is fixed. Afterwards come the reads, the feedback
// separation, the gain modulation, the distortion and the sum.
void ChorusFlanger::renderVoicePasses(std::size_t index, int processed, int start, int n,
                                      const PassKernels& kernels, int seedEvery, DelaySweep* swept)
{
    const VoiceParameters& p = voices[index];
    VoiceState& state = voiceStates[index];
    // Feedback belongs to the first voice; the others leave the ring as they find it.
    const bool fb = feedback != 0.0f && index == 0;
    const int size = history.rowSize();
    float* const* rows = history.rowPointers();
    float* const* out = voiceOut.rowPointers();

    const double lowest = std::max(minDelay, shortestDelay());
    const double highest = longestDelay();
    const double rate = sampleRate;
    const bool fixed = fixedDelay;
    const bool gainMod = p.gainModDepth != 0.0f;
    float* modulation = gainModulation.data();
    float* seconds = delaySeconds.data();
    int* firsts = tapFirst.data();
    int* branchOf = tapBranch.data();
    int* gaps = tapGap.data();

    std::optional<DelaySweep> own;
    if (swept == nullptr)
    {
        own.emplace(makeSweep(index, seedEvery));
        swept = &*own;
        if (!fixed)
            own->run(n);
    }
    if (fixed)
    {
        // Read and fed back one sample at a time: a fixed delay may be as short as the feedback
        // it reads.
        const auto readFixed = [&](auto withGain) {
            int current = start;
            for (int k = 0; k < n; ++k)
            {
                // Read before the step, which moves the phase on to the next sample.
                const float gain = static_cast<float>(std::cos(swept->phase));
                const float d = swept->step<decltype(withGain)::value>(k);
                // The whole part plus one, so a delay of 100.3 samples reads 101 back, without
                // interpolation.
                const int whole = static_cast<int>(withinLimits(static_cast<double>(d) * rate, lowest, highest)) + 1;
                int back = current - whole;
                if (back < 0)
                    back += size;
                for (int c = 0; c < processed; ++c)
                    out[c][k] = gain * rows[c][back];
                // Written straight after the read, so that a later sample of the same block can
                // pick it up when the delay is shorter than the block.
                if (fb)
                    for (int c = 0; c < processed; ++c)
                        rows[c][current] += out[c][k] * feedback;
                if (++current == size)
                    current = 0;
            }
        };
        if (gainMod)
            readFixed(std::true_type{});
        else
            readFixed(std::false_type{});
    }
    // Otherwise only the recursions ran (the sines, the slewed delay, the phase); the delay in
    // samples and its limits are the positions pass's.
    state.lastDelay = swept->lastDelay;
    state.phase = swept->phase;
    // The count seeds the sines of the next call. It must advance by exactly the samples rendered,
    // or the modulation would jump.
    state.counter += static_cast<std::uint64_t>(n);

    if (!fixed)
    {
        const TapPositions positions{seconds,    rate,       lowest,     highest,     n,
                                     start,      size,       tapOffsets.data(), tablePhases, firsts,
                                     branchOf,   gaps,       offsetStep, offsetSplit, offsetHigh,
                                     offsetLow};
        // Has to run before the read, which takes its first taps, branches and gaps from the rows
        // filled here.
        kernels.positions(positions);
        const TapRead read{rows,
                           processed,
                           size,
                           start,
                           n,
                           firsts,
                           branchOf,
                           gaps,
                           tapCoefficients.data(),
                           tapCounts.data(),
                           tapStride,
                           fewestTaps,
                           mostTaps,
                           fb,
                           feedback,
                           out,
                           longBranches,
                           longBranchCount,
                           wholeTapStorage.data() + wholeTapOffset,
                           wholeStride};
        kernels.read(read);
    }

    if (fb)
    {
        // What the voice fed back alone.
        const int head = std::min(n, size - start);
        // The ring now holds shaped plus feedback times the voice's output, so subtracting the
        // shaped copy leaves the fed-back part. A voice sample of 0.4 with feedback 0.5 goes on as
        // about 0.2. The two loops follow the ring's wrap as the shaping did.
        for (int c = 0; c < processed; ++c)
        {
            const float* shaped = processedBlock.row(c);
            const float* row = rows[c];
            for (int k = 0; k < head; ++k)
                out[c][k] = row[start + k] - shaped[k];
            for (int k = head; k < n; ++k)
                out[c][k] = row[k - head] - shaped[k];
        }
    }
    // Applied after the feedback was taken, so the modulation and the distortion below do not
    // circulate in the ring.
    if (gainMod)
        for (int c = 0; c < processed; ++c)
            for (int k = 0; k < n; ++k)
                out[c][k] *= modulation[k];
    if (p.distortion != 0.0f)
        for (int c = 0; c < processed; ++c)
            kernels.saturate(out[c], n, p.distortion);
    addToWetSum(index, processed, n);
}

// The per-sample counterpart of shapePasses, working in place: the ring's new samples are replaced
// by their shaped values. The copy in processedBlock is what renderVoice later subtracts to
// isolate the feedback.
void ChorusFlanger::shapeHistory(int processed, int start, int n)
{
    const int size = history.rowSize();
    const float rise = transienceSpeed / sampleRate;
    for (int c = 0; c < processed; ++c)
    {
        float* row = history.row(c);
        float* shaped = processedBlock.row(c);
        float fast = historyFast[c], slow = historySlow[c];
        float lp = historyLowPass[c], hp = historyHighPass[c];
        for (int k = 0; k < n; ++k)
        {
            const int i = (start + k) % size;
            float x = row[i];
            fast = fast + (fourthRoot(x) - fast) * envelopeCoefficient;
            slow = std::min(slow + rise, fast);
            // Attacks are pulled down to the slow envelope.
            x = x * fourthPower(slow) / (fourthPower(fast) + 1e-12f);
            lp = lp + (x - lp) * lowPassCoefficient;
            hp = hp + (lp - hp) * highPassCoefficient;
            x = lp - hp;
            row[i] = x;
            shaped[k] = x;
        }
        historyFast[c] = fast;
        historySlow[c] = slow;
        historyLowPass[c] = lp;
        historyHighPass[c] = hp;
    }
}

// Reads, feeds back and advances the voice's state in one loop, the per-sample counterpart of
// renderVoicePasses.
void ChorusFlanger::renderVoice(std::size_t index, int processed, int start, int n)
{
    const VoiceParameters& p = voices[index];
    VoiceState& state = voiceStates[index];
    const bool fb = feedback != 0.0f && index == 0;
    // Saved because the counter moves during the loop, while the gain sine further down has to
    // start from the same first sample.
    const std::uint64_t first = state.counter;
    const int size = history.rowSize();
    float* const* rows = history.rowPointers();
    float* const* out = voiceOut.rowPointers();

    const double lowest = std::max(minDelay, shortestDelay());
    const double highest = longestDelay();
    const float slew = 0.1f / sampleRate;
    SinGenerator delaySine(p.delayModRate, sampleRate, first);
    for (int k = 0; k < n; ++k)
    {
        const double s = delaySine.next();
        const double delay = delayStep(p, fixedDelay, s, state.lastDelay, slew, sampleRate, lowest, highest);
        // For a delay of 100.3 at position 500, whole is 101 and back is 399. The interpolator is
        // then asked for 399 + 0.7 = 399.7, which is 500 - 100.3. The sum may pass the end of the
        // row, so the row size goes along.
        const int whole = static_cast<int>(delay) + 1;
        const int current = (start + k) % size;
        int back = current - whole;
        if (back < 0)
            back += size;

        if (fixedDelay)
        {
            // A fixed delay is read at a whole sample, and the modulation acts through the cosine
            // of the accumulated phase instead.
            const float gain = static_cast<float>(std::cos(state.phase));
            for (int c = 0; c < processed; ++c)
                out[c][k] = gain * rows[c][back];
        }
        else
        {
            resampler->interpolate(rows, processed, size, back + (whole - delay), out, k);
        }
        if (fb)
            for (int c = 0; c < processed; ++c)
                rows[c][current] += out[c][k] * feedback;

        // Updated after the cosine above has used it, in the same order as the sweep.
        state.phase += 0.2 * p.delayModDepth * s;
        ++state.counter;
    }

    if (fb)
    {
        // What the voice fed back alone.
        for (int c = 0; c < processed; ++c)
        {
            const float* shaped = processedBlock.row(c);
            for (int k = 0; k < n; ++k)
                out[c][k] = rows[c][(start + k) % size] - shaped[k];
        }
    }
    if (p.gainModDepth != 0.0f)
    {
        SinGenerator gainSine(p.gainModRate, sampleRate, first);
        for (int k = 0; k < n; ++k)
        {
            const float g = 1.0f + p.gainModDepth * static_cast<float>(gainSine.next());
            for (int c = 0; c < processed; ++c)
                out[c][k] *= g;
        }
    }
    // Zero is skipped because saturate divides by the square of the amount.
    if (p.distortion != 0.0f)
        for (int c = 0; c < processed; ++c)
            for (int k = 0; k < n; ++k)
                out[c][k] = saturate(out[c][k], p.distortion);
    addToWetSum(index, processed, n);
}

// Voice 0 assigns and the later ones add, which saves clearing the sum but requires voice 0 to
// come first.
void ChorusFlanger::addToWetSum(std::size_t index, int processed, int n)
{
    const VoiceParameters& p = voices[index];
    float* const* out = voiceOut.rowPointers();
    for (int c = 0; c < processed; ++c)
    {
        // Odd channels are inverted, which widens the wet signal against the dry one. With a
        // single processed row this leaves the sign alone, and mixOutputs alternates it.
        const float gain = (c % 2 == 0) ? p.wetGain : -p.wetGain;
        float* w = wetSum.row(c);
        if (index == 0)
            for (int k = 0; k < n; ++k)
                w[k] = out[c][k] * gain;
        else
            for (int k = 0; k < n; ++k)
                w[k] += out[c][k] * gain;
    }
}

} // namespace zeq::ChorusFlangerDsp
