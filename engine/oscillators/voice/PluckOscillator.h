#pragma once

#include "engine/dsp/core/LinearRamp.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/synth/SampleBasedOscillator.h"
#include "utils/platform/Random.h"
#include "utils/signals/Signal.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zeq
{

class SamplePreload;
class SampleStream;

// "PluckOscillator": one or two plucked strings as digital waveguide loops. Per string a
// power-of-two delay line follows the note's period, with a fractional-delay and a dispersion
// allpass, a loss filter (decay and brightness), an optional harmonic tap, probabilistic decay
// stretching and a DC blocker. A raised-cosine pulse, +-1 noise and a streamed sample excite the
// loop through a low-pass, a high-pass at a quarter of the fundamental, a pick-position comb and
// a velocity shelf. Two strings couple serially, at a bridge, beating or inharmonically, and can
// be heard in stereo.
class PluckOscillator : public SampleBasedOscillator, public Trackable
{
public:
    static constexpr std::uint32_t chunkFrames = 256;
    static constexpr std::int32_t delayRampFrames = 320;
    static constexpr std::uint32_t streamBlockFrames = 65536;

    enum DecayType
    {
        LP1 = 0,
        MA = 1,
        MA2 = 2,
        Shelf = 3
    };
    enum CouplingMode
    {
        Serial = 4,
        Bridge = 5,
        Beating = 6,
        Inharmonic = 7
    };

    // One string's loop. The buffer lives in the voice's arena (the prototype's on the heap).
    struct StringLine
    {
        float* buffer = nullptr;
        std::uint32_t length = 0;
        OnePoleSection loss;
        OnePoleFilter dcBlocker;
        AllpassFilter1 fractional;
        AllpassFilter1 dispersion;
        LinearRamp integerDelay;
        LinearRamp fractionalDelay;
        float average = 0.0f;        // MA history
        float threePoint[2] = {};    // MA2 histories
    };

    class State : public OscillatorState
    {
    public:
        explicit State(Element* owner) noexcept : OscillatorState(owner) {}
        // A voice's copy: the settings, pitch and sample place; no buffers, filters at rest, a seed
        // of its own.
        State(const State& other) noexcept;
        ~State() override;

        ElementState* clone(ScratchArena& arena) const override;
        bool restartable() const override;
        // The prototype's copy, prepared as a clone is, keeping the buffers it sized: the loops
        // and the pick combs start over unwritten instead of being cleared.
        bool restartFrom(const ElementState& prototype) override;
        // The stream made in the voice's arena goes before it is rewound.
        void voiceEnded() noexcept override;
        void prepare(float sampleRate, int blockSize) override;
        void trigger(RenderContext& context) override;
        void onVoiceEnd(RenderContext& context) override;

        void updateDelays(bool immediate);
        void process(float** outputs, std::uint32_t frames, std::uint32_t excitationChannels,
                     std::uint32_t outputChannels, std::uint32_t offset);
        // The decay time moves to Release (released) or Decay over a tenth of a second.
        void rampDecayTime();
        PluckOscillator* owner() const noexcept;

        std::uint32_t writeIndex = 0;
        // Frames of pulse and noise since the trigger; sustained noise counts for as long as the
        // note is held, so 32 bits would wrap within a day and pluck the string again.
        std::uint64_t excitationCounter = 0;

        float decay = 60.0f;
        std::int32_t decayType = 0;
        std::int32_t numStrings = 1;
        float excitationBrightness = 0.0f;
        float excitationCutoff = 20000.0f;
        float inharmonicity = 0.0f;
        float release = 0.1f;
        float brightness = 0.9f;
        float hfBridgeLoss = 0.1f;
        float decayFreqHigh = 20000.0f;
        float pickPosition = 0.15f;
        float pickDepth = 0.0f;
        std::uint8_t pickFilterEnabled = 1;
        std::uint8_t stretch = 0;
        float stretchProb = 0.5f;
        float detune = 4.0f;
        float coupling = 0.1f;
        float shape = 0.0f;
        float harmonicRatio = 1.0f;
        float harmonicDamp = 1.0f;
        float dynamicRange = 20.0f;
        std::int32_t couplingMode = Beating;
        std::int32_t stringCoarseTune = 0;
        float noiseVolume = 0.0f;
        float synthVolume = 1.0f;
        float sampleVolume = 1.0f;
        float sampleStart = 0.0f;
        float sampleDetune = 0.0f;
        float sampleKeyFollow = 0.0f;
        std::uint8_t sustained = 0;

        float period = 100.0f;
        LinearRamp decayTime{60.0f};
        std::uint8_t released = 0;
        float bridge[2] = {};
        StringLine strings[2];

        // Per excitation channel.
        OnePoleSection velocityShelf[2];
        OnePoleFilter lowPass[2];
        OnePoleFilter highPass[2];
        float* combHistory[2] = {};
        std::uint32_t combPosition[2] = {};
        std::uint32_t combLength = 0; // a power of two, shared by both channels
        // Cells written since a restart: the strings' loops (one write index) and each comb. A
        // read past the mark is silence; at the buffer's length or more the buffer is whole.
        std::uint32_t stringsWritten = UINT32_MAX;
        std::uint32_t combWritten[2] = {UINT32_MAX, UINT32_MAX};

        std::int32_t pickDelay = 0;
        double samplePosition = 0.0;
        double sampleSpeed = 1.0;
        SampleStream* stream = nullptr;
        std::uint32_t stretchSeed = 0;
        Rand15 noise;
        // A voice's copy takes its buffers from the arena it was cloned into (null: the heap).
        ScratchArena* arena = nullptr;

    private:
        // Buffers for the rate: from the arena when given, else owned on the heap. Cells kept
        // when the size stays.
        void sizeBuffers(float rate, ScratchArena* from);
        std::unique_ptr<float[]> heap;
        std::size_t heapFloats = 0;
    };

    PluckOscillator();
    ~PluckOscillator() override;

    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    unsigned toParameterId(unsigned id) const override;
    bool isReady() override;
    unsigned getNumChannels() override;
    void triggerState(OscillatorState& state, RenderContext& context) override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override;
    std::size_t getVoiceArenaBytes() override;
    void unloadSample(bool notify) override;
    void loadSample(const String& path) override;

    bool isStereo() const noexcept { return stereo.load(std::memory_order_relaxed); }
    void setStereo(bool on);
    int getInterpolationMode() const noexcept { return interpolationMode.load(std::memory_order_relaxed); }
    void setInterpolationMode(int mode) noexcept { interpolationMode.store(mode, std::memory_order_relaxed); }
    bool hasPreload() const noexcept { return preload != nullptr; }

    // The delay line of a string at the rate: the smallest power of two holding the period of
    // MIDI note 0; the longest period is one cell shorter than that period rounded up.
    static std::uint32_t bufferSizeFor(float sampleRate) noexcept;
    static std::uint32_t longestPeriodFor(float sampleRate) noexcept;
    // The pick comb's history: the power of two above the longest pick delay (half the longest period).
    static std::uint32_t combSizeFor(float sampleRate) noexcept;

    static String decayTypeText(int value);
    static String couplingModeText(int value);
    static unsigned idOf(const char* name); // 0 when unknown

private:
    // Under the element's sample lock: the reference becomes the sample, its options and preload follow.
    void installSample(SampleRef* reference, const String& path);

    SamplePreload* preload = nullptr;
    std::atomic<bool> stereo{false};
    std::atomic<int> interpolationMode{1};
};

} // namespace zeq
