/*
 * Drives the plate reverb through a bench rig and checks it from three sides: parameters with
 * their texts and stored attributes, the rendered signal, and the background worker that
 * recomputes the mode list. Tests typically build a small plate, wrap it in a BenchRig, change
 * parameters, render blocks and then read counters and dirty flags straight from the shared
 * Plate::State. A geometry change travels as a dirty flag, a posted request, a pending flag and
 * finally a take-over during a later block, so the worker tests render repeatedly instead of just
 * waiting. The rig is built on a reference to the element, and states and workers belong to the
 * element, so neither may be used once it is gone.
 */
#include "engine/effects/reverb/Plate.h"
#include "engine/effects/reverb/PlateModeThread.h"
#include "engine/effects/reverb/Corvane.h"

#include "engine/oscillators/modal/ModalBankMultiCore.h"
#include "engine/parameters/ParameterInfo.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The downcast is unchecked, so the element must be a Plate whose shared state exists. The result
// is a reference into the element's own state: it sees each later change, and dangles once the
// element is destroyed.
Plate::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<Plate::State&>(*e.getProcessingSharedState());
}

// Looks the parameter up by name, then casts without a check. The name must belong to a float
// parameter; int and bool ones need their own ParameterInfo type, as at the end of ValueTexts.
const ParameterDescription<float>& floatDescription(Plate& e, const char* name)
{
    return static_cast<ParameterInfo<float>*>(e.findParameterInfoById(Plate::parameterId(name)))->getDescription();
}

TEST(Plate, ParametersAndVersion)
{
    Plate e;
    Corvane other; // 23 parameters of its own over the same base
    // Taking Corvane's own 23 parameters from its total leaves the count of the shared base.
    // Taking that from Plate's total leaves Plate's own 69, so parameters added to the base do not
    // disturb this check.
    EXPECT_EQ(e.getParameterCount() - (other.getParameterCount() - 23u), 69u);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* node = doc.NewElement("Plate");
    // Starts at 0 so that the 2 below can only have been written by writeAttributes, which returns
    // the version through this reference.
    int version = 0;
    e.writeAttributes(*node, version);
    EXPECT_EQ(version, 2);
    // The state's own starting values, where they differ from the registered defaults.
    EXPECT_EQ(e.getFloatParameter(Plate::parameterId("Tension")), 0.0f);
    EXPECT_EQ(e.getFloatParameter(Plate::parameterId("RightMicrophoneY")), 0.57f);
    EXPECT_EQ(e.getFloatParameter(Plate::parameterId("LeftInputY")), 0.615f);
    EXPECT_EQ(e.getFloatParameter(Plate::parameterId("RightInputX")), 0.55f);
    EXPECT_EQ(e.getFloatParameter(Plate::parameterId("RightInputY")), 0.615f);
    EXPECT_EQ(e.getFloatParameter(Plate::parameterId("ModesCutoff")), 18000.0f);
    EXPECT_EQ(e.getIntParameter(Plate::parameterId("Quality")), 2);
    EXPECT_EQ(e.getFloatParameter(Plate::parameterId("LowCutFreq")), 100.0f);
    EXPECT_EQ(floatDescription(e, "LowCutFreq").defaultValue, 50.0f);
    EXPECT_EQ(floatDescription(e, "BandDecay3").displayName.toStdString(), "Decay 125");
    EXPECT_EQ(floatDescription(e, "BandGain11").displayName.toStdString(), "Gain 20k");
    EXPECT_EQ(floatDescription(e, "BandGain7").displayName.toStdString(), "Gain 2k");
    // The registry order fixes the ids: the band decays first, the switches last.
    EXPECT_LT(Plate::parameterId("BandDecay0"), Plate::parameterId("BandGain0"));
    EXPECT_LT(Plate::parameterId("BandGain11"), Plate::parameterId("PreDelay"));
    EXPECT_LT(Plate::parameterId("Mix"), Plate::parameterId("LeftMicrophoneX"));
    EXPECT_LT(Plate::parameterId("GeometryLock"), Plate::parameterId("EnableSpatialAA"));
}

// One stored plate and what loading it must give. The area and aspect columns are compared for
// version 0 only; from version 1 on the test expects the 5 and 4 it writes into every element
// itself.
struct LegacyCase
{
    const char* attributes;
    int version;
    float area, aspect;
    int quality;
};

TEST(Plate, LegacyAttributes)
{
    // Version 0 stored sides: area is width times height held to 0.6..6, aspect is width over
    // height. So 1 by 30 gives 30, cut to 6, and 0.033, raised to 0.05. Version 1 stored a mode
    // count, which selects the quality step nearest to it: 4400 goes to step 0 and 4500 to step 1.
    // Counts that are missing, zero, negative or not a number give step 1, while a huge one gives
    // the top step 5.
    const LegacyCase cases[] = {
        {R"(Width="3" Height="1")", 0, 3.0f, 3.0f, 1},
        {R"(Width="10" Height="1")", 0, 6.0f, 10.0f, 1},
        {R"(Width="0.1" Height="1")", 0, 0.6f, 0.1f, 1},
        {R"(Width="1" Height="30")", 0, 6.0f, 0.05f, 1},
        {R"(Width="0.5" Height="0.5")", 0, 0.6f, 1.0f, 1},
        {R"()", 0, 2.0f, 2.0f, 1},
        {R"(NumModes="3000")", 1, 5.0f, 4.0f, 0},
        {R"(NumModes="9000")", 1, 5.0f, 4.0f, 2},
        {R"(NumModes="20000")", 1, 5.0f, 4.0f, 5},
        {R"(NumModes="4400")", 1, 5.0f, 4.0f, 0},
        {R"(NumModes="4500")", 1, 5.0f, 4.0f, 1}, // a tie goes to the larger
        {R"(NumModes="17400")", 1, 5.0f, 4.0f, 4},
        {R"(NumModes="17500")", 1, 5.0f, 4.0f, 5},
        {R"(NumModes="1000000")", 1, 5.0f, 4.0f, 5},
        {R"(NumModes="1")", 1, 5.0f, 4.0f, 0},
        {R"(NumModes="0")", 1, 5.0f, 4.0f, 1},
        {R"(NumModes="-12000")", 1, 5.0f, 4.0f, 1},
        {R"(NumModes="lots")", 1, 5.0f, 4.0f, 1},
        {R"(NumModes="nan")", 1, 5.0f, 4.0f, 1},
        {R"()", 1, 5.0f, 4.0f, 1},
        {R"(NumModes="3000" Width="3")", 2, 5.0f, 4.0f, 4}, // version 2 reads nothing more
    };
    for (const LegacyCase& c : cases)
    {
        Plate e;
        tinyxml2::XMLDocument doc;
        // The current attributes are present in every case, whatever its version. That shows an
        // old version does not pick up names it never had: version 0 with Width 3 and Height 1
        // must give area 3, not 5, and quality 1, not 4.
        const std::string xml = std::string("<Plate Area=\"5\" AspectRatio=\"4\" Quality=\"4\" ") + c.attributes + "/>";
        ASSERT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
        ASSERT_TRUE(e.readAttributes(*doc.RootElement(), c.version)) << xml;
        EXPECT_FLOAT_EQ(e.getFloatParameter(Plate::parameterId("Area")), c.version < 1 ? c.area : 5.0f) << xml;
        EXPECT_FLOAT_EQ(e.getFloatParameter(Plate::parameterId("AspectRatio")), c.version < 1 ? c.aspect : 4.0f) << xml;
        EXPECT_EQ(e.getIntParameter(Plate::parameterId("Quality")), c.quality) << xml << " v" << c.version;
    }
}

// A value and the text shown for it. With parses false the text is simply not read back; it does
// not mean that the parser must reject it.
struct TextCase
{
    const char* parameter;
    float value;
    const char* text;
    bool parses; // the text reads back as the value
};

TEST(Plate, ValueTexts)
{
    // The unit and the digits depend on the size of the value: half a second is shown in ms, 2 s
    // with two decimals, 25.5 s with one, 250.4 s with none. Rounding can reach the infinite text,
    // as 9999.6 does, and such a text cannot give its value back. Multipliers below one are shown
    // as divisors, so 0.5 becomes "/ 2.00". Drive and Mix are fractions shown as percent, whereas
    // Anisotropy already holds percent.
    const TextCase cases[] = {
        {"Decay", 0.5f, "500 ms", true},
        {"Decay", 2.0f, "2.00 s", true},
        {"Decay", 25.5f, "25.5 s", true},
        {"Decay", 250.4f, "250 s", false},
        {"Decay", 10000.0f, "+oo", true},
        {"BandDecay0", 9999.6f, "+oo", false},
        {"BandDecay4", 0.2f, "200 ms", true},
        {"ThermalDampMult", 0.0f, "None", true},
        {"ThermalDampMult", 2.5f, "x 2.50", true},
        {"RadiationFreqMult", 0.5f, "/ 2.00", true},
        {"RadiationMult", 1.0f, "x 1.00", true},
        {"PorousFreq", 440.0f, "440 Hz", false},
        {"PorousFreq", 1000.0f, "1.00 kHz", false},
        {"ModesCutoff", 18000.0f, "18.00 kHz", false},
        {"LowCutFreq", 99.6f, "100 Hz", false},
        {"Mix", 0.0f, "0 %", false},
        {"Mix", 0.01f, "1 %", false},
        {"Mix", 0.3f, "30.0 %", false},
        {"Drive", 0.055f, "5.50 %", false},
        {"StereoWidth", 1.0f, "100.0 %", false},
        {"Anisotropy", 0.2f, "0.20 %", false},
        {"Area", 2.0f, "2.00", false},
        {"Tension", 120.4f, "120", false},
    };
    Plate e;
    for (const TextCase& c : cases)
    {
        const ParameterDescription<float>& d = floatDescription(e, c.parameter);
        EXPECT_EQ(d.valueToText(&e, c.value).toStdString(), c.text) << c.parameter << " " << c.value;
        if (c.parses)
        {
            // Outside the range of the expected values, so a parser that reports success without
            // writing a result fails the comparison.
            float v = -1.0f;
            ASSERT_TRUE(d.textToValue(&e, String(c.text), v)) << c.text;
            // The tolerance grows with the value: 1e-5 up to 1, but 0.1 at a decay of 10000, where
            // a float has few decimals left.
            EXPECT_NEAR(v, c.value, 1e-5f * std::max(1.0f, c.value)) << c.text;
        }
    }
    // Typed forms of the parsers.
    struct Typed
    {
        const char* parameter;
        const char* text;
        float value;
    };
    // Users may leave out the space, the decimals, the plus sign or the unit. A bare number is
    // taken in the parameter's own unit, so "7" is 7 s of decay and "0.5" is the factor itself,
    // while "/ 4" is inverted to 0.25.
    const Typed typed[] = {{"Decay", "3s", 3.0f},         {"Decay", "20 ms", 0.02f}, {"Decay", "7", 7.0f},
                           {"Decay", "oo", 10000.0f},     {"ThermalFreqMult", "/ 4", 0.25f},
                           {"ThermalFreqMult", "x 3", 3.0f}, {"ThermalFreqMult", "0.5", 0.5f}};
    for (const Typed& t : typed)
    {
        float v = -1.0f;
        ASSERT_TRUE(floatDescription(e, t.parameter).textToValue(&e, String(t.text), v)) << t.text;
        EXPECT_NEAR(v, t.value, 1e-6f) << t.text;
    }
    float v = 0.0f;
    // A known unit or prefix is not enough: without a number beside it the parser has to report
    // failure.
    EXPECT_FALSE(floatDescription(e, "Decay").textToValue(&e, String("long ms"), v));
    EXPECT_FALSE(floatDescription(e, "ThermalDampMult").textToValue(&e, String("x lots"), v));
    // The int and bool texts.
    auto* quality = static_cast<ParameterInfo<int>*>(e.findParameterInfoById(Plate::parameterId("Quality")));
    EXPECT_EQ(quality->getDescription().valueToText(&e, 3).toStdString(), "Very High");
    auto* material = static_cast<ParameterInfo<int>*>(e.findParameterInfoById(Plate::parameterId("Material")));
    EXPECT_EQ(material->getDescription().valueToText(&e, 2).toStdString(), "Ag");
    // Index 0 is a material without a name, so its text is empty.
    EXPECT_EQ(material->getDescription().valueToText(&e, 0).toStdString(), "");
    auto* lock = static_cast<ParameterInfo<bool>*>(e.findParameterInfoById(Plate::parameterId("GeometryLock")));
    EXPECT_EQ(lock->getDescription().valueToText(&e, true).toStdString(), "on");
}

// A plate of few modes that renders quickly.
std::unique_ptr<Plate> smallPlate(const BenchValues& values = {})
{
    auto e = std::make_unique<Plate>();
    // Applied before the caller's values, so a test can override either one, as
    // GeometryLockHoldsRecomputation does with Quality 5.
    applyValues(*e, {{"Quality", 0}, {"Area", 0.8}});
    applyValues(*e, values);
    return e;
}

TEST(Plate, MixZeroIsExactlyDry)
{
    // A gain of 12 would show up at once if it touched the dry signal or if a trace of the wet one
    // leaked in. The comparison is of exact samples, with no tolerance.
    auto e = smallPlate({{"Mix", 0.0}, {"Gain", 12.0}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    const Channels in = benchNoise(2, 2048, 5);
    const unsigned blocks[] = {256};
    EXPECT_EQ(rig.render(in, blocks), in);
}

TEST(Plate, EveryDampingOffWithCompensationIsSilentWet)
{
    auto e = smallPlate({{"Mix", 0.36}, {"EnablePorousDamp", 0}, {"EnableViscousDamp", 0}, {"EnableRadiationDamp", 0},
                         {"EnableBandDamp", 0}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    const Channels in = benchNoise(2, 2048, 6);
    const unsigned blocks[] = {256};
    const Channels out = rig.render(in, blocks);
    // The dry share is the square root of 1 minus Mix: at 0.36 it is sqrt(0.64) = 0.8. ASSERT_EQ
    // leaves no room for even a tiny wet sample, and the expected value is computed in float so
    // that it rounds in the same way.
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_EQ(out[c][i], in[c][i] * std::sqrt(1.0f - 0.36f)) << c << " " << i;
    // Every pole sits on the unit circle: without compensation the modes ring forever.
    for (const PlateMode& m : *stateOf(*e).getModes())
        ASSERT_EQ(m.sigma, 0.0);
}

TEST(Plate, WetPathAndGain)
{
    // Mix 1: only the reverb, scaled by the gain.
    auto quiet = smallPlate({{"Mix", 1.0}, {"Anisotropy", 0}});
    // Gain is in decibels: 20 dB multiplies the amplitude by 10, the factor used in the comparison
    // below.
    auto loud = smallPlate({{"Mix", 1.0}, {"Anisotropy", 0}, {"Gain", 20.0}});
    BenchRig a(*quiet, 48000.0f, 2, 256);
    BenchRig b(*loud, 48000.0f, 2, 256);
    const Channels in = benchImpulse(2, 4096);
    const unsigned blocks[] = {256};
    const Channels x = a.render(in, blocks);
    const Channels y = b.render(in, blocks);
    double energy = 0.0;
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < x[c].size(); ++i)
        {
            // The absolute part of the tolerance covers samples near zero, the relative part the
            // loud ones. Two silent outputs would pass here, which is why the energy is summed and
            // checked afterwards.
            ASSERT_NEAR(y[c][i], x[c][i] * 10.0f, 1e-4f + 1e-4f * std::fabs(y[c][i]));
            energy += x[c][i] * x[c][i];
        }
    EXPECT_GT(energy, 1e-4);
}

TEST(Plate, StereoWidth)
{
    const Channels in = benchNoise(2, 2048, 9);
    const unsigned blocks[] = {256};
    auto narrow = smallPlate({{"Mix", 1.0}, {"StereoWidth", 0.0}});
    BenchRig rn(*narrow, 48000.0f, 2, 256);
    const Channels mono = rn.render(in, blocks);
    double level = 0.0;
    for (std::size_t i = 0; i < mono[0].size(); ++i)
    {
        // At width 0 both channels must be the same sample for sample, although the two noise
        // inputs are separate channels.
        ASSERT_EQ(mono[0][i], mono[1][i]);
        level += std::fabs(mono[0][i]);
    }
    EXPECT_GT(level, 0.0);
    auto wide = smallPlate({{"Mix", 1.0}, {"StereoWidth", 1.0}});
    BenchRig rw(*wide, 48000.0f, 2, 256);
    const Channels stereo = rw.render(in, blocks);
    double difference = 0.0;
    for (std::size_t i = 0; i < stereo[0].size(); ++i)
        difference += std::fabs(stereo[0][i] - stereo[1][i]);
    // Measured against the level of the narrow render, so the demand does not depend on how loud
    // this small plate happens to be.
    EXPECT_GT(difference, 0.1 * level);
}

TEST(Plate, PreDelay)
{
    const unsigned blocks[] = {512};
    for (double ms : {0.0, 1000.0})
    {
        auto e = smallPlate({{"Mix", 1.0}, {"PreDelay", ms}});
        BenchRig rig(*e, 48000.0f, 2, 512);
        // The render is 4096 samples longer than the longest delay, 1000 ms at 48 kHz being 48000
        // samples, so the delayed sound still falls inside the output.
        const Channels out = rig.render(benchImpulse(2, 48000 + 4096), blocks);
        // Starting at the length of the output makes a silent render fail both branches: 52096 is
        // neither below 4 nor below 48004.
        std::size_t first = out[0].size();
        for (std::size_t i = 0; i < out[0].size(); ++i)
            if (out[0][i] != 0.0f || out[1][i] != 0.0f)
            {
                first = i;
                break;
            }
        if (ms == 0.0)
            EXPECT_LT(first, 4u);
        else
        {
            EXPECT_GE(first, 48000u);
            EXPECT_LT(first, 48004u);
        }
    }
}

TEST(Plate, DriveZeroIsTransparent)
{
    auto e = smallPlate();
    BenchRig rig(*e, 48000.0f, 2, 512);
    Plate::State& s = stateOf(*e);
    const Channels in = benchNoise(2, 512, 3);
    Channels x = in;
    // applyDrive works in place through these pointers into x, so they must stay valid for the
    // second pass as well. There x is refilled from a signal of the same size, and its storage has
    // to stay where it is.
    float* buffers[2] = {x[0].data(), x[1].data()};
    s.applyDrive(buffers, 512);
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < 512; ++i)
            ASSERT_NEAR(x[c][i], in[c][i], 1e-5f);
    // Driven, the stage bends the signal.
    s.Drive = 1.0f;
    s.reset();
    x = in;
    s.applyDrive(buffers, 512);
    double change = 0.0;
    for (std::size_t i = 0; i < 512; ++i)
        change += std::fabs(x[0][i] - in[0][i]);
    EXPECT_GT(change, 1.0);
}

TEST(Plate, FramesOfZero)
{
    auto e = smallPlate();
    BenchRig rig(*e, 48000.0f, 2, 256);
    // Holding the returned pointer keeps the monitor alive. Its fill level then tells how many
    // frames the blocks below have passed on.
    auto feed = e->getMonitor(0);
    ASSERT_TRUE(feed);
    e->setFloatParameter(Plate::parameterId("BandGain3"), -6.0f);
    EXPECT_TRUE(stateOf(*e).eqDirty);
    // A block without frames still has to act on pending parameter changes: the equaliser flag is
    // cleared while the monitor receives nothing.
    rig.renderBlock(0, false);
    EXPECT_FALSE(stateOf(*e).eqDirty);
    EXPECT_EQ(feed->available(), 0u);
    rig.renderBlock(100, false);
    EXPECT_EQ(feed->available(), 100u);
}

TEST(Plate, MonitorsExistOnlyWhileHeld)
{
    auto e = smallPlate();
    BenchRig rig(*e, 48000.0f, 1, 256);
    // The link does not own the monitor: it is empty until someone asks for it and empty again
    // when the last holder lets go.
    EXPECT_FALSE(e->monitorLink(1).get());
    auto wet = e->getMonitor(1);
    // One second at the rate the rig was prepared with.
    EXPECT_EQ(wet->capacity(), 48000u);
    // A second request during the monitor's life returns the same object. The extra pointer is a
    // temporary that is gone after this line, so wet is again the one holder and its reset below
    // ends the monitor.
    EXPECT_EQ(e->getMonitor(1), wet);
    rig.renderBlock(64, false);
    EXPECT_EQ(wet->available(), 64u);
    wet.reset();
    EXPECT_FALSE(e->monitorLink(1).get());
}

TEST(Plate, WideBusesPassTheOtherChannels)
{
    auto e = smallPlate({{"Mix", 0.5}});
    BenchRig rig(*e, 48000.0f, 6, 256);
    const Channels in = benchNoise(6, 1024, 11);
    const unsigned blocks[] = {256};
    const Channels out = rig.render(in, blocks);
    // Only the first two channels go through the model. The rest must come out unchanged, not even
    // scaled by the dry share that a Mix of 0.5 gives the first two.
    for (unsigned c = 2; c < 6; ++c)
        EXPECT_EQ(out[c], in[c]);
    EXPECT_NE(out[0], in[0]);
    EXPECT_EQ(stateOf(*e).modelChannels(), 2u);
}

TEST(Plate, MonoBusGetsItsOwnWet)
{
    auto e = smallPlate({{"Mix", 1.0}});
    BenchRig rig(*e, 44100.0f, 1, 256);
    const unsigned blocks[] = {256};
    const Channels out = rig.render(benchImpulse(1, 2048), blocks);
    double energy = 0.0;
    for (float v : out[0])
        energy += v * v;
    EXPECT_GT(energy, 1e-6);
}

// ----- the mode worker -----------------------------------------------------------------------------------

void waitForTakeOver(BenchRig& rig, Plate::State& s, std::uint64_t before)
{
    // Renders until the worker's list was taken over; the worker's pace does not matter.
    for (int k = 0; k < 200000 && s.getTakeOverCount() == before; ++k)
    {
        rig.renderBlock(64, false);
        if (s.getTakeOverCount() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

TEST(PlateThreads, AreaSweepRecomputesAtMostOncePerHoldOff)
{
    auto e = smallPlate({{"Mix", 0.5}});
    BenchRig rig(*e, 48000.0f, 2, 480);
    Plate::State& s = stateOf(*e);
    ASSERT_TRUE(s.hasWorker());
    const unsigned area = Plate::parameterId("Area");
    // 10 s in blocks of 10 ms, Area moving every block.
    const unsigned blocks = 1000;
    for (unsigned b = 0; b < blocks; ++b)
    {
        // The area climbs from 0.6 by 0.004 a block to 4.596, so every block brings a new geometry
        // and only the hold-off keeps the requests down.
        e->setFloatParameter(area, 0.6f + 0.004f * static_cast<float>(b % 1000));
        rig.renderBlock(480, false);
    }
    const std::uint64_t requests = s.getRequestCount();
    std::printf("Area sweep of 10 s: %llu recomputations requested, %llu taken over\n",
                static_cast<unsigned long long>(requests), static_cast<unsigned long long>(s.getTakeOverCount()));
    // One per 50 ms at most (the first needs no hold-off).
    EXPECT_LE(requests, 201u);
    EXPECT_GE(requests, 1u);
    EXPECT_LE(s.getTakeOverCount(), requests);
    // Once the sweep stops, the last value is computed.
    waitForTakeOver(rig, s, s.getTakeOverCount());
    // Bounded by count, not by time: the worker's pace does not matter.
    for (int k = 0; k < 200000 && (s.geometryDirty || s.recomputePending.load()); ++k)
    {
        rig.renderBlock(480, false);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_FALSE(s.geometryDirty);
    EXPECT_FALSE(s.recomputePending.load());
    // One sum checks every mode, because a NaN or an infinite damping carries through to the
    // total.
    float total = 0.0f;
    for (const PlateMode& m : *s.getModes())
        total += static_cast<float>(m.sigma);
    EXPECT_TRUE(std::isfinite(total));
}

TEST(PlateThreads, GeometryLockHoldsRecomputation)
{
    auto e = smallPlate({{"Quality", 5}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    Plate::State& s = stateOf(*e);
    const std::uint64_t before = s.getRequestCount();
    e->setBoolParameter(Plate::parameterId("GeometryLock"), true);
    e->setFloatParameter(Plate::parameterId("Area"), 3.0f);
    // 100 blocks of 256 frames are about 533 ms, far beyond the 50 ms hold-off, so it is the lock
    // alone that holds the request back. The change is not lost: geometryDirty stays set until the
    // lock opens.
    for (int k = 0; k < 100; ++k)
        rig.renderBlock(256, false);
    EXPECT_EQ(s.getRequestCount(), before);
    EXPECT_TRUE(s.geometryDirty);
    const std::size_t oldCount = s.getModeCount();
    e->setBoolParameter(Plate::parameterId("GeometryLock"), false);
    rig.renderBlock(256, false);
    EXPECT_EQ(s.getRequestCount(), before + 1);
    waitForTakeOver(rig, s, s.getTakeOverCount());
    EXPECT_FALSE(s.geometryDirty);
    EXPECT_GT(s.getModeCount(), oldCount); // the larger plate has more modes
    // The list is that of the larger plate: a lower first mode.
    const double expected = plateStiffness(PlateMaterial::at(0)) * 9.869604401089358 *
                            (1.0 / (Plate::plateSize(3.0f, 2.0f).first * Plate::plateSize(3.0f, 2.0f).first) +
                             1.0 / (Plate::plateSize(3.0f, 2.0f).second * Plate::plateSize(3.0f, 2.0f).second));
    EXPECT_NEAR(s.getModes()->front().omega, expected, expected * 0.011);
}

TEST(PlateThreads, DampingWaitsForAPendingRecomputation)
{
    auto e = smallPlate();
    BenchRig rig(*e, 48000.0f, 2, 256);
    Plate::State& s = stateOf(*e);
    Plate::State::ModeThread* worker = s.worker.get();
    ASSERT_NE(worker, nullptr);
    // Stops the worker from finishing, so the request posted by the next block is certain to be
    // still pending when the decay changes.
    worker->holdComputations(true);
    e->setFloatParameter(Plate::parameterId("Area"), 4.0f);
    rig.renderBlock(256, false);
    ASSERT_TRUE(s.recomputePending.load());
    e->setFloatParameter(Plate::parameterId("Decay"), 0.5f);
    for (int k = 0; k < 10; ++k)
        rig.renderBlock(256, false);
    EXPECT_TRUE(s.dampingDirty); // held behind the request
    worker->holdComputations(false);
    waitForTakeOver(rig, s, s.getTakeOverCount());
    // One more block after the take-over, so that the waiting damping change can be applied to the
    // new list.
    rig.renderBlock(256, false);
    EXPECT_FALSE(s.dampingDirty);
}

TEST(PlateThreads, BankWithoutWorkersRenders)
{
    auto e = smallPlate({{"Mix", 1.0}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    Plate::State& s = stateOf(*e);
    const unsigned blocks[] = {256};
    const Channels in = benchImpulse(2, 2048);
    s.reset();
    const Channels shared = rig.render(in, blocks);
    // The same modes on a bank run by the audio thread alone.
    s.bank = std::make_shared<ModalBankMultiCore>(2u, 2u, 20000u, 0u, 128u, 256u, 48000.0, [] { return (const void*)nullptr; });
    EXPECT_EQ(s.getBank()->getNumWorkers(), 0u);
    // The new bank knows no modes yet, so they are loaded first. The reset then makes both renders
    // start from rest, as the one before the first render did.
    s.applyModes();
    s.reset();
    const Channels alone = rig.render(in, blocks);
    // Not an exact comparison: several threads add their shares in changing order, which changes
    // the rounding.
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_NEAR(alone[c][i], shared[c][i], 1e-5f + 1e-4f * std::fabs(shared[c][i]));
}

TEST(PlateThreads, DestroyedWhileComputing)
{
    // Held, the worker is caught in the middle of a computation for certain, and destruction must
    // get it out of the hold. Not held, destruction meets it at whatever point it has reached. The
    // test passes by coming to its end without a hang or a crash.
    for (bool held : {true, false})
    {
        auto e = smallPlate();
        auto rig = std::make_unique<BenchRig>(*e, 48000.0f, 2, 256);
        Plate::State& s = stateOf(*e);
        Plate::State::ModeThread* worker = s.worker.get();
        ASSERT_NE(worker, nullptr);
        worker->holdComputations(held);
        e->setFloatParameter(Plate::parameterId("Area"), 5.0f);
        rig->renderBlock(256, false);
        ASSERT_TRUE(s.recomputePending.load());
        if (held)
            while (!worker->isComputing())
                std::this_thread::yield();
        // The rig refers to the element and goes first. After the next line s and worker point to
        // nothing valid.
        rig.reset();
        e.reset(); // stops and joins the worker in the middle of its work
    }
}

TEST(PlateThreads, OfflineRenderUsesTheNewListAtOnce)
{
    auto e = smallPlate({{"Anisotropy", 0}, {"Quality", 5}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    Plate::State& s = stateOf(*e);
    // Marks the transport as offline. A block then may not go on with an old list: when
    // renderBlock returns, the new one must already be in use, without a hold-off or a later
    // take-over.
    rig.context.transport.offline = 1;
    const double before = s.getModes()->front().omega;
    // Up, down and up again, so a list left over from the previous area would show in the first
    // mode, whose frequency falls as the area grows.
    for (float area : {4.0f, 1.2f, 5.5f})
    {
        e->setFloatParameter(Plate::parameterId("Area"), area);
        rig.renderBlock(256, false);
        EXPECT_FALSE(s.recomputePending.load());
        EXPECT_FALSE(s.geometryDirty);
        const auto size = Plate::plateSize(area, 2.0f);
        const double expected = plateStiffness(PlateMaterial::at(0)) * 9.869604401089358 *
                                (1.0 / (size.first * size.first) + 1.0 / (size.second * size.second));
        EXPECT_NEAR(s.getModes()->front().omega, expected, expected * 1e-6) << area;
    }
    EXPECT_NE(s.getModes()->front().omega, before);
    // A request still running from a real-time block is waited for, then the new value computed.
    rig.context.transport.offline = 0;
    s.worker->holdComputations(true);
    e->setFloatParameter(Plate::parameterId("Area"), 2.5f);
    // 20 blocks of 256 frames are about 107 ms, more than the 50 ms hold-off, so the request for
    // area 2.5 is certainly posted and stays with the held worker.
    for (int k = 0; k < 20; ++k)
        rig.renderBlock(256, false); // past the hold-off
    ASSERT_TRUE(s.recomputePending.load());
    e->setFloatParameter(Plate::parameterId("Area"), 0.7f);
    rig.context.transport.offline = 1;
    // The offline block below waits for the held worker, so the hold has to be lifted from another
    // thread. The sleep makes it likely that the block is already waiting by then.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.worker->holdComputations(false);
    });
    rig.renderBlock(256, false);
    release.join();
    EXPECT_FALSE(s.recomputePending.load());
    const auto size = Plate::plateSize(0.7f, 2.0f);
    const double expected = plateStiffness(PlateMaterial::at(0)) * 9.869604401089358 *
                            (1.0 / (size.first * size.first) + 1.0 / (size.second * size.second));
    // The first mode has to be that of area 0.7. The list for 2.5 that the worker was still
    // computing would give a much lower one.
    EXPECT_NEAR(s.getModes()->front().omega, expected, expected * 1e-6);
}

// A render clone (a voice's) renders alone: its lines, bank and mode list are its own and it has
// no worker, so the shared state sounds as it would without it; only the shared state asks for
// new lists.
TEST(PlateThreads, ACloneRendersAloneAndOnlyTheSharedStateChangesTheList)
{
    const BenchValues values{{"Mix", 1.0}, {"Anisotropy", 0.0}};
    auto e = smallPlate(values);
    // A second plate with the same values and no clone. It hears the same input and so gives the
    // sound the shared state must have if the clone leaves it alone.
    auto alone = smallPlate(values);
    BenchRig rig(*e, 48000.0f, 2, 256);
    BenchRig reference(*alone, 48000.0f, 2, 256);
    Plate::State& s = stateOf(*e);
    ScratchArena arena(1 << 22);
    // The clone lives in the arena's memory, so it is ended with destroyInArena while the arena
    // still exists, and never with delete.
    auto* clone = static_cast<Plate::State*>(e->createState(arena));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getBank(), nullptr);
    EXPECT_FALSE(clone->hasWorker());
    ASSERT_NE(clone->renderBank(), nullptr);
    EXPECT_NE(clone->renderBank(), s.renderBank());
    ASSERT_EQ(clone->preDelays.size(), 2u);
    EXPECT_NE(clone->preDelays[0], s.preDelays[0]);

    const Channels in = benchNoise(2, 256 * 8, 5);
    const Channels other = benchNoise(2, 256, 6);
    Channels heard(2), expected(2);
    for (int block = 0; block < 8; ++block)
    {
        // The clone renders a signal of its own between the shared state's blocks.
        std::vector<float> a(other[0]), b(other[1]);
        float* ch[2] = {a.data(), b.data()};
        clone->processBlock(rig.context, 256, ch, 2);
        // Cuts out one block of the input: block 3 is samples 768 to 1023. Going block by block
        // lets the clone run between two blocks of the shared state, where any shared delay line
        // or bank would be disturbed.
        const Channels slice{std::vector<float>(in[0].begin() + block * 256, in[0].begin() + (block + 1) * 256),
                             std::vector<float>(in[1].begin() + block * 256, in[1].begin() + (block + 1) * 256)};
        const Channels mine = rig.render(slice, {});
        const Channels theirs = reference.render(slice, {});
        for (int c = 0; c < 2; ++c)
        {
            heard[c].insert(heard[c].end(), mine[c].begin(), mine[c].end());
            expected[c].insert(expected[c].end(), theirs[c].begin(), theirs[c].end());
        }
    }
    // The threads of the multi-core banks add their slices in any order: equal but for rounding.
    float peak = 0.0f, worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < heard[c].size(); ++i)
        {
            peak = std::max(peak, std::fabs(expected[c][i]));
            worst = std::max(worst, std::fabs(heard[c][i] - expected[c][i]));
        }
    // Rules out two silent renders, which would agree perfectly. The deviation is then allowed up
    // to 1e-5 of this peak, 100 dB below it.
    EXPECT_GT(peak, 0.01f);
    EXPECT_LE(worst, 1e-5f * peak);
    ASSERT_NE(s.getModes(), nullptr);
    EXPECT_EQ(clone->getModeCount(), s.getModeCount());
    // The counts are equal but the storage is not: the clone works on its own copy of the modes.
    EXPECT_NE(clone->getOwnModes().data(), s.getModes()->data());

    // A geometry change on the clone is no request of the worker's: only the shared state posts.
    e->setFloatParameter(Plate::parameterId("Area"), 3.0f); // on the element's states
    // Read after the parameter change and before the clone's block. The shared state renders
    // nothing in between, so any rise of its count would come from the clone.
    const std::uint64_t requests = s.getRequestCount();
    clone->geometryDirty = true;
    float a[256] = {}, b[256] = {};
    float* ch[2] = {a, b};
    clone->processBlock(rig.context, 256, ch, 2);
    EXPECT_EQ(clone->getRequestCount(), 0u);
    EXPECT_EQ(s.getRequestCount(), requests);
    ElementState::destroyInArena(clone);
}

} // namespace

namespace
{

// Linux lists each thread of a process as one entry in this directory. The number is a snapshot
// and includes threads that earlier tests left running.
std::size_t processThreadCount()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// The banks of every plate share one set of workers for the process: plates prepared side by
// side, and prepared again, start no bank threads of their own (each keeps its mode worker).
TEST(PlateThreads, PlatesShareOneSetOfBankWorkersForTheProcess)
{
    const unsigned hardware = std::thread::hardware_concurrency();
    // One hardware thread is left for the audio thread. hardware_concurrency may return 0 when the
    // number is unknown, and that counts as no workers too.
    const std::size_t bankWorkers = hardware > 1 ? hardware - 1 : 0;
    constexpr std::size_t plates = 3;
    const std::size_t before = processThreadCount();
    std::vector<std::unique_ptr<Plate>> elements;
    std::vector<std::unique_ptr<BenchRig>> rigs;
    for (std::size_t k = 0; k < plates; ++k)
    {
        elements.push_back(smallPlate({{"Mix", 1.0}}));
        rigs.push_back(std::make_unique<BenchRig>(*elements.back(), 48000.0f, 2, 256));
    }
    // Prepares every plate a second time, which must not add another set of threads either.
    for (auto& e : elements)
        e->prepareTree(48000.0f, 256);
    const Channels in = benchImpulse(2, 1024);
    for (auto& rig : rigs)
    {
        float peak = 0.0f;
        EXPECT_TRUE(allFinite(rig->render(in, {}), peak));
        EXPECT_GT(peak, 0.0f);
    }
    const std::size_t during = processThreadCount();
    std::printf("%zu plates: %zu threads more (bank workers of the process: %zu)\n", plates, during - before,
                bankWorkers);
    // With 8 hardware threads this allows 7 + 3 = 10 more threads, where a set for each plate
    // would need 3 * 7 + 3 = 24. It is an upper bound because earlier tests may have started the
    // shared workers already, and then they are part of before.
    EXPECT_LE(during, before + bankWorkers + plates);
    // Each bank still renders with the process's workers beside the audio thread.
    for (auto& e : elements)
        EXPECT_EQ(stateOf(*e).getBank()->getNumWorkers(), bankWorkers);
    // The rigs go first, since each was built on a reference to its element.
    rigs.clear();
    elements.clear();
}

} // namespace
