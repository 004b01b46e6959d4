#pragma once

#include "engine/dsp/dynamics/CompressorCore.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/dsp/filters/StateVariableSection.h"
#include "engine/processing/BasicProcessingElement.h"
#include "utils/render/ArenaVector.h"
#include "utils/render/Relaxed.h"

#include <array>
#include <cstdint>

namespace zeq
{

// "3 Band Compressor": an input gain, a second-order Linkwitz-Riley split into three bands at
// two frequencies, a compressor core per band, the bands summed again with the low band through
// the all-pass of the upper split, solo switches, and an output gain blended by a global mix.
// The split frequencies are normalised by the element's current rate.
class MultiBandComp : public BasicProcessingElement
{
public:
    // One channel's crossover sections, in state-variable form: a split moved across the range
    // takes over from the running states instead of ringing.
    struct ChannelCrossover
    {
        enum Section
        {
            LowPass0,
            LowPass1,
            HighPass0,
            HighPass1,
            AllPassLow,
            AllPassHigh
        };
        std::array<StateVariableSection, 6> sections{};
    };

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        // Copies the values and the cores (into arena, the heap when null); the crossovers start
        // empty and are built by the prepare that follows every clone.
        State(const State& other, ScratchArena* arena = nullptr);

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // Designs split s (0 or 1) for every channel, keeping the sections' histories. The
        // thread that runs the sections only (the audio thread, or a preparation).
        void updateCrossover(int split) noexcept;
        // Any thread: the frequency is kept and the split designed at the next block.
        void setSplit(int split, float hz) noexcept;
        void setGlobalMix(float mix) noexcept;
        void setBandMix(int band, float mix) noexcept;

        float gainIn = 0.0f;
        float gainOut = 0.0f;
        float globalMix = 1.0f;
        std::array<Relaxed<float>, 2> splits{400.0f, 800.0f};
        DesignRequest crossoverDesign;
        std::array<CompressorCore, 3> cores{};
        std::array<bool, 3> solo{};
        std::array<float, 3> bandMix{1.0f, 1.0f, 1.0f};
        ArenaVector<ChannelCrossover> crossovers;
        int bandCount = 3;
    };

    enum BandParameter
    {
        Solo,
        Threshold,
        Ratio,
        Attack,
        Release,
        Makeup,
        Mix,
        AutoMakeup
    };

    explicit MultiBandComp(const String& name = String(""));
    ~MultiBandComp() override;

    // The 29 registry ids in registration order: GainIn, GainOut, GlobalMix, LowMidFreq,
    // MidHighFreq, then the eight of band 0, 1 and 2 (Solo%1 .. AutoMakeup%1).
    static const std::array<unsigned, 29>& ids();
    static unsigned bandParameterId(int band, BandParameter parameter);

    unsigned toParameterId(unsigned index) const override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
};

} // namespace zeq
