#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// One first-order all-pass of the chain: its coefficient and its state.
struct PhaserStage
{
    float coefficient = 0.0f;
    float state = 0.0f;
};
using PhaserChain = std::array<PhaserStage, 6>;

// What both phasers' states hold: the five values, the six-stage chain of every channel and the
// last chain output of every channel (fed back into the next frame's input).
class PhaserStateBase : public ProcessingElementState
{
public:
    explicit PhaserStateBase(Element* owner) noexcept
        : ProcessingElementState(owner)
    {
    }
    // The values, and independent copies of the chains and the feedback memory placed in arena.
    PhaserStateBase(const PhaserStateBase& other, ScratchArena* arena) noexcept;

    // Chains and feedback memory sized to the channel count of bus 0 (new ones zero, the others
    // kept); nothing clears them afterwards.
    void prepare(float sampleRate, int blockSize) override;
    // What a copy of from prepared now holds, in the chains and memories this state was
    // prepared with; false when the channel count no longer fits them.
    bool restartBaseFrom(const PhaserStateBase& from) noexcept;

    // The chain of every channel below count over the block, the sweep given per frame as the
    // corner frequency's share of the Nyquist frequency; sweeps holds one curve, or one per
    // channel when perChannel is set.
    void runChains(float** channels, std::size_t count, unsigned frames, const float* sweeps, bool perChannel) noexcept;
    // The sweep of one LFO over the block into curve.
    void fillSweep(LFOHelper& lfo, float* curve, unsigned frames) const noexcept;
    // Channels that have a chain and a feedback memory, at most the given count.
    std::size_t channelsWithChains(std::size_t count) const noexcept;

    float rate = 0.8f;
    float minFrequency = 400.0f;
    float maxFrequency = 800.0f;
    float depth = 0.8f;
    float feedback = 0.7f;
    ArenaVector<PhaserChain> chains;
    ArenaVector<float> feedbackMemory;
};

// The phaser's state: one sine LFO for all channels, running freely from construction.
class PhaserState : public PhaserStateBase
{
public:
    explicit PhaserState(Element* owner) noexcept;
    PhaserState(const PhaserState& other, ScratchArena* arena) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    LFOHelper lfo;
};

// The cross phaser's state: one sine LFO per channel, spread evenly over the cycle at every
// preparation.
class CrossPhaserState : public PhaserStateBase
{
public:
    explicit CrossPhaserState(Element* owner) noexcept : PhaserStateBase(owner) {}
    CrossPhaserState(const CrossPhaserState& other, ScratchArena* arena) noexcept;

    void prepare(float sampleRate, int blockSize) override;
    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;

    ArenaVector<LFOHelper> lfos;

private:
    // The LFOs spread over the cycle, as a preparation leaves them.
    void spreadLfos(float sampleRate) noexcept;
};

// Registry ids of a phaser's table (each class registers its own).
struct PhaserParameterIds
{
    unsigned speed = 0;
    unsigned minFreq = 0;
    unsigned maxFreq = 0;
    unsigned feedback = 0;
    unsigned depth = 0;
};

// What both phasers share: the parameters, the rate sync switch and the legacy names.
class PhaserBase : public BasicProcessingElement
{
public:
    ~PhaserBase() override;

    // The fastest the LFO runs, synced or not (Hz).
    static constexpr float fastestRate = 10.0f;

    TempoSyncSwitch& getSync() noexcept { return sync; }

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;

protected:
    // legacyPrefix names the older attributes ("PhaserSpeed"..).
    // The element takes the two states.
    PhaserBase(const char* typeName, const char* legacyPrefix, const PhaserParameterIds& ids, bool feedbackEntersTail,
               const String& name, PhaserStateBase* prototype, PhaserStateBase* shared);
    // The block's LFO frequency, from the rate and the render's tempo.
    float lfoFrequency(RenderContext& context, float rate);

private:
    TempoSyncSwitch sync{TempoSyncSwitch::Kind::Rate};
    const char* legacyPrefix;
    PhaserParameterIds ids;
    std::array<unsigned, 5> aliases{};
};

// Six all-passes per channel whose common corner a sine LFO sweeps between "MinFreq" and
// "MaxFreq", the chain output fed back and added to the dry signal; every channel swept alike.
class Phaser : public PhaserBase
{
public:
    explicit Phaser(const String& name = String(""));

    static const PhaserParameterIds& parameterIds();

    // -1 from an absolute feedback of 0.9 on, else a tenth of a second.
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;
};

// The phaser with one LFO per channel (in stereo the channels sweep in opposite phase).
class CrossPhaser : public PhaserBase
{
public:
    explicit CrossPhaser(const String& name = String(""));

    static const PhaserParameterIds& parameterIds();

    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;
};

} // namespace zeq
