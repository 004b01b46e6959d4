/*
 * Tests the "SVF" filter by comparing its measured responses with an analog prototype warped to
 * the sample rate, and by reading the tuning held in its cores. The shared state keeps the cutoff
 * even before any core exists; preparing or resetting creates the cores for the current width, and
 * setters and voice events retune them without waiting for a block. The tests follow that order of
 * calls, then check the parameter texts and compare the soft drive with the linear filter at quiet
 * and loud levels.
 */
#include "engine/effects/filters/SVF.h"

#include "FilterTestSupport.h"
#include "engine/effects/filters/FilterConventions.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace zeq;
using namespace zeqtest;

namespace
{

using cd = std::complex<double>;

// The element must be one created as "SVF", as the cast is unchecked. Tests keep the returned
// reference across setter calls and read the updated cores through it.
SVF::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<SVF::State&>(*e.getProcessingSharedState());
}

EngineEvent noteOn(int note)
{
    // Value-initialised so that fields not set below hold no stray values. The same event also
    // serves for releases, where its note matters just as much.
    EngineEvent e{};
    e.type = 144;
    e.data1 = note;
    e.data2 = 100;
    return e;
}

// The analog prototype's responses after the bilinear transform prewarped to the cutoff:
// 1 / D, s / D, s^2 / D, (1 - s^2) / D and (1 + s^2) / D with D = s^2 + 2 k s + 1.
cd svfResponse(int mode, double rate, double cutoff, double resonance, double hz)
{
    // The ratio of tangents makes s exactly j at the cutoff, whatever the rate. There D reduces to
    // 2 k j, so the low-pass gain is 1 / (2 k): a resonance of 0.8 gives k = 0.2 and a gain of
    // 2.5. At a resonance of 1 D would be zero at that point, so callers stay below it.
    const cd s(0.0, std::tan(M_PI * hz / rate) / std::tan(M_PI * cutoff / rate));
    const double k = 1.0 - resonance;
    const cd d = s * s + 2.0 * k * s + 1.0;
    switch (mode)
    {
    case 1:
        return s / d;
    case 2:
        return s * s / d;
    case 3:
        return (1.0 - s * s) / d;
    case 4:
        return (1.0 + s * s) / d;
    default:
        return 1.0 / d;
    }
}

std::string text(const String& s)
{
    return std::string(s.c_str() != nullptr ? s.c_str() : "");
}

} // namespace

TEST(SVF, TheFiveResponsesMatchThePrototypeAtEveryRate)
{
    const double at[] = {0.1, 0.5, 0.9, 1.0, 1.1, 2.0, 5.0};
    // Mode 9 is outside the list and is expected to act as the low-pass, which is why the
    // reference function answers unknown modes in its default case.
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (int mode : {0, 1, 2, 3, 4, 9})
            for (float q : {0.0f, 0.3f, 0.8f})
                for (float freq : {200.0f, 3000.0f})
                {
                    FilterUnderTest t("SVF", {{"FilterMode", mode}, {"Freq", freq}, {"Q", q}}, rate, 2);
                    for (double ratio : at)
                    {
                        const double hz = freq * ratio;
                        const double expected = std::abs(svfResponse(mode, rate, freq, q, hz));
                        const double got = std::abs(t.response(hz, 1));
                        // The notch expects 0 at the cutoff, where a purely relative tolerance
                        // would demand an exact zero; the floor allows 2e-5 there.
                        EXPECT_NEAR(got, expected, 2e-3 * std::max(expected, 1e-2))
                            << "mode " << mode << ", q " << q << ", " << freq << " Hz at " << hz << ", "
                            << rate;
                    }
                }
}

TEST(SVF, FreqSetBeforePreparingTunesTheCoresAtPrepare)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("SVF");
    ASSERT_NE(e, nullptr);
    e->setFloatParameter(filterFreqId(), 2500.0f);
    e->setFloatParameter(filterQId(), 0.4f);
    // With no cores yet, the cutoff has to be remembered in the state, or the value set here would
    // be lost when the cores are created.
    EXPECT_EQ(stateOf(*e).cutoff, 2500.0f);
    EXPECT_TRUE(stateOf(*e).cores.empty());
    for (float rate : {44100.0f, 96000.0f})
    {
        // The second pass prepares the same element again at another rate. The cutoff stays at
        // 2500 Hz but g must be worked out anew: about 0.180 at 44100 Hz and 0.082 at 96000 Hz.
        BenchRig rig(*e, rate, 3, 512);
        const SVF::State& s = stateOf(*e);
        ASSERT_EQ(s.cores.size(), 3u);
        for (const SvfCore& core : s.cores)
        {
            EXPECT_EQ(core.getCutoff(), 2500.0f) << rate;
            EXPECT_FLOAT_EQ(core.getG(), static_cast<float>(std::tan(M_PI * 2500.0 / rate))) << rate;
            EXPECT_FLOAT_EQ(core.getDamping(), 0.6f) << rate;
        }
    }
}

TEST(SVF, SettersAndVoiceStartsRetuneAtOnce)
{
    FilterUnderTest t("SVF", {{"Freq", 1000}}, 48000.0f, 2);
    const SVF::State& s = stateOf(*t.element);
    // No block in between: the cores hold the new values as soon as they are set.
    t.element->setFloatParameter(filterFreqId(), 3000.0f);
    for (const SvfCore& core : s.cores)
        EXPECT_EQ(core.getCutoff(), 3000.0f);
    t.element->setFloatParameter(filterQId(), 0.75f);
    for (const SvfCore& core : s.cores)
        EXPECT_FLOAT_EQ(core.getDamping(), 0.25f);
    t.element->setFloatParameter(filterKeyTrackingId(), 1.0f);
    // Note 72 is an octave above 60, so with full tracking 3000 Hz becomes 6000.
    t.element->startVoice(t.rig.context, noteOn(72));
    for (const SvfCore& core : s.cores)
        EXPECT_FLOAT_EQ(core.getCutoff(), 6000.0f);
    // A release retunes too, using the note of its own event: 48 is an octave below 60, which
    // gives 1500 Hz.
    t.element->releaseVoice(t.rig.context, noteOn(48));
    for (const SvfCore& core : s.cores)
        EXPECT_FLOAT_EQ(core.getCutoff(), 1500.0f);

    // Tracked or set past half the rate, the cutoff is held there.
    struct Row
    {
        float rate, freq, tracking;
        int note;
        float cutoff;
    };
    // The second row tracks to 30000 Hz and is held at 22050, while the third reaches 40000 Hz and
    // stays there, as half its rate is 48000.
    const Row rows[] = {{32000, 20000, 0, 60, 16000},
                        {44100, 15000, 1, 72, 22050},
                        {96000, 20000, 1, 72, 40000},
                        {44100, 1000, 1, 72, 2000}};
    for (const Row& r : rows)
    {
        FilterUnderTest u("SVF", {{"Freq", r.freq}, {"KeyTracking", r.tracking}}, r.rate, 1);
        u.element->startVoice(u.rig.context, noteOn(r.note));
        EXPECT_FLOAT_EQ(stateOf(*u.element).cores[0].getCutoff(), r.cutoff) << r.rate << " " << r.freq;
        float peak = 0.0f;
        // At half the rate the tangent behind g is taken at a quarter turn, where it is enormous,
        // so noise is run through to show that the output remains finite.
        EXPECT_TRUE(allFinite(u.rig.render(benchNoise(1, 4096, 43), {}), peak)) << r.rate << " " << r.freq;
    }
}

TEST(SVF, ModeTextsNameTheResponsesAndTheDrive)
{
    const ParameterDescription<int>& filterMode = ParameterRegistry::instance().findInt(SVF::filterModeId());
    const ParameterDescription<int>& driveMode = ParameterRegistry::instance().findInt(SVF::driveModeId());
    EXPECT_EQ(text(filterMode.displayName), "Filter Mode");
    EXPECT_EQ(text(driveMode.displayName), "Drive Mode");
    const char* const modes[] = {"LP", "BP", "HP", "Peak", "Notch", "", ""};
    // 5 and -1 lie just past either end of the list, so a lookup without a range check would read
    // outside it.
    const int values[] = {0, 1, 2, 3, 4, 5, -1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(text(filterMode.valueToText(nullptr, values[i])), modes[i]) << values[i];
    EXPECT_EQ(text(driveMode.valueToText(nullptr, 0)), "Linear");
    EXPECT_EQ(text(driveMode.valueToText(nullptr, 1)), "Soft");
    EXPECT_EQ(text(driveMode.valueToText(nullptr, 2)), "");
    EXPECT_EQ(filterMode.minimum, 0);
    EXPECT_EQ(filterMode.maximum, 4);
    EXPECT_EQ(driveMode.maximum, 1);
}

TEST(SVF, TheSoftDriveLimitsLoudResonanceAndLeavesQuietSignalsAlone)
{
    const float rate = 44100.0f;
    // Quiet: within a few parts in ten thousand of the linear filter.
    {
        FilterUnderTest linear("SVF", {{"Freq", 800}, {"Q", 0.5f}}, rate, 1);
        FilterUnderTest soft("SVF", {{"Freq", 800}, {"Q", 0.5f}, {"DriveMode", 1}}, rate, 1);
        Channels in = benchNoise(1, 8192, 44);
        // At a hundredth of its level the noise keeps the soft curve close to a straight line, so
        // the two outputs may differ by less than 1e-5.
        for (float& x : in[0])
            x *= 0.01f;
        const Channels a = linear.rig.render(in, {}), b = soft.rig.render(in, {});
        float peak = 0.0f;
        for (std::size_t i = 0; i < a[0].size(); ++i)
            peak = std::max(peak, std::fabs(a[0][i] - b[0][i]));
        EXPECT_LT(peak, 1e-5f);
    }
    // Loud and resonant, a sine at the centre: linear, the band-pass rings up to 1 / (2 k) = 25
    // times its input; the soft states hold it well below.
    {
        FilterUnderTest linear("SVF", {{"Freq", 800}, {"Q", 0.98f}, {"FilterMode", 1}}, rate, 1);
        FilterUnderTest soft("SVF", {{"Freq", 800}, {"Q", 0.98f}, {"FilterMode", 1}, {"DriveMode", 1}}, rate,
                             1);
        // At k = 0.02 and 800 Hz the ringing builds with a time constant of about 10 ms, so one
        // second is ample to reach the full peak.
        Channels in(1, std::vector<float>(44100));
        for (std::size_t i = 0; i < in[0].size(); ++i)
            in[0][i] =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * 800.0 * static_cast<double>(i) / rate));
        float a = 0.0f, b = 0.0f;
        EXPECT_TRUE(allFinite(linear.rig.render(in, {}), a));
        EXPECT_TRUE(allFinite(soft.rig.render(in, {}), b));
        // An input of 0.5 times the gain of 25 gives 12.5. Checking the linear peak first proves
        // that the resonance was fully driven, so the soft limit below is measured against a real
        // peak.
        EXPECT_NEAR(a, 12.5f, 0.5f);
        EXPECT_LT(b, 0.5f * a);
        std::printf("a sine of 0.5 at the centre peaks at %.3f linear, %.3f soft\n", a, b);
    }
}

TEST(SVF, CoresAddedByAResetAreTunedLikeTheOthers)
{
    FilterUnderTest t("SVF", {{"Freq", 1200}, {"Q", 0.3f}}, 48000.0f, 2);
    // The width changes after the element was prepared for two channels, so the reset has to add
    // two cores. Their cutoff and damping must come from the stored parameters, as no setter is
    // called afterwards.
    t.rig.setWidth(4);
    t.element->reset();
    const SVF::State& s = stateOf(*t.element);
    ASSERT_EQ(s.cores.size(), 4u);
    for (const SvfCore& core : s.cores)
    {
        EXPECT_EQ(core.getCutoff(), 1200.0f);
        // Damping is 1 - Q, so a resonance of 0.3 gives 0.7; a core left untuned would differ from
        // the others here.
        EXPECT_FLOAT_EQ(core.getDamping(), 0.7f);
    }
}
