/*
 * Plays plucked-string notes: a pulse, noise and an optional sample are filtered and fed into one
 * or two recirculating delay lines whose length sets the pitch. For a new note, triggerState has
 * setPitch turn the key into a period before State::trigger derives filters, delays and buffers
 * from it. render then puts the sample into the output channels and hands them in chunks to
 * State::process, which adds pulse and noise and overwrites the channels with the strings' output.
 * A note-off merely swaps the decay time for the release time, so the strings ring on until render
 * finds them quiet. Loading or unloading a sample stops the voices under the voice lock before
 * taking the sample lock, because playing streams use the element's preload.
 */
#include "engine/oscillators/voice/PluckOscillator.h"

#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterModulation.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "engine/samples/SamplePreload.h"
#include "engine/samples/SampleRef.h"
#include "engine/samples/SampleStream.h"
#include "engine/samples/StreamedSample.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/VoiceContext.h"
#include "utils/errors/Error.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/render/VoiceStartAudit.h"
#include "utils/simd/SimdBatch.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>
#include <utility>

namespace zeq
{

namespace
{

constexpr double twoPi = 6.283185307179586;
// At 44100 Hz this is 5393.97 frames. The ring size, the comb size and the longest playable period
// are all derived from that figure, so they have to keep using the same constant.
constexpr double noteZeroPeriod = 0.122312211; // seconds: 1 / 8.1757989 Hz

// Indexed by the DecayType value, so the order here is tied to the numbers stored for that
// parameter.
constexpr const char* decayTypeNames[] = {"LP1", "MA", "MA2", "Shelf"};
// Indexed by the coupling mode's value. The CouplingMode parameter runs from 4 to 7 and so reaches
// the last four names.
constexpr const char* couplingNames[] = {"Rot1", "Rot2", "Rot3", "Rot4", "Serial", "Bridge", "Beating", "Inharmonic"};

// The ids the registry hands out; they are zero until registerPluckTable has run. The generic
// array repeats them in a fixed order for toParameterId.
struct PluckTable
{
    unsigned decay = 0, decayType = 0, numStrings = 0, excitationBrightness = 0, excitationCutoff = 0;
    unsigned inharmonicity = 0, release = 0, brightness = 0, hfBridgeLoss = 0, decayFreqHigh = 0;
    unsigned pickPosition = 0, pickDepth = 0, pickFilterEnabled = 0, stretch = 0, stretchProb = 0;
    unsigned detune = 0, coupling = 0, shape = 0, harmonicRatio = 0, harmonicDamp = 0, dynamicRange = 0;
    unsigned interpolationMode = 0, couplingMode = 0, stringCoarseTune = 0, noiseVolume = 0;
    unsigned synthVolume = 0, sampleVolume = 0, sampleStart = 0, sampleDetune = 0, sampleKeyFollow = 0;
    unsigned sustained = 0, stereo = 0;
    unsigned generic[32] = {};
};

// Constant initialisation means no constructor runs at start-up that could wipe ids already stored
// by a registration made from another translation unit.
constinit PluckTable pluckParameters;

// Code that needs an id comes through here and doesn't read pluckParameters directly, because the
// ids may not have been filled yet when a static object or an early constructor asks for them.
const PluckTable& pluckTable()
{
    registerParameterTables();
    return pluckParameters;
}

using Mapper = boost::shared_ptr<ParameterMapper>;

// A linear parameter leaves the mapper null. A logarithmic one gets a LogMapper over the same
// range, so its lower bound has to be above zero, as with the 0.1 s of Decay or the 20 Hz of the
// cutoffs.
ParameterDescription<float> floatParameter(const char* name, const char* display, float defaultValue, float lo,
                                           float hi, ParameterUnit unit, bool logarithmic = false)
{
    Mapper mapper;
    if (logarithmic)
        mapper.reset(new LogMapper(ParameterRange<float>{lo, hi}, 0.0));
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{lo, hi}, unit, 0,
                                  std::move(mapper));
    d.displayName = String(display);
    return d;
}

// A level: the value as it stands, modulation multiplies it, and hosts and editors reach -6 dB at
// 0.8 of the travel.
ParameterDescription<float> volumeParameter(const char* name, const char* display, float defaultValue)
{
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{0.0f, 1.0f}, Gain, 0,
                                  Mapper(new DummyMapper(ParameterRange<float>{0.0f, 1.0f})));
    d.displayName = String(display);
    // 0.50118723 is 10^(-6/20). The control mapper set next shares this object.
    d.secondaryMapper = Mapper(new CurveMapper(0.8f, 0.50118723f, ParameterRange<float>{0.0f, 1.0f}));
    d.controlMapper = d.secondaryMapper;
    makeMultiplicative(d, false);
    return d;
}

// elementLevel marks a parameter whose value sits in the oscillator and not in each voice's state.
// InterpolationMode uses it here and Stereo among the booleans; the constructor binds both to the
// element itself.
ParameterDescription<int> intParameter(const char* name, const char* display, int defaultValue, int lo, int hi,
                                       bool elementLevel = false)
{
    ParameterDescription<int> d(String(name), defaultValue, ParameterRange<int>{lo, hi}, NoUnit, 0, false,
                                elementLevel);
    d.displayName = String(display);
    return d;
}

ParameterDescription<bool> boolParameter(const char* name, const char* display, bool defaultValue,
                                         bool elementLevel = false)
{
    ParameterDescription<bool> d(String(name), defaultValue, false, elementLevel);
    d.displayName = String(display);
    return d;
}

// Some of the ranges given here carry weight elsewhere. PickPosition's ceiling of 0.5 bounds the
// comb buffer, NumStrings matches the two lines a state owns, and Inharmonicity stops just short
// of 1 because it becomes the coefficient of an allpass inside the loop, whose pole must stay
// within the unit circle.
void registerPluckTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    PluckTable& t = pluckParameters;
    t.decay = r.registerFloat(floatParameter("Decay", "Decay", 60.0f, 0.1f, 1000.0f, Seconds, true));
    ParameterDescription<int> decayType = intParameter("DecayType", "Decay Type", 0, 0, 3);
    decayType.formatter = [](const ParameterOwner*, int v)
    {
        return PluckOscillator::decayTypeText(v);
    };
    t.decayType = r.registerInt(decayType);
    t.numStrings = r.registerInt(intParameter("NumStrings", "Strings", 1, 1, 2));
    t.excitationBrightness = r.registerFloat(
        floatParameter("ExcitationBrightness", "Excitation Brightness", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    t.excitationCutoff = r.registerFloat(
        floatParameter("ExcitationCutoff", "Excitation Cutoff", 20000.0f, 20.0f, 20000.0f, Hertz, true));
    t.inharmonicity =
        r.registerFloat(floatParameter("Inharmonicity", "Inharmonicity", 0.0f, 0.0f, 0.9999f, NormalizedPercent));
    t.release = r.registerFloat(floatParameter("Release", "Release", 0.1f, 0.1f, 100.0f, Seconds, true));
    t.brightness = r.registerFloat(floatParameter("Brightness", "Brightness", 0.9f, 0.0f, 1.0f, NormalizedPercent));
    t.hfBridgeLoss = r.registerFloat(floatParameter("HFBridgeLoss", "Bridge Loss", 0.1f, 0.0f, 1.0f, Decibels));
    t.decayFreqHigh =
        r.registerFloat(floatParameter("DecayFreqHigh", "Decay Cutoff", 20000.0f, 20.0f, 20000.0f, Hertz, true));
    t.pickPosition = r.registerFloat(floatParameter("PickPosition", "Pick Position", 0.15f, 0.02f, 0.5f, NoUnit));
    t.pickDepth = r.registerFloat(floatParameter("PickDepth", "Pick Depth", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    t.pickFilterEnabled = r.registerBool(boolParameter("PickFilterEnabled", "Pick Filter Enabled", true));
    t.stretch = r.registerBool(boolParameter("Stretch", "Stretch Enabled", false));
    t.stretchProb = r.registerFloat(floatParameter("StretchProb", "Stretch", 0.5f, 0.0f, 1.0f, NormalizedPercent));
    t.detune = r.registerFloat(floatParameter("Detune", "Fine Tune", 4.0f, 0.0f, 20.0f, Cents));
    t.coupling = r.registerFloat(floatParameter("Coupling", "Coupling", 0.1f, 0.0f, 1.0f, NormalizedPercent));
    t.shape = r.registerFloat(floatParameter("Shape", "Shape", 0.0f, -1.0f, 1.0f, NoUnit));
    t.harmonicRatio = r.registerFloat(floatParameter("HarmonicRatio", "Harmonic Ratio", 1.0f, 1.0f, 4.0f, NoUnit));
    t.harmonicDamp =
        r.registerFloat(floatParameter("HarmonicDamp", "Harmonic Damp", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    t.dynamicRange = r.registerFloat(floatParameter("DynamicRange", "Dynamic", 20.0f, 0.0f, 30.0f, Decibels));
    ParameterDescription<int> interpolation = intParameter("InterpolationMode", "Interpolation Mode", 1, 0, 2, true);
    interpolation.formatter = [](const ParameterOwner*, int v)
    {
        static const char* const names[] = {"Lo-fi", "Standard", "Best"};
        return String(v >= 0 && v <= 2 ? names[v] : "");
    };
    t.interpolationMode = r.registerInt(interpolation);
    ParameterDescription<int> coupling = intParameter("CouplingMode", "Coupling Mode", 6, 4, 7);
    coupling.formatter = [](const ParameterOwner*, int v)
    {
        return PluckOscillator::couplingModeText(v);
    };
    t.couplingMode = r.registerInt(coupling);
    ParameterDescription<int> coarse = intParameter("StringCoarseTune", "Coarse Tune", 0, 0, 24);
    coarse.unit = Semitones;
    t.stringCoarseTune = r.registerInt(coarse);
    t.noiseVolume = r.registerFloat(volumeParameter("NoiseVolume", "Noise Volume", 0.0f));
    t.synthVolume = r.registerFloat(volumeParameter("SynthVolume", "Synth Volume", 1.0f));
    t.sampleVolume = r.registerFloat(volumeParameter("SampleVolume", "Sample Volume", 1.0f));
    t.sampleStart = r.registerFloat(floatParameter("SampleStart", "Sample Start", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    t.sampleDetune = r.registerFloat(floatParameter("SampleDetune", "Sample Detune", 0.0f, -48.0f, 48.0f, Semitones));
    t.sampleKeyFollow =
        r.registerFloat(floatParameter("SampleKeyFollow", "Sample KeyFollow", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    t.sustained = r.registerBool(boolParameter("Sustained", "Sustained", false));
    ParameterDescription<bool> stereo = boolParameter("Stereo", "Stereo", false, true);
    addDescriptionFlags(stereo, Immediate);
    t.stereo = r.registerBool(stereo);

    // A parameter's position in this list is its generic number, which toParameterId translates
    // into the registered id. Reordering the list or inserting in the middle would make existing
    // generic numbers point at other parameters.
    const unsigned order[32] = {t.decayType,        t.decay,           t.brightness,        t.decayFreqHigh,
                                t.hfBridgeLoss,     t.release,         t.excitationBrightness, t.excitationCutoff,
                                t.stretch,          t.stretchProb,     t.detune,            t.coupling,
                                t.couplingMode,     t.numStrings,      t.stringCoarseTune,  t.shape,
                                t.interpolationMode, t.inharmonicity,  t.pickPosition,      t.pickDepth,
                                t.pickFilterEnabled, t.harmonicRatio,  t.harmonicDamp,      t.dynamicRange,
                                t.noiseVolume,      t.sampleVolume,    t.synthVolume,       t.sampleKeyFollow,
                                t.sampleStart,      t.sampleDetune,    t.sustained,         t.stereo};
    std::copy(std::begin(order), std::end(order), t.generic);
}

// Gives 1 for 0 and returns n itself when it already is a power of two. n must not exceed 2^31:
// beyond that p would wrap to 0 and the loop would not end.
std::uint32_t nextPowerOfTwo(std::uint32_t n) noexcept
{
    std::uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// A state that has not been prepared has no rate yet; the fallback keeps the divisions by the rate
// defined.
float rateOf(const ElementState& state) noexcept
{
    const float rate = state.getSampleRate();
    return rate > 0.0f ? rate : 44100.0f;
}

// The phase delay (samples; negative, a lead) at w of the loop's DC blocker
// k (1 - z^-1) / (1 - k z^-1). Left out of the loop length it would raise every note by
// about 1.6 Hz (10 Hz / 2 pi), 77 cents at C1.
double blockerPhaseDelay(double k, double w) noexcept
{
    // Written as a negated test so that a NaN is turned away together with zero, which would
    // divide by zero below.
    if (!(w > 0.0))
        return 0.0;
    // The zero at DC contributes an angle of (pi - w) / 2 and the pole's angle is taken off it. A
    // positive result is a lead, hence the sign change when it is returned as a delay.
    const double phase = (3.141592653589793 - w) * 0.5 - std::atan2(k * std::sin(w), 1.0 - k * std::cos(w));
    return -phase / w;
}

// Any per-state seed serves; the engine's own generator (not the clock) keeps a run repeatable
// once that generator is seeded.
std::uint32_t freshSeed() noexcept
{
    const auto high = static_cast<std::uint32_t>(zeq::rand());
    const auto low = static_cast<std::uint32_t>(zeq::rand());
    return (high << 16) ^ low ^ (high >> 16);
}

} // namespace

ZEQ_PARAMETER_TABLE(PluckOscillator, &registerPluckTable);

// ----- sizes and texts ---------------------------------------------------------------------------

std::uint32_t PluckOscillator::bufferSizeFor(float sampleRate) noexcept
{
    // A power of two lets the string loop wrap its indexes with a mask in place of a division. At
    // 44100 Hz the 5394 frames of the longest note become a ring of 8192.
    return nextPowerOfTwo(static_cast<std::uint32_t>(std::ceil(static_cast<double>(sampleRate) * noteZeroPeriod)));
}

std::uint32_t PluckOscillator::longestPeriodFor(float sampleRate) noexcept
{
    // setPitch caps the period at this value, 5393 frames at 44100 Hz, one less than the figure
    // the ring is sized from.
    return static_cast<std::uint32_t>(std::ceil(static_cast<double>(sampleRate) * noteZeroPeriod)) - 1u;
}

std::uint32_t PluckOscillator::combSizeFor(float sampleRate) noexcept
{
    // The pick delay is floor(period x PickPosition + 0.5) with PickPosition at most 0.5.
    const auto longest = static_cast<std::uint32_t>(std::floor(longestPeriodFor(sampleRate) * 0.5 + 0.5));
    // The extra cell makes room for the current input beside the longest delay. At 44100 Hz the
    // longest pick delay is 2697 frames, so 2698 cells are needed and 4096 are taken.
    return nextPowerOfTwo(longest + 1u);
}

String PluckOscillator::decayTypeText(int value)
{
    return String(value >= 0 && value <= 3 ? decayTypeNames[value] : "");
}

String PluckOscillator::couplingModeText(int value)
{
    return String(value >= 0 && value <= 7 ? couplingNames[value] : "");
}

// Compares names exactly, case included. The list is built on each call from ids that pluckTable
// has made sure are registered, so it suits set-up work better than the audio path.
unsigned PluckOscillator::idOf(const char* name)
{
    const PluckTable& t = pluckTable();
    const struct
    {
        const char* name;
        unsigned id;
    } ids[] = {{"Decay", t.decay},
               {"DecayType", t.decayType},
               {"NumStrings", t.numStrings},
               {"ExcitationBrightness", t.excitationBrightness},
               {"ExcitationCutoff", t.excitationCutoff},
               {"Inharmonicity", t.inharmonicity},
               {"Release", t.release},
               {"Brightness", t.brightness},
               {"HFBridgeLoss", t.hfBridgeLoss},
               {"DecayFreqHigh", t.decayFreqHigh},
               {"PickPosition", t.pickPosition},
               {"PickDepth", t.pickDepth},
               {"PickFilterEnabled", t.pickFilterEnabled},
               {"Stretch", t.stretch},
               {"StretchProb", t.stretchProb},
               {"Detune", t.detune},
               {"Coupling", t.coupling},
               {"Shape", t.shape},
               {"HarmonicRatio", t.harmonicRatio},
               {"HarmonicDamp", t.harmonicDamp},
               {"DynamicRange", t.dynamicRange},
               {"InterpolationMode", t.interpolationMode},
               {"CouplingMode", t.couplingMode},
               {"StringCoarseTune", t.stringCoarseTune},
               {"NoiseVolume", t.noiseVolume},
               {"SynthVolume", t.synthVolume},
               {"SampleVolume", t.sampleVolume},
               {"SampleStart", t.sampleStart},
               {"SampleDetune", t.sampleDetune},
               {"SampleKeyFollow", t.sampleKeyFollow},
               {"Sustained", t.sustained},
               {"Stereo", t.stereo}};
    for (const auto& entry : ids)
        if (std::strcmp(entry.name, name) == 0)
            return entry.id;
    return 0;
}

// ----- the voice state ---------------------------------------------------------------------------

PluckOscillator::State::State(const State& o) noexcept
    : OscillatorState(o), decay(o.decay), decayType(o.decayType), numStrings(o.numStrings),
      excitationBrightness(o.excitationBrightness), excitationCutoff(o.excitationCutoff),
      inharmonicity(o.inharmonicity), release(o.release), brightness(o.brightness), hfBridgeLoss(o.hfBridgeLoss),
      decayFreqHigh(o.decayFreqHigh), pickPosition(o.pickPosition), pickDepth(o.pickDepth),
      pickFilterEnabled(o.pickFilterEnabled), stretch(o.stretch), stretchProb(o.stretchProb), detune(o.detune),
      coupling(o.coupling), shape(o.shape), harmonicRatio(o.harmonicRatio), harmonicDamp(o.harmonicDamp),
      dynamicRange(o.dynamicRange), couplingMode(o.couplingMode), stringCoarseTune(o.stringCoarseTune),
      noiseVolume(o.noiseVolume), synthVolume(o.synthVolume), sampleVolume(o.sampleVolume),
      sampleStart(o.sampleStart), sampleDetune(o.sampleDetune), sampleKeyFollow(o.sampleKeyFollow),
      sustained(o.sustained), period(o.period), decayTime(0.0f), pickDelay(o.pickDelay),
      samplePosition(o.samplePosition), sampleSpeed(o.sampleSpeed), stretchSeed(freshSeed()),
      noise(freshSeed() * 2654435761u + 1u)
{
    // The copy takes over parameters, pitch and sample position, but not the rings, heap block,
    // arena or stream, which belong to one voice. It also draws its own seeds, so voices cloned
    // from one prototype don't share their noise. The delay ramps start at zero and get their real
    // values when trigger calls updateDelays.
    for (StringLine& s : strings)
    {
        s.integerDelay.reset(0.0f);
        s.fractionalDelay.reset(0.0f);
    }
}

// The stream is built by placement new in arena memory, so its destructor has to be called by hand
// and the memory must not be deleted. The ring block needs nothing here: it is either arena memory
// or owned by the heap pointer.
PluckOscillator::State::~State()
{
    if (stream != nullptr)
        stream->~SampleStream();
    stream = nullptr;
}

// Remembers the arena the copy lives in, so that prepare and trigger take the ring memory from
// there. A null result means the arena had no room for the state itself.
ElementState* PluckOscillator::State::clone(ScratchArena& into) const
{
    auto* copy = new (into) State(*this);
    if (copy != nullptr)
        copy->arena = &into;
    return copy;
}

// restartFrom rebuilds the object in place as exactly a State. For a derived class that would drop
// the derived part, so such an object reports that it can't be restarted.
bool PluckOscillator::State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// Reuses a finished voice's state for a new note without allocating or clearing its rings. What
// must outlive the rebuild is copied to locals first, and the prototype has to be a different
// object, since it is read after this one is destroyed. On false nothing has been changed.
bool PluckOscillator::State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    const float sampleRate = getSampleRate();
    const int blockSize = getBlockSize();
    ScratchArena* const into = arena;
    float* const block = strings[0].buffer;
    const std::uint32_t length = strings[0].length;
    const std::uint32_t comb = combLength;
    // Without its buffers at this rate (an arena that was full) it would have to take them now.
    const float rate = rateOf(*this);
    if (block == nullptr || length != bufferSizeFor(rate) || comb != combSizeFor(rate))
        return false;
    // Moved out before the destructor runs, which would otherwise free the block that the rings
    // still point into. The copy constructor is noexcept, so the object can't be left destroyed
    // halfway.
    std::unique_ptr<float[]> owned = std::move(heap);
    const std::size_t ownedFloats = heapFloats;
    // Rebuilt as a clone makes it, so no field of the last note is left behind.
    std::destroy_at(this);
    auto* copy = std::construct_at(this, from);
    copy->arena = into;
    copy->heap = std::move(owned);
    copy->heapFloats = ownedFloats;
    copy->strings[0].buffer = block;
    copy->strings[1].buffer = block + length;
    copy->strings[0].length = copy->strings[1].length = length;
    copy->combHistory[0] = block + 2u * length;
    copy->combHistory[1] = block + 2u * length + comb;
    copy->combLength = comb;
    // The old note's samples are still in the rings. A count of zero written cells makes the loops
    // treat them as silence until they have been overwritten, which spares clearing tens of
    // thousands of floats at note start.
    copy->stringsWritten = 0;
    copy->combWritten[0] = copy->combWritten[1] = 0;
    // The buffers are in place with the right sizes by now, so sizeBuffers returns at once and the
    // zero counts above survive.
    copy->State::prepare(sampleRate, blockSize);
    return true;
}

// Ends the sample stream as soon as the voice is over and doesn't wait for the state to be
// destroyed. Clearing the pointer stops the destructor from ending it a second time.
void PluckOscillator::State::voiceEnded() noexcept
{
    if (stream != nullptr)
        stream->~SampleStream();
    stream = nullptr;
}

PluckOscillator* PluckOscillator::State::owner() const noexcept
{
    return static_cast<PluckOscillator*>(element);
}

// Carves one block into string ring 1, string ring 2, comb 1 and comb 2, in that order;
// restartFrom relies on the same layout. At 44100 Hz that is 2 x 8192 + 2 x 4096 = 24576 floats.
// The memory comes from the given arena, or from the heap block when there is none.
void PluckOscillator::State::sizeBuffers(float rate, ScratchArena* from)
{
    const std::uint32_t length = bufferSizeFor(rate);
    const std::uint32_t comb = combSizeFor(rate);
    // Nothing is cleared on this path, so the counts of written cells stay as they are. This is
    // what lets a restarted state keep its old block.
    if (strings[0].buffer != nullptr && strings[0].length == length && combLength == comb)
        return;
    const std::size_t floats = 2u * length + 2u * comb;
    float* block = nullptr;
    if (from != nullptr)
        block = static_cast<float*>(from->allocate(floats * sizeof(float)));
    else
    {
        // The heap block is kept when the size is unchanged, so preparing again at the same rate
        // doesn't allocate.
        if (heapFloats != floats)
        {
            heap.reset(new float[floats]);
            heapFloats = floats;
        }
        block = heap.get();
    }
    if (block == nullptr)
    {
        // The voice's arena is full: no loop this time; render stays silent and the voice ends.
        for (StringLine& s : strings)
        {
            s.buffer = nullptr;
            s.length = 0;
        }
        combHistory[0] = combHistory[1] = nullptr;
        combLength = 0;
        return;
    }
    voicestart::countClear();
    std::fill(block, block + floats, 0.0f);
    // The block was just zeroed, so each cell is valid to read. The largest count stands for a
    // ring that is wholly written and switches off the silence checks in the loops.
    stringsWritten = UINT32_MAX;
    combWritten[0] = combWritten[1] = UINT32_MAX;
    strings[0].buffer = block;
    strings[1].buffer = block + length;
    strings[0].length = strings[1].length = length;
    combHistory[0] = block + 2u * length;
    combHistory[1] = block + 2u * length + comb;
    combLength = comb;
    combPosition[0] = combPosition[1] = 0;
}

// The rate has to reach the base class first, because rateOf reads it back from there.
void PluckOscillator::State::prepare(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    sizeBuffers(rateOf(*this), arena);
}

// Moves the loop's decay time to the value that fits the note's phase: decay while the key is
// held, release afterwards. The change is spread over a tenth of a second, 4410 frames at 44100
// Hz, to avoid a jump in loop gain. Without a rate there is no such length and the value is set at
// once.
void PluckOscillator::State::rampDecayTime()
{
    const float rate = getSampleRate();
    if (!(rate > 0.0f))
    {
        decayTime.reset(released != 0 ? release : decay);
        return;
    }
    decayTime.setTarget(released != 0 ? release : decay, static_cast<std::int32_t>(static_cast<std::int64_t>(rate * 0.1)));
}

// Splits each string's period into whole frames for the delay line and a fraction for an allpass,
// after taking off the delay that the loop's other filters add. It has to run again when period,
// detuning, decay type or inharmonicity change, or the string goes out of tune.
void PluckOscillator::State::updateDelays(bool immediate)
{
    // 0.000833333354 is 1/1200, so r is the ratio of the second string's period to the first's.
    // With a detune of 4 cents r is 0.99769: a period of 100 frames becomes 99.77 for the second
    // string, which sounds slightly sharp. A coarse tune of 12 halves the period.
    const double r =
        std::exp2(static_cast<double>(detune * -0.000833333354f - static_cast<float>(stringCoarseTune) * 100.0f * 0.000833333354f));
    const double dd = (1.0 - r) * static_cast<double>(period);
    // The two-point average holds the signal back by half a frame and the symmetric three-point
    // one by a full frame. For the other two types no delay is taken off.
    const double compensation = decayType == MA ? 0.5 : decayType == MA2 ? 1.0 : 0.0;
    // The coefficient must match the DC blocker that trigger sets up at 10 / rate, or the
    // correction below would be made for a different filter.
    const double kappa = onePoleCoefficient(10.0 / static_cast<double>(rateOf(*this)));
    for (int i = 0; i < 2; ++i)
    {
        // String 0 keeps the full period and string 1 gets the shorter one.
        const double p = static_cast<double>(period) - i * dd;
        const double w = p > 0.0 ? twoPi / p : 0.0;
        double h = allpassPhaseDelay(-static_cast<double>(inharmonicity), w);
        if (!std::isfinite(h))
            h = 0.0;
        // The 1 is given back by the fraction, which lies around one frame and not around zero.
        // Take p = 100 with the MA decay and an inharmonicity of 0, where the dispersion allpass
        // is a plain one-frame delay, and ignore the blocker: o is 97.5, the line gets 98 and the
        // allpass 0.5, and 98 + 0.5 + 1 + 0.5 is 100 again.
        const double o = p - h - compensation - blockerPhaseDelay(kappa, w) - 1.0;
        // A period shorter than the loop's fixed delays (notes pitched far above key 127) would
        // ask for a negative delay: the line would be read by extrapolation, with gains above 1,
        // and the fractional allpass coefficient (1 - d) / (1 + d) would pass 1. Both ring up
        // without bound, so the line holds at least one frame and the fraction stays in range.
        const auto ri = std::max(static_cast<float>(static_cast<int>(o + 0.5)), 1.0f);
        const auto fraction = static_cast<float>(std::clamp(o - ri + 1.0, 0.5, 1.5));
        // Zero frames sets a delay at once, which a new note needs; a pitch change during a note
        // glides there.
        const std::int32_t frames = immediate ? 0 : delayRampFrames;
        strings[i].integerDelay.setTarget(ri, frames);
        strings[i].fractionalDelay.setTarget(fraction, frames);
    }
}

// Prepares everything that depends on the note's period, so setPitch must have run before, as
// triggerState arranges. It puts the filters back to rest, makes sure the rings exist and opens
// the sample stream if the oscillator has a preloaded sample.
void PluckOscillator::State::trigger(RenderContext& context)
{
    const float rate = rateOf(*this);
    released = 0;
    float a = 0.0f;
    // Velocity becomes a level in dB between -dynamicRange and 0. With the default range of 20,
    // velocity 127 gives 0 dB and velocity 64 gives (0.504 - 1) x 20, about -9.9 dB. Without a
    // voice context the level stays at 0 dB.
    if (VoiceContext* voice = context.getVoiceContext())
        a = (static_cast<float>(voice->getTriggerEvent().data2) * 0.00787401572f - 1.0f) * dynamicRange;
    // The distance between pick and string end as a share of the period: 100 frames at 0.15 gives
    // a comb delay of 15.
    pickDelay = static_cast<std::int32_t>(std::floor(period * pickPosition + 0.5f));

    if (PluckOscillator* o = owner())
    {
        const std::uint32_t start = o->playbackOptions.start;
        // A Stop below Start holds at Start rather than wrapping to a huge span.
        const std::uint32_t stop = std::max(o->playbackOptions.end, start);
        // SampleStart picks a point inside the playback range: with Start 1000, Stop 5000 and a
        // value of 0.25 playback begins at frame 2000.
        samplePosition = static_cast<double>(start) + static_cast<double>(stop - start) * sampleStart;
    }

    // The note's fundamental in cycles per frame, held just under half the rate. It sets the
    // corner of the velocity shelf, which therefore follows the key.
    const double inverse = period > 0.0f ? std::min(1.0 / period, 0.499) : 0.5;
    for (int c = 0; c < 2; ++c)
    {
        // Velocity acts through this filter and not as a plain gain, so a softer note differs in
        // tone as well as in level.
        velocityShelf[c].setCoefficients(OnePoleSection::makeShelf(inverse, 1.0, std::pow(10.0, a / 20.0)));
        // The corner lies at a quarter of the fundamental, which takes slow drift out of the
        // excitation and leaves the note itself. The floor on the period avoids a division by
        // zero.
        highPass[c].setCoefficient(onePoleCoefficient(0.25f / std::max(period, 1e-3f)));
        lowPass[c].setCoefficient(onePoleCoefficient(excitationCutoff / rate));
    }
    // Starts the pulse and the noise burst from their beginning.
    excitationCounter = 0;

    // Does nothing when prepare has already made rings of this size. A state made outside an arena
    // borrows the voice's scratch arena here.
    sizeBuffers(rate, arena != nullptr ? arena : context.getScratchArena());
    // Starting a period into the ring places the first reads near cell 0, so they begin in one
    // unbroken stretch. The modulo keeps the index inside the ring for any period.
    writeIndex = strings[0].length != 0 ? static_cast<std::uint32_t>(static_cast<int>(period)) % strings[0].length : 0;
    // The delay was worked out before the comb's size was known, so it is held to what the comb
    // can store.
    if (combLength != 0)
        pickDelay = std::min<std::int32_t>(pickDelay, static_cast<std::int32_t>(combLength) - 1);
    // The loop filters remember the previous note; what is left in them would sound as a click at
    // the start of this one.
    for (StringLine& s : strings)
    {
        s.loss.reset();
        s.average = 0.0f;
        s.threePoint[0] = s.threePoint[1] = 0.0f;
        s.fractional.reset();
        s.dispersion.reset();
        s.dcBlocker.setCoefficient(onePoleCoefficient(10.0f / rate));
    }
    bridge[0] = bridge[1] = 0.0f;
    // Sets the delays outright and so ends the glide that setPitch has just started.
    updateDelays(true);
    // The attack begins at the held-note decay time, with no ramp left over from an earlier
    // release.
    decayTime.reset(decay);

    PluckOscillator* o = owner();
    // Without a preload there is nothing to open a stream on, and the note is played from pulse
    // and noise alone.
    if (o != nullptr && o->preload != nullptr)
    {
        if (stream != nullptr)
            stream->~SampleStream();
        stream = nullptr;
        SampleRef* reference = o->getSampleRef();
        ScratchArena* arena = context.getScratchArena();
        auto streamed = reference != nullptr ? reference->getStreamedSample() : nullptr;
        // The stream goes into the voice's arena, so starting it needs no heap allocation. If the
        // arena is full the stream stays null and the note sounds without its sample.
        if (streamed != nullptr && arena != nullptr)
            if (void* memory = arena->allocate(sizeof(SampleStream)))
                stream = ::new (memory) SampleStream(arena, streamed, &o->playbackOptions,
                                                     o->preload->getRequests(), false, context.transport.offline != 0);
    }
}

// The loop keeps running after the key is let go. Only its decay time moves to the release value,
// and render later decides when the voice is over.
void PluckOscillator::State::onVoiceEnd(RenderContext&)
{
    released = 1;
    rampDecayTime();
}

namespace
{

// The two strings of a voice side by side in the low lanes of one SSE register: every filter of the
// loop is the same per string, so one instruction steps both. The lanes compute the operations of
// the one-string form in the same order, so each lane holds the bits a scalar loop would.
using Lanes = xsimd::batch<float, simd::BaselineArch>;

// The two upper lanes start at zero. The loops work on them along with the rest, but nothing reads
// them back.
inline Lanes pairOf(float first, float second) noexcept
{
    return Lanes(_mm_unpacklo_ps(_mm_set_ss(first), _mm_set_ss(second)));
}

inline Lanes swapped(Lanes x) noexcept
{
    return Lanes(_mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 2, 0, 1)));
}

inline float first(Lanes x) noexcept
{
    return _mm_cvtss_f32(x);
}

inline float second(Lanes x) noexcept
{
    return _mm_cvtss_f32(_mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1)));
}

// _mm_set_epi32 lists lanes from the highest down, so the first string's flag is the last
// argument. The all-ones or all-zero masks choose between two results without a branch, which
// matters because the choice is random from frame to frame.
inline Lanes pickLanes(bool firstLane, bool secondLane, Lanes whenSet, Lanes otherwise) noexcept
{
    const __m128 mask = _mm_castsi128_ps(_mm_set_epi32(0, 0, secondLane ? -1 : 0, firstLane ? -1 : 0));
    return Lanes(_mm_or_ps(_mm_and_ps(mask, whenSet), _mm_andnot_ps(mask, otherwise)));
}

// Which recursion the loop loss runs. OnePole serves both LP1 and Shelf, since they differ in
// their coefficients alone.
enum class LossForm
{
    OnePole,
    Average,
    ThreePoint
};

// How the strings meet once per frame. Single compiles out the second string; Rotate serves both
// Beating and Inharmonic, which differ in the angle; Apart lets the two strings ring with neither
// exchange nor excitation.
enum class Join
{
    Single,
    Serial,
    Bridge,
    Rotate,
    Apart
};

// What the string loop of one chunk reads and carries on.
struct StringRun
{
    PluckOscillator::StringLine* lines = nullptr;
    // Ring length minus one; it works as a mask because the length is a power of two.
    std::uint32_t mask = 0;
    std::uint32_t w = 0;
    std::uint32_t written = 0; // cells written since a restart, at most the ring's length
    std::uint32_t seed = 0;
    float bridge0 = 0.0f, bridge1 = 0.0f;

    OnePoleCoeffs loss;
    float loopGain = 1.0f;
    // One value for both strings: the negated inharmonicity, as the coefficient of the dispersion
    // allpass.
    float dispersion = 0.0f;
    float dcGain[2] = {};
    // The extra tap sits at the delay divided by ratio and enters with weight damp. dampNorm is 1
    // / (1 + damp), so the sum of the two reads can't gain level.
    float ratio = 1.0f, damp = 0.0f, dampNorm = 1.0f;
    float ma2Outer = 0.0f, ma2Centre = 0.0f;
    float cs = 1.0f, sn = 0.0f;
    float couple = 0.0f;
    float serialScale = 1.0f;
    // The share of frames, from 0 to 1, that pass the loss filter by.
    double threshold = 0.0;

    // These channels carry the excitation in and the strings' output out, so each frame has to be
    // read before it is written.
    float* out0 = nullptr;
    float* out1 = nullptr;
    const float* excitation1 = nullptr;
    bool excited = false;
    std::uint32_t offset = 0;
    std::uint32_t frames = 0;
};

// The interpolated reads of the next `frames` frames of the strings' lines from the write point w
// on, side by side in pairs (the second string's zero when there is one string). Only for reads that
// land before w, on frames already written; those more than `written` cells behind w are silence.
template <int Count>
void readAhead(const float* buf0, const float* buf1, std::uint32_t mask, std::uint32_t w, const std::uint32_t* whole,
               const float* fraction, std::uint32_t frames, std::uint32_t written, float* pairs) noexcept
{
    // The caller keeps frames within chunkFrames and within each string's whole delay. A longer
    // run would read cells at or past w, which the joins of this span have yet to write.
    alignas(16) float values[2][PluckOscillator::chunkFrames];
    const float* lines[2] = {buf0, buf1};
    for (int s = 0; s < 2; ++s)
    {
        float* out = values[s];
        if (s >= Count)
        {
            std::fill(out, out + frames, 0.0f);
            continue;
        }
        const float* line = lines[s];
        const float fr = fraction[s];
        // The earlier of the two taps of the first frame.
        const std::uint32_t start = (w - whole[s] - 1u) & mask;
        std::uint32_t j = 0;
        // Part of this span may reach behind the oldest written cell. With a delay of 98 and 96
        // cells written, frames 0 and 1 are silent, frame 2 reads its newer tap and takes the
        // older one as zero, and from frame 3 on both taps are read.
        if (whole[s] + 1u > written)
            for (; j < frames; ++j)
            {
                // The taps of frame j lie whole - j and whole + 1 - j cells behind w.
                const std::uint32_t near = whole[s] - j;
                const float x0 = near <= written ? line[(start + j + 1u) & mask] : 0.0f;
                const float x1 = near + 1u <= written ? line[(start + j) & mask] : 0.0f;
                out[j] = (x1 - x0) * fr + x0;
            }
        else if (start + frames + 1u <= mask + 1u)
        {
            // The span lies in one piece in the ring, so no index needs the mask and four frames
            // can be loaded at once. x[j] is the older tap and x[j + 1] the newer; a fraction of
            // 0.25 takes a quarter of the older and three quarters of the newer.
            const float* x = line + start;
            const Lanes f(fr);
            for (; j + 4 <= frames; j += 4)
            {
                const Lanes x1 = Lanes::load_unaligned(x + j), x0 = Lanes::load_unaligned(x + j + 1);
                ((x1 - x0) * f + x0).store_aligned(out + j);
            }
            for (; j < frames; ++j)
                out[j] = (x[j] - x[j + 1]) * fr + x[j + 1];
        }
        else
            for (; j < frames; ++j)
            {
                // The span crosses the end of the ring, so both taps are masked one by one.
                const float x0 = line[(start + j + 1u) & mask], x1 = line[(start + j) & mask];
                out[j] = (x1 - x0) * fr + x0;
            }
    }
    std::uint32_t j = 0;
    // Interleaves the two strings so that each frame's pair lies together, ready to be loaded into
    // the low lanes.
    for (; j + 4 <= frames; j += 4)
    {
        const __m128 a = _mm_load_ps(values[0] + j), b = _mm_load_ps(values[1] + j);
        _mm_store_ps(pairs + 2 * j, _mm_unpacklo_ps(a, b));
        _mm_store_ps(pairs + 2 * j + 4, _mm_unpackhi_ps(a, b));
    }
    for (; j < frames; ++j)
    {
        pairs[2 * j] = values[0][j];
        pairs[2 * j + 1] = values[1][j];
    }
}

// Runs one chunk of the string loop: read the delay line, apply loss, tuning and dispersion
// filters, join the strings with the excitation, write back and output. The options are template
// arguments so that the inner loop carries no branches for them. All state is copied into locals
// at the start and stored at the end, which lets the compiler keep it in registers.
template <LossForm Form, Join How, bool Harmonic, bool Stretching> void runStrings(StringRun& r) noexcept
{
    constexpr int count = How == Join::Single ? 1 : 2;
    PluckOscillator::StringLine* lines = r.lines;
    float* const buf0 = lines[0].buffer;
    float* const buf1 = lines[1].buffer;
    const std::uint32_t mask = r.mask;

    Lanes fractional = pairOf(lines[0].fractional.state, count == 2 ? lines[1].fractional.state : 0.0f);
    Lanes dispersion = pairOf(lines[0].dispersion.state, count == 2 ? lines[1].dispersion.state : 0.0f);
    Lanes loss = pairOf(lines[0].loss.state, count == 2 ? lines[1].loss.state : 0.0f);
    Lanes average = pairOf(lines[0].average, count == 2 ? lines[1].average : 0.0f);
    Lanes three0 = pairOf(lines[0].threePoint[0], count == 2 ? lines[1].threePoint[0] : 0.0f);
    Lanes three1 = pairOf(lines[0].threePoint[1], count == 2 ? lines[1].threePoint[1] : 0.0f);
    Lanes dc = pairOf(lines[0].dcBlocker.state, count == 2 ? lines[1].dcBlocker.state : 0.0f);
    // A single string keeps its DC state as a plain float, because its join has nothing to pair it
    // with.
    float dcSingle = lines[0].dcBlocker.state;

    const Lanes b0(r.loss.b0), b1(r.loss.b1), a1(r.loss.a1);
    const Lanes loopGain(r.loopGain), dk(r.dispersion);
    const Lanes dcGain = pairOf(r.dcGain[0], r.dcGain[1]);
    const Lanes damp(r.damp), dampNorm(r.dampNorm), ratioOuter(r.ma2Outer), ratioCentre(r.ma2Centre);
    // The opposite signs turn one multiplication with the swapped pair into a rotation: the first
    // string gets y0 cs + y1 sn, the second y1 cs - y0 sn.
    const Lanes half(0.5f), cs(r.cs), sn = pairOf(r.sn, -r.sn);
    // The bridge's three weights, couple / 4 on either side and 1 - couple / 2 in the middle, add
    // up to 1. A couple of 0.1 gives 0.025, 0.95 and 0.025.
    const float couple = r.couple, bridgeKeep = (2.0f - couple) * 0.5f, dcGain0 = r.dcGain[0];
    const float serialScale = r.serialScale;
    const double threshold = r.threshold;

    // The ramps are read at the chunk's first frame and then while they move.
    float delay[2] = {}, fraction[2] = {}, allpass[2] = {};
    std::uint32_t whole[2] = {}, tap[2] = {};
    // Starts true so that the first frame reads the delays even when no ramp is moving. With one
    // string the second flag is false from the start, or the ramp loop would wait for a string
    // that isn't advanced.
    bool ramping[2] = {true, count == 2};
    Lanes fractionLanes(0.0f), allpassLanes(0.0f);

    float bridge0 = r.bridge0, bridge1 = r.bridge1;
    std::uint32_t seed = r.seed;
    std::uint32_t w = r.w;
    // Until the ring is whole after a restart, reads more than `written` cells behind w are silence.
    std::uint32_t written = r.written;
    // Fixed for the whole chunk. Once the ring is full, the next chunk skips the bookkeeping
    // altogether.
    const bool marked = written <= mask;
    auto unwritten = [&](std::uint32_t distance, std::uint32_t ahead) __attribute__((always_inline))
    {
        // Subtracting 1 before masking makes a distance of 0 count as a whole ring, since that
        // cell is the one about to be overwritten. The ahead frames add to the count because the
        // write point has moved on by as many for this read.
        return ((distance - 1u) & mask) >= written + ahead;
    };
    float* const out0 = r.out0;
    float* const out1 = r.out1;
    const float* const excitation1 = r.excitation1;
    const bool excited = r.excited;

    // The ramps: read at the chunk's first frame and then while they move.
    auto readRamps = [&]() __attribute__((always_inline))
    {
        for (int s = 0; s < count; ++s)
        {
            if (!ramping[s])
                continue;
            PluckOscillator::StringLine& line = lines[s];
            delay[s] = line.integerDelay.current();
            auto R = static_cast<std::int32_t>(std::floor(delay[s]));
            if (delay[s] < 0.0f)
                R += 1;
            const float fd = line.fractionalDelay.current();
            // A first-order allpass with this coefficient delays low frequencies by fd frames. For
            // fd between 0.5 and 1.5 it runs from 1/3 to -0.2, well inside the stable range.
            allpass[s] = (1.0f - fd) / (1.0f + fd);
            line.integerDelay.advance(1);
            line.fractionalDelay.advance(1);
            ramping[s] = line.integerDelay.isRamping() || line.fractionalDelay.isRamping();
            whole[s] = static_cast<std::uint32_t>(R);
            fraction[s] = delay[s] - static_cast<float>(R);
            if constexpr (Harmonic)
                tap[s] = static_cast<std::uint32_t>(
                    static_cast<std::int32_t>(std::floor(static_cast<float>(R) / r.ratio + 0.5f)));
        }
        fractionLanes = pairOf(fraction[0], fraction[1]);
        allpassLanes = pairOf(allpass[0], allpass[1]);
    };
    // The line read between its two taps.
    auto readLine = [&]() __attribute__((always_inline)) -> Lanes
    {
        Lanes x0, x1;
        if (marked)
        {
            float a[2] = {}, b[2] = {};
            const float* bufs[2] = {buf0, buf1};
            for (int s = 0; s < count; ++s)
            {
                // The cells still hold the previous note here, so what this note hasn't written is
                // replaced by zero and not read.
                a[s] = unwritten(whole[s], 0) ? 0.0f : bufs[s][(w - whole[s]) & mask];
                b[s] = unwritten(whole[s] + 1u, 0) ? 0.0f : bufs[s][(w - whole[s] - 1u) & mask];
            }
            x0 = pairOf(a[0], a[1]);
            x1 = pairOf(b[0], b[1]);
        }
        else if constexpr (count == 2)
        {
            x0 = pairOf(buf0[(w - whole[0]) & mask], buf1[(w - whole[1]) & mask]);
            x1 = pairOf(buf0[(w - whole[0] - 1u) & mask], buf1[(w - whole[1] - 1u) & mask]);
        }
        else
        {
            x0 = pairOf(buf0[(w - whole[0]) & mask], 0.0f);
            x1 = pairOf(buf0[(w - whole[0] - 1u) & mask], 0.0f);
        }
        return (x1 - x0) * fractionLanes + x0;
    };
    // The filters of the strings, from the line's read at write point `at`, `ahead` frames past w,
    // to what leaves them.
    auto strand = [&](std::uint32_t at, std::uint32_t ahead, Lanes v) __attribute__((always_inline)) -> Lanes
    {
        if constexpr (Harmonic)
        {
            // Reads relative to `at` and not to w, since in the batched passes the write point
            // hasn't moved yet. The span is held to the shortest tap, so this cell has been
            // written.
            float h0 = buf0[(at - tap[0]) & mask];
            float h1 = count == 2 ? buf1[(at - tap[1]) & mask] : 0.0f;
            if (marked)
            {
                if (unwritten(tap[0], ahead))
                    h0 = 0.0f;
                if (count == 2 && unwritten(tap[1], ahead))
                    h1 = 0.0f;
            }
            const Lanes h = pairOf(h0, h1);
            v = (damp * h + v) * dampNorm;
        }
        Lanes t;
        if constexpr (Form == LossForm::Average)
        {
            // Averaging with the previous frame cancels the highest frequency and leaves DC alone.
            // This is where the half frame taken off in updateDelays comes from.
            t = (v + average) * half;
            average = v;
        }
        else if constexpr (Form == LossForm::ThreePoint)
        {
            // A symmetric filter over three frames, centred on the previous one, which costs one
            // frame of delay. The order of the next two lines matters: the older value has to move
            // before it is replaced.
            t = (v + three1) * ratioOuter + ratioCentre * three0;
            three1 = three0;
            three0 = v;
        }
        else
        {
            // Transposed form with a single stored value per string. For LP1, b1 is 0 and a1 is
            // -p, which makes this t = (1 - p) v + p times the last t.
            t = b0 * v + loss;
            loss = b1 * v - a1 * t;
        }
        t = t * loopGain;
        if constexpr (Stretching)
        {
            // Multiplying by 2^-32 maps the seed to a number from 0 up to but not including 1, so
            // a threshold of 0 filters each frame and a threshold of 1 filters none. Each string
            // draws its own number, in frame order, so the sequence doesn't depend on how frames
            // are grouped.
            seed = seed * 1664525u + 1013904223u;
            const bool keep0 = static_cast<double>(seed) * 2.3283064365386963e-10 < threshold;
            bool keep1 = false;
            if constexpr (count == 2)
            {
                seed = seed * 1664525u + 1013904223u;
                keep1 = static_cast<double>(seed) * 2.3283064365386963e-10 < threshold;
            }
            // A kept frame goes on as it was before loss filter and loop gain. With a threshold of
            // 0.5 about half the frames lose nothing, which lengthens the decay.
            t = pickLanes(keep0, keep1, v, t);
        }
        // Allpass in transposed form: it shifts the phase by the fractional part of the period and
        // leaves the level of each frequency as it is, so tuning doesn't alter the decay.
        const Lanes f = allpassLanes * t + fractional;
        fractional = t - allpassLanes * f;
        // The same structure with the inharmonicity as coefficient. Its delay differs across
        // frequencies, which pulls the overtones away from whole multiples of the fundamental.
        const Lanes y = dk * f + dispersion;
        dispersion = f - dk * y;
        return y;
    };
    // The strings joined, excited, cleared of DC and written back; the frame's output.
    auto join = [&](std::uint32_t i, Lanes y) __attribute__((always_inline))
    {
        const std::uint32_t frame = r.offset + i;
        // Both inputs are fetched before anything is stored, because out0 and out1 are the very
        // channels that hold the excitation. With a mono excitation Q repeats P.
        const float P = excited ? out0[frame] : 0.0f;
        const float Q = excitation1 != nullptr ? excitation1[frame] : P;
        if constexpr (How == Join::Single)
        {
            const float driven = first(y) + P;
            // The state follows the slow part of the signal, which is then subtracted. Inside the
            // loop this is needed because an offset would pass the loss filter unweakened and
            // circulate for as long as the note.
            dcSingle = (driven - dcSingle) * dcGain0 + dcSingle;
            const float x = driven - dcSingle;
            buf0[w] = x;
            out0[frame] = x;
            if (out1 != nullptr)
                out1[frame] = x;
        }
        else
        {
            Lanes in;
            // Only the first string is struck here. The second is driven by what leaves the first,
            // divided by a scale tied to the loop's decay.
            if constexpr (How == Join::Serial)
                in = pairOf((P + Q) * 0.5f, first(y) / serialScale) + y;
            else if constexpr (How == Join::Bridge)
            {
                // The part the two strings share. It alone passes the bridge filter; the
                // difference between the strings goes round untouched, so the two decay at
                // different speeds.
                const float mid = first((y + swapped(y)) * half);
                // Weighs the current shared value and the one two frames back by couple / 4, and
                // the previous one by bridgeKeep. bridge1 must take the old bridge0 before that is
                // overwritten.
                const float b = bridgeKeep * bridge0 + (mid + bridge1) * couple * 0.25f;
                bridge1 = bridge0;
                bridge0 = mid;
                in = (y - Lanes(mid - b)) + pairOf(P, Q);
            }
            else if constexpr (How == Join::Rotate)
                in = (y * cs + swapped(y) * sn) + pairOf((P + Q) * 0.5f, (P - Q) * 0.5f);
            else
                in = y;
            dc = (in - dc) * dcGain + dc;
            in = in - dc;
            const float in0 = first(in), in1 = second(in);
            buf0[w] = in0;
            buf1[w] = in1;
            if constexpr (How == Join::Serial)
            {
                // Blends the strings: at a coupling of 0 the first string is heard, with opposite
                // signs left and right, and at 1 the second, equal on both sides.
                out0[frame] = (in1 - in0) * couple + in0;
                if (out1 != nullptr)
                    out1[frame] = (in1 + in0) * couple - in0;
            }
            else if (out1 != nullptr)
            {
                if constexpr (How == Join::Rotate)
                {
                    // Rotate treats the strings as middle and side: they were excited with (P + Q)
                    // / 2 and (P - Q) / 2, and sum and difference turn them back into left and
                    // right.
                    out0[frame] = in0 + in1;
                    out1[frame] = in0 - in1;
                }
                else
                {
                    out0[frame] = in0;
                    out1[frame] = in1;
                }
            }
            else
                out0[frame] = (in0 + in1) * 0.5f;
        }
        w = (w + 1u) & mask;
    };
    const std::uint32_t step = marked ? 1u : 0u;

    const std::uint32_t frames = r.frames;
    std::uint32_t i = 0;
    // While a delay is gliding it changes from frame to frame, so these frames are worked through
    // singly, with the ramps read before each one.
    for (; i < frames && (ramping[0] || ramping[1]); ++i)
    {
        readRamps();
        join(i, strand(w, 0, readLine()));
        written += step;
    }
    // With the delays settled, the next `shortest` frames read only frames written before them.
    // Over a span of at most that many frames the line's reads come first, four frames at a time,
    // then the strings' filters, then the joins: each pass one short chain per frame, which the
    // processor overlaps across frames, where one long chain per frame would keep it waiting.
    // Very short loops go frame by frame.
    auto settled = [](std::uint32_t d) { return static_cast<std::int32_t>(d) > 0 ? d : 0u; };
    // Harmonic taps and the second string count as well, because each of their reads must also
    // land on finished frames. A delay that isn't positive as a signed number becomes 0 and rules
    // out batching.
    std::uint32_t shortest = settled(whole[0]);
    if constexpr (Harmonic)
        shortest = std::min(shortest, settled(tap[0]));
    if constexpr (count == 2)
    {
        shortest = std::min(shortest, settled(whole[1]));
        if constexpr (Harmonic)
            shortest = std::min(shortest, settled(tap[1]));
    }
    // A delay of 10 in a chunk of 32 gives spans of 10, 10, 10 and 2; a delay of 32 or more
    // handles the chunk in one go.
    if (shortest >= 8)
    {
        alignas(16) float pairs[2 * PluckOscillator::chunkFrames];
        while (i < frames)
        {
            const std::uint32_t span = std::min(frames - i, shortest);
            // The largest count turns the silence checks off when the ring is known to be full.
            readAhead<count>(buf0, buf1, mask, w, whole, fraction, span, marked ? written : UINT32_MAX, pairs);
            for (std::uint32_t j = 0; j < span; ++j)
            {
                // Two floats are moved as one 64-bit value. It is a plain copy of bits with no
                // arithmetic, and it clears the upper lanes.
                auto* pair = reinterpret_cast<double*>(pairs + 2 * j);
                const Lanes y = strand((w + j) & mask, j, Lanes(_mm_castpd_ps(_mm_load_sd(pair))));
                _mm_store_sd(pair, _mm_castps_pd(y));
            }
            // Joins run strictly in order and advance both i and w. The filter pass above left w
            // alone and worked with w + j instead.
            for (std::uint32_t j = 0; j < span; ++j, ++i)
                join(i, Lanes(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pairs + 2 * j)))));
            written += step * span;
        }
    }
    else
        for (; i < frames; ++i)
        {
            join(i, strand(w, 0, readLine()));
            written += step;
        }

    float lanes[4];
    // Stores as many lanes as there are strings, so a chunk with one string leaves the second
    // string's state as it was.
    auto keep = [&](Lanes x, auto&& store)
    {
        x.store_unaligned(lanes);
        for (int s = 0; s < count; ++s)
            store(lines[s], lanes[s]);
    };
    keep(fractional, [](PluckOscillator::StringLine& l, float v) { l.fractional.state = v; });
    keep(dispersion, [](PluckOscillator::StringLine& l, float v) { l.dispersion.state = v; });
    keep(loss, [](PluckOscillator::StringLine& l, float v) { l.loss.state = v; });
    keep(average, [](PluckOscillator::StringLine& l, float v) { l.average = v; });
    keep(three0, [](PluckOscillator::StringLine& l, float v) { l.threePoint[0] = v; });
    keep(three1, [](PluckOscillator::StringLine& l, float v) { l.threePoint[1] = v; });
    if constexpr (How == Join::Single)
        lines[0].dcBlocker.state = dcSingle;
    else
        keep(dc, [](PluckOscillator::StringLine& l, float v) { l.dcBlocker.state = v; });
    r.bridge0 = bridge0;
    r.bridge1 = bridge1;
    r.seed = seed;
    r.w = w;
    // Capped at the ring's length, the value that marks it as full for the next chunk.
    r.written = marked ? std::min(written, mask + 1u) : r.written;
}

template <LossForm Form, Join How> void runStrings(StringRun& r, bool harmonic, bool stretching) noexcept
{
    if (harmonic)
        stretching ? runStrings<Form, How, true, true>(r) : runStrings<Form, How, true, false>(r);
    else
        stretching ? runStrings<Form, How, false, true>(r) : runStrings<Form, How, false, false>(r);
}

// Together with the overload above, turns run-time settings into one of 60 compiled loops: three
// loss forms, five joins, harmonic tap on or off, stretching on or off. The choice is made once
// per chunk.
template <LossForm Form> void runStrings(StringRun& r, Join how, bool harmonic, bool stretching) noexcept
{
    switch (how)
    {
    case Join::Single: runStrings<Form, Join::Single>(r, harmonic, stretching); break;
    case Join::Serial: runStrings<Form, Join::Serial>(r, harmonic, stretching); break;
    case Join::Bridge: runStrings<Form, Join::Bridge>(r, harmonic, stretching); break;
    case Join::Rotate: runStrings<Form, Join::Rotate>(r, harmonic, stretching); break;
    case Join::Apart: runStrings<Form, Join::Apart>(r, harmonic, stretching); break;
    }
}

// The excitation's low-pass, high-pass, pick comb and velocity shelf in one pass over a channel:
// each stage is its own recursion, so run together they overlap instead of following each other.
enum class Pick
{
    Off,
    Unwritten, // the comb's read lies past its written mark: silence
    Read
};

// Works in place on one channel and keeps filter states and comb position between calls. process
// may therefore split a chunk in two, silent and read parts, without a seam. delay must be below
// the comb's length, and with Pick::Off the history isn't touched.
template <Pick Comb>
void conditionExcitation(float* x, std::uint32_t n, OnePoleFilter& lowPass, OnePoleFilter& highPass,
                         float* history, std::uint32_t& position, std::uint32_t combMask, std::uint32_t delay,
                         float depth, OnePoleSection& shelf) noexcept
{
    // The filters store the share of the old value they keep; one minus it is the step towards the
    // new input.
    const float lk = 1.0f - lowPass.coefficient, hk = 1.0f - highPass.coefficient;
    const float b0 = shelf.coeffs.b0, b1 = shelf.coeffs.b1, a1 = shelf.coeffs.a1;
    float low = lowPass.state, high = highPass.state, s = shelf.state;
    std::uint32_t j = position;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        low = low + (x[i] - low) * lk;
        // The second low-pass follows the slow part of the first one's output, and subtracting it
        // yields the high-pass.
        high = high + (low - high) * hk;
        float v = low - high;
        if constexpr (Comb != Pick::Off)
        {
            // The history stores the comb's input and not its output, so this is a pure
            // feed-forward comb that can't ring. At full depth with the pick at half the period
            // the even harmonics cancel, as on a string plucked at its middle. The read comes
            // before the write, since with a delay of 0 both use the same cell.
            const float in = v;
            v = in - depth * (Comb == Pick::Read ? history[(j - delay) & combMask] : 0.0f);
            history[j] = in;
            j = (j + 1u) & combMask;
        }
        const float y = b0 * v + s;
        s = b1 * v - a1 * y;
        x[i] = y;
    }
    lowPass.state = low;
    highPass.state = high;
    shelf.state = s;
    position = j;
}

} // namespace
void PluckOscillator::State::process(float** outputs, std::uint32_t n, std::uint32_t excitationChannels,
                                     std::uint32_t outputChannels, std::uint32_t offset)
{
    // The arena had no room for the rings. The strings don't run and nothing is advanced.
    if (strings[0].buffer == nullptr)
        return;
    const double rate = rateOf(*this);
    // One period in seconds, the time a trip round the loop takes; it turns decay per second into
    // decay per trip.
    const double ps = period / rate;
    const double t60 = std::max(static_cast<double>(decayTime.current()), 1e-3);
    // Read once and then advanced by the whole chunk, so the gain moves in steps of a chunk and
    // not of a frame.
    decayTime.advance(static_cast<std::int32_t>(n));
    // Spreads 60 dB over the trips that fit into the decay time. A period of 100 frames at 44100
    // Hz makes 441 trips per second; a decay of 1 s gives 10^(-0.0068) = 0.9845 per trip, and 441
    // trips of that make -60 dB.
    const auto loopGain = static_cast<float>(std::pow(10.0, -3.0 * ps / t60));
    // The bridge loss counts per trip, so high notes lose it more often. The brightness part is
    // scaled by the trip's length and so costs the same per second at any pitch. For the trip of
    // 100 frames, brightness 0.9 and bridge loss 0.1 add up to -0.1 - 1.36 = -1.46 dB.
    const double lossDb = -hfBridgeLoss - (1.0 - brightness) * 6000.0 * ps;
    const auto g = static_cast<float>(std::pow(10.0, lossDb * 0.05));
    const double lnF = std::log(static_cast<double>(loopGain));
    // 1.0986 is ln 3. With a loop gain of 0.9845 the scale is about 70, so the first string
    // reaches the second at a seventieth of its level; a longer decay makes that smaller still. A
    // gain that rounds to 1 has a logarithm of 0, and the huge value then stands in for the
    // division.
    const auto serialScale = static_cast<float>(lnF < 0.0 ? -1.0986122886681098 / lnF : 1e30);
    // Kept below half the rate, which a cutoff of 20000 Hz would exceed at low sample rates.
    const double fc = std::min(static_cast<double>(decayFreqHigh) / rate, 0.499);
    OnePoleCoeffs loss;
    if (decayType == LP1)
    {
        const auto p = static_cast<float>(onePoleCoefficientForAttenuation(lossDb, fc));
        // The numerator is one minus the pole, so DC passes at full level and the loop gain alone
        // sets the decay of the lowest part of the sound.
        loss.b0 = 1.0f - p;
        loss.b1 = 0.0f;
        loss.a1 = -p;
    }
    else if (decayType == Shelf)
        loss = OnePoleSection::makeShelf(fc, 1.0, g);
    const int count = std::clamp(numStrings, 1, 2);
    for (int s = 0; s < count; ++s)
    {
        strings[s].loss.setCoefficients(loss);
        strings[s].dispersion.setCoefficient(-inharmonicity);
    }
    const bool shaped = shape != 0.0f;
    // Shape runs from -1 to 1 and gives exponents from 1/16 to 16. At 0 the power function is
    // skipped.
    const float exponent = shaped ? std::exp2(4.0f * shape) : 1.0f;

    // The excitation: pulse and noise added to what the sample put in the channels.
    const float m = std::min(period, static_cast<float>(0.01 * rate));
    // The pulse lasts one period, at most 10 ms, and brightness shortens it geometrically towards
    // 0.1 ms. For a period of 100 frames at 44100 Hz that is 100 frames at 0, 21 at 0.5 and 4.4 at
    // 1; the shorter the pulse, the more high frequencies it holds.
    const float pulseLength = m * std::pow(static_cast<float>(rate * 0.0001) / m, excitationBrightness);
    const auto periodFrames = static_cast<std::uint32_t>(std::max(0, static_cast<int>(period)));
    // Once pulse and noise are over, the counter stops and every frame would add a zero: with no
    // sample in the channels (cleared to +0, which a zero of either sign leaves as it is) there is
    // nothing to add.
    const bool pulsing = static_cast<float>(excitationCounter) < pulseLength;
    // Unless Sustained is on, the noise is a burst measured against one period of the string.
    const bool noisy = noiseVolume > 0.0f && (sustained != 0 || excitationCounter < periodFrames);
    const std::uint32_t generated = pulsing || noisy || stream != nullptr ? n : 0;
    for (std::uint32_t i = 0; i < generated; ++i)
    {
        float e = 0.0f;
        if (static_cast<float>(excitationCounter) < pulseLength)
        {
            // A raised cosine that begins and ends at zero, so the pulse itself adds no click.
            e = static_cast<float>((1.0 - std::cos(twoPi * excitationCounter / pulseLength)) * 0.5) * synthVolume;
            ++excitationCounter;
        }
        if (noiseVolume > 0.0f && (sustained != 0 || excitationCounter < periodFrames))
        {
            ++excitationCounter;
            e += noiseVolume * (noise.next() > 16383 ? 1.0f : -1.0f);
        }
        // The sign is handled apart from the magnitude, because a negative base with a fractional
        // exponent would give NaN.
        if (shaped)
            e = e > 0.0f ? std::pow(e, exponent) : -std::pow(-e, exponent);
        for (std::uint32_t c = 0; c < excitationChannels; ++c)
            outputs[c][offset + i] += e;
    }
    const std::uint32_t combMask = combLength - 1u;
    const bool comb = pickFilterEnabled != 0 && combLength != 0;
    for (std::uint32_t c = 0; c < excitationChannels; ++c)
    {
        float* x = outputs[c] + offset;
        const auto delay = static_cast<std::uint32_t>(pickDelay);
        if (comb)
        {
            // Since a restart, the first frames whose read lies past the comb's written mark.
            std::uint32_t silent = 0;
            if (std::uint32_t& done = combWritten[c]; done < combLength)
            {
                // How far back the comb reads, where a delay of 0 counts as the full length. With
                // a delay of 15 and nothing written yet, the first 15 frames of a 32-frame chunk
                // are silent and the other 17 read this note's own input.
                const std::uint32_t reach = ((delay - 1u) & combMask) + 1u;
                silent = reach > done ? std::min(n, reach - done) : 0u;
                done = std::min(done + n, combLength);
            }
            if (silent != 0)
                conditionExcitation<Pick::Unwritten>(x, silent, lowPass[c], highPass[c], combHistory[c],
                                                     combPosition[c], combMask, delay, pickDepth, velocityShelf[c]);
            if (silent < n)
                conditionExcitation<Pick::Read>(x + silent, n - silent, lowPass[c], highPass[c], combHistory[c],
                                                combPosition[c], combMask, delay, pickDepth, velocityShelf[c]);
        }
        else
            conditionExcitation<Pick::Off>(x, n, lowPass[c], highPass[c], combHistory[c], combPosition[c], combMask,
                                           delay, pickDepth, velocityShelf[c]);
    }

    // Copies the settings and the running state into one plain structure; the running part is
    // copied back after the loop.
    StringRun run;
    run.lines = strings;
    run.mask = strings[0].length - 1u;
    run.w = writeIndex;
    run.written = stringsWritten;
    run.seed = stretchSeed;
    run.bridge0 = bridge[0];
    run.bridge1 = bridge[1];
    run.loss = loss;
    run.loopGain = loopGain;
    run.dispersion = -inharmonicity;
    run.dcGain[0] = 1.0f - strings[0].dcBlocker.coefficient;
    run.dcGain[1] = 1.0f - strings[1].dcBlocker.coefficient;
    run.ratio = harmonicRatio;
    run.damp = harmonicDamp;
    run.dampNorm = 1.0f / (harmonicDamp + 1.0f);
    // Chosen so that DC passes at (1 - g) / 2 + (1 + g) / 2 = 1 and half the sample rate at (1 +
    // g) / 2 - (1 - g) / 2 = g, the loss worked out above.
    run.ma2Outer = (1.0f - g) * 0.25f;
    run.ma2Centre = (g + 1.0f) * 0.5f;
    if (couplingMode == Beating || couplingMode == Inharmonic)
    {
        // For Beating the angle per trip grows with the period, so the turn per second doesn't
        // depend on the key: a coupling of 0.1 makes one full turn in 10 s. For Inharmonic the
        // angle is the same on each trip, 36 degrees at 0.1, which detunes the note in proportion
        // to its pitch.
        const double theta = couplingMode == Beating ? coupling * period * (twoPi / rate) : coupling * twoPi;
        run.cs = static_cast<float>(std::cos(theta));
        run.sn = static_cast<float>(std::sin(theta));
    }
    run.couple = coupling;
    run.serialScale = serialScale;
    run.threshold = static_cast<double>(stretchProb);
    run.out0 = outputs[0];
    run.out1 = outputChannels > 1 ? outputs[1] : nullptr;
    run.excitation1 = excitationChannels >= 2 ? outputs[1] : nullptr;
    run.excited = excitationChannels > 0;
    run.offset = offset;
    run.frames = n;

    // The coupling mode counts with two strings only; one string takes the single form whatever
    // the mode says.
    Join how = Join::Single;
    if (count == 2)
        how = couplingMode == Serial                                   ? Join::Serial
              : couplingMode == Bridge                                 ? Join::Bridge
              : couplingMode == Beating || couplingMode == Inharmonic ? Join::Rotate
                                                                       : Join::Apart;
    // With a ratio near 1 the extra tap would fall almost on the main read and change little, so
    // that work is left out.
    const bool harmonic = harmonicRatio >= 1.01f;
    const bool stretching = stretch != 0;
    if (decayType == MA)
        runStrings<LossForm::Average>(run, how, harmonic, stretching);
    else if (decayType == MA2)
        runStrings<LossForm::ThreePoint>(run, how, harmonic, stretching);
    else
        runStrings<LossForm::OnePole>(run, how, harmonic, stretching);

    // Carries the running state over to the next chunk. The filters' own memories were already
    // stored in strings by runStrings.
    bridge[0] = run.bridge0;
    bridge[1] = run.bridge1;
    stretchSeed = run.seed;
    writeIndex = run.w;
    stringsWritten = run.written;
}

// ----- the element -------------------------------------------------------------------------------

namespace
{

using S = PluckOscillator::State;

float getDecay(void*, const ElementState& s)
{
    return static_cast<const S&>(s).decay;
}
// A change during a note has to move the running decay time as well, which is why this isn't a
// plain field binding. A state without a rate just stores the value, and trigger picks it up
// later.
void setDecay(void*, ElementState& s, float v)
{
    auto& state = static_cast<S&>(s);
    state.decay = v;
    if (state.getSampleRate() > 0.0f)
        state.rampDecayTime();
}
float getRelease(void*, const ElementState& s)
{
    return static_cast<const S&>(s).release;
}
// Retargets the ramp too. While the key is still held, rampDecayTime aims at the decay value again
// and the new release waits for the note-off.
void setRelease(void*, ElementState& s, float v)
{
    auto& state = static_cast<S&>(s);
    state.release = v;
    if (state.getSampleRate() > 0.0f)
        state.rampDecayTime();
}
// Stereo and interpolation belong to the oscillator, so these accessors get the element as context
// and ignore the owner or state of a voice.
bool getStereoOf(void* c, const ParameterOwner&)
{
    return static_cast<PluckOscillator*>(c)->isStereo();
}
void setStereoOf(void* c, bool v)
{
    static_cast<PluckOscillator*>(c)->setStereo(v);
}
int getInterpolationOf(void* c, const ParameterOwner&)
{
    return static_cast<PluckOscillator*>(c)->getInterpolationMode();
}
void setInterpolationOf(void* c, int v)
{
    static_cast<PluckOscillator*>(c)->setInterpolationMode(v);
}

} // namespace

PluckOscillator::PluckOscillator()
    : SampleBasedOscillator(String("PluckOscillator"), new State(nullptr), new State(nullptr))
{
    // Until told otherwise, a newly installed sample brings its own playback options.
    followsSample = true;
    const PluckTable& t = pluckTable();
    // Decay and Release have hand-written accessors because setting them must restart a ramp. The
    // rest map straight onto state fields that are read at trigger, in setPitch or once per chunk.
    std::vector<ParameterInfo<float>*> floats{
        new ParameterInfo<float>(*this, t.decay, ParameterGetter<float>(nullptr, &getDecay),
                                 ParameterSetter<float>(nullptr, &setDecay)),
        bindStateField<float, &S::excitationBrightness>(*this, t.excitationBrightness),
        bindStateField<float, &S::excitationCutoff>(*this, t.excitationCutoff),
        bindStateField<float, &S::inharmonicity>(*this, t.inharmonicity),
        new ParameterInfo<float>(*this, t.release, ParameterGetter<float>(nullptr, &getRelease),
                                 ParameterSetter<float>(nullptr, &setRelease)),
        bindStateField<float, &S::brightness>(*this, t.brightness),
        bindStateField<float, &S::hfBridgeLoss>(*this, t.hfBridgeLoss),
        bindStateField<float, &S::decayFreqHigh>(*this, t.decayFreqHigh),
        bindStateField<float, &S::pickPosition>(*this, t.pickPosition),
        bindStateField<float, &S::pickDepth>(*this, t.pickDepth),
        bindStateField<float, &S::stretchProb>(*this, t.stretchProb),
        bindStateField<float, &S::detune>(*this, t.detune),
        bindStateField<float, &S::coupling>(*this, t.coupling),
        bindStateField<float, &S::shape>(*this, t.shape),
        bindStateField<float, &S::harmonicRatio>(*this, t.harmonicRatio),
        bindStateField<float, &S::harmonicDamp>(*this, t.harmonicDamp),
        bindStateField<float, &S::dynamicRange>(*this, t.dynamicRange),
        bindStateField<float, &S::noiseVolume>(*this, t.noiseVolume),
        bindStateField<float, &S::synthVolume>(*this, t.synthVolume),
        bindStateField<float, &S::sampleVolume>(*this, t.sampleVolume),
        bindStateField<float, &S::sampleStart>(*this, t.sampleStart),
        bindStateField<float, &S::sampleDetune>(*this, t.sampleDetune),
        bindStateField<float, &S::sampleKeyFollow>(*this, t.sampleKeyFollow)};
    std::vector<ParameterInfo<int>*> ints{
        bindStateField<int, &S::decayType>(*this, t.decayType),
        bindStateField<int, &S::numStrings>(*this, t.numStrings),
        new ParameterInfo<int>(*this, t.interpolationMode, ParameterGetter<int>(this, &getInterpolationOf),
                               ParameterSetter<int>(this, &setInterpolationOf)),
        bindStateField<int, &S::couplingMode>(*this, t.couplingMode),
        bindStateField<int, &S::stringCoarseTune>(*this, t.stringCoarseTune)};
    std::vector<ParameterInfo<bool>*> bools{
        bindStateField<bool, &S::pickFilterEnabled>(*this, t.pickFilterEnabled),
        bindStateField<bool, &S::stretch>(*this, t.stretch),
        bindStateField<bool, &S::sustained>(*this, t.sustained),
        new ParameterInfo<bool>(*this, t.stereo, ParameterGetter<bool>(this, &getStereoOf),
                                ParameterSetter<bool>(this, &setStereoOf))};
    registerParameters(String("PluckOscillator"), &floats, &bools, &ints, nullptr);
    takeDeferredRefreshes();
    setDisplayType(String("Pluck"));
}

// The voices have to stop first: their streams use the preload and the sample that are taken down
// next. The element gives up the reference before releasing and deleting it, so getSampleRef can't
// return a dead one.
PluckOscillator::~PluckOscillator()
{
    if (Keygroup* keygroup = getKeygroup())
        keygroup->stopVoices();
    disconnectAll();
    SampleRef* reference = installSampleRef(nullptr, false);
    delete preload;
    preload = nullptr;
    if (reference != nullptr)
    {
        reference->release(sampleStreaming);
        delete reference;
    }
    emitDestroyed();
}

// The base class appends this oscillator's node to the parent, so the last child afterwards is the
// one the playback options belong to.
void PluckOscillator::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    SampleBasedOscillator::writeXml(parent, context);
    if (tinyxml2::XMLElement* node = parent.LastChildElement())
        writePlaybackOptions(*node, context.forcePlaybackOptions);
}

// The playback options are read before the base class reads its share, so they are in place for
// anything there that installs a sample.
bool PluckOscillator::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    readPlaybackOptions(node);
    return SampleBasedOscillator::readXml(node, context, version);
}

unsigned PluckOscillator::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, pluckTable().generic);
}

// An oscillator without a sample is ready as it is, since the strings can sound from pulse and
// noise alone.
bool PluckOscillator::isReady()
{
    SampleRef* reference = getSampleRef();
    return reference == nullptr || reference->isLoaded();
}

unsigned PluckOscillator::getNumChannels()
{
    return isStereo() ? 2 : 1;
}

void PluckOscillator::setStereo(bool on)
{
    stereo.store(on, std::memory_order_relaxed);
    refreshForChannelCount();
}

// Must cover what sizeBuffers and trigger take from the arena, so the sizes come from the same
// functions. With no rate known it assumes 192000 Hz: rings of 32768 and combs of 16384 floats,
// 393216 bytes in all.
std::size_t PluckOscillator::getVoiceArenaBytes()
{
    const float rate = getSampleRate() > 0.0f ? getSampleRate() : 192000.0f;
    const std::size_t floats = 2u * bufferSizeFor(rate) + 2u * combSizeFor(rate);
    return Oscillator::getVoiceArenaBytes() + floats * sizeof(float) + 64 + sizeof(SampleStream) + 65536;
}

// The order matters: State::trigger works out pick delay, filter corners and write point from the
// period, which setPitch stores.
void PluckOscillator::triggerState(OscillatorState& base, RenderContext& context)
{
    setPitch(base, context, base.noteNumber + base.pitch);
    Oscillator::triggerState(base, context);
}

// Turns a key into a string period and a sample speed. It serves both the start of a note and
// later pitch changes, which is why it asks updateDelays for a glide.
void PluckOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<State&>(base);
    const float rate = rateOf(state);
    const float tuning = tuningFactor(context);
    const float f = tuning * keyFrequency(voiceKey(*this, state, pitch));
    const float P = rate / f;
    const auto longest = static_cast<float>(longestPeriodFor(rate));
    // Written so that an infinite or NaN period also ends at the longest one the rings are meant
    // for.
    state.period = P <= longest ? P : longest;
    state.updateDelays(false);
    if (SampleRef* reference = getSampleRef(); reference != nullptr && reference->isLoaded())
    {
        // Key follow scales the distance from the base note: at 1 the sample moves along with the
        // keys, at 0 it plays at one speed on all of them. The pitch offset and the sample detune
        // count in full either way.
        const float k = pitch - static_cast<float>(getBaseNote());
        const float s = k * state.sampleKeyFollow + getPitchOffset() + state.sampleDetune;
        // Semitones become a ratio, and the two sample rates are evened out: an untransposed 48000
        // Hz sample in a 44100 Hz engine advances 1.088 frames per output frame.
        state.sampleSpeed = std::exp2(static_cast<double>(s) / 12.0) *
                            (static_cast<double>(tuning) * reference->getInfo().sampleRate) / rate;
    }
}

// Fills the outputs with the sample, lets the strings work on them in place, and ends the voice
// once the sample is used up and the strings have faded.
unsigned PluckOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<State&>(base);
    const Bus* bus = getBus(0);
    const std::uint32_t busChannels =
        std::clamp<std::uint32_t>(bus != nullptr ? bus->getChannelCount() : getNumChannels(), 1u, 2u);
    // The excitation is added to what the channels hold, so they must begin at zero.
    for (std::uint32_t c = 0; c < busChannels; ++c)
        vecClear(frames, outputs[c]);

    // Without a stream there is nothing to wait for, and the level test at the end decides alone.
    bool finished = true;
    std::uint32_t excitation = 1;
    if (state.stream != nullptr)
    {
        SampleRef* reference = getSampleRef();
        const std::uint32_t sampleChannels = reference != nullptr ? reference->getInfo().channels : 1;
        // Offline rendering can wait for sample data, while live playback has to go on with what
        // is there.
        const bool wait = context.transport.offline != 0;
        std::uint32_t got = 0;
        if (sampleChannels < 2)
            got = state.stream->readFrames(outputs, state.samplePosition, frames, state.sampleSpeed, wait,
                                           getInterpolationMode());
        else
        {
            // A stereo sample excites through two channels only if the bus has two; on a mono bus
            // just its first channel is used.
            excitation = std::min(sampleChannels, busChannels);
            ScratchArena& arena = context.getRenderArena();
            // The scratch channels last as long as this mark, so they are copied to the outputs
            // before it goes out of scope.
            ScopedArenaMark mark(arena);
            float* read[16] = {};
            const std::uint32_t held = std::min<std::uint32_t>(sampleChannels, 16);
            bool room = true;
            for (std::uint32_t c = 0; c < held; ++c)
            {
                // Rounds the size up to a multiple of 16 bytes: 33 frames take 132 bytes and get
                // 144.
                read[c] = static_cast<float*>(arena.allocate((frames * sizeof(float) + 15u) & ~std::size_t{15}));
                room = room && read[c] != nullptr;
            }
            // A sample with more channels than the array holds, or a full arena, isn't read at
            // all. The count then stays 0, which counts as the end of the sample.
            if (room && held == sampleChannels)
            {
                got = state.stream->readFrames(read, state.samplePosition, frames, state.sampleSpeed, wait,
                                               getInterpolationMode());
                for (std::uint32_t c = 0; c < excitation; ++c)
                    vecCopy(frames, read[c], outputs[c]);
            }
        }
        // Fewer frames than asked for means the sample has run out.
        finished = got < frames;
        if (state.sampleVolume != 1.0f)
            for (std::uint32_t c = 0; c < excitation; ++c)
                vecScale(frames, outputs[c], state.sampleVolume);
    }

    VoiceContext* voice = context.getVoiceContext();
    if (voice != nullptr && voice->getId() == getMonitoredVoice())
        setMonitoredPosition(state.samplePosition);

    const std::uint32_t outputChannels = std::min<std::uint32_t>(isStereo() ? 2u : 1u, busChannels);
    for (std::uint32_t done = 0; done < frames;)
    {
        // process takes its coefficients once per call, and the loop's work arrays hold
        // chunkFrames frames, so a block is handed over in pieces of at most that size.
        const std::uint32_t n = std::min<std::uint32_t>(frames - done, chunkFrames);
        state.process(outputs, n, excitation, outputChannels, done);
        done += n;
    }

    if (finished)
    {
        const std::uint64_t start = voice != nullptr ? voice->getStartFrame() : 0;
        // The first 20 ms, 882 frames at 44100 Hz, are exempt, because a note that has barely
        // begun can be as quiet as one that has ended.
        const auto grace = static_cast<std::uint64_t>(0.02 * rateOf(state));
        float peak = 0.0f;
        for (std::uint32_t i = 0; i < frames; ++i)
            peak = std::max(peak, std::fabs(outputs[0][i]));
        // 1e-5 is -100 dB. A voice whose rings got no memory is silent from the start and also
        // ends here.
        if (start + grace < context.totalFrames && peak < 1e-5f)
            state.setFinished();
    }
    return frames;
}

// ----- the sample --------------------------------------------------------------------------------

void PluckOscillator::installSample(SampleRef* reference, const String& path)
{
    // Replaces the installed reference without releasing an earlier one, so the old sample must
    // have been unloaded first, as loadSample does. The caller has also stopped the voices, whose
    // streams may use the preload deleted here.
    ScopedCriticalSection guard(getSampleLock());
    installSampleRef(reference, false);
    delete preload;
    preload = nullptr;
    if (reference == nullptr)
        return;
    if (!reference->isLoaded())
    {
        // The reference stays installed although it isn't loaded. With no preload, trigger opens
        // no stream, and setPitch checks isLoaded before it asks for the sample's rate.
        reportError(new Error(String(""), String("Couldn't load the file '%1'").arg(path), String("Sample Not Found")));
        return;
    }
    const std::uint32_t frames = reference->getInfo().frames;
    if (followsSample)
        playbackOptions = reference->getInfo().playback;
    else
    {
        // Options set by hand are fitted to the new sample: a range of 1000 to 90000 on a sample
        // of 50000 frames becomes 1000 to 50000.
        playbackOptions.start = std::min(playbackOptions.start, frames);
        if (static_cast<std::int64_t>(playbackOptions.end) <= 0)
            playbackOptions.end = frames;
        playbackOptions.end = std::min(playbackOptions.end, frames);
    }
    // An end of 0 stands for the whole length, also when it came with the sample's own options.
    if (playbackOptions.end == 0)
        playbackOptions.end = frames;
    if (auto streamed = reference->getStreamedSample())
    {
        try
        {
            auto* head = new SamplePreload(streamed);
            // Stored before loading, so that the handler below can delete it if load throws. If
            // the constructor throws, preload is still null and deleting it does nothing.
            preload = head;
            head->load(PlaybackOptions(0, frames), true);
        }
        catch (const std::exception&)
        {
            delete preload;
            preload = nullptr;
        }
    }
}

// Takes the old sample out, stores the path and reads the new file before taking any lock for the
// install, so the slow part doesn't hold up the voices. An empty path leaves the oscillator
// without a sample.
void PluckOscillator::loadSample(const String& path)
{
    // Asked not to notify, because listeners hear of the change once at the end.
    unloadSample(false);
    setSamplePath(path);
    notifyParameterChanged(samplePathId(), true);
    SampleRef* reference = nullptr;
    if (!path.isEmpty())
    {
        // A purged oscillator remembers the path but doesn't load the file.
        if (isPurged())
            return;
        reference = new SampleRef(Path(path));
        try
        {
            if (reference->acquire(sampleStreaming))
                if (auto streamed = reference->getStreamedSample())
                    streamed->setBlockLength(streamBlockFrames);
        }
        catch (const std::exception&)
        {
            // A reader that throws leaves the reference not loaded, reported below.
        }
        catch (...)
        {
        }
        // The voice lock is taken first and the sample lock second, inside installSample.
        // unloadSample uses the same order; reversing it in one place could deadlock the two.
        ScopedCriticalSection voices(getVoiceLock());
        if (Keygroup* keygroup = getKeygroup())
            keygroup->stopVoices();
        installSample(reference, path);
    }
    // Sent after the locks are released, so a listener may call back into the oscillator. It also
    // runs for an empty path, with a null reference.
    sampleChanged.emit(this, reference);
    refreshKeygroupBus();
}

// Stops the voices before the sample goes and holds the voice lock until it is gone, so none can
// start on it in between. Without a sample it disconnects and, if asked, notifies.
void PluckOscillator::unloadSample(bool notify)
{
    disconnectAll();
    if (getSampleRef() != nullptr)
    {
        ScopedCriticalSection voices(getVoiceLock());
        if (Keygroup* keygroup = getKeygroup())
            keygroup->stopVoices();
        ScopedCriticalSection guard(getSampleLock());
        // The element lets go of the reference first, and only then is it released and deleted.
        // The release passes the same streaming flag the sample was acquired with.
        SampleRef* reference = installSampleRef(nullptr, false);
        delete preload;
        preload = nullptr;
        if (reference != nullptr)
        {
            reference->release(sampleStreaming);
            delete reference;
        }
    }
    if (notify)
        sampleChanged.emit(this, nullptr);
}

} // namespace zeq
