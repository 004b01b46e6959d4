// The three-band limiter and the mastering chain: what their parameters reach inside, and how
// their bands sound.
#include "engine/effects/drive/Exciter.h"
#include "engine/effects/dynamics/BrickwallLimiter.h"
#include "engine/effects/dynamics/CompExp.h"
#include "engine/effects/dynamics/ThreeBandLimiter.h"
#include "engine/effects/dynamics/ZEQMastering.h"

#include "engine/parameters/ParameterInfo.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>

using namespace zeq;
using namespace zeqtest;

namespace
{

// ASSERT macros need a function returning void, so a missing parameter is recorded with EXPECT_NE
// and NaN is returned instead of following the null pointer. NaN equals nothing, so the caller's
// comparison fails as well.
float innerFloat(const BasicProcessingElement& inner, unsigned id, bool prototype)
{
    ParameterInfo<float>* info = inner.getFloatParameterInfo(id);
    EXPECT_NE(info, nullptr);
    ElementState* state = prototype ? inner.getPrototypeState() : inner.getSharedState();
    return info != nullptr ? info->readFromState(inner, *state) : std::nan("");
}

// Passes the outer element's own state although the value under test belongs to an inner element;
// the outer ParameterInfo has to find the way there for either state.
float outerFloat(const BasicProcessingElement& outer, unsigned id, bool prototype)
{
    ParameterInfo<float>* info = outer.getFloatParameterInfo(id);
    EXPECT_NE(info, nullptr);
    ElementState* state = prototype ? outer.getPrototypeState() : outer.getSharedState();
    return info != nullptr ? info->readFromState(outer, *state) : std::nan("");
}

// Goes through the ParameterInfo, not setFloatParameter, to address just one of the two states. A
// failed ASSERT_NE leaves only this helper: the calling test runs on, and its next read has to
// show the miss.
void writeOuter(BasicProcessingElement& outer, unsigned id, bool prototype, float value)
{
    ParameterInfo<float>* info = outer.getFloatParameterInfo(id);
    ASSERT_NE(info, nullptr);
    ElementState* state = prototype ? outer.getPrototypeState() : outer.getSharedState();
    info->writeToState(outer, *state, value);
}

// Changes the value without telling the outer element. If that element kept a copy of its own, the
// outer read that follows would return the old value.
void writeInner(BasicProcessingElement& inner, unsigned id, bool prototype, float value)
{
    ParameterInfo<float>* info = inner.getFloatParameterInfo(id);
    ASSERT_NE(info, nullptr);
    ElementState* state = prototype ? inner.getPrototypeState() : inner.getSharedState();
    info->writeToState(inner, *state, value);
}

std::vector<float> render(BasicProcessingElement& e, const std::vector<float>& x, float rate = 48000.0f)
{
    BenchRig rig(e, rate, 1, 256);
    return rig.render(Channels{x}, {})[0];
}

// The mastering chain as one would wire it by hand from the same inner elements.
class HandBuiltMastering : public ThreeBandFX
{
public:
    HandBuiltMastering() : ThreeBandFX(String("HandBuiltMastering"), String(""))
    {
        // These settings repeat the fixed values that ExposedParametersReachTheInnerStates expects
        // inside ZEQMastering, such as Mix 100 and a limiter setting of -0.1. A change on one side
        // has to be made on the other, or the exact comparison of the two renders breaks.
        for (std::size_t b = 0; b < 3; ++b)
        {
            addToBand(b, new DummyGain(String("Gain")));
            auto* exciter = new Exciter(String("Exciter"));
            exciter->setFloatParameter(Exciter::mixId(), 100.0f);
            exciter->setIntParameter(Exciter::modeId(), Exciter::Tube);
            addToBand(b, exciter);
        }
        auto* comp = new CompExp(String(""));
        comp->setBoolParameter(CompExp::ids()[0], true);
        comp->setFloatParameter(CompExp::ids()[3], 4.0f);
        comp->setFloatParameter(CompExp::ids()[5], 150.0f);
        // The compressor goes in ahead of the limiter. Both are nonlinear, so their order shapes
        // the output.
        addToPostChain(comp);
        auto* limiter = new BrickwallLimiter(String(""));
        limiter->setFloatParameter(BrickwallLimiter::ids()[1], -0.1f);
        addToPostChain(limiter);
    }
    // Called from the most derived destructor, while the object is still whole; by the time a base
    // destructor runs, the derived part is gone.
    ~HandBuiltMastering() override { emitDestroyed(); }
};

// Correlates y with complex exponentials at f and 2f, with f in cycles per sample, and divides the
// magnitudes; the window length scales both and cancels. The samples from index from onwards
// should hold whole cycles, or the fundamental leaks into the 2f sum.
double secondHarmonicRatio(const std::vector<float>& y, double f, std::size_t from)
{
    auto amplitude = [&](double g)
    {
        std::complex<double> sum = 0.0;
        for (std::size_t i = from; i < y.size(); ++i)
            sum += static_cast<double>(y[i]) * std::polar(1.0, -2.0 * M_PI * g * static_cast<double>(i));
        return std::abs(sum);
    };
    return amplitude(2 * f) / amplitude(f);
}

} // namespace

TEST(ThreeBandLimiter, BandParametersReadAndWriteTheirLimitersStates)
{
    ThreeBandLimiter outer;
    const std::array<unsigned, 4>& inner = BrickwallLimiter::ids();
    const float values[4] = {-6.0f, -2.5f, 250.0f, 0.5f};
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 4; ++k)
            for (bool prototype : {true, false})
            {
                const unsigned id = ThreeBandLimiter::bandParameterId(b, static_cast<ThreeBandLimiter::BandParameter>(k));
                BrickwallLimiter& limiter = outer.getLimiter(b);
                // Taken before the write, from the state that is not addressed, so that a write
                // reaching both states shows up.
                const float other = innerFloat(limiter, inner[k], !prototype);
                // Adding b gives each band a value of its own: the first parameter becomes -6, -5
                // and -4 in bands 0 to 2.
                writeOuter(outer, id, prototype, values[k] + static_cast<float>(b));
                EXPECT_FLOAT_EQ(innerFloat(limiter, inner[k], prototype), values[k] + static_cast<float>(b))
                    << b << "/" << k << (prototype ? " prototype" : " current");
                // The other state is left alone.
                EXPECT_FLOAT_EQ(innerFloat(limiter, inner[k], !prototype), other);
                writeInner(limiter, inner[k], prototype, values[k] * 0.5f);
                EXPECT_FLOAT_EQ(outerFloat(outer, id, prototype), values[k] * 0.5f);
            }
    // Through the ordinary setter both states follow; the other bands keep theirs.
    const float band0 = innerFloat(outer.getLimiter(0), inner[0], false);
    const float band2 = innerFloat(outer.getLimiter(2), inner[0], true);
    outer.setFloatParameter(ThreeBandLimiter::bandParameterId(1, ThreeBandLimiter::Threshold), -12.0f);
    EXPECT_FLOAT_EQ(innerFloat(outer.getLimiter(1), inner[0], true), -12.0f);
    EXPECT_FLOAT_EQ(innerFloat(outer.getLimiter(1), inner[0], false), -12.0f);
    EXPECT_FLOAT_EQ(innerFloat(outer.getLimiter(0), inner[0], false), band0);
    EXPECT_FLOAT_EQ(innerFloat(outer.getLimiter(2), inner[0], true), band2);
}

TEST(ThreeBandLimiter, OneBandsThresholdLimitsOnlyThatBandAndTheMidIsSilentWhenTheSplitsCross)
{
    const std::vector<float> x = benchNoise(1, 8192, 3)[0];
    auto run = [&](const BenchValues& v)
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect("ThreeBandLimiter");
        applyValues(*e, v);
        return render(*e, x);
    };
    const std::vector<float> plain = run({});
    const std::vector<float> midLimited = run({{"Threshold1", -20}});
    double change = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        change = std::max(change, static_cast<double>(std::fabs(plain[i] - midLimited[i])));
    EXPECT_GT(change, 1e-2);
    // Crossed splits: the mid band carries nothing, so its settings change nothing.
    const std::vector<float> crossed = run({{"LowMidFreq", 4000}, {"MidHighFreq", 300}});
    const std::vector<float> crossedMid = run({{"LowMidFreq", 4000}, {"MidHighFreq", 300}, {"Threshold1", -20}, {"Margin1", -5}});
    // Compared without tolerance: a mid band that was merely very quiet could still leave small
    // differences once its limiter is set to -20.
    EXPECT_EQ(crossed, crossedMid);
}

TEST(ZEQMastering, ExposedParametersReachTheInnerStates)
{
    ZEQMastering m;
    struct Row
    {
        ZEQMastering::Own own;
        BasicProcessingElement* inner;
        unsigned innerId;
        float value;
    };
    // Volumes are linear factors: 1.9952623 is 10^(6/20), or +6 dB, and 0.2511886 is -12 dB. The
    // rows point at elements inside m, so m has to outlive them.
    const Row rows[] = {
        {ZEQMastering::LowVolume, &m.getGain(0), DummyGain::volumeId(), 1.9952623f},
        {ZEQMastering::MediumVolume, &m.getGain(1), DummyGain::volumeId(), 0.5f},
        {ZEQMastering::HighVolume, &m.getGain(2), DummyGain::volumeId(), 0.2511886f},
        {ZEQMastering::CompThres, &m.getCompressor(), CompExp::ids()[2], -14.0f},
        {ZEQMastering::CompAttack, &m.getCompressor(), CompExp::ids()[4], 42.0f},
        {ZEQMastering::LimiterThres, &m.getLimiter(), BrickwallLimiter::ids()[0], -7.0f},
    };
    for (const Row& r : rows)
        for (bool prototype : {true, false})
        {
            writeOuter(m, ZEQMastering::ownId(r.own), prototype, r.value);
            EXPECT_FLOAT_EQ(innerFloat(*r.inner, r.innerId, prototype), r.value) << r.own;
            // Halving tells this value from the one just written: the attack goes in from outside
            // as 42, then inside as 21, and the outer parameter must return 21.
            writeInner(*r.inner, r.innerId, prototype, r.value * 0.5f);
            EXPECT_FLOAT_EQ(outerFloat(m, ZEQMastering::ownId(r.own), prototype), r.value * 0.5f) << r.own;
        }
    // The fixed settings of the inner elements, in both of their states.
    for (bool prototype : {true, false})
    {
        EXPECT_FLOAT_EQ(innerFloat(m.getCompressor(), CompExp::ids()[3], prototype), 4.0f);
        EXPECT_FLOAT_EQ(innerFloat(m.getCompressor(), CompExp::ids()[5], prototype), 150.0f);
        EXPECT_FLOAT_EQ(innerFloat(m.getLimiter(), BrickwallLimiter::ids()[1], prototype), -0.1f);
        for (int b = 0; b < 3; ++b)
            EXPECT_FLOAT_EQ(innerFloat(m.getExciter(b), Exciter::mixId(), prototype), 100.0f);
    }
    EXPECT_TRUE(m.getCompressor().getBoolParameter(CompExp::ids()[0]));
    EXPECT_EQ(m.getExciter(2).getIntParameter(Exciter::modeId()), Exciter::Tube);
}

TEST(ZEQMastering, TubeAmountWritesAllThreeExcitersAndReadsBandZero)
{
    ZEQMastering m;
    const unsigned tube = ZEQMastering::ownId(ZEQMastering::TubeAmount);
    // One outer parameter drives three inner ones, and the ordinary setter must reach both states
    // of each, six values in all.
    m.setFloatParameter(tube, 7.5f);
    for (int b = 0; b < 3; ++b)
        for (bool prototype : {true, false})
            EXPECT_FLOAT_EQ(innerFloat(m.getExciter(b), Exciter::amountId(), prototype), 7.5f) << b;
    EXPECT_FLOAT_EQ(m.getFloatParameter(tube), 7.5f);
    // Prototype and current apart.
    writeOuter(m, tube, false, 3.0f);
    EXPECT_FLOAT_EQ(innerFloat(m.getExciter(1), Exciter::amountId(), false), 3.0f);
    EXPECT_FLOAT_EQ(innerFloat(m.getExciter(1), Exciter::amountId(), true), 7.5f);
    // Read from band 0 only.
    writeInner(m.getExciter(0), Exciter::amountId(), true, 12.0f);
    writeInner(m.getExciter(1), Exciter::amountId(), true, 1.0f);
    // The three prototypes now hold 12, 1 and 7.5. Reading 12 rules out an average, about 6.83,
    // and the value written last, 1.
    EXPECT_FLOAT_EQ(outerFloat(m, tube, true), 12.0f);
}

TEST(ZEQMastering, DefaultsSoundLikeTheChainBuiltByHandAndAreNotTransparent)
{
    const float rate = 48000.0f;
    const std::size_t n = 24000;
    std::vector<float> x(n);
    // In cycles per sample: 200 / 48000 is one cycle in 240 samples, so the second half of the
    // signal, 12000 samples, holds exactly the 50 whole cycles that secondHarmonicRatio relies on.
    const double f = 200.0 / rate;
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * f * static_cast<double>(i)));
    const std::vector<float> noise = benchNoise(1, 8192, 5)[0];
    // The cast gives both entries the same pointer type. &x points to a non-const vector and
    // &noise to a const one, and a braced list of two types can't be deduced.
    for (const std::vector<float>* input : {static_cast<const std::vector<float>*>(&x), &noise})
    {
        // Both chains are built anew for each input, so neither carries filter or envelope memory
        // over from the sine to the noise.
        ZEQMastering m;
        HandBuiltMastering hand;
        EXPECT_EQ(render(m, *input, rate), render(hand, *input, rate));
    }
    // The tube law at Amount 0 and Mix 100 still adds its harmonic term: the default chain is
    // not transparent.
    ZEQMastering m;
    const std::vector<float> y = render(m, x, rate);
    const double h2 = secondHarmonicRatio(y, f, n / 2);
    std::printf("mastering defaults: second harmonic %.1f dB below the fundamental\n", -20.0 * std::log10(h2));
    // 1e-3 is 60 dB below the fundamental, which a chain that passed the sine unchanged would not
    // reach.
    EXPECT_GT(h2, 1e-3);
}

TEST(ZEQMastering, VolumesScaleTheirBandsAndTheMidIsSilentWhenTheSplitsCross)
{
    const std::vector<float> x = benchNoise(1, 8192, 9)[0];
    auto run = [&](const BenchValues& v)
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect("ZEQMastering");
        applyValues(*e, v);
        return render(*e, x);
    };
    const std::vector<float> base = run({});
    const std::vector<float> louderMid = run({{"MediumVolume", 1.9952623}});
    EXPECT_NE(base, louderMid);
    const std::vector<float> crossed = run({{"LowMidFreq", 4000}, {"MidHighFreq", 300}});
    // TubeAmount acts on all three exciters, so it is given the 0 that the default chain already
    // uses; another value could alter the outer bands and break the equality.
    const std::vector<float> crossedLouderMid =
        run({{"LowMidFreq", 4000}, {"MidHighFreq", 300}, {"MediumVolume", 1.9952623}, {"TubeAmount", 0}});
    EXPECT_EQ(crossed, crossedLouderMid);

    // DummyGain on its own: every channel times Volume, once per block.
    DummyGain g(String("g"));
    // Set before the rig is built and compared from sample 0 on, so the gain must apply in full at
    // once, without a ramp. Halving a float of ordinary size is exact, so no tolerance is needed.
    g.setFloatParameter(DummyGain::volumeId(), 0.5f);
    const std::vector<float> half = render(g, x);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(half[i], x[i] * 0.5f);
}
