#pragma once

#include <cstdint>
#include <vector>

namespace zeq
{

// One bus's audio for one block, held either as the caller's channel
// pointers (planar) or as one caller block of interleaved samples, with
// storage for an on-demand copy in the other form. `converted` says the
// current data is the copy in storage.
class AudioBufferView
{
public:
    // Planar view. The output form sizes storage for at least one frame.
    void setChannels(uint32_t channelCount, uint32_t frames, float* const* channelPointers,
                     bool forOutput = true);
    void setInterleaved(uint32_t channelCount, uint32_t frames, float* block);

    uint32_t getChannelCount() const noexcept { return uint32_t(channels_.size()); }
    uint32_t getFrames() const noexcept { return frames_; }

    // For writing: bring the data into the asked form and return it.
    float* const* getChannelPointers();
    float* getInterleaved();
    // For reading: convert once if needed, leaving the other form current.
    const float* const* readChannelPointers();
    const float* readInterleaved();

    bool hasInterleaved() const noexcept { return interleaved_ != nullptr || converted_; }
    bool hasPlanar() const noexcept { return interleaved_ == nullptr || converted_; }
    bool isInterleavedCurrent() const noexcept { return (interleaved_ != nullptr) != converted_; }

private:
    void sizeStorage(uint32_t channelCount, uint32_t stride);
    void split();   // interleaved source -> storage channels
    void join();    // storage channels -> interleaved source
    void gather();  // caller channels -> interleaved storage
    void scatter(); // interleaved storage -> caller channels

    uint32_t frames_ = 0;
    float* interleaved_ = nullptr;
    std::vector<float*> channels_;
    std::vector<float> storage_;
    std::vector<float*> storageChannels_;
    bool converted_ = false;
};

// What the render hook receives: the main output, whether the block stayed
// silent, and the further input and output buses.
struct RenderBuffers
{
    AudioBufferView main;
    bool silent = false;
    std::vector<AudioBufferView> auxInputs;
    std::vector<AudioBufferView> auxOutputs;
};

} // namespace zeq
