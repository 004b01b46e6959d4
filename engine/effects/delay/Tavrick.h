#pragma once

#include "engine/dsp/core/Matrix2.h"
#include "engine/dsp/delays/NestedTapLine.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/effects/TempoSyncSwitch.h"
#include "engine/effects/delay/MatrixDelayChannel.h"
#include "engine/effects/delay/TavrickCrusher.h"
#include "engine/effects/delay/TavrickDispersion.h"
#include "engine/processing/BasicProcessingElement.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeq
{

class Bus;
class Ducker;

// The extended dual delay: two lines fed back through a rotation or a reflection, with in the
// loop a bit crusher, low and high cut, a peaking filter with adjustable compensation, a
// dispersion chain, a diffusion tap line and tape saturation with pre-emphasis. A child ducker
// lowers the wet signal while the dry input is loud. Works on the first two channels of a bus of
// two or more; a mono bus passes unchanged.
class Tavrick : public BasicProcessingElement
{
public:
    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept : ProcessingElementState(owner) {}
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        // Shares the lines; copies filters, crushers, dispersion and diffusion with their memories.
        // A clone's own lines, rings and histories come from its arena when it is prepared.
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // New diffusion patterns for both channels, crossfaded in.
        void retuneDiffusion(float sampleRate);

        std::array<MatrixDelayChannel, 2> channels{};
        std::array<OnePoleSection, 2> preEmphasis{};
        std::array<OnePoleSection, 2> deEmphasis{};
        std::array<TavrickCrusher, 2> crushers{};
        std::array<TavrickDispersion, 2> dispersionChains{};
        std::array<NestedTapLine, 2> diffusionLines{};

        float feedback = 0.3f;
        float highCut = 20000.0f;
        float lowCut = 20.0f;
        float delayTime = 0.125f; // seconds, or beats while synced
        float mix = 0.5f;
        float rotation = 0.0f; // degrees
        float outputWidth = 1.0f;
        float outputRotation = 0.0f;
        float delayRatio = 0.0f;
        float feedbackRatio = 0.0f;
        float inputWidth = 1.0f;
        float inputRotation = 0.0f;
        bool modulation = true;
        float modDepth = 0.0f;
        float modRate = 1.0f;
        float modChannelOffset = 1.0f;
        float peakFreq = 1000.0f;
        float peakGain = 0.0f;
        float peakQ = 1.0f;
        float peakCompensation = 1.0f;
        bool tapeSaturation = false;
        float tapeWarmth = 0.5f;
        float tapeDrive = 0.0f;
        bool reflection = false;
        std::int32_t interpolation = DelayLine::Linear;
        bool dispersion = false;
        float dispersionSpread = 20.0f;
        float dispersionFreq = 200.0f;
        bool diffusion = false;
        float diffusionAmount = 0.3f; // the registered default 0.2 replaces it
        float diffusionSpread = 20.0f;
        bool crusher = false;
        std::int32_t crusherFreq = 9;
        std::int32_t crusherBits = 16;
        bool filtering = true;
        bool filtersDirty = true;
        bool diffusionDirty = true;
        bool compensateLatency = true;
        ScratchArena* arena = nullptr; // a render clone's: where its lines and histories live
        float preparedRate = 0.0f;     // the rate and block size its lines were made for
        int preparedBlock = 0;
    };

    explicit Tavrick(const String& name = String(""));
    ~Tavrick() override;

    static unsigned parameterId(const char* name);
    // The wet gain the tape stage divides by: sqrt(10 (1 - tanh(D k) / (D k))), k = sqrt(0.3),
    // D = 10^(1.5 drive).
    static float tapeCompensation(float drive) noexcept;
    // The feedback matrix: R(angle), its rows exchanged for a reflection.
    static Matrix2 feedbackMatrix(float angle, bool reflection);

    Ducker& getDucker() const noexcept { return *ducker; }
    TempoSyncSwitch& getSync() noexcept { return sync; }
    float delaySeconds(float value, float cap) const noexcept { return sync.delayTime(value, cap); }
    // The delay targets (samples) of both lines for a state, with the diffusion and dispersion
    // latency taken off when compensate.
    std::array<float, 2> delayTargets(const State& s, float sampleRate, bool compensate) const noexcept;

    void reset() override;
    void prepare() override;
    void setBus(unsigned index, Bus* bus) override;
    void startVoice(RenderContext& context, const EngineEvent& event) override;
    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    void endVoice(RenderContext& context, const EngineEvent& event) override;
    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;
    void processSilent(RenderContext& context, ProcessingElementState& state, unsigned frames) override;

private:
    void detachDuckerBuses();
    void buildDuckerBuses();
    void renderDucker(RenderContext& context, float* const* main, float* const* key, unsigned frames);

    TempoSyncSwitch sync{TempoSyncSwitch::Kind::DelaySeconds};
    boost::shared_ptr<Ducker> ducker;
    std::vector<std::unique_ptr<Bus>> duckerBuses;
    std::array<std::array<float*, 2>, 2> duckerPointers{};
};

} // namespace zeq
