/*
 * Simulates a two-voltage filter circuit sample by sample, with a Newton solve for each model
 * step. Setters mark the state dirty, and the next process call recomputes the coefficients once
 * and copies them into the channels before any audio runs. Each channel is then scaled to model
 * volts, optionally expanded to a higher rate, run through DC removal, the solver and an output
 * high-pass, and averaged and scaled back. The voltages and filter histories live in the channels
 * and carry over from block to block.
 */
#include "engine/effects/filters/ARP4023.h"
#include "engine/elements/ParameterTables.h"

#include "engine/dsp/drive/DiodeClipperTable.h"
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

namespace zeq
{

namespace
{

struct Ids
{
    unsigned voltageReference = 0, oversampling = 0, highPass = 0, ota = 0, opa = 0, altOutput = 0;
} ids;

ParameterDescription<bool> switchDescription(const char* name, const char* displayName, bool value)
{
    ParameterDescription<bool> d(String(name), value);
    d.displayName = String(displayName);
    return d;
}

void registerArp4023Table()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    const ParameterRange<float> volts{1.0f, 15.0f};
    // The range starts at 1, which matters because process divides by this value to undo its input
    // scaling.
    ParameterDescription<float> reference(String("VoltageReference"), 5.0f, volts, NoUnit, 0,
                                          boost::make_shared<LogMapper>(volts, 1.0));
    reference.displayName = String("Voltage Reference");
    ids.voltageReference = r.registerFloat(reference);
    ParameterDescription<int> oversampling(String("Oversampling"), 1, ParameterRange<int>{1, 4});
    oversampling.displayName = String("Oversampling");
    ids.oversampling = r.registerInt(oversampling);
    ParameterDescription<float> highPass(String("HighPassCutoff"), 0.0f, ParameterRange<float>{0.0f, 1.0f});
    highPass.displayName = String("HP Freq");
    ids.highPass = r.registerFloat(highPass);
    ids.ota = r.registerBool(switchDescription("OTA_Saturation", "OTA Sat.", true));
    ids.opa = r.registerBool(switchDescription("OPA_Saturation", "OPA Sat.", true));
    ids.altOutput = r.registerBool(switchDescription("AltOutput", "Alt. output", false));
}

using State = ARP4023::State;
using Channel = ARP4023::Channel;

// The model's constants: the input OTA sees V1 / 620; the second OTA sees both voltages through
// these conductance ratios; the OTAs saturate at 52 mV.
constexpr double inputScale = 0.0016129032258064516;
constexpr double feedbackV0 = 0.0066119057029021882;
constexpr double feedbackV1 = 0.0016022388617695127;
constexpr double otaLimit = 0.052;
// The reciprocal of otaLimit, 1 / 0.052; the two must change together.
constexpr double otaInverse = 19.23076923076923;
constexpr double modelInputGain = 0.001584893192461114; // -56 dB
// Largest change of either voltage at which the Newton iteration counts as settled.
constexpr double stopBelow = 1e-6;

// The output stage's logarithmic potentiometer: 0 at 0, 1 at 1.
double taper(double y)
{
    // Equals (1001^y - 1) / 1000, so the middle of the travel, y = 0.5, gives about 0.031.
    return std::exp(y * std::log(1001.0) + std::log(0.001)) - 0.001;
}

inline double clampRail(double v)
{
    return std::clamp(v, -ARP4023::rail, ARP4023::rail);
}

// A Newton step, -J^-1 f by Cramer's rule.
struct Delta
{
    double d0, d1;
};

inline Delta solve2(const double f0, const double f1, const double j00, const double j01, const double j10,
                    const double j11) noexcept
{
    const double det = j00 * j11 - j01 * j10;
    // The negated comparison catches a NaN determinant as well as a zero one. The zero step
    // returned lets the caller stop on its current estimate instead of dividing by zero.
    if (!(std::abs(det) > 0.0))
        return {0.0, 0.0};
    return {-(j11 * f0 - j01 * f1) / det, -(j00 * f1 - j10 * f0) / det};
}

} // namespace

ZEQ_PARAMETER_TABLE(ARP4023, &registerArp4023Table);

// ----- channel -----------------------------------------------------------------------------------------

void Channel::clear() noexcept
{
    // Clears the signal memory alone: W, L and the matrices stay as updateCoefficients left them.
    V0 = 0.0;
    V1 = 0.0;
    dcTracker.setState(0.0f);
    highPassFilter.reset();
}

int Channel::step(double x) noexcept
{
    // The diode curve depends on the resonance, through row; the cap keeps the index at 100 or
    // below.
    const double* table = diodeClipperTable().row(static_cast<int>(std::min<std::uint32_t>(row, 100)));
    const double s0 = V0, s1 = V1;
    // The estimate of the new voltages (s + d for the saturating variants, whose iteration
    // variable is the increment d, from 0; y itself for the linear ones, from s).
    double y0 = s0, y1 = s1;
    int applied = 0;
    while (applied < ARP4023::maxNewtonSteps)
    {
        Delta delta;
        if (otaSaturation)
        {
            // Both branches solve the same midpoint equations. Here f = d + L * tanh(u *
            // otaInverse), and since L is otaLimit * W, a small u gives nearly d + W * u, which is
            // the linear branch written out.
            const double d0 = y0 - s0, d1 = y1 - s1;
            const double m0 = s0 + 0.5 * d0, m1 = s1 + 0.5 * d1;
            const double u0 = m1 * inputScale - x;
            const double u1 = diodeClipperRead(table, m1) - feedbackV0 * m0 - feedbackV1 * m1;
            const double g = std::tanh(u0 * otaInverse), h = std::tanh(u1 * otaInverse);
            // The derivative of tanh is 1 - tanh^2. The factors 0.5 in the Jacobian arise because
            // the midpoint moves by half of any change in d.
            const double M = (1.0 - h * h) * L * otaInverse;
            const double j01 = (1.0 - g * g) * L * otaInverse * inputScale * 0.5;
            const double j10 = -feedbackV0 * 0.5 * M;
            const double j11 = 1.0 + 0.5 * M * (diodeClipperSlope(table, m1) - feedbackV1);
            delta = solve2(d0 + L * g, d1 + L * h, 1.0, j01, j10, j11);
        }
        else
        {
            const double m1 = 0.5 * (s1 + y1);
            // P weighs the new voltages and K the old ones. B is {1, 0}, so the input drives the
            // first equation and leaves the second alone; the diode term appears just in the
            // second.
            const double f0 = P[0] * y0 + P[1] * y1 - (K[0] * s0 + K[1] * s1) - W * x * B[0];
            const double f1 = P[2] * y0 + P[3] * y1 - (K[2] * s0 + K[3] * s1) - W * x * B[1] +
                              W * diodeClipperRead(table, m1);
            delta = solve2(f0, f1, P[0], P[1], P[2], P[3] + 0.5 * W * diodeClipperSlope(table, m1));
        }
        double next0 = y0 + delta.d0, next1 = y1 + delta.d1;
        // Clamping before the convergence test lets an estimate held at a rail settle: from 15 V,
        // a step of +0.3 is cut back to 15, a change of 0.
        if (opaSaturation)
        {
            // The op-amps cannot leave their rails: the step ends on them.
            next0 = clampRail(next0);
            next1 = clampRail(next1);
        }
        // Both voltages must have settled. The final tiny step is dropped and not counted, so a
        // steady signal can return 0. If maxNewtonSteps is reached first, the last estimate is
        // used as it stands.
        if (std::max(std::abs(next0 - y0), std::abs(next1 - y1)) < stopBelow)
            break;
        y0 = next0;
        y1 = next1;
        ++applied;
    }
    V0 = y0;
    V1 = y1;
    return applied;
}

void Channel::process(float* buffer, std::uint32_t n) noexcept
{
    // The tracker's state is advanced here by hand, in a local that has to be written back after
    // the loop for the next block to continue from it.
    const float k = 1.0f - dcTracker.coefficient;
    float t = dcTracker.state;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const float a = buffer[i];
        // The average moves before it is subtracted. With k = 0.1, t = 0 and an input of 1, t
        // becomes 0.1 and the model sees 0.9 times modelInputGain.
        t = t + (a - t) * k;
        step(modelInputGain * static_cast<double>(a - t));
        buffer[i] = static_cast<float>(altOutput ? V0 : V1);
    }
    dcTracker.state = t;
    // Runs over the whole buffer at the model rate, so with oversampling it filters before the
    // samples are averaged down.
    highPassFilter.process(buffer, n);
}

// ----- state -------------------------------------------------------------------------------------------

int State::factor() const noexcept
{
    return std::clamp<std::int32_t>(oversampling, 1, 4);
}

void State::updateCoefficients() noexcept
{
    dirty = false;
    const float fs = getSampleRate();
    // Written to reject NaN along with zero and negative rates; the channels then keep their
    // previous coefficients.
    if (!(fs > 0.0f))
        return;
    const float F = fs * static_cast<float>(factor());
    // The first limit is half the element's own rate, whatever the factor. At 48 kHz and factor 1
    // the second limit binds, at 23520 Hz; at factor 2 it would be 47040 Hz, so the first one
    // binds, at 24000 Hz.
    float fk = std::min(keyTrackedFrequency(cutoff, note, keyTracking), 0.5f * fs);
    // At Oversampling 1 half the rate would put the tangent on its pole.
    fk = std::clamp(fk, 0.0f, 0.49f * F);
    const double q = 0.98 * static_cast<double>(resonance);
    const int row = diodeClipperRow(resonance);
    // Divided by F, not fs, because the tracker steps once per model sample.
    const float tracker = onePoleCoefficient(static_cast<float>(7.227088506579572 / F));
    // The control runs backwards through the taper: 0 gives a resistance of 1001800, 1 gives 1800.
    // A smaller R shrinks A and E and so raises the high-pass corner.
    const double R = 1800.0 + 1e6 * taper(1.0 - static_cast<double>(highPass));
    const double A = 5.0165e-10 * R;
    const double E = 6e-8 * R + 0.050165;
    const BiquadCoeffs hp = BiquadCoeffs::fromAnalogSampled(A, 0.0, 0.0, A, E, 1.0, 1.0 / F);
    // The tangent compensates for the frequency warping of the midpoint rule. At fk = 0, W is 0
    // and both voltages hold their values.
    const double W = 612.438543288493 * std::tan(3.1415927410125732 * static_cast<double>(fk) / F);
    for (Channel& c : channels)
    {
        c.resonance = q;
        c.row = static_cast<std::uint32_t>(row);
        c.cutoff = fk;
        c.opaSaturation = opaSaturation;
        c.otaSaturation = otaSaturation;
        c.altOutput = altOutput;
        c.highPass = highPass;
        c.dcTracker.setCoefficient(tracker);
        c.highPassFilter.setCoefficients(hp);
        c.W = W;
        // Just the variant in use is designed and the other's values may be stale. That works
        // because the saturation switch is bound with the dirty flag, so a change leads back here
        // before the next run.
        if (otaSaturation)
            c.L = otaLimit * W;
        else
        {
            c.B = {1.0, 0.0};
            // The factors are half of inputScale, feedbackV0 and feedbackV1, the half coming from
            // the midpoint. They are written as literals, so a change to those constants must be
            // repeated here and in K, which mirrors P with the sign of W reversed.
            c.P = {1.0, W * 0.0008064516129032258, -0.003305952851451094 * W, 1.0 - 0.0008011194308847564 * W};
            c.K = {1.0, -W * 0.0008064516129032258, 0.003305952851451094 * W, 1.0 + 0.0008011194308847564 * W};
        }
    }
}

// ----- element -----------------------------------------------------------------------------------------

unsigned ARP4023::voltageReferenceId()
{
    registerParameterTables();
    return ids.voltageReference;
}
unsigned ARP4023::oversamplingId()
{
    registerParameterTables();
    return ids.oversampling;
}
unsigned ARP4023::highPassCutoffId()
{
    registerParameterTables();
    return ids.highPass;
}
unsigned ARP4023::otaSaturationId()
{
    registerParameterTables();
    return ids.ota;
}
unsigned ARP4023::opaSaturationId()
{
    registerParameterTables();
    return ids.opa;
}
unsigned ARP4023::altOutputId()
{
    registerParameterTables();
    return ids.altOutput;
}

ARP4023::ARP4023(const String& name) : KeyTrackedFilter(String("ARP4023"), name)
{
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats = bindFilterControls();
    // Bound without the dirty flag: process reads this field on every call and no coefficient
    // depends on it.
    floats.push_back(bindStateField<State, float, &State::voltageReference>(*this, voltageReferenceId()));
    floats.push_back(
        bindStateFieldDirty<State, float, &State::highPass, &State::dirty>(*this, highPassCutoffId()));
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldDirty<State, std::int32_t, &State::oversampling, &State::dirty>(*this, oversamplingId())};
    std::vector<ParameterInfo<bool>*> bools{
        bindStateFieldDirty<State, bool, &State::otaSaturation, &State::dirty>(*this, otaSaturationId()),
        bindStateFieldDirty<State, bool, &State::opaSaturation, &State::dirty>(*this, opaSaturationId()),
        bindStateFieldDirty<State, bool, &State::altOutput, &State::dirty>(*this, altOutputId()),
    };
    setDisplayType(String("VCF-4023"));
    registerParameters(String("ARP4023"), &floats, &bools, &ints, nullptr);
    // This order differs from the order of registration: the op-amp switch comes before the OTA
    // switch.
    aliases = {filterFreqId(),   filterQId(),         filterKeyTrackingId(), voltageReferenceId(), oversamplingId(),
               highPassCutoffId(), opaSaturationId(), otaSaturationId(),     altOutputId()};
}

ARP4023::~ARP4023()
{
    emitDestroyed();
}

std::int32_t ARP4023::getTailLength()
{
    return tailThousandthOfSecond(getSampleRate());
}

void ARP4023::process(RenderContext& context, ProcessingElementState& state, unsigned frames, float** buffers, bool&)
{
    State& s = static_cast<State&>(state);
    // Done before the buffer check, so pending changes are taken up even by a call that carries no
    // audio.
    if (s.dirty)
        s.updateCoefficients();
    if (buffers == nullptr || frames == 0)
        return;
    // Limits the loop to channels that have both a model and a buffer.
    const std::size_t count = std::min<std::size_t>(s.channels.size(), getChannelCount());
    const int n = s.factor();
    const float reference = s.voltageReference;
    ScratchArena& arena = context.getRenderArena();
    const ScopedArenaMark mark(arena);
    float* work = nullptr;
    if (n >= 2)
    {
        work = static_cast<float*>(arena.allocate(static_cast<std::size_t>(frames) * n * sizeof(float)));
        // Returns before any scaling, so a failed allocation leaves the buffers holding their
        // input unchanged.
        if (work == nullptr)
            return;
    }
    const float mean = 1.0f / static_cast<float>(n);
    for (std::size_t c = 0; c < count; ++c)
    {
        float* buffer = buffers[c];
        // Undone after the model, so the reference does not act as a plain gain: a larger value
        // drives the diodes, the OTAs and the rails harder.
        vecScale(frames, buffer, reference);
        if (n == 1)
            s.channels[c].process(buffer, frames);
        else
        {
            // Repeats each sample n times: at n = 2, inputs 0.2 and 0.4 become 0.2, 0.2, 0.4, 0.4.
            // The loop below averages each group of n outputs back to one sample.
            for (unsigned i = 0; i < frames; ++i)
                for (int j = 0; j < n; ++j)
                    work[i * n + j] = buffer[i];
            s.channels[c].process(work, frames * static_cast<std::uint32_t>(n));
            for (unsigned i = 0; i < frames; ++i)
            {
                float sum = 0.0f;
                for (int j = 0; j < n; ++j)
                    sum += work[i * n + j];
                buffer[i] = mean * sum;
            }
        }
        vecScale(frames, buffer, 1.0f / reference);
    }
}

} // namespace zeq
