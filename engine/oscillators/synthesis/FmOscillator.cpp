/*
 * Plays FM voices of four sine operators that bend each other's phase along one of a fixed set of
 * routings; the sum of the carriers is the mono output. The parameters are registered into one
 * shared table of ids, and each element's constructor ties those ids to fields of its voice state.
 * Before render can run, trigger has to set the start phases and setPitch the key's step in cycles
 * per sample. render then works from the last operator to the first, so each modulator is ready
 * before the operator it feeds. The topology belongs to the element and not to the voice, so a
 * change reaches sounding voices at their next span.
 */
#include "engine/oscillators/synthesis/FmOscillator.h"

#include "engine/containers/ModulationStream.h"
#include "engine/elements/ParameterTables.h"
#include "engine/oscillators/CentsText.h"
#include "engine/oscillators/OscillatorParameters.h"
#include "engine/elements/StateRestart.h"
#include "engine/oscillators/VoicePitch.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/parameters/StateBindings.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/Vector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <typeinfo>

namespace zeq
{

namespace
{

constexpr unsigned ops = FmOscillator::operatorCount;

// The registered ids, indexed by operator (0 is A, 3 is D). registerFmTable fills them in, and the
// elements, the texts and the setters read them.
struct FmTable
{
    unsigned level[ops] = {};
    unsigned ratio[ops] = {};
    unsigned ratioFine[ops] = {};
    unsigned phase[ops] = {};
    unsigned freq[ops] = {};
    unsigned freqMultiplier[ops] = {};
    unsigned fixedFreq[ops] = {};
    unsigned snapRatio[ops] = {};
    unsigned feedback = 0;
    unsigned topology = 0;
    // Param0 .. Param33: per operator Level, Ratio, RatioFine, SnapRatio, Phase, Freq, FixedFreq,
    // FreqMultiplier; then Feedback and Topology.
    unsigned generic[8 * ops + 2] = {};
};

// constinit rules out an initialiser at run time, which could otherwise run after the registration
// and wipe the ids.
constinit FmTable fmParameters;

// Triggers the registration before handing out the table, so code that asks for an id early does
// not get a 0. The text functions read fmParameters directly, because they are attached to
// descriptions during that registration.
const FmTable& fmTable()
{
    registerParameterTables();
    return fmParameters;
}

// ----- topologies --------------------------------------------------------------------------------------

FmTopology route(std::initializer_list<std::initializer_list<int>> modulators,
                 std::initializer_list<int> carriers)
{
    FmTopology t;
    int op = 0;
    // The place in the outer list is the operator that is modulated, and the inner list names its
    // modulators. {{B}, {C}, {D}, {}} gives operator 0 the modulator 1, operator 1 the modulator
    // 2, operator 2 the modulator 3, and operator 3 none.
    for (const auto& list : modulators)
    {
        for (int m : list)
            t.modulators[op][t.modulatorCount[op]++] = static_cast<std::uint8_t>(m);
        ++op;
    }
    for (int c : carriers)
        t.carriers[t.carrierCount++] = static_cast<std::uint8_t>(c);
    return t;
}

// A modulator must stand later in the alphabet than the operator it feeds, because render runs
// from D down to A and reads finished buffers. The position in this list is the value of the
// Topology parameter, so moving an entry changes what a stored number plays. The parameter's range
// follows the length of the list.
std::vector<FmTopology> buildTopologies()
{
    enum
    {
        A,
        B,
        C,
        D
    };
    return {
        route({{B}, {C}, {D}, {}}, {A}),       // 0: A <- B <- C <- D
        route({{B}, {C, D}, {}, {}}, {A}),     // 1: A <- B <- C + D
        route({{B, D}, {C}, {}, {}}, {A}),     // 2: A <- B + D, B <- C
        route({{B, C}, {D}, {D}, {}}, {A}),    // 3: A <- B + C, both <- D
        route({{C}, {C}, {D}, {}}, {A, B}),    // 4: A and B <- C <- D
        route({{}, {C}, {D}, {}}, {A, B}),     // 5: A beside B <- C <- D
        route({{B, C, D}, {}, {}, {}}, {A}),   // 6: A <- B + C + D
        route({{B}, {}, {D}, {}}, {A, C}),     // 7: two pairs, A <- B and C <- D
        route({{D}, {D}, {D}, {}}, {A, B, C}), // 8: D modulates A, B and C
        route({{}, {}, {D}, {}}, {A, B, C}),   // 9: A, B and C <- D
        route({{}, {}, {}, {}}, {A, B, C, D}), // 10: four plain sines
    };
}

// Brings an index into the table: with eleven routings 12 becomes 10 and -1 becomes 0. Both
// setTopology and render go through it, so the lookup stays within the table.
int heldTopology(int index) noexcept
{
    const int last = static_cast<int>(FmOscillator::topologies().size()) - 1;
    return std::clamp(index, 0, last);
}

// ----- texts -------------------------------------------------------------------------------------------

const Element* elementOf(const ParameterOwner* owner)
{
    // Gives null for a null owner and for one that is not an Element; the callers then fall back
    // to a fixed answer.
    return dynamic_cast<const Element*>(owner);
}

bool snaps(const ParameterOwner* owner, unsigned op)
{
    const Element* e = elementOf(owner);
    return e != nullptr && e->getBoolParameter(fmParameters.snapRatio[op]);
}

int multiplierOf(const ParameterOwner* owner, unsigned op)
{
    const Element* e = elementOf(owner);
    // Without an element the answer is 3, the default of FreqMultiplier, so the texts read as they
    // would for a new element.
    return e != nullptr ? e->getIntParameter(fmParameters.freqMultiplier[op]) : 3;
}

// Snapped ratios are rounded with the same floor(v + 0.5) that render uses, so the text shows the
// ratio that is heard: 2.4 reads as 2 and 2.5 as 3.
String ratioToText(const ParameterOwner* owner, unsigned op, float value)
{
    if (snaps(owner, op))
        return String("x %1").argInt(static_cast<int>(std::floor(static_cast<double>(value) + 0.5)));
    return String("x %1").argFloat(value, 2);
}

// The prefix is optional, so "x 3" and "3" read alike. A text without a number returns false and
// leaves value as it was.
bool textToRatio(const ParameterOwner* owner, unsigned op, const String& text, float& value)
{
    String rest = text;
    if (rest.indexOf("x ").has_value())
        rest = rest.replace(String("x "), String("")).replace(String("X "), String(""));
    bool ok = false;
    float v = rest.trimmed().toFloat(&ok);
    if (!ok)
        return false;
    // Stores the whole number itself while snapping is on: 2.6 typed in becomes 3, and stays 3
    // when snapping is turned off later.
    if (snaps(owner, op))
        v = std::floor(v + 0.5f);
    value = v;
    return true;
}

// The stored value is scaled by a power of ten before it is shown: 0.44 with multiplier 3 is 440
// Hz, and 2 with multiplier 4 is 20 kHz. The number of decimals falls as the value grows, which
// keeps about three digits in view.
String frequencyToText(const ParameterOwner* owner, unsigned op, float value)
{
    const auto f = static_cast<float>(static_cast<double>(value) * std::pow(10.0, multiplierOf(owner, op)));
    if (f < 1.0f)
        return String("%1 Hz").argFloat(f, 3);
    if (f < 10.0f)
        return String("%1 Hz").argFloat(f, 2);
    if (f < 100.0f)
        return String("%1 Hz").argFloat(f, 1);
    if (f < 1000.0f)
        return String("%1 Hz").argFloat(f, 0);
    const float k = f / 1000.0f;
    return String("%1 kHz").argFloat(k, k < 10.0f ? 2 : 1);
}

// The inverse of frequencyToText, under the operator's present multiplier: "1.5 kHz" with
// multiplier 3 gives 1.5 * 1000 / 1000 = 1.5. A number without a unit is taken as Hz.
bool textToFrequency(const ParameterOwner* owner, unsigned op, const String& text, float& value)
{
    String rest = text;
    double scale = 1.0;
    // Has to be tested before "Hz", which is also found inside "kHz" and would leave a stray k
    // that spoils the number.
    if (rest.indexOf("kHz", 0, false).has_value())
    {
        rest = rest.replace(String("kHz"), String(""), true);
        scale = 1000.0;
    }
    else if (rest.indexOf("Hz", 0, false).has_value())
        rest = rest.replace(String("Hz"), String(""), true);
    bool ok = false;
    const double number = rest.trimmed().toDouble(&ok);
    if (!ok)
        return false;
    value = static_cast<float>(number * scale * std::pow(10.0, -multiplierOf(owner, op)));
    return true;
}

// The value is the exponent of ten, so 0 stands for 1 Hz and 4 for 10 kHz. Values outside the list
// give an empty text.
String multiplierToText(int value)
{
    static const char* const texts[] = {"1 Hz", "10 Hz", "100 Hz", "1 kHz", "10 kHz"};
    return String(value >= 0 && value <= 4 ? texts[value] : "");
}

// ----- the table ---------------------------------------------------------------------------------------

String named(const char* pattern, unsigned op)
{
    return unitName(pattern, op, UnitNaming::Letter);
}

template <typename D> void nameUnit(D& d, const char* displayPattern, unsigned op)
{
    d.displayName = named(displayPattern, op);
}

// Registers one kind of parameter for all the operators before going on to the next kind, and
// keeps the returned ids in the table. The generic list at the end is ordered the other way,
// operator by operator.
void registerFmTable()
{
    const std::size_t routings = FmOscillator::topologies().size();
    ParameterRegistry& registry = ParameterRegistry::instance();
    FmTable& t = fmParameters;

    for (unsigned k = 0; k < ops; ++k)
    {
        ParameterDescription<float> level(named("Level%1", k), 1.0f, ParameterRange<float>{0.0f, 20.0f});
        nameUnit(level, "Level %1", k);
        makeMultiplicative(level, true);
        t.level[k] = registry.registerFloat(level);
    }
    for (unsigned k = 0; k < ops; ++k)
    {
        ParameterDescription<float> ratio(named("Ratio%1", k), 1.0f, ParameterRange<float>{1.0f, 40.0f});
        nameUnit(ratio, "Ratio %1", k);
        // The operator is captured by value, because the formatter and the parser are called long
        // after this loop has ended.
        ratio.formatter = [k](const ParameterOwner* o, float v)
        {
            return ratioToText(o, k, v);
        };
        ratio.parser = [k](const ParameterOwner* o, const String& s, float& v)
        {
            return textToRatio(o, k, s, v);
        };
        t.ratio[k] = registry.registerFloat(ratio);
    }
    for (unsigned k = 0; k < ops; ++k)
    {
        ParameterDescription<float> fine(named("RatioFine%1", k), 0.0f,
                                         ParameterRange<float>{-1200.0f, 1200.0f}, Cents);
        nameUnit(fine, "Ratio Fine %1", k);
        fine.formatter = &centsToText;
        t.ratioFine[k] = registry.registerFloat(fine);
    }
    for (unsigned k = 0; k < ops; ++k)
    {
        ParameterDescription<float> phase(named("Phase%1", k), 0.0f, ParameterRange<float>{0.0f, 1.0f});
        nameUnit(phase, "Phase %1", k);
        t.phase[k] = registry.registerFloat(phase);
    }
    for (unsigned k = 0; k < ops; ++k)
    {
        // Freq holds only the leading figure and FreqMultiplier the power of ten. The defaults 0.1
        // and 3 give 100 Hz, and the highest pair, 2 and 4, gives 20 kHz.
        const ParameterRange<float> range{0.0f, 2.0f};
        ParameterDescription<float> freq(named("Freq%1", k), 0.1f, range, NoUnit, 7,
                                         boost::shared_ptr<ParameterMapper>(new LogMapper(range, 0.001)));
        nameUnit(freq, "Freq %1", k);
        freq.formatter = [k](const ParameterOwner* o, float v)
        {
            return frequencyToText(o, k, v);
        };
        freq.parser = [k](const ParameterOwner* o, const String& s, float& v)
        {
            return textToFrequency(o, k, s, v);
        };
        t.freq[k] = registry.registerFloat(freq);
    }
    for (unsigned k = 0; k < ops; ++k)
    {
        ParameterDescription<int> multiplier(named("FreqMultiplier%1", k), 3, ParameterRange<int>{0, 4});
        nameUnit(multiplier, "Freq Mult %1", k);
        multiplier.formatter = [](const ParameterOwner*, int v)
        {
            return multiplierToText(v);
        };
        addDescriptionFlags(multiplier, Immediate);
        t.freqMultiplier[k] = registry.registerInt(multiplier);
    }
    for (unsigned k = 0; k < ops; ++k)
    {
        ParameterDescription<bool> fixed(named("FixedFreq%1", k), false);
        nameUnit(fixed, "Fixed Freq %1", k);
        t.fixedFreq[k] = registry.registerBool(fixed);
    }
    for (unsigned k = 0; k < ops; ++k)
    {
        ParameterDescription<bool> snap(named("SnapRatio%1", k), false);
        nameUnit(snap, "Snap Ratio %1", k);
        addDescriptionFlags(snap, Immediate);
        t.snapRatio[k] = registry.registerBool(snap);
    }
    ParameterDescription<float> feedback(String("Feedback"), 0.0f, ParameterRange<float>{0.0f, 1.0f},
                                         NormalizedPercent);
    makeMultiplicative(feedback, false);
    t.feedback = registry.registerFloat(feedback);
    ParameterDescription<int> topology(String("Topology"), 0,
                                       ParameterRange<int>{0, static_cast<int>(routings) - 1}, NoUnit, 0,
                                       false, true);
    t.topology = registry.registerInt(topology);

    // The order here is what Param0 to Param33 mean, so it must not change: Param0 is Level of A,
    // Param8 is Level of B, Param32 is Feedback and Param33 is Topology.
    unsigned g = 0;
    for (unsigned k = 0; k < ops; ++k)
        for (unsigned id : {t.level[k], t.ratio[k], t.ratioFine[k], t.snapRatio[k], t.phase[k], t.freq[k],
                            t.fixedFreq[k], t.freqMultiplier[k]})
            t.generic[g++] = id;
    t.generic[g++] = t.feedback;
    t.generic[g++] = t.topology;
}

// ----- rendering ---------------------------------------------------------------------------------------

template <bool hasInput, bool hasFeedback>
void renderOperator(FmOperator& op, const float* input, float* out, unsigned frames) noexcept
{
    // Runs one operator over a span. The phase counts cycles and scale turns it into radians,
    // while the input and the feedback are added as radians, so a modulator that swings between -1
    // and 1 shifts the phase by up to one radian each way. The two template flags take the unused
    // terms out of the loop.
    double phase = op.phase;
    double last = op.lastOutput;
    const double scale = op.phaseScale;
    const double step = op.increment;
    const double weight = op.feedback;
    for (unsigned i = 0; i < frames; ++i)
    {
        double x = phase * scale;
        if constexpr (hasInput)
            x = static_cast<double>(input[i]) + x;
        if constexpr (hasFeedback)
            x += weight * last;
        const double y = std::sin(x);
        if constexpr (hasFeedback)
            last = y;
        out[i] = static_cast<float>(y);
        // Advances after the sine, so the first sample of a note sits exactly on its start phase.
        // The phase is not wrapped but runs on as a double for the length of the note.
        phase += step;
    }
    // The next span goes on from these two values, which keeps the sine and its feedback unbroken
    // across span borders.
    op.phase = phase;
    op.lastOutput = last;
}

// Picks the loop once per span. A null input means that nothing modulates this operator, and a
// feedback of 0 takes the loop that leaves lastOutput alone.
void renderOperator(FmOperator& op, const float* input, float* out, unsigned frames) noexcept
{
    const bool feedback = op.feedback > 0.0;
    if (input != nullptr)
        feedback ? renderOperator<true, true>(op, input, out, frames)
                 : renderOperator<true, false>(op, input, out, frames);
    else
        feedback ? renderOperator<false, true>(op, input, out, frames)
                 : renderOperator<false, false>(op, input, out, frames);
}

} // namespace

ZEQ_PARAMETER_TABLE(FmOscillator, &registerFmTable);

// The table is built on the first call and never changes after that. Constructing an element
// already calls this, so render finds the table ready and does not allocate it.
const std::vector<FmTopology>& FmOscillator::topologies()
{
    static const std::vector<FmTopology> table = buildTopologies();
    return table;
}

// Here and in the other accessors that take an operator, an op past the last one gives 0 instead
// of reading beyond the array.
unsigned FmOscillator::levelId(unsigned op)
{
    return op < ops ? fmTable().level[op] : 0;
}
unsigned FmOscillator::ratioId(unsigned op)
{
    return op < ops ? fmTable().ratio[op] : 0;
}
unsigned FmOscillator::ratioFineId(unsigned op)
{
    return op < ops ? fmTable().ratioFine[op] : 0;
}
unsigned FmOscillator::phaseId(unsigned op)
{
    return op < ops ? fmTable().phase[op] : 0;
}
unsigned FmOscillator::freqId(unsigned op)
{
    return op < ops ? fmTable().freq[op] : 0;
}
unsigned FmOscillator::freqMultiplierId(unsigned op)
{
    return op < ops ? fmTable().freqMultiplier[op] : 0;
}
unsigned FmOscillator::fixedFreqId(unsigned op)
{
    return op < ops ? fmTable().fixedFreq[op] : 0;
}
unsigned FmOscillator::snapRatioId(unsigned op)
{
    return op < ops ? fmTable().snapRatio[op] : 0;
}
unsigned FmOscillator::feedbackId()
{
    return fmTable().feedback;
}
unsigned FmOscillator::topologyId()
{
    return fmTable().topology;
}

// ----- the voice state ---------------------------------------------------------------------------------

ElementState* FmOscillatorState::clone(ScratchArena& arena) const
{
    return new (arena) FmOscillatorState(*this);
}

// True only for exactly this class: restartFrom casts to it without a check, and a derived state
// could hold more than that copy covers.
bool FmOscillatorState::restartable() const
{
    return typeid(*this) == typeid(FmOscillatorState);
}

bool FmOscillatorState::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, static_cast<const FmOscillatorState&>(prototype));
}

// Nothing to do: the state holds no sample rate, as setPitch and render take it from the element
// when they work out the increments.
void FmOscillatorState::prepare(float, int) {}

void FmOscillatorState::trigger(RenderContext&)
{
    const auto* owner = static_cast<const FmOscillator*>(element);
    // Elements of version 0 turn one cycle of phase into pi radians instead of two pi, so the same
    // increment sounds an octave lower. A state without an element gets the full scale.
    const bool halfScale = owner != nullptr && owner->getVersion() == 0;
    for (unsigned k = 0; k < ops; ++k)
    {
        operators[k].phaseScale = halfScale ? 3.141592653589793 : 6.283185307179586;
        // The Phase parameter is read at the note start only. At the full scale 0.25 starts the
        // operator at the top of its sine.
        operators[k].phase = static_cast<double>(phase[k]);
        // Clears the feedback memory, so a note does not depend on what the copied state played
        // last.
        operators[k].lastOutput = 0.0;
    }
}

// ----- the element -------------------------------------------------------------------------------------

namespace
{

using S = FmOscillatorState;

// The setters of SnapRatio and FreqMultiplier change how Ratio and Freq of the same operator
// read: a change of the element's own values (the prototype, which editors and hosts read)
// tells the editors to refresh those texts. Voice copies written by modulation tell nobody.
void setSnapRatio(void* c, ElementState& s, unsigned op, bool on)
{
    auto& state = static_cast<S&>(s);
    const std::uint8_t value = on ? 1 : 0;
    // Compared before the store, so that writing the same value again sends no message.
    const bool changed = state.snapRatio[op] != value;
    state.snapRatio[op] = value;
    auto* owner = static_cast<FmOscillator*>(c);
    if (changed && &s == owner->getPrototypeState())
        owner->emitParameterChanged(fmParameters.ratio[op]);
}

void setFreqMultiplier(void* c, ElementState& s, unsigned op, int multiplier)
{
    auto& state = static_cast<S&>(s);
    // Compared as in setSnapRatio; the message names Freq, whose text depends on this value, and
    // not the multiplier itself.
    const bool changed = state.freqMultiplier[op] != multiplier;
    state.freqMultiplier[op] = multiplier;
    auto* owner = static_cast<FmOscillator*>(c);
    if (changed && &s == owner->getPrototypeState())
        owner->emitParameterChanged(fmParameters.freq[op]);
}

// Binds a parameter whose getter and setter need the element as well as the state. The element
// travels as the untyped first argument, and the setters cast it straight back to FmOscillator, so
// it has to be passed as exactly that type. The operator index set below reaches them as op.
template <typename V, auto getter, auto setter>
ParameterInfo<V>* bindWithElement(FmOscillator& owner, unsigned id, unsigned op)
{
    auto* info = new ParameterInfo<V>(owner, id, ParameterGetter<V>(&owner, getter),
                                      ParameterSetter<V>(&owner, setter));
    info->setIndices(1, static_cast<std::uint16_t>(op));
    return info;
}

bool getSnapRatio(void*, const ElementState& s, unsigned op)
{
    return static_cast<const S&>(s).snapRatio[op] != 0;
}

int getFreqMultiplier(void*, const ElementState& s, unsigned op)
{
    return static_cast<const S&>(s).freqMultiplier[op];
}

// Feedback belongs to operator D alone, which has no modulator in any of the routings. The value
// lives in the operator itself as a double, so render uses it without a copying step.
float getFeedback(void*, const ElementState& s)
{
    return static_cast<float>(static_cast<const S&>(s).operators[3].feedback);
}

void setFeedback(void*, ElementState& s, float v)
{
    static_cast<S&>(s).operators[3].feedback = static_cast<double>(v);
}

// Reads the element and ignores the owner it is given, since the topology is not part of any voice
// state.
int getTopologyOf(void* c, const ParameterOwner&)
{
    return static_cast<FmOscillator*>(c)->getTopology();
}

void setTopologyOf(void* c, int v)
{
    static_cast<FmOscillator*>(c)->setTopology(v);
}

} // namespace

FmOscillator::FmOscillator()
    : Oscillator(String("FmOscillator"), String(""), new FmOscillatorState(nullptr),
                 new FmOscillatorState(nullptr))
{
    // Goes through fmTable so that the ids exist before the first binding uses them.
    const FmTable& t = fmTable();
    std::vector<ParameterInfo<float>*> floats;
    std::vector<ParameterInfo<int>*> ints;
    std::vector<ParameterInfo<bool>*> bools;
    for (unsigned k = 0; k < ops; ++k)
    {
        // Kept in a member as well, because render needs it to find the modulation of the level.
        levelInfo[k] = bindStateUnit<float, &S::level>(*this, t.level[k], k);
        floats.push_back(levelInfo[k]);
        floats.push_back(bindStateUnit<float, &S::ratio>(*this, t.ratio[k], k));
        floats.push_back(bindStateUnit<float, &S::ratioFine>(*this, t.ratioFine[k], k));
        floats.push_back(bindStateUnit<float, &S::phase>(*this, t.phase[k], k));
        floats.push_back(bindStateUnit<float, &S::freq>(*this, t.freq[k], k));
        ints.push_back(
            bindWithElement<int, &getFreqMultiplier, &setFreqMultiplier>(*this, t.freqMultiplier[k], k));
        bools.push_back(bindStateUnit<bool, &S::fixedFreq>(*this, t.fixedFreq[k], k));
        bools.push_back(bindWithElement<bool, &getSnapRatio, &setSnapRatio>(*this, t.snapRatio[k], k));
    }
    // No element is passed along here, as both functions work on the state alone.
    floats.push_back(new ParameterInfo<float>(*this, t.feedback,
                                              ParameterGetter<float>(nullptr, &getFeedback),
                                              ParameterSetter<float>(nullptr, &setFeedback)));
    ints.push_back(new ParameterInfo<int>(*this, t.topology, ParameterGetter<int>(this, &getTopologyOf),
                                          ParameterSetter<int>(this, &setTopologyOf)));
    registerParameters(String("FmOscillator"), &floats, &bools, &ints, nullptr);
    setDisplayType(String("FM"));
    // A new element plays topology 7, while the description's default (a reset, a document
    // without the attribute) is 0.
    setTopology(newElementTopology);
}

FmOscillator::~FmOscillator()
{
    // Sent from this destructor, while the members of this class still exist for whoever listens.
    emitDestroyed();
}

unsigned FmOscillator::toParameterId(unsigned id) const
{
    return mapGenericParameter(id, fmTable().generic);
}

// The index is clamped before it is stored. Relaxed order is enough, because the number stands
// alone and no other data has to become visible with it.
void FmOscillator::setTopology(int index) noexcept
{
    topology.store(heldTopology(index), std::memory_order_relaxed);
}

void FmOscillator::writeAttributes(tinyxml2::XMLElement& node, int& out)
{
    // Set before the base call, so that it works with this element's version, and again after it,
    // so that the caller gets that version whatever the call left in out.
    out = getVersion();
    Oscillator::writeAttributes(node, out);
    out = getVersion();
}

bool FmOscillator::readAttributes(tinyxml2::XMLElement& node, int given)
{
    // The version changes only after a successful read. A given 0 is kept as 0, which makes
    // trigger choose the half phase scale.
    const bool ok = Oscillator::readAttributes(node, given);
    // A document read as a legacy file (-1) plays the full phase scale, as a new element does;
    // it is kept as version 1 so that saving and reading it back keeps its pitch.
    if (ok)
        version.store(given < 0 ? currentVersion : given, std::memory_order_relaxed);
    return ok;
}

unsigned FmOscillator::getNumChannels()
{
    return 1;
}

// Leaves the step of an operator with ratio 1, in cycles per sample: 440 Hz at 44100 Hz is about
// 0.00998 before tuning. Operators with a fixed frequency do not use it, so neither key nor tuning
// moves them.
void FmOscillator::setPitch(OscillatorState& base, RenderContext& context, float pitch)
{
    auto& state = static_cast<FmOscillatorState&>(base);
    const float frequency = keyFrequency(voiceKey(*this, state, pitch));
    state.baseIncrement = tuningFactor(context) * frequency / preparedSampleRate(*this);
}

unsigned FmOscillator::render(RenderContext& context, OscillatorState& base, unsigned frames, float** outputs)
{
    if (frames == 0)
        return 0;
    auto& state = static_cast<FmOscillatorState&>(base);
    // All the buffers below come from this arena and are given back when the mark goes out of
    // scope.
    ScratchArena& arena = context.getRenderArena();
    ScopedArenaMark mark(arena);
    const auto take = [&arena, frames]
    {
        return static_cast<float*>(arena.allocate(sizeof(float) * frames));
    };
    float* sum = take();
    // Looked up once per span, so a change of topology during the span cannot mix two routings.
    const FmTopology& routing = topologies()[static_cast<std::size_t>(heldTopology(getTopology()))];
    const double rate = static_cast<double>(preparedSampleRate(*this));

    float* out[ops] = {};
    // Runs from D down to A, because the buffers of an operator's modulators must be finished
    // before it reads them.
    for (int k = static_cast<int>(ops) - 1; k >= 0; --k)
    {
        FmOperator& op = state.operators[k];
        if (state.fixedFreq[k] != 0)
        {
            // With freq 0.1 and multiplier 3 this is 100 Hz, or about 0.00227 cycles per sample at
            // 44100 Hz.
            const double increment =
                static_cast<double>(state.freq[k]) * std::pow(10.0, state.freqMultiplier[k]) / rate;
            // Rounded through float, the precision that the ratio branch below works in.
            op.increment = static_cast<double>(static_cast<float>(increment));
        }
        else
        {
            float ratio = state.ratio[k];
            // Rounds halves up, as the text does: a ratio of 2.5 plays as 3. The stored ratio is
            // kept, so turning snapping off brings 2.5 back.
            if (state.snapRatio[k] != 0)
                ratio = static_cast<float>(static_cast<int>(std::floor(static_cast<double>(ratio) + 0.5)));
            // 0.00083333335 is 1 / 1200, which turns cents into octaves: 1200 cents double the
            // step and -1200 halve it.
            const float fine = std::exp2(state.ratioFine[k] * 0.00083333335f);
            op.increment = static_cast<double>(ratio * fine * state.baseIncrement);
        }

        out[k] = take();
        const float* input = nullptr;
        const unsigned count = routing.modulatorCount[k];
        // A single modulator is read in place. Several are added up in sum and not in one of their
        // own buffers, because a buffer may be read again: in topology 3 D feeds both C and B. One
        // sum buffer serves all the operators, as each is done with it before the next begins.
        if (count == 1)
            input = out[routing.modulators[k][0]];
        else if (count > 1)
        {
            vecCopy(frames, out[routing.modulators[k][0]], sum);
            for (unsigned m = 1; m < count; ++m)
                vecAdd(frames, out[routing.modulators[k][m]], sum);
            input = sum;
        }
        renderOperator(op, input, out[k], frames);

        // The level is applied to the finished buffer, so it sets the loudness of a carrier and
        // the depth in radians of a modulator. The feedback inside renderOperator uses the sine
        // before this scaling, so the level does not alter it.
        const MixValue level = modulationStream(levelInfo[k], context, state.level[k], state.renderOffset);
        if (level.isConstant())
            vecScale(frames, out[k], level.value);
        else
            vecMultiply(frames, level.perFrame, out[k]);
    }

    // The first carrier is copied, which overwrites the old content of the output, and the others
    // are added. Every routing has at least one carrier. The sum is not divided, so four carriers
    // at level 1 can reach 4.
    vecCopy(frames, out[routing.carriers[0]], outputs[0]);
    for (unsigned c = 1; c < routing.carrierCount; ++c)
        vecAdd(frames, out[routing.carriers[c]], outputs[0]);
    return frames;
}

} // namespace zeq
