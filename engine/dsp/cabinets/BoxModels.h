#pragma once

#include <cstdint>
#include <vector>

namespace zeq
{

// One built-in cabinet response: 16-bit mono samples at 44100 Hz, named "Model<m>.dat<mic>".
struct BoxModelEntry
{
    std::uint32_t byteSize;
    const std::int16_t* samples;
    const char* name;
};

inline constexpr int kBoxModels = 15;
inline constexpr int kBoxModelMicrophones = 3;
inline constexpr int kBoxModelEntries = kBoxModels * kBoxModelMicrophones;
inline constexpr double kBoxModelRate = 44100.0;

// The 45 responses by model, then microphone, followed by an empty entry.
extern const BoxModelEntry kBoxModelTable[kBoxModelEntries + 1];

struct BoxModelData
{
    std::uint32_t count; // samples
    const std::int16_t* samples;
};

// The entry named "Model<model>.dat<microphone>"; the first entry ("Model0.dat0") when none is.
BoxModelData findBoxModelData(int model, int microphone);

// The response of a model and microphone at a sample rate: at 44100 Hz the samples / 32768,
// otherwise resampled to the rate rounded to a whole number and scaled by 44100 / rate so that its
// sum (the gain at DC) stays the same. Allocates: not for the audio thread.
void loadBoxModel(std::vector<float>& output, double sampleRate, int model, int microphone);

} // namespace zeq
