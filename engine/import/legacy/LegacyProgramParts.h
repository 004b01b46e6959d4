#pragma once

#include "utils/files/Path.h"
#include "utils/text/String.h"

#include <cstdint>
#include <optional>

namespace zeq
{

class Element;
class ElementLoadListener;
class Keygroup;
class ProcessingElement;
class Program;
struct EnvelopeInfo;
struct LfoInfo;
struct ZEQ1EnvelopeInfo;
struct ZEQ1LfoInfo;

// The pieces that the legacy preset and multi builders share.

// A legacy LFO waveform number to the LFO's WaveFormType.
int legacyLfoWaveform(int32_t waveform);
// The curve of the filter-envelope amount: x limited to [low, high] and raised to the power that
// maps the skew point onto one half.
float legacySkewCurve(float x, float skew, float low, float high);
// Ratio per unit of key tracking: five octaves over the 20 Hz to 20 kHz span.
float legacyKeyFollowFactor();

// The values of a legacy LFO record.
struct LegacyLfoValues
{
    int32_t waveform = 0;
    float rate = 0, delay = 0, depth = 0;
    int32_t mode = 0;
};

// The LFO values of a preset or multi record.
LegacyLfoValues legacyLfoValues(const LfoInfo& lfo);
LegacyLfoValues legacyLfoValues(const ZEQ1LfoInfo& lfo);

// Adds source to owner when it is a control signal source; deletes it otherwise.
void addLegacySource(ProcessingElement& owner, ProcessingElement* source);

// Tells the listener of a converted effect and adds it to the program's inserts; deletes it when it
// is no processing element. Nothing for null.
void addLegacyInsertEffect(Program& program, Element* effect, ElementLoadListener* listener);

// A new LFO named name from a legacy record (told to the listener before its values are set);
// retrigger overrides the mode's retrigger bit when given. Null when LFOs are not registered.
ProcessingElement* buildLegacyLfo(const String& name, const LegacyLfoValues& values,
                                  std::optional<bool> retrigger, ElementLoadListener* listener);

// The values of a legacy envelope record; hold time and decay velocity only where the format has
// them.
struct LegacyEnvelopeValues
{
    float attackTime = 0, decayTime = 0, sustainLevel = 0, releaseTime = 0;
    std::optional<float> holdTime;
    float velocityToAttack = 0;
    std::optional<float> velocityToDecay;
    float velocityAmount = 0;
};

// The envelope values of a preset record (with hold time and decay velocity) or a multi record.
LegacyEnvelopeValues legacyEnvelopeValues(const EnvelopeInfo& envelope);
LegacyEnvelopeValues legacyEnvelopeValues(const ZEQ1EnvelopeInfo& envelope);

// The keygroup's three envelopes ("Amp. Env", "Pitch Env", "Filter Env") with their velocity
// connections, and the keygroup's "AmpEnvMod" gain connection.
void addLegacyEnvelopes(Keygroup& keygroup, const LegacyEnvelopeValues& amp, const LegacyEnvelopeValues& pitch,
                        const LegacyEnvelopeValues& filter, bool noVelocity, ElementLoadListener* listener);

// The keygroup filter of a legacy filter type (1 Moog, 2 IIR LFO, 3 low-pass, 4 high-pass, 5 notch,
// 6 band-pass, 7 and 8 the comb filters), named "Filter", with its Q and Freq set; null for any
// other type or a type this build does not register.
ProcessingElement* makeLegacyFilter(int32_t filterType, float q, float freq, ElementLoadListener* listener);
// The filter's envelope and key-follow connections.
void addLegacyFilterConnections(Element& filter, float filterEnvAmount, float keyTracking);

// The path in which the bank keeps the samples of a preset: from the preset file's host path up to
// the bank folder (extension ".Tlb"), then "Presets", the reference's folder and the name part.
Path legacyPresetSamplePath(const Path& programPath, const Path& referencePath, const String& namePart);

// Sample names inside banks cannot hold path or wildcard characters; the bank spells them out.
String escapeLegacySampleName(const String& name);

// Applies the sample to the keygroup's oscillator (path, base note) and names the keygroup after
// the sample file.
void loadLegacySample(Keygroup& keygroup, Element& oscillator, const Path& samplePath, int rootKey);

} // namespace zeq
