#pragma once

#include "engine/dsp/delays/ChorusFlangerKernels.h"
#include "engine/dsp/resampling/Resampler.h"

#include <cstdint>
#include <vector>

namespace zeq::ChorusFlangerDsp
{

// One delay voice of the kernel.
struct VoiceParameters
{
    float delayTime = 0.1f;      // seconds
    float wetGain = 0.15f;       // linear gain in the wet sum
    float delayModDepth = 0.007f; // relative: the delay swings by delayTime x delayModDepth
    float delayModRate = 7.0f;   // Hz
    float gainModDepth = 0.3f;   // amplitude modulation depth (0 = off)
    float gainModRate = 10.0f;   // Hz
    float distortion = 1.0f;     // saturation amount G (0 = off)
    int flag = 1;                // carried with the record
};

struct VoiceState
{
    std::uint64_t counter = 0; // samples processed since prepare; 32 bits would wrap within a day
    double phase = 0.0;        // used when the delay is fixed
    float lastDelay = 0.0f;    // seconds; 0 = none yet
};

// A rate's step per sample and the recurrence's coefficient 2 cos(w), kept while the rate stays.
struct SineStep
{
    float rateHz = 0.0f;
    float sampleRate = 0.0f;
    bool set = false;
    double w = 0.0;
    double coefficient = 2.0;
};

// sin(w n) by the recurrence y[n] = 2 cos(w) y[n-1] - y[n-2], seeded at a sample index so that a
// fresh generator per block never drifts from the absolute phase.
class SinGenerator
{
public:
    SinGenerator() : coefficient(2.0), y1(0.0), y2(0.0) {}
    SinGenerator(double rateHz, double sampleRate, std::uint64_t firstSample);
    SinGenerator(const SineStep& step, std::uint64_t firstSample);
    static SineStep stepFor(float rateHz, float sampleRate);
    double next()
    {
        const double y = coefficient * y1 - y2;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double coefficient;
    double y1;
    double y2;
};

class DelaySweep;

// The signal path of the analog chorus and flanger: an input history with transient shaping,
// modulated delay voices read through a band-limited interpolator, feedback of the first voice,
// amplitude modulation and a one-sided soft saturation, a high-passed wet sum and transient
// enhancers on the dry and wet paths. The owner writes the settings (voice records into
// voiceTargets, gains into their targets) and calls process on the audio thread.
class ChorusFlanger
{
public:
    static constexpr int kSubBlock = 32;

    ChorusFlanger() = default;

    // Message thread: the interpolator (not owned), set up for 8 zero crossings, and one voice.
    void setResampler(ChorusFlangerResampler* resampler);
    // Message thread: sizes every buffer; process allocates nothing afterwards.
    void prepare(int channels, float sampleRate, int maxBlock);
    void setLowPassCutoff(float hz);
    void setHighPassCutoff(float hz);

    // In place is fine (inputs == outputs). Blocks longer than maxBlock are run in pieces.
    void process(const float* const* inputs, int count, float* const* outputs);

    // Settings the owner writes directly.
    bool fixedDelay = false;
    bool preMono = true;
    bool subBlocks = true;
    int maxDelay = 32768; // samples of delay the history keeps room for
    float transienceSpeed = 5.0f;
    float dryEnhancer = 1.0f;
    float wetEnhancer = 1.0f;
    float dryGain = 1.0f;
    float feedback = 0.5f;
    float dryGainTarget = 1.0f;
    float feedbackTarget = 0.5f;
    std::vector<VoiceParameters> voices;
    std::vector<VoiceParameters> voiceTargets;
    std::vector<VoiceState> voiceStates;

    int getMaxBlock() const { return maxBlock; }
    float getSampleRate() const { return sampleRate; }
    int getChannels() const { return channels; }
    int getMinDelay() const { return minDelay; }
    int getHistoryLength() const { return history.rowSize(); }
    float getLowPassCutoff() const { return lowPassCutoff; }
    float getHighPassCutoff() const { return highPassCutoff; }
    float getEnvelopeCoefficient() const { return envelopeCoefficient; }
    float getLowPassCoefficient() const { return lowPassCoefficient; }
    float getHighPassCoefficient() const { return highPassCoefficient; }
    // The shortest delay read, in samples: half the interpolator's first branch plus one.
    int shortestDelay() const { return halfTaps() + 1; }
    // The longest delay read, in samples.
    int longestDelay() const;

    // x > 0 becomes (sqrt(G^2 x + 0.25) - 0.5) / G^2; other samples pass.
    static float saturate(float x, float g);
    // Enhancer gain from a fast and a slow envelope: (fast / (slow + 1e-6) - 1.2) amount + 1 in
    // [1, 4]; 1 when the amount is 0.
    static float enhancerGain(float fast, float slow, float amount);

private:
    int halfTaps() const;
    bool ready() const;
    void glide(int n);
    // Whether a glide would leave every setting as it is, to the bit.
    bool settled() const;
    // Steps of one call of n samples from offset: glide, then render, in pieces of maxBlock.
    void processCall(const float* const* inputs, float* const* outputs, int offset, int n);
    // The per-sample form (the scalar level's) and the same samples in passes over the block.
    void render(const float* const* inputs, float* const* outputs, int offset, int n);
    // The sines restart from the sample count every seedEvery samples, as a sub-block's do.
    void renderPasses(const float* const* inputs, float* const* outputs, int offset, int n,
                      const PassKernels& kernels, int seedEvery);
    void shapeHistory(int processed, int start, int n);
    // With a sweep, its steps run in the first channel's loop.
    void shapePasses(int processed, int start, int n, const PassKernels& kernels, DelaySweep* sweep);
    void renderVoice(std::size_t index, int processed, int start, int n);
    // A sweep given has already run over the block.
    void renderVoicePasses(std::size_t index, int processed, int start, int n, const PassKernels& kernels,
                           int seedEvery, DelaySweep* swept);
    DelaySweep makeSweep(std::size_t index, int seedEvery);
    // What the voice's output adds to the wet sum.
    void addToWetSum(std::size_t index, int processed, int n);
    void mixOutputs(float* const* outputs, int offset, int n);
    // The interpolator's branches in one table, for the block passes.
    void buildTapTable();
    bool tapTableFits() const;
    SineStep cachedStep(std::vector<SineStep>& steps, std::size_t index, float rateHz) const;

    int maxBlock = 0;
    float sampleRate = 0.0f;
    int channels = 0;
    float lowPassCutoff = 10000.0f;
    float highPassCutoff = 10000.0f;

    DataTail history;
    DataTail dryBlock;
    DataTail processedBlock;
    DataTail voiceOut;
    DataTail wetSum;
    ChorusFlangerResampler* resampler = nullptr;

    int minDelay = 0;
    float envelopeTime = 0.005f;
    float envelopeCoefficient = 0.0f;
    float lowPassCoefficient = 0.0f;
    float highPassCoefficient = 0.0f;

    std::vector<float> historyFast, historySlow;
    std::vector<float> dryFast, drySlow;
    std::vector<float> wetFast, wetSlow;
    std::vector<float> historyLowPass, historyHighPass, wetHighPass;

    std::vector<float> tapCoefficients; // branch b from b x tapStride, zeros past its count
    std::vector<int> tapCounts, tapOffsets;
    int longBranches[kFewLongBranches] = {};
    int longBranchCount = -1;
    bool offsetStep = false;
    int offsetSplit = 0, offsetHigh = 0, offsetLow = 0;
    int tapStride = 0, fewestTaps = 0, mostTaps = 0;
    std::vector<float> wholeTapStorage; // the taps every branch has, wholeStride a branch
    int wholeTapOffset = 0;             // where a 64-byte line starts in the storage
    int wholeStride = 0;
    int tablePhases = 0, tableTaps = 0; // the interpolator the table was built from
    std::vector<float> linearInput, inputRoots, gainModulation;
    std::vector<float> dryFastRun, drySlowRun, wetFastRun, wetSlowRun; // the enhancers' envelopes per sample
    std::vector<float> delaySeconds; // a voice's slewed delay per sample
    std::vector<int> tapFirst, tapBranch, tapGap;
    std::vector<SineStep> delaySteps, gainSteps;
};

} // namespace zeq::ChorusFlangerDsp
