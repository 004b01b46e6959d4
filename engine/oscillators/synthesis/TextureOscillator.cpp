/*
 * Plays two sample slots per voice as one layered texture: each slot is streamed, panned and
 * levelled, their mix is filtered per channel, and a stereo result gets a width stage. Parameter
 * ids come from one table filled at registration, and the constructor binds them to fields of the
 * voice state, with follow-ups that flag the filters for redesign. A trigger picks each slot's
 * start frame and direction and restarts its stream, and render then reads on from there. The
 * element holds what voices share: the slots, the random seed, the count of active voices, the
 * legato positions and the positions published for the newest voice.
 */
#include "engine/oscillators/synthesis/TextureOscillator.h"

#include "engine/containers/BusMixer.h"
#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/events/MidiNames.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/elements/StateRestart.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "engine/samples/SampleStream.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/VoiceContext.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/startup/LoadSteps.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <typeinfo>

namespace zeq
{

namespace
{

constexpr double pi = 3.14159265358979323846;

// Holds the ids the registry hands out. Two-element arrays are indexed by slot. The sample path
// ids stay out of the generic list, because the constructor passes them to the base class
// separately.
struct TextureTable
{
    unsigned samplePath[2] = {};
    unsigned width = 0;
    unsigned pitch[2] = {};
    unsigned gain[2] = {};
    unsigned pan[2] = {};
    unsigned mix = 0;
    unsigned sampleStart = 0;
    unsigned randomStartDepth = 0;
    unsigned legato = 0;
    unsigned lowpass = 0;
    unsigned highpass = 0;
    unsigned playbackMode[2] = {};
    unsigned bpOnOff = 0;
    unsigned bandpass = 0;
    unsigned bandwidth = 0;
    unsigned peakOnOff = 0;
    unsigned peakFreq = 0;
    unsigned peakGain = 0;
    unsigned peakQ = 0;
    unsigned generic[22] = {};
};

// Constant initialisation puts the zeros in place before any dynamic initialiser runs, so a
// registration made during start-up cannot be wiped out afterwards.
constinit TextureTable textureParameters;

// Registers the tables before handing out the ids, so a caller in another static initialiser does
// not read zeros. It runs on each id lookup, so registration has to tolerate repeated calls.
const TextureTable& textureTable()
{
    registerParameterTables();
    return textureParameters;
}

using Mapper = boost::shared_ptr<ParameterMapper>;

ParameterDescription<float> floatParameter(const char* name, float defaultValue, float lo, float hi,
                                           ParameterUnit unit, Mapper mapper = {})
{
    return ParameterDescription<float>(String(name), defaultValue, ParameterRange<float>{lo, hi}, unit, 0,
                                       std::move(mapper));
}

// Both bounds must be above zero for a logarithmic scale, which is why the frequency ranges start
// at 10 or 20 Hz and the peak's Q at 0.1.
Mapper logOver(float lo, float hi)
{
    return Mapper(new LogMapper(ParameterRange<float>{lo, hi}, 0.0));
}

void frequencyTexts(ParameterDescription<float>& d)
{
    d.formatter = [](const ParameterOwner*, float v) { return frequencyToText(v); };
    d.parser = [](const ParameterOwner*, const String& text, float& v) { return textToFrequency(text, v); };
}

void registerTextureTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // Written directly and not through textureTable(), which would call the registration again
    // from inside itself.
    TextureTable& t = textureParameters;
    for (int slot = 0; slot < 2; ++slot)
    {
        ParameterDescription<String> path(String(slot == 0 ? "SamplePath" : "SamplePath2"), sharedTexts().unset,
                                          false, true);
        // The path belongs to the element and is saved with it. The mask clears the modulation and
        // computed bits whatever the description set by default.
        path.flags = static_cast<std::uint8_t>((path.flags | ElementLevel | Saved) & ~(Modulable | Computed));
        t.samplePath[slot] = r.registerString(path);
    }
    t.width = r.registerFloat(floatParameter("Width", 1.0f, 0.0f, 2.0f, NormalizedPercent));
    t.pitch[0] = r.registerFloat(floatParameter("Pitch1", 0.0f, -24.0f, 24.0f, NoUnit));
    t.pitch[1] = r.registerFloat(floatParameter("Pitch2", 0.0f, -24.0f, 24.0f, NoUnit));
    t.gain[0] = r.registerFloat(floatParameter("Gain1", 0.0f, -12.0f, 12.0f, Decibels));
    t.gain[1] = r.registerFloat(floatParameter("Gain2", 0.0f, -12.0f, 12.0f, Decibels));
    t.pan[0] = r.registerFloat(floatParameter("Pan1", 0.0f, -1.0f, 1.0f, Pan));
    t.pan[1] = r.registerFloat(floatParameter("Pan2", 0.0f, -1.0f, 1.0f, Pan));
    t.mix = r.registerFloat(floatParameter("Mix", 0.5f, 0.0f, 1.0f, NormalizedPercent));
    ParameterDescription<float> start = floatParameter("SampleStart", 0.0f, 0.0f, 1.0f, NormalizedPercent);
    start.displayName = String("Sample Start");
    t.sampleStart = r.registerFloat(start);
    ParameterDescription<float> depth = floatParameter("RandomStartDepth", 0.0f, 0.0f, 1.0f, NormalizedPercent);
    depth.displayName = String("Random Start Depth");
    t.randomStartDepth = r.registerFloat(depth);
    ParameterDescription<bool> legato(String("Legato"), false, false, true);
    t.legato = r.registerBool(legato);
    // The defaults leave both one-pole filters at their widest: the lowpass sits at the top of its
    // range and the highpass at the bottom.
    t.lowpass = r.registerFloat(floatParameter("Lowpass", 22000.0f, 10.0f, 22000.0f, Hertz, logOver(10.0f, 22000.0f)));
    t.highpass = r.registerFloat(floatParameter("Highpass", 10.0f, 10.0f, 22000.0f, Hertz, logOver(10.0f, 22000.0f)));
    for (int slot = 0; slot < 2; ++slot)
    {
        // The position of a name is the mode number: 0 and 1 run forward, 2 and 3 backward, and
        // the odd ones loop. texturePlaybackOptions(), trigger() and playbackModeName() rely on
        // the same numbering, so a change here has to be made there too. The default, 1, is the
        // forward loop.
        ParameterDescription<int> mode =
            namedValuesDescription(slot == 0 ? "PlaybackMode1" : "PlaybackMode2", 1,
                                   {"Forward", "Forward Looped", "Backward", "Backward Looped"});
        t.playbackMode[slot] = r.registerInt(mode);
    }
    ParameterDescription<bool> bp(String("BPOnOff"), false);
    bp.displayName = String("BP On/Off");
    t.bpOnOff = r.registerBool(bp);
    ParameterDescription<float> bandpass =
        floatParameter("Bandpass", 1000.0f, 20.0f, 20000.0f, Hertz, logOver(20.0f, 20000.0f));
    frequencyTexts(bandpass);
    t.bandpass = r.registerFloat(bandpass);
    t.bandwidth = r.registerFloat(floatParameter("Bandwidth", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    ParameterDescription<bool> peakOn(String("PeakOnOff"), false);
    peakOn.displayName = String("Peak On/Off");
    t.peakOnOff = r.registerBool(peakOn);
    ParameterDescription<float> peakFreq =
        floatParameter("PeakFreq", 1000.0f, 20.0f, 20000.0f, Hertz, logOver(20.0f, 20000.0f));
    peakFreq.displayName = String("Peak Freq");
    frequencyTexts(peakFreq);
    t.peakFreq = r.registerFloat(peakFreq);
    ParameterDescription<float> peakGain = floatParameter("PeakGain", 0.0f, -20.0f, 20.0f, Decibels);
    peakGain.displayName = String("Peak Gain");
    t.peakGain = r.registerFloat(peakGain);
    ParameterDescription<float> peakQ = floatParameter("PeakQ", 1.0f, 0.1f, 10.0f, NoUnit, logOver(0.1f, 10.0f));
    peakQ.displayName = String("Peak Q");
    t.peakQ = r.registerFloat(peakQ);

    // The array length is written out here and in the table. One entry too many fails to compile,
    // but one too few leaves a trailing id of 0 without a warning.
    const unsigned order[22] = {t.sampleStart, t.randomStartDepth, t.legato,   t.highpass,     t.lowpass,
                                t.bpOnOff,     t.bandpass,         t.bandwidth, t.peakOnOff,   t.peakFreq,
                                t.peakGain,    t.peakQ,            t.mix,       t.width,       t.playbackMode[0],
                                t.playbackMode[1], t.gain[0],      t.gain[1],   t.pan[0],      t.pan[1],
                                t.pitch[0],    t.pitch[1]};
    std::copy(std::begin(order), std::end(order), t.generic);
}

using S = TextureOscillatorState;

// The setters' follow-ups on a voice state: the filters are redesigned when one in use changes.
void noFollowUp(S&) {}
// Used for the cutoffs, which are in use in each block, and for the two on/off switches, so that a
// section just switched on gets coefficients from the current settings.
void markFilter(S& s)
{
    s.filterDirty = true;
}
// A change while the band-pass is off needs no redesign: switching it on goes through
// markFilter(), and the redesign then reads the latest frequency and bandwidth.
void markBandPass(S& s)
{
    if (s.bandPassOn)
        s.filterDirty = true;
}
void markPeak(S& s)
{
    if (s.peakOn)
        s.filterDirty = true;
}

// Binds one element of a two-slot array field. Field, slot and follow-up are template arguments,
// so the lambdas capture nothing and convert to plain function pointers, and the context pointer
// can stay null. The casts are unchecked: the state passed in must be a TextureOscillatorState.
template <typename V, auto field, int slot, auto after = &noFollowUp>
ParameterInfo<V>* bindSlot(ParameterOwner& o, unsigned id)
{
    return new ParameterInfo<V>(
        o, id, ParameterGetter<V>(nullptr, +[](void*, const ElementState& s) -> V
                                  { return static_cast<V>((static_cast<const S&>(s).*field)[slot]); }),
        ParameterSetter<V>(nullptr, +[](void*, ElementState& s, V v)
                           {
                               auto& state = static_cast<S&>(s);
                               (state.*field)[slot] = v;
                               // Runs after the store, because the follow-ups work from the new
                               // value in the state.
                               after(state);
                           }));
}

// Legato is a property of the element and not of a voice, so the context pointer carries the
// oscillator itself, as passed by the constructor.
bool getLegatoOf(void* c, const ParameterOwner&)
{
    return static_cast<TextureOscillator*>(c)->isLegato();
}
void setLegatoOf(void* c, bool v)
{
    static_cast<TextureOscillator*>(c)->setLegato(v);
}

// Designs the peak from a linear gain, a centre in cycles per sample and a Q. With f = 0.1 and Q =
// 2, w0 is 0.628 and the bandwidth dw is w0 / Q = 0.314 radians per sample.
BiquadCoeffs peakSection(float gain, double f, double q)
{
    // At unity gain the peak, the reference and the band-edge gain would all be 1, which leaves no
    // peak to design.
    if (gain == 1.0f)
        return {};
    const double g = gain;
    // The gain at the band edges. Above a gain of 2 it is g / sqrt(2), 3 dB under the peak: 10
    // gives 7.07. Below that, 3 dB under the peak would come too near to or below unity, so the
    // geometric mean sqrt(g) takes over: a cut to 0.1 gives 0.316. The two meet at g = 2.
    const double gb = std::sqrt(std::max(g * g / 2.0, g));
    const double w0 = 2.0 * pi * f;
    // A bandwidth of 2 asinh(1/(2Q)) / ln 2 octaves spans w0 / Q.
    const double dw = w0 * 2.0 * std::sinh(std::asinh(1.0 / (2.0 * q)));
    return BiquadCoeffs::makePeakPrescribedNyquist(1.0, g, gb, w0, dw);
}

} // namespace

ZEQ_PARAMETER_TABLE(TextureOscillator, &registerTextureTable);

// ----- texts ---------------------------------------------------------------------------------------------

String frequencyToText(float f)
{
    String text = f >= 1000.0f ? String("%1 kHz").argFloat(f * 0.001f, 2) : String("%1 Hz").argFloat(f, 1);
    // The MIDI note as a real number, with 440 Hz at 69. Adding 0.5 before the floor picks the
    // nearest note: 450 Hz gives 69.39 and is named as note 69. From 128 upwards there is no MIDI
    // note, so the name is left off.
    const float x = 12.0f * std::log2(f / 440.0f) + 69.0f;
    if (x < 128.0f)
        text = text.append(String(" (%1)").arg(midiNoteName(static_cast<int>(std::floor(x + 0.5f)), true)));
    return text;
}

// Accepts kHz, Hz, a bare k, a plain number or a note name, and writes hz only when the text could
// be read. The order matters: "kHz" also contains "Hz" and "k", so the longer unit has to be
// tested first. "2.5 kHz" and "2.5k" both give 2500.
bool textToFrequency(const String& text, float& hz)
{
    bool ok = false;
    if (text.indexOf("kHz", 0, false))
    {
        const float v = text.replace(String("kHz"), String(""), true).trimmed().toFloat(&ok);
        if (ok)
            hz = v * 1000.0f;
        return ok;
    }
    if (text.indexOf("Hz", 0, false))
    {
        const float v = text.replace(String("Hz"), String(""), true).trimmed().toFloat(&ok);
        if (ok)
            hz = v;
        return ok;
    }
    if (text.indexOf("k"))
    {
        const float v = text.replace(String("k"), String("")).trimmed().toFloat(&ok);
        if (ok)
            hz = v * 1000.0f;
        return ok;
    }
    const float v = text.trimmed().toFloat(&ok);
    if (ok)
    {
        hz = v;
        return true;
    }
    // A text that is no number is tried as a note name. Note 69 gives 440 Hz and note 60 gives 440
    // * 2^(-9/12), about 261.6 Hz.
    int note = 0;
    if (!parseMidiNoteName(text.trimmed(), 3, note))
        return false;
    hz = 440.0f * std::exp2(static_cast<float>(note - 69) / 12.0f);
    return true;
}

// Turns a playback mode into options on a copy, so the slot's own options stay as they are. A mode
// outside 0 to 3 counts as forward without a loop.
PlaybackOptions texturePlaybackOptions(const PlaybackOptions& own, int mode)
{
    PlaybackOptions o = own;
    const bool backward = mode == 2 || mode == 3;
    const bool looped = mode == 1 || mode == 3;
    o.playDirection = backward ? 1 : 0;
    // A one-shot mode drops even a loop the sample brings along. A looped mode keeps the sample's
    // own loop if that one is played, and otherwise loops the whole played range: with start 100
    // and end 5000 the loop runs from 100 to 5000.
    if (!looped)
        o.hasLoop = false;
    else if (!o.loopIsPlayed())
    {
        o.loop = SampleLoop(0, o.start, o.end);
        o.hasLoop = true;
    }
    return o;
}

String TextureOscillator::playbackModeName(int mode)
{
    static const char* const names[] = {"Forward", "Forward Looped", "Backward", "Backward Looped"};
    return String(mode >= 0 && mode < 4 ? names[mode] : "");
}

// Shifts a centre frequency by a pitch in semitones and holds it between 20 Hz and half the sample
// rate. At 48000 Hz, 1000 Hz moved by 12 semitones becomes 2000 Hz, while 20000 Hz moved by 12
// stops at 24000 Hz.
float TextureOscillator::filterCentre(float hz, float pitchSemitones, float rate)
{
    const float moved = hz * std::exp2(pitchSemitones / 12.0f);
    return std::max(20.0f, std::min(moved, rate * 0.5f));
}

// Maps 0..1 linearly to a Q of 0.5 to 10, with 5.25 in the middle. A higher setting therefore
// gives a narrower band.
double TextureOscillator::bandPassQ(float bandwidth)
{
    return 0.5 + 9.5 * static_cast<double>(bandwidth);
}

// ----- ids ------------------------------------------------------------------------------------------------

unsigned TextureOscillator::samplePathId(int slot) { return textureTable().samplePath[slot & 1]; }
unsigned TextureOscillator::widthId() { return textureTable().width; }
// The mask keeps the slot index at 0 or 1, here and in the other per-slot lookups, so no value
// reads past the two-element arrays.
unsigned TextureOscillator::pitchId(int slot) { return textureTable().pitch[slot & 1]; }
unsigned TextureOscillator::gainId(int slot) { return textureTable().gain[slot & 1]; }
unsigned TextureOscillator::panId(int slot) { return textureTable().pan[slot & 1]; }
unsigned TextureOscillator::mixId() { return textureTable().mix; }
unsigned TextureOscillator::sampleStartId() { return textureTable().sampleStart; }
unsigned TextureOscillator::randomStartDepthId() { return textureTable().randomStartDepth; }
unsigned TextureOscillator::legatoId() { return textureTable().legato; }
unsigned TextureOscillator::lowpassId() { return textureTable().lowpass; }
unsigned TextureOscillator::highpassId() { return textureTable().highpass; }
unsigned TextureOscillator::playbackModeId(int slot) { return textureTable().playbackMode[slot & 1]; }
unsigned TextureOscillator::bpOnOffId() { return textureTable().bpOnOff; }
unsigned TextureOscillator::bandpassId() { return textureTable().bandpass; }
unsigned TextureOscillator::bandwidthId() { return textureTable().bandwidth; }
unsigned TextureOscillator::peakOnOffId() { return textureTable().peakOnOff; }
unsigned TextureOscillator::peakFreqId() { return textureTable().peakFreq; }
unsigned TextureOscillator::peakGainId() { return textureTable().peakGain; }
unsigned TextureOscillator::peakQId() { return textureTable().peakQ; }

// ----- the voice state ----------------------------------------------------------------------------------

TextureOscillatorState::TextureOscillatorState(const TextureOscillatorState& other) noexcept
    : OscillatorState(other), sampleStart(other.sampleStart), randomStartDepth(other.randomStartDepth),
      lowpassFrequency(other.lowpassFrequency), highpassFrequency(other.highpassFrequency),
      bandPassOn(other.bandPassOn), bandpassFrequency(other.bandpassFrequency), bandwidth(other.bandwidth),
      peakOn(other.peakOn), peakFrequency(other.peakFrequency), peakGain(other.peakGain), peakQ(other.peakQ),
      mix(other.mix), width(other.width)
{
    // The constructor copies settings only. Streams, read positions and the counted and ended
    // flags take their own initial values: a copied stream pointer would be destroyed by two
    // states, and a copied count flag would take a voice off the element twice. A new setting has
    // to be added to this copy by hand.
    for (int slot = 0; slot < 2; ++slot)
    {
        pan[slot] = other.pan[slot];
        slotPitch[slot] = other.slotPitch[slot];
        slotGain[slot] = other.slotGain[slot];
        playbackMode[slot] = other.playbackMode[slot];
    }
}

// Takes the voice off the element's count if it was triggered and neither onVoiceEnd() nor
// voiceEnded() has done so yet. The two flags keep one trigger from being subtracted twice.
TextureOscillatorState::~TextureOscillatorState()
{
    if (counted && !ended)
        if (TextureOscillator* o = owner())
            o->activeVoices.fetch_sub(1, std::memory_order_relaxed);
    for (SampleStream*& stream : streams)
        TextureSlots::destroyStream(stream);
}

TextureOscillator* TextureOscillatorState::owner() const noexcept
{
    return static_cast<TextureOscillator*>(element);
}

ElementState* TextureOscillatorState::clone(ScratchArena& arena) const
{
    return new (arena) TextureOscillatorState(*this);
}

// The exact type is compared, so a state of a derived class is not restarted through a copy that
// knows only this class's fields.
bool TextureOscillatorState::restartable() const
{
    return typeid(*this) == typeid(TextureOscillatorState);
}

bool TextureOscillatorState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const TextureOscillatorState&>(prototype));
}

// Unlike onVoiceEnd(), this also gives up the streams at once, without waiting for the destructor.
void TextureOscillatorState::voiceEnded() noexcept
{
    if (counted && !ended)
        if (TextureOscillator* o = owner())
            o->activeVoices.fetch_sub(1, std::memory_order_relaxed);
    ended = true;
    for (SampleStream*& stream : streams)
        TextureSlots::destroyStream(stream);
}

// Counts the voice, then picks start position and direction for both slots and restarts their
// streams. The size of the read increment is kept as the pitch update left it; only its sign is
// set here.
void TextureOscillatorState::trigger(RenderContext& context)
{
    TextureOscillator* o = owner();
    if (o == nullptr)
        return;
    // A state triggered again before its end is already in the count and must not be added twice.
    if (!counted || ended)
        o->activeVoices.fetch_add(1, std::memory_order_relaxed);
    counted = true;
    ended = false;
    TextureSlots& slots = o->getSlots();
    const bool legato = o->isLegato();
    // Read after this voice was added, so 1 means that no other voice is active.
    const int active = o->getActiveVoiceCount();
    for (int slot = 0; slot < 2; ++slot)
    {
        // The seed belongs to the element and advances once per slot, so the two slots of a voice
        // and successive voices get different random offsets.
        o->randomSeed = o->randomSeed * 1664525u + 1013904223u;
        // Scales the 32-bit seed to 0..1, applies the depth, adds the fixed start and wraps at 1.
        // A random value of 0.6 with depth 0.5 and start 0.8 gives 1.1, which becomes 0.1. A start
        // of exactly 1 with no depth wraps to 0, the beginning of the range.
        const float frac = std::fmod(static_cast<float>(o->randomSeed) * 2.3283064e-10f * randomStartDepth + sampleStart,
                                     1.0f);
        const PlaybackOptions& own = slots.optionsOf(slot);
        const std::uint32_t startFrame = own.start;
        // An end before the start would make the unsigned difference below wrap to a huge span;
        // this turns it into an empty range.
        const std::uint32_t stopFrame = std::max(own.end, own.start);
        const float span = static_cast<float>(stopFrame - startFrame);
        double position = 0.0;
        if (playbackMode[slot] == 2 || playbackMode[slot] == 3)
        {
            // Backward modes measure the fraction from the end. In a range of 0 to 48000 with a
            // fraction of 0.25, forward starts at 12000 and backward at 36000.
            position = static_cast<double>(stopFrame) - static_cast<double>(span * frac);
            readIncrement[slot] = -std::fabs(readIncrement[slot]);
            // Zero has no direction, so an increment not yet set becomes one frame in the
            // direction of the mode.
            if (readIncrement[slot] == 0.0)
                readIncrement[slot] = -1.0;
        }
        else
        {
            position = static_cast<double>(startFrame) + static_cast<double>(span * frac);
            readIncrement[slot] = std::fabs(readIncrement[slot]);
            if (readIncrement[slot] == 0.0)
                readIncrement[slot] = 1.0;
        }
        if (legato)
        {
            // The first voice of a legato phrase sets the shared position, and those that join
            // while another is active take it over, ignoring their own start and random offset.
            // render() keeps the shared position moving.
            if (active == 1)
                o->legatoPosition[slot] = position;
            else
                position = o->legatoPosition[slot];
        }
        readPosition[slot] = position;
        slots.restartStream(slot, context, texturePlaybackOptions(own, playbackMode[slot]),
                            voiceOptions[slot], streams[slot]);
    }
}

// The voice leaves the count but keeps its streams, so it can still be rendered. For legato it no
// longer counts as active: with no other voice left, the next note starts a new phrase.
void TextureOscillatorState::onVoiceEnd(RenderContext& context)
{
    OscillatorState::onVoiceEnd(context);
    if (counted && !ended)
        if (TextureOscillator* o = owner())
            o->activeVoices.fetch_sub(1, std::memory_order_relaxed);
    ended = true;
}

// Does nothing for a state without an element or one not yet prepared, since the sample rate is
// needed.
void TextureOscillatorState::updatePlaybackIncrement(int slot)
{
    if (TextureOscillator* o = owner(); o != nullptr && isPrepared())
        o->getSlots().updateIncrement(slot, getSampleRate(), ratio, slotPitch[slot], readIncrement[slot]);
}

// ----- the element ---------------------------------------------------------------------------------------

TextureOscillator::TextureOscillator()
    : TextureSlotsOscillator(String("TextureOscillator"), new TextureOscillatorState(nullptr),
                             new TextureOscillatorState(nullptr), textureTable().samplePath[0],
                             textureTable().samplePath[1], textureTable().generic)
{
    const TextureTable& t = textureTable();
    ParameterOwner& o = *this;
    // Follow-ups are given only where a derived value depends on the setting: increments for the
    // slot pitches, filter coefficients for the filter settings. Gains, pans, mix and width are
    // read afresh in each render, and the start settings at each trigger.
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<float, &S::width>(o, t.width),
        bindSlot<float, &S::slotPitch, 0, &updateSlotIncrement<S, 0>>(o, t.pitch[0]),
        bindSlot<float, &S::slotPitch, 1, &updateSlotIncrement<S, 1>>(o, t.pitch[1]),
        bindSlot<float, &S::slotGain, 0>(o, t.gain[0]),
        bindSlot<float, &S::slotGain, 1>(o, t.gain[1]),
        bindSlot<float, &S::pan, 0>(o, t.pan[0]),
        bindSlot<float, &S::pan, 1>(o, t.pan[1]),
        bindStateField<float, &S::mix>(o, t.mix),
        bindStateField<float, &S::sampleStart>(o, t.sampleStart),
        bindStateField<float, &S::randomStartDepth>(o, t.randomStartDepth),
        bindStateFieldThen<float, &S::lowpassFrequency, &markFilter>(o, t.lowpass),
        bindStateFieldThen<float, &S::highpassFrequency, &markFilter>(o, t.highpass),
        bindStateFieldThen<float, &S::bandpassFrequency, &markBandPass>(o, t.bandpass),
        bindStateFieldThen<float, &S::bandwidth, &markBandPass>(o, t.bandwidth),
        bindStateFieldThen<float, &S::peakFrequency, &markPeak>(o, t.peakFreq),
        bindStateFieldThen<float, &S::peakGain, &markPeak>(o, t.peakGain),
        bindStateFieldThen<float, &S::peakQ, &markPeak>(o, t.peakQ)};
    std::vector<ParameterInfo<bool>*> bools{
        new ParameterInfo<bool>(o, t.legato, ParameterGetter<bool>(this, &getLegatoOf),
                                ParameterSetter<bool>(this, &setLegatoOf)),
        bindStateFieldThen<bool, &S::bandPassOn, &markFilter>(o, t.bpOnOff),
        bindStateFieldThen<bool, &S::peakOn, &markFilter>(o, t.peakOnOff)};
    std::vector<ParameterInfo<int>*> ints{bindSlot<int, &S::playbackMode, 0>(o, t.playbackMode[0]),
                                          bindSlot<int, &S::playbackMode, 1>(o, t.playbackMode[1])};
    registerWithSlotPaths("TextureOscillator", floats, bools, ints, "Texture");
}

TextureOscillator::~TextureOscillator()
{
    releaseSlots();
    emitDestroyed();
}

std::size_t TextureOscillator::getVoiceArenaBytes()
{
    // Two streams with their slots and windows.
    return Oscillator::getVoiceArenaBytes() + 2 * (sizeof(SampleStream) + 65536);
}

void TextureOscillator::triggerState(OscillatorState& state, RenderContext& context)
{
    setPitch(state, context, state.noteNumber + state.pitchOffset);
    // By now setPitch() has run, so the voice's pitch and ratio are in place for the base class's
    // part of the trigger.
    Oscillator::triggerState(state, context);
    // Marks this voice as the newest, the one whose positions render() publishes.
    if (VoiceContext* voice = context.getVoiceContext())
        lastVoiceId.store(voice->getId(), std::memory_order_relaxed);
}

// Note tracking scales the distance from the base note alone; the voice's own offset is taken out
// first and added back unscaled. For p = 74 with offset 2, base 60, tracking 0.5 and no element
// offset, the pitch is (74 - 60 - 2) * 0.5 + 2 = 8 semitones, a ratio of about 1.587 at a tuning
// of 440 Hz.
void TextureOscillator::setPitch(OscillatorState& base, RenderContext& context, float p)
{
    auto& state = static_cast<S&>(base);
    const double offset = state.pitchOffset;
    const double pitch = (static_cast<double>(p) - getBaseNote() - offset) * getNoteTracking() + offset +
                         static_cast<double>(getPitchOffset());
    state.voicePitch = static_cast<float>(pitch);
    state.ratio = static_cast<float>(std::exp2(pitch / 12.0) * context.getTuningReference() / 440.0);
    state.updatePlaybackIncrement(0);
    state.updatePlaybackIncrement(1);
}

// Renders the primary slot into the outputs, adds the other slot, then filters and applies the
// width. Returns the number of frames produced; anything other than the number asked for finishes
// the voice.
unsigned TextureOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<S&>(base);
    unsigned channels = state.getBusChannelCount(0);
    if (channels == 0)
        channels = slots.widestLoaded();
    channels = std::min(channels, TextureSlots::maxChannels);
    // Taken before the streams are read, so a voice that joins a legato phrase picks up where this
    // one began its block. Each rendering voice writes here, and the last one wins.
    legatoPosition[0] = state.readPosition[0];
    legatoPosition[1] = state.readPosition[1];

    // The slot with more channels goes first, as it has the better chance of being read straight
    // into the outputs. With a mono slot 0 and a stereo slot 1 the primary is 1; a tie goes to
    // slot 0.
    int primary = 0;
    if (state.streams[0] != nullptr && state.streams[1] != nullptr)
        primary = slots.channelsOf(1) > slots.channelsOf(0) ? 1 : 0;
    else if (state.streams[1] != nullptr)
        primary = 1;
    const int secondary = 1 - primary;
    const bool offline = context.transport.offline != 0;

    ScratchArena& arena = context.getRenderArena();
    // Gives the scratch memory back when render returns, so the buffers must not be used beyond
    // this call.
    ScopedArenaMark mark(arena);
    auto scratchBuffers = [&](unsigned count, float** pointers)
    {
        for (unsigned c = 0; c < count; ++c)
        {
            pointers[c] = static_cast<float*>(arena.allocate(TextureSlots::round16(frames * sizeof(float))));
            if (pointers[c] == nullptr)
                return false;
        }
        return true;
    };

    unsigned n = 0;
    if (SampleStream* stream = state.streams[primary])
    {
        const unsigned p = slots.channelsOf(primary);
        float* read[TextureSlots::maxChannels] = {};
        // Reads without a scratch copy when the sample has at least two channels and they all fit
        // the outputs. Mono goes through mixInto(), which spreads it over the output channels.
        const bool direct = p >= 2 && p <= channels;
        bool ready = true;
        if (direct)
            for (unsigned c = 0; c < p; ++c)
                read[c] = outputs[c];
        else
            ready = p <= TextureSlots::maxChannels && scratchBuffers(p, read);
        if (ready)
            n = stream->readFrames(read, state.readPosition[primary], frames, state.readIncrement[primary], offline, 2);
        if (n > 0)
        {
            const float pan = state.pan[primary];
            if (!direct)
            {
                // The outputs may hold old samples and mixInto() adds to them, so they are cleared
                // first.
                for (unsigned c = 0; c < channels; ++c)
                    vecClear(n, outputs[c]);
                TextureSlots::mixInto(read, p, outputs, channels, n, pan, 1.0f, arena);
            }
            else
            {
                for (unsigned c = p; c < channels; ++c)
                    vecClear(n, outputs[c]);
                if (pan != 0.0f)
                    for (unsigned c = 0; c < channels; ++c)
                        vecScale(n, outputs[c],
                                 busMixPanGain(static_cast<std::int32_t>(p), static_cast<std::int32_t>(channels), c, pan));
            }
            // Slot 0 has the weight 1 - mix and slot 1 the weight mix, whichever of them is
            // primary. A slot playing alone is weighted too: at a mix of 0.5 it sounds at half
            // level.
            const float level =
                dbToGain(state.slotGain[primary]) * (primary == 0 ? 1.0f - state.mix : state.mix);
            for (unsigned c = 0; c < channels; ++c)
                vecScale(n, outputs[c], level);
        }
    }

    if (state.streams[0] != nullptr && state.streams[1] != nullptr)
    {
        const unsigned s = slots.channelsOf(secondary);
        float* read[TextureSlots::maxChannels] = {};
        unsigned m = 0;
        if (s <= TextureSlots::maxChannels && scratchBuffers(s, read))
            m = state.streams[secondary]->readFrames(read, state.readPosition[secondary], frames,
                                                     state.readIncrement[secondary], offline, 2);
        // When the second stream delivers more frames than the first, the outputs beyond n were
        // never written. They are cleared so that the mix below adds to silence: with n = 100 and
        // m = 256, frames 100 to 255 are zeroed.
        if (m > n)
            for (unsigned c = 0; c < channels; ++c)
                vecClear(m - n, outputs[c] + n);
        if (m > 0)
        {
            const float level =
                dbToGain(state.slotGain[secondary]) * (secondary == 1 ? state.mix : 1.0f - state.mix);
            TextureSlots::mixInto(read, s, outputs, channels, m, state.pan[secondary], level, arena);
        }
        // The voice lasts as long as the longer of the two streams.
        n = std::max(n, m);
    }

    const unsigned filtered = std::min(channels, TextureSlots::maxChannels);
    const float rate = getSampleRate() > 0.0f ? getSampleRate() : state.getSampleRate();
    // The flag stays set until a sample rate is known, so a change made earlier is not lost.
    if (state.filterDirty && rate > 0.0f)
    {
        state.filterDirty = false;
        const float hp = onePoleCoefficient(state.highpassFrequency / rate);
        const float lp = onePoleCoefficient(state.lowpassFrequency / rate);
        BiquadCoeffs band;
        BiquadCoeffs peak;
        if (state.bandPassOn)
        {
            const float fc = filterCentre(state.bandpassFrequency, state.voicePitch, rate);
            band = BiquadCoeffs::makeBandPass(fc / rate, bandPassQ(state.bandwidth));
        }
        if (state.peakOn)
        {
            const float fc = filterCentre(state.peakFrequency, state.voicePitch, rate);
            peak = peakSection(std::pow(10.0f, state.peakGain * 0.05f), fc / rate, state.peakQ);
        }
        // Coefficients go to the filters of every possible channel, not just those in use, so a
        // later block with more channels finds them ready.
        for (unsigned c = 0; c < TextureSlots::maxChannels; ++c)
        {
            state.highPass[c].setCoefficient(hp);
            state.lowPass[c].setCoefficient(lp);
            if (state.bandPassOn)
                state.bandPass[c].setCoefficients(band);
            if (state.peakOn)
                state.peak[c].setCoefficients(peak);
        }
    }
    for (unsigned c = 0; c < filtered && n > 0; ++c)
    {
        if (state.bandPassOn)
            state.bandPass[c].process(outputs[c], n);
        state.highPass[c].processHighPass(outputs[c], n);
        state.lowPass[c].processLowPass(outputs[c], n);
        if (state.peakOn)
            state.peak[c].process(outputs[c], n);
    }

    // Scales the difference of the channels and leaves their sum alone. With l = 1 and r = 0, a
    // width of 0 gives 0.5 and 0.5, and a width of 2 gives 1.5 and -0.5. A width of 1 changes
    // nothing and is skipped.
    if (channels == 2 && state.width != 1.0f)
    {
        float* l = outputs[0];
        float* r = outputs[1];
        for (unsigned i = 0; i < n; ++i)
        {
            const float side = (l[i] - r[i]) * state.width;
            const float sum = l[i] + r[i];
            l[i] = (sum + side) * 0.5f;
            r[i] = (sum - side) * 0.5f;
        }
    }

    if (n != frames)
        state.setFinished();
    // Voices share one pair of published positions, so only the one triggered last writes them. A
    // voice that has run out publishes 0.
    if (VoiceContext* voice = context.getVoiceContext())
        if (voice->getId() == lastVoiceId.load(std::memory_order_relaxed))
            for (int slot = 0; slot < 2; ++slot)
                publishedPosition[slot].store(n == frames ? state.readPosition[slot] : 0.0, std::memory_order_relaxed);
    return n;
}

} // namespace zeq
