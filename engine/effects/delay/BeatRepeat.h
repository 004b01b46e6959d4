#pragma once

#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/StateVector.h"

#include <cstdint>
#include <vector>

namespace zeq
{

// Render state of a BeatRepeat: the slice length, the mix, the switch and one recording per
// channel of what came in since the switch went on.
class BeatRepeatState : public ProcessingElementState
{
public:
    explicit BeatRepeatState(Element* owner) noexcept;

    // Sizes the recordings to 4 s and starts over at their beginning.
    void prepare(float sampleRate, int blockSize) override;
    // Copies the values; the recordings are sized in the clone's arena when it is prepared.
    ElementState* clone(ScratchArena& arena) const override;
    // Reads only what it recorded since its switch went on: a restart keeps the recordings.
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float time = 0.125f; // seconds, or beats while synced
    float mix = 0.5f;
    bool active = false;
    StateVector<StateVector<float>> recordings;
    std::uint32_t recorded = 0;
    std::uint32_t playPosition = 0;
    ScratchArena* arena = nullptr; // a render clone's: where its recordings live
};

// A stutter: while "Active" is on it records up to 4 s from the moment it went on and plays the
// first "Time" of that recording over and over, mixed with the live input. Playback starts with
// the recording, so the first pass is the input itself and the repeat follows it.
class BeatRepeat : public BasicProcessingElement
{
public:
    static constexpr float longestRecording = 4.0f;

    explicit BeatRepeat(const String& name = String(""));
    ~BeatRepeat() override;

    static unsigned timeId();
    static unsigned mixId();
    static unsigned activeId();

    TempoSyncSwitch& getSync() noexcept { return sync; }
    // floor(4 fs + 0.5) frames.
    static std::uint32_t recordingCapacity(float sampleRate) noexcept;
    // The slice in frames for a "Time" value: at least one, at most the recording capacity.
    std::uint32_t sliceFrames(float time, float sampleRate) const noexcept;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::DelaySeconds};
};

} // namespace zeq
