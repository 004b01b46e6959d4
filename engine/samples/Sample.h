#pragma once

#include "engine/samples/SampleInfo.h"
#include "utils/signals/Signal.h"

#include <cstdint>

namespace zeq
{

// How a sample is held: the same numbers as the access modes of the sample pool.
enum SampleKind : uint32_t
{
    memorySampleKind = 0,
    streamedSampleKind = 1
};

// The audio data of a sample file, held whole in memory or described for streaming.
class Sample
{
public:
    // What an edit did to the frames; all zero for an edit that rewrote frames in place.
    struct SampleModification
    {
        bool resized = false; // frames were inserted or removed
        uint32_t position = 0;
        uint32_t count = 0;
        uint32_t newLength = 0;
        bool inserted = false;
    };

    Sample(uint32_t kind, const SampleInfo& info);
    virtual ~Sample();

    Sample(const Sample&) = delete;
    Sample& operator=(const Sample&) = delete;

    virtual float getMemoryUsageMb() const = 0;

    // Emitted on the editing thread after every edit of the frames.
    SignalN<dummy_mutex, Sample*, SampleModification> signal;
    uint32_t kind;
    SampleInfo info;
};

} // namespace zeq
