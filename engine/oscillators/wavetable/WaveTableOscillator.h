#pragma once

#include "engine/oscillators/wavetable/MipMap.h"
#include "engine/oscillators/wavetable/WaveTableOscillatorState.h"
#include "engine/synth/Oscillator.h"
#include "utils/signals/Signal.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <vector>
#include <cstdint>

namespace zeq
{

// "WaveTableOscillator" ("Wavetable"): up to eight detuned unison copies of a wavetable per
// voice, scanning its frames by the wave index, bending their phases with one of ten modes, with
// an optional sine phase modulator and stereo spread. The band-limited table comes from the
// mip-map factory, shared by every oscillator that names the same file; a voice picks a new table
// up at its next render.
class WaveTableOscillator : public Oscillator
{
public:
    static constexpr const char* defaultTablePath = "$Resource/resource/waveforms/Analog Classics/MiniM pure 1.wav";

    explicit WaveTableOscillator(const String& tablePath);
    WaveTableOscillator();
    ~WaveTableOscillator() override;

    // Loads the table at path into a shared mip-map. When none comes of it the previous table
    // stays and the failure is reported ("File Format" for an existing file, else "Sample Not
    // Found"); tableChanged follows either way. Not for the audio thread.
    void loadWavetable(const String& path);
    String getWavetablePath() const;
    // Stores the path only.
    void setWavetablePath(const String& path);
    // The table now lent to the oscillator (empty before a load succeeded); any thread.
    boost::shared_ptr<MipMap> getMipMap() const;

    bool isStereo() const noexcept { return stereo.load(std::memory_order_relaxed); }
    // Under the voice lock: inside a prepared keygroup its voices end and its bus is set again.
    void setStereo(bool on);
    bool isFmEnabled() const noexcept { return fmEnabled.load(std::memory_order_relaxed); }
    void setFmEnabled(bool on) noexcept { fmEnabled.store(on, std::memory_order_relaxed); }

    // The "Random" phase spread's generator, shared by the oscillator's voices.
    std::uint32_t nextRandomSeed() noexcept;
    void setRandomSeed(std::uint32_t seed) noexcept { randomSeed = seed; }

    SignalN<dummy_mutex, WaveTableOscillator*, String&> tableChanged;

    // ----- overrides --------------------------------------------------------------------------
    void writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context) override;
    bool readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version) override;
    unsigned toParameterId(unsigned index) const override;
    unsigned getParameterIdByName(const char* name) const override;
    void prepare() override;
    bool isReady() override;
    unsigned getNumChannels() override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames, float** outputs) override;

    // ----- the FM texts -----------------------------------------------------------------------
    static float quantizeFmRatio(float semitones, int mode);
    String formatFmRatio(float semitones) const;
    static String formatFmRatioFine(float cents);
    String formatFmFreq(float value) const;
    bool parseFmFreq(const String& text, float& value) const;
    int getFmRatioMode() const;
    int getFmFreqMultiplier() const;

    // ----- parameter ids ----------------------------------------------------------------------
    static unsigned wavetablePathId();
    static unsigned startPhaseId();
    static unsigned distortionAmountId();
    static unsigned distortionModeId();
    static unsigned spreadId();
    static unsigned detuneModeId();
    static unsigned waveIndexId();
    static unsigned waveIndexSpreadId();
    static unsigned stereoSpreadId();
    static unsigned stereoSpreadModeId();
    static unsigned numOscsId();
    static unsigned fadeMipMapId();
    static unsigned fadeWaveIndexId();
    static unsigned stereoId();
    static unsigned phaseSpreadId();
    static unsigned enableFmId();
    static unsigned fmDepthId();
    static unsigned fmRatioId();
    static unsigned fmRatioFineId();
    static unsigned fmRatioModeId();
    static unsigned fmFreqId();
    static unsigned fmFixedFreqId();
    static unsigned fmFreqMultiplierId();
    static unsigned aliasingToleranceId();

private:
    void collectTable(XmlSaveContext& context);

    // Published with atomic loads and stores: the audio thread copies it while a load replaces it.
    boost::shared_ptr<MipMap> mipMap;
    // Tables replaced while voices may still hold them: kept here, so that a voice ending never
    // lets go of the last holder on the audio thread, and let go of by a later load or with the
    // oscillator once nothing else holds them. Message thread.
    std::vector<boost::shared_ptr<MipMap>> retiredTables;
    mutable CriticalSection pathLock;
    String wavetablePath;
    std::atomic<bool> stereo{false};
    std::atomic<bool> fmEnabled{false};
    ParameterInfo<float>* waveIndexInfo = nullptr;
    ParameterInfo<float>* distortionAmountInfo = nullptr;
    std::uint32_t randomSeed = 0;
};

} // namespace zeq
