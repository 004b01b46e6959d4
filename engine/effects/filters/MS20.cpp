/*
 * Simulates a two-capacitor filter stage with a limited resonance feedback, one stage per channel.
 * process redesigns the stages when a value they depend on has changed, splits the input into a
 * low-pass and a high-pass drive by morph, and scales both by the reference voltage. Each sample
 * then goes through processSample, which runs step once per sub-step and divides the reference out
 * again. A stage carries its capacitor voltages, last increments and last inputs from sample to
 * sample, so its samples must be processed in order.
 */
#include "engine/effects/filters/MS20.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"
#include "utils/vector/Vector.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace zeq
{

namespace
{

// Filled by registerMs20Table; the id accessors trigger the registration before they read it.
struct Ids
{
    unsigned trim = 0, reference = 0, morph = 0;
} ids;

// Row i belongs to a trim of i / 10.
constexpr std::array<std::array<double, 2>, 11> trimTable{{
    {2.063635, 1.314278},
    {2.06192, 1.385688},
    {2.061411, 1.463379},
    {2.061943, 1.548671},
    {2.063361, 1.643228},
    {2.065561, 1.749079},
    {2.068483, 1.868755},
    {2.072104, 2.005497},
    {2.076427, 2.163567},
    {2.081486, 2.348711},
    {2.087344, 2.568901},
}};

// Rational approximation of tanh that reaches exactly 1 at s = 3 (3 * 36 / 108). Beyond that it
// keeps growing, roughly as s / 9, so it is no hard bound.
inline double tanhP(double s) noexcept
{
    const double s2 = s * s;
    return s * (27.0 + s2) / (27.0 + 9.0 * s2);
}

// Exact derivative of tanhP, equal to (s2 - 9)^2 / (9 (s2 + 3)^2): 1 at s = 0, 0 at s = 3 and
// never negative. Change the two together, or the Newton solve in step loses its fast convergence.
inline double tanhPSlope(double s) noexcept
{
    const double s2 = s * s;
    return (s2 * s2 - 18.0 * s2 + 81.0) / (9.0 * s2 * s2 + 54.0 * s2 + 81.0);
}

void registerMs20Table()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> trim(String("ResonanceTrim"), 0.5f, ParameterRange<float>{0.0f, 1.0f}, NormalizedPercent);
    trim.displayName = String("Resonance Trim");
    ids.trim = r.registerFloat(trim);
    ids.reference = r.registerFloat(MS20::referenceVoltageDescription());
    ParameterDescription<float> morph(String("Morph"), 0.0f, ParameterRange<float>{0.0f, 1.0f}, NormalizedPercent);
    morph.displayName = String("HP/LP");
    morph.formatter = [](const ParameterOwner*, float v) { return MS20::morphToText(v); };
    ids.morph = r.registerFloat(morph);
}

using State = MS20::State;
using Channel = MS20::Channel;

} // namespace

ZEQ_PARAMETER_TABLE(MS20, &registerMs20Table);

ParameterDescription<float> MS20::referenceVoltageDescription()
{
    const ParameterRange<float> range{0.5f, 5.0f};
    ParameterDescription<float> d(String("ReferenceVoltage"), 1.0f, range, NoUnit, 0,
                                  boost::make_shared<LogMapper>(range, 0.0));
    d.displayName = String("Reference Voltage");
    d.formatter = [](const ParameterOwner*, float v) { return referenceVoltageToText(v); };
    d.parser = [](const ParameterOwner*, const String& text, float& v) { return textToReferenceVoltage(text, v); };
    return d;
}

// ----- stage -------------------------------------------------------------------------------------------

std::array<double, 2> MS20::trimPair(float trim) noexcept
{
    double t = 10.0 * static_cast<double>(trim);
    // Written so that a NaN fails the comparison and lands on row 0, as negative trims do; the
    // cast to int below needs a finite value.
    t = t > 0.0 ? std::min(t, 10.0) : 0.0;
    const int i = std::min(static_cast<int>(std::floor(t)), 10);
    // At a trim of 1 both indices are 10 and the last row is used as it is. A trim of 0.25 gives t
    // = 2.5, so halfway between rows 2 and 3: e of about 2.0617 and f of about 1.5060.
    const int j = std::min(i + 1, 10);
    const double w = t - i;
    return {trimTable[i][0] + w * (trimTable[j][0] - trimTable[i][0]),
            trimTable[i][1] + w * (trimTable[j][1] - trimTable[i][1])};
}

// The increments go too, as they seed the next solve; the coefficients stay.
void Channel::clear() noexcept
{
    x0 = x1 = 0.0;
    d0 = d1 = 0.0;
    p1 = p2 = 0.0;
}

// Leaves the voltages, increments and last inputs alone, so a parameter change carries on from the
// running signal.
void Channel::design(double cutoffHz, double q, double reference, float trim, float sampleRate) noexcept
{
    resonance = q;
    cutoff = cutoffHz;
    referenceVoltage = reference;
    const std::array<double, 2> pair = trimPair(trim);
    e = pair[0];
    f = pair[1];
    // Tied to the factor 2 in F below: g is the step for half a sample, so the two must change
    // together.
    substeps = 2;
    const float F = 2.0f * sampleRate;
    // C cancels out, leaving 2 pi cutoff / F; 1000 Hz at 48 kHz gives about 0.0654.
    g = F > 0.0f ? 2.0 * 3.141592653589793 * cutoff * C / (static_cast<double>(F) * C) : 0.0;
    // The divider passes 10000 / 18200 of the resonance, so 0.5 becomes a k of about 0.275.
    k = Rq * resonance / (Rq + Rp);
}

// Solves for the increments d0 and d1 that make both residuals r0 and r1 zero, starting from the
// previous step's increments, which are usually close. If maxIterations runs out, the latest
// estimate is used.
double Channel::step(double u1, double u2) noexcept
{
    const double in1 = 0.5 * (u1 + p1), in2 = 0.5 * (u2 + p2);
    const double z0 = f * k; // the limiter's inner gain
    appliedSteps = 0;
    for (int n = 0; n < maxIterations; ++n)
    {
        const double m0 = x0 + 0.5 * d0, m1 = x1 + 0.5 * d1;
        const double E = k * (m1 + u2) + e * tanhP(z0 * (m1 + u2));
        const double r0 = d0 - g * (A[0] * m0 + A[1] * m1 + B[0] * E + in1);
        const double r1 = d1 - g * (A[2] * m0 + A[3] * m1 + B[1] * E - in2);
        const double z = 0.5 * k * (1.0 + e * f * tanhPSlope(z0 * (m1 + in2)));
        // Jacobian of the residuals. The halves come from the midpoint, which moves by half an
        // increment; Bj has only its second column set because the feedback E depends on m1 and
        // not on m0.
        const double j00 = I[0] - g * (0.5 * A[0] + z * Bj[0]), j01 = I[1] - g * (0.5 * A[1] + z * Bj[1]);
        const double j10 = I[2] - g * (0.5 * A[2] + z * Bj[2]), j11 = I[3] - g * (0.5 * A[3] + z * Bj[3]);
        const double det = j00 * j11 - j01 * j10;
        // A zero or NaN determinant ends the solve before the division and keeps the increments
        // reached so far.
        if (!(std::abs(det) > 0.0))
            break;
        // Cramer's rule for the 2x2 system, negated to step against the residuals.
        const double delta0 = -(j11 * r0 - j01 * r1) / det;
        const double delta1 = -(j00 * r1 - j10 * r0) / det;
        // A correction this small is dropped, not applied, and so is not counted in appliedSteps.
        if (std::max(std::abs(delta0), std::abs(delta1)) < tolerance)
            break;
        d0 += delta0;
        d1 += delta1;
        ++appliedSteps;
    }
    // Must be read before x1 advances, while x1 + 0.5 * d1 is still the midpoint.
    const double out = in2 + x1 + 0.5 * d1;
    x0 += d0;
    x1 += d1;
    p1 = u1;
    p2 = u2;
    return out;
}

float Channel::processSample(double u1, double u2) noexcept
{
    double sum = 0.0;
    // Both sub-steps get the same input, but step averages it with the previous one: a jump from 0
    // to 1 is seen as 0.5, then as 1.
    for (int s = 0; s < substeps; ++s)
        sum += step(u1, u2);
    return static_cast<float>(sum / (substeps * referenceVoltage));
}

// ----- state -------------------------------------------------------------------------------------------

void State::updateCoefficients() noexcept
{
    dirty = false;
    const float fs = getSampleRate();
    // The cap at half the sample rate keeps g at or below pi / 2.
    const float fc = std::min(0.5f * fs, keyTrackedFrequency(cutoff, note, keyTracking));
    for (Channel& c : channels)
        c.design(fc, resonance, referenceVoltage, resonanceTrim, fs);
}

// ----- element -----------------------------------------------------------------------------------------

unsigned MS20::resonanceTrimId()
{
    registerParameterTables();
    return ids.trim;
}
unsigned MS20::referenceVoltageId()
{
    registerParameterTables();
    return ids.reference;
}
unsigned MS20::morphId()
{
    registerParameterTables();
    return ids.morph;
}

String MS20::referenceVoltageToText(float volts)
{
    // The cast cuts off fractions of a millivolt, so 0.7509 shows as 750 mV.
    if (volts < 1.0f)
        return String("%1 mV").argInt(static_cast<int>(volts * 1000.0f));
    return String("%1 V").arg(String::numberFloatC(volts, 2, 'f'));
}

bool MS20::textToReferenceVoltage(const String& text, float& volts)
{
    auto parse = [&](const String& rest, float scale)
    {
        bool ok = false;
        const float v = rest.trimmed().toFloatC(&ok);
        // Assigned even when the text is no number, so callers must check the result before using
        // volts.
        volts = v * scale;
        return ok;
    };
    // Has to come before the test for "V", which "mV" also contains.
    if (text.indexOf("mV", 0, false).has_value())
        return parse(text.replace(String("mV"), String(""), true), 0.001f);
    if (text.indexOf("V", 0, false).has_value())
        return parse(text.replace(String("V"), String(""), true), 1.0f);
    if (!parse(text, 1.0f))
        return false;
    // A bare 5 stays 5 V, while 500 becomes 0.5 V. The parameter range is not enforced here.
    if (volts > 5.0f)
        volts *= 0.001f;
    return true;
}

String MS20::morphToText(float morph)
{
    // Rounds before the labels are chosen, so a morph of 0.004 already reads as 0% (HP).
    const int p = static_cast<int>(morph * 100.0f + 0.5f);
    String t = String("%1%").argInt(p);
    if (p == 0)
        return String(t.toStdString() + " (HP)");
    if (p == 100)
        return String(t.toStdString() + " (LP)");
    return t;
}

MS20::MS20(const String& name) : KeyTrackedFilter(String("MS20"), name)
{
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats = bindFilterControls();
    floats.push_back(
        bindStateFieldDirty<State, float, &State::resonanceTrim, &State::dirty>(*this, resonanceTrimId()));
    floats.push_back(bindStateFieldDirty<State, float, &State::referenceVoltage, &State::dirty>(
        *this, referenceVoltageId()));
    // Bound without the dirty flag: process reads morph afresh in each call and no coefficient
    // depends on it.
    floats.push_back(bindStateField<State, float, &State::morph>(*this, morphId()));
    setDisplayType(String("VCF-20"));
    registerParameters(String("MS20"), &floats, nullptr, nullptr, nullptr);
    // toParameterId looks generic indices up in this list, so its order matters.
    aliases = {filterFreqId(), filterQId(), referenceVoltageId(), morphId(), filterKeyTrackingId(), resonanceTrimId()};
}

MS20::~MS20()
{
    emitDestroyed();
}

void MS20::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** buffers, bool&)
{
    State& s = static_cast<State&>(state);
    if (s.dirty)
        s.updateCoefficients();
    if (buffers == nullptr || frames == 0)
        return;
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    auto* high = static_cast<float*>(arena.allocate(frames * sizeof(float)));
    // Without scratch memory the buffers are left as they came, unfiltered.
    if (high == nullptr)
        return;
    const std::size_t count = std::min<std::size_t>(s.channels.size(), getChannelCount());
    const float morph = s.morph;
    for (std::size_t c = 0; c < count; ++c)
    {
        float* buffer = buffers[c];
        Channel& stage = s.channels[c];
        // Has to run before buffer is scaled in place. With a morph of 0.25 the high-pass drive is
        // -0.75 times the input and the low-pass drive 0.25 times.
        vecScaleCopy(frames, buffer, high, morph - 1.0f);
        vecScale(frames, buffer, morph);
        // Taken from the stage because processSample divides by the same field; the reference
        // therefore sets how hard the limiter is driven, not the overall level.
        const double v = stage.referenceVoltage;
        for (unsigned i = 0; i < frames; ++i)
            buffer[i] = stage.processSample(static_cast<double>(buffer[i]) * v, static_cast<double>(high[i]) * v);
    }
}

} // namespace zeq
