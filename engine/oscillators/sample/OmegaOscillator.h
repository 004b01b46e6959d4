#pragma once

#include "engine/oscillators/sample/OmegaOscillatorState.h"
#include "engine/oscillators/sample/OmegaVoicePool.h"
#include "engine/samples/omega/OmegaEngine.h"
#include "engine/synth/SampleBasedOscillator.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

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
// and a new sample, first end the voices under the voice lock. A change of an analysis setting
// ends none: the new analysis and its pool are made off the audio thread (a change applied on
// that thread is handed to the message thread) and swapped in under the voice lock; sounding
// notes play on with the analysis they began with, new notes take the new one.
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
    // A fresh analysis when the three analysis settings differ from the current one's. Not on the
    // audio thread.
    void updateAnalysis();

    bool getSyncToHost() const noexcept { return syncToHost.load(std::memory_order_relaxed); }
    void setSyncToHost(bool on) noexcept { syncToHost.store(on, std::memory_order_relaxed); }
    float getTempo() const noexcept { return tempo.load(std::memory_order_relaxed); }
    void setTempo(float bpm) noexcept { tempo.store(bpm, std::memory_order_relaxed); }
    bool getSoloMode() const noexcept { return soloMode.load(std::memory_order_relaxed); }
    void setSoloMode(bool on);
    float getAdaptiveWindowMillis() const noexcept { return adaptiveWindowMillis.load(std::memory_order_relaxed); }
    void setAdaptiveWindowMillis(float ms);
    float getTransientSensitivity() const noexcept { return transientSensitivity.load(std::memory_order_relaxed); }
    void setTransientSensitivity(float sensitivity);
    bool getLegato() const noexcept { return legato.load(std::memory_order_relaxed); }
    void setLegato(bool on) noexcept { legato.store(on, std::memory_order_relaxed); }

    std::int32_t getLastPosition() const noexcept { return lastPosition.load(std::memory_order_relaxed); }
    std::int32_t getActiveVoiceCount() const noexcept { return activeVoiceCount.load(std::memory_order_relaxed); }
    std::shared_ptr<iZOmega::SampleInfo> getAnalysis() const { return analysis; }
    iZOmega::OmegaEngine* getEngine() const noexcept { return engine.get(); }
    const OmegaVoicePool& getVoicePool() const noexcept { return *pool; }
    // Analyses replaced while notes still played them, kept until those notes give their voices back.
    std::size_t getRetiredCount() const;

    static unsigned syncToHostId();
    static unsigned tempoId();
    static unsigned tempoMultiplicatorId();
    static unsigned fineTempoMultiplicatorId();
    static unsigned sampleStartId();
    static unsigned soloModeId();
    static unsigned legatoId();
    static unsigned adaptiveWindowMillisId();
    static unsigned transientSensitivityId();

    // For the voice states: a voice of the current pool, with the analysis it plays.
    iZOmega::OmegaVoice* borrowVoice(std::uint64_t& generation, const iZOmega::SampleInfo*& record) noexcept;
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
    // A change of an analysis setting: analysed here, or on the message thread when made on the
    // audio thread.
    void analysisSettingChanged();
    void onNotice(const Element& element, unsigned id);
    // Under the voice lock, with the voices ended: the replaced analyses go.
    void dropRetired();
    std::shared_ptr<iZOmega::SampleInfo> share(iZOmega::SampleInfo* record);
    std::size_t wantedPoolSize() const;
    void onSampleModified(SampleRef* reference, Sample::SampleModification modification) override;
    void clampOptions(std::uint32_t frames);

    std::unique_ptr<iZOmega::OmegaEngine, EngineDeleter> engine;
    std::shared_ptr<iZOmega::SampleInfo> analysis;
    std::atomic<bool> syncToHost{true};
    std::atomic<float> tempo{0.0f};
    std::atomic<bool> soloMode{false};
    std::atomic<float> adaptiveWindowMillis{37.1f};
    std::atomic<float> transientSensitivity{1.0f};
    std::atomic<bool> analysisPosted{false};
    std::atomic<bool> legato{false};
    std::atomic<std::int32_t> lastPosition{0};
    std::atomic<std::int32_t> activeVoiceCount{0};
    std::unique_ptr<OmegaVoicePool> pool = std::make_unique<OmegaVoicePool>();
    struct Retired
    {
        std::shared_ptr<iZOmega::SampleInfo> analysis;
        std::unique_ptr<OmegaVoicePool> pool;
    };
    // Changed under the voice lock only, and read under it.
    std::vector<Retired> retired;
    // One thread at a time replaces the engine, the analysis or the pool.
    std::recursive_mutex building;
};

} // namespace zeq
