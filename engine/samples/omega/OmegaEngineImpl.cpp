/*
 * Builds the window tables and the resampler kernel once, then hands out records and voices and
 * forwards calls to them. A record comes from analyse() or readChunk(), a voice is created for one
 * record, and the render calls accept that voice only together with the same record. The
 * constructor decides whether the rate is usable; if not, the window tables stay empty and both
 * analyse() and createVoice() leave null.
 */
#include "engine/samples/omega/OmegaEngineImpl.h"

#include "engine/dsp/core/Windows.h"
#include "engine/samples/omega/OmegaAnalysis.h"
#include "engine/samples/omega/OmegaChunk.h"
#include "engine/samples/omega/OmegaVoice.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zeq::iZOmega
{
namespace
{

std::vector<float> makeWindow(std::uint32_t length, float exponent)
{
    // At least one entry, so that data() points at real storage even for a length of 0.
    std::vector<float> table(std::max<std::uint32_t>(1, length), 0.0f);
    makeHannWindow(table.data(), static_cast<int>(table.size()), 2, exponent);
    return table;
}

} // namespace

void createOmegaEngine(OmegaEngine** out, float sampleRate, std::uint32_t blockSize, float quality)
{
    if (out != nullptr)
        *out = new OmegaEngineImpl(sampleRate, blockSize, quality);
}

void destroyOmegaEngine(OmegaEngine* engine) { delete engine; }

// The block size is kept twice, as requested and as clamped; a request of 0 renders in chunks of
// 32.
OmegaEngineImpl::OmegaEngineImpl(float rate, std::uint32_t block, float quality)
    : sampleRate(rate), requestedBlockSize(block), blockSize(std::clamp<std::uint32_t>(block, 32, 65536)),
      maxGrainLength(0), resampler(1024)
{
    // A tenth of a second in frames, rounded. NaN, infinite, non-positive and too high rates give
    // 0, which ends as not usable.
    const double tenth = std::isfinite(rate) && rate > 0.0f && rate <= maxSampleRate ? 0.1 * rate + 0.5 : 0.0;
    // Rounds down to a multiple of 8: a rate of 44100 gives 4410, then 4408. A rate of 1000 gives
    // 100, then 96, which is below the minimum and so not usable.
    maxGrainLength = tenth < 4294967295.0 ? static_cast<std::uint32_t>(tenth) & ~7u : 0u;
    usable = maxGrainLength >= minimumGrainLength;
    if (usable)
    {
        // The integer division is at least 1 here because usable demands 100 frames; a 0 would
        // make the logarithm infinite. At 44100 the lengths are spaced evenly in logarithm from 44
        // to 4408, each about 1.16 times the one before.
        const float lnA = std::log(static_cast<float>(maxGrainLength / 100));
        const float lnB = std::log(static_cast<float>(maxGrainLength));
        windowLengths.resize(grainSizeCount);
        for (std::uint32_t j = 0; j < grainSizeCount; ++j)
        {
            // The small allowance keeps exp(log(n)) from truncating to n - 1 at the two ends.
            const float e = (static_cast<float>(31 - j) * lnA + static_cast<float>(j) * lnB) / 31.0f;
            windowLengths[j] = static_cast<std::uint32_t>(std::exp(e) + 1e-3f);
        }
        hannWindows.resize(grainSizeCount);
        shapedWindows.resize(grainSizeCount * windowShapeCount);
        for (std::uint32_t j = 0; j < grainSizeCount; ++j)
        {
            // The shaped windows use exponents 0.5625, 0.6875, 0.8125 and 0.9375 for shapes 0 to
            // 3, while the plain Hann window has 1. They are stored shape by shape, 32 lengths at
            // a time, and windowFor() and getShapedWindow() rely on that layout.
            hannWindows[j] = makeWindow(windowLengths[j], 1.0f);
            for (std::uint32_t s = 0; s < windowShapeCount; ++s)
                shapedWindows[s * grainSizeCount + j]
                    = makeWindow(windowLengths[j], (0.5f * s + 0.25f) / 4.0f + 0.5f);
        }
    }
    // A NaN quality fails the comparison and counts as 0. The kernel argument runs from 4 to 22; a
    // quality of 0.5 gives 13.
    const float q = quality >= 0.0f ? std::min(quality, 1.0f) : 0.0f;
    resampler.buildKernel(4.0f + 18.0f * q);
}

OmegaEngineImpl::~OmegaEngineImpl() = default;

// Picks the longest tabulated window that does not exceed the grain, relying on the lengths never
// decreasing. At 44100 the first lengths are 44, 51 and 59, so a grain of 55 gets 51. A grain
// below the first length gets the first window, and one beyond the table gets the last. Needs a
// usable engine, as the tables are empty otherwise.
const std::vector<float>& OmegaEngineImpl::windowFor(std::uint32_t shape, std::uint32_t length) const
{
    std::uint32_t index = grainSizeCount - 1;
    for (std::uint32_t j = 0; j < grainSizeCount; ++j)
        if (windowLengths[j] > length)
        {
            index = j > 0 ? j - 1 : 0;
            break;
        }
    return shape >= windowShapeCount ? hannWindows[index] : shapedWindows[shape * grainSizeCount + index];
}

void OmegaEngineImpl::analyse(SampleInfo** out, const SourceDescription& source, const AnalysisSettings& settings)
{
    if (out == nullptr)
        return;
    *out = nullptr;
    const int pointers = (source.int16Frames != nullptr) + (source.floatFrames != nullptr)
                       + (source.channelFrames != nullptr);
    if (pointers != 1 || source.channelCount == 0 || source.frameCount == 0 || !usable)
        return;
    AnalysisSettings used = settings;
    // One value out of range, or NaN, resets all the settings to their defaults, solo and tempo
    // included. Stored blocks are treated differently: OmegaChunk::read() clamps the window and
    // the sensitivity one by one.
    if (!(settings.windowMillis >= 10.0f && settings.windowMillis <= 100.0f)
        || !(settings.transientSensitivity >= 0.1f && settings.transientSensitivity <= 10.0f))
        used = AnalysisSettings{};
    auto record = std::make_unique<SampleInfo>();
    record->source = source;
    record->settings = used;
    // Sized for the clamped block, the most that renderInterleaved() writes to the scratch at
    // once.
    record->sizeScratch(blockSize);
    // On failure the unique_ptr frees the record and out stays null.
    if (!runAnalysis(*record, sampleRate, windowShapeCount))
        return;
    *out = record.release();
}

void OmegaEngineImpl::destroySampleInfo(SampleInfo* record) { delete record; }

SourceDescription OmegaEngineImpl::getSourceDescription(const SampleInfo* record) const
{
    return record != nullptr ? record->source : SourceDescription{};
}

std::uint32_t OmegaEngineImpl::getChunkSize(const SampleInfo* record) const
{
    return record != nullptr ? OmegaChunk::byteSize(*record) : 0u;
}

void OmegaEngineImpl::writeChunk(const SampleInfo* record, std::uint8_t* destination) const
{
    if (record != nullptr && destination != nullptr)
        OmegaChunk::write(sampleRate, *record, destination);
}

SampleInfo* OmegaEngineImpl::readChunkWithoutSource(std::uint32_t, const std::uint8_t*, void*)
{
    // A record without frames could never be played.
    return nullptr;
}

bool OmegaEngineImpl::readChunk(SampleInfo** out, std::uint32_t size, const std::uint8_t* bytes,
                                const SourceDescription& source)
{
    if (out == nullptr || bytes == nullptr || size == 0)
        return false;
    // Passes the clamped block size, so a loaded record gets the same scratch size as an analysed
    // one.
    return OmegaChunk::read(blockSize, out, size, bytes, source);
}

float OmegaEngineImpl::getStretch(const OmegaVoice* voice) const { return voice ? voice->getStretch() : 0.0f; }
void OmegaEngineImpl::setStretch(OmegaVoice* voice, float stretch)
{
    if (voice)
        voice->setStretch(stretch);
}
float OmegaEngineImpl::getPitch(const OmegaVoice* voice) const { return voice ? voice->getPitch() : 0.0f; }
void OmegaEngineImpl::setPitch(OmegaVoice* voice, float semitones)
{
    if (voice)
        voice->setPitch(semitones);
}
void OmegaEngineImpl::getRegion(const OmegaVoice* voice, Region& out) const
{
    // Without a voice, out keeps whatever it held.
    if (voice)
        out = voice->getRegion();
}
void OmegaEngineImpl::setRegion(OmegaVoice* voice, const Region& region)
{
    if (voice)
        voice->setRegion(region);
}
std::int32_t OmegaEngineImpl::getPosition(const OmegaVoice* voice) const { return voice ? voice->getPosition() : 0; }
void OmegaEngineImpl::restart(OmegaVoice* voice, std::uint32_t start, bool reset)
{
    if (voice)
        voice->restart(start, reset);
}
std::uint32_t OmegaEngineImpl::getRemainingFrames(const OmegaVoice* voice) const
{
    return voice ? voice->getRemainingFrames() : 0u;
}
bool OmegaEngineImpl::isFinished(const OmegaVoice* voice) const { return voice ? voice->isFinished() : false; }

void OmegaEngineImpl::createVoice(OmegaVoice** out, const SampleInfo* record, float outputRate)
{
    if (out == nullptr)
        return;
    *out = nullptr;
    // The negated comparison also refuses a NaN rate, which a plain <= 0 test would let through.
    if (record == nullptr || !usable || !record->isPlayable() || !(outputRate > 0.0f) || !std::isfinite(outputRate))
        return;
    *out = new OmegaVoice(*this, *record, outputRate);
}

void OmegaEngineImpl::render(OmegaVoice* voice, const SampleInfo* record, std::uint32_t frames,
                             float* const* outputs, std::uint32_t offset)
{
    if (voice == nullptr || record == nullptr || record != voice->getInfo() || outputs == nullptr || frames == 0)
        return;
    voice->render(frames, outputs, offset);
}

// Renders into the record's own scratch channels and interleaves from there, so the record is not
// const as it is in render(), and calls on one record must not overlap.
void OmegaEngineImpl::renderInterleaved(OmegaVoice* voice, SampleInfo* record, std::uint32_t frames, float* out,
                                        std::uint32_t offset)
{
    if (voice == nullptr || record == nullptr || record != voice->getInfo() || out == nullptr || frames == 0
        || record->scratchChannels.size() < record->source.channelCount)
        return;
    const std::uint32_t channels = record->source.channelCount;
    for (std::uint32_t done = 0; done < frames; done += blockSize)
    {
        // With a block of 64, a request for 150 frames is done as 64, 64 and 22.
        const std::uint32_t n = std::min(blockSize, frames - done);
        voice->render(n, record->scratchChannels.data(), 0);
        // The offset counts frames, not floats: 10 with two channels starts at float 20. The voice
        // is given offset 0 because the scratch is refilled from its start for every chunk.
        interleave(channels, n, record->scratchChannels.data(), out + static_cast<std::size_t>(offset + done) * channels);
    }
}

void OmegaEngineImpl::destroyVoice(OmegaVoice* voice) { delete voice; }

void OmegaEngineImpl::renewVoice(OmegaVoice* voice)
{
    if (voice)
        voice->renew();
}

} // namespace zeq::iZOmega
