#pragma once

#include "engine/oscillators/slices/Loop.h"
#include "engine/oscillators/slices/ZozuDozOscillatorState.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/SampleBasedOscillator.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zeq
{

// "ZozuDozOscillator" ("Slice"): plays one loop sample cut into slices. Each slice starts at its
// place in the loop stretched to the playback tempo (the loop's own, "Tempo", or the host's) and
// sounds for its gate, so the loop follows the tempo without time-stretching the audio; a voice can
// follow the host's song position, play one tagged slice, or audition the loop ("Playing").
//
// The Loop is built at load time and shared through the sample with every other slice player of
// the same sample; a stored slicing description ("LoopData", base64) is written only when it
// differs from the one the file carries. Loading takes the sample lock, then the voice lock.
class ZozuDozOscillator : public SampleBasedOscillator, public SlicePlayerControl
{
public:
    ZozuDozOscillator();
    ~ZozuDozOscillator() override;

    // ----- element and oscillator operations ----------------------------------------------------
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    unsigned toParameterId(unsigned id) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    void prepare() override;
    bool isReady() override;
    void triggerState(OscillatorState& state, RenderContext& context) override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override;
    void unloadSample(bool notify) override;
    void loadSample(const String& path) override;
    std::size_t getVoiceArenaBytes() override;
    // Stores the Loop's slicing description with the sample, then writes it.
    bool saveSample(const String& path) override;

    // ----- audition and exports -----------------------------------------------------------------
    // Releases the keygroup's voices and posts a note that plays slice n once.
    void playSlice(std::int32_t n);
    // One loop length at the sample's own rate as a WAV file; false when nothing was written.
    bool exportAudio(const String& path);
    // One note per slice from SliceStart on, note baseKey + slice (notes above 127 are left out).
    bool exportMidi(const String& path, std::int32_t baseKey);

    // SlicePlayerControl: the keygroup's transport events.
    bool isSlicePlaying() const override { return playing.load(std::memory_order_acquire); }
    void setPlayingFlag(bool on) override;
    bool isAutoPlay() const override { return autoPlay.load(std::memory_order_relaxed); }

    // ----- values -------------------------------------------------------------------------------
    VarizoZedavor::Loop* getLoop() const noexcept { return loop.get(); }
    std::shared_ptr<VarizoZedavor::Loop> getSharedLoop() const { return loop; }
    std::int32_t getSyncMode() const noexcept { return syncMode.load(std::memory_order_relaxed); }
    void setSyncMode(std::int32_t mode) noexcept { syncMode.store(mode, std::memory_order_relaxed); }
    float getTempo() const noexcept { return tempo.load(std::memory_order_relaxed); }
    void setTempo(float bpm) noexcept { tempo.store(bpm, std::memory_order_relaxed); }
    void setAutoPlay(bool on) noexcept { autoPlay.store(on, std::memory_order_relaxed); }
    void setPlaying(bool on);
    float getAttack() const noexcept { return attack; }
    void setAttack(float ms);
    float getHold() const noexcept { return hold; }
    void setHold(float seconds);
    float getDecay() const noexcept { return decay; }
    void setDecay(float seconds);
    float getSustain() const noexcept { return sustain; }
    void setSustain(float level);
    bool getEnvelopeEnabled() const noexcept { return envelopeEnabled; }
    void setEnvelopeEnabled(bool on);
    float getSliceExtension() const noexcept { return sliceExtension; }
    void setSliceExtension(float factor);
    float getExtensionTime() const noexcept { return extensionTime; }
    void setExtensionTime(float fraction);
    bool getAutoSliceExtension() const noexcept { return autoSliceExtension; }
    void setAutoSliceExtension(bool on);
    bool getUseSimpleTempoHeuristic() const noexcept { return useSimpleTempoHeuristic; }
    void setUseSimpleTempoHeuristic(bool on) noexcept { useSimpleTempoHeuristic = on; }
    const String& getLoopDataText() const noexcept { return loopDataText; }
    std::int32_t getPreviewKey() const noexcept { return previewKey; }

    static unsigned syncModeId();
    static unsigned sliceStartId();
    static unsigned tempoId();
    static unsigned tempoMultiplicatorId();
    static unsigned fineTempoMultiplicatorId();
    static unsigned playingId();
    static unsigned autoPlayId();
    static unsigned attackId();
    static unsigned holdId();
    static unsigned decayId();
    static unsigned sustainId();
    static unsigned enableEnvelopeId();
    static unsigned sliceExtensionId();
    static unsigned extensionTimeId();
    static unsigned autoSliceExtensionId();

    // The frames a voice renders in one pass of its slice renderers.
    std::uint32_t voiceBlockFrames() const noexcept;

private:
    // Settings and tempo of the Loop into the element, announced.
    void takeLoopValues(bool announce);
    // A private copy of the Loop, taken while no voice renders it.
    std::unique_ptr<VarizoZedavor::Loop> copyLoop();
    void postNote(bool on, std::int32_t key);
    void applyToLoop(void (*write)(VarizoZedavor::LoopRenderSettings&, const ZozuDozOscillator&));

    std::shared_ptr<VarizoZedavor::Loop> loop;
    bool fromAnalysis = false; // loop is a copy of the sample's analysis (not a description of its own)
    std::shared_ptr<VarizoZedavor::Loop> sampleAnalysis;
    std::atomic<std::int32_t> syncMode{2};
    std::atomic<float> tempo{0.0f};
    std::atomic<bool> autoPlay{false};
    std::atomic<bool> playing{false};
    std::int32_t previewKey = 0;
    float attack = 0.0f; // milliseconds
    float hold = 0.0f;
    float decay = 2.0f;
    float sustain = 1.0f;
    bool envelopeEnabled = false;
    float sliceExtension = 1.0f;
    float extensionTime = 0.5f;
    bool autoSliceExtension = false;
    bool useSimpleTempoHeuristic = true;
    String loopDataText;
};

} // namespace zeq
