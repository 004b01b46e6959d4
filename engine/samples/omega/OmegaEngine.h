#pragma once

#include "engine/samples/omega/OmegaSampleInfo.h"

#include <cstdint>

namespace zeq::iZOmega
{

class OmegaVoice;

// Start frame and loop of a voice; the region loops when loopStart is below loopEnd, and
// loopEnd is also where a region without a loop ends.
struct Region
{
    std::uint32_t start = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
};

// The time-stretch engine: analyses samples once into records of periods, voicing, levels and
// onsets, then plays them per voice at a stretch S (output over source duration) and a pitch
// ratio P, each changeable at any time. Operations given a null record or voice do nothing and
// answer 0, false or null. Records and the tables are only read while voices play, by any number
// of voices without locks.
class OmegaEngine
{
public:
    virtual float getSampleRate() const = 0;
    virtual std::uint32_t getBlockSize() const = 0;
    // A new record in out, or null for a source without exactly one frame pointer, without
    // channels or frames, or at a rate too low to analyse.
    virtual void analyse(SampleInfo** out, const SourceDescription& source, const AnalysisSettings& settings) = 0;
    virtual void destroySampleInfo(SampleInfo* record) = 0;
    virtual SourceDescription getSourceDescription(const SampleInfo* record) const = 0;
    // The stored form of a record ("Omga" block).
    virtual std::uint32_t getChunkSize(const SampleInfo* record) const = 0;
    virtual void writeChunk(const SampleInfo* record, std::uint8_t* destination) const = 0;
    virtual SampleInfo* readChunkWithoutSource(std::uint32_t size, const std::uint8_t* bytes, void* unused) = 0;
    virtual bool readChunk(SampleInfo** out, std::uint32_t size, const std::uint8_t* bytes,
                           const SourceDescription& source) = 0;
    virtual float getStretch(const OmegaVoice* voice) const = 0;
    virtual void setStretch(OmegaVoice* voice, float stretch) = 0;
    virtual float getPitch(const OmegaVoice* voice) const = 0;
    virtual void setPitch(OmegaVoice* voice, float semitones) = 0;
    virtual void getRegion(const OmegaVoice* voice, Region& out) const = 0;
    virtual void setRegion(OmegaVoice* voice, const Region& region) = 0;
    virtual std::int32_t getPosition(const OmegaVoice* voice) const = 0;
    virtual void restart(OmegaVoice* voice, std::uint32_t start, bool reset) = 0;
    virtual std::uint32_t getRemainingFrames(const OmegaVoice* voice) const = 0;
    virtual bool isFinished(const OmegaVoice* voice) const = 0;
    // Allocates: made off the audio thread.
    virtual void createVoice(OmegaVoice** out, const SampleInfo* record, float outputRate) = 0;
    virtual void renderInterleaved(OmegaVoice* voice, SampleInfo* record, std::uint32_t frames, float* out,
                                   std::uint32_t offset) = 0;
    virtual void render(OmegaVoice* voice, const SampleInfo* record, std::uint32_t frames, float* const* outputs,
                        std::uint32_t offset) = 0;
    virtual void destroyVoice(OmegaVoice* voice) = 0;
    // The voice as createVoice made it for its record, allocating nothing: what a pool lends to a
    // new note. A restart alone keeps the grain scheduled last, which a new note must not play.
    virtual void renewVoice(OmegaVoice* voice) = 0;
    virtual ~OmegaEngine() = default;
};

// A new engine for samples at sampleRate, voices rendering in chunks of blockSize (clamped to 32 to
// 65536) and a resampler quality from 0 to 1. Nothing when out is null.
void createOmegaEngine(OmegaEngine** out, float sampleRate, std::uint32_t blockSize, float quality);
void destroyOmegaEngine(OmegaEngine* engine);

} // namespace zeq::iZOmega
