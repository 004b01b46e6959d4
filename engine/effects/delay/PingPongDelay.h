#pragma once

#include "engine/dsp/delays/DelayLineRecords.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zeq
{

// Render state of a PingPongDelay: the controls and the multichannel line, shared with the
// state's render copies (a state without a line passes its audio through).
class PingPongDelayState : public ProcessingElementState
{
public:
    explicit PingPongDelayState(Element* owner) noexcept;
    PingPongDelayState(const PingPongDelayState& other) = default;

    void prepare(float sampleRate, int blockSize) override;
    void reset() override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    float delayTime = 0.1f;
    float feedback = 0.5f;
    float cutoff = 0.0f;
    float spread = -1.0f;
    float mix = 1.0f;
    std::shared_ptr<PingPongDelayLine> line;
    ScratchArena* arena = nullptr; // a render clone's: where its line lives
    float preparedRate = 0.0f;     // the rate its line was made for
};

// A multichannel delay whose channels feed each other's repeats: left to right and back in
// stereo, around the speakers on the surround layouts, in the direction the sign of "Spread"
// chooses; "Spread" also places the input into one side.
class PingPongDelay : public BasicProcessingElement
{
public:
    explicit PingPongDelay(const String& name = String(""));
    ~PingPongDelay() override;

    static unsigned delayTimeId();
    static unsigned feedbackId();
    static unsigned cutoffId();
    static unsigned spreadId();
    static unsigned mixId();

    TempoSyncSwitch& getSync() noexcept { return sync; }

    // The line channel whose repeat line channel k receives, for a line of that many channels and
    // the sign of the spread; -1 where the line has no routing.
    static int repeatSource(std::int32_t channels, int k, bool negativeSpread) noexcept;
    // The input gain of each line channel for the spread, on a bus of that many channels (the
    // gains of the channels that take the bus sum; 0 elsewhere). False where no table exists.
    static bool spreadGains(std::uint32_t channels, float spread, std::array<float, 12>& gains) noexcept;
    // Whether a bus of this many channels is processed.
    static bool routes(std::uint32_t channels) noexcept;

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::DelaySeconds};
};

} // namespace zeq
