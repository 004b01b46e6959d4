#pragma once

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/dsp/resampling/Oversampler.h"
#include "engine/effects/drive/Oversampling.h"
#include "engine/processing/BasicProcessingElement.h"

#include <array>
#include <cstdint>

namespace zeq
{

template <typename T> class ParameterInfo;

// Drives the signal into one of twelve static curves. Per channel: optional 2x to 16x
// oversampling, the input gain, a one-pole low-pass ("PreFreq"), the curve with a drive of
// 2^(8 Amount) and a knee factor of 10^(Knee / 10), a one-pole high-pass ("PostFreq"), the output
// gain on the shaped signal, the dry/wet mix and the way back to the engine rate. "Amount" is
// modulated at audio rate: inside a span the drive glides from the value at its first frame
// towards the value at its last.
class WaveShaper : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the seven values; the oversamplers and filters start empty in arena (the heap
        // when null) until prepare.
        State(const State& other, ScratchArena* arena = nullptr) noexcept;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        std::uint32_t channelsReady() const noexcept;

        float inputGain = 0.0f;  // dB
        float outputGain = 0.0f; // dB
        float amount = 0.0f;     // 0..1; the render takes the drive from the envelope
        float knee = 0.0f;       // -10..10
        float preFreq = 20000.0f;
        float postFreq = 20.0f;
        float mix = 1.0f;
        OversamplerChannels<Oversampler> oversamplers;
        ArenaVector<OnePoleFilter> preFilters;
        ArenaVector<OnePoleFilter> postFilters;
        float preparedRate = 0.0f; // the oversamplers' design
    };

    explicit WaveShaper(const String& name = String(""));
    ~WaveShaper() override;

    static unsigned inputGainId();
    static unsigned outputGainId();
    static unsigned amountId();
    static unsigned kneeId();
    static unsigned mixId();
    static unsigned preFreqId();
    static unsigned postFreqId();
    static unsigned oversamplingId();
    static unsigned modeId();

    // The drive of an "Amount" value: 2^(8 x amount), in double precision rounded to float.
    static float driveOf(float amount) noexcept;

    unsigned toParameterId(unsigned index) const override;
    // A millisecond.
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    struct Access;

    std::array<unsigned, 9> aliases{};
    std::int32_t oversampling = 0;
    std::int32_t mode = 0;
    ParameterInfo<float>* amountInfo = nullptr;
};

} // namespace zeq
