#pragma once

// Turns the raw channels of an impulse-response file into the responses a convolution engine is
// built from, with the user's edits applied in this order: conversion to the engine's rate,
// shortening with a half-cosine taper, stereo width between channel pairs, separate decay shaping
// of the low and the high part, trimming of the silent tail, energy normalisation and a pre-delay
// of leading silence. Runs off the audio thread and allocates freely.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeq
{

// sources: channelCount pointers to sourceLength frames each (a null pointer, and any value that
// is not finite, reads as silence).
// pairs: channel indices, flat (first, second, first, second, ...); pairs naming a channel that
// does not exist are skipped, and so is the width stage in matrix mode. lengthFactor is the kept
// fraction, clamped to at most 1 (the response is never read past its end); at least 2 samples
// are kept, a source shorter than that is padded with silence. Shapes run from -1 (late part
// boosted) through 0 (unchanged) to 1 (late part faded). The pre-delay in samples (targetRate x
// preDelayMs / 1000, rounded) is the zero prefix to give the engine.
void prepareImpulseResponse(std::uint32_t channelCount, std::int32_t sourceRate, std::int32_t sourceLength,
                            const float* const* sources, std::vector<std::vector<float>>& output,
                            std::uint32_t targetRate, const std::vector<std::uint32_t>& pairs, float lengthFactor,
                            float lowShape, float highShape, float preDelayMs, float width, bool trim,
                            bool normalise, bool forceTaper, bool matrix);

// The length worth keeping, in whole windows of 2048 samples, from the level and peak of each
// window over all responses.
std::uint32_t estimateTailLength(const std::vector<std::vector<float>>& responses);

// Sum of the squares of every sample of every response, divided by the number of responses.
double meanChannelEnergy(const std::vector<std::vector<float>>& responses);

// The samples of a response as read from a file, with any NaN or infinity as silence: samples
// itself when every value is finite, else a copy held in scratch.
const float* finiteSamples(const float* samples, std::size_t count, std::vector<float>& scratch);

// Rewrites an envelope of 2n values (all set to 1 first) for a shape of -1 .. 1; its second
// half is the gain curve applied along a response of n samples.
void shapeEnvelope(std::vector<float>& envelope, float shape);

} // namespace zeq
