/*
 * Registers five float parameters, binds them to fields of State, and runs the clipping circuit on
 * the audio. The constructor ties ids from the parameter table to the state's fields, so parameter
 * changes land where process reads them. For each block process condenses the fields into one
 * Circuit, then takes the channels in turn through solve, the DC blocker and the output gain, all
 * in place. Records and blockers hold the signal's history between blocks; prepare sets the
 * blockers' coefficient for the sample rate and must come before audio.
 */
#include "engine/effects/drive/DiodeClipper.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/elements/StateRestart.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

struct DiodeClipperIds
{
    unsigned drive = 0, tone = 0, highPass = 0, asymmetry = 0, outputGain = 0;
};

DiodeClipperIds ids;

// A negative logOffset, the default, leaves the mapper null. Zero already counts as an offset and
// attaches a LogMapper: Tone uses it with its minimum of 100, while HighPass passes 1.
ParameterDescription<float> describe(const char* name, float defaultValue, float minimum, float maximum,
                                     ParameterUnit unit, int displayOption, double logOffset = -1.0)
{
    const ParameterRange<float> range{minimum, maximum};
    boost::shared_ptr<ParameterMapper> mapper;
    if (logOffset >= 0.0)
        mapper = boost::make_shared<LogMapper>(range, logOffset);
    return ParameterDescription<float>(String(name), defaultValue, range, unit, displayOption, mapper);
}

void registerDiodeClipperTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ids.drive = r.registerFloat(describe("Drive", 0.0f, 0.0f, 30.0f, Decibels, 0));
    ids.tone = r.registerFloat(describe("Tone", 20000.0f, 100.0f, 20000.0f, Hertz, 7, 0.0));
    ids.highPass = r.registerFloat(describe("HighPass", 1.0f, 1.0f, 20000.0f, Hertz, 7, 1.0));
    ids.asymmetry = r.registerFloat(describe("Asymmetry", 0.0f, 0.0f, 1.0f, NormalizedPercent, 0));
    ids.outputGain = r.registerFloat(describe("OutputGain", 0.0f, -40.0f, 10.0f, Decibels, 0));
}

// The ids are zeros until the table function has filled them, so registration is requested before
// they are read. This happens on every lookup, so a repeated request has to be harmless.
const DiodeClipperIds& diodeClipperIds()
{
    registerParameterTables();
    return ids;
}

using State = DiodeClipper::State;

constexpr double twoPi = 6.283185307179586;
constexpr double saturationCurrent = 5.5462e-6;
// Scales the node voltage inside the diode exponentials: 0.0453 V more multiplies the exponential
// by e, so 0.6 V gives about exp(13.2).
constexpr double inverseThermal = 1.0 / 0.0453;

} // namespace

ZEQ_PARAMETER_TABLE(DiodeClipper, &registerDiodeClipperTable);

unsigned DiodeClipper::driveId()
{
    return diodeClipperIds().drive;
}

unsigned DiodeClipper::toneId()
{
    return diodeClipperIds().tone;
}

unsigned DiodeClipper::highPassId()
{
    return diodeClipperIds().highPass;
}

unsigned DiodeClipper::asymmetryId()
{
    return diodeClipperIds().asymmetry;
}

unsigned DiodeClipper::outputGainId()
{
    return diodeClipperIds().outputGain;
}

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other) noexcept
    : ProcessingElementState(other), tone(other.tone), highPass(other.highPass), drive(other.drive),
      asymmetry(other.asymmetry), outputGain(other.outputGain)
{
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this);
}

bool State::restartable() const
{
    // An exact type match: a class derived from State answers false, since restartFrom handles the
    // state as a plain State.
    return typeid(*this) == typeid(State);
}

bool State::restartFrom(const ElementState& prototype)
{
    return restartAsCopy(*this, prototype);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    // The 1 Hz corner as a fraction of the sample rate. A rate of 0 gets coefficient 0 instead of
    // a division by zero.
    const float coefficient = sampleRate > 0.0f ? onePoleCoefficient(1.0f / sampleRate) : 0.0f;
    for (OnePoleFilter& blocker : blockers)
        blocker.setCoefficient(coefficient);
    reset();
}

// Clears the signal history but leaves the five settings and the blockers' coefficients alone, so
// no new prepare is needed afterwards.
void State::reset()
{
    records.fill(DiodeClipper::Record{});
    for (OnePoleFilter& blocker : blockers)
        blocker.setState(0.0f);
}

// ----- circuit -----------------------------------------------------------------------------------------

DiodeClipper::Circuit DiodeClipper::circuitFor(const State& s, float sampleRate) noexcept
{
    Circuit c;
    // With no sample rate dt is 0, so a and b are 0 too, the diode term vanishes in solve and the
    // node simply holds its voltage.
    const double dt = sampleRate > 0.0f ? 1.0 / static_cast<double>(sampleRate) : 0.0;
    // At 48 kHz a Tone of 20000 Hz gives a = 2.618. The implicit step in solve copes with values
    // above 1.
    c.a = static_cast<double>(s.tone) * twoPi * dt;
    c.b = static_cast<double>(s.highPass) * twoPi * dt;
    c.gain = std::pow(10.0, static_cast<double>(s.drive) * 0.05);
    c.alpha = std::pow(10.0, static_cast<double>(s.asymmetry));
    return c;
}

// Substituting the capacitor's backward-Euler equation into the node's leaves one equation with
// the new node voltage as its only unknown. Newton's method looks for its root F = 0, sample by
// sample.
int DiodeClipper::solve(const Circuit& c, Record& record, float* buffer, std::uint32_t n) noexcept
{
    const double a = c.a, b = c.b, alpha = c.alpha, gain = c.gain;
    const double S = 1.0 + a + b;
    const double r = a * saturationCurrent;
    const double K = inverseThermal;
    const double scale = (1.0 + b) * r / S;
    double h = record.h, l = record.l;
    int most = 0;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        // A non-finite sample would poison the records for good: it is taken as silence.
        const double x = std::isfinite(buffer[i]) ? static_cast<double>(buffer[i]) : 0.0;
        // The factors 4.5 and 2/9 cancel for small signals, leaving just the drive gain, while the
        // output stays within +-4.5. At gain 1 an input of 1.0 becomes 0.984.
        const double m = 4.5 * std::tanh(x * gain * (2.0 / 9.0));
        const double A = a * (m - h) + (1.0 + b) * l;
        // The previous sample's voltage is the first guess; neighbouring samples are usually
        // close, which keeps the rounds few.
        double lNew = l, hNew = h;
        int rounds = 0;
        while (rounds < maxNewtonRounds)
        {
            ++rounds;
            const double up = std::exp(K * lNew);
            const double down = std::exp(-alpha * K * lNew);
            const double F = lNew + scale * (up - down) - A / S;
            // The derivative of F. Its diode terms are never negative, so D is at least 1 and the
            // division below cannot hit zero.
            const double D = 1.0 + scale * K * (up + alpha * down);
            // Limits on the step and on the voltage keep the exponentials finite: at 1.5 V and
            // alpha 10 the exponent is about 331, well within a double.
            const double d = std::clamp(-F / D, -0.5, 0.5);
            lNew = std::clamp(lNew + d, -1.5, 1.5);
            // Recomputed from the updated node voltage in the same round, so both voltages belong
            // to the same solution when the loop ends.
            hNew = (h + b * (m - lNew)) / (1.0 + b);
            if (std::fabs(d) < 0.001)
                break;
        }
        most = std::max(most, rounds);
        h = hNew;
        l = lNew;
        buffer[i] = static_cast<float>(lNew);
    }
    record.h = h;
    record.l = l;
    return most;
}

// ----- element -----------------------------------------------------------------------------------------

DiodeClipper::DiodeClipper(const String& name) : BasicProcessingElement(String("DiodeClipper"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Diode Clipper"));
    const DiodeClipperIds& t = diodeClipperIds();
    std::vector<ParameterInfo<float>*> floats{bindStateField<State, float, &State::drive>(*this, t.drive),
                                              bindStateField<State, float, &State::tone>(*this, t.tone),
                                              bindStateField<State, float, &State::highPass>(*this, t.highPass),
                                              bindStateField<State, float, &State::asymmetry>(*this, t.asymmetry),
                                              bindStateField<State, float, &State::outputGain>(*this, t.outputGain)};
    registerParameters(String("DiodeClipper"), &floats, nullptr, nullptr, nullptr);
    // The position in this list decides which parameter an alias index yields, so reordering it
    // would repoint existing indices.
    aliases = {t.drive, t.tone, t.highPass, t.asymmetry, t.outputGain};
}

DiodeClipper::~DiodeClipper()
{
    emitDestroyed();
}

unsigned DiodeClipper::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t DiodeClipper::getTailLength()
{
    return 0;
}

void DiodeClipper::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    if (frames == 0 || channels == nullptr)
        return;
    State& s = static_cast<State&>(state);
    const Circuit circuit = circuitFor(s, getSampleRate());
    const float gain = static_cast<float>(std::pow(10.0, static_cast<double>(s.outputGain) * 0.05));
    // Records and blockers are fixed arrays of 12, so the cap keeps the index inside them on a
    // wider bus.
    const std::uint32_t count = std::min<std::uint32_t>(s.getBusChannelCount(0), maxChannels);
    for (std::uint32_t c = 0; c < count; ++c)
    {
        solve(circuit, s.records[c], channels[c], frames);
        // Unequal diodes clip the two half-waves differently and shift the mean; the blocker takes
        // that offset out before the gain.
        s.blockers[c].processHighPass(channels[c], frames);
        vecScale(frames, channels[c], gain);
    }
}

} // namespace zeq
