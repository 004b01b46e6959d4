#pragma once

#include "engine/samples/Sample.h"
#include "engine/samples/SampleVisitor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

namespace VarizoZedavor
{
class Loop;
}
namespace iZOmega
{
class SampleInfo;
}

// A sample held whole in memory. Frame and channel indexes and ranges (from <= to <= frames,
// position <= frames) are the caller's to keep right. "As float": 16-bit values times 2^-15;
// "from float": floats times 32768 truncated toward zero into 16-bit data. Every operation that
// writes frames leaves the guard frames valid.
class MemorySample : public Sample
{
public:
    explicit MemorySample(const SampleInfo& info) : Sample(memorySampleKind, info) {}

    // Runs the visitor for this data type, refreshes the guard frames and emits an all-zero
    // modification.
    virtual void accept(SampleVisitor& visitor) = 0;
    virtual void getSample(uint32_t frame, uint32_t channel, float& out) const = 0;
    virtual void getChannelSamples(uint32_t frame, uint32_t channel, float* out, uint32_t count) const = 0;
    virtual void setSample(uint32_t frame, uint32_t channel, float value) = 0;
    virtual void setChannelSamples(uint32_t frame, uint32_t channel, const float* values, uint32_t count) = 0;
    virtual void getFrame(uint32_t frame, float* out) const = 0;
    // The waveform overview at frame: per channel the maximum and the minimum, from windows of
    // 128 frames.
    virtual void getOverview(uint32_t frame, float* max, float* min) = 0;
    virtual void getFrames(uint32_t frame, float* out, uint32_t count) const = 0;
    // 16-bit values: copied into 16-bit data, times 2^-15 into float data.
    virtual void setFrame16(uint32_t frame, const int16_t* values) = 0;
    virtual void setFrame(uint32_t frame, const float* values) = 0;
    virtual void setFrames16(uint32_t frame, const int16_t* values, uint32_t count) = 0;
    virtual void setFrames(uint32_t frame, const float* values, uint32_t count) = 0;
    // A new sample (owned by the caller) with frames [from, to), then removes them here.
    virtual void cut(uint32_t from, uint32_t to, MemorySample*& out) = 0;
    // Reads [from, to) into out (when not null), then removes them.
    virtual void cutToBuffer(uint32_t from, uint32_t to, float* out) = 0;
    // A new sample (owned by the caller) with frames [from, to); std::bad_alloc when it cannot
    // be allocated.
    virtual void copy(uint32_t from, uint32_t to, MemorySample*& out) const = 0;
    virtual void copyToBuffer(uint32_t from, uint32_t to, float* out) const = 0;
    // Channel j of the inserted frames takes the other's channel min(j, its channels - 1).
    virtual void insertSample(uint32_t position, const MemorySample* other) = 0;
    virtual void insertFrames(uint32_t position, const float* frames, uint32_t count) = 0;
    virtual void insertSilence(uint32_t position, uint32_t count) = 0;
    virtual void removeFrames(uint32_t from, uint32_t to) = 0;
    virtual std::weak_ptr<VarizoZedavor::Loop> getLoopAnalysis() const = 0;
    virtual void setLoopAnalysis(const std::shared_ptr<VarizoZedavor::Loop>& loop) = 0;
    virtual std::weak_ptr<iZOmega::SampleInfo> getOmegaAnalysis() const = 0;
    virtual void setOmegaAnalysis(const std::shared_ptr<iZOmega::SampleInfo>& analysis) = 0;
    // For a caller that changed the playback options of the info (the guard frames follow the
    // loop).
    virtual void refreshGuardFrames() = 0;
};

// Frames of type T (short for 16-bit data, float otherwise) in one buffer from the C heap of
// (frames + 3) x channels values: one leading guard frame, the frames interleaved, two trailing
// guard frames. Interpolators read frames -1 to frames + 1 without bounds tests.
template <typename T> class MemorySampleImpl final : public MemorySample
{
public:
    // Takes the buffer over (allocated with malloc, the frames already after the leading guard
    // frame) and refreshes the guard frames.
    MemorySampleImpl(const SampleInfo& info, T* buffer);
    ~MemorySampleImpl() override;

    float getMemoryUsageMb() const override;
    void accept(SampleVisitor& visitor) override;
    void getSample(uint32_t frame, uint32_t channel, float& out) const override;
    void getChannelSamples(uint32_t frame, uint32_t channel, float* out, uint32_t count) const override;
    void setSample(uint32_t frame, uint32_t channel, float value) override;
    void setChannelSamples(uint32_t frame, uint32_t channel, const float* values, uint32_t count) override;
    void getFrame(uint32_t frame, float* out) const override;
    void getOverview(uint32_t frame, float* max, float* min) override;
    void getFrames(uint32_t frame, float* out, uint32_t count) const override;
    void setFrame16(uint32_t frame, const int16_t* values) override;
    void setFrame(uint32_t frame, const float* values) override;
    void setFrames16(uint32_t frame, const int16_t* values, uint32_t count) override;
    void setFrames(uint32_t frame, const float* values, uint32_t count) override;
    void cut(uint32_t from, uint32_t to, MemorySample*& out) override;
    void cutToBuffer(uint32_t from, uint32_t to, float* out) override;
    void copy(uint32_t from, uint32_t to, MemorySample*& out) const override;
    void copyToBuffer(uint32_t from, uint32_t to, float* out) const override;
    void insertSample(uint32_t position, const MemorySample* other) override;
    void insertFrames(uint32_t position, const float* frames, uint32_t count) override;
    void insertSilence(uint32_t position, uint32_t count) override;
    void removeFrames(uint32_t from, uint32_t to) override;
    std::weak_ptr<VarizoZedavor::Loop> getLoopAnalysis() const override { return loopAnalysis; }
    void setLoopAnalysis(const std::shared_ptr<VarizoZedavor::Loop>& loop) override { loopAnalysis = loop; }
    std::weak_ptr<iZOmega::SampleInfo> getOmegaAnalysis() const override { return omegaAnalysis; }
    void setOmegaAnalysis(const std::shared_ptr<iZOmega::SampleInfo>& analysis) override
    {
        omegaAnalysis = analysis;
    }
    void refreshGuardFrames() override;

    // Frame 0; frame -1 and frames frames and frames + 1 are readable too.
    T* frameData() noexcept { return buffer + info.channels; }
    const T* frameData() const noexcept { return buffer + info.channels; }
    // The whole buffer, the leading guard frame first.
    const T* rawBuffer() const noexcept { return buffer; }

    static T fromFloat(float value) noexcept;
    static float toFloat(T value) noexcept;

private:
    void buildOverview();
    void emitModification(const SampleModification& m) { signal.emit(this, m); }

    T* buffer;
    // Built on the first request after a change; a change only marks it stale, so that the guard
    // refresh never allocates or frees.
    std::vector<std::vector<float>> overviewMax;
    std::vector<std::vector<float>> overviewMin;
    bool overviewCurrent = false;
    std::weak_ptr<VarizoZedavor::Loop> loopAnalysis;
    std::weak_ptr<iZOmega::SampleInfo> omegaAnalysis;
};

template <> short MemorySampleImpl<short>::fromFloat(float value) noexcept;
template <> float MemorySampleImpl<float>::fromFloat(float value) noexcept;
template <> float MemorySampleImpl<short>::toFloat(short value) noexcept;
template <> float MemorySampleImpl<float>::toFloat(float value) noexcept;

extern template class MemorySampleImpl<short>;
extern template class MemorySampleImpl<float>;

// A C-heap buffer for count frames of channels values with the guard frames around them; the
// leading guard frame is zeroed. Throws std::bad_alloc.
template <typename T> T* allocateFrameBuffer(uint32_t channels, uint64_t frames);

} // namespace zeq
