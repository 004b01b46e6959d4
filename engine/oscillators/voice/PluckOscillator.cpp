#include "engine/oscillators/voice/PluckOscillator.h"

#include "engine/elements/ElementXml.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/oscillators/StateBindings.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterModulation.h"
#include "engine/parameters/ParameterRegistry.h"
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
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace zeq
{

namespace
{

constexpr double twoPi = 6.283185307179586;
constexpr double noteZeroPeriod = 0.122312211; // seconds: 1 / 8.1757989 Hz

constexpr const char* decayTypeNames[] = {"LP1", "MA", "MA2", "Shelf"};
constexpr const char* couplingNames[] = {"Rot1", "Rot2", "Rot3", "Rot4", "Serial", "Bridge", "Beating", "Inharmonic"};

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

constinit PluckTable pluckParameters;

const PluckTable& pluckTable()
{
    registerParameterTables();
    return pluckParameters;
}

using Mapper = boost::shared_ptr<ParameterMapper>;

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
    d.secondaryMapper = Mapper(new CurveMapper(0.8f, 0.50118723f, ParameterRange<float>{0.0f, 1.0f}));
    d.controlMapper = d.secondaryMapper;
    makeMultiplicative(d, false);
    return d;
}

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

std::uint32_t nextPowerOfTwo(std::uint32_t n) noexcept
{
    std::uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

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
    if (!(w > 0.0))
        return 0.0;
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
    return nextPowerOfTwo(static_cast<std::uint32_t>(std::ceil(static_cast<double>(sampleRate) * noteZeroPeriod)));
}

std::uint32_t PluckOscillator::longestPeriodFor(float sampleRate) noexcept
{
    return static_cast<std::uint32_t>(std::ceil(static_cast<double>(sampleRate) * noteZeroPeriod)) - 1u;
}

std::uint32_t PluckOscillator::combSizeFor(float sampleRate) noexcept
{
    // The pick delay is floor(period x PickPosition + 0.5) with PickPosition at most 0.5.
    const auto longest = static_cast<std::uint32_t>(std::floor(longestPeriodFor(sampleRate) * 0.5 + 0.5));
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
    for (StringLine& s : strings)
    {
        s.integerDelay.reset(0.0f);
        s.fractionalDelay.reset(0.0f);
    }
}

PluckOscillator::State::~State()
{
    if (stream != nullptr)
        stream->~SampleStream();
    stream = nullptr;
}

ElementState* PluckOscillator::State::clone(ScratchArena& into) const
{
    auto* copy = new (into) State(*this);
    if (copy != nullptr)
        copy->arena = &into;
    return copy;
}

PluckOscillator* PluckOscillator::State::owner() const noexcept
{
    return static_cast<PluckOscillator*>(element);
}

void PluckOscillator::State::sizeBuffers(float rate, ScratchArena* from)
{
    const std::uint32_t length = bufferSizeFor(rate);
    const std::uint32_t comb = combSizeFor(rate);
    if (strings[0].buffer != nullptr && strings[0].length == length && combLength == comb)
        return;
    const std::size_t floats = 2u * length + 2u * comb;
    float* block = nullptr;
    if (from != nullptr)
        block = static_cast<float*>(from->allocate(floats * sizeof(float)));
    else
    {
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
    std::fill(block, block + floats, 0.0f);
    strings[0].buffer = block;
    strings[1].buffer = block + length;
    strings[0].length = strings[1].length = length;
    combHistory[0] = block + 2u * length;
    combHistory[1] = block + 2u * length + comb;
    combLength = comb;
    combPosition[0] = combPosition[1] = 0;
}

void PluckOscillator::State::prepare(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    sizeBuffers(rateOf(*this), arena);
}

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

void PluckOscillator::State::updateDelays(bool immediate)
{
    const double r =
        std::exp2(static_cast<double>(detune * -0.000833333354f - static_cast<float>(stringCoarseTune) * 100.0f * 0.000833333354f));
    const double dd = (1.0 - r) * static_cast<double>(period);
    const double compensation = decayType == MA ? 0.5 : decayType == MA2 ? 1.0 : 0.0;
    const double kappa = onePoleCoefficient(10.0 / static_cast<double>(rateOf(*this)));
    for (int i = 0; i < 2; ++i)
    {
        const double p = static_cast<double>(period) - i * dd;
        const double w = p > 0.0 ? twoPi / p : 0.0;
        double h = allpassPhaseDelay(-static_cast<double>(inharmonicity), w);
        if (!std::isfinite(h))
            h = 0.0;
        const double o = p - h - compensation - blockerPhaseDelay(kappa, w) - 1.0;
        // A period shorter than the loop's fixed delays (notes pitched far above key 127) would
        // ask for a negative delay: the line would be read by extrapolation, with gains above 1,
        // and the fractional allpass coefficient (1 - d) / (1 + d) would pass 1. Both ring up
        // without bound, so the line holds at least one frame and the fraction stays in range.
        const auto ri = std::max(static_cast<float>(static_cast<int>(o + 0.5)), 1.0f);
        const auto fraction = static_cast<float>(std::clamp(o - ri + 1.0, 0.5, 1.5));
        const std::int32_t frames = immediate ? 0 : delayRampFrames;
        strings[i].integerDelay.setTarget(ri, frames);
        strings[i].fractionalDelay.setTarget(fraction, frames);
    }
}

void PluckOscillator::State::trigger(RenderContext& context)
{
    const float rate = rateOf(*this);
    released = 0;
    float a = 0.0f;
    if (VoiceContext* voice = context.getVoiceContext())
        a = (static_cast<float>(voice->getTriggerEvent().data2) * 0.00787401572f - 1.0f) * dynamicRange;
    pickDelay = static_cast<std::int32_t>(std::floor(period * pickPosition + 0.5f));

    if (PluckOscillator* o = owner())
    {
        const std::uint32_t start = o->playbackOptions.start;
        // A Stop below Start holds at Start rather than wrapping to a huge span.
        const std::uint32_t stop = std::max(o->playbackOptions.end, start);
        samplePosition = static_cast<double>(start) + static_cast<double>(stop - start) * sampleStart;
    }

    const double inverse = period > 0.0f ? std::min(1.0 / period, 0.499) : 0.5;
    for (int c = 0; c < 2; ++c)
    {
        velocityShelf[c].setCoefficients(OnePoleSection::makeShelf(inverse, 1.0, std::pow(10.0, a / 20.0)));
        highPass[c].setCoefficient(onePoleCoefficient(0.25f / std::max(period, 1e-3f)));
        lowPass[c].setCoefficient(onePoleCoefficient(excitationCutoff / rate));
    }
    excitationCounter = 0;

    sizeBuffers(rate, arena != nullptr ? arena : context.getScratchArena());
    writeIndex = strings[0].length != 0 ? static_cast<std::uint32_t>(static_cast<int>(period)) % strings[0].length : 0;
    if (combLength != 0)
        pickDelay = std::min<std::int32_t>(pickDelay, static_cast<std::int32_t>(combLength) - 1);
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
    updateDelays(true);
    decayTime.reset(decay);

    PluckOscillator* o = owner();
    if (o != nullptr && o->preload != nullptr)
    {
        if (stream != nullptr)
            stream->~SampleStream();
        stream = nullptr;
        SampleRef* reference = o->getSampleRef();
        ScratchArena* arena = context.getScratchArena();
        auto streamed = reference != nullptr ? reference->getStreamedSample() : nullptr;
        if (streamed != nullptr && arena != nullptr)
            if (void* memory = arena->allocate(sizeof(SampleStream)))
                stream = ::new (memory) SampleStream(arena, streamed, &o->playbackOptions,
                                                     o->preload->getRequests(), false, context.transport.offline != 0);
    }
}

void PluckOscillator::State::onVoiceEnd(RenderContext&)
{
    released = 1;
    rampDecayTime();
}

void PluckOscillator::State::process(float** outputs, std::uint32_t n, std::uint32_t excitationChannels,
                                     std::uint32_t outputChannels, std::uint32_t offset)
{
    if (strings[0].buffer == nullptr)
        return;
    const double rate = rateOf(*this);
    const double ps = period / rate;
    const double t60 = std::max(static_cast<double>(decayTime.current()), 1e-3);
    decayTime.advance(static_cast<std::int32_t>(n));
    const auto loopGain = static_cast<float>(std::pow(10.0, -3.0 * ps / t60));
    const double lossDb = -hfBridgeLoss - (1.0 - brightness) * 6000.0 * ps;
    const auto g = static_cast<float>(std::pow(10.0, lossDb * 0.05));
    const double lnF = std::log(static_cast<double>(loopGain));
    const auto serialScale = static_cast<float>(lnF < 0.0 ? -1.0986122886681098 / lnF : 1e30);
    const double fc = std::min(static_cast<double>(decayFreqHigh) / rate, 0.499);
    OnePoleCoeffs loss;
    if (decayType == LP1)
    {
        const auto p = static_cast<float>(onePoleCoefficientForAttenuation(lossDb, fc));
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
    const float exponent = shaped ? std::exp2(4.0f * shape) : 1.0f;

    // The excitation: pulse and noise added to what the sample put in the channels.
    const float m = std::min(period, static_cast<float>(0.01 * rate));
    const float pulseLength = m * std::pow(static_cast<float>(rate * 0.0001) / m, excitationBrightness);
    const auto periodFrames = static_cast<std::uint32_t>(std::max(0, static_cast<int>(period)));
    for (std::uint32_t i = 0; i < n; ++i)
    {
        float e = 0.0f;
        if (static_cast<float>(excitationCounter) < pulseLength)
        {
            e = static_cast<float>((1.0 - std::cos(twoPi * excitationCounter / pulseLength)) * 0.5) * synthVolume;
            ++excitationCounter;
        }
        if (noiseVolume > 0.0f && (sustained != 0 || excitationCounter < periodFrames))
        {
            ++excitationCounter;
            e += noiseVolume * (noise.next() > 16383 ? 1.0f : -1.0f);
        }
        if (shaped)
            e = e > 0.0f ? std::pow(e, exponent) : -std::pow(-e, exponent);
        for (std::uint32_t c = 0; c < excitationChannels; ++c)
            outputs[c][offset + i] += e;
    }
    const std::uint32_t combMask = combLength - 1u;
    for (std::uint32_t c = 0; c < excitationChannels; ++c)
    {
        float* x = outputs[c] + offset;
        lowPass[c].processLowPass(x, n);
        highPass[c].processHighPass(x, n);
        if (pickFilterEnabled != 0 && combLength != 0)
        {
            float* history = combHistory[c];
            std::uint32_t j = combPosition[c];
            const auto delay = static_cast<std::uint32_t>(pickDelay);
            for (std::uint32_t i = 0; i < n; ++i)
            {
                const float in = x[i];
                x[i] = in - pickDepth * history[(j - delay) & combMask];
                history[j] = in;
                j = (j + 1u) & combMask;
            }
            combPosition[c] = j;
        }
        velocityShelf[c].process(x, n);
    }

    // The strings. What a frame carries to the next is kept in locals for the chunk: the
    // compiler cannot tell the delay lines from the filter states, and would otherwise go
    // through memory for every one of them at every frame.
    struct Loop
    {
        float* buf;
        float d, c;
        std::int32_t R;
        bool ramping;
        float fractional, dispersion, loss, average, three0, three1, dc;
    };
    Loop loops[2];
    for (int s = 0; s < 2; ++s)
    {
        StringLine& line = strings[s];
        Loop& l = loops[s];
        l.buf = line.buffer;
        l.d = 0.0f;
        l.c = 0.0f;
        l.R = 0;
        l.ramping = true; // the first frame reads the ramps
        l.fractional = line.fractional.state;
        l.dispersion = line.dispersion.state;
        l.loss = line.loss.state;
        l.average = line.average;
        l.three0 = line.threePoint[0];
        l.three1 = line.threePoint[1];
        l.dc = line.dcBlocker.state;
    }
    const std::uint32_t len = strings[0].length;
    const std::uint32_t mask = len - 1u;
    const bool harmonic = harmonicRatio >= 1.01f;
    const bool stretching = stretch != 0;
    const auto threshold = static_cast<double>(stretchProb);
    const OnePoleCoeffs lossCoeffs = loss;
    const float dispersionCoefficient = -inharmonicity;
    const float dcGain0 = 1.0f - strings[0].dcBlocker.coefficient;
    const float dcGain1 = 1.0f - strings[1].dcBlocker.coefficient;
    const float ratio = harmonicRatio, damp = harmonicDamp, dampNorm = 1.0f / (harmonicDamp + 1.0f);
    const int type = decayType;
    const float ma2Outer = (1.0f - g) * 0.25f, ma2Centre = (g + 1.0f) * 0.5f;
    float cs = 1.0f, sn = 0.0f;
    if (couplingMode == Beating || couplingMode == Inharmonic)
    {
        const double theta = couplingMode == Beating ? coupling * period * (twoPi / rate) : coupling * twoPi;
        cs = static_cast<float>(std::cos(theta));
        sn = static_cast<float>(std::sin(theta));
    }
    const int mode = couplingMode;
    const float couple = coupling;
    float bridge0 = bridge[0], bridge1 = bridge[1];
    std::uint32_t seed = stretchSeed;
    float* out0 = outputs[0];
    float* out1 = outputChannels > 1 ? outputs[1] : nullptr;
    const float* excitation1 = excitationChannels >= 2 ? outputs[1] : nullptr;
    std::uint32_t w = writeIndex;

    auto step = [&](int s) __attribute__((always_inline)) -> float
    {
        Loop& l = loops[s];
        if (l.ramping)
        {
            StringLine& line = strings[s];
            l.d = line.integerDelay.current();
            l.R = static_cast<std::int32_t>(std::floor(l.d));
            if (l.d < 0.0f)
                l.R += 1;
            const float fd = line.fractionalDelay.current();
            l.c = (1.0f - fd) / (1.0f + fd);
            line.integerDelay.advance(1);
            line.fractionalDelay.advance(1);
            // Once both ramps have arrived their values stay: no need to read them again.
            l.ramping = line.integerDelay.isRamping() || line.fractionalDelay.isRamping();
        }
        const float* buf = l.buf;
        const auto R = static_cast<std::uint32_t>(l.R);
        const float x0 = buf[(w - R + len) & mask];
        const float x1 = buf[(w - R - 1u + len) & mask];
        float v = (x1 - x0) * (l.d - static_cast<float>(l.R)) + x0;
        if (harmonic)
        {
            const auto k = static_cast<std::int32_t>(std::floor(static_cast<float>(l.R) / ratio + 0.5f));
            v = (damp * buf[(w - static_cast<std::uint32_t>(k) + len) & mask] + v) * dampNorm;
        }
        float t;
        if (type == MA)
        {
            t = (v + l.average) * 0.5f;
            l.average = v;
        }
        else if (type == MA2)
        {
            t = (v + l.three1) * ma2Outer + ma2Centre * l.three0;
            l.three1 = l.three0;
            l.three0 = v;
        }
        else
        {
            t = lossCoeffs.b0 * v + l.loss;
            l.loss = lossCoeffs.b1 * v - lossCoeffs.a1 * t;
        }
        t *= loopGain;
        if (stretching)
        {
            seed = seed * 1664525u + 1013904223u;
            if (static_cast<double>(seed) * 2.3283064365386963e-10 < threshold)
                t = v;
        }
        const float f = l.c * t + l.fractional;
        l.fractional = t - l.c * f;
        const float out = dispersionCoefficient * f + l.dispersion;
        l.dispersion = f - dispersionCoefficient * out;
        return out;
    };

    for (std::uint32_t i = 0; i < n; ++i)
    {
        const std::uint32_t frame = offset + i;
        const float P = excitationChannels > 0 ? out0[frame] : 0.0f;
        const float Q = excitation1 != nullptr ? excitation1[frame] : P;
        if (count == 2)
        {
            const float y0 = step(0);
            const float y1 = step(1);
            float in0, in1;
            switch (mode)
            {
            case Serial:
                in0 = (P + Q) * 0.5f + y0;
                in1 = y0 / serialScale + y1;
                break;
            case Bridge:
            {
                const float mid = (y1 + y0) * 0.5f;
                const float b = (2.0f - couple) * 0.5f * bridge0 + (mid + bridge1) * couple * 0.25f;
                bridge1 = bridge0;
                bridge0 = mid;
                const float u = mid - b;
                in0 = y0 - u + P;
                in1 = y1 - u + Q;
                break;
            }
            case Beating:
            case Inharmonic:
                in0 = y0 * cs + y1 * sn + (P + Q) * 0.5f;
                in1 = y1 * cs - y0 * sn + (P - Q) * 0.5f;
                break;
            default:
                in0 = y0;
                in1 = y1;
                break;
            }
            loops[0].dc = (in0 - loops[0].dc) * dcGain0 + loops[0].dc;
            in0 -= loops[0].dc;
            loops[1].dc = (in1 - loops[1].dc) * dcGain1 + loops[1].dc;
            in1 -= loops[1].dc;
            loops[0].buf[w] = in0;
            loops[1].buf[w] = in1;
            if (mode == Serial)
            {
                out0[frame] = (in1 - in0) * couple + in0;
                if (out1 != nullptr)
                    out1[frame] = (in1 + in0) * couple - in0;
            }
            else if (out1 != nullptr)
            {
                if (mode == Beating || mode == Inharmonic)
                {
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
        else
        {
            const float y0 = step(0);
            loops[0].dc = (y0 + P - loops[0].dc) * dcGain0 + loops[0].dc;
            const float x = y0 + P - loops[0].dc;
            loops[0].buf[w] = x;
            out0[frame] = x;
            if (out1 != nullptr)
                out1[frame] = x;
        }
        w = (w + 1u) & mask;
    }

    for (int s = 0; s < count; ++s)
    {
        StringLine& line = strings[s];
        const Loop& l = loops[s];
        line.fractional.state = l.fractional;
        line.dispersion.state = l.dispersion;
        line.loss.state = l.loss;
        line.average = l.average;
        line.threePoint[0] = l.three0;
        line.threePoint[1] = l.three1;
        line.dcBlocker.state = l.dc;
    }
    bridge[0] = bridge0;
    bridge[1] = bridge1;
    stretchSeed = seed;
    writeIndex = w;
}

// ----- the element -------------------------------------------------------------------------------

namespace
{

using S = PluckOscillator::State;

float getDecay(void*, const ElementState& s)
{
    return static_cast<const S&>(s).decay;
}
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
void setRelease(void*, ElementState& s, float v)
{
    auto& state = static_cast<S&>(s);
    state.release = v;
    if (state.getSampleRate() > 0.0f)
        state.rampDecayTime();
}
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
    followsSample = true;
    const PluckTable& t = pluckTable();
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
    setDisplayType(String("Pluck"));
}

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

void PluckOscillator::writeXml(tinyxml2::XMLElement& parent, XmlSaveContext& context)
{
    SampleBasedOscillator::writeXml(parent, context);
    if (tinyxml2::XMLElement* node = parent.LastChildElement())
        writePlaybackOptions(*node, context.forcePlaybackOptions);
}

bool PluckOscillator::readXml(tinyxml2::XMLElement& node, XmlLoadContext& context, int version)
{
    readPlaybackOptions(node);
    return SampleBasedOscillator::readXml(node, context, version);
}

unsigned PluckOscillator::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, pluckTable().generic);
}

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
    ScopedCriticalSection guard(getVoiceLock());
    stereo.store(on, std::memory_order_relaxed);
    Keygroup* owner = getKeygroup();
    if (owner == nullptr || !isPrepared())
        return;
    owner->stopVoices();
    owner->refreshOutputBus();
}

std::size_t PluckOscillator::getVoiceArenaBytes()
{
    const float rate = getSampleRate() > 0.0f ? getSampleRate() : 192000.0f;
    const std::size_t floats = 2u * bufferSizeFor(rate) + 2u * combSizeFor(rate);
    return Oscillator::getVoiceArenaBytes() + floats * sizeof(float) + 64 + sizeof(SampleStream) + 65536;
}

void PluckOscillator::triggerState(OscillatorState& base, RenderContext& context)
{
    setPitch(base, context, base.noteNumber + base.pitch);
    Oscillator::triggerState(base, context);
}

void PluckOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<State&>(base);
    const float rate = rateOf(state);
    const float tuning = tuningFactor(context);
    const float f = tuning * keyFrequency(voiceKey(*this, state, pitch));
    const float P = rate / f;
    const auto longest = static_cast<float>(longestPeriodFor(rate));
    state.period = P <= longest ? P : longest;
    state.updateDelays(false);
    if (SampleRef* reference = getSampleRef(); reference != nullptr && reference->isLoaded())
    {
        const float k = pitch - static_cast<float>(getBaseNote());
        const float s = k * state.sampleKeyFollow + getPitchOffset() + state.sampleDetune;
        state.sampleSpeed = std::exp2(static_cast<double>(s) / 12.0) *
                            (static_cast<double>(tuning) * reference->getInfo().sampleRate) / rate;
    }
}

unsigned PluckOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames, float** outputs)
{
    auto& state = static_cast<State&>(base);
    const Bus* bus = getBus(0);
    const std::uint32_t busChannels =
        std::clamp<std::uint32_t>(bus != nullptr ? bus->getChannelCount() : getNumChannels(), 1u, 2u);
    for (std::uint32_t c = 0; c < busChannels; ++c)
        vecClear(frames, outputs[c]);

    bool finished = true;
    std::uint32_t excitation = 1;
    if (state.stream != nullptr)
    {
        SampleRef* reference = getSampleRef();
        const std::uint32_t sampleChannels = reference != nullptr ? reference->getInfo().channels : 1;
        const bool wait = context.transport.offline != 0;
        std::uint32_t got = 0;
        if (sampleChannels < 2)
            got = state.stream->readFrames(outputs, state.samplePosition, frames, state.sampleSpeed, wait,
                                           getInterpolationMode());
        else
        {
            excitation = std::min(sampleChannels, busChannels);
            ScratchArena& arena = context.getRenderArena();
            ScopedArenaMark mark(arena);
            float* read[16] = {};
            const std::uint32_t held = std::min<std::uint32_t>(sampleChannels, 16);
            bool room = true;
            for (std::uint32_t c = 0; c < held; ++c)
            {
                read[c] = static_cast<float*>(arena.allocate((frames * sizeof(float) + 15u) & ~std::size_t{15}));
                room = room && read[c] != nullptr;
            }
            if (room && held == sampleChannels)
            {
                got = state.stream->readFrames(read, state.samplePosition, frames, state.sampleSpeed, wait,
                                               getInterpolationMode());
                for (std::uint32_t c = 0; c < excitation; ++c)
                    vecCopy(frames, read[c], outputs[c]);
            }
        }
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
        const std::uint32_t n = std::min<std::uint32_t>(frames - done, chunkFrames);
        state.process(outputs, n, excitation, outputChannels, done);
        done += n;
    }

    if (finished)
    {
        const std::uint64_t start = voice != nullptr ? voice->getStartFrame() : 0;
        const auto grace = static_cast<std::uint64_t>(0.02 * rateOf(state));
        float peak = 0.0f;
        for (std::uint32_t i = 0; i < frames; ++i)
            peak = std::max(peak, std::fabs(outputs[0][i]));
        if (start + grace < context.totalFrames && peak < 1e-5f)
            state.setFinished();
    }
    return frames;
}

// ----- the sample --------------------------------------------------------------------------------

void PluckOscillator::installSample(SampleRef* reference, const String& path)
{
    ScopedCriticalSection guard(getSampleLock());
    installSampleRef(reference, false);
    delete preload;
    preload = nullptr;
    if (reference == nullptr)
        return;
    if (!reference->isLoaded())
    {
        reportError(new Error(String(""), String("Couldn't load the file '%1'").arg(path), String("Sample Not Found")));
        return;
    }
    const std::uint32_t frames = reference->getInfo().frames;
    if (followsSample)
        playbackOptions = reference->getInfo().playback;
    else
    {
        playbackOptions.start = std::min(playbackOptions.start, frames);
        if (static_cast<std::int64_t>(playbackOptions.end) <= 0)
            playbackOptions.end = frames;
        playbackOptions.end = std::min(playbackOptions.end, frames);
    }
    if (playbackOptions.end == 0)
        playbackOptions.end = frames;
    if (auto streamed = reference->getStreamedSample())
    {
        try
        {
            auto* head = new SamplePreload(streamed);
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

void PluckOscillator::loadSample(const String& path)
{
    unloadSample(false);
    setSamplePath(path);
    notifyParameterChanged(samplePathId(), true);
    SampleRef* reference = nullptr;
    if (!path.isEmpty())
    {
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
        ScopedCriticalSection voices(getVoiceLock());
        if (Keygroup* keygroup = getKeygroup())
            keygroup->stopVoices();
        installSample(reference, path);
    }
    sampleChanged.emit(this, reference);
    ScopedCriticalSection voices(getVoiceLock());
    if (Keygroup* keygroup = getKeygroup())
        keygroup->refreshOutputBus();
}

void PluckOscillator::unloadSample(bool notify)
{
    disconnectAll();
    if (getSampleRef() != nullptr)
    {
        ScopedCriticalSection voices(getVoiceLock());
        if (Keygroup* keygroup = getKeygroup())
            keygroup->stopVoices();
        ScopedCriticalSection guard(getSampleLock());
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
