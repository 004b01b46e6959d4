#pragma once

#include "engine/dsp/resampling/Resampler.h"
#include "engine/samples/omega/OmegaEngine.h"

#include <cstdint>
#include <vector>

namespace zeq::iZOmega
{

class OmegaEngineImpl;

struct Grain
{
    bool active = false;
    bool started = false;
    std::uint32_t start = 0;
    std::uint32_t source = 0;
    std::uint32_t length = 0;
    std::uint32_t fadeInStart = 0;
    std::uint32_t fadeInLength = 0;
    std::uint32_t fadeOutStart = 0;
    std::uint32_t fadeOutLength = 0;
    const float* fadeInCurve = nullptr;
    const float* fadeOutCurve = nullptr;
    float gain = 1.0f;
    std::uint32_t progress = 0;
};

// Overlap-adds windowed grains of the source into a ring, block by block.
class GrainPlayer
{
public:
    void bind(const SampleInfo& record, float* const* ring, std::uint32_t ringFrames, std::uint32_t loopBegin,
              std::uint32_t loopFinish, std::size_t slotCount);
    void setLoop(std::uint32_t loopBegin, std::uint32_t loopFinish);
    // Every slot empty, as a new player's.
    void clearSlots();
    // Overwrites the next slot in ring order.
    void push(const Grain& grain);
    // Renders the ring up to synthesis frame t.
    void fill(std::uint32_t t);
    std::uint32_t getPosition() const { return position; }
    const std::vector<Grain>& getSlots() const { return slots; }

private:
    void renderFrames(std::uint32_t n);
    void writeGrain(Grain& grain, std::uint32_t frames, std::uint32_t at);
    float frameValue(std::uint32_t channel, std::uint32_t frame) const;

    const float* const* channelFrames = nullptr;
    const float* floatFrames = nullptr;
    const std::int16_t* int16Frames = nullptr;
    std::uint32_t channelCount = 0;
    std::uint32_t sourceFrames = 0;
    float* const* ringChannels = nullptr;
    std::uint32_t position = 0;
    std::uint32_t ringLength = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    std::vector<Grain> slots;
    std::uint32_t lastSlot = 0;
};

// One playing note of an analysed sample: schedules period-long grains along a time line scaled by
// R = S x P, overlap-adds them into a ring and reads the ring through the engine's resampler at
// P times the source rate. Allocates only when made and when its ring size changes.
class OmegaVoice
{
public:
    OmegaVoice(const OmegaEngineImpl& engine, const SampleInfo& record, float outputRate);

    void restart(std::uint32_t start, bool reset);
    // Every value as the constructor leaves it; the ring and the slots keep their sizes.
    void renew();
    void setRegion(const Region& region);
    Region getRegion() const { return {regionStart, loopStart, loopEnd}; }
    void setStretch(float s);
    float getStretch() const { return stretch; }
    void setPitch(float semitones);
    float getPitch() const { return pitchSemitones; }
    float getPitchRatio() const { return pitchRatio; }
    std::int32_t getPosition() const { return position; }
    bool isFinished() const { return finished; }
    std::uint32_t getRemainingFrames() const;
    const SampleInfo* getInfo() const { return info; }
    void render(std::uint32_t frames, float* const* outputs, std::uint32_t offset);

    // What the tests look into.
    std::size_t getSlotCount() const { return grains.getSlots().size(); }
    std::uint32_t getRingLength() const { return ringLength; }
    double getDrift() const { return drift; }

private:
    bool loops() const { return loopStart < loopEnd; }
    void internalReset(std::uint32_t start, bool reset);
    std::uint32_t schedule(std::uint32_t n);
    void outputStage(std::uint32_t n, float* const* outputs, std::uint32_t offset);
    void commit(std::int64_t source, std::uint32_t output, std::uint32_t shape, std::uint32_t length,
                bool transient, float gain);
    void advanceAnalysis(std::int64_t frames);
    std::int64_t findOnset(std::int64_t start, std::int64_t length) const;

    const OmegaEngineImpl& engine;
    const SampleInfo* info;
    float outputRate;
    float rateRatio;
    float stretch = 1.0f;
    float pitchSemitones = 0.0f;
    float pitchRatio = 1.0f;
    float ratio = 1.0f;
    float previousRatio = 1.0f;
    std::uint32_t regionStart = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopEnd = 0;
    DataTail ring;
    std::uint32_t ringLength = 0;
    std::uint32_t outputCount = 0;
    std::int32_t position = 0;
    std::int32_t wrapCount = 0;
    bool finished = false;
    std::uint32_t analysisPosition = 0;
    std::uint32_t synthesisPosition = 0;
    double drift = 0.0;
    bool skipNext = false;
    bool afterTransient = false;
    bool attackPending = false;
    std::int32_t lastOnset = 0;
    GrainPlayer grains;
    std::int32_t pendingSource = 0;
    std::uint32_t pendingOutput = 0;
    std::uint32_t pendingShape = 0;
    std::uint32_t pendingLength = 0;
    bool pendingNoFadeIn = true;
    bool pendingTransient = false;
    float pendingGain = 1.0f;
    std::uint32_t committedOutput = 0;
    double readPosition = 0.0;
    std::uint32_t halfFilter = 0;
    std::size_t slotCount = 0;
};

} // namespace zeq::iZOmega
