#pragma once

#include "engine/convolver/ImpulseResponseConvolver.h"
#include "engine/dsp/fft/ConvolutionVoice.h"
#include "engine/dsp/core/LFOHelper.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/dsp/filters/ThreeBandToneFilter.h"
#include "engine/processing/BasicProcessingElement.h"
#include "engine/processing/modulation/SourceGenerators.h"
#include "utils/render/StateVector.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace zeq
{

// A tape echo machine: a loop of tape passes an erase head, a record head and three playback
// heads. The head spacings set three echo times that the tape speed divides; a mode picks the
// heads heard and whether the impulse-response stage is added. Tape colour: pre-emphasis and a
// tanh before recording, a record low-pass that follows the speed, playback low-passes, a
// 400 Hz high-pass and de-emphasis, wow, flutter and hiss, and a tape stop that glides the
// speed to rest. A bass and treble control shapes the echo only.
//
// The shared state reads the impulse response and builds the engine, off the audio thread; a
// render clone (a voice's) lays its tape in its arena and runs a copy of that engine there,
// sharing its transformed response read only.
class TapeEcho : public BasicProcessingElement
{
public:
    // Where the impulse response of the stage is read from when a State is prepared.
    static const char* const impulseResponsePath;

    class State : public ProcessingElementState
    {
    public:
        explicit State(Element* owner) noexcept;
        // Copies the tape and the generator; shares the convolution engine.
        State(const State& other) = default;

        void prepare(float sampleRate, int blockSize) override;
        void reset() override;
        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        bool restartFrom(const ElementState& prototype) override;

        // Erases the tape and places the heads from the Delay values (in beats while the owner
        // follows the host tempo). Nothing on a State without a tape (the prototype).
        void layHeads();
        bool hasTape() const noexcept { return !tape.empty(); }
        // Slot k of the tape as a cleared tape holds it: past the erased span of a restarted
        // tape, silence.
        float tapeAt(std::int32_t k) const noexcept
        {
            if (tapeWhole)
                return tape[static_cast<std::size_t>(k)];
            std::int32_t d = k - cleanStart;
            if (d < 0)
                d += static_cast<std::int32_t>(tape.size());
            return d < cleanCount ? tape[static_cast<std::size_t>(k)] : 0.0f;
        }

        float speed = 2.0f;
        float feedback = 0.5f;
        float bass = 0.0f;
        float treble = 0.0f;
        std::int32_t mode = 1;
        StateVector<float> tape;
        float currentRate = 1.0f;
        float erasePosition = 0.0f;
        std::int32_t eraseIndex = 0;
        float recordPosition = 0.0f;
        std::int32_t recordIndex = 0;
        float previousRecorded = 0.0f;
        std::array<float, 3> heads{};
        // A restarted tape is not cleared: from slot cleanStart on, cleanCount slots were zeroed
        // or erased since; the rest reads silence until the erase head has been round once.
        bool tapeWhole = true;
        std::int32_t cleanStart = 0;
        std::int32_t cleanCount = 0;
        ThreeBandToneFilter tone;
        std::array<float, 3> delays{0.165f, 0.324f, 0.487f};
        float tapeLength = 0.7f;
        float mix = 1.0f; // the registered default is 0.5
        float reverbGain = 1.0f;
        float speedSmoothingTime = 1.5f;
        float noiseLevel = 1e-4f;
        bool tapeStop = false;
        OnePoleSection preEmphasis;
        OnePoleSection deEmphasis;
        ImpulseResponseConvolver reverb;
        OnePoleFilter recordLowPass;
        OnePoleFilter lowPass5000;
        OnePoleFilter lowPass14000;
        OnePoleFilter lowPass400;
        OnePoleFilter speedSmoother;
        MersenneTwister random;
        LFOHelper wow;
        LFOHelper flutter;
        // A render clone's: its arena (where its tape lives), the shared state's engine and the
        // clone's run of it, made when it is prepared.
        ScratchArena* arena = nullptr;
        std::shared_ptr<ConvolutionEngine> reverbSource;
        OwnConvolutionVoice voiceReverb;

    private:
        void prepareReverb(float sampleRate);
        // What prepare works out from the rate: the modulators' rate and the filters' coefficients.
        void tuneToRate(float sampleRate);
        // The heads' places from the Delay values, the erase and record heads at their start.
        void placeHeads();
        // reset without the tape.
        void resetFilters();
    };

    explicit TapeEcho(const String& name = String(""));
    ~TapeEcho() override;

    // Registry ids, in the element's local order.
    static unsigned speedId();
    static unsigned feedbackId();
    static unsigned modeId();
    static unsigned bassId();
    static unsigned trebleId();
    static unsigned delayId(int head); // head 0, 1 or 2
    static unsigned mixId();
    static unsigned reverbGainId();
    static unsigned tapeStopId();
    static unsigned noiseLevelId();

    // The weights of playback heads 1, 2 and 3 in a mode; all 0 outside 1..12.
    static std::array<float, 3> headWeights(std::int32_t mode) noexcept;
    // Whether a mode adds the impulse-response stage.
    static bool modeHasReverb(std::int32_t mode) noexcept { return mode >= 5 && mode <= 12; }

    bool isSynced() const noexcept { return syncFlag.load(std::memory_order_acquire); }
    float getLastTempo() const noexcept { return lastTempo.load(std::memory_order_acquire); }
    // Switches the sync flag and converts the Delay values between seconds and beats (through
    // the parameter-change path, so that the rendering State follows).
    void setSynced(bool on);

    unsigned toParameterId(unsigned index) const override;
    std::int32_t getTailLength() override;
    void process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                 bool& inputSilent) override;

private:
    // Keeps an engine a shared state replaces while a voice may still run a copy of it, so that
    // no voice frees it; message thread.
    void retire(std::shared_ptr<ConvolutionEngine> engine);

    std::atomic<bool> syncFlag{false};
    std::atomic<float> lastTempo{120.0f};
    std::array<unsigned, 12> aliases{};
    std::array<ParameterInfo<float>*, 3> delayInfos{};
    std::vector<std::shared_ptr<ConvolutionEngine>> retired;
};

} // namespace zeq
