/*
 * Adds the sound of a worn record to a signal, in place. Vinyl converts its sample tables to the
 * current rate in prepare and shares them read-only with its states; a VinylState holds what
 * changes while sounding: filters, loop phases, scratch marks, the dust wait and a random
 * generator. Parameters reach the state through setters that also refresh derived gains, filters
 * and draws. Before a rate is known, setters leave the filters alone, and prepare builds them from
 * the stored values. process hands each block to render, which runs wear, events, noise loops, era
 * filters and the mono sum in that order.
 */
#include "engine/effects/lofi/Vinyl.h"

#include "engine/dsp/filters/Cookbook.h"
#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/platform/Random.h"
#include "utils/render/ArenaShared.h"
#include "utils/render/ScratchArena.h"
#include "utils/vector/DspMath.h"
#include "utils/vector/Vector.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

struct VinylIds
{
    unsigned mechanical = 0, wear = 0, electrical = 0, dustGain = 0, dustAmount = 0, scratchGain = 0,
             scratchAmount = 0, year = 0, rpm = 0, mono = 0;
};

VinylIds ids;

ParameterDescription<float> described(const char* name, const char* displayName, float defaultValue, float minimum,
                                      float maximum, ParameterUnit unit)
{
    // Decibel, percent and list values all end up as plain floats or ints in the state; the range
    // given here is what the later mappings count on. A null displayName leaves the description's
    // own display name in place.
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{minimum, maximum}, unit);
    if (displayName != nullptr)
        d.displayName = String(displayName);
    return d;
}

void registerVinylTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    // The minimum of each gain is also the floor passed to gainAbove for that gain (-30, or -60
    // for scratches), so the lowest setting, which is the default too, gives exact silence.
    // Changing one without the other would leave a faint noise at the bottom or mute part of the
    // range.
    ids.mechanical = r.registerFloat(described("MechanicalNoiseGain", "Mechanical Noise Gain", -30.0f, -30.0f, 20.0f, Decibels));
    ids.wear = r.registerFloat(described("Wear", nullptr, 0.0f, 0.0f, 100.0f, Percent));
    ids.electrical = r.registerFloat(described("ElectricalNoiseGain", "Electrical Noise Gain", -30.0f, -30.0f, 20.0f, Decibels));
    ids.dustGain = r.registerFloat(described("DustGain", "Dust Gain", -30.0f, -30.0f, 20.0f, Decibels));
    ids.dustAmount = r.registerFloat(described("DustAmount", "Dust Amount", 0.0f, 0.0f, 100.0f, Percent));
    ids.scratchGain = r.registerFloat(described("ScratchGain", "Scratch Gain", -60.0f, -60.0f, 40.0f, Decibels));
    ids.scratchAmount = r.registerFloat(described("ScratchAmount", "Scratch Amount", 0.0f, 0.0f, 100.0f, Percent));
    // The parameter's value is the position in this list, not the year: 5 stands for "2000" and
    // picks eraRows[5]. The names must stay in the order of eraRows.
    ids.year = r.registerInt(makeNamedListDescription("Year", 5, {"1930", "1950", "1960", "1970", "1980", "2000"}));
    // Positions again: 0, 1 and 2 index the speeds in framesPerRevolutionFor.
    ParameterDescription<int> rpm = makeNamedListDescription("RPMType", 0, {"33", "45", "78"});
    rpm.displayName = String("RPM Type");
    ids.rpm = r.registerInt(rpm);
    ParameterDescription<bool> mono(String("MixToMono"), false);
    mono.displayName = String("Mix To Mono");
    ids.mono = r.registerBool(mono);
}

const VinylIds& vinylIds()
{
    // The ids are zero until registerVinylTable has run, so the tables are requested before any id
    // is handed out.
    registerParameterTables();
    return ids;
}

// The wear rows: low-pass and high-pass corners and the five points of the compression curve.
struct WearRow
{
    double lowPass;
    double highPass;
    // Points of a piecewise linear curve from input level x to output level y. x must rise
    // strictly, because wearCurve divides by the distance between neighbours.
    float x[5];
    float y[5];
};

// One row per wear index from 0 to 10. Row 0 has a straight curve, which is why render can skip
// the curve at index 0. Higher rows narrow the band and flatten the curve earlier: in the last row
// a level of 0.136 or of 0.9 comes out as 0.121.
constexpr WearRow wearRows[11] = {
    {25000, 0, {0, 0.2f, 0.4f, 0.8f, 1}, {0, 0.2f, 0.4f, 0.8f, 1}},
    {15630, 20, {0, 0.2f, 0.4f, 0.836f, 1}, {0, 0.2f, 0.4f, 0.72f, 0.75f}},
    {13926, 21, {0, 0.2f, 0.4f, 0.864f, 1}, {0, 0.2f, 0.4f, 0.591f, 0.598f}},
    {11370, 23, {0, 0.2f, 0.414f, 0.871f, 1}, {0, 0.2f, 0.371f, 0.47f, 0.47f}},
    {10921, 25, {0, 0.2f, 0.443f, 0.893f, 1}, {0, 0.2f, 0.348f, 0.402f, 0.409f}},
    {9241, 25, {0, 0.2f, 0.471f, 0.907f, 1}, {0, 0.2f, 0.311f, 0.348f, 0.348f}},
    {7963, 30, {0, 0.236f, 0.529f, 0.921f, 1}, {0, 0.197f, 0.288f, 0.311f, 0.311f}},
    {6685, 40, {0, 0.236f, 0.586f, 0.936f, 1}, {0, 0.197f, 0.265f, 0.265f, 0.265f}},
    {5831, 51, {0, 0.279f, 0.6f, 0.921f, 1}, {0, 0.205f, 0.22f, 0.227f, 0.212f}},
    {4981, 71, {0, 0.214f, 0.614f, 0.929f, 1}, {0, 0.182f, 0.182f, 0.182f, 0.182f}},
    {3704, 93, {0, 0.136f, 0.657f, 0.907f, 1}, {0, 0.121f, 0.121f, 0.121f, 0.121f}},
};

// The era rows of "Year": low-pass, high-pass and the Q of both.
struct EraRow
{
    double lowPass;
    double highPass;
    double q;
};

// Indexed by the year parameter, oldest first; the band widens from row to row.
constexpr EraRow eraRows[6] = {
    {3900, 800, 1.7}, {6700, 595, 1.3}, {8270, 352, 1.0}, {12000, 150, 1.0}, {16000, 80, 0.7}, {25000, 0, 0.5},
};

// A gain in dB, or silence at the bottom of its range.
float gainAbove(float db, float floor) noexcept
{
    // The floor itself maps to 0 instead of the small gain its decibel value stands for, and
    // addNoiseLoop takes a shorter path on exactly 0.
    return db > floor ? dbToGain(db) : 0.0f;
}

// r * 2^-15 for one draw r of a 15-bit generator.
float unit(Rand15& random) noexcept
{
    return static_cast<float>(random.next()) * (1.0f / 32768.0f);
}

std::shared_ptr<IIRFilter> passThroughFilter(int blockSize, ScratchArena* arena)
{
    auto f = makeSharedIn<IIRFilter>(arena, 2u, nullptr, 1u, arena);
    // At least one frame of room, even when the block size is not known yet and comes in as 0.
    f->resize(static_cast<std::uint32_t>(std::max(blockSize, 1)));
    return f;
}

void load(IIRFilter& filter, const BiquadTaps& t)
{
    // Numerator first, then denominator, with a0 included.
    const double taps[6] = {t.b0, t.b1, t.b2, t.a0, t.a1, t.a2};
    filter.setTaps(taps, false);
}

using State = VinylState;

template <typename T, T State::*Field, void (State::*Setter)(T)>
void setThrough(void*, ElementState& state, ParameterArg<T> value)
{
    (static_cast<State&>(state).*Setter)(value);
}

// Reads go straight to the field, while writes pass through the setter, so a value that has
// something derived from it (a gain, filter taps, a drawn wait) cannot be changed without that
// being updated.
template <typename T, T State::*Field, void (State::*Setter)(T)>
ParameterInfo<T>* bindThrough(Element& element, unsigned id)
{
    return new ParameterInfo<T>(element, id, ParameterGetter<T>(&element, &statefields::get<State, T, Field>),
                                ParameterSetter<T>(&element, &setThrough<T, Field, Setter>));
}

// The flag is stored as an integer, not a bool, so bindThrough, which needs one type for field and
// parameter, does not fit; this pair converts instead.
bool getMono(void*, const ElementState& state)
{
    return static_cast<const State&>(state).mixToMono != 0;
}

void setMono(void*, ElementState& state, ParameterArg<bool> on)
{
    static_cast<State&>(state).setMixToMono(on);
}

} // namespace

ZEQ_PARAMETER_TABLE(Vinyl, &registerVinylTable);

unsigned Vinyl::mechanicalNoiseGainId() { return vinylIds().mechanical; }
unsigned Vinyl::wearId() { return vinylIds().wear; }
unsigned Vinyl::electricalNoiseGainId() { return vinylIds().electrical; }
unsigned Vinyl::dustGainId() { return vinylIds().dustGain; }
unsigned Vinyl::dustAmountId() { return vinylIds().dustAmount; }
unsigned Vinyl::scratchGainId() { return vinylIds().scratchGain; }
unsigned Vinyl::scratchAmountId() { return vinylIds().scratchAmount; }
unsigned Vinyl::yearId() { return vinylIds().year; }
unsigned Vinyl::rpmTypeId() { return vinylIds().rpm; }
unsigned Vinyl::mixToMonoId() { return vinylIds().mono; }

// ----- state -------------------------------------------------------------------------------------------

VinylState::VinylState(Element* owner) : ProcessingElementState(owner)
{
    // Brings the gains in line with the default decibel values, so they agree even before prepare
    // runs.
    mechanicalGain = gainAbove(mechanicalNoiseGainDb, -30.0f);
    electricalGain = gainAbove(electricalNoiseGainDb, -30.0f);
    dustGain = gainAbove(dustGainDb, -30.0f);
    scratchGain = gainAbove(scratchGainDb, -60.0f);
}

ElementState* VinylState::clone(ScratchArena& arena) const
{
    // The member copy would keep the source's arena pointer. It is replaced by the arena the copy
    // lives in, since prepare binds its lists and filters to that pointer.
    auto* copy = new (arena) VinylState(*this);
    if (copy != nullptr)
        copy->arena = &arena;
    return copy;
}

bool VinylState::preparedHere() const noexcept
{
    // False until prepare has seen a rate above 0. Setters that need the rate check this and
    // otherwise just store their value, which prepare picks up later.
    return preparedRate > 0.0f;
}

int VinylState::wearIndexFor(float w) noexcept
{
    const float scaled = w / 10.0f;
    // Written as a negated comparison so that NaN also gives 0. Otherwise percent is rounded to
    // the nearest ten: 4 gives 0, 5 gives 1, 25 gives 3, and values past 100 stay at 10.
    if (!(scaled > 0.0f))
        return 0;
    return static_cast<int>(std::min(std::round(scaled), 10.0f));
}

// Maps the magnitude through the row's curve and puts the sign back, so both halves of the wave
// are shaped alike. Example with index 1 and x = -0.9: 0.9 lies between 0.836 and 1, so y = 0.72 +
// 0.064 * 0.03 / 0.164, about 0.732, and the result is -0.732.
float VinylState::wearCurve(int index, float x) noexcept
{
    const WearRow& row = wearRows[std::clamp(index, 0, 10)];
    const float a = std::fabs(x);
    // Starts at the last segment, so a magnitude of 1 or more finds no match and carries on along
    // that segment's slope.
    int k = 4;
    for (int i = 1; i < 5; ++i)
        if (a < row.x[i])
        {
            k = i;
            break;
        }
    const float y = row.y[k - 1] + (a - row.x[k - 1]) * (row.y[k] - row.y[k - 1]) / (row.x[k] - row.x[k - 1]);
    return x >= 0.0f ? y : -y;
}

int VinylState::scratchMarkCountFor(float amount) noexcept
{
    // Ten marks at 100 percent, rounded: 25 percent gives 2.5 and so 3 marks, 4 percent gives
    // none. The result is capped at maxScratchMarks.
    const float n = amount / 100.0f * 10.0f;
    if (!(n > 0.0f))
        return 0;
    return static_cast<int>(std::min(std::round(n), static_cast<float>(maxScratchMarks)));
}

std::uint32_t VinylState::framesPerRevolutionFor(double sampleRate, std::int32_t type) noexcept
{
    const float rpms[3] = {100.0f / 3.0f, 45.0f, 78.0f};
    const double rpm = rpms[std::clamp(type, 0, 2)];
    // At 44100 Hz this gives 79380 frames for type 0, 58800 for type 1 and 33923 for type 2. A
    // rate of 0 gives 0, which makes render return before it takes a remainder by it.
    const double frames = std::round(sampleRate * 60.0 / rpm);
    return frames > 0.0 ? static_cast<std::uint32_t>(frames) : 0u;
}

void VinylState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // Setting the bus prepares the states before the rate is known: nothing is drawn or designed
    // then, so the draws of the real preparation do not depend on how often that happened.
    preparedRate = sampleRate > 0.0f ? sampleRate : 0.0f;
    if (preparedRate > 0.0f)
    {
        // The first draw gets a statement of its own: two calls inside one expression have no
        // fixed order, and the seed would then depend on the compiler.
        const auto high = static_cast<std::uint32_t>(zeq::rand());
        random.seed((high << 15) ^ static_cast<std::uint32_t>(zeq::rand()));
    }
    // The prototype never renders: it holds no filters, so its clones neither copy nor share any.
    const bool renders = element == nullptr || element->getPrototypeState() != this;
    // A prototype gets no channels and an empty work buffer; restartFrom relies on this when it
    // requires the prototype's filter lists to be empty.
    const unsigned channels = renders ? getBusChannelCount(0) : 0;
    bindToArena(wearFilters, arena);
    bindToArena(eraFilters, arena);
    bindToArena(work, arena);
    wearFilters.assign(channels, WearFilters{});
    eraFilters.assign(channels, EraFilters{});
    for (unsigned c = 0; c < channels; ++c)
    {
        for (auto& f : wearFilters[c])
            f = passThroughFilter(blockSize, arena);
        for (auto& f : eraFilters[c])
            f = passThroughFilter(blockSize, arena);
    }
    work.assign(renders ? static_cast<std::size_t>(std::max(blockSize, 1)) : 0u, 0.0f);
    mechanicalGain = gainAbove(mechanicalNoiseGainDb, -30.0f);
    electricalGain = gainAbove(electricalNoiseGainDb, -30.0f);
    dustGain = gainAbove(dustGainDb, -30.0f);
    scratchGain = gainAbove(scratchGainDb, -60.0f);
    // Forced, because the filters have just been created and need their taps even if the wear
    // index is the one already stored.
    updateWearFilters(false);
    updateYearFilters();
    // Must come before the scratch marks are drawn, since their trigger frames are spread over
    // framesPerRevolution.
    updateRevolutionLength();
    drawScratchMarks(false);
    scheduleDust(false);
    // Draws the dust wait and table once more, replacing the pair from the line before. Both draws
    // move the generator on, so restartFrom repeats both.
    reset();
}

bool VinylState::restartable() const
{
    // Compares the exact type: a derived state could have fields that restartFrom does not copy.
    return typeid(*this) == typeid(VinylState);
}

// A copy of the prototype (which holds no filters) prepared, its filters passing through again
// in their places; the draws from the shared sequence are those a prepare at the note makes.
bool VinylState::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const VinylState&>(prototype);
    const float sampleRate = getSampleRate();
    const int blockSize = getBlockSize();
    const unsigned channels = getBusChannelCount(0);
    // True when no filter slot is null, so the loops below can use the pointers without a check.
    const auto fits = [](const auto& lists)
    {
        for (const auto& list : lists)
            for (const auto& f : list)
                if (f == nullptr)
                    return false;
        return true;
    };
    // Rate, channel count and work size must be what prepare would set up now. All tests come
    // before the first write, so a refusal leaves this state as it was.
    if (!(sampleRate > 0.0f) || preparedRate != sampleRate || wearFilters.size() != channels ||
        eraFilters.size() != channels || work.size() != static_cast<std::size_t>(std::max(blockSize, 1)) ||
        !from.wearFilters.empty() || !from.eraFilters.empty() || !fits(wearFilters) || !fits(eraFilters))
        return false;
    restartValuesFrom(from);
    mechanicalNoiseGainDb = from.mechanicalNoiseGainDb;
    wear = from.wear;
    electricalNoiseGainDb = from.electricalNoiseGainDb;
    dustGainDb = from.dustGainDb;
    dustAmount = from.dustAmount;
    scratchGainDb = from.scratchGainDb;
    scratchAmount = from.scratchAmount;
    mixToMono = from.mixToMono;
    year = from.year;
    rpmType = from.rpmType;
    wearIndex = from.wearIndex;
    rotation = from.rotation;
    framesPerRevolution = from.framesPerRevolution;
    mechanicalPhase = from.mechanicalPhase;
    electricalPhase = from.electricalPhase;
    dustCountdown = from.dustCountdown;
    dustActive = from.dustActive;
    dustTable = from.dustTable;
    dustPosition = from.dustPosition;
    scratchMarks = from.scratchMarks;
    random = from.random;
    // The prepare's steps, within the filters and work space there are.
    preparedRate = sampleRate;
    const auto high = static_cast<std::uint32_t>(zeq::rand());
    random.seed((high << 15) ^ static_cast<std::uint32_t>(zeq::rand()));
    for (auto& list : wearFilters)
        for (auto& f : list)
            f->setTaps(nullptr, false);
    for (auto& list : eraFilters)
        for (auto& f : list)
            f->setTaps(nullptr, false);
    std::fill(work.begin(), work.end(), 0.0f);
    mechanicalGain = gainAbove(mechanicalNoiseGainDb, -30.0f);
    electricalGain = gainAbove(electricalNoiseGainDb, -30.0f);
    dustGain = gainAbove(dustGainDb, -30.0f);
    scratchGain = gainAbove(scratchGainDb, -60.0f);
    // The same calls in the same order as in prepare. Each draw advances the generator, so leaving
    // one out or swapping two would give a restarted state other scratches and dust than a freshly
    // prepared one.
    updateWearFilters(false);
    updateYearFilters();
    updateRevolutionLength();
    drawScratchMarks(false);
    scheduleDust(false);
    reset();
    return true;
}

void VinylState::reset()
{
    ProcessingElementState::reset();
    rotation = 0;
    mechanicalPhase = 0;
    electricalPhase = 0;
    // Marks stop playing but keep their table and trigger, so the same scratches come round again
    // after a reset.
    for (ScratchMark& m : scratchMarks)
    {
        m.active = 0;
        m.position = 0;
    }
    // Draws a new wait if there is dust, so a reset moves the random sequence on. Before
    // preparation this does nothing.
    scheduleDust(false);
    if (preparedHere())
    {
        for (auto& list : wearFilters)
            for (auto& f : list)
                f->resetDelayLine();
        for (auto& list : eraFilters)
            for (auto& f : list)
                f->resetDelayLine();
    }
}

void VinylState::setMechanicalNoiseGain(float db)
{
    mechanicalNoiseGainDb = db;
    mechanicalGain = gainAbove(db, -30.0f);
}

void VinylState::setWear(float percent)
{
    wear = percent;
    // No comparison with the old percentage is needed: updateWearFilters compares the index, and a
    // move from 21 to 24 percent stays at index 2 without touching the filters.
    if (preparedHere())
        updateWearFilters(true);
}

void VinylState::setElectricalNoiseGain(float db)
{
    electricalNoiseGainDb = db;
    electricalGain = gainAbove(db, -30.0f);
}

void VinylState::setDustGain(float db)
{
    dustGainDb = db;
    dustGain = gainAbove(db, -30.0f);
}

// The engine hands a state every parameter again at its first block and after changes: the
// setters that draw, redesign or reset act only on a value that differs from the stored one, so
// such a refresh neither restarts a dust wait nor resets the loops.
void VinylState::setDustAmount(float percent)
{
    const bool changed = percent != dustAmount;
    dustAmount = percent;
    // A dust sample already sounding is allowed to finish; a wait still running is drawn again
    // with the new amount.
    if (changed && preparedHere())
        scheduleDust(true);
}

void VinylState::setScratchGain(float db)
{
    scratchGainDb = db;
    scratchGain = gainAbove(db, -60.0f);
}

void VinylState::setScratchAmount(float percent)
{
    scratchAmount = percent;
    // Acts only when the number of marks changes; the test for that is in drawScratchMarks.
    drawScratchMarks(true);
}

void VinylState::setYear(std::int32_t value)
{
    const bool changed = value != year;
    year = value;
    if (changed && preparedHere())
        updateYearFilters();
}

void VinylState::setRpmType(std::int32_t type)
{
    const bool changed = type != rpmType;
    rpmType = type;
    if (changed && preparedHere())
    {
        // The length has to be updated first, then all marks are drawn anew. A trigger at frame
        // 60000 of a 79380-frame revolution would never be reached once a revolution lasts 33923
        // frames.
        updateRevolutionLength();
        drawScratchMarks(false);
    }
}

void VinylState::setMixToMono(bool on)
{
    const std::uint8_t value = on ? 1 : 0;
    const bool changed = value != mixToMono;
    mixToMono = value;
    if (changed)
        reset();
}

void VinylState::updateWearFilters(bool onlyWhenChanged)
{
    if (!preparedHere())
        return;
    const int index = wearIndexFor(wear);
    if (onlyWhenChanged && index == wearIndex)
        return;
    // Stored together with the new taps because render picks the compression curve by it; filters
    // and curve thus change as one.
    wearIndex = index;
    BiquadTaps lowPass, highPass;
    designLowPass(lowPass, preparedRate, wearRows[index].lowPass, 0.5);
    designHighPass(highPass, preparedRate, wearRows[index].highPass, 0.5);
    // Each channel has two low-pass and high-pass pairs with the same taps, one before the
    // compression curve and one after it to limit the harmonics the curve adds. Slots 0 and 1 run
    // first, 2 and 3 last, as render expects.
    for (WearFilters& list : wearFilters)
    {
        load(*list[0], lowPass);
        load(*list[1], highPass);
        load(*list[2], lowPass);
        load(*list[3], highPass);
    }
}

void VinylState::updateYearFilters()
{
    if (!preparedHere())
        return;
    // The unsigned cast turns a negative year into a huge number, so one comparison bounds both
    // ends: -1 and 9 both select row 5.
    const EraRow& row = eraRows[std::min<std::uint32_t>(static_cast<std::uint32_t>(year), 5u)];
    BiquadTaps lowPass, highPass;
    designLowPass(lowPass, preparedRate, row.lowPass, row.q);
    designHighPass(highPass, preparedRate, row.highPass, row.q);
    for (EraFilters& list : eraFilters)
    {
        load(*list[0], lowPass);
        load(*list[1], highPass);
    }
}

void VinylState::updateRevolutionLength()
{
    if (preparedHere())
        framesPerRevolution = framesPerRevolutionFor(preparedRate, rpmType);
}

// Draws the wait before the next dust sample and which sample it will be. dustActive with a
// countdown above 0 means waiting; with a countdown of 0 it means playing.
void VinylState::scheduleDust(bool keepPlaying)
{
    if (!preparedHere())
        return;
    // Without dust, a sample in progress is cut off at once, even with keepPlaying set.
    if (!(dustAmount > 0.0f))
    {
        dustActive = 0;
        dustCountdown = 0;
        return;
    }
    if (keepPlaying && dustActive != 0 && dustCountdown == 0)
        return;
    // The longest wait shrinks from nearly five seconds to none as the amount rises. At 44100 Hz
    // and 50 percent it is 110250 frames, and the draw takes a random part of that; at 100 percent
    // the samples follow each other without a gap.
    const float longest = preparedRate * 5.0f * (1.0f - dustAmount / 100.0f);
    dustCountdown = static_cast<std::int32_t>(std::max(0.0f, std::round(unit(random) * longest)));
    dustActive = 1;
    dustPosition = 0;
    dustTable = random.next() % Vinyl::dustTableCount;
}

// With keepActive, marks now sounding survive a change of count and only the others are replaced;
// without it every mark is drawn again and playing ones stop.
void VinylState::drawScratchMarks(bool keepActive)
{
    const std::size_t n = static_cast<std::size_t>(scratchMarkCountFor(scratchAmount));
    if (keepActive)
    {
        if (scratchMarks.size() == n)
            return;
        // Keeps the playing marks and closes them up at the front, so the resize below fills in
        // fresh ones behind them. If fewer marks are wanted than are playing, the last ones are
        // cut off.
        scratchMarks.erase(std::remove_if(scratchMarks.begin(), scratchMarks.end(),
                                          [](const ScratchMark& m) { return m.active == 0; }),
                           scratchMarks.end());
    }
    // Bounded by the capacity, so the list never has to reallocate here.
    scratchMarks.resize(std::min(n, scratchMarks.capacity()));
    for (ScratchMark& m : scratchMarks)
    {
        if (keepActive && m.active != 0)
            continue;
        m.table = random.next() % Vinyl::scratchTableCount;
        // unit stays below 1, so the trigger lies from 0 to framesPerRevolution - 1, the values
        // rotation can take in render.
        m.trigger = static_cast<std::int32_t>(std::floor(static_cast<float>(framesPerRevolution) * unit(random)));
        m.position = 0;
        m.active = 0;
    }
}

// Adds a stretch of a looped table to one channel through the work buffer and leaves phase where
// the next block goes on.
void VinylState::addNoiseLoop(unsigned frames, const std::vector<float>& array, std::uint32_t& phase,
                              float* channel, float gain)
{
    const std::uint32_t length = static_cast<std::uint32_t>(array.size());
    if (length == 0)
        return;
    // A phase beyond the table would make length - phase wrap round to a huge unsigned number
    // below.
    if (phase >= length)
        phase %= length;
    if (gain == 0.0f || work.empty())
    {
        // Nothing to add: the loop only moves on.
        phase = static_cast<std::uint32_t>((phase + static_cast<std::uint64_t>(frames)) % length);
        return;
    }
    const std::uint32_t room = static_cast<std::uint32_t>(work.size());
    for (unsigned done = 0; done < frames;)
    {
        // A piece ends at the loop's end, the block's end or the work buffer's end, whichever is
        // nearest. With a 1000-sample loop at phase 900, 256 frames and room for 512, the pieces
        // are 100 and then 156 samples, and phase ends at 156.
        const std::uint32_t chunk = std::min({length - phase, frames - done, room});
        vecScaleCopy(chunk, array.data() + phase, work.data(), gain);
        vecAdd(chunk, work.data(), channel + done);
        phase = (phase + chunk) % length;
        done += chunk;
    }
}

void VinylState::render(const Vinyl& tables, unsigned frames, float** channels, unsigned channelCount)
{
    // Limited to the channels that have filters. The early return covers a state or tables not yet
    // prepared, leaves the audio as it is, and guarantees a nonzero divisor for rotation.
    const unsigned n = std::min<unsigned>(channelCount, static_cast<unsigned>(wearFilters.size()));
    if (n == 0 || framesPerRevolution == 0 || tables.mechanical.empty())
        return;

    // 1. Wear: band limit, the compression curve, band limit again.
    for (unsigned c = 0; c < n; ++c)
    {
        float* x = channels[c];
        WearFilters& f = wearFilters[c];
        f[0]->processInPlace(frames, x);
        f[1]->processInPlace(frames, x);
        if (wearIndex != 0)
            for (unsigned j = 0; j < frames; ++j)
                x[j] = wearCurve(wearIndex, x[j]);
        f[2]->processInPlace(frames, x);
        f[3]->processInPlace(frames, x);
    }

    // 2. Events, frame by frame: rotation, scratch marks, dust.
    for (unsigned j = 0; j < frames; ++j)
    {
        // Advances before the triggers are tested, so after a reset the first frame tests 1, and a
        // mark at 0 waits for the end of the revolution.
        rotation = (rotation + 1) % framesPerRevolution;
        bool dropped = false;
        for (ScratchMark& m : scratchMarks)
        {
            // A mark that is still sounding when its trigger comes round starts over from its
            // first sample.
            if (m.trigger == static_cast<std::int32_t>(rotation))
            {
                m.active = 1;
                m.position = 0;
            }
            if (m.active == 0)
                continue;
            const std::vector<float>& left = tables.scratchLeft[static_cast<std::size_t>(m.table)];
            const std::vector<float>& right = tables.scratchRight[static_cast<std::size_t>(m.table)];
            // A scratch replaces the signal instead of adding to it. The flag makes this happen
            // once per frame, so a second mark in the same frame does not erase the first. It
            // happens whatever scratchGain is; dust and noise are added later and stay audible.
            if (!dropped)
            {
                for (unsigned c = 0; c < n; ++c)
                    channels[c][j] = 0.0f;
                dropped = true;
            }
            const std::size_t p = static_cast<std::size_t>(m.position);
            if (p < left.size())
            {
                // With one or two channels, channel 1 gets the right side; with more, every
                // channel gets the left one.
                const bool sides = n <= 2;
                for (unsigned c = 0; c < n; ++c)
                {
                    const float v = (sides && c == 1 && p < right.size()) ? right[p] : left[p];
                    channels[c][j] += v * scratchGain;
                }
            }
            ++m.position;
            if (static_cast<std::size_t>(m.position) >= left.size())
            {
                m.active = 0;
                m.position = 0;
            }
        }
        if (dustActive != 0)
        {
            // The frame that finds the countdown at 0 already plays the first sample, so a wait of
            // 0 starts at once.
            if (dustCountdown != 0)
                --dustCountdown;
            else
            {
                const std::vector<float>& d = tables.dust[static_cast<std::size_t>(dustTable)];
                const std::size_t p = static_cast<std::size_t>(dustPosition);
                if (p < d.size())
                    for (unsigned c = 0; c < n; ++c)
                        channels[c][j] += d[p] * dustGain;
                ++dustPosition;
                if (static_cast<std::size_t>(dustPosition) >= d.size())
                    scheduleDust(false);
            }
        }
    }

    // 3. The noise loops: every channel gets the same stretch of each.
    std::uint32_t mechanicalEnd = mechanicalPhase;
    std::uint32_t electricalEnd = electricalPhase;
    for (unsigned c = 0; c < n; ++c)
    {
        // Each channel starts from the stored phase and advances a copy, which is written back
        // once after the loop. Advancing the stored phase directly would give the second channel
        // the stretch after the first one's.
        mechanicalEnd = mechanicalPhase;
        addNoiseLoop(frames, tables.mechanical, mechanicalEnd, channels[c], mechanicalGain);
        electricalEnd = electricalPhase;
        addNoiseLoop(frames, tables.electrical, electricalEnd, channels[c], electricalGain);
    }
    mechanicalPhase = mechanicalEnd;
    electricalPhase = electricalEnd;

    // 4. The era's filter pair.
    for (unsigned c = 0; c < n; ++c)
    {
        // Run after the events and loops, so scratches, dust and noise are coloured by the era as
        // well as the music, while the wear stage shaped the input alone.
        eraFilters[c][0]->processInPlace(frames, channels[c]);
        eraFilters[c][1]->processInPlace(frames, channels[c]);
    }

    // 5. The mono sum.
    if (mixToMono != 0 && n > 1)
    {
        float* first = channels[0];
        for (unsigned c = 1; c < n; ++c)
            vecAdd(frames, channels[c], first);
        // Dividing by the channel count makes this an average: 0.6 and 0.2 give 0.4 on both
        // channels.
        vecScale(frames, first, 1.0f / static_cast<float>(n));
        for (unsigned c = 1; c < n; ++c)
            vecCopy(frames, first, channels[c]);
    }
}

// ----- element -----------------------------------------------------------------------------------------

Vinyl::Vinyl(const String& name) : BasicProcessingElement(String("Vinyl"), name)
{
    const VinylIds& t = vinylIds();
    setDisplayType(String("ZEQnyl"));
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats{
        bindThrough<float, &State::mechanicalNoiseGainDb, &State::setMechanicalNoiseGain>(*this, t.mechanical),
        bindThrough<float, &State::wear, &State::setWear>(*this, t.wear),
        bindThrough<float, &State::electricalNoiseGainDb, &State::setElectricalNoiseGain>(*this, t.electrical),
        bindThrough<float, &State::dustGainDb, &State::setDustGain>(*this, t.dustGain),
        bindThrough<float, &State::dustAmount, &State::setDustAmount>(*this, t.dustAmount),
        bindThrough<float, &State::scratchGainDb, &State::setScratchGain>(*this, t.scratchGain),
        bindThrough<float, &State::scratchAmount, &State::setScratchAmount>(*this, t.scratchAmount)};
    std::vector<ParameterInfo<bool>*> bools{new ParameterInfo<bool>(
        *this, t.mono, ParameterGetter<bool>(this, &getMono), ParameterSetter<bool>(this, &setMono))};
    std::vector<ParameterInfo<int>*> ints{bindThrough<std::int32_t, &State::year, &State::setYear>(*this, t.year),
                                          bindThrough<std::int32_t, &State::rpmType, &State::setRpmType>(*this, t.rpm)};
    registerParameters(String("Vinyl"), &floats, &bools, &ints, nullptr);
    // The position in this list is the generic index that toParameterId translates, so reordering
    // it would make existing indices address other parameters.
    aliases = {t.mechanical, t.wear, t.electrical, t.dustGain, t.dustAmount,
               t.scratchGain, t.scratchAmount, t.year, t.rpm, t.mono};
}

Vinyl::~Vinyl()
{
    // Called in this destructor, while the object is still a complete Vinyl and no base part has
    // been torn down.
    emitDestroyed();
}

unsigned Vinyl::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

bool Vinyl::readAttributes(tinyxml2::XMLElement& node, int version)
{
    BasicProcessingElement::readAttributes(node, version);
    // Version -1 stores these values under attribute names with a "Vinyl" prefix, read here on top
    // of what the base class has read.
    if (version == -1)
    {
        const VinylIds& t = vinylIds();
        readLegacyFloat(*this, node, "VinylMechNoiseGain", t.mechanical);
        readLegacyFloat(*this, node, "VinylWear", t.wear);
        readLegacyFloat(*this, node, "VinylElecNoiseGain", t.electrical);
        readLegacyFloat(*this, node, "VinylDustGain", t.dustGain);
        readLegacyFloat(*this, node, "VinylDustAmount", t.dustAmount);
        readLegacyFloat(*this, node, "VinylScratchGain", t.scratchGain);
        readLegacyFloat(*this, node, "VinylScratchAmount", t.scratchAmount);
        int value = 0;
        // A missing or non-numeric attribute does not report success, so the parameter then keeps
        // its value.
        if (node.QueryIntAttribute("VinylYear", &value) == tinyxml2::XML_SUCCESS)
            setIntParameter(t.year, value);
        if (node.QueryIntAttribute("VinylRPMType", &value) == tinyxml2::XML_SUCCESS)
            setIntParameter(t.rpm, value);
    }
    return true;
}

void Vinyl::convertTables(float sampleRate)
{
    // Step through the 44100 Hz source per output sample: at 88200 Hz it is 0.5, which gives about
    // twice as many samples.
    const float q = 44100.0f / sampleRate;
    auto convert = [q](const SampleTable& table, std::vector<float>& out)
    {
        // Reserves a few samples beyond the estimated length, then trims to the number actually
        // made, so no padding of zeros remains at the end of a table.
        out.assign(static_cast<std::size_t>(interpolatedLength(static_cast<int>(table.count), q)) + 5, 0.0f);
        const int made = resampleInt16Linear(static_cast<int>(table.count), table.samples, out.data(), q);
        out.resize(static_cast<std::size_t>(std::max(made, 0)));
    };
    for (int i = 0; i < dustTableCount; ++i)
        convert(dustTables[i], dust[static_cast<std::size_t>(i)]);
    convert(electricalTable, electrical);
    for (int i = 0; i < scratchTableCount; ++i)
    {
        const SampleTable& table = scratchTables[i];
        // The count of a scratch table covers both sides, so one side has half as many frames; the
        // converter itself is given the full count.
        const auto frames = static_cast<std::size_t>(interpolatedLength(static_cast<int>(table.count / 2), q)) + 5;
        std::vector<float>& left = scratchLeft[static_cast<std::size_t>(i)];
        std::vector<float>& right = scratchRight[static_cast<std::size_t>(i)];
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        const int made =
            resampleInt16StereoLinear(static_cast<int>(table.count), table.samples, left.data(), right.data(), q);
        left.resize(static_cast<std::size_t>(std::max(made, 0)));
        right.resize(static_cast<std::size_t>(std::max(made, 0)));
    }
    std::vector<float> plain(mechanicalTable.count);
    for (std::uint32_t i = 0; i < mechanicalTable.count; ++i)
        plain[i] = static_cast<float>(mechanicalTable.samples[i]) * (1.0f / 32768.0f);
    // The plain float copy is already at the right rate here and is moved into place; any other
    // rate goes through the buffer resampler instead of the linear one used for the other tables.
    if (sampleRate == 44100.0f)
        mechanical = std::move(plain);
    else
        resampleBuffer(44100, static_cast<int>(sampleRate), static_cast<int>(plain.size()), plain.data(), mechanical);
}

void Vinyl::prepare()
{
    BasicProcessingElement::prepare();
    // Without a rate the tables stay as they are, and render does nothing as long as the
    // mechanical one is empty.
    if (getSampleRate() > 0.0f)
        convertTables(getSampleRate());
}

void Vinyl::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    if (channels == nullptr)
        return;
    // Passes itself as the table source, so states share one converted set. The silence flag is
    // left as it came.
    static_cast<State&>(state).render(*this, frames, channels, getChannelCount());
}

} // namespace zeq
