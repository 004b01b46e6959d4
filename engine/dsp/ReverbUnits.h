#pragma once

#include <cstdint>

namespace zeq
{

// Damped feedback comb of a Freeverb-structured reverb: a left and a right buffer with their own
// lengths and indexes. The buffers belong to the owner, which runs the sample loop.
struct ReverbComb
{
    float feedback = 0.0f;
    float filterStoreLeft = 0.0f;
    float filterStoreRight = 0.0f;
    float damp1 = 0.0f; // d
    float damp2 = 1.0f; // 1 - d
    float* bufferLeft = nullptr;
    float* bufferRight = nullptr;
    std::int32_t lengthLeft = 0;
    std::int32_t lengthRight = 0;
    std::int32_t indexLeft = 0;
    std::int32_t indexRight = 0;

    void setBuffers(float* left, float* right, std::int32_t leftLength, std::int32_t rightLength);
    // Zero-fills both buffers over their lengths; lengths and indexes stay.
    void mute();
    void setDamp(float d);
    float getDamp() const { return damp1; }
    void setFeedback(float f) { feedback = f; }
    float getFeedback() const { return feedback; }
};

// All-pass of the same reverb structure.
struct ReverbAllpass
{
    float feedback = 0.0f;
    float* bufferLeft = nullptr;
    float* bufferRight = nullptr;
    std::int32_t lengthLeft = 0;
    std::int32_t lengthRight = 0;
    std::int32_t indexLeft = 0;
    std::int32_t indexRight = 0;

    void setBuffers(float* left, float* right, std::int32_t leftLength, std::int32_t rightLength);
    void mute();
    void setFeedback(float f) { feedback = f; }
    float getFeedback() const { return feedback; }
};

} // namespace zeq
