#pragma once

#include "engine/oscillators/sample/OmegaOscillatorState.h"
#include "engine/oscillators/sample/OmegaVoicePool.h"
#include "engine/samples/omega/OmegaEngine.h"
#include "engine/synth/SampleBasedOscillator.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zeq
{

// "OmegaOscillator": plays one sample held in memory at a duration and a pitch of its own. The
// sample is analysed once (periods, voicing, levels, onsets) when it loads, or the analysis stored
// in its file is taken when it was made with the same "SoloMode", "AdaptiveWindowMillis" and
// "TransientSensitivity"; each note then re-plays period-long grains at the stretch S and the
// note's pitch. With "SyncToHost" on and a sample tempo known ("Tempo"), S follows the host tempo.
//
// Engine voices come from a pool made off the audio thread for the current analysis and the
// keygroup's voice count, so a note allocates nothing. An edit that changes the sample's length,
// and any replacement of the analysis, first ends the voices under the voice lock.
class OmegaOscillator : public SampleBasedOscillator
{
public:
    OmegaOscillator();
    ~OmegaOscillator() override;

    // ----- element and oscillator operations ----------------------------------------------------
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    unsigned toParameterId(unsigned id) const override;
    bool isReady() override;
    bool releasesOnNoteOff() override;
    void triggerState(OscillatorState& state, RenderContext& context) override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override;
    void unloadSample(bool notify) override;
    void loadSample(const String& path) override;
    bool saveSample(const String& path) override;
    void prepare() override;

    // The loop and the release choice are followed; the others are not.
    bool followsRelease() const override { return true; }

    // ----- the time-stretch player --------------------------------------------------------------
    // Renders the whole sample at the current stretch and tuning into a new WAV file at path.
    bool renderStretchedSample(const String& path);
    // S from the sample tempo, the host tempo and the voice's two tempo factors.
    float stretchFor(const OmegaOscillatorState& state, float hostTempo) const;
    // A fresh analysis when the three analysis settings differ from the current one's.
    void updateAnalysis();

    bool getSyncToHost() const noexcept { return syncToHost.load(std::memory_order_relaxed); }
    void setSyncToHost(bool on) noexcept { syncToHost.store(on, std::memory_order_relaxed); }
    float getTempo() const noexcept { return tempo.load(std::memory_order_relaxed); }
    void setTempo(float bpm) noexcept { tempo.store(bpm, std::memory_order_relaxed); }
    bool getSoloMode() const noexcept { return soloMode; }
    void setSoloMode(bool on);
    float getAdaptiveWindowMillis() const noexcept { return adaptiveWindowMillis; }
    void setAdaptiveWindowMillis(float ms);
    float getTransientSensitivity() const noexcept { return transientSensitivity; }
    void setTransientSensitivity(float sensitivity);
    bool getLegato() const noexcept { return legato.load(std::memory_order_relaxed); }
    void setLegato(bool on) noexcept { legato.store(on, std::memory_order_relaxed); }

    std::int32_t getLastPosition() const noexcept { return lastPosition.load(std::memory_order_relaxed); }
    std::int32_t getActiveVoiceCount() const noexcept { return activeVoiceCount.load(std::memory_order_relaxed); }
    std::shared_ptr<iZOmega::SampleInfo> getAnalysis() const { return analysis; }
    iZOmega::OmegaEngine* getEngine() const noexcept { return engine.get(); }
    const OmegaVoicePool& getVoicePool() const noexcept { return pool; }

    static unsigned syncToHostId();
    static unsigned tempoId();
    static unsigned tempoMultiplicatorId();
    static unsigned fineTempoMultiplicatorId();
    static unsigned sampleStartId();
    static unsigned soloModeId();
    static unsigned legatoId();
    static unsigned adaptiveWindowMillisId();
    static unsigned transientSensitivityId();

    // For the voice states.
    iZOmega::OmegaVoice* borrowVoice(std::uint64_t& generation) noexcept;
    void giveBackVoice(iZOmega::OmegaVoice* voice, std::uint64_t generation) noexcept;
    void voiceStarted() noexcept;
    void voiceEnded() noexcept;

private:
    struct EngineDeleter
    {
        void operator()(iZOmega::OmegaEngine* e) const noexcept { iZOmega::destroyOmegaEngine(e); }
    };

    void prepareAnalysis(SampleRef& reference);
    // Analysis settings as the element holds them.
    iZOmega::AnalysisSettings currentSettings() const;
    iZOmega::SourceDescription describe(SampleRef& reference) const;
    // Attaches the analysis to the sample and refills the pool; voices are ended.
    void installAnalysis(SampleRef& reference, iZOmega::SampleInfo* record);
    void rebuildPool();
    std::size_t wantedPoolSize() const;
    void onSampleModified(SampleRef* reference, Sample::SampleModification modification) override;
    void clampOptions(std::uint32_t frames);

    std::unique_ptr<iZOmega::OmegaEngine, EngineDeleter> engine;
    std::shared_ptr<iZOmega::SampleInfo> analysis;
    std::atomic<bool> syncToHost{true};
    std::atomic<float> tempo{0.0f};
    bool soloMode = false;
    float adaptiveWindowMillis = 37.1f;
    float transientSensitivity = 1.0f;
    std::atomic<bool> legato{false};
    std::atomic<std::int32_t> lastPosition{0};
    std::atomic<std::int32_t> activeVoiceCount{0};
    OmegaVoicePool pool;
};

} // namespace zeq
