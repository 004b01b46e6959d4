/*
 * Renders an additive voice as the sum of sine partials from up to three banks and publishes its
 * parameters. Model setters and setPitch store values, mark the model tables they affect and raise
 * updatePending; the audio call then recomputes the marked tables in applyPendingChanges and
 * passes frequencies and amplitudes to the banks. prepare must come before setPitch, because the
 * pitch is stored relative to the model's sample rate. trigger latches the number of banks, which
 * then holds until the next trigger. Parameter ids live in one table for the process, filled by
 * registration and indexed in the same order everywhere.
 */
#include "engine/oscillators/additive/Additive.h"

#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/elements/StateRestart.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

namespace zeq
{

namespace
{

constexpr double kPi = 3.141592653589793;

struct AdditiveTable
{
    unsigned ids[Additive::kParameterCount] = {};
};

// Constant initialisation puts zeros here before any dynamic initialiser runs, so ids written
// during start-up cannot be overwritten by a later constructor.
constinit AdditiveTable additiveParameters;

const AdditiveTable& additiveTable()
{
    registerParameterTables();
    return additiveParameters;
}

using Mapper = boost::shared_ptr<ParameterMapper>;

ParameterDescription<float> percentage(const char* name, float value, float lo, float hi)
{
    return ParameterDescription<float>(String(name), value, ParameterRange<float>{lo, hi}, NormalizedPercent);
}

// The offset goes to the LogMapper. The callers whose range starts at 0 pass a non-zero one, as a
// logarithm has no value at zero; Cutoff and Q start above 0 and pass 0.0.
ParameterDescription<float> logarithmic(const char* name, float value, float lo, float hi, double offset,
                                        ParameterUnit unit)
{
    const ParameterRange<float> range{lo, hi};
    return ParameterDescription<float>(String(name), value, range, unit, 0, Mapper(new LogMapper(range, offset)));
}

String harmShiftText(const ParameterOwner*, float v)
{
    // A shift of 0.5 reads "50.00 Cents"; from 1 semitone up the value is shown as it is, so 1.5
    // reads "1.50 Semi".
    if (v < 1.0f)
        return String("%1 Cents").argFloat(v * 100.0f, 2);
    return String("%1 Semi").argFloat(v, 2);
}

String rampTimeText(const ParameterOwner*, float v)
{
    if (v >= 1000.0f)
        return String("%1 s").argFloat(v * 0.001f, 2);
    return String("%1 ms").argFloat(v, 2);
}

void registerAdditiveTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    unsigned* id = additiveParameters.ids;
    unsigned k = 0;
    const auto named = [](auto description, const char* displayName)
    {
        description.displayName = String(displayName);
        return description;
    };

    // The order of these calls is the public index: Stretch is 0 and PhaseSpread 20. The
    // constructor picks ids by these numbers and the generic names map onto them, so inserting a
    // row shifts both. The number of rows must match kParameterCount, or k runs past the array or
    // leaves ids at 0.
    id[k++] = registry.registerFloat(percentage("Stretch", 0.0f, 0.0f, 1.0f));
    id[k++] = registry.registerFloat(named(percentage("Slope", 0.0f, -1.0f, 1.0f), "Slope"));
    id[k++] = registry.registerFloat(percentage("EvenOdd", 0.0f, -1.0f, 1.0f));
    id[k++] = registry.registerFloat(percentage("CombFreq", 0.0f, 0.0f, 1.0f));
    id[k++] = registry.registerFloat(percentage("CombDepth", 0.0f, -1.0f, 1.0f));
    id[k++] = registry.registerBool(named(ParameterDescription<bool>(String("SafeBass"), false), "Keep Bass"));
    ParameterDescription<float> harmShift(String("HarmShift"), 0.0f, ParameterRange<float>{0.0f, 48.0f},
                                          Semitones);
    harmShift.formatter = &harmShiftText;
    id[k++] = registry.registerFloat(harmShift);
    id[k++] = registry.registerInt(
        namedValuesDescription("FilterType", 0, {"LP-BW", "BP-BW", "HP-BW", "LP-Res", "BP-Res", "HP-Res"}));
    id[k++] = registry.registerFloat(logarithmic("Cutoff", 20000.0f, 20.0f, 20000.0f, 0.0, Hertz));
    id[k++] = registry.registerFloat(logarithmic("Q", 1.0f, 0.5f, 100.0f, 0.0, NoUnit));
    id[k++] = registry.registerFloat(
        ParameterDescription<float>(String("FilterOrder"), 4.0f, ParameterRange<float>{0.0f, 8.0f}));
    id[k++] = registry.registerFloat(logarithmic("Dissonance", 1.0f, 0.0f, 8.0f, 0.125, NormalizedPercent));
    id[k++] = registry.registerBool(ParameterDescription<bool>(String("QuantizeDissonance"), false));
    id[k++] = registry.registerFloat(logarithmic("FreqShift", 0.0f, 0.0f, 20000.0f, 1.0, Hertz));
    id[k++] = registry.registerFloat(logarithmic("Beating", 0.0f, 0.0f, 10.0f, 1.0, Hertz));
    id[k++] = registry.registerFloat(
        ParameterDescription<float>(String("Detune"), 0.0f, ParameterRange<float>{0.0f, 40.0f}, Cents));
    id[k++] = registry.registerInt(ParameterDescription<int>(String("NumVoices"), 1, ParameterRange<int>{1, 3}));
    id[k++] = registry.registerInt(
        named(ParameterDescription<int>(String("MaxHarmonics"), 256, ParameterRange<int>{1, 256}), "Max Partials"));
    ParameterDescription<float> ramp = named(logarithmic("RampTime", 5.0f, 0.0f, 1000.0f, 1.0, Milliseconds), "Ramp Time");
    ramp.formatter = &rampTimeText;
    id[k++] = registry.registerFloat(ramp);
    id[k++] = registry.registerFloat(named(percentage("StartPhase", 0.0f, 0.0f, 1.0f), "Start Phase"));
    id[k++] = registry.registerFloat(named(percentage("PhaseSpread", 1.0f, 0.0f, 1.0f), "Phase Spread"));
}

using S = AdditiveState;
using M = PartialModel;

// A parameter stored in the voice's partial model: a change marks the tables it feeds and
// asks for an update before the next chunk. Modulation sets unchanged values again; those
// mark nothing.
template <typename V, auto field, std::uint32_t marks> ParameterInfo<V>* bindModel(ParameterOwner& owner, unsigned id)
{
    using F = typename stateBinding::Member<decltype(field)>::Field;
    return new ParameterInfo<V>(
        owner, id,
        ParameterGetter<V>(nullptr,
                           +[](void*, const ElementState& s) -> V
                           { return stateBinding::toValue<V>(static_cast<const S&>(s).model.*field); }),
        ParameterSetter<V>(nullptr,
                           +[](void*, ElementState& s, V v)
                           {
                               auto& state = static_cast<S&>(s);
                               const auto stored = static_cast<F>(v);
                               if (state.model.*field == stored)
                                   return;
                               state.model.*field = stored;
                               state.model.mark(marks);
                               state.updatePending = 1;
                           }));
}

// The banks receive just voiceFreq and amplitude from the model, so a parameter that changes a
// gain table also marks Amplitudes to carry the new gains through.
constexpr std::uint32_t kSeries = M::Frequencies;
constexpr std::uint32_t kSlope = M::SlopeGains | M::Amplitudes;
constexpr std::uint32_t kEvenOdd = M::EvenOddGains | M::Amplitudes;
constexpr std::uint32_t kComb = M::CombGains | M::Amplitudes;
constexpr std::uint32_t kShift = M::ShiftGains | M::Amplitudes;
constexpr std::uint32_t kFilter = M::FilterGains | M::Amplitudes;
constexpr std::uint32_t kLevels = M::Amplitudes;

} // namespace

ZEQ_PARAMETER_TABLE(Additive, &registerAdditiveTable);

unsigned Additive::parameterId(unsigned index)
{
    return index < kParameterCount ? additiveTable().ids[index] : 0;
}

// ----- the voice state ---------------------------------------------------------------------------------

ElementState* AdditiveState::clone(ScratchArena& arena) const
{
    return new (arena) AdditiveState(*this);
}

bool AdditiveState::restartable() const
{
    // The exact class is compared because the restart rebuilds the object as a plain
    // AdditiveState, which would cut a derived state down to its base part.
    return typeid(*this) == typeid(AdditiveState);
}

bool AdditiveState::restartFrom(const ElementState& prototype)
{
    // The cast is unchecked: the prototype must be an AdditiveState, and restartable() must have
    // returned true for this object.
    return restartAsCopy(*this, static_cast<const AdditiveState&>(prototype));
}

void AdditiveState::prepare(float sampleRate, int blockSize)
{
    OscillatorState::prepare(sampleRate, blockSize);
    // Kept above zero because setPitch divides by it.
    model.sampleRate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    model.mark(PartialModel::Frequencies);
    for (unsigned v = 0; v < PartialModel::kVoices; ++v)
        banks[v].reset();
}

void AdditiveState::trigger(RenderContext&)
{
    // Latched here so that a change of numVoices during a note does not bring in a bank that was
    // never started. The clamp keeps the count within the bank array and at least 1, since the
    // level scale in renderInto divides by its square root.
    model.voiceCount = std::clamp(numVoices, 1, static_cast<int>(PartialModel::kVoices));
    restart = 1;
    model.mark(PartialModel::Everything);
    for (int v = 0; v < model.voiceCount; ++v)
        banks[static_cast<unsigned>(v)].reset();
}

void AdditiveState::applyPendingChanges() noexcept
{
    if (!updatePending)
        return;
    updatePending = 0;
    model.update();
    // At 44100 Hz, 5 ms is 220.5 and truncates to 220 frames; 0 ms is lifted to 32.
    const double rampFrames = std::max(std::trunc(static_cast<double>(rampTime) * model.sampleRate * 0.001), 32.0);
    // A ramp time that is no number glides over the shortest ramp.
    const auto ramp = std::isfinite(rampFrames) && rampFrames < 1.0e9 ? static_cast<std::int32_t>(rampFrames) : 32;
    const int voices = model.voiceCount;
    const auto count = static_cast<std::uint32_t>(model.count);
    for (int v = 0; v < voices; ++v)
        banks[static_cast<unsigned>(v)].setPartialCount(count);
    for (int v = 0; v < voices; ++v)
    {
        OscillatorBank& bank = banks[static_cast<unsigned>(v)];
        // The banks start spread evenly around the common phase: with three voices and phaseSpread
        // 1 the offsets are -pi/4, 0 and pi/4. A single voice takes 0, which also avoids dividing
        // by zero, and a glide has no phase to set.
        const double spread = restart && voices > 1
                                  ? (static_cast<double>(v) / (voices - 1) - 0.5) * phaseSpread * kPi / 2.0
                                  : 0.0;
        const double gain = voices == 3 && v < 2 ? 0.5 : 1.0;
        const double phase = startPhase * 2.0 * kPi + spread - kPi / 2.0;
        if (!restart)
            bank.setGlideFrames(ramp);
        const float* frequency = model.voiceFreq[v];
        for (std::uint32_t k = 0; k < count; ++k)
        {
            // A restart puts each partial in place at once, a glide moves it there over the ramp.
            // The two calls take frequency and amplitude in opposite order.
            if (restart)
                bank.setPartial(k, frequency[k], model.amplitude[k] * gain, phase);
            else
                bank.glidePartial(k, model.amplitude[k] * gain, frequency[k]);
        }
    }
    // Cleared after the last bank, since every bank in the loop has to see the same value.
    restart = 0;
}

void AdditiveState::renderInto(float* output, float* scratch, unsigned frames) noexcept
{
    std::fill(output, output + frames, 0.0f);
    unsigned done = 0;
    while (done < frames)
    {
        // The countdown lives in the state and carries over between calls, so coefficients are
        // refreshed every 512 frames whatever the block size. From 0, a call for 700 frames
        // renders 512, refreshes, renders 188 and leaves 324 for the next call.
        if (refreshCountdown <= 0)
        {
            refreshCountdown = static_cast<std::int32_t>(Additive::kChunk);
            for (int v = 0; v < model.voiceCount; ++v)
                banks[static_cast<unsigned>(v)].updateCoefficients();
        }
        const unsigned chunk =
            std::min({frames - done, Additive::kChunk, static_cast<unsigned>(refreshCountdown)});
        applyPendingChanges();
        // The square root offsets the rise in level from summing banks: three banks are scaled by
        // about 0.577, one by 1.
        const float scale = 1.0f / std::sqrt(static_cast<float>(model.voiceCount));
        for (int v = 0; v < model.voiceCount; ++v)
        {
            banks[static_cast<unsigned>(v)].render(scratch, chunk);
            float* out = output + done;
            for (unsigned i = 0; i < chunk; ++i)
                out[i] += scratch[i] * scale;
        }
        refreshCountdown -= static_cast<std::int32_t>(chunk);
        done += chunk;
    }
}

// ----- the element -------------------------------------------------------------------------------------

Additive::Additive()
    : Oscillator(String("Additive"), String(""), new AdditiveState(nullptr), new AdditiveState(nullptr))
{
    // The three lists together must cover the 21 indices once each. Four fields sit outside the
    // model: rampTime, startPhase and phaseSpread are read when an update is applied, numVoices at
    // the next trigger.
    const unsigned* id = additiveTable().ids;
    std::vector<ParameterInfo<float>*> floats{
        bindModel<float, &M::stretch, kSeries>(*this, id[0]),
        bindModel<float, &M::slope, kSlope>(*this, id[1]),
        bindModel<float, &M::evenOdd, kEvenOdd>(*this, id[2]),
        bindModel<float, &M::combFreq, kComb>(*this, id[3]),
        bindModel<float, &M::combDepth, kComb>(*this, id[4]),
        bindModel<float, &M::harmShift, kShift>(*this, id[6]),
        bindModel<float, &M::cutoff, kFilter>(*this, id[8]),
        bindModel<float, &M::q, kFilter>(*this, id[9]),
        bindModel<float, &M::filterOrder, kFilter>(*this, id[10]),
        bindModel<float, &M::dissonance, kSeries>(*this, id[11]),
        bindModel<float, &M::freqShift, kSeries>(*this, id[13]),
        bindModel<float, &M::beating, kSeries>(*this, id[14]),
        bindModel<float, &M::detune, kSeries>(*this, id[15]),
        bindStateField<float, &S::rampTime>(*this, id[18]),
        bindStateField<float, &S::startPhase>(*this, id[19]),
        bindStateField<float, &S::phaseSpread>(*this, id[20]),
    };
    std::vector<ParameterInfo<bool>*> bools{
        bindModel<bool, &M::safeBass, kLevels>(*this, id[5]),
        bindModel<bool, &M::quantizeDissonance, kSeries>(*this, id[12]),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindModel<int, &M::filterType, kFilter>(*this, id[7]),
        bindStateField<int, &S::numVoices>(*this, id[16]),
        bindModel<int, &M::maxHarmonics, kSeries>(*this, id[17]),
    };
    registerParameters(String("Additive"), &floats, &bools, &ints, nullptr);
    setDisplayType(String("Additive"));
}

Additive::~Additive()
{
    emitDestroyed();
}

unsigned Additive::toParameterId(unsigned id) const
{
    // Param0 becomes the id of Stretch and Param20 that of PhaseSpread.
    return mapGenericParameter(id, additiveTable().ids);
}

unsigned Additive::getNumChannels()
{
    return 1;
}

void Additive::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<AdditiveState&>(base);
    const float frequency = tuningFactor(context) * keyFrequency(voiceKey(*this, state, pitch));
    // f0 is in cycles per sample: 440 Hz at a rate of 44100 is about 0.009977.
    state.model.f0 = frequency / state.model.sampleRate;
    state.model.mark(PartialModel::Frequencies);
    // With restart already cleared, a held note glides to the new pitch instead of jumping.
    state.updatePending = 1;
}

unsigned Additive::render(RenderContext& context, OscillatorState& base, unsigned frames, float** outputs)
{
    if (frames == 0)
        return 0;
    auto& state = static_cast<AdditiveState&>(base);
    ScratchArena& arena = context.getRenderArena();
    ScopedArenaMark mark(arena);
    auto* scratch = static_cast<float*>(arena.allocate(sizeof(float) * std::min(frames, kChunk)));
    // Without scratch memory the block is silent but still counts as rendered. The voice state is
    // left untouched, so pending changes wait for the next call.
    if (scratch == nullptr)
    {
        std::fill(outputs[0], outputs[0] + frames, 0.0f);
        return frames;
    }
    state.renderInto(outputs[0], scratch, frames);
    return frames;
}

} // namespace zeq
