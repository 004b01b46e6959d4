/*
 * Keeps the settings a tape processor applies to its output, plus one dry line per channel that
 * delays the unprocessed signal. prepareDryPath or restartDryPathFrom has to lay out the lines
 * before delayDry indexes them. A block then goes through delayDry, and mixWetAndDry blends the
 * delayed result into the wet buffer. Gains are held linear and converted to decibels only in
 * their setters and getters, so the mix just multiplies.
 */
#include "engine/tapeprocessor/TapeProcessorData.h"

#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <algorithm>

namespace zeq
{

namespace
{

// A fresh line with the same layout, contents and write position as the source.
void copyDelayLine(DelayLine& destination, const DelayLine& source)
{
    // A source without samples leaves the destination as it is.
    if (source.getData() == nullptr || source.getRingLength() == 0)
        return;
    const std::uint32_t chunk = source.getMaxChunk();
    destination.resize(chunk, source.getDelayCapacity());
    destination.setInterpolation(source.getInterpolation());
    const std::uint32_t ring = source.getRingLength();
    // A piece of 0 would never move offset forward and the loop would not end.
    const std::uint32_t piece = chunk > 0 ? chunk : 1;
    for (std::uint32_t offset = 0; offset < ring; offset += piece)
    {
        const std::uint32_t n = std::min(piece, ring - offset);
        destination.write(source.getData() + offset, n);
        destination.advance(n);
    }
    // Writing one whole ring has wrapped the position back to the start, so this lands on the
    // source's position: with a ring of 1024 and position 300, it goes from 0 to 300.
    destination.advance(source.getWritePosition());
}

} // namespace

TapeProcessorData::TapeProcessorData(float initialOutputPad, float initialBaseDelay)
    : baseDelay(initialBaseDelay), outputPad(initialOutputPad)
{
}

// The arena is the argument, not the source's, so a copy made without one builds its lines on the
// heap even if the source used an arena.
TapeProcessorData::TapeProcessorData(const TapeProcessorData& other, ScratchArena* storage)
    : arena(storage), holdsTape(other.holdsTape), dryDelays(ArenaAllocator<DelayLine>(storage)), mix(other.mix), outputGain(other.outputGain), noiseSync(other.noiseSync), nrLink(other.nrLink),
      applyCompander(other.applyCompander), storedEncoderType(other.storedEncoderType),
      storedDecoderType(other.storedDecoderType), baseDelay(other.baseDelay), lowLatency(other.lowLatency),
      outputPad(other.outputPad), setValues(other.setValues)
{
    // A delay line's own copy would share the source's samples; build each one anew.
    dryDelays.resize(other.dryDelays.size());
    for (std::size_t i = 0; i < dryDelays.size(); ++i)
    {
        if (arena != nullptr)
            dryDelays[i].copyFrom(other.dryDelays[i], arena);
        else
            copyDelayLine(dryDelays[i], other.dryDelays[i]);
    }
}

void TapeProcessorData::prepareDryPath(double sampleRate, int blockSize, std::size_t channelCount,
                                       float maxDelay)
{
    // A state without tape ends up with no lines; restartDryPathFrom requires that emptiness of
    // its source.
    if (!holdsTape)
    {
        dryDelays.clear();
        return;
    }
    dryDelays.resize(channelCount);
    // 48000 Hz and 0.5 s give 24000 samples, any fraction dropped. restartDryPathFrom repeats this
    // arithmetic to compare capacities, so both must change together.
    const auto capacity = static_cast<std::uint32_t>(static_cast<float>(sampleRate) * maxDelay);
    const auto chunk = static_cast<std::uint32_t>(std::max(blockSize, 1));
    for (DelayLine& line : dryDelays)
    {
        line.resize(chunk, capacity, arena);
        line.clear();
        line.setInterpolation(DelayLine::Linear);
    }
}

bool TapeProcessorData::restartDryPathFrom(const TapeProcessorData& from, double sampleRate, int blockSize,
                                           std::size_t channelCount, float maxDelay) noexcept
{
    const auto capacity = static_cast<std::uint32_t>(static_cast<float>(sampleRate) * maxDelay);
    const auto chunk = static_cast<std::uint32_t>(std::max(blockSize, 1));
    if (!holdsTape || !from.dryDelays.empty() || dryDelays.size() != channelCount)
        return false;
    // Every line is checked before any is restarted, so a refusal leaves them all untouched. The
    // capacity looked for is never below chunk + 3: 480 samples with a chunk of 512 are expected
    // as 515.
    for (const DelayLine& line : dryDelays)
        if (line.getData() == nullptr || line.getDelayCapacity() != std::max(capacity, chunk + 3) ||
            line.getMaxChunk() != chunk ||
            line.getInterpolation() != DelayLine::Linear)
            return false;
    for (DelayLine& line : dryDelays)
        line.restart();
    return true;
}

// The arena, holdsTape and the dry lines stay this state's own. A new setting needs a line here as
// well as in the copy constructor, or a restarted state would keep its previous value.
void TapeProcessorData::restartValuesFrom(const TapeProcessorData& from) noexcept
{
    mix = from.mix;
    outputGain = from.outputGain;
    noiseSync = from.noiseSync;
    nrLink = from.nrLink;
    applyCompander = from.applyCompander;
    storedEncoderType = from.storedEncoderType;
    storedDecoderType = from.storedDecoderType;
    baseDelay = from.baseDelayNow();
    lowLatency = from.lowLatency;
    outputPad = from.outputPad;
    setValues = from.setValues;
}

void TapeProcessorData::clearDryPath()
{
    for (DelayLine& line : dryDelays)
        line.clear();
}

void TapeProcessorData::delayDry(std::size_t channel, const float* input, float* dry, std::uint32_t n,
                                 double delaySamples)
{
    delayThrough(dryDelays[channel], input, dry, n, delaySamples);
}

void TapeProcessorData::delayThrough(DelayLine& line, const float* input, float* output, std::uint32_t n,
                                     double delaySamples)
{
    // Pieces no longer than the line was laid out for, so a block longer than that stays whole.
    const std::uint32_t chunk = line.getMaxChunk() > 0 ? line.getMaxChunk() : n;
    for (std::uint32_t offset = 0; offset < n; offset += chunk)
    {
        // With n = 1200 and a chunk of 512 the pieces are 512, 512 and 176.
        const std::uint32_t m = n - offset < chunk ? n - offset : chunk;
        // Each piece of input is stored before output is written, which is what allows both to be
        // the same buffer. Advancing comes last because the read counts back from the piece just
        // written.
        line.write(input + offset, m);
        line.read(output + offset, delaySamples, delaySamples, m);
        line.advance(m);
    }
}

void TapeProcessorData::mixWetAndDry(float* out, const float* dry, std::uint32_t n) const
{
    // The wet signal is scaled before the dry one is added, so gain and pad never reach the dry
    // part. Mix 0.25, gain 1 and pad 0.5 give 0.125 wet and 0.75 dry.
    vecScale(n, out, (mix * outputGain) * outputPad);
    vecAddScaled(out, dry, 1.0f - mix, n);
}

void TapeProcessorData::setMix(float v)
{
    mix = v;
}

float TapeProcessorData::getMix() const
{
    return mix;
}

void TapeProcessorData::setOutputGain(float v)
{
    outputGain = dbToGain(v);
}

float TapeProcessorData::getOutputGain() const
{
    return gainToDb(outputGain);
}

void TapeProcessorData::setOutputPad(float v)
{
    outputPad = dbToGain(v);
}

float TapeProcessorData::getOutputPad() const
{
    return gainToDb(outputPad);
}

// Maps -0.5..1 linearly onto 0..1 and limits what lies outside: 0 becomes about 0.333, 1 stays 1.
float tapeLegacyHysteresis(float x) noexcept
{
    return std::clamp((2.0f * x + 1.0f) * 0.33333334f, 0.0f, 1.0f);
}

} // namespace zeq
