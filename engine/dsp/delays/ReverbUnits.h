#pragma once

#include <cstdint>

namespace zeq
{

// A left and a right buffer of a reverb unit with their own lengths and indexes. The buffers
// belong to the unit's owner.
struct ReverbBuffers
{
    float* left = nullptr;
    float* right = nullptr;
    std::int32_t lengthLeft = 0;
    std::int32_t lengthRight = 0;
    std::int32_t indexLeft = 0;
    std::int32_t indexRight = 0;

    void set(float* l, float* r, std::int32_t leftLength, std::int32_t rightLength);
    // Zero-fills both buffers over their lengths; lengths and indexes stay.
    void mute();
};

// Damped feedback comb of a Freeverb-structured reverb. The owner runs the sample loop.
struct ReverbComb
{
    float feedback = 0.0f;
    float filterStoreLeft = 0.0f;
    float filterStoreRight = 0.0f;
    float damp1 = 0.0f; // d
    float damp2 = 1.0f; // 1 - d
    ReverbBuffers buffers;

    void setBuffers(float* left, float* right, std::int32_t leftLength, std::int32_t rightLength)
    {
        buffers.set(left, right, leftLength, rightLength);
    }
    void mute() { buffers.mute(); }
    void setDamp(float d);
    float getDamp() const { return damp1; }
    void setFeedback(float f) { feedback = f; }
    float getFeedback() const { return feedback; }
};

// All-pass of the same reverb structure.
struct ReverbAllpass
{
    float feedback = 0.0f;
    ReverbBuffers buffers;

    void setBuffers(float* left, float* right, std::int32_t leftLength, std::int32_t rightLength)
    {
        buffers.set(left, right, leftLength, rightLength);
    }
    void mute() { buffers.mute(); }
    void setFeedback(float f) { feedback = f; }
    float getFeedback() const { return feedback; }
};

} // namespace zeq
