/*
 * Filters each channel through a third-order tone network kept as three analogue states, then
 * scales the result by the output gain. The parameters write plain fields of the state, and
 * process() compares them with the last targets to notice a change. A change starts a glide that
 * moves knobs and component values together in short steps, each step redesigning one section that
 * all channels share. Only the histories are per channel, inside the models, so a redesign leaves
 * them running. prepare() and reset() skip the glide and settle directly on the current controls.
 */
#include "engine/effects/eq/ToneStack.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/eq/EqConventions.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

struct Ids
{
    // These stay 0 until the table is registered, so code that reads them calls
    // registerParameterTables() first.
    unsigned bass = 0, mid = 0, treble = 0, gain = 0, model = 0;
} ids;

void registerToneStackTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.bass = r.registerFloat(makeLabelledFloat("Bass", nullptr, 0.5f, 0.0f, 1.0f, NormalizedPercent));
    ids.mid = r.registerFloat(makeLabelledFloat("Mid", nullptr, 0.5f, 0.0f, 1.0f, NormalizedPercent));
    ids.treble = r.registerFloat(makeLabelledFloat("Treble", nullptr, 0.5f, 0.0f, 1.0f, NormalizedPercent));
    ids.gain = r.registerFloat(makeLabelledFloat("Gain", nullptr, 0.3f, 0.0f, 1.0f, NormalizedPercent));
    // The range ends at the last table index, so it follows the table when entries are added or
    // removed.
    const int last = static_cast<int>(toneStackModels().size()) - 1;
    ParameterDescription<int> model(String("Model"), 0, ParameterRange<int>{0, last}, NoUnit, namedListStyle);
    model.formatter = [](const ParameterOwner*, int v) { return ToneStack::modelName(v); };
    ids.model = r.registerInt(model);
}

using State = ToneStack::State;

// True when a and b compare different; a comparison with a NaN counts as no difference.
bool differs(float a, float b) noexcept
{
    // With != a NaN control would differ from its target on every call and restart the glide at
    // position 0 each time.
    return a < b || a > b;
}

// The section over one channel; the history holds the three states and the previous input.
void runSection(const ToneStack::Section& f, ToneStackModel& m, float* buffer, std::uint32_t frames) noexcept
{
    // The work is done on local doubles and written back after the loop, so consecutive runs on
    // one channel continue seamlessly whatever their lengths.
    double s0 = m.history[0], s1 = m.history[1], s2 = m.history[2], previous = m.history[3];
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const double x = buffer[i];
        // The trapezoidal rule averages the input over the step, so it needs the sum of this
        // sample and the one before.
        const double u = previous + x;
        // All three new values are computed from the old ones before any is stored; assigning s0
        // early would corrupt the next two rows.
        const double n0 = f.a[0][0] * s0 + f.a[0][1] * s1 + f.a[0][2] * s2 + f.b[0] * u;
        const double n1 = f.a[1][0] * s0 + f.a[1][1] * s1 + f.a[1][2] * s2 + f.b[1] * u;
        const double n2 = f.a[2][0] * s0 + f.a[2][1] * s1 + f.a[2][2] * s2 + f.b[2] * u;
        s0 = n0;
        s1 = n1;
        s2 = n2;
        previous = x;
        // The output reads the states after the step together with the current input, which is the
        // pairing the c and d of design() are derived for.
        buffer[i] = static_cast<float>(f.c[0] * s0 + f.c[1] * s1 + f.c[2] * s2 + f.d * x);
    }
    m.history[0] = s0;
    m.history[1] = s1;
    m.history[2] = s2;
    m.history[3] = previous;
}

const ToneStackEntry& entryFor(std::int32_t model) noexcept
{
    // An index outside the table (set past the parameter's range) takes the nearest entry.
    const std::vector<ToneStackEntry>& table = toneStackModels();
    // The clamp needs a table with at least one entry. With 26 entries, -1 reads entry 0 and 30
    // reads entry 25.
    const std::int32_t last = static_cast<std::int32_t>(table.size()) - 1;
    return table[static_cast<std::size_t>(std::clamp(model, 0, last))];
}

// Takes the values a model holds now, which in the middle of a glide lie between two table
// entries. That lets a new glide start where the old one was interrupted.
ToneStackEntry componentsOf(const ToneStackModel& m) noexcept
{
    return {"", m.r1, m.r2, m.r3, m.r4, m.c1, m.c2, m.c3};
}

// Returns the target itself from t = 1 on, so a glide ends on exactly the requested value without
// rounding residue, and a last step that overshoots does not extrapolate.
float between(float from, float to, double t) noexcept
{
    return t >= 1.0 ? to : static_cast<float>(from + (to - from) * t);
}

} // namespace

ZEQ_PARAMETER_TABLE(ToneStack, &registerToneStackTable);

// ----- filter ------------------------------------------------------------------------------------------

void ToneStack::Section::design(const ToneStackModel& model) noexcept
{
    *this = Section{};
    // The section was cleared just above, so both early returns leave it all zero: it then outputs
    // silence and sets the three states to 0. The negated comparisons also catch NaN.
    const ToneStackModel::Analog n = model.analog();
    if (!(model.sampleRate > 0.0f) || !(n.a3 > 0.0))
        return;
    // The states w, w', w'' of a3 w''' = x - w - a1 w' - a2 w'' (a low-pass of unit DC gain), the
    // output b1 w' + b2 w'' + b3 w'''. The trapezoidal step with h = T / 2 (the bilinear
    // transform): (I - h A) s' = (I + h A) s + h B (x + previous x).
    const double h = 0.5 / static_cast<double>(model.sampleRate);
    const double A[3][3] = {{0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, {-1.0 / n.a3, -n.a1 / n.a3, -n.a2 / n.a3}};
    double m[3][3], p[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // m is I - hA and p is I + hA, the two sides of the implicit step; multiplying by the
            // inverse of m makes the step explicit.
            m[i][j] = (i == j ? 1.0 : 0.0) - h * A[i][j];
            p[i][j] = (i == j ? 1.0 : 0.0) + h * A[i][j];
        }
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!std::isfinite(det) || det == 0.0)
        return;
    // The inverse by cofactors, written out because the matrix is always 3 by 3.
    const double inv[3][3] = {
        {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
         (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
        {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
         (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
        {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
         (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det}};
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            a[i][j] = inv[i][0] * p[0][j] + inv[i][1] * p[1][j] + inv[i][2] * p[2][j];
        // B is zero except for 1 / a3 in its last row, so only the third column of the inverse
        // contributes.
        b[i] = inv[i][2] * h / n.a3;
    }
    // Putting w''' = (x - w - a1 w' - a2 w'') / a3 into the output gives these factors. At DC w
    // equals x and the derivatives vanish, so c[0] and d cancel and the output is 0.
    c[0] = -n.b3 / n.a3;
    c[1] = n.b1 - n.b3 * n.a1 / n.a3;
    c[2] = n.b2 - n.b3 * n.a2 / n.a3;
    d = n.b3 / n.a3;
}

// ----- state -------------------------------------------------------------------------------------------

ToneStack::State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), bass(other.bass), mid(other.mid), treble(other.treble), gain(other.gain),
      model(other.model), appliedModel(other.appliedModel), models(arena), section(other.section),
      targetBass(other.targetBass), targetMid(other.targetMid), targetTreble(other.targetTreble), glide(other.glide)
{
    // The list is sized in the new state's own storage first, then filled record by record,
    // histories included.
    models.resize(other.models.size());
    for (std::size_t i = 0; i < models.size(); ++i)
        models[i] = other.models[i];
}

ElementState* ToneStack::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

bool ToneStack::State::restartable() const
{
    // An exact type match is required because restartFrom() copies only the fields of this class;
    // a derived state would lose its own.
    return typeid(*this) == typeid(ToneStack::State);
}

// The values and the records a clone copies, in this state's own storage, then prepared.
bool ToneStack::State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const ToneStack::State&>(prototype);
    // This test comes before the first write, so a refusal leaves the state as it was.
    if (!recordsFit(models, from.models))
        return false;
    restartValuesFrom(from);
    bass = from.bass;
    mid = from.mid;
    treble = from.treble;
    gain = from.gain;
    model = from.model;
    appliedModel = from.appliedModel;
    section = from.section;
    targetBass = from.targetBass;
    targetMid = from.targetMid;
    targetTreble = from.targetTreble;
    glide = from.glide;
    copyRecordsInPlace(models, from.models);
    // prepare() sets every model to the copied controls and settles, so a glide copied in
    // mid-course is dropped and the filter starts at its target.
    prepare(getSampleRate(), getBlockSize());
    return true;
}

void ToneStack::State::setUp(ToneStackModel& m) const noexcept
{
    m.bass = bass;
    m.mid = mid;
    m.treble = treble;
    m.setComponents(entryFor(model));
    m.update();
}

// Takes the values as arguments instead of reading the controls, because a glide passes settings
// that lie between the old and the new. All models get the same setting, so the first one is
// enough to design the section.
void ToneStack::State::setUpAll(float b, float m, float t, const ToneStackEntry& components) noexcept
{
    for (ToneStackModel& channel : models)
    {
        channel.bass = b;
        channel.mid = m;
        channel.treble = t;
        channel.setComponents(components);
        channel.update();
    }
    if (!models.empty())
        section.design(models[0]);
}

void ToneStack::State::settle() noexcept
{
    if (!models.empty())
        section.design(models[0]);
    // With the targets equal to the controls, the next process() sees no knob change and starts no
    // glide for them.
    targetBass = bass;
    targetMid = mid;
    targetTreble = treble;
    glide.length = 0;
}

void ToneStack::State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // Resizing keeps the records that remain, so their histories survive a new prepare().
    models.resize(std::min(getBusChannelCount(0), maxChannels));
    for (ToneStackModel& m : models)
    {
        m.sampleRate = sampleRate;
        m.update();
        setUp(m);
    }
    settle();
}

void ToneStack::State::reset()
{
    const std::size_t n = std::min(getBusChannelCount(0), maxChannels);
    // Shrinking to nothing first makes every record a new one; resizing straight to n would keep
    // the old histories. The new records then need the rate again.
    models.resize(0);
    models.resize(n);
    for (ToneStackModel& m : models)
    {
        m.sampleRate = getSampleRate();
        m.update();
        setUp(m);
    }
    settle();
}

// ----- element -----------------------------------------------------------------------------------------

String ToneStack::modelName(int index)
{
    const std::vector<ToneStackEntry>& table = toneStackModels();
    // Unlike entryFor(), which clamps, a bad index gives no name here.
    if (index < 0 || static_cast<std::size_t>(index) >= table.size())
        return String("");
    return String(table[static_cast<std::size_t>(index)].name);
}

// Gain 0 gives 1, the default 0.3 gives about 1.995 (6 dB), and 1 gives 10 (20 dB).
float ToneStack::gainFactor(float gain) noexcept
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(gain)));
}

unsigned ToneStack::modelId()
{
    registerParameterTables();
    return ids.model;
}

ToneStack::ToneStack(const String& name) : BasicProcessingElement(String("ToneStack"), name)
{
    registerParameterTables();
    setStates(new State(this), new State(this));
    setDisplayType(String("Tone Stack"));
    std::vector<ParameterInfo<float>*> floats{
        bindStateField<State, float, &State::bass>(*this, ids.bass),
        bindStateField<State, float, &State::mid>(*this, ids.mid),
        bindStateField<State, float, &State::treble>(*this, ids.treble),
        bindStateField<State, float, &State::gain>(*this, ids.gain),
    };
    std::vector<ParameterInfo<int>*> ints{bindStateField<State, std::int32_t, &State::model>(*this, ids.model)};
    registerParameters(String("ToneStack"), &floats, nullptr, &ints, nullptr);
    // This order, with Model first, is what toParameterId() passes on for its index lookup; it
    // differs from the binding order above.
    aliases = {ids.model, ids.bass, ids.mid, ids.treble, ids.gain};
}

ToneStack::~ToneStack()
{
    emitDestroyed();
}

unsigned ToneStack::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t ToneStack::getTailLength()
{
    return tailThousandthOfSecond(getSampleRate());
}

void ToneStack::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    State& s = static_cast<State&>(state);
    if (channels == nullptr || s.models.empty())
        return;
    // The gain is not part of the glide: a new value applies to the whole block at once.
    const float g = gainFactor(s.gain);
    if (s.appliedModel < 0)
    {
        // The first setting after construction: nothing has run through the filter yet.
        s.appliedModel = s.model;
        // Loads the controls without a glide, which also picks up values set after prepare().
        s.setUpAll(s.bass, s.mid, s.treble, entryFor(s.model));
        s.settle();
    }
    else if (differs(s.bass, s.targetBass) || differs(s.mid, s.targetMid) || differs(s.treble, s.targetTreble) ||
             s.model != s.appliedModel)
    {
        // From wherever the models are (in the middle of an earlier change, maybe) to the new setting.
        const ToneStackModel& first = s.models[0];
        Glide& glide = s.glide;
        glide.from = componentsOf(first);
        glide.to = entryFor(s.model);
        glide.fromBass = first.bass;
        glide.fromMid = first.mid;
        glide.fromTreble = first.treble;
        // Moving the targets now keeps the next call from seeing the same change again and
        // restarting the glide.
        glide.toBass = s.targetBass = s.bass;
        glide.toMid = s.targetMid = s.mid;
        glide.toTreble = s.targetTreble = s.treble;
        glide.position = 0;
        // At 48 kHz this is 240 frames, 15 steps; at 44.1 kHz 220 frames. The lower bound keeps
        // the length above 0 at very low rates, since 0 means no glide and t divides by it.
        glide.length = std::max(glideStep, static_cast<std::uint32_t>(glideSeconds * getSampleRate()));
        s.appliedModel = s.model;
    }
    const std::size_t count = std::min<std::size_t>(s.models.size(), getChannelCount());
    for (std::uint32_t done = 0; done < frames;)
    {
        std::uint32_t n = frames - done;
        Glide& glide = s.glide;
        if (glide.length > 0)
        {
            if (glide.position % glideStep == 0)
            {
                // t is taken at the end of the step, so the first step already moves and the last
                // arrives. With length 220 the step at position 208 gives 224 / 220, which
                // between() turns into the target.
                const double t = static_cast<double>(glide.position + glideStep) / glide.length;
                const ToneStackEntry& a = glide.from;
                const ToneStackEntry& b = glide.to;
                const ToneStackEntry components{b.name,           between(a.r1, b.r1, t), between(a.r2, b.r2, t),
                                                between(a.r3, b.r3, t), between(a.r4, b.r4, t), between(a.c1, b.c1, t),
                                                between(a.c2, b.c2, t), between(a.c3, b.c3, t)};
                s.setUpAll(between(glide.fromBass, glide.toBass, t), between(glide.fromMid, glide.toMid, t),
                           between(glide.fromTreble, glide.toTreble, t), components);
            }
            // A run stops at the next step boundary even when blocks do not. After a block of 100
            // frames the position is 100, so the next call runs 12 frames on the old coefficients
            // before it redesigns.
            n = std::min(n, glideStep - glide.position % glideStep);
            glide.position += n;
            // The glide closes on a step boundary, so a length of 220 ends at position 224, well
            // after the target was loaded.
            if (glide.position >= glide.length && glide.position % glideStep == 0)
                glide.length = 0;
        }
        for (std::size_t c = 0; c < count; ++c)
            runSection(s.section, s.models[c], channels[c] + done, n);
        done += n;
    }
    // Scaling follows the filtering of the whole block, and covers only the filtered channels.
    if (g != 1.0f)
        for (std::size_t c = 0; c < count; ++c)
            vecScale(frames, channels[c], g);
}

} // namespace zeq
