/*
 * Checks the Corvane reverb from its delay line lengths up to its audible decay. Cases create the
 * effect by name with a few parameter values, and most prepare it through a BenchRig at a chosen
 * rate and channel count. They then read the network in the shared state or compare rendered
 * audio. The state is inspected after the rig is built, because line and diffuser lengths depend
 * on the sample rate. Two helpers turn an impulse response into a reverberation time, which is
 * also used to compare settings of the comb reverb.
 */
#include "engine/effects/reverb/Corvane.h"
#include "engine/effects/reverb/Reverb.h"

#include "engine/dsp/filters/Biquad.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"
#include "support/effectbench/EffectBench.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zeq;
using namespace zeqtest;

namespace
{

// The cast is unchecked, so the element must be a Corvane that already has a shared state.
Corvane::State& stateOf(BasicProcessingElement& e)
{
    return static_cast<Corvane::State&>(*e.getProcessingSharedState());
}

// A failed creation comes back as null with the values left unapplied; a caller that needs a clear
// failure asserts on the result.
std::unique_ptr<BasicProcessingElement> corvane(const BenchValues& values = {})
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("Corvane");
    if (e)
        applyValues(*e, values);
    return e;
}

std::vector<std::uint32_t> lengths(float room, float shape, float rate, int n)
{
    // computeLineLengths gets a bare pointer, so the vector must have its n entries before the
    // call.
    std::vector<std::uint32_t> out(static_cast<std::size_t>(n));
    CorvaneNetwork::computeLineLengths(room, shape, rate, n, out.data());
    return out;
}

TEST(Corvane, LineLengthsPerRoomAndRate)
{
    // These eight lengths are distinct primes, so no two lines share a common factor and their
    // echoes rarely coincide. Each is about 1.10 times the one before, which spreads the set over
    // roughly a factor of two: 3613 / 1811 = 1.995.
    EXPECT_EQ(lengths(20.0f, 0.0f, 48000.0f, 8),
              (std::vector<std::uint32_t>{1811, 1993, 2203, 2437, 2683, 2963, 3271, 3613}));
    // The lengths follow the rate but are not a plain rescaling: 2203 x 44100 / 48000 is about
    // 2024, while the expected length is the prime 2027.
    EXPECT_EQ(lengths(20.0f, 0.0f, 44100.0f, 8),
              (std::vector<std::uint32_t>{1663, 1831, 2027, 2237, 2467, 2729, 3011, 3319}));
    EXPECT_EQ(lengths(4.0f, 0.0f, 44100.0f, 4), (std::vector<std::uint32_t>{313, 397, 499, 631}));
    // Shape widens the spread: at 1 the longest line is about 16 times the shortest (19927 /
    // 1249), against about 2 at shape 0.
    const std::vector<std::uint32_t> big = lengths(50.0f, 1.0f, 48000.0f, 16);
    EXPECT_EQ(big.front(), 1249u);
    EXPECT_EQ(big.back(), 19927u);
    EXPECT_EQ(lengths(4.0f, 1.0f, 44100.0f, 16).front(), 97u);

    // The prepared network uses them, modulated from its shortest line.
    auto e = corvane();
    BenchRig rig(*e, 48000.0f, 2, 256);
    const CorvaneNetwork& n = stateOf(*e).network;
    EXPECT_EQ(n.line(0).baseLength, 1811.0f);
    EXPECT_NEAR(n.line(0).lfo.frequency, 1.657, 0.001);
    EXPECT_NEAR(n.line(0).modulationDepth, 10.66, 0.01);
    // Half of the 32-bit range, which is half a cycle for a phase that wraps at 32 bits.
    EXPECT_EQ(n.line(1).lfo.phase, 0x80000000u);
}

TEST(Corvane, DiffuserLengthsPerRate)
{
    // One chain is expected for mono and two for stereo. Each delay is 5 ms times a power of pi/2,
    // rounded: at 48 kHz 240, 377, 592, 930. In stereo, 23 samples are added to the second and
    // fourth units of the first chain and to the first and third of the second, so 377 becomes 400
    // and 240 becomes 263. The 23 stays the same at both rates.
    struct Case
    {
        float rate;
        unsigned channels;
        std::vector<std::vector<std::uint32_t>> chains;
    } cases[] = {{48000.0f, 1, {{240, 377, 592, 930}}},
                 {48000.0f, 2, {{240, 400, 592, 953}, {263, 377, 615, 930}}},
                 {44100.0f, 1, {{221, 346, 544, 855}}},
                 {44100.0f, 2, {{221, 369, 544, 878}, {244, 346, 567, 855}}}};
    for (const Case& c : cases)
    {
        auto e = corvane({{"DiffusionOnOff", 1}});
        BenchRig rig(*e, c.rate, c.channels, 256);
        const DiffusionNetwork& d = stateOf(*e).network.diffusers();
        // Must stop the test on a mismatch, since the loops below index the stages by the expected
        // count.
        ASSERT_EQ(d.stageCount(), c.chains.size());
        for (std::size_t j = 0; j < c.chains.size(); ++j)
            for (std::size_t k = 0; k < 4; ++k)
            {
                EXPECT_EQ(d.unit(j, k).getLength(), c.chains[j][k]) << c.channels << " " << j << " " << k;
                EXPECT_FLOAT_EQ(d.unit(j, k).getGain(), 0.618f);
            }
    }
}

TEST(Corvane, TailLengths)
{
    // The expected tail is twice the longest band's decay. At 20 m and decay 1 the nominal time is
    // 2 s; DecayLow 2 makes it 4 s, so the tail is 8 s or 384000 frames. With LowCut on, the low
    // band no longer counts and 192000 remain. The shorter DecayHigh changes nothing, a frozen
    // tail is reported as -1, and 100 ms of pre-delay adds 4800 frames.
    struct Case
    {
        BenchValues values;
        std::int32_t frames;
    } cases[] = {
        {{{"DecayLow", 2}, {"DecayHigh", 0.5}}, 384000},
        {{{"DecayLow", 2}, {"DecayHigh", 0.5}, {"LowCut", 1}}, 192000},
        {{{"DecayLow", 2}, {"Freeze", 1}}, -1},
        {{{"PreDelay", 100}}, 192000 + 4800},
    };
    for (const Case& c : cases)
    {
        auto e = corvane(c.values);
        BenchRig rig(*e, 48000.0f, 2, 256);
        EXPECT_EQ(e->getTailLength(), c.frames);
    }
}

// One parameter value and its text, used in both directions: value to text, then text to value.
struct TextCase
{
    const char* parameter;
    float value;
    const char* text;
};

TEST(Corvane, TextConverters)
{
    auto e = corvane();
    const ParameterRegistry& registry = ParameterRegistry::instance();
    const TextCase shown[] = {{"DecayTime", 1.0f, "2.00 s"}, {"RoomSize", 20.0f, "20.00 m"},
                              {"ModRate", 1.5f, "x 1.50"},  {"DecayLow", 0.25f, "x 0.25"}};
    for (const TextCase& c : shown)
    {
        const auto& d = registry.findFloat(Corvane::parameterId(c.parameter));
        EXPECT_EQ(d.valueToText(e.get(), c.value).toStdString(), c.text) << c.parameter;
    }
    // Typed seconds are divided by the room's 2 s per unit of decay, then held to the range: "200"
    // gives 100 and ends at 10, "0.01" gives 0.005 and ends at 0.1. The "x " prefix of the factors
    // is optional.
    const TextCase typed[] = {{"DecayTime", 1.0f, "2"},   {"DecayTime", 10.0f, "200"}, {"DecayTime", 0.1f, "0.01"},
                              {"DecayLow", 1.5f, "x 1.5"}, {"DecayLow", 1.5f, "1.5"},   {"DecayHigh", 2.0f, "x 2"}};
    for (const TextCase& c : typed)
    {
        const auto& d = registry.findFloat(Corvane::parameterId(c.parameter));
        // Starts outside the expected values, so a converter that returns true without writing v
        // still fails.
        float v = -1.0f;
        ASSERT_TRUE(d.textToValue(e.get(), String(c.text), v)) << c.text;
        EXPECT_NEAR(v, c.value, 1e-6f) << c.parameter << " " << c.text;
    }
    // No number, a prefix alone and a capital prefix must each be refused.
    for (const char* bad : {"abc", "x", "X 1.5"})
    {
        float v = -1.0f;
        EXPECT_FALSE(registry.findFloat(Corvane::parameterId("DecayLow")).textToValue(e.get(), String(bad), v)) << bad;
    }
    // The decay shown follows the room size.
    e->setFloatParameter(Corvane::parameterId("RoomSize"), 40.0f);
    // 40 m x 1.0 x 0.1 = 4 s, which is why the converter needs the element and not just the value.
    EXPECT_EQ(registry.findFloat(Corvane::parameterId("DecayTime")).valueToText(e.get(), 1.0f).toStdString(), "4.00 s");
    const char* density[] = {"Low", "Medium", "High"};
    for (int q = 2; q <= 4; ++q)
        EXPECT_EQ(registry.findInt(Corvane::parameterId("Quality")).valueToText(e.get(), q).toStdString(), density[q - 2]);
}

TEST(Corvane, MixZeroIsDryInBothLaws)
{
    for (int law : {0, 1})
    {
        auto e = corvane({{"Mix", 0}, {"MixMode", law}});
        BenchRig rig(*e, 48000.0f, 2, 256);
        const Channels in = benchNoise(2, 4000, 9);
        // The comparison is exact: at mix 0 the dry gain must be precisely 1 and the wet path must
        // add nothing, not even rounding noise.
        EXPECT_EQ(rig.render(in, {}), in) << law;
    }
}

// With width 1 the even lines reach only the left side, the odd ones only the right; a mono bus
// takes them all with alternating signs.
TEST(Corvane, OutputTaps)
{
    auto stereo = corvane();
    BenchRig a(*stereo, 48000.0f, 2, 256);
    const CorvaneNetwork& n = stateOf(*stereo).network;
    // Four lines feed each side, so a gain of sqrt(2 / 8) = 0.5 keeps the sum of squares at 4 x
    // 0.25 = 1. The mono taps of 1 / sqrt(8) over eight lines keep the same sum.
    const float h = std::sqrt(2.0f / 8.0f);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NEAR(n.line(i).outputTaps[0], i % 2 == 0 ? h : 0.0f, 1e-6f) << i;
        EXPECT_NEAR(n.line(i).outputTaps[1], i % 2 == 0 ? 0.0f : h, 1e-6f) << i;
    }
    auto mono = corvane();
    BenchRig b(*mono, 48000.0f, 1, 256);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(stateOf(*mono).network.line(i).outputTaps[0], (i % 2 == 0 ? 1.0f : -1.0f) / std::sqrt(8.0f), 1e-6f);
    auto three = corvane();
    BenchRig c(*three, 48000.0f, 3, 256);
    for (int i = 0; i < 3; ++i)
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(stateOf(*three).network.line(i).outputTaps[static_cast<std::size_t>(ch)], i == ch ? 1.0f : 0.0f);
}

// Below 44.1 kHz a small room with many lines has lines shorter than a chunk: the chunks shrink
// so every read reaches back before the chunk it writes.
TEST(Corvane, SmallRoomAtLowRateRendersFinite)
{
    auto e = corvane({{"RoomSize", 4}, {"Shape", 1}, {"Quality", 4}, {"ModDepth", 20}, {"ModRate", 0.25}, {"Mix", 1}});
    BenchRig rig(*e, 22050.0f, 2, 512);
    const Channels out = rig.render(benchNoise(2, 22050, 10), {});
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(out, peak));
    const CorvaneNetwork& n = stateOf(*e).network;
    // Guards the premise: if the shortest line were 64 samples or longer, the chunk checks below
    // would no longer exercise the shrinking.
    EXPECT_LT(n.line(0).baseLength, 64.0f);
    EXPECT_LT(n.chunkLength(), 64u);
    // Modulation can shorten the delay by its full depth, so the chunk has to fit into what is
    // left of the shortest line.
    EXPECT_LE(static_cast<float>(n.chunkLength()), n.line(0).baseLength - n.line(0).modulationDepth);
    EXPECT_GT(peak, 0.0f);
}

TEST(Corvane, QualityChangeClearsWhenAsked)
{
    for (bool clear : {true, false})
    {
        // Fully wet with a 10 s decay (20 m x 5 x 0.1), so during the 2048 silent frames any
        // output can only be the old tail.
        auto e = corvane({{"Mix", 1}, {"DecayTime", 5}});
        BenchRig rig(*e, 48000.0f, 2, 256);
        // Has to be set before the quality changes, as it decides what that change does to the
        // stored sound.
        e->setBoolParameter(Corvane::parameterId("ClearOnChange"), clear);
        rig.render(benchNoise(2, 24000, 11), {});
        e->setIntParameter(Corvane::parameterId("Quality"), 2);
        const Channels out = rig.render(benchSilence(2, 2048), {});
        double energy = 0.0;
        for (const auto& ch : out)
            for (float v : ch)
                energy += double(v) * v;
        if (clear)
            EXPECT_EQ(energy, 0.0);
        else
            EXPECT_GT(energy, 1e-6);
    }
}

TEST(Corvane, RolloffClearsItsFiltersWhenSwitchedOn)
{
    auto e = corvane();
    BenchRig rig(*e, 48000.0f, 2, 256);
    e->setFloatParameter(Corvane::parameterId("Rolloff"), 10000.0f);
    // Read before any rendering, so the setter itself must have reached the network.
    EXPECT_EQ(stateOf(*e).network.getRolloff(), 10000.0f);
    const Channels out = rig.render(benchNoise(2, 2000, 12), {});
    float peak = 0.0f;
    EXPECT_TRUE(allFinite(out, peak));
}

// XML: the version is written, the unsaved switches are not, older documents mix linearly.
TEST(Corvane, XmlVersionAndUnsavedSwitches)
{
    // The saved values differ from those of the element loaded below in MixMode and ClearOnChange,
    // so the load shows which of them the document carries.
    auto e = corvane({{"Freeze", 1}, {"ClearOnChange", 0}, {"MixMode", 1}});
    std::vector<char> xml;
    XmlSaveContext save;
    e->toXmlText(xml, save);
    const std::string text(xml.begin(), xml.end());
    EXPECT_NE(text.find("CorvaneVersion=\"1\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Freeze"), std::string::npos);
    EXPECT_EQ(text.find("ClearOnChange"), std::string::npos);

    // Loading leaves the unsaved switches where they stand.
    auto fresh = corvane({{"Freeze", 1}, {"MixMode", 0}});
    XmlLoadContext load;
    ASSERT_TRUE(Element::loadFromXmlText(*fresh, xml, load));
    EXPECT_EQ(*readValue(*fresh, "MixMode"), 1.0);
    EXPECT_EQ(*readValue(*fresh, "Freeze"), 1.0);
    EXPECT_EQ(*readValue(*fresh, "ClearOnChange"), 1.0);

    // Has no CorvaneVersion attribute, which marks it as an older document; MixMode must then load
    // as 0, the linear law.
    const std::string old = "<ZEQ4><Corvane Name=\"old\" Mix=\"0.3\"/></ZEQ4>";
    auto older = corvane();
    ASSERT_TRUE(Element::loadFromXmlText(*older, std::vector<char>(old.begin(), old.end()), load));
    EXPECT_EQ(*readValue(*older, "MixMode"), 0.0);
    EXPECT_NEAR(*readValue(*older, "Mix"), 0.3, 1e-6);
}

// ----- measured decay ------------------------------------------------------------------------------------

// Reverberation time from the energy decay curve (backward integration) of the band around 1 kHz,
// extrapolated from its fall between -5 and -25 dB.
double reverbTime(const std::vector<float>& response, float rate)
{
    const BiquadCoeffs band = BiquadCoeffs::makeBandPass(1000.0 / rate, 1.0);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<double> energy(response.size());
    for (std::size_t i = 0; i < response.size(); ++i)
    {
        const double x = response[i];
        const double y = band.b0 * x + band.b1 * x1 + band.b2 * x2 - band.a1 * y1 - band.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        energy[i] = y * y;
    }
    // Summing from the end turns each entry into the energy still to come. The curve can then only
    // fall, so the first index under a level is its crossing.
    for (std::size_t i = energy.size() - 1; i > 0; --i)
        energy[i - 1] += energy[i];
    const double total = energy[0];
    auto crossing = [&](double db)
    {
        for (std::size_t i = 0; i < energy.size(); ++i)
            if (10.0 * std::log10(energy[i] / total) <= db)
                return static_cast<double>(i);
        return static_cast<double>(energy.size());
    };
    // The fall spans 20 dB, a third of 60. Crossings at samples 4800 and 36800 at 48 kHz are 0.667
    // s apart and give 2 s.
    return (crossing(-25.0) - crossing(-5.0)) / rate * 3.0;
}

std::vector<float> impulseResponse(BasicProcessingElement& e, float rate, unsigned channels, double seconds)
{
    BenchRig rig(e, rate, channels, 512);
    // The network's input gain rises over its first 10 ms: the impulse comes after that.
    const unsigned lead = static_cast<unsigned>(rate * 0.02f);
    // The lead is added on top because it is cut off again below, leaving the requested seconds
    // counted from the impulse.
    const auto frames = static_cast<unsigned>(seconds * rate) + lead;
    Channels in = benchSilence(channels, frames);
    in[0][lead] = 1.0f;
    Channels out = rig.render(in, {});
    return std::vector<float>(out[0].begin() + lead, out[0].end());
}

TEST(Corvane, MeasuredDecayFollowsRoomAndDecayTime)
{
    struct Case
    {
        float room, decay;
    } cases[] = {{20.0f, 1.0f}, {10.0f, 1.0f}, {40.0f, 0.5f}, {30.0f, 1.5f}};
    for (const Case& c : cases)
    {
        // The dry impulse and the modulation are taken out so that only the network's decay is
        // measured.
        auto e = corvane({{"RoomSize", c.room}, {"DecayTime", c.decay}, {"Mix", 1}, {"ModDepth", 0}});
        const double expected = c.room * c.decay * 0.1;
        // Recording a little beyond the nominal decay keeps the cut-off end from bending the curve
        // between -5 and -25 dB: 2.6 s are rendered for 2 s.
        const double measured = reverbTime(impulseResponse(*e, 48000.0f, 1, expected * 1.2 + 0.2), 48000.0f);
        std::printf("Corvane room %.0f m, decay %.2f: T60 %.3f s measured, %.3f s nominal\n", c.room, c.decay,
                    measured, expected);
        EXPECT_NEAR(measured, expected, 0.05 * expected) << c.room << " " << c.decay;
    }
}

TEST(CombReverb, MeasuredDecayGrowsWithDecayTime)
{
    // Zero makes the first pass require only a positive time; the second must then be more than
    // 1.5 times the first.
    double previous = 0.0;
    for (float decay : {0.5f, 4.0f})
    {
        auto e = createEffect("PlainReverb");
        applyValues(*e, {{"DecayTime", decay}, {"Mix", 1}});
        const double measured = reverbTime(impulseResponse(*e, 48000.0f, 1, 6.0), 48000.0f);
        std::printf("comb reverb decay %.2f: T60 %.3f s\n", decay, measured);
        EXPECT_GT(measured, previous * 1.5) << decay;
        previous = measured;
    }
}

// The diffusion setters only leave marks: the diffusers are rebuilt by the render, in the storage
// reserved at prepare, while another thread keeps changing them.
TEST(Corvane, ThreadedDiffusionSettersWhileRendering)
{
    auto e = corvane({{"DiffusionOnOff", 1}, {"Mix", 1}});
    ASSERT_TRUE(e);
    BenchRig rig(*e, 48000.0f, 2, 256);
    Corvane::State& s = stateOf(*e);
    const unsigned startId = Corvane::parameterId("DiffusionStart");
    const unsigned onId = Corvane::parameterId("DiffusionOnOff");
    std::atomic<bool> done{false};
    const auto* startInfo = e->getFloatParameterInfo(startId);
    const auto* onInfo = e->getBoolParameterInfo(onId);
    ASSERT_NE(startInfo, nullptr);
    ASSERT_NE(onInfo, nullptr);
    // The assertions that can leave the test come before this point: returning with the thread
    // still joinable would terminate the process, and the lambda refers to locals.
    std::thread editor(
        [&]
        {
            for (int i = 0; i < 400 && !done.load(); ++i)
            {
                startInfo->writeToState(*e, s, 1.0f + static_cast<float>(i % 10));
                onInfo->writeToState(*e, s, i % 3 != 0);
            }
        });
    float peak = 0.0f;
    bool finite = true;
    // allFinite stands before finite so that each block is rendered even after a bad one; the
    // other order would short-circuit.
    for (int b = 0; b < 200; ++b)
        finite = allFinite(rig.render(benchNoise(2, 256, static_cast<unsigned>(b)), {}), peak) && finite;
    done.store(true);
    editor.join();
    // With the editor joined no further write can arrive, so this render picks up the last marks
    // before the length is compared.
    rig.render(benchNoise(2, 256, 999), {});
    EXPECT_TRUE(finite);
    EXPECT_EQ(rig.allocationFailures, 0);
    // The final start is read back because the editor may stop early. After all 400 steps it is 10
    // ms, giving 480 samples, and the last write has then switched diffusion off, so the length
    // must follow regardless of the switch.
    const float startMs = s.network.diffusionStart.load();
    EXPECT_EQ(s.network.diffusers().unit(0, 0).getLength(), static_cast<std::uint32_t>(std::floor(48.0f * startMs + 0.5f)));
}

} // namespace
