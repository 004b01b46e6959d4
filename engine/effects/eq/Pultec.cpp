/*
 * Simulates a passive equaliser network as a linear state space with five stored quantities, those
 * of four capacitors and an inductor. Pot and switch values become component values,
 * computeStateSpace combines them with the fixed wiring in CutSets into discrete matrices, and
 * process steps these per sample and applies a make-up gain. Setters only mark the state; the next
 * process call with buffers rebuilds the model before filtering, while prepare rebuilds it in any
 * case and clears the stored quantities. The channels of a state share one model, but each has its
 * own stored quantities.
 */
#include "engine/effects/eq/Pultec.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <Eigen/Dense>
#include <Eigen/SVD>

#include <algorithm>
#include <typeinfo>
#include <vector>

namespace zeq
{

namespace
{

struct PultecIds
{
    unsigned boostHi = 0, lowFreq = 0, cutLow = 0, hiBoostQ = 0, cutHi = 0, hiBoostFreq = 0, hiCutFreq = 0,
             boostLow = 0;
};

// All zero until registerPultecTable has run; pultecIds asks for the registration before it hands
// them out.
PultecIds ids;

ParameterDescription<float> pot(const char* name, const char* displayName, float defaultValue)
{
    // The 0 to 1 range is what computeStateSpace counts on to keep the resistances positive.
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{0.0f, 1.0f}, NormalizedPercent);
    d.displayName = String(displayName);
    return d;
}

// A selector: its value text is the position's label (the number outside the table).
ParameterDescription<int> selector(const char* name, const char* displayName, int defaultValue,
                                   std::vector<const char*> labels)
{
    // The range follows from the number of labels: four labels give 0 to 3.
    ParameterDescription<int> d(String(name), defaultValue,
                                ParameterRange<int>{0, static_cast<int>(labels.size()) - 1}, NoUnit, 0);
    d.displayName = String(displayName);
    // The labels are captured by value because the formatter outlives this call. Their pointers
    // refer to string literals, which last as long as the program.
    d.formatter = [labels](const ParameterOwner*, int v)
    {
        return v >= 0 && v < static_cast<int>(labels.size()) ? String(labels[static_cast<std::size_t>(v)])
                                                              : String::number(v);
    };
    return d;
}

void registerPultecTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.boostHi = r.registerFloat(pot("BoostHi", "High Boost", 0.0f));
    // A selector's labels pair up by position with the component tables below: 4 for the low
    // frequency, 7 for the high boost and 3 for the high cut. A new position also needs new table
    // entries and a wider clamp in components.
    ids.lowFreq = r.registerInt(selector("LowFreq", "Low Frequency", 2, {"20Hz", "30Hz", "60Hz", "100Hz"}));
    ids.cutLow = r.registerFloat(pot("CutLow", "Low Attenuation", 0.0f));
    ids.hiBoostQ = r.registerFloat(pot("HiBoostQ", "Bandwidth", 1.0f));
    ids.cutHi = r.registerFloat(pot("CutHi", "High Attenuation", 0.0f));
    ids.hiBoostFreq =
        r.registerInt(selector("HiBoostFreq", "High Frequency", 6, {"3k", "4k", "5k", "8k", "10k", "12k", "16k"}));
    ids.hiCutFreq = r.registerInt(selector("HiCutFreq", "High Atten. Sel.", 1, {"5k", "10k", "20k"}));
    ids.boostLow = r.registerFloat(pot("BoostLow", "Low Boost", 0.0f));
}

const PultecIds& pultecIds()
{
    registerParameterTables();
    return ids;
}

// The high boost positions: C_hb and L_hb. The "12k" inductance is ours: 0.023 H resonates with
// 6.8 nF near 12.7 kHz, between the "10k" and "16k" positions as its label and its 0.035 H and
// 0.019 H neighbours ask (a value of 2.3e-5 H would put the resonance near 402 kHz).
constexpr float highBoostCapacitance[7] = {1.5e-8f, 1.5e-8f, 1e-8f, 1e-8f, 6.8e-9f, 6.8e-9f, 3.3e-9f};
// Shares its index with the capacitances: position 0, "3k", pairs 0.175 H with 15 nF and resonates
// at 1 / (2 pi sqrt(L C)), about 3.1 kHz.
constexpr float highBoostInductance[7] = {0.175f, 0.1f, 0.09f, 0.065f, 0.035f, 0.023f, 0.019f};
// The capacitance roughly halves as the labelled frequency doubles, so the reactance there stays
// alike: about 162 ohms at 5 kHz and 169 ohms at 10 and 20 kHz.
constexpr float highCutCapacitance[3] = {1.97e-7f, 9.4e-8f, 4.7e-8f};
// One switch indexes both low tables, so a position sets the attenuation and the boost capacitor
// together.
constexpr float lowCutCapacitance[4] = {1e-7f, 4.7e-8f, 2.2e-8f, 1.5e-8f};
constexpr float lowBoostCapacitance[4] = {2.2e-6f, 1e-6f, 4.7e-7f, 3.3e-7f};

using Matrix11 = Eigen::Matrix<double, 11, 11>;
using Matrix11x7 = Eigen::Matrix<double, 11, 7>;
using Matrix7 = Eigen::Matrix<double, 7, 7>;
using Matrix5 = Eigen::Matrix<double, 5, 5>;

// The fundamental cut sets of the network's normal tree: resistive x resistive (K),
// resistive x non-resistive (F), non-resistive x non-resistive (E).
struct CutSets
{
    // K and E are antisymmetric: each entry has its negative at the mirrored place, such as k(2,
    // 7) = 1 and k(7, 2) = -1. Change the two together, or the wiring itself would add or lose
    // energy.
    Matrix11 k = Matrix11::Zero();
    // Rows follow the resistor vector r in computeStateSpace. Columns 0 to 4 follow its elastance
    // order (cHb, cHc, cLf1, cLf2, lHb), and 5 and 6 are the ports.
    Matrix11x7 f = Matrix11x7::Zero();
    Matrix7 e = Matrix7::Zero();

    CutSets()
    {
        k(0, 10) = -1;
        k(1, 10) = -1;
        k(2, 5) = -1;
        k(2, 7) = 1;
        k(2, 8) = 1;
        k(3, 5) = 1;
        k(5, 2) = 1;
        k(5, 3) = -1;
        k(7, 2) = -1;
        k(7, 10) = -1;
        k(8, 2) = -1;
        k(8, 10) = -1;
        k(10, 0) = 1;
        k(10, 1) = 1;
        k(10, 7) = 1;
        k(10, 8) = 1;

        f(1, 4) = 1;
        f(2, 1) = -1;
        f(2, 2) = 1;
        f(3, 1) = 1;
        f(4, 3) = 1;
        f(6, 2) = 1;
        f(8, 5) = -1;
        f(9, 4) = 1;
        f(10, 2) = 1;
        f(10, 3) = 1;
        f(10, 6) = -1;

        // Column 0 of F is empty, so cHb meets the rest of the network only through lHb: the two
        // are in series and form the boost resonance.
        e(0, 4) = 1;
        e(4, 0) = -1;
        e(3, 5) = -1;
        e(5, 3) = 1;
    }
};

// Built on first use, once for every instance (a thread-safe local static).
const CutSets& cutSets()
{
    static const CutSets sets;
    return sets;
}

// A pot product in single precision, widened.
double ohms(float v) noexcept
{
    return static_cast<double>(v);
}

} // namespace

ZEQ_PARAMETER_TABLE(Pultec, &registerPultecTable);

unsigned Pultec::boostHiId() { return pultecIds().boostHi; }
unsigned Pultec::lowFreqId() { return pultecIds().lowFreq; }
unsigned Pultec::cutLowId() { return pultecIds().cutLow; }
unsigned Pultec::hiBoostQId() { return pultecIds().hiBoostQ; }
unsigned Pultec::cutHiId() { return pultecIds().cutHi; }
unsigned Pultec::hiBoostFreqId() { return pultecIds().hiBoostFreq; }
unsigned Pultec::hiCutFreqId() { return pultecIds().hiCutFreq; }
unsigned Pultec::boostLowId() { return pultecIds().boostLow; }

// GCC cannot see that the SVD's solve reads only what its compute has written.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
Pultec::StateSpace Pultec::computeStateSpace(const Components& p, double sampleRate) noexcept
{
    const CutSets& sets = cutSets();

    // Tree resistors by their resistance, link resistors by their conductance.
    Eigen::Matrix<double, 11, 1> r;
    // The two parts of this pot add up to a constant: boostHi 0.25 gives 7500.25 and 2500.75 ohms,
    // 10001 together. With pots from 0 to 1 no part falls below 1 ohm, so the reciprocals below
    // stay finite.
    r(0) = ohms(10000.0f - 9999.0f * p.boostHi);
    r(1) = ohms(9999.0f * p.boostHi + 1.0f);
    r(2) = 1.0 / ohms(1000.0f - 999.0f * p.cutHi);
    r(3) = 1.0 / ohms(999.0f * p.cutHi + 1.0f);
    r(4) = 1.0 / ohms(9999.0f * p.boostLow + 1.0f);
    r(5) = 75.0;
    r(6) = 1.0 / ohms(99999.0f * p.cutLow + 1.0f);
    r(7) = 1000.0;
    r(8) = 10000.0;
    r(9) = ohms(2199.0f * p.hiBoostQ + 1.0f);
    // K pairs a tree resistor with a link one. Entry 10 is paired with the tree resistors 0, 1, 7
    // and 8, so it is a link and enters as a conductance: 0.01 ohm becomes 100.
    r(10) = 1.0 / 0.01;

    // Eliminates the resistors: with Z = (I - K R)^-1 F, S = E - F^T R Z relates the seven
    // remaining elements directly. The matrix is invertible while every entry of r is positive,
    // because K is antisymmetric.
    const Matrix11 w = Matrix11::Identity() - sets.k * r.asDiagonal();
    const Eigen::ColPivHouseholderQR<Matrix11> qr(w);
    const Matrix11x7 z = qr.solve(sets.f);
    const Matrix7 s = sets.e - sets.f.transpose() * r.asDiagonal() * z;

    // The state holds four charges and a flux. Dividing by capacitance or inductance gives the
    // voltage or current the network sees, so the order here has to match columns 0 to 4 of F and
    // E.
    Eigen::Matrix<double, 5, 1> elastance;
    elastance << 1.0 / static_cast<double>(p.cHb), 1.0 / static_cast<double>(p.cHc),
        1.0 / static_cast<double>(p.cLf1), 1.0 / static_cast<double>(p.cLf2), 1.0 / static_cast<double>(p.lHb);
    // In S, indices 0 to 4 are the stored quantities and 5 and 6 the ports, which gives the four
    // blocks.
    const Matrix5 ac = s.block<5, 5>(0, 0) * elastance.asDiagonal();
    const Eigen::Matrix<double, 5, 2> bc = s.block<5, 2>(0, 5);
    const Eigen::Matrix<double, 2, 5> cc = s.block<2, 5>(5, 0) * elastance.asDiagonal();
    const Eigen::Matrix<double, 2, 2> dc = s.block<2, 2>(5, 5);

    // A trapezoidal step with the input held over it: (I - h Ac) x' = (I + h Ac) x + T Bc u. For a
    // single Ac of -2 and T of 0.5, h is 0.25 and A becomes 0.5 / 1.5 = 1/3. A decaying mode keeps
    // decaying at any sample rate.
    const double t = 1.0 / sampleRate;
    const double h = 0.5 * t;
    const Matrix5 n = Matrix5::Identity() - h * ac;
    const Matrix5 m = Matrix5::Identity() + h * ac;
    // A least-squares solve: a singular N gives its pseudo-inverse instead of failing.
    const Eigen::JacobiSVD<Matrix5> svd(n, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Matrix5 nPlus = svd.solve(Matrix5::Identity());
    const Matrix5 a = nPlus * m;
    const Eigen::Matrix<double, 5, 2> b = nPlus * (t * bc);

    StateSpace out;
    // Packed row by row, the layout process indexes: b(2, 1), for example, lands in out.b[5].
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            out.a[static_cast<std::size_t>(5 * i + j)] = a(i, j);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 2; ++j)
            out.b[static_cast<std::size_t>(2 * i + j)] = b(i, j);
    // C and D are not changed by the time step, since process reads the output from the state
    // before advancing it.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 5; ++j)
            out.c[static_cast<std::size_t>(5 * i + j)] = cc(i, j);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            out.d[static_cast<std::size_t>(2 * i + j)] = dc(i, j);
    return out;
}
#pragma GCC diagnostic pop

// ----- state -------------------------------------------------------------------------------------------

Pultec::State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), recompute(other.recompute), boostHi(other.boostHi), cutLow(other.cutLow),
      hiBoostQ(other.hiBoostQ), cutHi(other.cutHi), boostLow(other.boostLow), lowFreq(other.lowFreq),
      hiCutFreq(other.hiCutFreq), hiBoostFreq(other.hiBoostFreq), model(other.model), channels(arena)
{
    // The copy is written out by hand so that the channel records can use the arena. A field added
    // to the state has to be added to the initialiser list above and to restartFrom.
    channels.resize(other.channels.size());
    for (std::size_t i = 0; i < other.channels.size(); ++i)
        channels[i] = other.channels[i];
}

ElementState* Pultec::State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

bool Pultec::State::restartable() const
{
    return typeid(*this) == typeid(Pultec::State);
}

// The values and the records a clone copies, in this state's own storage, then prepared.
bool Pultec::State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const Pultec::State&>(prototype);
    // Tested before any value is copied, so a refusal leaves this state's settings as they were.
    if (!recordsFit(channels, from.channels))
        return false;
    restartValuesFrom(from);
    recompute = from.recompute;
    boostHi = from.boostHi;
    cutLow = from.cutLow;
    hiBoostQ = from.hiBoostQ;
    cutHi = from.cutHi;
    boostLow = from.boostLow;
    lowFreq = from.lowFreq;
    hiCutFreq = from.hiCutFreq;
    hiBoostFreq = from.hiBoostFreq;
    model = from.model;
    copyRecordsInPlace(channels, from.channels);
    // Its reset also clears the channel quantities just copied, so the restarted state begins from
    // silence.
    prepare(getSampleRate(), getBlockSize());
    return true;
}

void Pultec::State::prepare(float sampleRate, int blockSize)
{
    // The order matters: update needs the new sample rate, and reset has to see the channels at
    // their new count.
    ProcessingElementState::prepare(sampleRate, blockSize);
    channels.resize(getBusChannelCount(0));
    update();
    reset();
}

void Pultec::State::reset()
{
    ProcessingElementState::reset();
    // The model stays, as it depends on the settings and the rate and not on past audio.
    for (Channel& c : channels)
        c.x.fill(0.0);
}

Pultec::Components Pultec::State::components() const noexcept
{
    // Selector values outside their tables are held at the ends.
    const std::size_t hb = static_cast<std::size_t>(std::clamp(hiBoostFreq, 0, 6));
    // A lowFreq of 7, for instance, is held at 3, the "100Hz" position. The pots are passed on
    // without a clamp.
    const std::size_t hc = static_cast<std::size_t>(std::clamp(hiCutFreq, 0, 2));
    const std::size_t lf = static_cast<std::size_t>(std::clamp(lowFreq, 0, 3));
    Components p;
    p.cHb = highBoostCapacitance[hb];
    p.boostHi = boostHi;
    p.cHc = highCutCapacitance[hc];
    p.cutLow = cutLow;
    p.hiBoostQ = hiBoostQ;
    p.cutHi = cutHi;
    p.cLf1 = lowCutCapacitance[lf];
    p.lHb = highBoostInductance[hb];
    p.cLf2 = lowBoostCapacitance[lf];
    p.boostLow = boostLow;
    return p;
}

void Pultec::State::update() noexcept
{
    const float rate = getSampleRate();
    // Written as a negation so that a NaN rate ends up here along with zero and negative ones.
    if (!(rate > 0.0f))
    {
        // Not prepared for a rate yet: the model is built when it is.
        recompute = true;
        return;
    }
    recompute = false;
    // The channels' stored quantities are left alone, so a parameter move goes on from the present
    // charges and flux.
    model = computeStateSpace(components(), static_cast<double>(rate));
}

// ----- element -----------------------------------------------------------------------------------------

namespace
{

using State = Pultec::State;

template <typename T, T State::*Field> void setMarking(void*, ElementState& state, ParameterArg<T> value)
{
    State& s = static_cast<State&>(state);
    // Compared before the store, so setting the same value again asks for no rebuild. A rebuild
    // costs a QR and an SVD; several changes between two blocks share one.
    if (s.*Field != value)
        s.recompute = true;
    s.*Field = value;
}

template <typename T, T State::*Field> ParameterInfo<T>* bindMarking(Element& element, unsigned id)
{
    // The field is a template argument, so getter and setter are plain functions that need no
    // context of their own.
    return new ParameterInfo<T>(element, id, ParameterGetter<T>(&element, &statefields::get<State, T, Field>),
                                ParameterSetter<T>(&element, &setMarking<T, Field>));
}

} // namespace

Pultec::Pultec(const String& name) : BasicProcessingElement(String("Pultec"), name)
{
    const PultecIds& t = pultecIds();
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindMarking<float, &State::boostHi>(*this, t.boostHi), bindMarking<float, &State::cutLow>(*this, t.cutLow),
        bindMarking<float, &State::hiBoostQ>(*this, t.hiBoostQ), bindMarking<float, &State::cutHi>(*this, t.cutHi),
        bindMarking<float, &State::boostLow>(*this, t.boostLow)};
    std::vector<ParameterInfo<int>*> ints{bindMarking<std::int32_t, &State::hiBoostFreq>(*this, t.hiBoostFreq),
                                          bindMarking<std::int32_t, &State::hiCutFreq>(*this, t.hiCutFreq),
                                          bindMarking<std::int32_t, &State::lowFreq>(*this, t.lowFreq)};
    registerParameters(String("Pultec"), &floats, nullptr, &ints, nullptr);
    // The position is the index toParameterId maps. This order is separate from the registration
    // order, and changing it would point existing indices at other parameters.
    aliases = {t.boostLow, t.cutLow, t.boostHi, t.cutHi, t.hiCutFreq, t.lowFreq, t.hiBoostQ, t.hiBoostFreq};
}

Pultec::~Pultec()
{
    emitDestroyed();
}

unsigned Pultec::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

void Pultec::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** buffers, bool&)
{
    // Returns before the mark is looked at, so a call without buffers leaves the rebuild pending.
    if (buffers == nullptr)
        return;
    State& s = static_cast<State&>(state);
    if (s.recompute)
        s.update();
    const StateSpace& m = s.model;
    const std::array<double, 25>& a = m.a;
    // Input 1 is the source voltage; the port current (input 0) is always zero.
    const double b[5] = {m.b[1], m.b[3], m.b[5], m.b[7], m.b[9]};
    // Output 0 is the one heard: row 0 of C, and for D row 0, column 1, which is m.d[1]. Row 1 of
    // both is not used here.
    const double c[5] = {m.c[0], m.c[1], m.c[2], m.c[3], m.c[4]};
    const double d = m.d[1];
    // Only the channels prepared for: a wider bus passes its further channels unchanged.
    const std::size_t count = std::min<std::size_t>(s.channels.size(), getChannelCount());
    for (std::size_t ch = 0; ch < count; ++ch)
    {
        // Worked on as a local copy and written back after the last frame, for the next block to
        // continue from.
        std::array<double, 5> x = s.channels[ch].x;
        float* io = buffers[ch];
        for (unsigned i = 0; i < frames; ++i)
        {
            const double u = static_cast<double>(io[i]);
            // Uses x from before this sample's step, together with the direct path d.
            const double y = c[0] * x[0] + c[1] * x[1] + c[2] * x[2] + c[3] * x[3] + c[4] * x[4] + d * u;
            std::array<double, 5> next;
            for (std::size_t r = 0; r < 5; ++r)
                next[r] = a[5 * r] * x[0] + a[5 * r + 1] * x[1] + a[5 * r + 2] * x[2] + a[5 * r + 3] * x[3] +
                          a[5 * r + 4] * x[4] + b[r] * u;
            // Every row has to read the old x, so the new values gather in next and replace it in
            // one go.
            x = next;
            io[i] = static_cast<float>(y);
        }
        s.channels[ch].x = x;
        // Applied to the finished samples, so the gain never enters the stored quantities.
        vecScale(frames, io, makeUpGain);
    }
}

} // namespace zeq
