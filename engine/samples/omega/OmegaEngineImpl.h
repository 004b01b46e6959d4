#pragma once

#include "engine/samples/omega/OmegaEngine.h"
#include "engine/samples/omega/OmegaResampler.h"

#include <cstdint>
#include <vector>

namespace zeq::iZOmega
{

// The one engine: window tables and the resampler, shared read-only by every voice.
class OmegaEngineImpl final : public OmegaEngine
{
public:
    static constexpr std::uint32_t grainSizeCount = 32;
    static constexpr std::uint32_t windowShapeCount = 4;
    // The longest grain must span this many frames for the window lengths to be spaced at all.
    static constexpr std::uint32_t minimumGrainLength = 100;

    OmegaEngineImpl(float sampleRate, std::uint32_t blockSize, float quality);

    float getSampleRate() const override { return sampleRate; }
    std::uint32_t getBlockSize() const override { return blockSize; }
    void analyse(SampleInfo** out, const SourceDescription& source, const AnalysisSettings& settings) override;
    void destroySampleInfo(SampleInfo* record) override;
    SourceDescription getSourceDescription(const SampleInfo* record) const override;
    std::uint32_t getChunkSize(const SampleInfo* record) const override;
    void writeChunk(const SampleInfo* record, std::uint8_t* destination) const override;
    SampleInfo* readChunkWithoutSource(std::uint32_t size, const std::uint8_t* bytes, void* unused) override;
    bool readChunk(SampleInfo** out, std::uint32_t size, const std::uint8_t* bytes,
                   const SourceDescription& source) override;
    float getStretch(const OmegaVoice* voice) const override;
    void setStretch(OmegaVoice* voice, float stretch) override;
    float getPitch(const OmegaVoice* voice) const override;
    void setPitch(OmegaVoice* voice, float semitones) override;
    void getRegion(const OmegaVoice* voice, Region& out) const override;
    void setRegion(OmegaVoice* voice, const Region& region) override;
    std::int32_t getPosition(const OmegaVoice* voice) const override;
    void restart(OmegaVoice* voice, std::uint32_t start, bool reset) override;
    std::uint32_t getRemainingFrames(const OmegaVoice* voice) const override;
    bool isFinished(const OmegaVoice* voice) const override;
    void createVoice(OmegaVoice** out, const SampleInfo* record, float outputRate) override;
    void renderInterleaved(OmegaVoice* voice, SampleInfo* record, std::uint32_t frames, float* out,
                           std::uint32_t offset) override;
    void render(OmegaVoice* voice, const SampleInfo* record, std::uint32_t frames, float* const* outputs,
                std::uint32_t offset) override;
    void destroyVoice(OmegaVoice* voice) override;
    void renewVoice(OmegaVoice* voice) override;
    ~OmegaEngineImpl() override;

    // False at rates too low for a grain of minimumGrainLength frames, and above maxSampleRate:
    // nothing is analysed or played.
    bool isUsable() const { return usable; }
    // The highest rate served; a file claiming more has a damaged header, and its windows would be
    // as large as the claim.
    static constexpr float maxSampleRate = 768000.0f;
    std::uint32_t getMaxGrainLength() const { return maxGrainLength; }
    std::uint32_t getRequestedBlockSize() const { return requestedBlockSize; }
    const std::vector<std::uint32_t>& getWindowLengths() const { return windowLengths; }
    // The window of a shape (0 to 3 shaped, 4 plain Hann) for a grain of length frames.
    const std::vector<float>& windowFor(std::uint32_t shape, std::uint32_t length) const;
    const std::vector<float>& getShapedWindow(std::uint32_t shape, std::uint32_t index) const
    {
        return shapedWindows[shape * grainSizeCount + index];
    }
    const std::vector<float>& getHannWindow(std::uint32_t index) const { return hannWindows[index]; }
    const Resampler& getResampler() const { return resampler; }

private:
    float sampleRate;
    std::uint32_t requestedBlockSize;
    std::uint32_t blockSize;
    std::uint32_t maxGrainLength;
    bool usable = false;
    std::vector<std::uint32_t> windowLengths;
    std::vector<std::vector<float>> shapedWindows;
    std::vector<std::vector<float>> hannWindows;
    Resampler resampler;
};

} // namespace zeq::iZOmega
