/*
 * Simulates a diode clipper circuit sample by sample, with one ClipperStage per channel holding
 * two voltages that carry over between samples. Edits to the drive, the two frequencies or the
 * asymmetry only mark the state dirty; the next process call turns them into component values for
 * every stage. Each block is then scaled by the input voltage, run through the circuit and scaled
 * back by a compensation and the output gain. The stages need a sample period from start before
 * they can run, which prepare, reset and a restart provide.
 */
#include "engine/effects/drive/TSDrive.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/drive/VoltageText.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace zeq
{

namespace
{

// Positions in tsIds, so the order must match the registration order in registerTSDriveTable.
enum Index : std::size_t
{
    Drive,
    InputVoltage,
    OutputGain,
    LowFreq,
    HighFreq,
    Asymmetry
};

std::array<unsigned, 6> tsIds{};

// The mapper gets the same bounds as the range, and both must be above zero for a logarithmic
// scale.
ParameterDescription<float> logDescription(const char* name, const char* display, float value, float lo, float hi,
                                           ParameterUnit unit)
{
    ParameterDescription<float> d(String(name), value, {lo, hi}, unit, 7,
                                  boost::make_shared<LogMapper>(ParameterRange<float>{lo, hi}, 0.0));
    d.displayName = String(display);
    return d;
}

void registerTSDriveTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> voltage = logDescription("InputVoltage", "Input Voltage", 0.2f, 0.1f, 2.0f, NoUnit);
    useVoltageText(voltage);
    tsIds = {
        r.registerFloat(ParameterDescription<float>(String("Drive"), 0.0f, {0.0f, 1.0f}, NormalizedPercent)),
        r.registerFloat(voltage),
        r.registerFloat(logDescription("OutputGain", "Output Gain", 1.0f, 0.1f, 10.0f, Gain)),
        r.registerFloat(logDescription("LowFreq", "Low Freq.", 720.484131f, 100.0f, 2000.0f, Hertz)),
        r.registerFloat(logDescription("HighFreq", "High Freq.", 61189.9062f, 10000.0f, 100000.0f, Hertz)),
        r.registerFloat(ParameterDescription<float>(String("Asymmetry"), 0.0f, {0.0f, 1.0f}, NormalizedPercent)),
    };
}

using State = TSDrive::State;
using Stage = TSDrive::ClipperStage;

} // namespace

ZEQ_PARAMETER_TABLE(TSDrive, &registerTSDriveTable);

const std::array<unsigned, 6>& TSDrive::ids()
{
    registerParameterTables();
    return tsIds;
}

// ----- circuit -----------------------------------------------------------------------------------------

double Stage::driveResistance() const noexcept
{
    // Interpolates geometrically: drive 0 gives Rmin, 1 gives Rmax and 0.5 the geometric mean of
    // the two.
    return Rmin * std::pow(Rmax / Rmin, drive);
}

// These ratios depend on the period, the drive and both capacitances, so whatever changes one of
// them has to call this before the next sample.
void Stage::updateSteps() noexcept
{
    const double Rd = driveResistance();
    k1 = T / (Rd * Cfb);
    k2 = T / (Rg * Cg);
    k3 = T / (Rg * Cfb);
    k4 = T / Cfb;
}

// Clears both voltages but leaves the components alone, so a stage can be restarted without
// another update.
void Stage::start(double period) noexcept
{
    T = period;
    vFb = 0.0;
    vC = 0.0;
    updateSteps();
}

void Stage::update(float driveValue, float lowFreq, float highFreq, float asymmetry) noexcept
{
    kPos = 1.0;
    // Dividing by kNeg scales the voltage seen by the negative side: an asymmetry of 1 gives 0.5,
    // so that diode sees twice the voltage and conducts earlier. At 0 both sides match.
    kNeg = 1.0 / (1.0 + static_cast<double>(asymmetry));
    // Both capacitances vary inversely with their frequency, which therefore must not be zero. The
    // default values give about 5.1e-11 here and 4.7e-8 for Cg.
    Cfb = 3.1206851586646144e-6 / static_cast<double>(highFreq);
    Cg = 3.3862753849339433e-5 / static_cast<double>(lowFreq);
    drive = driveValue;
    updateSteps();
}

// From u upwards a straight line replaces the exponential, so a large voltage in a Newton step
// cannot overflow exp.
double Stage::current(double v) const noexcept
{
    return v < u ? Is * (std::exp(v / nVt) - 1.0) : Iu + (v - u) * slope;
}

// The derivative of current, branch by branch. The two must change together, or the Newton steps
// in processSample lose their fast convergence.
double Stage::slopeAt(double v) const noexcept
{
    return v < u ? (Is / nVt) * std::exp(v / nVt) : slope;
}

// Advances the circuit by one sample with the implicit midpoint rule: each rate of change is taken
// at the old voltage plus half its step. The step of vC has a closed form, while the step D of vFb
// depends on the diode currents and is found by Newton iteration.
double Stage::processSample(double x) noexcept
{
    const double g1 = 1.0 / (1.0 + k1 * 0.5);
    const double a2 = k2 / (1.0 + k2 * 0.5);
    const double gk = g1 * k4;
    // Solves dvC = k2 * (x - vC - dvC / 2). With k2 = 0.5, x = 1 and vC = 0 this gives 0.4, and
    // 0.5 * (1 - 0.2) is 0.4 again.
    const double dvC = (x - vC) * a2;
    // The part of the step that does not depend on the diodes; without any diode current D would
    // equal r.
    const double r = (-(vFb * k1) - (x - vC - dvC * 0.5) * k3) * g1;
    double D = 0.0;
    int n = 0;
    // With no iterations allowed the loop is skipped, D stays 0 and the sample counts as
    // converged.
    bool converged = maxIterations <= 0;
    while (n < maxIterations)
    {
        const double vm = vFb + D * 0.5;
        const double vp = vm / kPos;
        const double vn = -(vm / kNeg);
        // The residual of the step equation divided by its negated derivative. The 0.5 comes from
        // the midpoint, where only half of D reaches the diode voltages.
        const double h = ((current(vn) - current(vp)) * gk + r - D) /
                         (1.0 + 0.5 * gk * (slopeAt(vp) / kPos + slopeAt(vn) / kNeg));
        D += h;
        ++n;
        if (std::fabs(h) < tolerance)
        {
            converged = true;
            break;
        }
    }
    lastIterations = n;
    lastConverged = converged;
    // The output uses the midpoint voltage, so it has to be taken before vFb advances by the full
    // step. If the iteration ran out, the last D is used all the same.
    const double y = x - (vFb + D * 0.5);
    vFb += D;
    vC += dvC;
    return y;
}

void Stage::process(float* buffer, std::uint32_t frames) noexcept
{
    for (std::uint32_t i = 0; i < frames; ++i)
        buffer[i] = static_cast<float>(processSample(static_cast<double>(buffer[i])));
}

bool Stage::isFinite() const noexcept
{
    return std::isfinite(vFb) && std::isfinite(vC);
}

// ----- state -------------------------------------------------------------------------------------------

State::State(const State& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), drive(other.drive), inputVoltage(other.inputVoltage),
      outputGain(other.outputGain), lowFreq(other.lowFreq), highFreq(other.highFreq), asymmetry(other.asymmetry),
      stages(arena)
{
    // Only the number of stages is taken over; their voltages and components are not copied.
    stages.resize(other.stages.size());
}

ElementState* State::clone(ScratchArena& arena) const
{
    return new (arena) State(*this, &arena);
}

void State::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    stages.resize(getBusChannelCount(0));
    const double rate = getSampleRate();
    // A period of 0 makes all step ratios zero, so a stage without a valid rate passes its input
    // through unchanged.
    for (Stage& s : stages)
        s.start(rate > 0.0 ? 1.0 / rate : 0.0);
    dirty = true;
}

bool State::restartable() const
{
    return typeid(*this) == typeid(State);
}

// A copy prepared, its stages new ones started, within the stages there are.
bool State::restartFrom(const ElementState& prototype)
{
    const auto& from = static_cast<const State&>(prototype);
    const std::size_t n = getBusChannelCount(0);
    // Checked before anything is written, so a refused restart leaves the state as it was.
    if (stages.size() < n)
        return false;
    restartValuesFrom(from);
    drive = from.drive;
    inputVoltage = from.inputVoltage;
    outputGain = from.outputGain;
    lowFreq = from.lowFreq;
    highFreq = from.highFreq;
    asymmetry = from.asymmetry;
    stages.resize(n);
    const double rate = getSampleRate();
    for (Stage& s : stages)
    {
        s = Stage{};
        s.start(rate > 0.0 ? 1.0 / rate : 0.0);
    }
    // The fresh stages have lost the components derived from the parameters, so the next process
    // call must run update on them.
    dirty = true;
    return true;
}

void State::reset()
{
    if (stages.size() != getBusChannelCount(0))
        stages.resize(getBusChannelCount(0));
    const double rate = getSampleRate();
    for (Stage& s : stages)
        s.start(rate > 0.0 ? 1.0 / rate : 0.0);
}

// ----- element -----------------------------------------------------------------------------------------

TSDrive::TSDrive(const String& name) : BasicProcessingElement(String("TSDrive"), name)
{
    setStates(new State(this), new State(this));
    const std::array<unsigned, 6>& t = ids();
    // The input voltage and the output gain are bound without the dirty flag because process reads
    // them directly for each block.
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::drive, &State::dirty>(*this, t[Drive]),
        bindStateField<State, float, &State::inputVoltage>(*this, t[InputVoltage]),
        bindStateField<State, float, &State::outputGain>(*this, t[OutputGain]),
        bindStateFieldDirty<State, float, &State::lowFreq, &State::dirty>(*this, t[LowFreq]),
        bindStateFieldDirty<State, float, &State::highFreq, &State::dirty>(*this, t[HighFreq]),
        bindStateFieldDirty<State, float, &State::asymmetry, &State::dirty>(*this, t[Asymmetry]),
    };
    registerParameters(String("TSDrive"), &floats, nullptr, nullptr, nullptr);
    setDisplayType(String("TS Overdrive"));
    // The generic order differs from that of tsIds: index 0 is the input voltage here but the
    // drive there.
    aliases = {t[InputVoltage], t[Drive], t[Asymmetry], t[LowFreq], t[HighFreq], t[OutputGain]};
}

TSDrive::~TSDrive()
{
    emitDestroyed();
}

// Takes off 3 dB for each doubling of the input voltage above 0.25 and nothing below it. At 2.0,
// three doublings give -9 dB, a factor of about 0.355; at 0.1 the minimum holds the factor at 1.
float TSDrive::levelCompensation(float inputVoltage) noexcept
{
    const float octaves = std::log2(4.0f * inputVoltage);
    const float exponent = 0.05f * std::min(-3.0f * octaves, 0.0f);
    return static_cast<float>(std::pow(10.0, static_cast<double>(exponent)));
}

unsigned TSDrive::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

std::int32_t TSDrive::getTailLength()
{
    return tailThousandthOfSecond(getSampleRate());
}

// The silence flag is ignored, so the stages keep running and their voltages go on settling during
// silent input.
void TSDrive::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** channels, bool&)
{
    auto& s = static_cast<State&>(state);
    // Handled before the check for null channels, so an edit still reaches the stages in a call
    // that carries no audio.
    if (s.dirty)
    {
        s.dirty = false;
        for (Stage& stage : s.stages)
            stage.update(s.drive, s.lowFreq, s.highFreq, s.asymmetry);
    }
    if (channels == nullptr)
        return;
    const float comp = levelCompensation(s.inputVoltage);
    const float out = comp * s.outputGain;
    const auto n = std::min<std::size_t>(getChannelCount(), s.stages.size());
    for (std::size_t c = 0; c < n; ++c)
    {
        Stage& stage = s.stages[c];
        vecScale(frames, channels[c], s.inputVoltage);
        stage.process(channels[c], frames);
        vecScale(frames, channels[c], out);
        // One non-finite sample would hold the circuit there for good: start it again as prepare
        // does, keeping the components of the current values.
        if (!stage.isFinite())
            stage.start(stage.T);
    }
}

} // namespace zeq
