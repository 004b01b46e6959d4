#pragma once

#include <cstdint>
#include <vector>

namespace zeq
{

// A loop stored with a sample, with its crossfade curve and the gain tables built from it.
class SampleLoop
{
public:
    SampleLoop();
    SampleLoop(uint32_t mode, uint32_t start, uint32_t end);
    // Crossfade on, with the given curve and length; the tables are built at once.
    SampleLoop(uint32_t mode, uint32_t start, uint32_t end, float x, float y, uint32_t length);
    virtual ~SampleLoop() = default;

    SampleLoop(const SampleLoop&) = default;
    SampleLoop& operator=(const SampleLoop&) = default;

    // With rebuildNow the tables follow at once, else they are marked dirty.
    void setCrossFadeX(float x, bool rebuildNow);
    void setCrossFadeY(float y, bool rebuildNow);
    void setCrossFadeLength(uint32_t length, bool rebuildNow);

    void buildCrossFadeTables();
    void getCrossFadeTables(const float*& in, const float*& out) const noexcept;

    // min(end - start, start, crossFadeLength): a crossfade never reaches before frame 0 nor
    // exceeds the loop.
    uint32_t effectiveCrossFadeLength() const noexcept;

    // The float with the bits 0x3F2AA64C.
    static float defaultCrossFadeY() noexcept;

    enum : uint32_t
    {
        forward = 0,
        alternating = 1,
        // Stored but not played: players, guard frames and edits treat it as no loop.
        notPlayed = 2
    };

    uint32_t mode = forward;
    uint32_t start = 0;
    uint32_t end = 0; // exclusive
    bool crossFade = false;
    float crossFadeX = 0.5f;
    float crossFadeY;
    uint32_t crossFadeLength = 0;
    std::vector<float> fadeIn;
    std::vector<float> fadeOut;
    bool tablesDirty = false;

private:
    void tablesChanged(bool rebuildNow);
};

} // namespace zeq
