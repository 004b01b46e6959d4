/*
 * Reduces bit depth and sample rate in place, one block per call. process copies the dry signal,
 * runs the anti-alias cascade and an optional pre filter over the whole block, then walks it frame
 * by frame: once the phase reaches the period, it quantises a new value and adds a table-shaped
 * step or impulse to each channel's ring, which is read out one slot a frame. A post filter and
 * the dry mix finish the block. Phase, rings, held values, filters and seeds live in the State, so
 * consecutive calls on one State continue the same signal.
 */
#include "engine/effects/lofi/Redux.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/lofi/ReducerDescriptions.h"
#include "engine/effects/lofi/ReducerSeeds.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"
#include "engine/synth/MinBlepTables.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Filled by registerReduxTable and zero until then, so readers go through reduxIds() instead of
// touching ids directly.
struct ReduxIds
{
    unsigned frequency = 0, bits = 0, jitter = 0, type = 0, law = 0, dither = 0, filterFreq = 0, filterRes = 0,
             filterMode = 0, filterPosition = 0, antialiasing = 0, mix = 0;
};

ReduxIds ids;

using lofi::linearDescription;
using lofi::logarithmicDescription;
using lofi::namedDescription;

void registerReduxTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.frequency = r.registerFloat(logarithmicDescription("Frequency", "Frequency", 44100.0f, 200.0f, 44100.0f, Hertz));
    ParameterDescription<int> bits(String("Bits"), 32, ParameterRange<int>{1, 32});
    bits.displayName = String("Bits");
    ids.bits = r.registerInt(bits);
    ids.jitter = r.registerFloat(linearDescription("Jitter", "Jitter", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.type = r.registerInt(namedDescription("Type", "Type", 1, {"Decimate", "Blocker"}));
    ids.law = r.registerInt(namedDescription("QuantizeLaw", "Quantize Law", 0, {"Linear", "MuLaw"}));
    ids.dither = r.registerFloat(linearDescription("Dither", "Dither", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.filterFreq = r.registerFloat(logarithmicDescription("FilterFreq", "Filter Freq", 10000.0f, 20.0f, 20000.0f, Hertz));
    ids.filterRes = r.registerFloat(linearDescription("FilterRes", "Filter Res", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    ids.filterMode = r.registerInt(namedDescription("FilterMode", "Filter Mode", 0, {"LP", "BP", "HP"}));
    ids.filterPosition = r.registerInt(namedDescription("FilterPosition", "Filter Position", 0, {"Off", "Pre", "Post"}));
    ParameterDescription<bool> aa(String("Antialiasing"), true);
    aa.displayName = String("Antialiasing");
    ids.antialiasing = r.registerBool(aa);
    ids.mix = r.registerFloat(linearDescription("Mix", "Mix", 1.0f, 0.0f, 1.0f, NormalizedPercent));
}

// Asks for the parameter tables before handing out the ids, so that whichever caller comes first
// does not read zeros.
const ReduxIds& reduxIds()
{
    registerParameterTables();
    return ids;
}

using State = Redux::State;

// Used both for setOrder on the states and for the design in process; the two must agree, and the
// sections must fit the BiquadCascade::inlineSections array there.
constexpr int cascadeOrder = 16;

} // namespace

ZEQ_PARAMETER_TABLE(Redux, &registerReduxTable);

unsigned Redux::frequencyId() { return reduxIds().frequency; }
unsigned Redux::bitsId() { return reduxIds().bits; }
unsigned Redux::jitterId() { return reduxIds().jitter; }
unsigned Redux::typeId() { return reduxIds().type; }
unsigned Redux::quantizeLawId() { return reduxIds().law; }
unsigned Redux::ditherId() { return reduxIds().dither; }
unsigned Redux::filterFreqId() { return reduxIds().filterFreq; }
unsigned Redux::filterResId() { return reduxIds().filterRes; }
unsigned Redux::filterModeId() { return reduxIds().filterMode; }
unsigned Redux::filterPositionId() { return reduxIds().filterPosition; }
unsigned Redux::antialiasingId() { return reduxIds().antialiasing; }
unsigned Redux::mixId() { return reduxIds().mix; }

// Maps [-1, 1] onto step numbers 0 to levels - 1 and back to the lower edge of the step. With
// levels = 4 and d = 0, z = 0.3 gives v = 2.6, step 2 and output 0; z = 1 gives v = 4, which is
// clamped to step 3 and output 0.5. The mu-law branch compresses before and expands after the same
// linear steps.
float Redux::quantize(float z, float levels, float d, int law) noexcept
{
    if (law == 1)
    {
        // The factor is 1 / ln 256, so a magnitude of 1 compresses to exactly full scale; the sign
        // is taken off first and put back.
        const float m = 0.180336878f * std::log(std::fabs(z) * 255.0f + 1.0f);
        z = z < 0.0f ? -m : m;
    }
    const float v = (z + 1.0f) * 0.5f * levels + d;
    // A float beyond the 32-bit integer range has no fractional part left, so skipping floor there
    // changes nothing.
    float n = v >= -2147483648.0f && v < 2147483648.0f ? std::floor(v) : v;
    // Written as a negated comparison so that NaN also lands on step 0 and leaves as -1 instead of
    // spreading into the held value and the ring.
    if (!(n > 0.0f))
        n = 0.0f;
    if (n > levels - 1.0f)
        n = levels - 1.0f;
    float y = (2.0f / levels) * n - 1.0f;
    if (law == 1)
    {
        const float e = (std::pow(256.0f, std::fabs(y)) - 1.0f) * 0.00392156886f;
        y = y < 0.0f ? -e : e;
    }
    return y;
}

// Places the cutoff at three quarters of the reduced rate's Nyquist frequency. A period of 4
// frames gives 0.09375, which is 4500 Hz at a 48 kHz rate, where the reduced rate is 12 kHz. A
// period of 0.75 would give 0.5 and is capped; a zero, negative or NaN result also falls back to
// highestCutoff.
double Redux::antialiasCutoff(float period) noexcept
{
    const double x = 0.375 / static_cast<double>(period);
    return x < highestCutoff && x > 0.0 ? x : highestCutoff;
}

// ----- state -------------------------------------------------------------------------------------------

State::State(Element* owner) : ProcessingElementState(owner)
{
    for (int c = 0; c < maxChannels; ++c)
    {
        cascades[c].setOrder(cascadeOrder);
        cascades[c].reset();
        filters[c].reset();
    }
    // Jitter and dither have separate generators because they advance at different paces, once a
    // call and once a sampling instant. Copying a state copies both seeds, so a clone continues
    // the same sequences.
    jitterSeed = nextReducerSeed();
    ditherSeed = nextReducerSeed();
}

// Clears the signal history but leaves the parameters, phase, ring position and seeds. The ring
// position may stay, since a zeroed ring reads the same from any slot.
void State::reset()
{
    for (int c = 0; c < maxChannels; ++c)
    {
        cascades[c].setOrder(cascadeOrder);
        cascades[c].reset();
        filters[c].reset();
        previousInput[c] = 0.0f;
        held[c] = 0.0f;
        rings[c].fill(0.0f);
    }
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

// The exact type is compared because restartFrom copies a plain State, which would leave the extra
// members of a derived class behind.
bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// The prototype must be a State, as the cast is unchecked. A refusal returns before this state is
// touched.
bool State::restartFrom(const ElementState& prototype)
{
    // The cascades' copies stay in their inline sections.
    for (const BiquadCascade& cascade : static_cast<const State&>(prototype).cascades)
        if (cascade.getSectionCount() > BiquadCascade::inlineSections)
            return false;
    return restartAsCopy<State, false>(*this, prototype);
}

// ----- element -----------------------------------------------------------------------------------------

Redux::Redux(const String& name) : BasicProcessingElement(String("Redux"), name)
{
    const ReduxIds& t = reduxIds();
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{bindStateField<State, float, &State::frequency>(*this, t.frequency),
                                              bindStateField<State, float, &State::jitter>(*this, t.jitter),
                                              bindStateField<State, float, &State::dither>(*this, t.dither),
                                              bindStateField<State, float, &State::filterFrequency>(*this, t.filterFreq),
                                              bindStateField<State, float, &State::filterResonance>(*this, t.filterRes),
                                              bindStateField<State, float, &State::mix>(*this, t.mix)};
    std::vector<ParameterInfo<int>*> ints{bindStateField<State, std::int32_t, &State::bits>(*this, t.bits),
                                          bindStateField<State, std::int32_t, &State::type>(*this, t.type),
                                          bindStateField<State, std::int32_t, &State::quantizeLaw>(*this, t.law),
                                          bindStateField<State, std::int32_t, &State::filterMode>(*this, t.filterMode),
                                          bindStateField<State, std::int32_t, &State::filterPosition>(*this, t.filterPosition)};
    std::vector<ParameterInfo<bool>*> bools{bindStateField<State, bool, &State::antialiasing>(*this, t.antialiasing)};
    registerParameters(String("Redux"), &floats, &bools, &ints, nullptr);
    // The position in this list is the index that toParameterId looks up, so reordering it changes
    // which parameter an index means.
    aliases = {t.frequency,      t.type,       t.bits,      t.jitter, t.dither, t.law, t.antialiasing, t.filterMode,
               t.filterPosition, t.filterFreq, t.filterRes, t.mix};
}

Redux::~Redux()
{
    // Sent from this destructor, while the object is still a complete Redux, and not from a base
    // destructor.
    emitDestroyed();
}

unsigned Redux::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t Redux::getTailLength()
{
    // A step or impulse added at frame p fills the ring slots of frames p to p + 31.
    return ringLength;
}

void Redux::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    if (channels == nullptr)
        return;
    State& s = static_cast<State&>(state);
    const float fs = getSampleRate();
    const unsigned count = std::min<unsigned>(getBusChannelCount(0), maxChannels);

    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    std::array<float*, maxChannels> dry{};
    // At a mix of 1 the dry signal would be scaled to nothing, so neither the copy nor the blend
    // is done. Otherwise it is copied here, because everything below overwrites the channels.
    const bool blend = 1.0f - s.mix > 0.0f;
    if (blend)
        for (unsigned c = 0; c < count; ++c)
        {
            dry[c] = static_cast<float*>(arena.allocate(sizeof(float) * frames));
            if (dry[c] != nullptr)
                vecCopy(frames, channels[c], dry[c]);
        }

    // Drawn once per call, even at zero jitter, so the period is constant within a block. The
    // scaled seed spans 0 to 0.1, which makes the rate vary by up to 5 percent either way: at 48
    // kHz with a frequency of 12000 the period is 4 frames without jitter and about 3.81 to 4.21
    // at full jitter.
    s.jitterSeed = nextReducerRandom(s.jitterSeed);
    const float period = fs / ((static_cast<float>(s.jitterSeed) * s.jitter * 2.3283065e-11f - s.jitter * 0.05f + 1.0f) *
                          s.frequency);
    // A period that is not a positive number (a frequency set outside its range) samples every frame.
    const float g = period > 0.0f && std::isfinite(period) ? period : 1.0f;
    // Impulse weight for "Decimate". The square root keeps the mean square of the impulse train
    // steady before band limiting: at g = 4, a weight of 2 on one frame in four gives (2y)² / 4 =
    // y².
    const float h = std::sqrt(g);
    const float levels = static_cast<float>(std::pow(2.0, static_cast<double>(s.bits)));

    // Designed once, as all channels share the period of this call.
    std::array<BiquadCoeffs, BiquadCascade::inlineSections> sections{};
    BiquadCascade::design(antialiasCutoff(g), cascadeOrder, 0, sections);

    const double f = static_cast<double>(s.filterFrequency) / fs;
    // Resonance 0 to 1 becomes a Q of 0.5 to 10; a filter mode other than 1 or 2 selects the
    // low-pass.
    const double q = static_cast<double>(s.filterResonance) * 9.5 + 0.5;
    const BiquadCoeffs coeffs = s.filterMode == 1   ? BiquadCoeffs::makeBandPass(f, q)
                                : s.filterMode == 2 ? BiquadCoeffs::makeHighPass(f, q)
                                                    : BiquadCoeffs::makeLowPass(f, q);
    // Runs over the whole block before the frame loop, which then reads the band-limited input
    // from the same buffers.
    for (unsigned c = 0; c < count; ++c)
    {
        if (s.antialiasing)
        {
            s.cascades[c].setCoefficients(std::span<const BiquadCoeffs>(sections));
            s.cascades[c].process(channels[c], frames);
        }
        if (s.filterPosition == 1)
        {
            s.filters[c].setCoefficients(coeffs);
            s.filters[c].process(channels[c], frames);
        }
    }

    const bool blocker = s.type == 1;
    for (unsigned k = 0; k < frames; ++k)
    {
        const std::uint32_t p = s.ringPosition;
        // The phase counts frames since the last sampling instant and is shared by the channels,
        // so they all sample together.
        if (s.phase >= g)
        {
            // With g = 4.25 the phase reaches 5 and wraps to 0.75. After the period shrinks, the
            // phase can be many periods ahead; the inner fmod drops those and the outer one keeps
            // the table offset below 1, so a frame still takes a single sample.
            s.phase = std::fmod(std::fmod(s.phase, g), 1.0f);
            const float frac = s.phase;
            s.ditherSeed = nextReducerRandom(s.ditherSeed);
            // One offset of -0.5 to 0.5 serves all channels, so dither at full setting moves a
            // value by half a step at most.
            const float d = static_cast<float>(s.ditherSeed) * 2.3283064e-10f - 0.5f;
            for (unsigned c = 0; c < count; ++c)
            {
                const float x = channels[c][k];
                const float prev = s.previousInput[c];
                const float y = quantize(prev + (x - prev) * frac, levels, d * s.dither, s.quantizeLaw);
                const float old = s.held[c];
                s.held[c] = y;
                std::array<float, ringLength>& ring = s.rings[c];
                if (blocker)
                {
                    // The held value jumps at once; the ring carries the band-limited remainder,
                    // so the sum is one smooth step from old to y.
                    const float change = y - old;
                    // Added, not stored, because steps closer together than 32 frames overlap in
                    // the ring. For old = 0.2 and y = 0.5, a table value of 0.1 adds 0.3 * (0.1 -
                    // 1) = -0.27, and the output is 0.5 - 0.27 = 0.23.
                    for (int i = 0; i < ringLength; ++i)
                        ring[(p + static_cast<std::uint32_t>(i)) % ringLength] +=
                            change * (minBlepLookup(minBlepTable, static_cast<std::size_t>(i), frac) - 1.0f);
                }
                else
                {
                    const float weight = y * h;
                    for (int i = 0; i < ringLength; ++i)
                        ring[(p + static_cast<std::uint32_t>(i)) % ringLength] +=
                            weight * minBlepLookup(minBlitTable, static_cast<std::size_t>(i), frac);
                }
            }
        }
        for (unsigned c = 0; c < count; ++c)
        {
            // The input has to be kept before the next statement overwrites it with the output.
            s.previousInput[c] = channels[c][k];
            channels[c][k] = (blocker ? s.held[c] : 0.0f) + s.rings[c][p];
            // The slot comes round again 32 frames later and must be empty by then, since new
            // steps are added to what it holds.
            s.rings[c][p] = 0.0f;
        }
        s.ringPosition = (p + 1) % ringLength;
        s.phase += 1.0f;
    }

    // Pre and post use the same filter objects; a block runs them in one position only, so one
    // history per channel is enough.
    if (s.filterPosition == 2)
        for (unsigned c = 0; c < count; ++c)
        {
            s.filters[c].setCoefficients(coeffs);
            s.filters[c].process(channels[c], frames);
        }

    if (blend)
        for (unsigned c = 0; c < count; ++c)
        {
            // A channel whose dry buffer could not be allocated stays fully wet, without the mix
            // scaling.
            if (dry[c] == nullptr)
                continue;
            vecScale(frames, channels[c], s.mix);
            vecScale(frames, dry[c], 1.0f - s.mix);
            vecAdd(frames, dry[c], channels[c]);
        }
}

} // namespace zeq
