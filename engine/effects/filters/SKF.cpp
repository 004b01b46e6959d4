/*
 * Simulates a Sallen-Key filter whose amplifier saturates at two rails, one sample at a time.
 * updateCoefficients turns the controls into rails, amplifier gain and step constant and copies
 * them into each Channel, so Channel::process works from its own fields alone. process refreshes
 * them when the state is dirty and then filters each buffer in place. Range and bias describe the
 * rails, and readAttributes derives the two from files that stored the rails directly.
 */
#include "engine/effects/filters/SKF.h"
#include "engine/elements/ParameterTables.h"

#include "engine/effects/EffectConventions.h"
#include "engine/effects/StateFields.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>

namespace zeq
{

namespace
{

// The ids are 0 until registerSkfTable has run, so the id getters below register the tables before
// they read them.
struct Ids
{
    unsigned range = 0, bias = 0, output = 0;
} ids;

void registerSkfTable()
{
    ParameterRegistry& r = ParameterRegistry::instance();
    ParameterDescription<float> range(String("SaturationRange"), 15.0f, ParameterRange<float>{0.0f, 15.0f}, NoUnit);
    range.displayName = String("Saturation Range");
    ids.range = r.registerFloat(range);
    ParameterDescription<float> bias(String("SaturationBias"), 0.0f, ParameterRange<float>{-1.0f, 1.0f},
                                     NormalizedPercent);
    bias.displayName = String("Saturation Bias");
    ids.bias = r.registerFloat(bias);
    ParameterDescription<int> output = makeNamedListDescription("Output", SKF::Soft, {"Soft", "Hard"});
    output.descriptionText = String("Toggle between pre (soft) and post opamp (hard) outputs");
    ids.output = r.registerInt(output);
}

using State = SKF::State;

// The part of y beyond the rails, and its antiderivative over x for y = K x, divided by K.
inline double railExcess(double y, double lower, double upper) noexcept
{
    // Signed and 0 between the rails, so y minus this is y clipped. With rails of -15 and 15, 18
    // gives 3 and -16 gives -1.
    return std::min(y - lower, 0.0) + std::max(y - upper, 0.0);
}

// k must not be 0. With k = 2 and an upper rail of 15, x = 9 lies 3 beyond it and gives 9 * 0.5 /
// 2 = 2.25.
inline double railExcessIntegral(double x, double k, double lower, double upper) noexcept
{
    const double below = std::min(k * x - lower, 0.0);
    const double above = std::max(k * x - upper, 0.0);
    return (below * below + above * above) * 0.5 / k;
}

} // namespace

ZEQ_PARAMETER_TABLE(SKF, &registerSkfTable);

// ----- channel -----------------------------------------------------------------------------------------

float SKF::Channel::process(float sample) noexcept
{
    const double a = sample;
    const double b = prevInput;
    const double k = gain;
    const double v = stepConstant;
    double acc = 0.0;
    // Each sample is solved in two sub-steps, which is why stepConstant covers half a sample
    // period.
    for (int j = 0; j < 2; ++j)
    {
        // The input is drawn as a line from the previous sample and read at the middle of each
        // sub-step: from 0 to 1 this gives 0.25 and 0.75.
        const double u = b + (a - b) * (2.0 * j + 1.0) * 0.25;
        // The amplifier gain that puts this sub-step's output on the rail it would pass.
        const float x2s = static_cast<float>(x2);
        // With k = 2, x2 = 10 and an upper rail of 15, e becomes 1.5, and e * x2 is 15. At x2 = 0
        // the amplifier gives 0 at any gain, so k stays and the division is skipped.
        double e = k;
        if (x2s != 0.0f)
        {
            if (k * x2s < lowerRail)
                e = lowerRail / x2s;
            else if (k * x2s > upperRail)
                e = upperRail / x2s;
        }
        // M = v A, A = [[-2, 1 - 2e], [1, e - 1]]; P = I - M / 2; x += P^-1 (M x + (v u, 0)).
        const double m11 = -2.0 * v, m12 = (1.0 - 2.0 * e) * v, m21 = v, m22 = (e - 1.0) * v;
        const double p11 = 1.0 - 0.5 * m11, p12 = -0.5 * m12, p21 = -0.5 * m21, p22 = 1.0 - 0.5 * m22;
        const double r1 = m11 * x1 + m12 * x2 + v * u;
        const double r2 = m21 * x1 + m22 * x2;
        // Multiplied out this is 1 + v (3 - e) / 2 + v * v / 4. The gain stays below 3 and e lies
        // between 0 and it, so with v at or above 0 the determinant is at least 1 and the
        // divisions hold.
        const double det = p11 * p22 - p12 * p21;
        const double d1 = (p22 * r1 - p12 * r2) / det;
        const double d2 = (p11 * r2 - p21 * r1) / det;
        const double n1 = x1 + d1;
        const double n2 = x2 + d2;
        // Soft takes the mean of x2 over the sub-step, before the amplifier. Hard takes the mean
        // of the clipped amplifier output divided by k, which matches Soft while no rail is
        // passed. Any other output value, or Hard with k = 0, adds nothing, though the state still
        // moves on.
        if (output == Soft)
            acc += (x2 + n2) * 0.5;
        else if (output == Hard && k != 0.0)
        {
            double d;
            // The mean excess over the sub-step is the difference of the integral divided by the
            // change in x2. When x2 hardly moves, that quotient loses its precision or becomes 0 /
            // 0, so the excess at x2 itself serves. Clipping along the whole path instead of at
            // single points reduces aliasing.
            if (std::abs(x2 - n2) >= 1e-5)
                d = (railExcessIntegral(n2, k, lowerRail, upperRail) - railExcessIntegral(x2, k, lowerRail, upperRail)) /
                    (n2 - x2);
            else
                d = railExcess(k * x2, lowerRail, upperRail);
            acc += (k * (x2 + n2) * 0.5 - d) / k;
        }
        x1 = n1;
        x2 = n2;
    }
    // The raw input is kept, as the next sample's line starts from it.
    prevInput = a;
    return static_cast<float>(acc * 0.5);
}

// ----- state -------------------------------------------------------------------------------------------

void SKF::Channel::clear() noexcept
{
    x1 = 0.0;
    x2 = 0.0;
    // Otherwise the first sample after a clear would still be interpolated from the old input.
    prevInput = 0.0;
}

void State::updateCoefficients() noexcept
{
    dirty = false;
    const float fs = getSampleRate();
    const float f = keyTrackedFrequency(cutoff, note, keyTracking);
    // At half the sample rate the step constant reaches its largest value, pi / 2.
    const float fc = std::min(0.5f * fs, f);
    float upper, lower;
    // The bias pulls one rail towards 0 and leaves the other at full range. With range 10, a bias
    // of 0.5 gives rails of 10 and -5, and -0.5 gives 5 and -10.
    if (saturationBias > 0.0f)
    {
        upper = saturationRange;
        lower = saturationBias * saturationRange - saturationRange;
    }
    else
    {
        upper = saturationRange + saturationBias * saturationRange;
        lower = -saturationRange;
    }
    // Resonance 0 gives q = 0.5 and a gain of 1, resonance 1 gives q = 100 and a gain of 2.99. A
    // gain of 3 would leave the filter without damping.
    const double q = 0.5 * std::pow(200.0, static_cast<double>(resonance));
    for (Channel& c : channels)
    {
        c.lowerRail = lower;
        c.upperRail = upper;
        c.q = q;
        c.cutoff = fc;
        c.output = output;
        c.gain = 3.0 - 1.0 / q;
        // 1000 Hz at 48 kHz gives about 0.0654. Without a positive rate the step is 0 and the
        // filter's state stands still.
        c.stepConstant = fs > 0.0f ? 3.141592653589793 * static_cast<double>(fc) / fs : 0.0;
    }
}

// ----- element -----------------------------------------------------------------------------------------

unsigned SKF::saturationRangeId()
{
    registerParameterTables();
    return ids.range;
}
unsigned SKF::saturationBiasId()
{
    registerParameterTables();
    return ids.bias;
}
unsigned SKF::outputId()
{
    registerParameterTables();
    return ids.output;
}

SKF::SKF(const String& name) : KeyTrackedFilter(String("SKF"), name)
{
    setStates(new State(this), new State(this));
    std::vector<ParameterInfo<float>*> floats = bindFilterControls();
    floats.push_back(bindStateFieldDirty<State, float, &State::saturationRange, &State::dirty>(
        *this, saturationRangeId()));
    floats.push_back(
        bindStateFieldDirty<State, float, &State::saturationBias, &State::dirty>(*this, saturationBiasId()));
    // output also marks the state dirty, since the channels see it only once updateCoefficients
    // has copied it to them.
    std::vector<ParameterInfo<int>*> ints{
        bindStateFieldDirty<State, std::int32_t, &State::output, &State::dirty>(*this, outputId())};
    setDisplayType(String("Sallen-Key Filter"));
    registerParameters(String("SKF"), &floats, nullptr, &ints, nullptr);
    aliases = {filterFreqId(), filterQId(), filterKeyTrackingId(), saturationRangeId(), saturationBiasId(), outputId()};
}

SKF::~SKF()
{
    emitDestroyed();
}

void SKF::writeAttributes(tinyxml2::XMLElement& node, int& version)
{
    version = currentVersion;
    BasicProcessingElement::writeAttributes(node, version);
    // Set again because the base class was handed the same variable and the caller must get this
    // class's version.
    version = currentVersion;
}

bool SKF::readAttributes(tinyxml2::XMLElement& node, int version)
{
    const bool result = BasicProcessingElement::readAttributes(node, version);
    if (!result || version >= currentVersion)
        return result;
    // Files before the version attribute stored the two rails themselves.
    const float positive = parseXmlFloat(node.Attribute("PositiveSaturation")).value_or(15.0f);
    const float negative = parseXmlFloat(node.Attribute("NegativeSaturation")).value_or(-15.0f);
    // This inverts the rail formula in updateCoefficients: rails of 10 and -5 give range 10 and
    // bias 0.5. If both are 0 the range is 0, and the bias is set to 0 without dividing.
    const float range = std::max(std::abs(negative), positive);
    const float bias = range > 0.0f ? (negative + positive) / range : 0.0f;
    setFloatParameter(saturationRangeId(), range);
    setFloatParameter(saturationBiasId(), bias);
    return result;
}

std::int32_t SKF::getTailLength()
{
    return tailThousandthOfSecond(getSampleRate());
}

void SKF::process(RenderContext&, ProcessingElementState& state, unsigned frames, float** buffers, bool&)
{
    State& s = static_cast<State&>(state);
    if (s.dirty)
        s.updateCoefficients();
    if (buffers == nullptr)
        return;
    // Limits the loop to channels that have both a filter record and a place in the element's
    // channel count.
    const std::size_t count = std::min<std::size_t>(s.channels.size(), getChannelCount());
    for (std::size_t c = 0; c < count; ++c)
    {
        Channel& channel = s.channels[c];
        float* buffer = buffers[c];
        for (unsigned i = 0; i < frames; ++i)
            buffer[i] = channel.process(buffer[i]);
    }
}

} // namespace zeq
