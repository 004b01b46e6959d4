/*
 * Registers the shaper's parameters, binds them to an element and renders its audio. The float
 * values live in State and travel with each clone, while the oversampling choice and the curve sit
 * on the element and are common to its states. State::prepare must size and design the per-channel
 * oversamplers and filters before process can use them. process turns the values into factors and
 * coefficients once per call, then does the filtering, shaping and mixing inside the callback it
 * gives runOversampled.
 */
#include "engine/effects/drive/WaveShaper.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/drive/WaveShaperCurves.h"
#include "engine/elements/ModulationInterfaces.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Registry ids, zero until registerWaveShaperTable fills them; other code reads them through
// waveShaperIds.
struct WaveShaperIds
{
    unsigned inputGain = 0, outputGain = 0, amount = 0, knee = 0, mix = 0, preFreq = 0, postFreq = 0,
             oversampling = 0, mode = 0;
};

WaveShaperIds ids;

// resolution is the number of frames covered by one envelope value: 32 by default, 1 for a
// parameter that needs a value on every frame.
ParameterDescription<float> linear(const char* name, float defaultValue, float minimum, float maximum,
                                   ParameterUnit unit, std::int32_t resolution = 32)
{
    return ParameterDescription<float>(String(name), defaultValue, ParameterRange<float>{minimum, maximum}, unit, 0,
                                       {}, false, false, resolution);
}

ParameterDescription<float> frequency(const char* name, const char* displayName, float defaultValue, float minimum,
                                      float maximum)
{
    // One range serves both the description and its logarithmic mapper, so the two cannot disagree
    // about the ends.
    const ParameterRange<float> range{minimum, maximum};
    ParameterDescription<float> d(String(name), defaultValue, range, Hertz, 6, boost::make_shared<LogMapper>(range, 0.0));
    d.displayName = String(displayName);
    return d;
}

void registerWaveShaperTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> inputGain = linear("InputGain", 0.0f, -40.0f, 40.0f, Decibels);
    inputGain.displayName = String("Input Gain");
    ids.inputGain = r.registerFloat(inputGain);
    ParameterDescription<float> outputGain = linear("OutputGain", 0.0f, -40.0f, 40.0f, Decibels);
    outputGain.displayName = String("Output Gain");
    ids.outputGain = r.registerFloat(outputGain);
    // One value per frame: the render reads the drive from the envelope itself.
    ids.amount = r.registerFloat(linear("Amount", 0.0f, 0.0f, 1.0f, NormalizedPercent, 1));
    ids.knee = r.registerFloat(linear("Knee", 0.0f, -10.0f, 10.0f, NoUnit));
    ids.mix = r.registerFloat(linear("Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.preFreq = r.registerFloat(frequency("PreFreq", "Pre Freq", 20000.0f, 20.0f, 22000.0f));
    ids.postFreq = r.registerFloat(frequency("PostFreq", "Post Freq", 20.0f, 2.0f, 20000.0f));
    ids.oversampling = r.registerInt(makeOversamplingDescription());
    // The names follow the order of the WaveShaperCurve enumerators, because process passes the
    // stored number to the curve functions as their mode. A new curve has to be added at the same
    // position in both.
    ParameterDescription<int> mode =
        makeNamedListDescription("Mode", CurveSine,
                                 {"sine", "Fold-back", "tanh", "atan", "asym exp", "HyperSine", "Rectifier", "Half-wave",
                                  "Damped sat", "Asym", "Exp", "Diode Rectifier"});
    // Adds Saved and ElementLevel and removes Modulable and Computed, leaving the other flags as
    // the helper set them. This fits a value that is stored on the element and not in a State. The
    // cast is there because the bit operations yield a wider type than the flags field.
    mode.flags = static_cast<std::uint8_t>((mode.flags | Saved | ElementLevel) & ~(Modulable | Computed));
    ids.mode = r.registerInt(mode);
}

const WaveShaperIds& waveShaperIds()
{
    // Asks for registration before handing out the ids, so a caller that comes early does not pick
    // up the initial zeros.
    registerParameterTables();
    return ids;
}

using State = WaveShaper::State;

} // namespace

ZEQ_PARAMETER_TABLE(WaveShaper, &registerWaveShaperTable);

unsigned WaveShaper::inputGainId()
{
    return waveShaperIds().inputGain;
}
unsigned WaveShaper::outputGainId()
{
    return waveShaperIds().outputGain;
}
unsigned WaveShaper::amountId()
{
    return waveShaperIds().amount;
}
unsigned WaveShaper::kneeId()
{
    return waveShaperIds().knee;
}
unsigned WaveShaper::mixId()
{
    return waveShaperIds().mix;
}
unsigned WaveShaper::preFreqId()
{
    return waveShaperIds().preFreq;
}
unsigned WaveShaper::postFreqId()
{
    return waveShaperIds().postFreq;
}
unsigned WaveShaper::oversamplingId()
{
    return waveShaperIds().oversampling;
}
unsigned WaveShaper::modeId()
{
    return waveShaperIds().mode;
}

float WaveShaper::driveOf(float amount) noexcept
{
    // Each step of 0.125 in amount doubles the drive: 0 gives 1, 0.5 gives 16 and 1 gives 256.
    return static_cast<float>(std::pow(2.0, 8.0 * static_cast<double>(amount)));
}

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), inputGain(other.inputGain), outputGain(other.outputGain), amount(other.amount),
      knee(other.knee), preFreq(other.preFreq), postFreq(other.postFreq), mix(other.mix), oversamplers(arena),
      preFilters(arena), postFilters(arena)
{
}

ElementState* State::clone(ScratchArena& arena) const
{
    // The object and the storage its vectors take later both come from this arena, which therefore
    // has to outlive the clone. preparedRate is not copied and starts at 0, so the clone needs its
    // own prepare.
    return new (arena) State(*this, &arena);
}

std::uint32_t State::channelsReady() const noexcept
{
    // process uses one channel index for all three containers, so only channels present in each of
    // them count: sizes 2, 2 and 1 give 1.
    return static_cast<std::uint32_t>(std::min({oversamplers.size(), preFilters.size(), postFilters.size()}));
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const unsigned channels = getBusChannelCount(0);
    oversamplers.resize(channels);
    preFilters.resize(channels);
    postFilters.resize(channels);
    // Every stage is designed whatever "Oversampling" is, so changing it needs no new prepare.
    oversamplers.design(oversamplerEdge(sampleRate), oversamplerAttenuationDb);
    // Kept so that restartFrom can tell whether the oversampler design still matches the current
    // rate.
    preparedRate = sampleRate;
    reset();
}

bool State::restartable() const
{
    // An exact type match, not a base class test: restartFrom copies only the fields known here,
    // so a derived state would lose its own.
    return typeid(*this) == typeid(State);
}

// The copy's values; filters as new ones and clear oversamplers of the same rate's design.
bool State::restartFrom(const ElementState& prototype)
{
    // The cast is unchecked; the prototype has to be a State of this class.
    const auto& from = static_cast<const State&>(prototype);
    const unsigned channels = getBusChannelCount(0);
    // Checked before anything is written, so a refusal leaves this state as it was. A state
    // designed at 44100 Hz and now set to 48000 Hz is refused, as is one with too few channels.
    if (channelsReady() < channels || preparedRate != getSampleRate())
        return false;
    restartValuesFrom(from);
    inputGain = from.inputGain;
    outputGain = from.outputGain;
    amount = from.amount;
    knee = from.knee;
    preFreq = from.preFreq;
    postFreq = from.postFreq;
    mix = from.mix;
    // The check above guarantees at least this many channels, so these calls keep the size or
    // shrink it.
    oversamplers.resize(channels);
    preFilters.resize(channels);
    postFilters.resize(channels);
    // Replaces whole filters, coefficients included, whereas reset only clears their signal
    // memory.
    preFilters.fill(OnePoleFilter{});
    postFilters.fill(OnePoleFilter{});
    reset();
    return true;
}

void State::reset()
{
    // Clears signal history only; parameter values, filter coefficients and preparedRate stay.
    oversamplers.reset();
    for (OnePoleFilter& f : preFilters)
        f.setState(0.0f);
    for (OnePoleFilter& f : postFilters)
        f.setState(0.0f);
}

// ----- element -----------------------------------------------------------------------------------------

struct WaveShaper::Access
{
    // c has to be the same WaveShaper pointer that the constructor gave the getter or setter,
    // since a void pointer carries no type to check or adjust.
    static WaveShaper& of(void* c) { return *static_cast<WaveShaper*>(c); }
    static int getOversampling(void* c, const ParameterOwner&) { return of(c).oversampling; }
    static void setOversampling(void* c, int value) { of(c).oversampling = value; }
    static int getMode(void* c, const ParameterOwner&) { return of(c).mode; }
    static void setMode(void* c, int value) { of(c).mode = value; }
};

WaveShaper::WaveShaper(const String& name) : BasicProcessingElement(String("WaveShaper"), name)
{
    // The drive is read from the envelope of "Amount": make sure parameters get theirs.
    modulation::installModulation();
    setDisplayType(String("Wave Shaper"));
    setStates(new State(this), new State(this));
    const WaveShaperIds& t = waveShaperIds();
    using A = Access;
    // Kept in a member as well as in the list below, because process asks it for the envelope.
    amountInfo = bindStateField<State, float, &State::amount>(*this, t.amount);
    std::vector<ParameterInfo<float>*> floats{bindStateField<State, float, &State::inputGain>(*this, t.inputGain),
                                              bindStateField<State, float, &State::outputGain>(*this, t.outputGain),
                                              amountInfo,
                                              bindStateField<State, float, &State::knee>(*this, t.knee),
                                              bindStateField<State, float, &State::mix>(*this, t.mix),
                                              bindStateField<State, float, &State::preFreq>(*this, t.preFreq),
                                              bindStateField<State, float, &State::postFreq>(*this, t.postFreq)};
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(*this, t.oversampling, ParameterGetter<int>(this, &A::getOversampling),
                               ParameterSetter<int>(this, &A::setOversampling)),
        new ParameterInfo<int>(*this, t.mode, ParameterGetter<int>(this, &A::getMode),
                               ParameterSetter<int>(this, &A::setMode))};
    registerParameters(String("WaveShaper"), &floats, nullptr, &ints, nullptr);
    // toParameterId resolves its index through this array, whose order differs from the
    // registration lists above. Reordering it would make existing indices mean other parameters.
    aliases = {t.inputGain, t.outputGain, t.mode, t.amount, t.knee, t.oversampling, t.preFreq, t.postFreq, t.mix};
}

WaveShaper::~WaveShaper()
{
    // Called here, while the WaveShaper members still exist; in a base destructor they would
    // already be gone.
    emitDestroyed();
}

unsigned WaveShaper::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t WaveShaper::getTailLength()
{
    return tailThousandthOfSecond(getSampleRate());
}

void WaveShaper::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                         bool&)
{
    auto& s = static_cast<State&>(state);
    const int exponent = oversamplingExponent(oversampling);
    // Each exponent step doubles the length: 64 frames at exponent 2 become 256 samples.
    const std::uint32_t samples = static_cast<std::uint32_t>(frames) << exponent;
    // Decibels to amplitude: -20 dB gives 0.1 and 0 dB gives 1.
    const float gi = std::pow(10.0f, s.inputGain * 0.05f);
    const float go = std::pow(10.0f, s.outputGain * 0.05f);
    // A knee of 0 gives a factor of exactly 1, which selects the simpler curve formulas; -10 gives
    // 0.1 and 10 gives 10.
    const float k = std::pow(10.0f, s.knee * 0.1f);
    const float mix = s.mix;
    const std::int32_t curve = mode;

    // The drive: constant over the span, or gliding from its first frame towards its last.
    float from = driveOf(s.amount);
    // Equal ends mean a constant drive; only a varying per-frame envelope below can make them
    // differ.
    float to = from;
    ElementParamEnvelope* envelope = amountInfo != nullptr ? amountInfo->getEnvelope() : nullptr;
    // An envelope of one value per 32 frames has already pushed the span's value into the state,
    // and so has one holding a single value: its buffer is written only in the blocks it is
    // computed, so it is read only while it varies (computed in every block then).
    if (envelope != nullptr && envelope->isPerFrame())
    {
        const ElementParamEnvelopeState& es = envelope->stateIn(context);
        if (es.buffer != nullptr && es.constant == 0)
        {
            // The envelope buffer is indexed from the block's start, so a span begins at its
            // render offset; a negative offset counts as 0. At offset 128 with 32 frames, entries
            // 128 and 159 are read.
            const auto first = static_cast<std::size_t>(std::max(s.renderOffset, 0));
            from = driveOf(es.buffer[first]);
            // The test on frames keeps an empty span from wrapping the unsigned subtraction round
            // to a huge index.
            to = samples == 1 ? from : driveOf(es.buffer[first + (frames > 0 ? frames - 1 : 0)]);
        }
    }

    // The filters run on oversampled data, so their cutoffs are taken relative to the raised rate:
    // 48000 Hz at exponent 2 gives 192000 Hz. Using the engine rate would shift both cutoffs
    // whenever oversampling changes.
    const double rate = static_cast<double>(getSampleRate()) * static_cast<double>(1u << exponent);
    const auto preCoefficient = static_cast<float>(onePoleCoefficient(static_cast<double>(s.preFreq) / rate));
    const auto postCoefficient = static_cast<float>(onePoleCoefficient(static_cast<double>(s.postFreq) / rate));

    ScratchArena& arena = context.getRenderArena();
    // Bounds the channel loop by what prepare has set up, so no filter or oversampler is indexed
    // past its end.
    const std::uint32_t count = std::min<std::uint32_t>(getChannelCount(), s.channelsReady());
    runOversampled(arena, s.oversamplers, channels, count, frames, exponent,
                   [&](float** dry, std::uint32_t channelCount, std::uint32_t n)
                   {
                       // One scratch buffer serves the channels in turn, as each is finished
                       // before the next begins. If the arena has no room, the callback returns
                       // with the dry signal unshaped.
                       auto* wet = static_cast<float*>(arena.allocate(n * sizeof(float)));
                       if (wet == nullptr)
                           return;
                       for (std::uint32_t c = 0; c < channelCount; ++c)
                       {
                           // The gain goes into the copy, so dry[c] keeps the unshaped signal for
                           // the mix.
                           vecScaleCopy(n, dry[c], wet, gi);
                           OnePoleFilter& pre = s.preFilters[c];
                           pre.setCoefficient(preCoefficient);
                           pre.processLowPass(wet, n);
                           // The constant case works out the curve's constants once for the
                           // buffer; the gliding one can need them for every sample.
                           if (from == to)
                               shapeWave(curve, wet, n, from, k);
                           else
                               shapeWaveGliding(curve, wet, n, from, to, k);
                           // Comes after the curve because curves such as the rectifiers add a
                           // constant offset, which a high-pass removes.
                           OnePoleFilter& post = s.postFilters[c];
                           post.setCoefficient(postCoefficient);
                           post.processHighPass(wet, n);
                           // The result ends up in dry[c], the buffer the callback was given. The
                           // output gain touches only the shaped part: a mix of 0.25 at 0 dB gives
                           // 0.75 dry plus 0.25 wet.
                           vecScale(n, dry[c], 1.0f - mix);
                           vecScale(n, wet, go * mix);
                           vecAdd(n, wet, dry[c]);
                       }
                   });
}

} // namespace zeq
