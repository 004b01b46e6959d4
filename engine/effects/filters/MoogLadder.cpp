/*
 * Runs a four-stage saturating ladder at a multiple of the sample rate, with a choice of three
 * ways to advance it by one step. process raises the rate of one channel into a scratch buffer,
 * has solve filter it in place and brings it back down, either by repeating and averaging samples
 * or through the state's resampling filters. MoogLadderState keeps the stage voltages and those
 * filters per channel, and all of them are sized by prepare. Parameters that affect the
 * precomputed coefficient raise dirty, while the reference voltage is followed separately by
 * comparing it with the one last applied.
 */
#include "engine/effects/filters/MoogLadder.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/elements/StateRestart.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ParameterTables.h"
#include "engine/parameters/ParameterInfo.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/render/ScratchArena.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

namespace zeq
{

namespace
{

// The ids are 0 until registerMoogLadderTable has filled them, so code outside the registration
// reads them through moogLadderIds.
struct MoogLadderIds
{
    unsigned voltageRef = 0, resonanceTrim = 0, gainCompensation = 0, algorithm = 0, oversampling = 0,
             oversamplingType = 0;
};

MoogLadderIds ids;

String voltageText(const ParameterOwner*, float value)
{
    // Values below 1 are shown as whole millivolts with the fraction cut off, so 0.0125 reads as
    // 12 mV. From 1 upward two decimals are used.
    if (value >= 1.0f)
        return String("%1 V").arg(String::numberFloatC(value, 2, 'f'));
    return String("%1 mV").arg(static_cast<int>(value * 1000.0f));
}

bool parseVoltage(const ParameterOwner*, const String& text, float& value)
{
    // Text holding mV also holds V, so the millivolt case has to be tested first.
    String t = text.trimmed();
    float scale = 1.0f;
    bool unit = false;
    if (t.indexOf("mV", 0, false))
    {
        t = t.replace(String("mV"), String(""), true);
        scale = 0.001f;
        unit = true;
    }
    else if (t.indexOf("V", 0, false))
    {
        t = t.replace(String("V"), String(""), true);
        unit = true;
    }
    bool ok = false;
    const float v = t.trimmed().toFloatC(&ok);
    // The caller's value is left untouched when the text is no number.
    if (!ok)
        return false;
    // Without a unit, 250 becomes 0.25 while 0.5 stays 0.5. With a unit the number is taken
    // literally. The result is not limited to the parameter's range here.
    if (!unit && v > 5.0f)
        scale = 0.001f; // a bare number above 5 is taken as millivolts
    value = v * scale;
    return true;
}

ParameterDescription<float> plainFloat(const char* name, const char* displayName, float defaultValue, float minimum,
                                       float maximum, ParameterUnit unit)
{
    ParameterDescription<float> d(String(name), defaultValue, ParameterRange<float>{minimum, maximum}, unit);
    d.displayName = String(displayName);
    return d;
}

void registerMoogLadderTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    const ParameterRange<float> volts{0.01f, 1.0f};
    // The mapper is given the same range as the description, so both ends agree; a new range has
    // to reach both.
    ParameterDescription<float> voltage(String("VoltageRef"), 0.1f, volts, NoUnit, 7,
                                        boost::make_shared<LogMapper>(volts, 0.0));
    voltage.displayName = String("Reference Voltage");
    voltage.formatter = &voltageText;
    voltage.parser = &parseVoltage;
    ids.voltageRef = r.registerFloat(voltage);
    ids.resonanceTrim = r.registerFloat(plainFloat("ResonanceTrim", "Resonance Trim", 0.0f, 0.0f, 0.5f, NormalizedPercent));
    ids.gainCompensation =
        r.registerFloat(plainFloat("GainCompensation", "Gain Compensation", 0.0f, 0.0f, 1.0f, NormalizedPercent));
    // The chosen position is stored in State::algorithm and drives the switch in solve, so the
    // order of the names must match the constants there. Position 2, the default, ends in the
    // default branch.
    ids.algorithm = r.registerInt(makeNamedListDescription("Algorithm", 2, {"Exp-FE-Zero", "Exp-FE-Local", "Linear Implicit"}));
    // A value of 3 is possible here, but it is used literally by the Simple type alone; factor and
    // stagesUsed turn it into 4 for the Precise one.
    ids.oversampling = r.registerInt(ParameterDescription<int>(String("Oversampling"), 2, ParameterRange<int>{2, 4}));
    // Position 1 is what factor and process test for to choose the resampling filters.
    ids.oversamplingType = r.registerInt(makeNamedListDescription("OversamplingType", 0, {"Simple", "Precise"}));
}

const MoogLadderIds& moogLadderIds()
{
    // Registration comes first so that the ids are valid even if no MoogLadder has been
    // constructed yet.
    registerParameterTables();
    return ids;
}

using State = MoogLadderState;

constexpr float twoPi = 6.2831855f;
constexpr float inverseVt = 19.230768f; // 1 / 0.052

// tanh(x) / x, the local slope of the saturation.
inline float slope(float x) noexcept
{
    // The limit at 0 is 1, and returning it directly avoids 0 / 0. The slope falls as the level
    // grows: about 0.76 at 1 and 0.48 at 2.
    return x == 0.0f ? 1.0f : std::tanh(x) / x;
}

} // namespace

ZEQ_PARAMETER_TABLE(MoogLadder, &registerMoogLadderTable);

unsigned MoogLadder::voltageRefId()
{
    return moogLadderIds().voltageRef;
}

unsigned MoogLadder::resonanceTrimId()
{
    return moogLadderIds().resonanceTrim;
}

unsigned MoogLadder::gainCompensationId()
{
    return moogLadderIds().gainCompensation;
}

unsigned MoogLadder::algorithmId()
{
    return moogLadderIds().algorithm;
}

unsigned MoogLadder::oversamplingId()
{
    return moogLadderIds().oversampling;
}

unsigned MoogLadder::oversamplingTypeId()
{
    return moogLadderIds().oversamplingType;
}

// ----- state -------------------------------------------------------------------------------------------

MoogLadderState::MoogLadderState(const MoogLadderState& other, ScratchArena* arena) noexcept
    : ProcessingElementState(other), stages(arena), upsamplers(arena), downsamplers(arena),
      frequency(other.frequency), resonance(other.resonance), resonanceTrim(other.resonanceTrim),
      gainCompensation(other.gainCompensation), referenceVoltage(other.referenceVoltage),
      appliedVoltage(other.appliedVoltage), keyTracking(other.keyTracking), algorithm(other.algorithm), oversampling(other.oversampling),
      oversamplingType(other.oversamplingType), note(other.note)
{
}

ElementState* MoogLadderState::clone(ScratchArena& arena) const
{
    // The clone's three vectors start empty, so process handles no channel until prepare has sized
    // them.
    return new (arena) MoogLadderState(*this, &arena);
}

bool MoogLadderState::restartable() const
{
    // restartFrom constructs a plain MoogLadderState over the object, so a derived type must not
    // take that path.
    return typeid(*this) == typeid(MoogLadderState);
}

// The prototype's values copied as a clone copies them, over this state's own records.
// The oversamplers keep their designs for the rate (read-only once made); the rest as prepare
// leaves a clone.
bool MoogLadderState::restartFrom(const ElementState& prototype)
{
    const float rate = getSampleRate();
    const std::size_t channels = getBusChannelCount(0);
    // The kept filters fit just one rate and one channel count. prepare records 0 as the designed
    // rate when it was given no usable one, and that cannot equal the positive rate required here.
    if (!(rate > 0.0f) || designedRate != rate || stages.size() != channels || upsamplers.size() != channels ||
        downsamplers.size() != channels)
        return false;
    MoogLadderState* fresh =
        copyInPlaceKeeping<&MoogLadderState::stages, &MoogLadderState::upsamplers, &MoogLadderState::downsamplers>(
            *this, [&prototype](MoogLadderState* where)
            { return std::construct_at(where, static_cast<const MoogLadderState&>(prototype), nullptr); });
    // The copy constructor does not carry this field over, so it is set again; without it the next
    // restart would be refused although the filters are still valid.
    fresh->designedRate = rate;
    // The kept filters still hold audio from their former use, which is cleared here along with
    // the stages.
    fresh->reset();
    fresh->dirty = true;
    fresh->updateCoefficient();
    return true;
}

void MoogLadderState::prepare(float sampleRate, int blockSize)
{
    ProcessingElementState::prepare(sampleRate, blockSize);
    const unsigned channels = getBusChannelCount(0);
    stages.resize(channels);
    upsamplers.resize(channels);
    downsamplers.resize(channels);
    // The design divides by the rate, hence the guard. The filters are made whatever the
    // oversampling type, so a later switch to Precise needs no new prepare.
    if (sampleRate > 0.0f)
        for (std::size_t c = 0; c < channels; ++c)
        {
            // The first argument is a frequency relative to the base rate: 20000 Hz at 48000 Hz
            // gives about 0.4167.
            upsamplers[c].design(20000.0 / sampleRate, 78.0);
            downsamplers[c].design(20000.0 / sampleRate, 78.0);
        }
    designedRate = sampleRate > 0.0f ? sampleRate : 0.0f;
    reset();
    dirty = true;
    updateCoefficient();
}

void MoogLadderState::reset()
{
    // One count serves both vectors because prepare sizes them alike.
    for (std::size_t c = 0; c < upsamplers.size(); ++c)
    {
        upsamplers[c].reset();
        downsamplers[c].reset();
    }
    stages.fill(Stages{});
    // With the stages at zero there is nothing to rescale, so the current voltage counts as
    // applied and process does not see a change.
    appliedVoltage = referenceVoltage;
}

int MoogLadderState::stagesUsed() const noexcept
{
    // The parameter range holds 2 to 4; a value set past it uses the nearest end.
    const int o = std::clamp<int>(oversampling, 2, 4);
    // This is the number of doublings: 1 for a setting of 2, and 2 for both 3 and 4.
    return o <= 2 ? 1 : 2;
}

int MoogLadderState::factor() const noexcept
{
    // The filters work by doubling, so a setting of 3 runs at 4 times the rate here. In the Simple
    // type a setting of 3 really means 3.
    if (oversamplingType == 1)
        return 1 << stagesUsed();
    return std::clamp<int>(oversampling, 2, 4);
}

void MoogLadderState::updateCoefficient() noexcept
{
    dirty = false;
    const float rate = std::trunc(getSampleRate() * static_cast<float>(factor()));
    // This is the share of the remaining distance a one-pole covers in one step. For 1000 Hz at
    // 48000 Hz and factor 2, the rate is 96000 and g is about 0.0634. ExpFeZero is the branch of
    // solve that uses it. Without a positive rate it is 0, which stops the stages from moving.
    g = rate > 0.0f ? 1.0f - std::exp(-twoPi * frequency / rate) : 0.0f;
}

// ----- solvers -----------------------------------------------------------------------------------------

void MoogLadder::solve(State& st, State::Stages& s, float* x, std::uint32_t n, float rate) noexcept
{
    // The trim raises the feedback by up to half: resonance 1 gives k = 4 at trim 0 and k = 6 at
    // trim 0.5.
    const float k = 4.0f * st.resonance * (1.0f + st.resonanceTrim);
    // With gain compensation at 0, A is 1 and the input level does not depend on resonance. At
    // full compensation and resonance 1 it is 5.
    const float A = 4.0f * st.resonance * st.gainCompensation + 1.0f;
    const float V = st.referenceVoltage;
    // This undoes the scaling of the input. With V = 0.1 the input is multiplied by about 1.923
    // and the output by 0.52, so quiet signals keep their level while V sets how far they drive
    // the saturation.
    const float outScale = 0.052f / V;
    // The last factor is 1/12, so with full tracking twelve notes above 60 double the frequency.
    // The rate passed in is the oversampled one.
    const float fk = std::exp2((st.note - 60.0f) * st.keyTracking * 0.083333336f) * st.frequency / rate;
    const float w = fk * twoPi;
    float s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    switch (st.algorithm)
    {
    case State::ExpFeZero:
    {
        const float g = st.g;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const float h = V * x[i] * (A * inverseVt) - k * s3;
            const float t0 = std::tanh(s0), t1 = std::tanh(s1), t2 = std::tanh(s2), t3 = std::tanh(s3);
            // The output is written after x[i] has been read for h, and it comes from the voltage
            // before this step, so it lags by one oversampled sample.
            x[i] = t3 * outScale;
            // Each stage moves by the fraction g towards the saturated value of the stage before
            // it. The four tanh values were taken beforehand, so no stage sees a neighbour that
            // has already moved.
            s0 += (std::tanh(h) - t0) * g;
            s1 += (t0 - t1) * g;
            s2 += (t1 - t2) * g;
            s3 += (t2 - t3) * g;
        }
        break;
    }
    case State::ExpFeLocal:
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const float h = V * x[i] * (A * inverseVt) - k * s3;
            const float t0 = std::tanh(s0), t1 = std::tanh(s1), t2 = std::tanh(s2), t3 = std::tanh(s3);
            x[i] = t3 * outScale;
            // Here the step size follows the level of each stage. The term -expm1(-y) equals 1 -
            // exp(-y) but stays accurate for small y. With w = 0.1 it is about 0.095 near a
            // voltage of 0 and about 0.047 at 2, so a saturated stage moves more slowly.
            const float n0 = s0 - std::expm1(-w * slope(s0)) * (std::tanh(h) - s0);
            const float n1 = s1 - std::expm1(-w * slope(s1)) * (t0 - s1);
            const float n2 = s2 - std::expm1(-w * slope(s2)) * (t1 - s2);
            const float n3 = s3 - std::expm1(-w * slope(s3)) * (t2 - s3);
            s0 = n0, s1 = n1, s2 = n2, s3 = n3;
        }
        break;
    // Linear Implicit is handled here, together with any value that matches neither case above.
    default:
    {
        const float halfW = w * 0.5f;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            // A cancels out of this product, so in this branch the gain compensation does not
            // drive the saturation; it acts on the output further down.
            const float o = ((V / A) * x[i]) * A * inverseVt;
            const float D = o - k * s3;
            // The slopes are taken from the voltages before the step and then held fixed. That
            // makes the step linear in the new voltages, so it can be solved directly without
            // iteration.
            const float u0 = slope(s0) * halfW, u1 = slope(s1) * halfW, u2 = slope(s2) * halfW;
            const float t3 = slope(s3);
            const float u3 = t3 * halfW;
            const float uG = slope(D) * halfW;
            const float H0 = 1.0f / (u0 + 1.0f), H1 = 1.0f / (u1 + 1.0f), H2 = 1.0f / (u2 + 1.0f),
                        H3 = 1.0f / (u3 + 1.0f);
            // The values I, K, M and N are the new stage voltages as they would be if the feedback
            // held just the old s3. The share of the new s3 is still missing and is added below.
            const float I = H0 * ((1.0f - u0) * s0 - uG * k * s3 + uG * o);
            const float K = H1 * (u0 * (s0 + I) + (1.0f - u1) * s1);
            const float M = H2 * (u1 * (s1 + K) + (1.0f - u2) * s2);
            const float N = H3 * (u2 * (s2 + M) + (1.0f - u3) * s3);
            const float p1 = H0 * u0 * H1;
            const float p2 = p1 * u1 * H2;
            const float P = p2 * u2 * H3;
            // P is how strongly a change at the first stage reaches the last one within this step.
            // Solving s3 = N - corr * P with corr = uG * k * s3 gives this fraction. With k and
            // the slopes not negative the divisor is at least 1. The other stages are then
            // corrected by their own share of corr.
            const float corr = uG * k * N / (uG * k * P + 1.0f);
            s0 = I - corr * H0;
            s1 = K - corr * p1;
            s2 = M - corr * p2;
            s3 = N - corr * P;
            // The old slope times the new s3 stands in for tanh(s3). The drive uG * o enters once
            // per step while the stages sum old and new values, so with no feedback and small
            // signals they settle at half of o; the factor 2 makes up for that.
            x[i] = (A / V) * 0.052f * 2.0f * t3 * s3;
        }
        break;
    }
    }
    // A non-finite sample would stay in the stages for good.
    if (!(std::isfinite(s0) && std::isfinite(s1) && std::isfinite(s2) && std::isfinite(s3)))
        s0 = s1 = s2 = s3 = 0.0f;
    s = {s0, s1, s2, s3};
}

// ----- element -----------------------------------------------------------------------------------------

MoogLadder::MoogLadder(const String& name) : BasicProcessingElement(String("MoogLadder"), name)
{
    setStates(new State(this), new State(this));
    setDisplayType(String("Ladder"));
    const MoogLadderIds& t = moogLadderIds();
    // The reference voltage has no dirty flag since updateCoefficient does not read it; process
    // notices its change by comparing it with appliedVoltage.
    std::vector<ParameterInfo<float>*> floats{
        bindStateFieldDirty<State, float, &State::frequency, &State::dirty>(*this, filterFreqId()),
        bindStateFieldDirty<State, float, &State::resonance, &State::dirty>(*this, filterQId()),
        bindStateFieldDirty<State, float, &State::keyTracking, &State::dirty>(*this, filterKeyTrackingId()),
        bindStateField<State, float, &State::referenceVoltage>(*this, t.voltageRef),
        bindStateFieldDirty<State, float, &State::resonanceTrim, &State::dirty>(*this, t.resonanceTrim),
        bindStateFieldDirty<State, float, &State::gainCompensation, &State::dirty>(*this, t.gainCompensation)};
    // The algorithm needs no flag either, as solve reads it at every call. The other two change
    // the factor and with it the coefficient.
    std::vector<ParameterInfo<int>*> ints{
        bindStateField<State, std::int32_t, &State::algorithm>(*this, t.algorithm),
        bindStateFieldDirty<State, std::int32_t, &State::oversampling, &State::dirty>(*this, t.oversampling),
        bindStateFieldDirty<State, std::int32_t, &State::oversamplingType, &State::dirty>(*this, t.oversamplingType)};
    registerParameters(String("MoogLadder"), &floats, nullptr, &ints, nullptr);
    // toParameterId looks an index up in this array, so moving an entry changes which parameter
    // that index reaches.
    aliases = {filterFreqId(),       filterQId(),         filterKeyTrackingId(), t.voltageRef,
               t.resonanceTrim,      t.gainCompensation,  t.oversampling,        t.oversamplingType};
}

MoogLadder::~MoogLadder()
{
    emitDestroyed();
}

unsigned MoogLadder::toParameterId(unsigned index) const
{
    return mapGenericAlias(index, aliases);
}

unsigned MoogLadder::getParameterIdByName(const char* name) const
{
    return filterParameterIdByName(BasicProcessingElement::getParameterIdByName(name), name);
}

void MoogLadder::startVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::startVoice(context, event);
    // The note is read by solve at every call, so a new one takes effect in the next block without
    // a coefficient update.
    takeVoiceNote<State>(*this, context, event);
}

void MoogLadder::releaseVoice(RenderContext& context, const EngineEvent& event)
{
    BasicProcessingElement::releaseVoice(context, event);
    takeVoiceNote<State>(*this, context, event);
}

std::int32_t MoogLadder::getTailLength()
{
    return tailOneSecond(getSampleRate());
}

void MoogLadder::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** channels,
                         bool&)
{
    State& s = static_cast<State&>(state);
    if (s.dirty)
        s.updateCoefficient();
    if (channels == nullptr || frames == 0)
        return;
    // The stored voltages grow with the reference voltage and the output divides by it. Going from
    // 0.1 to 0.2 therefore doubles them, which keeps the output from jumping.
    if (s.referenceVoltage != s.appliedVoltage)
    {
        const float ratio = s.referenceVoltage / s.appliedVoltage;
        // An unusable ratio, such as one from an applied voltage of 0, skips the scaling, but the
        // new voltage is still recorded so the test is not repeated in every block.
        if (std::isfinite(ratio) && ratio > 0.0f)
            for (State::Stages& stage : s.stages)
                for (float& v : stage)
                    v *= ratio;
        s.appliedVoltage = s.referenceVoltage;
    }
    const int n = s.factor();
    const bool precise = s.oversamplingType == 1;
    const int stageCount = s.stagesUsed();
    // This must be the same expression as in updateCoefficient, so that all three algorithms work
    // at the same rate.
    const float rate = std::trunc(getSampleRate() * static_cast<float>(n));
    ScratchArena& arena = context.getRenderArena();
    // The mark covers the buffer allocated next and gives it back when the function returns,
    // including the early return.
    ScopedArenaMark mark(arena);
    // One buffer of frames * n samples serves all channels in turn. If it cannot be had, the
    // function returns with the audio unchanged.
    auto* work = static_cast<float*>(arena.allocate(sizeof(float) * frames * static_cast<std::size_t>(n)));
    if (work == nullptr)
        return;
    const std::size_t count = std::min<std::size_t>(s.stages.size(), getChannelCount());
    const std::uint32_t samples = frames * static_cast<std::uint32_t>(n);
    const float average = 1.0f / static_cast<float>(n);
    for (std::size_t c = 0; c < count; ++c)
    {
        float* buffer = channels[c];
        if (precise)
            s.upsamplers[c].upsample(work, buffer, frames, stageCount);
        else
            for (unsigned i = 0; i < frames; ++i)
                std::fill_n(work + static_cast<std::size_t>(i) * n, n, buffer[i]);
        solve(s, s.stages[c], work, samples, rate);
        if (precise)
            s.downsamplers[c].downsample(buffer, work, frames, stageCount);
        else
            for (unsigned i = 0; i < frames; ++i)
            {
                float sum = 0.0f;
                // The n results that came from one input sample are averaged back into one. With n
                // = 2, outputs of 0.2 and 0.4 give 0.3.
                for (int j = 0; j < n; ++j)
                    sum += work[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)];
                buffer[i] = sum * average;
            }
    }
}

} // namespace zeq
