#pragma once

#include "engine/dsp/banks/HarmonicResonatorBank.h"
#include "engine/dsp/filters/BipolarFilter.h"
#include "engine/dsp/filters/FirstOrder.h"
#include "engine/oscillators/synthesis/TextureSlotsOscillator.h"
#include "engine/samples/PlaybackOptions.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace zeq
{

class SampleStream;
class HarmonicResonatorsOscillator;

// The attack-hold-decay of the excitation: levels move exponentially between -60 dB and full.
// A negative hold lasts until the voice is released.
struct ExcitationEnvelope
{
    std::int32_t stage = 3; // 0 attack, 1 hold, 2 decay, 3 finished
    float attack = 0.0f;
    float hold = 0.0f;
    float decay = 0.1f;
    std::uint8_t released = 0;
    float level = 0.001f;
    float multiplier = 0.0f;
    float sampleRate = 44100.0f;
    float elapsed = 0.0f;

    void setStage(std::int32_t s);
    // n values of the envelope, 0 at -60 dB and 1 at full level.
    void process(float* out, std::uint32_t n);
};

// What a voice of the harmonic resonators oscillator is set to: everything its parameters bind,
// copied whole into every voice.
struct HarmonicResonatorsSettings
{
    float sampleStart = 0.0f;
    float randomStartDepth = 0.5f;
    float textureKeyFollow = 1.0f;
    float transientKeyFollow = 1.0f;
    std::uint8_t textureOn = 1;
    std::uint8_t transientOn = 1;
    std::uint8_t noiseOn = 1;
    float width = 1.0f;
    float pitchTexture = 0.0f;
    float pitchTransient = 0.0f;
    float gainTexture = 0.50119f;
    float gainTransient = 0.70795f;
    float gainNoise = 0.50119f;
    float tone = 1.0f;
    float decay = 100.0f; // ms
    float decayScaling = 0.0f;
    float modDepth = 0.0f; // cents
    float mix = 1.0f;
    float tiltFreq = 1000.0f;
    float tilt = 0.0f;
    float attackTime = 0.0f;
    float holdTime = 0.0f;
    float decayTime = 1.0f;
    float noiseDensity = 1.0f;
    float noiseCutoff = 0.0f;
    std::int32_t couplingMode = 0;
    std::uint8_t bandEnable[6] = {1, 0, 0, 0, 0, 0};
    std::int32_t bandCoarse[6] = {};
    float bandFine[6] = {};
    float bandGain[6] = {1, 1, 1, 1, 1, 1};
    float bandCoupling[6] = {};
};

class HarmonicResonatorsOscillatorState : public OscillatorState
{
public:
    static constexpr unsigned maxChannels = TextureSlots::maxChannels;

    explicit HarmonicResonatorsOscillatorState(Element* owner) noexcept : OscillatorState(owner) {}
    HarmonicResonatorsOscillatorState(const HarmonicResonatorsOscillatorState& other) noexcept;
    ~HarmonicResonatorsOscillatorState() override;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    // The prototype's copy, prepared as a clone is, keeping the bands' lines it sized: they
    // start over unwritten instead of being made and cleared again. False when the channels
    // the voice renders changed since.
    bool restartFrom(const ElementState& prototype) override;
    // The streams made in the voice's arena go before it is rewound.
    void voiceEnded() noexcept override;
    void prepare(float sampleRate, int blockSize) override;
    void trigger(RenderContext& context) override;
    void onVoiceEnd(RenderContext& context) override;

    void updateBank();
    void updatePlaybackIncrement(int slot);
    // The channels the voice renders: its bus, else the oscillator's, at most 12.
    unsigned channelCount() const;

    ScratchArena* arena = nullptr; // where the delay lines live (null: the heap)
    HarmonicResonatorsSettings settings;
    double readPosition[2] = {0.0, 0.0};
    double readIncrement[2] = {1.0, 1.0};
    SampleStream* streams[2] = {nullptr, nullptr};
    float resonatorPitch = 0.0f;
    float playbackRate[2] = {1.0f, 1.0f};
    PlaybackOptions voiceOptions[2];
    juce::Random random;
    ExcitationEnvelope envelope;
    HarmonicResonatorBank banks[maxChannels];
    bool bankDirty = false;
    bool tiltDirty = false;
    OnePoleSection tiltSections[maxChannels];
    ZeqFilterHelper2 noiseFilter;
    unsigned linesChannels = 0; // the banks whose lines prepare sized

private:
    HarmonicResonatorsOscillator* owner() const noexcept;
    void prepareBanks(float sampleRate, int blockSize, bool linesKept);
};

// "HarmonicResonatorsOscillator": a texture (slot 0, looped from a chosen or random point), a
// transient (slot 1, once from its start) and sparse noise excite, through a tilt and an
// attack-hold-decay envelope, one six-band resonator bank per output channel tuned to the note;
// the bank mixes the dry excitation with its bands and a mid/side width finishes stereo.
class HarmonicResonatorsOscillator : public TextureSlotsOscillator
{
public:
    HarmonicResonatorsOscillator();
    ~HarmonicResonatorsOscillator() override;

    void releaseVoice(RenderContext& context, const EngineEvent& event) override;
    void triggerState(OscillatorState& state, RenderContext& context) override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override;
    std::size_t getVoiceArenaBytes() override;


    // The longest delay a band needs: twice the period of note 0 at 440 Hz tuning.
    static std::uint32_t maxDelayFor(float sampleRate);

    static String couplingModeToText(int mode);
    static String holdTimeToText(float seconds);
    static bool textToHoldTime(const String& text, float& seconds);

    static unsigned samplePathId(int slot);
    // The registered id of a parameter by its name ("Tone", "BandGain3", ...); 0 when unknown.
    static unsigned idOf(const char* name);

    std::atomic<std::int32_t> lastVoiceId{-1};

private:
};

} // namespace zeq
