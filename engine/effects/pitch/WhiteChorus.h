#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaAllocator.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

// A multi-voice chorus around a modulated all-pass: per channel the band above a crossover feeds
// a delay line through an all-pass-style loop (its coefficient from Edge, a low-pass in the loop),
// and two to eight voices read that line at sine-modulated delays whose depth is a pitch deviation
// in cents. The band below the crossover bypasses the chorus with its own gain.
class WhiteChorus : public BasicProcessingElement
{
public:
    static constexpr std::size_t mostVoices = 8;
    // The widest bus the chorus renders; further channels pass through unchanged.
    static constexpr std::size_t mostChannels = 12;

    enum Mode : std::int32_t
    {
        Standard = 0,
        Wide = 1
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // The values and filters are copied; lines and LFOs are shared until the copy is prepared,
        // then its own (in its arena when it is a render clone).
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // Spreads the voices' LFO phases over the cycle for the current voice count and mode.
        void setVoicePhases() noexcept;

        float speed = 0.2f;
        float speedCurrent = 0.2f;
        float speedGlideFrames = 1.0f;
        float depth = 5.0f;
        float depthCurrent = 5.0f;
        float depthGlideFrames = 1.0f;
        float edge = 0.0f;
        float tone = 22050.0f;
        float crossover = 20.0f;
        float lowGain = 1.0f;
        float mix = 1.0f;
        float trim = 0.0f;
        std::int32_t numVoices = 4;
        std::int32_t appliedNumVoices = 0;
        std::int32_t mode = Standard;
        std::int32_t appliedMode = 0;
        template <typename T> using List = std::vector<T, ArenaAllocator<T>>;
        List<List<std::shared_ptr<LFOHelper>>> lfos;
        List<std::shared_ptr<DelayLine>> delayLines;
        List<OnePoleFilter> toneFilters;
        List<OnePoleFilter> crossoverFilters;
        ScratchArena* arena = nullptr; // a render clone's: where its lines, LFOs and filters live
        float preparedRate = 0.0f;     // the rate and block size its lines were made for
        int preparedBlock = 0;
    };

    explicit WhiteChorus(const String& name = String(""));
    ~WhiteChorus() override;

    // Registry ids in the element's own order: Speed, Depth, Edge, Tone, Crossover, LowGain, Mode,
    // NumVoices, Mix, Trim.
    static const std::array<unsigned, 10>& parameterIds();

    // The loop coefficient: 0 at Edge -1, 1 / voices at 0, 0.95 at 1.
    static float edgeGain(float edge, std::int32_t voices) noexcept;
    // The LFO phase of voice i of channel c (of channels) for the pattern.
    static std::uint32_t voicePhase(std::int32_t mode, std::size_t c, std::size_t channels, std::int32_t i,
                                    std::int32_t voices) noexcept;

    bool hasRendered() const noexcept { return rendered.load(std::memory_order_relaxed); }

    void reset() override;
    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    // Until the first block after a reset, Speed and Depth changes jump instead of gliding.
    std::atomic<bool> rendered{false};
};

} // namespace zeq
