#pragma once

#include "engine/oscillators/synthesis/DrumOscillatorState.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/synth/Oscillator.h"
#include "utils/files/Path.h"

namespace zeq
{

// "DrumOscillator": electronic drum sounds, one voice per note (DrumOscillatorState). It plays
// one-shot: its envelopes run to their end whatever the note release, and it ends the voice
// itself once they are over. Every channel of its bus carries the same signal.
class DrumOscillator : public Oscillator
{
public:
    DrumOscillator();
    ~DrumOscillator() override;

    unsigned toParameterId(unsigned id) const override;
    void writeAttributes(tinyxml2::XMLElement& node, int& version) override;
    bool readAttributes(tinyxml2::XMLElement& node, int version) override;
    bool endsVoiceItself() override;
    void setPitch(OscillatorState& state, RenderContext& context, float pitch) override;
    unsigned render(RenderContext& context, OscillatorState& state, unsigned frames,
                    float** outputs) override;

    // A drum patch text file: a first line that is skipped, then "key=value" lines. False, with
    // nothing changed, when the file cannot be opened.
    bool loadPatchFile(const Path& path);
    // One setting of a patch file; unknown keys and keywords change nothing, numbers are held to
    // the parameter's range.
    void applyPatchSetting(const String& key, const String& value);
    // A float read from the start of the text (after white space, like a stream extraction): the
    // fallback for an empty text, 0 for one that holds no number.
    static float parseNumber(const String& text, float fallback);

    // Value texts.
    static String frequencyToText(float hz);
    static bool textToFrequency(const String& text, float& hz);
    static String mixToText(float mix);
    static String semitonesToText(float semitones);
    static String pitchModRateToText(int pitchModType, float rate);
    static String waveformName(int value);
    static String pitchModTypeName(int value);
    static String noiseFilterModeName(int value);
    static String noiseEnvTypeName(int value);

    static unsigned mixId();
    static unsigned eqFreqId();
    static unsigned eqGainId();
    static unsigned volumeId();
    static unsigned distortionId();
    static unsigned waveformId();
    static unsigned oscFreqId();
    static unsigned pitchModTypeId();
    static unsigned pitchModAmountId();
    static unsigned pitchModRateId();
    static unsigned oscAttackId();
    static unsigned oscDecayId();
    static unsigned noiseFilterModeId();
    static unsigned noiseFilterFreqId();
    static unsigned noiseFilterQId();
    static unsigned noiseEnvTypeId();
    static unsigned noiseAttackId();
    static unsigned noiseDecayId();
    static unsigned oscVelSensId();
    static unsigned noiseVelSensId();
    static unsigned modVelSensId();
};

// The editor and host position of PitchModRate, by the element's PitchModType: the sweep time
// for the exponential sweep (0.05 ms to 10 s, 1 s at the middle), 0 to 2000 Hz for the sine
// (100 Hz at the middle), 0 to 20000 Hz for the noise (1000 Hz at the middle).
class PitchModRateUIMapper : public ParameterMapper
{
public:
    PitchModRateUIMapper() noexcept;

    void mapArray(const ParameterOwner* element, float* values, int count) const override;
    void map(const ParameterOwner* element, float& value) const override;
    void unmap(const ParameterOwner* element, float& value) const override;

private:
    CurveMapper decayTime;
    CurveMapper sineRate;
    CurveMapper noiseRate;
};

} // namespace zeq
