/*
 * Plays a sample with independent stretch and pitch by overlapping grains one or more pitch
 * periods long in a ring and reading that ring at the pitch speed. For each block, schedule
 * chooses grains until the output needed is covered, the grain player mixes them into the ring,
 * and outputStage reads the ring and works out the source position heard. The drift, in seconds,
 * links these steps: it is the output time still owed (positive) or written in excess (negative),
 * and it decides whether periods are repeated or skipped.
 */
#include "engine/samples/omega/OmegaVoice.h"

#include "engine/samples/omega/OmegaEngineImpl.h"

#include <algorithm>
#include <cmath>

namespace zeq::iZOmega
{
namespace
{

std::int64_t roundHalfAway(double x)
{
    // The cast truncates towards 0, so adding or subtracting a half gives 2.5 -> 3 and -2.5 -> -3.
    return x >= 0.0 ? static_cast<std::int64_t>(x + 0.5) : static_cast<std::int64_t>(x - 0.5);
}

// Share of the gain that a repeated period keeps whatever the next level is, by repeat number;
// later repeats follow the change in level more closely.
constexpr float repeatGains[5] = {0.6f, 0.4f, 0.3f, 0.2f, 0.1f};

} // namespace

// ----- grain player -------------------------------------------------------------------------------

void GrainPlayer::bind(const SampleInfo& record, float* const* ring, std::uint32_t ringFrames,
                       std::uint32_t loopBegin, std::uint32_t loopFinish, std::size_t slotCount)
{
    // Only pointers are kept, so the sample frames and the ring must outlive their use here.
    channelFrames = record.source.channelFrames;
    floatFrames = record.source.floatFrames;
    int16Frames = record.source.int16Frames;
    channelCount = record.source.channelCount;
    sourceFrames = record.source.frameCount;
    ringChannels = ring;
    ringLength = ringFrames;
    setLoop(loopBegin, loopFinish);
    position = 0;
    // Resizing keeps the grains already in the slots; clearSlots is what drops them.
    slots.resize(slotCount);
    // Pointing at the last slot makes the next push use slot 0.
    lastSlot = static_cast<std::uint32_t>(slotCount - 1);
}

void GrainPlayer::setLoop(std::uint32_t loopBegin, std::uint32_t loopFinish)
{
    loopStart = loopBegin;
    loopEnd = loopFinish;
}

void GrainPlayer::clearSlots()
{
    std::fill(slots.begin(), slots.end(), Grain{});
}

void GrainPlayer::push(const Grain& grain)
{
    if (slots.empty())
        return;
    // Slots are reused in turn whether or not the old grain has ended, so there must be enough of
    // them for all grains that overlap.
    lastSlot = lastSlot + 1 >= slots.size() ? 0 : lastSlot + 1;
    Grain& slot = slots[lastSlot];
    slot = grain;
    slot.active = true;
    slot.started = false;
    slot.progress = 0;
    // renderFrames starts a grain only at or after its position, so a late grain is moved up to
    // it; otherwise it would never begin.
    slot.start = std::max(grain.start, position);
}

void GrainPlayer::fill(std::uint32_t t)
{
    // In pieces no longer than the ring, so that clearing never wipes frames of the same piece.
    while (t > position && ringLength > 0)
        renderFrames(std::min(t - position, ringLength));
}

void GrainPlayer::renderFrames(std::uint32_t n)
{
    // The ring must be cleared before the grains are added to it. With a ring of 100, position 250
    // and n = 60, frames 50 to 99 are cleared first, then 0 to 9.
    const std::uint32_t first = position % ringLength;
    const std::uint32_t head = std::min(n, ringLength - first);
    for (std::uint32_t c = 0; c < channelCount; ++c)
    {
        std::fill(ringChannels[c] + first, ringChannels[c] + first + head, 0.0f);
        std::fill(ringChannels[c], ringChannels[c] + (n - head), 0.0f);
    }
    const std::uint64_t end = static_cast<std::uint64_t>(position) + n;
    for (Grain& grain : slots)
    {
        if (!grain.active)
            continue;
        if (!grain.started)
        {
            // A grain that begins inside this piece gets only the frames from its start to the end
            // of the piece; one that begins later waits for another call.
            if (grain.start >= position && grain.start < end)
            {
                grain.started = true;
                writeGrain(grain, static_cast<std::uint32_t>(end - grain.start), grain.start);
            }
        }
        else
            writeGrain(grain, n, position);
    }
    position += n;
}

float GrainPlayer::frameValue(std::uint32_t channel, std::uint32_t frame) const
{
    const std::size_t index = static_cast<std::size_t>(frame) * channelCount + channel;
    if (int16Frames != nullptr)
        return static_cast<float>(int16Frames[index]) * (1.0f / 32768.0f);
    if (floatFrames != nullptr)
        return floatFrames[index];
    if (channelFrames != nullptr)
        return channelFrames[channel][frame];
    return 0.0f;
}

void GrainPlayer::writeGrain(Grain& grain, std::uint32_t frames, std::uint32_t at)
{
    // A grain can be spread over many calls; progress remembers how much of it has been used,
    // silent frames included.
    const std::uint32_t c = std::min(frames, grain.length - grain.progress);
    const std::uint64_t fadeInEnd = static_cast<std::uint64_t>(grain.fadeInStart) + grain.fadeInLength;
    const std::uint64_t fadeOutEnd = static_cast<std::uint64_t>(grain.fadeOutStart) + grain.fadeOutLength;
    const bool loops = loopStart < loopEnd;
    for (std::uint32_t j = 0; j < c; ++j)
    {
        const std::uint32_t f = grain.progress + j;
        float window = 0.0f;
        // The window is 0 outside the two fades and 1 between them. Where the fades overlap, both
        // curves are multiplied.
        if (f >= grain.fadeInStart && f < fadeOutEnd)
        {
            window = 1.0f;
            if (f < fadeInEnd && grain.fadeInCurve != nullptr)
                window *= grain.fadeInCurve[f - grain.fadeInStart];
            if (f >= grain.fadeOutStart && grain.fadeOutCurve != nullptr)
                window *= grain.fadeOutCurve[f - grain.fadeOutStart];
        }
        if (window == 0.0f)
            continue;
        std::uint64_t q = static_cast<std::uint64_t>(grain.source) + f;
        if (q >= loopEnd)
        {
            // A region without a loop has its grains cut at its end; anything else past the end
            // reads silence rather than memory beyond the sample.
            if (!loops)
                continue;
            // With a loop from 100 to 500, frame 950 reads 100 + 450 % 400 = 150.
            q = loopStart + (q - loopEnd) % (loopEnd - loopStart);
        }
        if (q >= sourceFrames)
            continue;
        const std::uint32_t ringIndex = static_cast<std::uint32_t>((static_cast<std::uint64_t>(at) + j) % ringLength);
        const float scale = window * grain.gain;
        for (std::uint32_t ch = 0; ch < channelCount; ++ch)
            ringChannels[ch][ringIndex] += scale * frameValue(ch, static_cast<std::uint32_t>(q));
    }
    grain.progress += c;
    if (grain.progress >= grain.length)
        grain.active = false;
}

// ----- voice --------------------------------------------------------------------------------------

OmegaVoice::OmegaVoice(const OmegaEngineImpl& owner, const SampleInfo& record, float rate)
    : engine(owner), info(&record), outputRate(rate), rateRatio(owner.getSampleRate() / rate),
      loopEnd(record.source.frameCount)
{
    // Slots are sized for the shortest step between grains: a block of 512 and a shortest step of
    // 40 give 12 * 4 + 24 = 72.
    const std::uint32_t B = engine.getBlockSize();
    const std::uint32_t shortest = std::max<std::uint32_t>(1, engine.getMaxGrainLength() / 100);
    slotCount = static_cast<std::size_t>(static_cast<float>(B / shortest) * 4.0f + 24.0f);
    const auto& phases = engine.getResampler().getPhaseTaps();
    halfFilter = phases.empty() ? 1u : static_cast<std::uint32_t>((phases[0].size() + 1) / 2);
    internalReset(0, true);
}

void OmegaVoice::internalReset(std::uint32_t start, bool reset)
{
    const std::uint32_t B = engine.getBlockSize();
    // Room for one block at the highest pitch ratio, 4, plus the filter's reach on both sides. A
    // block of 512 at rate ratio 1 with a half filter of 16 needs 2048 + 32 + 3 = 2083 frames.
    const std::uint32_t G = static_cast<std::uint32_t>(roundHalfAway(B * 4.0 * rateRatio)) + 2 * halfFilter + 3;
    const std::uint32_t channels = info->source.channelCount;
    if (ringLength != G || ring.rowCount() != static_cast<int>(channels))
    {
        ring.resize(static_cast<int>(channels), 0, static_cast<int>(G), 0, false);
        ringLength = G;
    }
    if (reset)
    {
        outputCount = 0;
        attackPending = true;
    }
    else
        attackPending = false;
    // Reading starts at ring frame 0, where the filter reaches back across the seam into the end
    // of the ring. Those frames must be silent, as nothing has been rendered there yet.
    const std::uint32_t tail = std::min(ringLength, 2 * halfFilter + 2);
    for (std::uint32_t c = 0; c < channels; ++c)
        std::fill(ring.row(static_cast<int>(c)) + (ringLength - tail), ring.row(static_cast<int>(c)) + ringLength, 0.0f);

    analysisPosition = start;
    synthesisPosition = 0;
    drift = 0.0;
    skipNext = false;
    afterTransient = false;
    lastOnset = -1;
    // Binding comes after the ring is sized, since the player takes over its row pointers and
    // length.
    grains.bind(*info, ring.rowPointers(), ringLength, loopStart, loopEnd, slotCount);
    position = static_cast<std::int32_t>(start);
    readPosition = 0.0;
    wrapCount = 0;
    finished = false;
}

void OmegaVoice::restart(std::uint32_t start, bool reset)
{
    // A start past the end is ignored; one exactly at the end goes to the loop start.
    if (start > loopEnd)
        return;
    if (start == loopEnd)
        start = loopStart;
    internalReset(start, reset);
}

void OmegaVoice::renew()
{
    stretch = 1.0f;
    pitchSemitones = 0.0f;
    pitchRatio = 1.0f;
    ratio = 1.0f;
    previousRatio = 1.0f;
    regionStart = 0;
    loopStart = 0;
    loopEnd = info->source.frameCount;
    outputCount = 0;
    position = 0;
    wrapCount = 0;
    finished = false;
    analysisPosition = 0;
    synthesisPosition = 0;
    drift = 0.0;
    skipNext = false;
    afterTransient = false;
    attackPending = false;
    lastOnset = 0;
    pendingSource = 0;
    pendingOutput = 0;
    pendingShape = 0;
    pendingLength = 0;
    pendingNoFadeIn = true;
    pendingTransient = false;
    pendingGain = 1.0f;
    committedOutput = 0;
    readPosition = 0.0;
    // internalReset leaves the slots alone, so old grains are dropped here. It runs last because
    // it passes the loop bounds set above on to the player.
    grains.clearSlots();
    internalReset(0, true);
}

void OmegaVoice::setRegion(const Region& region)
{
    const std::uint32_t N = info->source.frameCount;
    // An invalid region falls back to the whole sample. In a valid one a loop start beyond the end
    // is set to the end, and equal bounds mean no loop to the grain player.
    if (region.start < N && region.loopEnd >= region.start && region.loopEnd <= N)
    {
        regionStart = region.start;
        loopEnd = region.loopEnd;
        loopStart = std::min(region.loopStart, region.loopEnd);
    }
    else
    {
        regionStart = 0;
        loopStart = 0;
        loopEnd = N;
    }
    grains.setLoop(loopStart, loopEnd);
}

void OmegaVoice::setStretch(float s)
{
    // Written as a negated comparison so that NaN also ends up at 0.25.
    stretch = !(s >= 0.25f) ? 0.25f : std::min(s, 4.0f);
    // Reading the ring at the pitch speed shortens the result again, so the grains must be laid
    // out for both factors. Stretch 1.5 at pitch ratio 2 is laid out 3 times as long and read
    // twice as fast, which leaves 1.5.
    ratio = stretch * pitchRatio;
}

void OmegaVoice::setPitch(float semitones)
{
    if (!std::isfinite(semitones))
        semitones = 0.0f;
    // The ratio is limited to two octaves either way, which the ring length relies on; the
    // semitones are stored unlimited.
    pitchRatio = std::clamp(std::pow(2.0f, semitones / 12.0f), 0.25f, 4.0f);
    pitchSemitones = semitones;
    ratio = stretch * pitchRatio;
}

std::uint32_t OmegaVoice::getRemainingFrames() const
{
    const double left = std::max<double>(0.0, static_cast<double>(loopEnd) - position);
    // Source frames become output frames: 24000 left at stretch 2 and rate ratio 1 are 48000.
    return static_cast<std::uint32_t>(roundHalfAway(left * stretch / rateRatio));
}

void OmegaVoice::advanceAnalysis(std::int64_t frames)
{
    analysisPosition = static_cast<std::uint32_t>(static_cast<std::int64_t>(analysisPosition) + frames);
    if (analysisPosition >= loopEnd)
        ++wrapCount;
    // The overshoot is carried into the loop, so a loop from 100 to 500 turns 530 into 130.
    if (loops() && static_cast<std::int32_t>(analysisPosition) >= static_cast<std::int64_t>(loopEnd))
        analysisPosition = loopStart + (analysisPosition - loopEnd) % (loopEnd - loopStart);
}

std::int64_t OmegaVoice::findOnset(std::int64_t start, std::int64_t length) const
{
    const OnsetCurve& curve = info->onsets;
    const std::int64_t h = curve.hop;
    const std::int64_t count = static_cast<std::int64_t>(curve.strengths.size());
    if (h <= 0 || count == 0)
        return -1;
    const std::int64_t first = start / h;
    // Strength i stands for frame (i + 1) * h. With h = 256, start 1000 and length 500, indices 3
    // to 6 are searched, that is frames 1024 to 1792.
    const std::int64_t last = std::min(count - 1, (start + length - 1) / h + 1);
    if (first > last || first < 0)
        return -1;
    std::int64_t best = -1;
    float strength = 0.0f;
    // The strict comparison takes the earliest of equal strengths and ignores zeros.
    for (std::int64_t i = first; i <= last; ++i)
        if (curve.strengths[static_cast<std::size_t>(i)] > strength)
        {
            strength = curve.strengths[static_cast<std::size_t>(i)];
            best = i;
        }
    if (best < 0)
        return -1;
    const std::int64_t frame = (best + 1) * h;
    // Only the strongest onset is considered. If it falls outside the span the answer is -1, even
    // when a weaker one lies inside.
    return frame >= start && frame < start + length ? frame : -1;
}

void OmegaVoice::commit(std::int64_t source, std::uint32_t output, std::uint32_t shape, std::uint32_t length,
                        bool transient, float gain)
{
    // A grain is held back until its successor is known, because the successor's window shapes its
    // fade-out. Each call therefore queues the previous grain and stores the new one as pending.
    // The first grain after a full reset is marked to play without a fade-in, which keeps its
    // attack.
    const bool noFadeIn = attackPending;
    attackPending = false;
    if (!loops() && static_cast<std::int32_t>(source) >= static_cast<std::int64_t>(loopEnd))
    {
        // Past the end of a region without a loop no grain is queued, but the output positions
        // still move on so that schedule can reach its target.
        committedOutput = pendingOutput;
        pendingOutput = output;
        return;
    }

    Grain grain;
    if (!pendingNoFadeIn)
    {
        const auto& window = engine.windowFor(pendingShape, pendingTransient ? pendingLength / 2 : pendingLength);
        const std::uint32_t m = static_cast<std::uint32_t>(std::min<std::uint64_t>(window.size(), 2ull * length));
        // The fade-in ends at the middle of the grain. With a pending length of 200 and a window
        // of 200 points it covers frames 0 to 99; a transient grain fades in from its first frame
        // instead.
        const std::int64_t begin = static_cast<std::int64_t>(pendingLength / 2) - m / 2;
        grain.fadeInStart = pendingTransient || m == 0 ? 0u : static_cast<std::uint32_t>(std::max<std::int64_t>(0, begin));
        grain.fadeInLength = m / 2;
        grain.fadeInCurve = window.data();
    }
    const auto& next = engine.windowFor(shape, transient ? length / 2 : length);
    const std::uint32_t w = static_cast<std::uint32_t>(std::min<std::uint64_t>(2ull * length, next.size()));
    // Measured from the pending grain's start, this is where the new grain's fade-in begins, so
    // that the two cross over. Two grains of length 200 set 100 frames apart, with 200-point
    // windows, fade out from 100 to 199.
    const std::int64_t outStart = static_cast<std::int64_t>(output) - pendingOutput
                                  + (transient ? 0 : static_cast<std::int64_t>(length / 2) - w / 2);
    grain.fadeOutStart = static_cast<std::uint32_t>(std::max<std::int64_t>(0, outStart));
    grain.fadeOutLength = w / 2;
    // The second half of the window is the falling side. The grain keeps raw pointers into the
    // engine's windows, so these must stay in place while it sounds.
    grain.fadeOutCurve = next.data() + w / 2;

    // An output position of 0 marks the first grain, when there is no earlier one to queue.
    if (output != 0)
    {
        std::int64_t C = static_cast<std::int64_t>(grain.fadeOutStart) + grain.fadeOutLength;
        // Without a loop the grain is cut where the region ends.
        if (!loops() && static_cast<std::int64_t>(pendingSource) + C >= loopEnd)
            C = static_cast<std::int64_t>(loopEnd) - pendingSource;
        if (C > 0 && pendingSource >= 0)
        {
            grain.start = pendingOutput;
            grain.source = static_cast<std::uint32_t>(pendingSource);
            grain.length = static_cast<std::uint32_t>(C);
            grain.gain = pendingGain;
            grains.push(grain);
        }
    }

    pendingSource = static_cast<std::int32_t>(source);
    pendingShape = shape;
    pendingLength = length;
    pendingTransient = transient;
    pendingGain = gain;
    pendingNoFadeIn = noFadeIn;
    committedOutput = pendingOutput;
    pendingOutput = output;
}

std::uint32_t OmegaVoice::schedule(std::uint32_t n)
{
    const double rate = engine.getSampleRate();
    const SampleInfo& record = *info;
    const std::uint32_t L = record.frameLength;
    const std::uint32_t hop = std::max<std::uint32_t>(1, record.hop);
    const std::uint32_t F = record.analysisFrameCount;
    const double R = ratio;

    if (ratio != previousRatio)
    {
        const double Rp = previousRatio;
        // Rescales the output that is laid out but not yet read, so that the heard position does
        // not jump when the ratio changes. With 1000 frames ahead and no drift, going from 1 to 2
        // adds 1000 frames of drift: -1000 / 1 and -2000 / 2 both put the listener 1000 source
        // frames back.
        drift += (drift * rate + synthesisPosition - static_cast<float>(readPosition)) * (R - Rp) / (Rp * rate);
    }
    // One past the last ring frame this block may read, including the filter's reach ahead.
    const std::uint32_t target = halfFilter + 1
                                 + static_cast<std::uint32_t>(pitchRatio * rateRatio * static_cast<float>(n)
                                                              + readPosition);

    // committedOutput is the start of the grain queued last. Once it reaches the target, no later
    // grain can add to the frames below it, and they can be rendered.
    while (committedOutput < target)
    {
        // Picks the analysis frame for this position: 4800 with L = 1024 and a hop of 256 gives
        // 5184 / 256 + 0.5, so 20.
        std::uint32_t k = static_cast<std::uint32_t>((static_cast<double>(analysisPosition) + (3.0 * L) / 8) / hop + 0.5);
        // Stops one short of the last frame because the repeat gain reads rms[k + 1].
        if (F > 1 && k >= F - 1)
            k = F - 2;
        k = std::min(k, F - 1);
        // A stored block may hold a period of 0; a grain is at least one frame long.
        const std::uint32_t T = std::max<std::uint32_t>(1, record.periods[k]);
        std::uint32_t voicing = std::min<std::uint32_t>(record.voicingClasses[k], OmegaEngineImpl::windowShapeCount - 1);
        const double r = T / rate;

        if (afterTransient)
        {
            // The voicing class serves as window shape for repeats. Just after a transient, shape
            // 3 is used when stretching, otherwise one below the class.
            const std::uint32_t base = R >= 1.0 ? 4u : voicing;
            voicing = base > 0 ? base - 1 : 0;
            afterTransient = false;
        }

        const std::int64_t A = analysisPosition;
        // Looks from 0.2 to 2 periods ahead: with T = 200, from A + 40 to A + 399.
        const std::int64_t v = findOnset(A + static_cast<std::int64_t>(0.2 * T), static_cast<std::int64_t>(1.8 * T));
        if (record.transientMode && v != -1 && v != lastOnset)
        {
            const float product = static_cast<float>(v - A) * static_cast<float>(R - 1.0);
            // Output frames that will be owed when the onset is reached. Under 5 ms the onset is
            // only marked as handled and the regular path goes on.
            std::int64_t Dn = roundHalfAway(product + rate * drift);
            if (static_cast<double>(std::llabs(Dn)) >= 0.005 * rate)
            {
                afterTransient = true;
                const std::int64_t halfL = L / 2;
                if (Dn > 0)
                {
                    // Output is owed, so the grain starts Dn frames earlier in the source and the
                    // onset lands on time. With R = 2, T = 200, L = 1024 and Dn = 300, g is 1212
                    // and adv is 400.
                    const std::int64_t g = 2 * static_cast<std::int64_t>(T) + Dn
                                           + static_cast<std::int64_t>(halfL * std::min(R, 1.0));
                    commit(std::max<std::int64_t>(0, A - Dn), synthesisPosition, 0,
                           static_cast<std::uint32_t>(std::max<std::int64_t>(g, L)), true, 1.0f);
                    const std::int64_t adv = g - halfL - Dn;
                    advanceAnalysis(adv);
                    synthesisPosition = static_cast<std::uint32_t>(
                        std::max<std::int64_t>(0, static_cast<std::int64_t>(synthesisPosition) + adv + Dn));
                    // In that example 400 source frames should give 800 output frames and 700 were
                    // written, so the drift grows by 100 frames.
                    drift += ((R - 1.0) * adv - Dn) / rate;
                }
                else
                {
                    const std::int64_t g = 2 * static_cast<std::int64_t>(T) + static_cast<std::int64_t>(halfL * R);
                    const std::int64_t Y = synthesisPosition;
                    const std::int64_t minStep = L / 100;
                    if (A + g <= static_cast<std::int64_t>(record.source.frameCount))
                    {
                        Dn = std::max(Dn, -Y);
                        // Too much output has been written, so the grain is placed earlier, over
                        // what is already there. It must still start at least minStep after the
                        // pending grain, and the source is shifted by the same amount if that
                        // limit applies.
                        const std::int64_t out = std::max(Y + Dn, static_cast<std::int64_t>(pendingOutput) + minStep);
                        commit(A + out - Y - Dn, static_cast<std::uint32_t>(out), 0,
                               static_cast<std::uint32_t>(std::max<std::int64_t>(g, L)), true, 1.0f);
                    }
                    std::int64_t adv = g - halfL;
                    std::int64_t step = adv + Dn;
                    if (step < minStep)
                    {
                        // Output must not move backwards, so both advances are raised equally.
                        // With R = 0.5, T = 200, L = 1024 and Dn = -300, adv 144 and step -156
                        // become 310 and 10.
                        adv += minStep - step;
                        step = minStep;
                    }
                    advanceAnalysis(adv);
                    synthesisPosition = static_cast<std::uint32_t>(std::max<std::int64_t>(0, Y + step));
                    drift += (R * adv - step) / rate;
                }
                lastOnset = static_cast<std::int32_t>(v);
                continue;
            }
            lastOnset = static_cast<std::int32_t>(v);
        }

        // Each source period owes R periods of output. Writing one leaves R - 1; a skipped period
        // leaves the full R, which pays back excess output.
        double x = R;
        if (!skipNext)
        {
            commit(analysisPosition, synthesisPosition, 4, 2 * T, false, 1.0f);
            synthesisPosition += T;
            x = R - 1.0;
        }
        advanceAnalysis(T);
        drift += x * r;

        if (R >= 1.0)
        {
            std::uint32_t c = 0, i = 0;
            while (2.0 * drift > r)
            {
                // Limits the repeats for one source period, so that a large drift is worked off
                // over several periods.
                if (c >= 2.0 * R)
                    break;
                if (c >= 5)
                {
                    // Stays on the last gain. Setting c back means that for R above 2.5 the count
                    // never ends the loop; only the shrinking drift does.
                    c = 4;
                    i = 4;
                }
                const float level = record.rms[k];
                const float t = repeatGains[i];
                // Moves the level towards that of the next analysis frame. With levels 0.5 and
                // 0.25 the first repeat gets 0.6 + 0.4 * 0.5 = 0.8 and the second 0.7.
                float gain = level == 0.0f ? 1.0f : std::clamp(t + (1.0f - t) * record.rms[k + 1] / level, 0.25f, 1.25f);
                if (!std::isfinite(gain))
                    gain = 1.0f;
                // The analysis has already moved on, so this repeats the period just played. At R
                // = 2.5 the first period gets one repeat and the second two: five periods out for
                // two in.
                const std::int64_t from = static_cast<std::int64_t>(analysisPosition) - T;
                commit(std::max<std::int64_t>(0, from), synthesisPosition, voicing, 2 * T, false, gain);
                synthesisPosition += T;
                drift -= r;
                ++c;
                ++i;
            }
        }
        else
            skipNext = -r > 2.0 * drift;
    }
    return target;
}

void OmegaVoice::outputStage(std::uint32_t n, float* const* outputs, std::uint32_t offset)
{
    const double rate = engine.getSampleRate();
    const std::uint32_t channels = info->source.channelCount;
    const std::uint32_t G = ringLength;
    const float step = pitchRatio * rateRatio;
    double advance = 0.0;
    if (step != 1.0f)
    {
        const double whole = std::trunc(readPosition);
        // Brings the position into the ring but keeps its fraction: 5000.25 with G = 2083 becomes
        // 834.25.
        const double start = readPosition - G * std::trunc(whole / G);
        engine.getResampler().process(ring.rowPointers(), channels, G, start, outputs, offset, n, step);
        advance = static_cast<double>(n) * step;
    }
    else
    {
        // At step 1 no interpolation is needed, and frames are copied from the nearest ring
        // position.
        std::uint32_t f = static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<float>(readPosition) + 0.5f) % G);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            for (std::uint32_t c = 0; c < channels; ++c)
                outputs[c][offset + i] = ring.row(static_cast<int>(c))[f];
            if (++f == G)
                f = 0;
        }
        advance = n;
    }
    readPosition += advance;
    outputCount += n;

    const double R = ratio;
    // The analysis runs ahead of what is heard. The gap in output frames, drift included, divided
    // by the ratio gives the distance in source frames.
    const double behind = (readPosition - (synthesisPosition + rate * drift)) / R;
    const double span = static_cast<double>(loopEnd) - loopStart;
    std::int64_t p = roundHalfAway(analysisPosition + behind);
    if (wrapCount != 0 && loops())
        while (p < static_cast<std::int64_t>(loopStart))
            p += static_cast<std::int64_t>(span);
    position = static_cast<std::int32_t>(std::clamp<std::int64_t>(p, 0, info->source.frameCount));

    // Undoes the loop wraps, so finished also becomes true for a looping voice once the heard
    // position has passed the loop end.
    const double A2 = loops() && wrapCount != 0 ? analysisPosition + span * wrapCount : analysisPosition;
    const std::int64_t q = roundHalfAway(A2 + behind);
    finished = std::max<std::int64_t>(q, 0) >= loopEnd;
    previousRatio = ratio;

    if (!loops())
    {
        const std::int64_t rem = getRemainingFrames();
        if (rem < 32)
        {
            // Places a 32-frame cosine fade so that it reaches 0 when no frames remain. With n =
            // 512 and rem = 0 it starts at frame 480 and is at one half by 496; a negative f0
            // means the block begins inside the fade.
            const std::int64_t f0 = rem + n - 32;
            for (std::int64_t i = std::max<std::int64_t>(f0, 0); i < n; ++i)
            {
                const float g = static_cast<float>((1.0 + std::cos((i - f0) * M_PI / 32.0)) / 2.0);
                for (std::uint32_t c = 0; c < channels; ++c)
                    outputs[c][offset + i] *= g;
            }
        }
    }
}

void OmegaVoice::render(std::uint32_t frames, float* const* outputs, std::uint32_t offset)
{
    const std::uint32_t B = engine.getBlockSize();
    for (std::uint32_t done = 0; done < frames; done += B)
    {
        const std::uint32_t n = std::min(B, frames - done);
        // The ring is sized for one block at a time. Grains must be scheduled and mixed before
        // outputStage reads them, and outputStage then moves the read position that the next
        // schedule starts from.
        grains.fill(schedule(n));
        outputStage(n, outputs, offset + done);
    }
}

} // namespace zeq::iZOmega
