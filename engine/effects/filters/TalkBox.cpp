/*
 * Filters each channel in place through two recursive stages in series, a four-stage ladder and a
 * ten-tap all-pole filter. Parameter writes only set dirty, and process calls design at the start
 * of the next block, so the ladder coefficients hold still within a block. The ladder reads them
 * from the state, while the second stage takes its weights from a constant table row chosen by the
 * vowel. Both stages keep their histories in the state's per-channel records, which carry the
 * sound from one block to the next.
 */
#include "engine/effects/filters/TalkBox.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Zero until registerTalkBoxTable fills them; code that reads them directly has to call
// registerParameterTables first, as the constructor does.
struct Ids
{
    unsigned filterMode = 0, vowelMode = 0;
} ids;

void registerTalkBoxTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // The positions are the case labels in process and the Mode argument of ladder. HP comes
    // before BP here, the reverse of the SVF's list.
    ParameterDescription<int> filter = makeNamedListDescription("FilterMode", 0, {"LP", "HP", "BP"});
    filter.displayName = String("Filter Mode");
    ids.filterMode = r.registerInt(filter);
    ParameterDescription<int> vowel = makeNamedListDescription("VowelMode", 0, {"A", "E", "I", "O", "U"});
    vowel.displayName = String("Vowel Mode");
    ids.vowelMode = r.registerInt(vowel);
}

// The all-pole formant filters of the five vowels, A E I O U, as the voicing was measured; they
// do not depend on the sample rate.
constexpr TalkBox::VowelRow vowelRows[TalkBox::vowelCount] = {
    {8.11044e-06, 8.943665402, -36.83889529, 92.01697887, -154.337906, 181.6233289, -151.8651235, 89.09614114,
     -35.10298511, 8.388101016, -0.923313471},
    {4.36215e-06, 8.90438318, -36.55179099, 91.05750846, -152.422234, 179.1170248, -149.6496211, 87.78352223,
     -34.60687431, 8.282228154, -0.914150747},
    {3.33819e-06, 8.893102966, -36.49532826, 90.96543286, -152.4545478, 179.4835618, -150.315433, 88.43409371,
     -34.98612086, 8.407803364, -0.932568035},
    {1.13572e-06, 8.994734087, -37.2084849, 93.22900521, -156.6929844, 184.596544, -154.3755513, 90.49663749,
     -35.58964535, 8.478996281, -0.929252233},
    {4.09431e-07, 8.997322763, -37.20218544, 93.11385476, -156.2530937, 183.7080141, -153.2631681, 89.59539726,
     -35.12454591, 8.338655623, -0.910251753},
};

using State = TalkBoxState;

// Each stage computes p * (input + previous input) - k * (its previous output). With k = 2p - 1 a
// constant input comes out at 2p / (1 + k) = 1 times its level, so the first three stages, which
// are not clipped, leave the level of a steady signal alone at any cutoff.
template <std::int32_t Mode> void ladder(const State& s, std::array<double, 5>& b, float* buffer, unsigned frames)
{
    const double p = s.p, k = s.k, r = s.r;
    double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4];
    for (unsigned i = 0; i < frames; ++i)
    {
        // The input is limited before the resonance is subtracted.
        const double x = std::clamp(static_cast<double>(buffer[i]), -1.0, 1.0);
        // The feedback is the fourth stage's output from the previous sample, which spares solving
        // the loop within one sample. The sum can exceed 1 in size, since only x was limited.
        const double in = x - r * b4;
        const double n1 = (in + b0) * p - b1 * k;
        const double n2 = (n1 + b1) * p - b2 * k;
        const double n3 = (n2 + b2) * p - b3 * k;
        double n4 = (n3 + b3) * p - b4 * k;
        // Cubic soft clip, n4 minus a sixth of its cube: 0.5 becomes about 0.479 and 1.0 about
        // 0.833. The clipped value is what b4 keeps, so it shapes both the stage's own recursion
        // and the resonance feedback.
        n4 = n4 - n4 * n4 * (n4 * 0.166667);
        b0 = in;
        b1 = n1;
        b2 = n2;
        b3 = n3;
        b4 = n4;
        // High-pass subtracts the low-pass from the input after feedback, not from the raw sample.
        // Band-pass is the difference of the last two stages, which nearly cancels for slow
        // signals, times 3.
        const double y = Mode == 0 ? n4 : Mode == 1 ? in - n4 : 3.0 * (n3 - n4);
        buffer[i] = static_cast<float>(y);
    }
    // The histories were worked on in locals; without this write-back the next block would start
    // from old values.
    b = {b0, b1, b2, b3, b4};
}

// The weights reach about 184 with alternating signs and largely cancel each other, so the sum and
// the history stay in double. Only the sample written to the buffer is narrowed to float.
void formant(const TalkBox::VowelRow& c, std::array<double, 10>& m, float* buffer, unsigned frames)
{
    for (unsigned i = 0; i < frames; ++i)
    {
        double y = c[0] * static_cast<double>(buffer[i]);
        for (int j = 0; j < 10; ++j)
            y += c[static_cast<std::size_t>(j + 1)] * m[static_cast<std::size_t>(j)];
        // Shifts from the oldest slot down; going upwards would copy m[0] into every slot.
        for (int j = 9; j > 0; --j)
            m[static_cast<std::size_t>(j)] = m[static_cast<std::size_t>(j - 1)];
        m[0] = y;
        buffer[i] = static_cast<float>(y);
    }
}

} // namespace

ZEQ_PARAMETER_TABLE(TalkBox, &registerTalkBoxTable);

// ----- state -------------------------------------------------------------------------------------------

TalkBoxState::TalkBoxState(const TalkBoxState& other, ScratchArena* arena)
    : ProcessingElementState(other), cutoff(other.cutoff), resonance(other.resonance),
      filterMode(other.filterMode), vowel(other.vowel), k(other.k), p(other.p), r(other.r), channels(arena),
      dirty(other.dirty)
{
    // The coefficients and dirty are copied together, so a clone of an already designed state
    // needs no new design.
    channels.resize(other.channels.size());
    for (std::size_t c = 0; c < other.channels.size(); ++c)
        channels[c] = other.channels[c];
}

ElementState* TalkBoxState::clone(ScratchArena& arena) const
{
    return new (arena) TalkBoxState(*this, &arena);
}

// A derived type is refused, as restartFrom copies only the fields declared in this class.
bool TalkBoxState::restartable() const
{
    return typeid(*this) == typeid(TalkBoxState);
}

// The values and the records a clone copies, in this state's own storage, then prepared.
bool TalkBoxState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const TalkBoxState&>(prototype);
    // Comes before any write, so on false the caller still has the old state intact.
    if (!recordsFit(channels, from.channels))
        return false;
    restartValuesFrom(from);
    cutoff = from.cutoff;
    resonance = from.resonance;
    filterMode = from.filterMode;
    vowel = from.vowel;
    k = from.k;
    p = from.p;
    r = from.r;
    dirty = from.dirty;
    copyRecordsInPlace(channels, from.channels);
    // Ends the restart with empty histories and newly designed coefficients, because prepare calls
    // reset and design; the records copied just above do not keep their contents.
    prepare(getSampleRate(), getBlockSize());
    return true;
}

void TalkBoxState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    channels.resize(getBusChannelCount(0));
    reset();
    dirty = true;
    design();
}

void TalkBoxState::reset()
{
    // Clears only the histories; k, p and r stay valid, so no redesign is needed.
    channels.fill(Channel{});
}

void TalkBoxState::design() noexcept
{
    dirty = false;
    const float rate = getSampleRate();
    // Cutoff as a scaled fraction of the rate: 1000 Hz at 48000 Hz gives 1000 * 1.78 / 48000,
    // about 0.0371. The negated test below turns NaN into 0 as well as negative values, and the
    // cap of 0.5 is reached at about 13483 Hz.
    float fc = rate > 0.0f ? cutoff * 1.78f / rate : 0.0f;
    if (!(fc >= 0.0f))
        fc = 0.0f;
    fc = std::min(fc, 0.5f);
    const double f = fc;
    const double q = 1.0 - f;
    // At the cap f = 0.5 this gives p = 0.5 * 0.8 * 0.5 + 0.5 = 0.7 and k = 0.4. At f = 0, p is 0
    // and k is -1, so the stages only hold their last values.
    p = f * 0.8 * q + f;
    k = 2.0 * p - 1.0;
    const float scaled = resonance * 0.95f;
    // The factor after the resonance falls from 3.8 at f = 0 to 1.475 at f = 0.5, so the feedback
    // gets weaker as the cutoff rises. Resonance 0.2 gives r = 0.19 * 3.8 = 0.722 at the low end.
    r = static_cast<double>(scaled) * (((q * 5.6 * q) + f) * q * 0.5 + 1.0);
}

// ----- element -----------------------------------------------------------------------------------------

unsigned TalkBox::filterModeId()
{
    registerParameterTables();
    return ids.filterMode;
}

unsigned TalkBox::vowelModeId()
{
    registerParameterTables();
    return ids.vowelMode;
}

const TalkBox::VowelRow& TalkBox::vowelRow(std::int32_t vowel) noexcept
{
    // Compared unsigned: a negative vowel takes the first row too.
    return vowelRows[static_cast<std::uint32_t>(vowel) < static_cast<std::uint32_t>(vowelCount) ? vowel : 0];
}

TalkBox::TalkBox(const String& name) : BasicProcessingElement(String("TalkBox"), name)
{
    registerParameterTables();
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::cutoff, &State::dirty>(*this, filterFreqId()),
        bindStateFieldDirty<State, float, &State::resonance, &State::dirty>(*this, filterQId()),
    };
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldDirty<State, std::int32_t, &State::filterMode, &State::dirty>(*this, ids.filterMode),
        bindStateFieldDirty<State, std::int32_t, &State::vowel, &State::dirty>(*this, ids.vowelMode),
    };
    registerParameters(String("TalkBox"), &floats, nullptr, &ints, nullptr);
    aliases = {ids.filterMode, ids.vowelMode, filterFreqId(), filterQId()};
}

TalkBox::~TalkBox()
{
    emitDestroyed();
}

unsigned TalkBox::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool TalkBox::readAttributes(tinyxml2::XMLElement& node, int version)
{
    // The base reads first, so the legacy attributes below overwrite what it set.
    BasicProcessingElement::readAttributes(node, version);
    // Unlike the key-tracked filters, no legacy cutoff default: a missing cutoff stays as read.
    if (version == -1)
    {
        readLegacyFloat(*this, node, "TalkBoxFreq", filterFreqId());
        readLegacyFloat(*this, node, "TalkBoxResonance", filterQId());
        // When no number can be parsed the current mode stays.
        if (const std::optional<int> mode = parseXmlInt(node.Attribute("TalkBoxFilterMode")))
            setIntParameter(ids.filterMode, *mode);
        if (const std::optional<int> vowel = parseXmlInt(node.Attribute("TalkBoxVowelMode")))
            setIntParameter(ids.vowelMode, *vowel);
    }
    return true;
}

std::int32_t TalkBox::getTailLength()
{
    return tailTenthOfSecond(getSampleRate());
}

void TalkBox::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    // Done before the null check, so a call without channels still brings the coefficients up to
    // date.
    if (s.dirty)
        s.design();
    if (channels == nullptr)
        return;
    // Chosen once per block: a new vowel switches all weights at a block boundary while the
    // histories run on.
    const VowelRow& row = vowelRow(s.vowel);
    const std::size_t count = std::min<std::size_t>(s.channels.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        State::Channel& h = s.channels[c];
        switch (s.filterMode)
        {
        case 0:
            ladder<0>(s, h.ladder, channels[c], frames);
            break;
        case 1:
            ladder<1>(s, h.ladder, channels[c], frames);
            break;
        case 2:
            ladder<2>(s, h.ladder, channels[c], frames);
            break;
        default:
            // Another mode skips the ladder: the samples reach the formants unlimited.
            break;
        }
        // Works on what the ladder left in the same buffer, so it has to come second.
        formant(row, h.formant, channels[c], frames);
    }
}

} // namespace zeq
