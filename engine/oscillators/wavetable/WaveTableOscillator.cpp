/*
 * Defines a wavetable oscillator element: its parameter table, the bindings from parameters to
 * values, loading and saving of the table file, and audio rendering. The registry hands out the
 * parameter ids, and the constructor binds them to voice state or to the element itself.
 * loadWavetable publishes a new MipMap through an atomically swapped shared pointer; a voice picks
 * it up at the start of its next render, and replaced tables wait in a list until a later load
 * finds them unheld. render sums the unison copies, in one kernel pass when the span is simple and
 * copy by copy otherwise.
 */
#include "engine/oscillators/wavetable/WaveTableOscillator.h"

#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/oscillators/wavetable/MipMapFactory.h"
#include "engine/oscillators/wavetable/PhaseDistortion.h"
#include "engine/oscillators/wavetable/WaveTableMixKernel.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/samples/MemorySample.h"
#include "engine/samples/SamplePool.h"
#include "engine/samples/SampleRef.h"
#include "engine/samples/SampleWriter.h"
#include "engine/synth/Keygroup.h"
#include "engine/elements/ModulationInterfaces.h"
#include "utils/files/Path.h"
#include "utils/files/Volume.h"
#include "utils/files/VFSHolder.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/startup/LoadSteps.h"
#include "utils/xml/Streams.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <numbers>

namespace zeq
{

namespace
{

// Holds the ids the registry returned, one per parameter. The generic array lists them again in
// the order used for index-based access, without the path.
struct WaveTableTable
{
    unsigned path = 0, startPhase = 0, amount = 0, mode = 0, spread = 0, detuneMode = 0, waveIndex = 0,
             waveIndexSpread = 0, stereoSpread = 0, stereoSpreadMode = 0, numOscs = 0, fadeMipMap = 0,
             fadeWaveIndex = 0, stereo = 0, phaseSpread = 0, enableFm = 0, fmDepth = 0, fmRatio = 0,
             fmRatioFine = 0, fmRatioMode = 0, fmFreq = 0, fmFixedFreq = 0, fmFreqMultiplier = 0,
             aliasingTolerance = 0;
    unsigned generic[23] = {};
};

// Constant initialisation puts the zeros in place before any dynamic initialiser runs, so a
// registration made during static start-up cannot be overwritten by them afterwards.
constinit WaveTableTable waveTableParameters;

// Runs the registration before handing out the ids, so callers should go through here rather than
// read waveTableParameters directly, where an id could still be 0.
const WaveTableTable& table()
{
    registerParameterTables();
    return waveTableParameters;
}

// Gives null when the parameter belongs to another kind of owner or to none. The formatters then
// fall back to a plain text and the parser refuses the input.
const WaveTableOscillator* owner(const ParameterOwner* o)
{
    return dynamic_cast<const WaveTableOscillator*>(o);
}

ParameterDescription<float> percent(const char* name, const char* display, float value)
{
    ParameterDescription<float> d(String(name), value, ParameterRange<float>{0.0f, 1.0f}, NormalizedPercent);
    d.displayName = String(display);
    return d;
}

// The value of such a parameter is the position in the list of names, so the order of the names is
// part of its meaning.
ParameterDescription<int> named(const char* name, const char* display, int value,
                                std::initializer_list<const char*> names)
{
    ParameterDescription<int> d = namedValuesDescription(name, value, names);
    d.displayName = String(display);
    return d;
}

ParameterDescription<bool> flag(const char* name, const char* display, bool value, bool elementLevel)
{
    ParameterDescription<bool> d(String(name), value, false, elementLevel);
    d.displayName = String(display);
    // An element-level value exists once for the element rather than per voice, so the modulation
    // flag is taken away again.
    if (elementLevel)
        d.flags = static_cast<std::uint8_t>(d.flags & ~Modulable);
    return d;
}

void registerWaveTableTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    WaveTableTable& t = waveTableParameters;

    ParameterDescription<String> path(String("WavetablePath"), sharedTexts().unset, false, true);
    // The path is a saved, element-level text: both flags are forced on, and Modulable and
    // Computed are forced off, whatever the constructor of the description set.
    path.flags = static_cast<std::uint8_t>((path.flags | ElementLevel | Saved) & ~(Modulable | Computed));
    t.path = r.registerString(path);
    t.startPhase = r.registerFloat(percent("StartPhase", "Start Phase", 0.0f));
    ParameterDescription<float> amount = percent("PhaseDistortionAmount", "PhaseDistortion Amount", 0.0f);
    // The amount and, below, the wave index both get a resolution of 1. They are the two
    // parameters whose envelope buffers render reads frame by frame.
    amount.modulationResolution = 1;
    t.amount = r.registerFloat(amount);
    // The default 3 selects "Bend+". readXml depends on 0 being "PWM" when it converts the
    // "Symmetry" attribute, so new modes belong at the end of the list.
    t.mode = r.registerInt(named("PhaseDistortionMode", "PhaseDistortion Mode", 3,
                                 {"PWM", "PWM2+", "PWM2", "Bend+", "Bend-", "Bend+-", "Formant", "SymForm", "Fuzzy",
                                  "ResoForm"}));
    t.spread = r.registerFloat(percent("Spread", "Detune", 0.1f));
    t.detuneMode = r.registerInt(named("DetuneMode", "Detune Mode", 0, {"Standard", "Large"}));
    ParameterDescription<float> waveIndex = percent("WaveIndex", "Wave Index", 0.0f);
    waveIndex.modulationResolution = 1;
    t.waveIndex = r.registerFloat(waveIndex);
    t.waveIndexSpread = r.registerFloat(percent("WaveIndexSpread", "Wave Index Spread", 0.0f));
    t.stereoSpread = r.registerFloat(percent("StereoSpread", "Stereo Spread", 0.1f));
    t.stereoSpreadMode = r.registerInt(named("StereoSpreadMode", "Stereo Spread Mode", 1, {"Uniform", "Hard"}));
    ParameterDescription<int> numOscs(String("NumOscs"), 1, ParameterRange<int>{1, 8});
    numOscs.displayName = String("Unison");
    t.numOscs = r.registerInt(numOscs);
    t.fadeMipMap = r.registerBool(flag("FadeMipMap", "Smooth Octaves", false, false));
    t.fadeWaveIndex = r.registerBool(flag("FadeWaveIndex", "Smooth Wave Index", true, false));
    ParameterDescription<bool> stereo = flag("Stereo", "Stereo", false, true);
    addDescriptionFlags(stereo, Immediate);
    t.stereo = r.registerBool(stereo);
    t.phaseSpread =
        r.registerInt(named("PhaseSpread", "Phase Spread", 1, {"Uniform", "Exponential", "Random"}));
    t.enableFm = r.registerBool(flag("EnableFM", "EnableFM", false, true));
    t.fmDepth = r.registerFloat(percent("FMDepth", "FM Depth", 0.1f));
    ParameterDescription<float> ratio(String("FMRatio"), 0.0f, ParameterRange<float>{-48.0f, 48.0f}, Semitones);
    ratio.displayName = String("FM Ratio");
    // The text depends on the element's ratio mode, so the formatter needs the owner. Without one
    // it shows the raw semitones, unquantized.
    ratio.formatter = [](const ParameterOwner* o, float v)
    {
        const WaveTableOscillator* w = owner(o);
        return w != nullptr ? w->formatFmRatio(v) : String("%1 semi").argDouble(v, 2, 'f');
    };
    t.fmRatio = r.registerFloat(ratio);
    ParameterDescription<float> fine(String("FMRatioFine"), 0.0f, ParameterRange<float>{-1200.0f, 1200.0f}, Cents);
    fine.displayName = String("FM Ratio Fine");
    fine.formatter = [](const ParameterOwner*, float v) { return WaveTableOscillator::formatFmRatioFine(v); };
    t.fmRatioFine = r.registerFloat(fine);
    t.fmRatioMode = r.registerInt(named("FMRatioMode", "FM Ratio Mode", 1,
                                        {"Free", "Harmonic", "Chromatic", "Octaves", "Oct + 5th", "Fourths", "Fifths"}));
    // The value is only a factor from 0 to 2; FMFreqMultiplier supplies the power of ten. With the
    // defaults, 0.1 and index 3, the frequency is 0.1 * 10^3 = 100 Hz.
    ParameterDescription<float> freq(String("FMFreq"), 0.1f, ParameterRange<float>{0.0f, 2.0f}, NoUnit, 7,
                                     boost::shared_ptr<ParameterMapper>(
                                         new LogMapper(ParameterRange<float>{0.0f, 2.0f}, 0.001)));
    freq.displayName = String("FM Freq");
    freq.formatter = [](const ParameterOwner* o, float v)
    {
        const WaveTableOscillator* w = owner(o);
        return w != nullptr ? w->formatFmFreq(v) : String("%1").argDouble(v, 3, 'f');
    };
    freq.parser = [](const ParameterOwner* o, const String& text, float& v)
    {
        const WaveTableOscillator* w = owner(o);
        return w != nullptr && w->parseFmFreq(text, v);
    };
    t.fmFreq = r.registerFloat(freq);
    t.fmFixedFreq = r.registerBool(flag("FMFixedFreq", "FM Fixed Freq", false, false));
    ParameterDescription<int> multiplier =
        named("FMFreqMultiplier", "FM Freq Mult", 3, {"1 Hz", "10 Hz", "100 Hz", "1 kHz", "10 kHz"});
    addDescriptionFlags(multiplier, Immediate);
    t.fmFreqMultiplier = r.registerInt(multiplier);
    ParameterDescription<float> tolerance = percent("AliasingTolerance", "Aliasing Tolerance", 0.0f);
    tolerance.descriptionText =
        String("Controls the tradeoff between brightness and aliasing. 0%: Darkest mode, select the safest wavetable "
               "to avoid aliasing. 100%: Brightest mode, but allow some upper-end harmonics to fold back.");
    t.aliasingTolerance = r.registerFloat(tolerance);

    // The position in this list is the generic index that toParameterId translates, so moving an
    // entry changes which parameter an index reaches. A new parameter needs the size changed both
    // here and in the struct.
    const unsigned order[23] = {t.startPhase,      t.mode,         t.amount,       t.fadeMipMap,
                                t.numOscs,         t.detuneMode,   t.spread,       t.stereo,
                                t.stereoSpread,    t.stereoSpreadMode, t.phaseSpread, t.waveIndex,
                                t.fadeWaveIndex,   t.waveIndexSpread,  t.enableFm, t.fmDepth,
                                t.fmRatio,         t.fmRatioFine,  t.fmRatioMode,  t.fmFreq,
                                t.fmFixedFreq,     t.fmFreqMultiplier, t.aliasingTolerance};
    std::copy(std::begin(order), std::end(order), std::begin(t.generic));
}

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3. quantizeFmRatio therefore has steps of equal width around zero.
double nearest(double x)
{
    return std::floor(x + 0.5);
}

bool fileExists(const Path& path)
{
    return !path.isEmpty() && path.info().exists;
}

using S = WaveTableOscillatorState;
// The cast is unchecked. It holds because the constructor gives the base class
// WaveTableOscillatorState objects for both its prototype and its shared state.
S& st(ElementState& s)
{
    return static_cast<S&>(s);
}
const S& st(const ElementState& s)
{
    return static_cast<const S&>(s);
}
// Recovers the oscillator from the untyped context pointer of a binding; valid only for bindings
// that were created with the oscillator as context.
WaveTableOscillator& osc(void* c)
{
    return *static_cast<WaveTableOscillator*>(c);
}

} // namespace

ZEQ_PARAMETER_TABLE(WaveTableOscillator, &registerWaveTableTable);

// The ids are assigned at run time, so they are functions rather than constants, and each one goes
// through table() to have the registration done first.
unsigned WaveTableOscillator::wavetablePathId() { return table().path; }
unsigned WaveTableOscillator::startPhaseId() { return table().startPhase; }
unsigned WaveTableOscillator::distortionAmountId() { return table().amount; }
unsigned WaveTableOscillator::distortionModeId() { return table().mode; }
unsigned WaveTableOscillator::spreadId() { return table().spread; }
unsigned WaveTableOscillator::detuneModeId() { return table().detuneMode; }
unsigned WaveTableOscillator::waveIndexId() { return table().waveIndex; }
unsigned WaveTableOscillator::waveIndexSpreadId() { return table().waveIndexSpread; }
unsigned WaveTableOscillator::stereoSpreadId() { return table().stereoSpread; }
unsigned WaveTableOscillator::stereoSpreadModeId() { return table().stereoSpreadMode; }
unsigned WaveTableOscillator::numOscsId() { return table().numOscs; }
unsigned WaveTableOscillator::fadeMipMapId() { return table().fadeMipMap; }
unsigned WaveTableOscillator::fadeWaveIndexId() { return table().fadeWaveIndex; }
unsigned WaveTableOscillator::stereoId() { return table().stereo; }
unsigned WaveTableOscillator::phaseSpreadId() { return table().phaseSpread; }
unsigned WaveTableOscillator::enableFmId() { return table().enableFm; }
unsigned WaveTableOscillator::fmDepthId() { return table().fmDepth; }
unsigned WaveTableOscillator::fmRatioId() { return table().fmRatio; }
unsigned WaveTableOscillator::fmRatioFineId() { return table().fmRatioFine; }
unsigned WaveTableOscillator::fmRatioModeId() { return table().fmRatioMode; }
unsigned WaveTableOscillator::fmFreqId() { return table().fmFreq; }
unsigned WaveTableOscillator::fmFixedFreqId() { return table().fmFixedFreq; }
unsigned WaveTableOscillator::fmFreqMultiplierId() { return table().fmFreqMultiplier; }
unsigned WaveTableOscillator::aliasingToleranceId() { return table().aliasingTolerance; }

// ----- the parameter bindings ----------------------------------------------------------------------

namespace
{

// Binds a parameter straight to one field of the state. The field is a template argument, so the
// lambdas capture nothing and can decay to function pointers; they need no context, hence the
// nullptr.
template <typename V, V S::*field> ParameterInfo<V>* plain(WaveTableOscillator& o, unsigned id)
{
    return new ParameterInfo<V>(
        o, id, ParameterGetter<V>(nullptr, +[](void*, const ElementState& s) -> V { return st(s).*field; }),
        ParameterSetter<V>(nullptr, +[](void*, ElementState& s, V v) { st(s).*field = v; }));
}

// For parameters whose setter has to do more than store a field. The oscillator travels along as
// the context pointer, which osc() turns back into a reference where a setter needs it.
template <typename V>
ParameterInfo<V>* bound(WaveTableOscillator& o, unsigned id, V (*get)(void*, const ElementState&),
                        void (*set)(void*, ElementState&, V))
{
    return new ParameterInfo<V>(o, id, ParameterGetter<V>(&o, get), ParameterSetter<V>(&o, set));
}

} // namespace

WaveTableOscillator::WaveTableOscillator() : WaveTableOscillator(String(defaultTablePath)) {}

// The two states are created in the base initialiser with a null element and are pointed at this
// object in the body. The seed comes from the processor clock, so the random sequence can differ
// between instances.
WaveTableOscillator::WaveTableOscillator(const String& tablePath)
    : Oscillator(String("WaveTableOscillator"), String(""), new WaveTableOscillatorState(nullptr),
                 new WaveTableOscillatorState(nullptr)),
      wavetablePath(sharedTexts().unset), randomSeed(static_cast<std::uint32_t>(std::clock()))
{
    setDisplayType(String("Wavetable"));
    static_cast<S*>(getPrototypeState())->element = this;
    static_cast<S*>(getSharedState())->element = this;
    loadWavetable(tablePath);

    const WaveTableTable& t = table();
    auto* waveIndex = plain<float, &S::waveIndex>(*this, t.waveIndex);
    // The setter passes the amount on to the generators, so reading it back from the first one is
    // enough. The distortion mode and the two fade flags are read the same way.
    auto* amount = bound<float>(
        *this, t.amount, +[](void*, const ElementState& s) { return st(s).generators[0].distortionAmount; },
        +[](void*, ElementState& s, float v) { st(s).setDistortionAmount(v); });
    std::vector<ParameterInfo<float>*> floats{
        bound<float>(
            *this, t.startPhase, +[](void*, const ElementState& s) { return st(s).startPhase; },
            +[](void*, ElementState& s, float v) { st(s).setStartPhase(v); }),
        amount,
        bound<float>(
            *this, t.spread, +[](void*, const ElementState& s) { return st(s).spread; },
            +[](void*, ElementState& s, float v) { st(s).setSpread(v); }),
        waveIndex,
        plain<float, &S::waveIndexSpread>(*this, t.waveIndexSpread),
        plain<float, &S::stereoSpread>(*this, t.stereoSpread),
        plain<float, &S::fmDepth>(*this, t.fmDepth),
        plain<float, &S::fmRatio>(*this, t.fmRatio),
        plain<float, &S::fmRatioFine>(*this, t.fmRatioFine),
        plain<float, &S::fmFreq>(*this, t.fmFreq),
        bound<float>(
            *this, t.aliasingTolerance, +[](void*, const ElementState& s) { return st(s).aliasingTolerance; },
            +[](void*, ElementState& s, float v) { st(s).setAliasingTolerance(v); }),
    };
    // Setters that go through a state method, rather than a field, let the state update what it
    // derives from the value. Replacing one with a plain binding would skip that update.
    std::vector<ParameterInfo<int>*> ints{
        bound<int>(
            *this, t.mode, +[](void*, const ElementState& s) { return st(s).generators[0].distortionMode; },
            +[](void*, ElementState& s, int v) { st(s).setDistortionMode(v); }),
        bound<int>(
            *this, t.detuneMode, +[](void*, const ElementState& s) { return st(s).detuneMode; },
            +[](void*, ElementState& s, int v) { st(s).setDetuneMode(v); }),
        plain<int, &S::stereoSpreadMode>(*this, t.stereoSpreadMode),
        bound<int>(
            *this, t.numOscs, +[](void*, const ElementState& s) { return static_cast<int>(st(s).numOscs); },
            +[](void*, ElementState& s, int v) { st(s).setNumOscs(static_cast<std::uint32_t>(std::max(v, 1))); }),
        bound<int>(
            *this, t.phaseSpread, +[](void*, const ElementState& s) { return st(s).phaseSpread; },
            +[](void*, ElementState& s, int v) { st(s).setPhaseSpread(v); }),
        bound<int>(
            *this, t.fmRatioMode, +[](void*, const ElementState& s) { return st(s).fmRatioMode; },
            +[](void* c, ElementState& s, int v)
            {
                // The setter also runs for voice states. Comparing the address with the prototype
                // state keeps those calls from sending notifications.
                st(s).fmRatioMode = v;
                // The ratio's text follows the mode; announced once, for the element's own values.
                if (&s == osc(c).getPrototypeState())
                    osc(c).emitParameterChanged(fmRatioId());
            }),
        bound<int>(
            *this, t.fmFreqMultiplier, +[](void*, const ElementState& s) { return st(s).fmFreqMultiplier; },
            +[](void* c, ElementState& s, int v)
            {
                st(s).fmFreqMultiplier = v;
                // The frequency's text depends on the multiplier: a value of 0.5 reads "500 Hz" at
                // index 3 and "50.0 Hz" at index 2. So a change to the element's own value
                // announces FMFreq as changed too.
                if (&s == osc(c).getPrototypeState())
                    osc(c).emitParameterChanged(fmFreqId());
            }),
    };
    std::vector<ParameterInfo<bool>*> bools{
        bound<bool>(
            *this, t.fadeMipMap, +[](void*, const ElementState& s) { return st(s).generators[0].fadeLevels; },
            +[](void*, ElementState& s, bool v) { st(s).setFadeLevels(v); }),
        bound<bool>(
            *this, t.fadeWaveIndex, +[](void*, const ElementState& s) { return st(s).generators[0].fadeFrames; },
            +[](void*, ElementState& s, bool v) { st(s).setFadeFrames(v); }),
        new ParameterInfo<bool>(*this, t.stereo,
                                ParameterGetter<bool>(this, +[](void* c, const ParameterOwner&) { return osc(c).isStereo(); }),
                                ParameterSetter<bool>(this, +[](void* c, bool v) { osc(c).setStereo(v); })),
        new ParameterInfo<bool>(*this, t.enableFm,
                                ParameterGetter<bool>(this, +[](void* c, const ParameterOwner&) { return osc(c).isFmEnabled(); }),
                                ParameterSetter<bool>(this, +[](void* c, bool v) { osc(c).setFmEnabled(v); })),
        plain<bool, &S::fmFixedFreq>(*this, t.fmFixedFreq),
    };
    std::vector<ParameterInfo<String>*> strings{new ParameterInfo<String>(
        *this, t.path,
        ParameterGetter<String>(this, +[](void* c, String& out, const ParameterOwner&) { out = osc(c).getWavetablePath(); }),
        ParameterSetter<String>(this, +[](void* c, const String& v) { osc(c).setWavetablePath(v); }))};
    registerParameters(String("WaveTableOscillator"), &floats, &bools, &ints, &strings);
    takeDeferredRefreshes();
    // Kept so that render can reach the envelopes of these two parameters directly, without
    // looking them up by id in each block.
    waveIndexInfo = waveIndex;
    distortionAmountInfo = amount;
}

WaveTableOscillator::~WaveTableOscillator()
{
    // The voices go first, here: they hold the tables kept below.
    if (Keygroup* keygroup = getKeygroup())
        keygroup->stopVoices();
    // Sent while the members are still intact, before the table pointer and the retired tables are
    // dropped.
    emitDestroyed();
    boost::atomic_store(&mipMap, boost::shared_ptr<MipMap>());
    retiredTables.clear();
}

// ----- the table ---------------------------------------------------------------------------------------

void WaveTableOscillator::setWavetablePath(const String& path)
{
    // The string is shared between threads and is replaced only under this lock. Only the text
    // changes here; loadWavetable is what brings in the table itself.
    ScopedCriticalSection guard(pathLock);
    wavetablePath = path;
}

String WaveTableOscillator::getWavetablePath() const
{
    // Returns a copy made under the lock, so the caller's string stays valid if the path is
    // replaced afterwards.
    ScopedCriticalSection guard(pathLock);
    return wavetablePath;
}

// Atomic because loadWavetable may swap the pointer meanwhile. The returned reference keeps the
// table alive for as long as the caller holds it.
boost::shared_ptr<MipMap> WaveTableOscillator::getMipMap() const
{
    return boost::atomic_load(&mipMap);
}

void WaveTableOscillator::loadWavetable(const String& path)
{
    // The path is stored before the load is tried, so it also stays when the load fails. In that
    // case mipMap is left alone and the previous table keeps sounding.
    setWavetablePath(path);
    boost::shared_ptr<MipMap> loaded = MipMapFactory::instance().acquire(path);
    if (loaded)
    {
        // The previous table stays until no voice holds it; those no voice holds go here.
        boost::shared_ptr<MipMap> previous = boost::atomic_exchange(&mipMap, loaded);
        // A use count of 1 means that only this list still holds the table. The purge runs before
        // the table just replaced is added, so that one stays at least until the next load, and a
        // voice letting go of it is not its last owner.
        std::erase_if(retiredTables, [](const boost::shared_ptr<MipMap>& t) { return t.use_count() == 1; });
        // Reloading can yield the table already in use, and that one must not be listed as
        // retired.
        if (previous && previous != loaded)
            retiredTables.push_back(std::move(previous));
    }
    else if (fileExists(Path(path)))
        reportErrorMessage("File Format", String("Couldn't load the file '%1'. Invalid wavetable format").arg(path));
    else
        reportErrorMessage("Sample Not Found", String("Couldn't load the file '%1'").arg(path));
    String announced = path;
    // Listeners and the path parameter are notified after failed loads as well, since the path has
    // changed either way.
    tableChanged.emit(this, announced);
    notifyParameterChanged(wavetablePathId(), true);
}

bool WaveTableOscillator::isReady()
{
    return static_cast<bool>(boost::atomic_load(&mipMap));
}

unsigned WaveTableOscillator::getNumChannels()
{
    return isStereo() ? 2 : 1;
}

void WaveTableOscillator::prepare()
{
    ProcessingElement::prepare();
}

void WaveTableOscillator::setStereo(bool on)
{
    // Stored before the refresh, because getNumChannels reads this flag to give the channel count.
    stereo.store(on, std::memory_order_relaxed);
    refreshForChannelCount();
}

std::uint32_t WaveTableOscillator::nextRandomSeed() noexcept
{
    // A linear congruential step; unsigned arithmetic wraps modulo 2^32 by definition. With an odd
    // increment and a multiplier one above a multiple of 4, the sequence visits all 2^32 values
    // before it repeats, so a seed of 0 is no dead end.
    randomSeed = randomSeed * 1664525u + 1013904223u;
    return randomSeed;
}

// ----- parameter ids -----------------------------------------------------------------------------------

unsigned WaveTableOscillator::toParameterId(unsigned index) const
{
    return mapGenericParameter(index, table().generic);
}

unsigned WaveTableOscillator::getParameterIdByName(const char* name) const
{
    const unsigned id = Oscillator::getParameterIdByName(name);
    // "Symmetry" is accepted as another name for the distortion amount, but only when the base
    // class knows no parameter of that name; an id of 0 means not found.
    if (id == 0 && name != nullptr && std::string_view(name) == "Symmetry")
        return distortionAmountId();
    return id;
}

// ----- FM texts ----------------------------------------------------------------------------------------

int WaveTableOscillator::getFmRatioMode() const
{
    // Reads the element's own value, not that of a sounding voice. The formatters call this, so
    // they must not be run by code that holds the values lock unless that lock is recursive.
    ScopedCriticalSection guard(getValuesLock());
    return st(*getPrototypeState()).fmRatioMode;
}

int WaveTableOscillator::getFmFreqMultiplier() const
{
    ScopedCriticalSection guard(getValuesLock());
    return st(*getPrototypeState()).fmFreqMultiplier;
}

// Snaps a ratio in semitones to the grid of the given mode and returns semitones again. render and
// formatFmRatio both use it, so the displayed ratio is the one that sounds. Mode 0 and unknown
// modes return the value as it is.
float WaveTableOscillator::quantizeFmRatio(float v, int mode)
{
    switch (mode)
    {
    case 1: // "Harmonic": a whole multiple or a whole divisor
    {
        // The rounding is done on the frequency ratio, not on semitones. 20 semitones are a ratio
        // of 3.17, which becomes 3, or 19.02 semitones; -20 becomes 1/3, or -19.02. Ratios below 1
        // are inverted first, so that the divisor is what gets rounded.
        const double r = std::exp2(static_cast<double>(v) / 12.0);
        if (r >= 1.0)
            return static_cast<float>(12.0 * std::log2(nearest(r)));
        return static_cast<float>(12.0 * std::log2(1.0 / std::max(1.0, nearest(1.0 / r))));
    }
    case 2:
        return static_cast<float>(nearest(v));
    case 3:
        return static_cast<float>(12.0 * nearest(v / 12.0));
    case 4: // "Oct + 5th": the octave or fifth at or below
    {
        // Negative values are raised by whole octaves first, because the integer cast and the
        // remainder would otherwise round towards zero. For -3: x becomes 9 with k = 1, the octave
        // part is -12, and 9 is at least 7, so the result is -12 + 7 = -5.
        double x = v;
        int k = 0;
        while (x < 0.0)
        {
            x += 12.0;
            ++k;
        }
        const auto b = static_cast<long long>(x);
        double q = 12.0 * static_cast<double>(b / 12) - 12.0 * k;
        if (b % 12 >= 7)
            q += 7.0;
        return static_cast<float>(q);
    }
    // A fourth is 5 semitones and a fifth, in the next case, is 7. A value of 8 gives 10 in
    // fourths and 7 in fifths.
    case 5:
        return static_cast<float>(5.0 * nearest(v / 5.0));
    case 6:
        return static_cast<float>(7.0 * nearest(v / 7.0));
    default:
        return v;
    }
}

String WaveTableOscillator::formatFmRatio(float v) const
{
    const int mode = getFmRatioMode();
    const float q = quantizeFmRatio(v, mode);
    switch (mode)
    {
    case 1:
    {
        // The quantized semitones come from a logarithm and are not exact, so the ratio is rounded
        // again before it is shown: 19.02 gives "x 3" and -19.02 gives "x 1/3".
        const double r = std::exp2(static_cast<double>(q) / 12.0);
        if (r >= 1.0)
            return String("x %1").argInt(static_cast<int>(nearest(r)));
        return String("x 1/%1").argInt(static_cast<int>(nearest(1.0 / r)));
    }
    case 3:
        return String("%1 oct").argInt(static_cast<int>(nearest(q / 12.0)));
    // These modes yield whole semitones, so the cast to int loses nothing.
    case 2:
    case 4:
    case 5:
    case 6:
        return String("%1 semi").argInt(static_cast<int>(q));
    default:
        return String("%1 semi").argDouble(q, 2, 'f');
    }
}

String WaveTableOscillator::formatFmRatioFine(float cents)
{
    return String("%1 c").argDouble(cents, 0, 'f');
}

String WaveTableOscillator::formatFmFreq(float value) const
{
    // The multiplier's index is the exponent itself: index 0 stands for 1 Hz and index 4 for 10
    // kHz. The highest value, 2 at index 4, is therefore shown as "20.0 kHz".
    double f = static_cast<double>(value) * std::pow(10.0, getFmFreqMultiplier());
    const char* suffix = " Hz";
    // Fewer decimals are shown as the number grows, so the text keeps a similar length: 0.25 Hz
    // reads "0.250 Hz" and 250 Hz reads "250 Hz".
    int decimals = f < 1.0 ? 3 : f < 10.0 ? 2 : f < 100.0 ? 1 : 0;
    if (f >= 1000.0)
    {
        suffix = " kHz";
        f /= 1000.0;
        decimals = f >= 10.0 ? 1 : 2;
    }
    return String("%1").argDouble(f, decimals, 'f') + String(suffix);
}

// The inverse of formatFmFreq under the current multiplier. A number without a unit counts as Hz,
// and on failure value is left untouched.
bool WaveTableOscillator::parseFmFreq(const String& text, float& value) const
{
    String number = text;
    double factor = 1.0;
    // "kHz" has to be tested first, since it contains "Hz"; the other way round a "k" would be
    // left behind and the factor of 1000 lost.
    if (text.indexOf("kHz").has_value())
    {
        number = text.replace(String("kHz"), String(""));
        factor = 1000.0;
    }
    else if (text.indexOf("Hz").has_value())
        number = text.replace(String("Hz"), String(""));
    bool ok = false;
    const double parsed = number.trimmed().toDouble(&ok);
    if (!ok)
        return false;
    // Dividing by the multiplier turns hertz back into the stored factor: "1.5 kHz" at index 3
    // gives 1.5 * 1000 / 1000 = 1.5.
    value = static_cast<float>(parsed * factor * std::pow(10.0, -getFmFreqMultiplier()));
    return true;
}

// ----- XML ---------------------------------------------------------------------------------------------

bool WaveTableOscillator::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    // The base class reads the parameters first; the corrections below have to come after it, or
    // its values would replace them.
    const bool ok = Oscillator::readXml(node, context, version);
    if (ok)
    {
        // States saved before these existed keep the behaviour they had, not the defaults.
        const auto zeroUnlessInt = [&](const char* attribute, unsigned id)
        {
            int v = 0;
            // Applies when the attribute is missing or is not a number. For PhaseSpread and
            // StereoSpreadMode this matters, as both default to 1 but become 0, "Uniform".
            if (node.QueryIntAttribute(attribute, &v) != tinyxml2::XML_SUCCESS)
                setIntParameter(id, 0);
        };
        zeroUnlessInt("PhaseSpread", phaseSpreadId());
        zeroUnlessInt("DetuneMode", detuneModeId());
        zeroUnlessInt("StereoSpreadMode", stereoSpreadModeId());
        float symmetry = 0.0f;
        if (node.QueryFloatAttribute("Symmetry", &symmetry) == tinyxml2::XML_SUCCESS)
        {
            // Maps the range -1 to 1 onto 0 to 1, so a symmetry of 0 becomes an amount of 0.5, and
            // selects mode 0, "PWM".
            setFloatParameter(distortionAmountId(), (symmetry + 1.0f) * 0.5f);
            setIntParameter(distortionModeId(), 0);
        }
    }
    // The path is resolved even when ok is false. Each of the following steps runs only if the
    // file has not been found yet, from the most exact match to the loosest.
    Path q(getWavetablePath());
    if (!q.isEmpty() && !q.isAbsolute())
    {
        // A relative path is taken from the base folder of the load context and then made
        // canonical.
        q = Path(context.baseFolder.child(q).toHostPath());
        q.canonical(true);
    }
    if (!fileExists(q))
    {
        // A volume saved as "VV_Name" may be mounted as "Name".
        const String volume = q.volumeName();
        if (q.startsWith(String("$")) && q.volume() == nullptr && volume.startsWith(String("VV_"), true))
        {
            // The offset 4 skips "$VV_" and the "$" is put back, so "$VV_Name/a.wav" becomes
            // "$Name/a.wav". The new path is used only if that volume is mounted.
            const Path other(String("$") + String(q.c_str() + 4));
            if (other.volume() != nullptr)
                q = other;
        }
    }
    if (!fileExists(q) && !q.isEmpty())
    {
        const Path folder = q.parent();
        const Path stem = q.fileName().removeExtension();
        // Looks in the same folder for the same name with another extension. The first hit wins,
        // so the order of the list decides when several exist.
        for (const char* extension : {".wav", ".aif", ".aif.aif", ".flac"})
        {
            const Path candidate = folder.child(Path(stem + String(extension)));
            if (fileExists(candidate))
            {
                q = candidate;
                break;
            }
        }
    }
    // Called even if no file was found, so that the path is kept and a failed load is reported to
    // the user.
    loadWavetable(q);
    return ok;
}

// Copies the table file into the target folder of a save and points the element at the copy.
// writeXml calls it before it writes the path.
void WaveTableOscillator::collectTable(XmlSaveContext& context)
{
    const Path path(getWavetablePath());
    const Path host(path.toHostPath());
    Volume* volume = host.volume();
    // Nothing is copied when the table lies on a volume other than a host drive, when the save has
    // no target folder, or when the path has no file name.
    if ((volume != nullptr && volume->kind != VolumeKind::HostDrive) || context.targetFolder.isEmpty() ||
        path.fileName().isEmpty())
        return;
    const Path destination = context.targetFolder.child(path.fileName());
    // Every path from here on must reach the releaseSample at the end, so no early return may be
    // added in between.
    SampleRef* sample = acquireSample(path, sampleInMemory);
    bool opened = false;
    {
        // The inner scope closes the output stream before the path is switched to the copy. The
        // writer is nested deeper still, because it works on a raw pointer to the stream and has
        // to go first.
        std::unique_ptr<OutputStream> out(destination.createOutputStream(false));
        if (out != nullptr)
        {
            opened = true;
            MemorySample* memory = sample != nullptr && sample->isLoaded() ? sample->getMemorySample() : nullptr;
            if (memory != nullptr && sample->getEditVersion() != 0)
            {
                // An edited table is written as the edit left it.
                std::unique_ptr<SampleWriter> writer(SampleWriter::create(out.get(), 0, 0));
                if (writer != nullptr)
                {
                    writer->writeSample(*memory);
                    writer->close();
                }
            }
            else if (std::unique_ptr<InputStream> in(path.createInputStream()); in != nullptr)
            {
                char block[4096];
                for (;;)
                {
                    const int n = in->read(block, sizeof(block));
                    // Zero marks the end of the file and a negative count an error; both end the
                    // copy.
                    if (n <= 0)
                        break;
                    out->write(block, n);
                }
            }
        }
    }
    // If the destination could not be opened, the element keeps referring to the original file.
    if (opened)
        setWavetablePath(destination);
    if (sample != nullptr)
        releaseSample(sample, sampleInMemory);
}

void WaveTableOscillator::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    Oscillator::writeXml(parent, context);
    // The base class appends this element's node to the parent, so right after that call it is the
    // last child.
    tinyxml2::XMLElement* node = parent.LastChildElement();
    if (node == nullptr)
        return;
    // Must come before the path is read below, since collecting can replace it with that of the
    // copy.
    if (context.processReferencedFiles)
        collectTable(context);
    const Path path = Element::noteReferencedPath(Path(getWavetablePath()), context);
    node->SetAttribute("WavetablePath", path.c_str() != nullptr ? path.c_str() : "");
}

// ----- voices ------------------------------------------------------------------------------------------

namespace
{

// The commonest span in one pass per copy: every copy reads one level of one frame, without phase
// modulation or amounts per frame, bent alike (or not at all) by a mode the kernel knows. The
// copies go straight into the channels, to the bits the per-copy path gives. False, with nothing
// written, when the span needs that path.
bool mixPlainSpan(WaveTableOscillatorState& state, unsigned copies, bool stereo, float gain, float** outputs,
                  unsigned frames)
{
    const WaveTableGenerator& first = state.generators[0];
    // Clamped the same way for every copy in the loop below, so two out-of-range values that end
    // up as the same mode still compare equal.
    const int mode = std::clamp(first.distortionMode, 0, phaseDistortionModeCount - 1);
    const float amount = first.distortionAmount;
    // The formant mode windows the cycle even at its identity amount.
    if (mode == PhaseDistortionFormant)
        return false;
    wavetablemix::Span span;
    if (!phaseDistortionIsIdentity(mode, amount))
    {
        if (!phaseBendSegments(mode, amount, span.segments))
            return false;
        span.bend = true;
    }
    // The array has a fixed size, so copies must not exceed maxOscs; render clamps the count
    // before it calls.
    wavetablemix::Copy plan[WaveTableOscillatorState::maxOscs];
    for (unsigned i = 0; i < copies; ++i)
    {
        const WaveTableGenerator& g = state.generators[i];
        // Written as a negated equality so that a NaN amount also counts as different and sends
        // the span to the per-copy path.
        if (std::clamp(g.distortionMode, 0, phaseDistortionModeCount - 1) != mode || !(g.distortionAmount == amount) ||
            !g.describeSingleRead(plan[i]))
            return false;
    }
    if (stereo)
    {
        // Only stereo needs gains per copy. In mono the kernel is given the one common gain
        // through monoGain.
        const WaveTableOscillatorState::StereoGains& gains = state.stereoGains();
        for (unsigned i = 0; i < copies; ++i)
        {
            plan[i].left = gains.left[i];
            plan[i].right = gains.right[i];
        }
    }
    span.copies = plan;
    span.count = copies;
    span.left = outputs[0];
    span.right = stereo ? outputs[1] : nullptr;
    span.monoGain = gain;
    wavetablemix::activeMix()(span, frames);
    // The phases move on only after the mix has been done. Every refusal comes earlier, so the
    // per-copy path then starts from unchanged phases.
    for (unsigned i = 0; i < copies; ++i)
        state.generators[i].advancePhase(frames);
    return true;
}

} // namespace

void WaveTableOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<S&>(base);
    const double a = voiceKey(*this, state, pitch);
    const double rate = preparedSampleRate(*this);
    const double reference = static_cast<double>(context.getTuningReference()) / 440.0;
    // The result is in cycles per sample. Key 69 at a reference of 440 and a rate of 48000 gives
    // 440 / 48000 = 0.00917; 12 keys higher doubles it, and a reference of 442 scales it by 442 /
    // 440.
    state.setBaseFrequency(static_cast<float>(reference * (std::exp2((a - 69.0) / 12.0) * 440.0) / rate));
}

unsigned WaveTableOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames,
                                     float** outputs)
{
    auto& state = static_cast<S&>(base);
    // A table loaded since the voice started (or its first render) is taken over here.
    {
        // The local reference keeps the table alive during the comparison and the binding, even if
        // loadWavetable swaps the pointer meanwhile. It is given to the factory at the end of the
        // block rather than just going out of scope.
        boost::shared_ptr<MipMap> current = boost::atomic_load(&mipMap);
        if (current.get() != state.boundTable())
            state.bindMipMap(current);
        MipMapFactory::instance().releaseOnAudioThread(current);
    }
    // Keeps the count within the generator arrays whatever the parameter holds, and at 1 or more,
    // because it is used as a divisor below.
    const unsigned n = std::clamp<unsigned>(state.numOscs, 1, WaveTableOscillatorState::maxOscs);
    // Envelope buffers cover the block, while a voice may start inside it. The offset lines their
    // values up with the first frame rendered here.
    const std::int32_t offset = std::max(state.renderOffset, 0);

    // Returns the per-frame values of a parameter's envelope, or null if there is no envelope or
    // its value is constant in this block. Null makes the caller use the value from the state.
    const auto modulated = [&](ParameterInfo<float>* info, float& constantValue) -> const float*
    {
        ElementParamEnvelope* envelope = info != nullptr ? info->getEnvelope() : nullptr;
        if (envelope == nullptr)
            return nullptr;
        // A single value is already in the state; an envelope's buffer is written only in the
        // blocks it is computed, which are all the blocks it varies in.
        const ElementParamEnvelopeState& es = envelope->stateIn(context);
        if (es.buffer == nullptr || es.constant != 0)
            return nullptr;
        return es.buffer + offset;
    };
    float waveValue = state.waveIndex;
    const float* waveBuffer = modulated(waveIndexInfo, waveValue);
    // Without per-frame values each copy gets one fixed position for the block. With 4 copies, a
    // spread of 0.4 and an index of 0.5 they sit at 0.5, 0.6, 0.7 and 0.8; anything above 1 is
    // held at 1.
    if (waveBuffer == nullptr)
        for (unsigned i = 0; i < n; ++i)
            state.generators[i].setFramePosition(
                std::min(static_cast<float>(i) * state.waveIndexSpread / static_cast<float>(n) + waveValue, 1.0f));
    float amountValue = state.generators[0].distortionAmount;
    const float* amountBuffer = modulated(distortionAmountInfo, amountValue);
    // Gives all copies the amount of the first one, which is also what mixPlainSpan requires of
    // them.
    if (amountBuffer == nullptr)
        state.setDistortionAmount(amountValue);

    // The bus decides: after a "Stereo" switch the voices render into the buses they have until
    // the message thread makes wider ones.
    const Bus* bus = getBus(0);
    const bool twoChannels = isStereo() && bus != nullptr && bus->getChannelCount() >= 2 && outputs[1] != nullptr;
    const bool fm = isFmEnabled();
    // Uncorrelated copies add in power, so dividing by the square root of their number keeps the
    // loudness about even: 4 copies are scaled by 0.5. Stereo uses the gains from stereoGains
    // instead.
    const float gain = 1.0f / std::sqrt(static_cast<float>(n));
    // The fast path needs a bound table and no frame-by-frame modulation. It returns before the
    // arena is marked, so there is nothing to restore.
    if (!fm && waveBuffer == nullptr && amountBuffer == nullptr && state.boundTable() != nullptr &&
        mixPlainSpan(state, n, twoChannels, gain, outputs, frames))
        return frames;

    ScratchArena& arena = context.getRenderArena();
    const ScratchArena::Mark mark = arena.getMark();
    // A single mono copy is rendered straight into the output. In the other cases the scratch
    // buffer holds one copy at a time while it is added to the sum.
    float* y = (!twoChannels && n == 1) ? outputs[0] : static_cast<float*>(arena.allocate(sizeof(float) * frames));
    float* m = fm ? static_cast<float*>(arena.allocate(sizeof(float) * frames)) : nullptr;
    const double rate = preparedSampleRate(*this);

    for (unsigned i = 0; i < n; ++i)
    {
        WaveTableGenerator& g = state.generators[i];
        if (fm)
        {
            // The modulator's step in radians per sample. A fixed frequency of 100 Hz at a rate of
            // 48000 gives 2 * pi * 100 / 48000 = 0.0131.
            double w;
            if (state.fmFixedFreq)
                w = static_cast<double>(state.fmFreq) * 2.0 * std::numbers::pi *
                    std::pow(10.0, static_cast<double>(state.fmFreqMultiplier)) / rate;
            else
            {
                // The ratio applies to this copy's own increment, so detuned copies have
                // modulators detuned along with them. A ratio of 12 semitones makes the modulator
                // run at twice the copy's frequency.
                const double q = quantizeFmRatio(state.fmRatio, state.fmRatioMode);
                w = static_cast<double>(g.increment) * std::exp2(q / 12.0) *
                    std::exp2(static_cast<double>(state.fmRatioFine) / 1200.0) * 2.0 * std::numbers::pi;
            }
            // The sine swings by half the depth to either side: a depth of 0.1 gives offsets from
            // -0.05 to 0.05.
            const double depth = static_cast<double>(state.fmDepth) * 0.5;
            double theta = state.fmPhases[i];
            for (unsigned k = 0; k < frames; ++k)
            {
                m[k] = static_cast<float>(depth * std::sin(theta));
                theta += w;
            }
            // Carries the phase over to the next block without a jump. Reducing it to one turn
            // keeps it small, so long notes lose no precision.
            state.fmPhases[i] = std::fmod(theta, 2.0 * std::numbers::pi);
        }
        // Matches the spread used for the fixed positions above, but is added to the per-frame
        // wave index inside the generator.
        const float waveOffset = static_cast<float>(i) * state.waveIndexSpread / static_cast<float>(n);
        g.render(y, frames, m, waveBuffer, waveOffset, amountBuffer, arena);
        if (twoChannels)
        {
            const float left = state.stereoGains().left[i];
            const float right = state.stereoGains().right[i];
            // The first copy overwrites the channels and the later ones add to them, so the
            // outputs need not be cleared beforehand.
            if (i == 0)
                for (unsigned k = 0; k < frames; ++k)
                {
                    outputs[0][k] = y[k] * left;
                    outputs[1][k] = y[k] * right;
                }
            else
                for (unsigned k = 0; k < frames; ++k)
                {
                    outputs[0][k] += y[k] * left;
                    outputs[1][k] += y[k] * right;
                }
        }
        else if (n > 1)
        {
            if (i == 0)
                std::copy(y, y + frames, outputs[0]);
            else
                for (unsigned k = 0; k < frames; ++k)
                    outputs[0][k] += y[k];
        }
    }
    // A single copy would have a gain of 1, so it is skipped; in stereo the gains were already
    // applied while summing.
    if (!twoChannels && n > 1)
        for (unsigned k = 0; k < frames; ++k)
            outputs[0][k] *= gain;
    // Frees both scratch buffers, so it has to follow the last use of y and m.
    arena.restoreMark(mark);
    return frames;
}

} // namespace zeq
