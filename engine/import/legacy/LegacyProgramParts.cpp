/*
 * Holds the building steps that the preset and multi importers share: value curves, LFOs,
 * envelopes, filters and sample loading. Where the two formats have different record types, their
 * fields are first copied into a common value struct, so the construction code exists once.
 * Functions that create an element return null if its type does not fit, after deleting it.
 * Functions that add one take ownership and either pass it to its new parent or delete it.
 */
#include "engine/import/legacy/LegacyProgramParts.h"

#include "engine/elements/Element.h"
#include "engine/envelopes/DAHDSR.h"
#include "engine/import/ProgramBuilding.h"
#include "engine/import/legacy/LegacyBankRecords.h"
#include "engine/import/legacy/LegacyEffectConversion.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Oscillator.h"
#include "engine/synth/Program.h"
#include "engine/synth/SampleBasedOscillator.h"

#include <algorithm>
#include <cmath>

namespace zeq
{

// Numbers 1 to 6 are reordered one to one onto 1 to 6; 0 and unknown numbers give 0.
int legacyLfoWaveform(int32_t waveform)
{
    switch (waveform)
    {
    case 1:
        return 2;
    case 2:
        return 6;
    case 3:
        return 1;
    case 4:
        return 3;
    case 5:
        return 4;
    case 6:
        return 5;
    default:
        return 0;
    }
}

// Maps low..high onto 0..1 along a power curve. The exponent k is chosen so that (1 - skew) / 2
// raised to k is one half: skew 0 gives k = 1, a straight line, and skew 0.98 gives k of about
// 0.15. The skew must lie strictly between -1 and 1, and high must be above low.
float legacySkewCurve(float x, float skew, float low, float high)
{
    const float k = -std::log(2.0f) / std::log((1.0f - skew) * 0.5f);
    float f = x;
    if (std::isnan(f) || f < low)
        f = low;
    else if (f > high)
        f = high;
    // One-sided range: the position within the range is raised to k. For 0..1 and skew 0.98, an
    // input of 0.01 gives 0.5, while 0 and 1 stay put.
    if (high != -low)
        return std::pow(f - low, k) * std::pow(high - low, -k);
    // A range symmetric about zero is bent separately on each side, so 0 lands on 0.5. For -1..1
    // and skew 0, 0.5 gives 0.75 and -0.5 gives 0.25.
    if (f >= 0.0f)
        return (std::pow(f, k) * std::pow(high, -k) + 1.0f) * 0.5f;
    // The sign is removed first, because pow of a negative base with a fractional exponent is NaN.
    return (1.0f - std::pow(-f, k) * std::pow(-low, -k)) * 0.5f;
}

// The two logarithms differ by log2(1000), about 9.97, so the factor is about 0.502.
float legacyKeyFollowFactor()
{
    return 5.0f / (std::log2(20000.0f) - std::log2(20.0f));
}

// The values are positional and must follow the order that LegacyLfoValues declares.
LegacyLfoValues legacyLfoValues(const LfoInfo& l)
{
    return {l.waveform, l.rate, l.delay, l.depth, l.mode};
}

LegacyLfoValues legacyLfoValues(const ZEQ1LfoInfo& l)
{
    return {l.waveform, l.rate, l.delay, l.depth, l.mode};
}

// Takes ownership of source. Null is harmless: the cast gives null and deleting null does nothing.
void addLegacySource(ProcessingElement& owner, ProcessingElement* source)
{
    if (auto* s = dynamic_cast<ControlSignalSource*>(source))
        owner.addControlSignalSource(s);
    else
        delete source;
}

void addLegacyInsertEffect(Program& program, Element* effect, ElementLoadListener* listener)
{
    if (effect == nullptr)
        return;
    notifyCreated(listener, *effect);
    if (auto* insert = dynamic_cast<ProcessingElement*>(effect))
        program.addInsertEffect(insert);
    else
        delete effect;
}

// Modes 1 and 3 sync to the host, 2 and 3 restart; other modes do neither. A given retrigger value
// overrides the restart part but leaves the sync part to the mode.
ProcessingElement* buildLegacyLfo(const String& name, const LegacyLfoValues& v, std::optional<bool> retrigger,
                                  ElementLoadListener* listener)
{
    Element* created = createByKey("LFO", listener);
    auto* lfo = dynamic_cast<ProcessingElement*>(created);
    // Covers a failed creation and an element of the wrong type alike, since deleting null has no
    // effect.
    if (lfo == nullptr)
    {
        delete created;
        return nullptr;
    }
    lfo->setName(name);
    const bool synced = v.mode == 1 || v.mode == 3;
    const bool restart = retrigger.value_or(v.mode == 2 || v.mode == 3);
    setIntByName(*lfo, "WaveFormType", legacyLfoWaveform(v.waveform));
    setIntByName(*lfo, "Retrigger", restart ? 1 : 0);
    setFloatByName(*lfo, "Depth", v.depth);
    // The switch first: turning it converts the rate already set between hertz and beats.
    setBoolByName(*lfo, "SyncToHost", synced);
    // A synced rate is an index: 11 becomes 1 beat. Otherwise the rate is written unchanged.
    setFloatByName(*lfo, "Freq", synced ? legacySyncIndexToBeats(v.rate) : v.rate);
    setFloatByName(*lfo, "DelayTime", v.delay < 0.0f ? 0.0f : v.delay);
    return lfo;
}

namespace
{

// velocityAmount is a separate argument so callers can suppress it; the amount inside v is not
// read here.
void setEnvelope(DAHDSR& env, const LegacyEnvelopeValues& v, float velocityAmount, bool limitRelease)
{
    setFloatByName(env, "VelocityAmount", velocityAmount);
    setFloatByName(env, "AttackTime", v.attackTime);
    // The optional hold time is empty for multi records, and the envelope then keeps the value it
    // was created with.
    if (v.holdTime)
        setFloatByName(env, "HoldTime", *v.holdTime);
    setFloatByName(env, "DecayTime", v.decayTime);
    setFloatByName(env, "SustainLevel", v.sustainLevel);
    // Written as "not greater" so that NaN also ends at the 0.005 floor. A release of 0.002
    // becomes 0.005 with the limit on and stays 0.002 with it off.
    setFloatByName(env, "ReleaseTime", limitRelease && !(v.releaseTime > 0.005f) ? 0.005f : v.releaseTime);
    // The stored amount is negated, so 0.3 connects velocity with ratio -0.3; zero makes no
    // connection.
    if (v.velocityToAttack != 0.0f)
        connectByName(env, String(""), "AttackTime", "@VoiceParam Velocity", -v.velocityToAttack);
    if (v.velocityToDecay && *v.velocityToDecay != 0.0f)
        connectByName(env, String(""), "DecayTime", "@VoiceParam Velocity", -*v.velocityToDecay);
}

// The fields both records hold.
template <class Record> LegacyEnvelopeValues sharedEnvelopeValues(const Record& e)
{
    // Leaves holdTime and velocityToDecay empty; only the EnvelopeInfo overload fills them in
    // afterwards.
    LegacyEnvelopeValues v;
    v.attackTime = e.attackTime;
    v.decayTime = e.decayTime;
    v.sustainLevel = e.sustainLevel;
    v.releaseTime = e.releaseTime;
    v.velocityToAttack = e.velocityToAttack;
    v.velocityAmount = e.velocityAmount;
    return v;
}

} // namespace

LegacyEnvelopeValues legacyEnvelopeValues(const EnvelopeInfo& e)
{
    LegacyEnvelopeValues v = sharedEnvelopeValues(e);
    v.holdTime = e.holdTime;
    v.velocityToDecay = e.velocityToDecay;
    return v;
}

LegacyEnvelopeValues legacyEnvelopeValues(const ZEQ1EnvelopeInfo& e)
{
    return sharedEnvelopeValues(e);
}

// The three names must match the paths used elsewhere, such as "$Keygroup/Filter Env", or those
// links lose their source. noVelocity zeroes the velocity amount of the amp and filter envelopes;
// the pitch envelope always gets 0. Only the amp envelope is connected here.
void addLegacyEnvelopes(Keygroup& keygroup, const LegacyEnvelopeValues& amp, const LegacyEnvelopeValues& pitch,
                        const LegacyEnvelopeValues& filter, bool noVelocity, ElementLoadListener* listener)
{
    DAHDSR* ampEnv = DAHDSR::createDefault("Amp. Env");
    notifyCreated(listener, *ampEnv);
    keygroup.addControlSignalSource(ampEnv);
    setEnvelope(*ampEnv, amp, noVelocity ? 0.0f : amp.velocityAmount, true);
    connectByName(keygroup, "AmpEnvMod", "Gain", "Amp. Env", 1.0f);

    auto* pitchEnv = new DAHDSR("Pitch Env");
    notifyCreated(listener, *pitchEnv);
    keygroup.addControlSignalSource(pitchEnv);
    pitchEnv->setSustainHold(false);
    setEnvelope(*pitchEnv, pitch, 0.0f, false);

    auto* filterEnv = new DAHDSR("Filter Env");
    notifyCreated(listener, *filterEnv);
    keygroup.addControlSignalSource(filterEnv);
    setEnvelope(*filterEnv, filter, noVelocity ? 0.0f : filter.velocityAmount, false);
}

ProcessingElement* makeLegacyFilter(int32_t filterType, float q, float freq, ElementLoadListener* listener)
{
    const char* key = nullptr;
    // -1 means the element's Mode is not written. Types 3 to 6 share one element class and differ
    // only in mode: 1, 0, 3 and 2.
    int mode = -1;
    switch (filterType)
    {
    case 1:
        key = "MoogFilter";
        break;
    case 2:
        key = "IIRLFOFilter";
        break;
    case 3:
        key = "BiquadFilter";
        mode = 1;
        break;
    case 4:
        key = "BiquadFilter";
        mode = 0;
        break;
    case 5:
        key = "BiquadFilter";
        mode = 3;
        break;
    case 6:
        key = "BiquadFilter";
        mode = 2;
        break;
    case 7:
        key = "PlusCombFilter";
        break;
    case 8:
        key = "MinusCombFilter";
        break;
    default:
        return nullptr;
    }
    Element* created = createByKey(key, listener);
    auto* filter = dynamic_cast<ProcessingElement*>(created);
    if (filter == nullptr)
    {
        delete created;
        return nullptr;
    }
    filter->setName("Filter");
    setFloatByName(*filter, "Q", q);
    setFloatByName(*filter, "Freq", freq);
    if (mode >= 0)
        setIntByName(*filter, "Mode", mode);
    return filter;
}

// The envelope amount goes through the skew curve, so 0.01 already gives a ratio of 0.5. That
// connection is made even for amount 0, while key tracking of 0 makes none; a tracking of 1 gives
// about 0.502.
void addLegacyFilterConnections(Element& filter, float filterEnvAmount, float keyTracking)
{
    connectByName(filter, "FilterFreqEnv", "Freq", "$Keygroup/Filter Env",
                  legacySkewCurve(filterEnvAmount, 0.98f, 0.0f, 1.0f));
    if (keyTracking != 0.0f)
        connectByName(filter, "FilterFreqKeyFollow", "Freq", "@VoiceParam LinearKeyFollow",
                      legacyKeyFollowFactor() * keyTracking);
}

Path legacyPresetSamplePath(const Path& programPath, const Path& referencePath, const String& namePart)
{
    // Volumes inside volumes: follow them out to the file the host sees.
    Path current = programPath;
    // Stops when there is no further host path or it repeats; the limit of eight also ends a cycle
    // of paths.
    for (int i = 0; i < 8; ++i)
    {
        const Path host = current.toHostPath();
        if (host.isEmpty() || host == current)
            break;
        current = host;
    }
    // Climbs to the nearest enclosing path whose extension starts with ".Tlb". If there is none,
    // the climb ends at the topmost path and Presets is looked for there. For X.Tlb/Sub/P, folder
    // Strings and name a.wav, the result is X.Tlb/Presets/Strings/a.wav.
    while (!current.extension().startsWith(".Tlb", false))
    {
        const Path up = current.parent();
        if (up.isEmpty() || up == current)
            break;
        current = up;
    }
    Path result = current.child("Presets");
    const Path folder = referencePath.parent();
    if (!folder.isEmpty())
        result.appendComponent(folder);
    // The folder is made canonical before the name is joined, so a name part such as
    // "*a.wav*b.wav" is not run through that step.
    result.canonical(true);
    result.appendComponent(Path(namePart));
    return result;
}

// Replaces characters with special meaning in paths by words: "A/B?" becomes "AslashBquestion".
// Different names can end up equal, since "a*" and "astar" both give "astar".
String escapeLegacySampleName(const String& name)
{
    return name.replace("/", "slash").replace("\\", "antislash").replace("*", "star").replace("?", "question");
}

// The two casts are independent: an oscillator that plays no samples still gets its base note. The
// display name is set in every case, whether or not a sample was loaded.
void loadLegacySample(Keygroup& keygroup, Element& oscillator, const Path& samplePath, int rootKey)
{
    if (auto* player = dynamic_cast<SampleBasedOscillator*>(&oscillator))
        player->loadSample(samplePath);
    if (auto* osc = dynamic_cast<Oscillator*>(&oscillator))
        osc->setBaseNote(rootKey);
    setStringByName(keygroup, "DisplayName", samplePath.fileName());
}

} // namespace zeq
