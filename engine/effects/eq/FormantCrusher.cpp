/*
 * Runs up to twelve channels through a resonant low pass and a sample-rate reducer, then blends
 * the result with the dry signal. Parameter writes land in State fields; all but Mix are bound
 * with the changed flag, and process answers that flag at the start of a block by calling
 * applySettings, which turns vowels, morph and shift into one filter design and one reducer period
 * shared by the channels. prepare has to run first, because both depend on the sample rate. Filter
 * memories and reducer ramps live in State by value, so a clone carries them along.
 */
#include "engine/effects/eq/FormantCrusher.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

namespace zeq
{

const std::array<FormantCrusher::Vowel, FormantCrusher::vowelCount> FormantCrusher::vowels{{
    {"A", 700.0f, 1100.0f},
    {"E (/er/)", 500.0f, 1350.0f},
    {"I", 250.0f, 1700.0f},
    {"O", 570.0f, 840.0f},
    {"U (/oo/)", 300.0f, 870.0f},
    {"/u/", 440.0f, 1020.0f},
    {"/uh/", 520.0f, 1190.0f},
    {"/ae/", 660.0f, 1720.0f},
    {"/e/", 530.0f, 1840.0f},
    {"/i/", 390.0f, 1990.0f},
    {"/iy/", 270.0f, 2290.0f},
}};

namespace
{

using State = FormantCrusher::State;

// Registration order: Morph, Q, Formant, Mix, Bite, FilterA, FilterB.
std::array<unsigned, 7> ids{};
// Element-local order: Morph, Formant, Bite, FilterA, FilterB, Mix, Q.
std::array<unsigned, 7> localIds{};

ParameterDescription<float> plain(const char* name, float def, float lo, float hi, ParameterUnit unit)
{
    return ParameterDescription<float>(String(name), def, ParameterRange<float>{lo, hi}, unit, 0);
}

ParameterDescription<int> vowelDescription(const char* name, const char* label, int def)
{
    ParameterDescription<int> d(String(name), def, ParameterRange<int>{0, FormantCrusher::vowelCount - 1}, NoUnit,
                                namedListStyle);
    d.displayName = String(label);
    // Goes through vowel, which clamps, so a value outside 0 to 10 still shows a name.
    d.formatter = [](const ParameterOwner*, int v) { return String(FormantCrusher::vowel(v).name); };
    return d;
}

void registerFormantCrusherTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids[0] = r.registerFloat(plain("Morph", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    ids[1] = r.registerFloat(plain("Q", 10.0f, 10.0f, 20.0f, NoUnit));
    ids[2] = r.registerFloat(plain("Formant", 0.0f, -1.0f, 1.0f, NormalizedPercent));
    ids[3] = r.registerFloat(plain("Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent));
    ids[4] = r.registerFloat(plain("Bite", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    ids[5] = r.registerInt(vowelDescription("FilterA", "Filter A", 0));
    ids[6] = r.registerInt(vowelDescription("FilterB", "Filter B", 2));
    // Index 1 here is Formant although ids[1] is Q. The constructor binds by ids and toParameterId
    // looks up localIds, so a change to the registrations above has to be followed in both places.
    localIds = {ids[0], ids[2], ids[4], ids[5], ids[6], ids[3], ids[1]};
}

// Mix is bound without this helper: process reads it afresh in each block and no design depends on
// it.
template <typename T, T State::*Field> ParameterInfo<T>* bind(Element& e, unsigned id)
{
    return bindStateFieldDirty<State, T, Field, &State::changed>(e, id);
}

} // namespace

ZEQ_PARAMETER_TABLE(FormantCrusher, &registerFormantCrusherTable);

// ----- reducer -----------------------------------------------------------------------------------------

void FormantCrusher::RateReducer::process(float* buffer, unsigned frames) noexcept
{
    const float p = static_cast<float>(period);
    for (unsigned i = 0; i < frames; ++i)
    {
        const float v = buffer[i];
        // With a period of 26.67 the takes fall at samples 0, 27, 54 and 80: the overshoot past
        // zero stays in countdown, which keeps the average spacing at 26.67.
        if (countdown <= 0.0)
        {
            held = v;
            // Aims from where the ramp really stands, not from the previous held value, so the
            // small miss left by whole-sample spacing is absorbed by the next segment and does not
            // build up.
            slope = (v - ramp) / p;
            countdown += period;
        }
        buffer[i] = (held - ramp) * bite + ramp;
        ramp += slope;
        countdown -= 1.0;
    }
}

// ----- state -------------------------------------------------------------------------------------------

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

bool State::restartable() const
{
    // Exact type only: the restart copies a State, and fields added by a derived class would be
    // left out.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const State&>(prototype));
}

void State::prepare(float sampleRate, int blockSize)
{
    // Has to come first, since applySettings reads the sample rate set here.
    ProcessingElementState::prepare(sampleRate, blockSize);
    reset();
    applySettings();
}

void State::reset()
{
    for (std::size_t i = 0; i < channelCapacity; ++i)
    {
        filters[i].reset();
        // held and slope need no reset: a countdown of 0 makes the next sample overwrite both
        // before they are used.
        reducers[i].countdown = 0.0;
        reducers[i].ramp = 0.0f;
    }
}

void State::applySettings() noexcept
{
    changed = false;
    const float fs = getSampleRate();
    // Written so that a NaN rate returns as well. The old coefficients then stay in place until
    // prepare calls this again.
    if (!(fs > 0.0f))
        return;
    const Formants f = formants(*this);
    // Frequencies become fractions of the sample rate. Vowel A, unmorphed and unshifted at 48000
    // Hz, gives 700 / 48000 for the filter and a period of 48000 / 1800, about 26.67 samples.
    const double f1 = f.f1 / fs;
    const double t = f1 + f.f2 / fs;
    const BiquadCoeffs section = BiquadCoeffs::makeLowPass(f1, q);
    const double period = 1.0 / static_cast<double>(static_cast<float>(t));
    for (std::size_t i = 0; i < channelCapacity; ++i)
    {
        filters[i].setCoefficients(section);
        reducers[i].period = period;
        reducers[i].bite = bite;
    }
}

// ----- element -----------------------------------------------------------------------------------------

const FormantCrusher::Vowel& FormantCrusher::vowel(std::int32_t index) noexcept
{
    return vowels[static_cast<std::size_t>(std::clamp(index, 0, vowelCount - 1))];
}

FormantCrusher::Formants FormantCrusher::formants(const State& s) noexcept
{
    const double shift = std::pow(2.0, static_cast<double>(s.formant));
    const Vowel& a = vowel(s.vowelA);
    const Vowel& b = vowel(s.vowelB);
    const double m = s.morph;
    // Morphing is geometric, so equal steps of Morph are equal musical intervals. Halfway from A
    // to I, F1 is the root of 700 x 250, about 418 Hz, and F2 the root of 1100 x 1700, about 1367
    // Hz; Formant at 1 doubles both.
    return {a.f1 * std::pow(static_cast<double>(b.f1) / a.f1, m) * shift,
            a.f2 * std::pow(static_cast<double>(b.f2) / a.f2, m) * shift};
}

FormantCrusher::FormantCrusher(const String& name) : BasicProcessingElement(String("FormantCrusher"), name)
{
    setDisplayType(String("Formant Crusher"));
    setStates(new State(this), new State(this));
    // Fills ids, which are all 0 until the table has been registered, so it must precede the
    // binds.
    registerParameterTables();
    std::vector<ParameterInfo<float>*> floats{
        bind<float, &State::morph>(*this, ids[0]),
        bind<float, &State::q>(*this, ids[1]),
        bind<float, &State::formant>(*this, ids[2]),
        bindStateField<State, float, &State::mix>(*this, ids[3]),
        bind<float, &State::bite>(*this, ids[4]),
    };
    std::vector<ParameterInfo<int>*> ints{
        bind<std::int32_t, &State::vowelA>(*this, ids[5]),
        bind<std::int32_t, &State::vowelB>(*this, ids[6]),
    };
    registerParameters(String("FormantCrusher"), &floats, nullptr, &ints, nullptr);
}

FormantCrusher::~FormantCrusher()
{
    emitDestroyed();
}

unsigned FormantCrusher::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, localIds);
}

std::int32_t FormantCrusher::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void FormantCrusher::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** buffers,
                             bool& inputSilent)
{
    State& s = static_cast<State&>(state);
    inputSilent = false;
    // Done ahead of the buffer check, so a call without buffers still takes up a change.
    if (s.changed)
        s.applySettings();
    if (buffers == nullptr || frames == 0)
        return;
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    float* w = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    if (w == nullptr)
        return;
    // The state holds twelve channels; further channels pass unchanged.
    const std::size_t count = std::min<std::size_t>(channelCapacity, getChannelCount());
    for (std::size_t i = 0; i < count; ++i)
    {
        float* x = buffers[i];
        // The filter and reducer work in place, so they get a copy and x stays dry for the linear
        // blend below; Mix at 0.25 gives 0.75 dry plus 0.25 wet.
        vecCopy(frames, x, w);
        s.filters[i].process(w, frames);
        s.reducers[i].process(w, frames);
        vecScale(frames, x, 1.0f - s.mix);
        vecAddScaled(x, w, s.mix, frames);
    }
}

} // namespace zeq
