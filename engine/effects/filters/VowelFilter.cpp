/*
 * Sends a copy of each channel through one to four parallel second-order sections, one per
 * formant, and writes their sum or mean back. The formant frequencies come from a table of vowels:
 * State::formant blends two rows by the morph value, and design shifts the result and turns it
 * into coefficients shared by all channels. Parameter writes only set dirty, and process redesigns
 * at the start of the next block. The sections are indexed by formant first, then by channel. The
 * working buffers come from the context's render arena and last for one call.
 */
#include "engine/effects/filters/VowelFilter.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"

#include "engine/dsp/filters/Biquad.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Set by registerVowelTable and 0 before that; the static accessors make sure the tables are
// registered before they return one.
unsigned morphParameterId = 0;
unsigned qParameterId = 0;
unsigned formantParameterId = 0;
unsigned filterAParameterId = 0;
unsigned filterBParameterId = 0;
unsigned modeParameterId = 0;
unsigned numFormantsParameterId = 0;

// F1..F4 in Hz; F4 sounds only with four formants.
const std::array<VowelFilter::Vowel, VowelFilter::vowelCount> vowelTable{{
    {"A", {700, 1100, 2450, 2900}},
    {"E (/er/)", {500, 1350, 1700, 2900}},
    {"I", {250, 1700, 2500, 2700}},
    {"O", {570, 840, 2400, 3500}},
    {"U (/oo/)", {300, 870, 2240, 2650}},
    {"/u/", {440, 1020, 2240, 2900}},
    {"/uh/", {520, 1190, 2390, 2900}},
    {"/ae/", {660, 1720, 2410, 2900}},
    {"/e/", {530, 1840, 2480, 2900}},
    {"/i/", {390, 1990, 2550, 2900}},
    {"/iy/", {270, 2290, 3010, 3500}},
}};

// The parameter's value is a row index of vowelTable. The names are listed by hand, so a row added
// to the table has to be added here too, in the same order.
ParameterDescription<int> vowelDescription(const char* name, const char* displayName, int value)
{
    const auto& v = vowelTable;
    ParameterDescription<int> d =
        makeNamedListDescription(name, value,
                                 {v[0].name, v[1].name, v[2].name, v[3].name, v[4].name, v[5].name, v[6].name,
                                  v[7].name, v[8].name, v[9].name, v[10].name});
    d.displayName = String(displayName);
    return d;
}

void registerVowelTable()
{
    ParameterRegistry& registry = ParameterRegistry::instance();
    morphParameterId = registry.registerFloat(
        ParameterDescription<float>(String("Morph"), 0.0f, {0.0f, 1.0f}, NormalizedPercent));
    qParameterId =
        registry.registerFloat(ParameterDescription<float>(String("Q"), 10.0f, {10.0f, 20.0f}, NoUnit));
    formantParameterId = registry.registerFloat(
        ParameterDescription<float>(String("Formant"), 0.0f, {-1.0f, 1.0f}, NormalizedPercent));
    // The defaults are rows 0 and 2, "A" and "I"; at the default morph of 0 only Filter A's
    // formants count.
    filterAParameterId = registry.registerInt(vowelDescription("FilterA", "Filter A", 0));
    filterBParameterId = registry.registerInt(vowelDescription("FilterB", "Filter B", 2));
    modeParameterId =
        registry.registerInt(makeNamedListDescription("Mode", VowelFilter::BandPass, {"LP2", "BP2", "HP2"}));
    ParameterDescription<int> count(String("NumFormants"), 3,
                                    ParameterRange<int>{1, static_cast<int>(VowelFilter::maxFormants)});
    count.displayName = String("Num Formants");
    numFormantsParameterId = registry.registerInt(count);
}

using State = VowelFilter::State;

// Direct sets may give any number: the vowels stay rows of the table and the count 1..4.
template <std::int32_t State::*Field> void setVowel(void*, ElementState& state, int value)
{
    // The value is held before it is stored, so the getter reports the row in use: 15 reads back
    // as 10 and -3 as 0.
    State& s = static_cast<State&>(state);
    s.*Field = VowelFilter::heldVowel(value);
    s.dirty = true;
}

void setFormantCount(void*, ElementState& state, int value)
{
    State& s = static_cast<State&>(state);
    s.formantCount = VowelFilter::heldFormantCount(value);
    s.dirty = true;
}

} // namespace

ZEQ_PARAMETER_TABLE(VowelFilter, &registerVowelTable);

const std::array<VowelFilter::Vowel, VowelFilter::vowelCount>& VowelFilter::vowels()
{
    return vowelTable;
}

// Applied when a vowel is set and again in State::formant, so a field written without the setter
// still indexes inside the table.
std::int32_t VowelFilter::heldVowel(std::int32_t v) noexcept
{
    return std::clamp<std::int32_t>(v, 0, static_cast<std::int32_t>(vowelCount) - 1);
}

// The lower limit of 1 also keeps process from dividing by zero when it takes the mean.
std::int32_t VowelFilter::heldFormantCount(std::int32_t n) noexcept
{
    return std::clamp<std::int32_t>(n, 1, static_cast<std::int32_t>(maxFormants));
}

// ----- state -------------------------------------------------------------------------------------------

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

// True only for this exact class, so a derived state is never restarted as if it were a plain
// State.
bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const State&>(prototype));
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // design and process loop up to this number and index the sections with it, so it must not
    // exceed maxChannels. Further channels pass through unfiltered.
    channels = std::min<std::size_t>(getBusChannelCount(0), maxChannels);
    reset();
    // The coefficients depend on the rate, so the first process after prepare has to design them
    // again.
    dirty = true;
}

void State::reset()
{
    // Clears all sections, not just those in use, so a formant count raised later does not bring
    // back sound from before the reset.
    for (auto& formantSections : sections)
        for (SmoothedBiquad& section : formantSections)
            section.reset();
}

// Blends linearly in Hz. From "A" to "I" at morph 0.25, the first formant is 250 * 0.25 + 700 *
// 0.75 = 587.5 Hz. The index i must be below the number of formants in a row.
double State::formant(std::size_t i) const noexcept
{
    const Vowel& a = vowelTable[static_cast<std::size_t>(heldVowel(vowelA))];
    const Vowel& b = vowelTable[static_cast<std::size_t>(heldVowel(vowelB))];
    const double m = morph;
    return b.formants[i] * m + a.formants[i] * (1.0 - m);
}

void State::design() noexcept
{
    dirty = false;
    const double fs = getSampleRate();
    // A zero, negative or NaN rate leaves the sections as they are; dirty is already cleared, and
    // prepare sets it again.
    if (!(fs > 0.0))
        return;
    const std::size_t n = static_cast<std::size_t>(heldFormantCount(formantCount));
    // The shift counts octaves: 1 doubles each formant, -1 halves it, 0 leaves it alone.
    const double shift = std::exp2(static_cast<double>(formantShift));
    const double quality = q;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Frequency in cycles per sample: 587.5 Hz shifted up one octave at 48000 Hz gives 1175 /
        // 48000, about 0.0245.
        const double fn = shift * formant(i) / fs;
        BiquadCoeffs c;
        switch (mode)
        {
        case BandPass:
            c = BiquadCoeffs::makeBandPass(fn, quality);
            break;
        case HighPass:
            c = BiquadCoeffs::makeHighPass(fn, quality);
            break;
        // Any number that is neither band-pass nor high-pass ends up here, so an unknown mode
        // still gives a defined filter.
        default:
            c = BiquadCoeffs::makeLowPass(fn, quality);
            break;
        }
        // Sections beyond n keep their old coefficients. That does no harm, since raising the
        // count sets dirty and they are designed before they run.
        for (std::size_t j = 0; j < channels; ++j)
            sections[i][j].setCoefficients(c);
    }
}

// ----- element -----------------------------------------------------------------------------------------

unsigned VowelFilter::morphId()
{
    registerParameterTables();
    return morphParameterId;
}

unsigned VowelFilter::qId()
{
    registerParameterTables();
    return qParameterId;
}

unsigned VowelFilter::formantId()
{
    registerParameterTables();
    return formantParameterId;
}

unsigned VowelFilter::filterAId()
{
    registerParameterTables();
    return filterAParameterId;
}

unsigned VowelFilter::filterBId()
{
    registerParameterTables();
    return filterBParameterId;
}

unsigned VowelFilter::modeId()
{
    registerParameterTables();
    return modeParameterId;
}

unsigned VowelFilter::numFormantsId()
{
    registerParameterTables();
    return numFormantsParameterId;
}

VowelFilter::VowelFilter(const String& name) : BasicProcessingElement(String("VowelFilter"), name)
{
    setDisplayType(String("Vowel Filter"));
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::morph, &State::dirty>(*this, morphId()),
        bindStateFieldDirty<State, float, &State::q, &State::dirty>(*this, qId()),
        bindStateFieldDirty<State, float, &State::formantShift, &State::dirty>(*this, formantId()),
    };
    // The vowels and the count have their own setters because they index or size loops and must be
    // held in range. The mode can be stored as given, since design has a default case.
    std::vector<ParameterInfo<int>*> ints{
        new ParameterInfo<int>(
            *this, filterAId(),
            ParameterGetter<int>(this, &statefields::get<State, std::int32_t, &State::vowelA>),
            ParameterSetter<int>(this, &setVowel<&State::vowelA>)),
        new ParameterInfo<int>(
            *this, filterBId(),
            ParameterGetter<int>(this, &statefields::get<State, std::int32_t, &State::vowelB>),
            ParameterSetter<int>(this, &setVowel<&State::vowelB>)),
        bindStateFieldDirty<State, std::int32_t, &State::mode, &State::dirty>(*this, modeId()),
        new ParameterInfo<int>(
            *this, numFormantsId(),
            ParameterGetter<int>(this, &statefields::get<State, std::int32_t, &State::formantCount>),
            ParameterSetter<int>(this, &setFormantCount)),
    };
    registerParameters(String("VowelFilter"), &floats, nullptr, &ints, nullptr);
    // toParameterId passes this array to mapGenericAlias along with the index, so reordering it
    // changes which parameter an index reaches.
    aliases = {morphId(), qId(), formantId(), filterAId(), filterBId(), modeId(), numFormantsId()};
}

VowelFilter::~VowelFilter()
{
    emitDestroyed();
}

unsigned VowelFilter::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t VowelFilter::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void VowelFilter::process(RenderContext& context, ProcessingElementState& state, unsigned frames,
                          float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (s.dirty)
        s.design();
    if (channels == nullptr || frames == 0)
        return;
    ScratchArena& arena = context.getRenderArena();
    // Has to be taken before the two allocations: when it goes out of scope they are given back,
    // on the early return too, so neither pointer may be kept.
    const ScopedArenaMark mark(arena);
    auto* sum = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    auto* work = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    // When scratch memory runs out the channels are left as they came in, not half processed.
    if (sum == nullptr || work == nullptr)
        return;
    const std::size_t n = static_cast<std::size_t>(heldFormantCount(s.formantCount));
    const std::size_t count = std::min<std::size_t>(s.channels, getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        float* const channel = channels[c];
        // One pair of buffers serves all channels, so the last channel's sum has to be cleared
        // first.
        vecClear(frames, sum);
        for (std::size_t i = 0; i < n; ++i)
        {
            // Each section filters a fresh copy of the input, which keeps them in parallel. The
            // channel itself must stay untouched until all of them have run.
            vecCopy(frames, channel, work);
            s.sections[i][c].process(work, frames);
            vecAdd(frames, work, sum);
        }
        // Low-passes each let the lowest frequencies through at about full level, so three of them
        // would add up to three times the input; the scaling by 1/3 below brings that back to one.
        vecCopy(frames, sum, channel);
        // Band-passes keep their plain sum; the other types give the mean.
        if (s.mode != BandPass)
            vecScale(frames, channel, 1.0f / static_cast<float>(n));
    }
}

} // namespace zeq
