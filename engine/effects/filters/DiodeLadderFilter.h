#pragma once

#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"

#include <array>
#include <cstdint>

namespace zeq
{

// "Diode Ladder": a four-pole diode-ladder low-pass whose zero-delay feedback loop is solved in
// closed form per sample, with a rational tanh at the ladder input and an input drive. Up to
// 48 kHz the ladder runs at twice the rate between allpass half-band filters.
class DiodeLadderFilter : public BasicProcessingElement
{
public:
    // The capacitor voltages of the four stages, input to output.
    struct LadderState
    {
        float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    };

    // Two paths of three first-order allpass stages each; histories and coefficients are
    // interleaved by path (A1, B1, A2, B2, A3, B3).
    struct HalfbandAllpass
    {
        // One input sample to two output samples (path A first, then path B).
        void interpolate(float x, float& even, float& odd) noexcept;
        // Two input samples to one: (A(second) + B(first)) / 2.
        float decimate(float first, float second) noexcept;
        void clear() noexcept;
        // The histories times f: the signal they hold at another level.
        void scale(float f) noexcept
        {
            for (float& v : inputs)
                v *= f;
            for (float& v : outputs)
                v *= f;
        }

        std::array<float, 6> inputs{};
        std::array<float, 6> outputs{};
        std::array<float, 6> coefficients{0.0602973923f, 0.21597144f, 0.412590712f,
                                          0.604358613f,  0.772715628f, 0.92388612f};

    private:
        float path(int lane, float x) noexcept;
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the values and the oversampling flag; the lists start empty in arena (the heap
        // when null) until prepare sizes them.
        State(const State& other, ScratchArena* arena) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // The ladder over n samples of buffer in place, from the current cutoff and resonance.
        void runLadder(LadderState& ladder, float* buffer, std::uint32_t n) const noexcept;
        void process(ScratchArena& arena, float** channels, std::size_t count, std::uint32_t frames) noexcept;

        float cutoff = 1000.0f;
        float resonance = 0.0f;
        float modelRate = 44100.0f;
        float driveGain = 1.0f;
        // The drive the ladders hold their signal at: the make-up gain after the ladder undoes
        // the drive, so a new drive rescales them (read at the new make-up gain, the old
        // capacitor voltages blasted).
        float appliedDrive = 1.0f;
        ArenaVector<LadderState> ladders;
        ArenaVector<HalfbandAllpass> upsamplers;
        ArenaVector<HalfbandAllpass> downsamplers;
        bool oversampling = false;
    };

    // The highest cutoff as a fraction of the model rate: the design's tangent stays clear of
    // its pole at half the model rate.
    static constexpr float highestCutoffRatio = 0.249f;

    explicit DiodeLadderFilter(const String& name = String(""));
    ~DiodeLadderFilter() override;

    static unsigned driveId();

    unsigned toParameterId(unsigned index) const override;
    unsigned getParameterIdByName(const char* name) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    std::array<unsigned, 3> aliases{};
};

} // namespace zeq
