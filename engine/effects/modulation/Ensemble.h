#pragma once

#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/delays/DelayLine.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

class ScratchArena;

// A string-ensemble chorus: the mono sum, low-passed by the tone control, feeds four short
// delay lines swept by slow triangles; voices 0 and 1 make the left output, 2 and 3 the right.
// Mode II adds a fast vibrato to voices 1 and 3, mode III feeds every voice back into its line.
class Ensemble : public BasicProcessingElement
{
public:
    static constexpr std::uint32_t maxChunk = 64;
    static constexpr std::uint32_t guard = 128;

    struct VoiceRow
    {
        float period;     // s, of the voice's LFO
        int wave;         // shared wave table
        float minimumMs;  // delay range
        float maximumMs;
    };
    static const std::array<VoiceRow, 4> voiceTable;

    struct Voice
    {
        DelayLine line;
        std::array<OnePoleFilter, 3> tone{};
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // A copy whose delay lines take their samples from arena (the heap when null).
        State(const State& other, ScratchArena* arena) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // Every tone section to the tone's coefficient at the rate; the filter states stay.
        void setToneCoefficients(float sampleRate) noexcept;

        std::array<OnePoleFilter, 2> input{};
        std::array<Voice, 4> voices{};
        std::array<LFOHelper, 4> lfos{};
        std::int32_t mode = 0;
        float mix = 1.0f;
        float tone = 6000.0f; // Hz
        ScratchArena* arena = nullptr;
        float preparedRate = 0.0f; // the rate its lines were made for

    private:
        // What prepare sets past the lines: the LFOs, the tone and silent filters.
        void startOver(float sampleRate) noexcept;
    };

    explicit Ensemble(const String& name = String(""));
    ~Ensemble() override;

    static unsigned modeId();
    static unsigned toneId();
    static unsigned mixId();

    // The longest chunk whose delay read never reaches the chunk being written.
    static std::uint32_t chunkLimit(float sampleRate) noexcept;

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    struct Access;
    std::array<unsigned, 3> aliases{};
};

} // namespace zeq
