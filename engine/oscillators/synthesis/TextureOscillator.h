#pragma once

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/dsp/filters/SmoothedBiquad.h"
#include "engine/oscillators/synthesis/TextureSlotsOscillator.h"
#include "engine/samples/PlaybackOptions.h"

#include <atomic>
#include <cstdint>

namespace zeq
{

class SampleStream;

// "%1 kHz" (2 decimals) from 1000 Hz, else "%1 Hz" (1 decimal), with " (A3)"-style the nearest
// note appended below note 128.
String frequencyToText(float hz);
// Reads "1.5k", "2 kHz", "500 hz", a plain number, or a note name at the naming the texts print
// (60 is "C3", "A3" is 440 Hz).
bool textToFrequency(const String& text, float& hz);

// The playback mode of a texture slot: 0 "Forward", 1 "Forward Looped", 2 "Backward",
// 3 "Backward Looped". A looped mode keeps the sample's own loop or loops Start..Stop.
PlaybackOptions texturePlaybackOptions(const PlaybackOptions& own, int mode);

class TextureOscillator;

// One voice of the texture oscillator: two streams, a filter chain per channel and width.
class TextureOscillatorState : public OscillatorState
{
public:
    static constexpr unsigned maxChannels = TextureSlots::maxChannels;

    explicit TextureOscillatorState(Element* owner) noexcept : OscillatorState(owner) {}
    TextureOscillatorState(const TextureOscillatorState& other) noexcept;
    ~TextureOscillatorState() override;

    ElementState* clone(ScratchArena& arena) const override;
    bool restartable() const override;
    bool restartFrom(const ElementState& prototype) override;
    // The streams made in the voice's arena go before it is rewound, and a voice ended without
    // its release goes off the element's count, as the destructor does for a state it frees.
    void voiceEnded() noexcept override;
    void trigger(RenderContext& context) override;
    void onVoiceEnd(RenderContext& context) override;

    // The slot's read increment from the stored ratio and slot pitch, its sign kept.
    void updatePlaybackIncrement(int slot);

    float sampleStart = 0.0f;
    float randomStartDepth = 0.0f;
    bool ended = false;
    bool counted = false; // this voice is in the element's active-voice count
    double readPosition[2] = {0.0, 0.0};
    double readIncrement[2] = {1.0, 1.0};
    SampleStream* streams[2] = {nullptr, nullptr};
    OnePoleFilter highPass[maxChannels];
    OnePoleFilter lowPass[maxChannels];
    SmoothedBiquad bandPass[maxChannels];
    SmoothedBiquad peak[maxChannels];
    bool filterDirty = true;
    float lowpassFrequency = 22000.0f;
    float highpassFrequency = 10.0f;
    bool bandPassOn = false;
    float bandpassFrequency = 1000.0f;
    float bandwidth = 0.0f;
    bool peakOn = false;
    float peakFrequency = 1000.0f;
    float peakGain = 0.0f;
    float peakQ = 1.0f;
    float voicePitch = 0.0f; // semitones from the sample's own pitch
    float ratio = 0.0f;
    float mix = 0.5f;
    float width = 1.0f;
    float pan[2] = {0.0f, 0.0f};
    float slotPitch[2] = {0.0f, 0.0f};
    float slotGain[2] = {0.0f, 0.0f}; // dB
    std::int32_t playbackMode[2] = {1, 1};
    PlaybackOptions voiceOptions[2];

private:
    TextureOscillator* owner() const noexcept;
};

// "TextureOscillator": two long files streamed per voice, each with its own pitch, gain, pan and
// playback mode, mixed by Mix and shaped by low-pass, high-pass, optional band-pass and peak
// filters and a stereo width. Slots are loaded on the message or loader thread.
class TextureOscillator : public TextureSlotsOscillator
{
public:
    TextureOscillator();
    ~TextureOscillator() override;

    void triggerState(OscillatorState& state, RenderContext& context) override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override;
    std::size_t getVoiceArenaBytes() override;

    int getActiveVoiceCount() const noexcept { return activeVoices.load(std::memory_order_relaxed); }
    bool isLegato() const noexcept { return legato.load(std::memory_order_relaxed); }
    void setLegato(bool on) noexcept { legato.store(on, std::memory_order_relaxed); }

    static String playbackModeName(int mode);
    // The band-pass and peak centre: the frequency moved by the voice pitch, held to 20 Hz ..
    // half the rate.
    static float filterCentre(float hz, float pitchSemitones, float rate);
    // 0.5 at Bandwidth 0 to 10 at Bandwidth 1.
    static double bandPassQ(float bandwidth);

    static unsigned samplePathId(int slot);
    static unsigned widthId();
    static unsigned pitchId(int slot);
    static unsigned gainId(int slot);
    static unsigned panId(int slot);
    static unsigned mixId();
    static unsigned sampleStartId();
    static unsigned randomStartDepthId();
    static unsigned legatoId();
    static unsigned lowpassId();
    static unsigned highpassId();
    static unsigned playbackModeId(int slot);
    static unsigned bpOnOffId();
    static unsigned bandpassId();
    static unsigned bandwidthId();
    static unsigned peakOnOffId();
    static unsigned peakFreqId();
    static unsigned peakGainId();
    static unsigned peakQId();

    // ----- shared by the voices, written on the audio thread only -----------------------------
    double legatoPosition[2] = {0.0, 0.0};
    std::atomic<int> activeVoices{0};
    std::atomic<std::int32_t> lastVoiceId{-1};

private:
    std::atomic<bool> legato{false};
};

} // namespace zeq
