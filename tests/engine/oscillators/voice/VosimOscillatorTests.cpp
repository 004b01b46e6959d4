// The VOSIM oscillator: the pulse generator's edge cases (no width, no resonance, a formant below
// the fundamental, the fractional last pulse), the pitch of a voice, the phoneme mode's formant
// count and glide, and the element's table and registration.
#include "../OscillatorTestSupport.h"

#include "engine/dsp/filters/FirstOrder.h"
#include "engine/oscillators/voice/VosimOscillator.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace
{

using namespace zeq;

constexpr double pi = 3.141592653589793;

struct GeneratorRun
{
    double f0 = 0.01;      // 100 samples a period
    double formant = 0.05; // 20 samples a pulse
    double decay = 0.8;
    double width = 0.8;
    int modType = 1;
    double modRate = 6.0 / 48000.0;
    double modDepth = 0.0;
};

// Builds and resets its own generator and noise source on each call, so nothing carries over from
// one run to the next. The amplitude is fixed at 1, which makes the peak of the first pulse 1.
std::vector<double> generate(const GeneratorRun& r, std::size_t frames)
{
    VosimPulseGenerator g;
    g.reset();
    Rand15 noise(7);
    std::vector<double> out(frames);
    for (double& y : out)
        y = g.next(r.f0, r.formant, r.decay, r.width, r.modType, r.modRate, r.modDepth, 1.0, noise);
    return out;
}

// One pulse spans one cycle: zero at whole cycles and 1 halfway. At 0.05 cycles a frame, frame 10
// gives sin^2(pi / 2) = 1.
double sinSquared(double cycles)
{
    const double s = std::sin(pi * cycles);
    return s * s;
}

TEST(VosimPulseGenerator, ThePolynomialPulseIsSinSquaredOfThePulsePhase)
{
    GeneratorRun r;
    r.decay = 1.0;
    r.width = 1.0; // u = 5: four full pulses, the fifth scaled by the fraction 0
    const std::vector<double> y = generate(r, 100);
    // The fifth pulse is multiplied by 0, so these frames are compared exactly; the sounding
    // frames get a tolerance because the pulse is a polynomial approximation.
    for (std::size_t i = 80; i < 100; ++i)
        EXPECT_EQ(y[i], 0.0) << i;
    for (std::size_t i = 0; i < 80; ++i)
        EXPECT_NEAR(y[i], sinSquared(static_cast<double>(i) * 0.05), 2e-5) << i;
}

TEST(VosimPulseGenerator, PulseWidthZeroStillSoundsTheFirstPulseOfEveryPeriod)
{
    GeneratorRun r;
    r.width = 0.0;
    const std::vector<double> y = generate(r, 300);
    for (std::size_t period = 0; period < 3; ++period)
        for (std::size_t i = 0; i < 100; ++i)
        {
            // With width 0, u is 0, yet one full pulse is still due: frames 0 to 19 at 0.05 cycles
            // a frame, then 80 frames of silence.
            const double expected = i < 20 ? sinSquared(static_cast<double>(i) * 0.05) : 0.0;
            EXPECT_NEAR(y[period * 100 + i], expected, 2e-5) << period << " " << i;
        }
    EXPECT_NEAR(y[110], 1.0, 1e-4);
}

TEST(VosimPulseGenerator, ResonanceZeroLeavesOnlyTheFirstPulse)
{
    GeneratorRun r;
    r.decay = 0.0;
    const std::vector<double> y = generate(r, 200);
    // The default width still allots several pulses, but from the second on, at frame 20, their
    // level carries the factor 0 and is exactly zero.
    for (std::size_t i = 20; i < 100; ++i)
        EXPECT_EQ(y[i], 0.0) << i;
    EXPECT_NEAR(y[10], 1.0, 1e-4);
    EXPECT_NEAR(y[110], 1.0, 1e-4);
}

TEST(VosimPulseGenerator, EachPulseIsWeakerByTheFactorAndTheLastTakesTheFraction)
{
    // u = 0.05 x 0.5 / 0.01 = 2.5: two pulses, the second at 0.8 x 0.5, then silence.
    GeneratorRun r;
    r.width = 0.5;
    const std::vector<double> y = generate(r, 200);
    // Frames 10 and 30 are the middles of the two pulses, where sin^2 is 1 and the sample shows
    // the pulse's level directly. Frame 110 is the middle of the first pulse of the next period,
    // which must be back at full level.
    EXPECT_NEAR(y[10], 1.0, 1e-4);
    EXPECT_NEAR(y[30], 0.4, 1e-4);
    for (std::size_t i = 40; i < 100; ++i)
        EXPECT_EQ(y[i], 0.0) << i;
    EXPECT_NEAR(y[110], 1.0, 1e-4);
}

TEST(VosimPulseGenerator, AFormantBelowTheFundamentalIsRaisedToIt)
{
    GeneratorRun r;
    // At 0.002 a pulse would take 500 frames, five times the period of 100, and would be cut off
    // after a fifth of its course.
    r.formant = 0.002;
    r.width = 1.0;
    const std::vector<double> y = generate(r, 300);
    // One pulse fills the period: sin^2 at the fundamental, never the slower formant.
    for (std::size_t i = 0; i < 300; ++i)
        EXPECT_NEAR(y[i], sinSquared(static_cast<double>(i) * 0.01), 2e-5) << i;
}

// The frames between the starts of successive periods (where the output rises from silence).
std::vector<int> periodLengths(const std::vector<double>& y)
{
    std::vector<int> starts;
    // A start needs an exact zero directly before a positive sample, so the signal must have
    // silence between periods and one pulse in each. Otherwise the rise of a second pulse could
    // count as a period.
    for (std::size_t i = 1; i < y.size(); ++i)
        if (y[i - 1] == 0.0 && y[i] > 0.0)
            starts.push_back(static_cast<int>(i));
    std::vector<int> lengths;
    // Lengths are differences between neighbouring starts, so fewer than two starts give an empty
    // result.
    for (std::size_t k = 1; k < starts.size(); ++k)
        lengths.push_back(starts[k] - starts[k - 1]);
    return lengths;
}

TEST(VosimPulseGenerator, ModDepthZeroKeepsEveryPeriodInBothModTypes)
{
    for (int type : {0, 1})
    {
        GeneratorRun r;
        // u = 0.05 x 0.2 / 0.01 = 1, a single pulse a period, as periodLengths needs.
        r.width = 0.2;
        r.modType = type;
        r.modRate = 0.0013; // 0.13 LFO cycles a period
        const std::vector<int> lengths = periodLengths(generate(r, 20000));
        // 20000 frames hold about 200 periods. Without this check the loop below would pass on an
        // empty list.
        ASSERT_GT(lengths.size(), 150u);
        for (int n : lengths)
            EXPECT_EQ(n, 100) << "type " << type;

        // The depth is in cents: 600 is a factor of 2^0.5, so the period of 100 frames may move
        // between 100 / 1.414 = 70.7 and 100 x 1.414 = 141.4 frames.
        r.modDepth = 600.0;
        const std::vector<int> moved = periodLengths(generate(r, 20000));
        // Start values beyond the expected lengths, so the first length replaces both. If no
        // length were found, the difference would be -1000 and the test would fail.
        int shortest = 1000, longest = 0;
        for (int n : moved)
        {
            shortest = std::min(shortest, n);
            longest = std::max(longest, n);
        }
        EXPECT_GT(longest - shortest, 20) << "type " << type;
        // Half an octave either way at most.
        EXPECT_GE(shortest, 70) << type;
        EXPECT_LE(longest, 142) << type;
    }
}

// ----- the element ---------------------------------------------------------------------------------

zeqtest::VoiceRun play(VosimOscillator& vosim, int note, std::uint64_t frames, float rate = 48000.0f,
                       float tuning = 440.0f)
{
    zeqtest::VoiceHarness harness(rate);
    zeqtest::VoiceScript script;
    script.note = note;
    script.maxFrames = frames;
    script.tuningReference = tuning;
    // The run is meant to last the full frame count whatever the voice does, since the phoneme
    // comparison indexes all the frames it asked for.
    script.stopWhenFinished = false;
    return harness.playDirect(vosim, script);
}

void set(VosimOscillator& v, const char* name, float value)
{
    v.setFloatParameter(VosimOscillator::idOf(name), value);
}
void setInt(VosimOscillator& v, const char* name, int value)
{
    v.setIntParameter(VosimOscillator::idOf(name), value);
}

TEST(VosimOscillator, SoundsTheNotesPitchWithinACent)
{
    for (float rate : {44100.0f, 96000.0f})
        for (int note : {36, 48, 60, 69, 84})
        {
            VosimOscillator vosim;
            set(vosim, "Resonance", 0.0f); // one pulse, one rising crossing, a period
            set(vosim, "ModDepth", 0.0f);
            // As many frames as the rate, so one second of sound at either rate.
            const zeqtest::VoiceRun run = play(vosim, note, static_cast<std::uint64_t>(rate), rate);
            ASSERT_TRUE(osctest::allFinite(run));
            const double f = osctest::measureFrequency(run.channels[0], rate, 4800);
            // Cents make the tolerance proportional to the pitch: about 0.04 Hz at note 36 and 0.6
            // Hz at note 84.
            EXPECT_NEAR(osctest::cents(f, osctest::noteFrequency(note)), 0.0, 1.0) << note << " at " << rate;
        }
}

TEST(VosimOscillator, FollowsTheTuningReference)
{
    VosimOscillator vosim;
    set(vosim, "Resonance", 0.0f);
    set(vosim, "ModDepth", 0.0f);
    // Note 69 sounds the reference itself. A voice that ignored the setting would stay at 440 Hz,
    // about 7.9 cents flat, well outside the tolerance.
    const zeqtest::VoiceRun run = play(vosim, 69, 48000, 48000.0f, 442.0f);
    EXPECT_NEAR(osctest::cents(osctest::measureFrequency(run.channels[0], 48000.0, 4800), 442.0), 0.0, 1.0);
}

TEST(VosimOscillator, EveryRangeEndStaysFiniteInBothModes)
{
    for (int mode : {0, 1})
    {
        VosimOscillator vosim;
        setInt(vosim, "Mode", mode);
        osctest::forEachRangeEnd(vosim,
                                 [&](const std::string& what)
                                 {
                                     const zeqtest::VoiceRun run = play(vosim, 60, 4096);
                                     EXPECT_TRUE(osctest::allFinite(run)) << what << " mode " << mode;
                                     // A loose ceiling that catches a level running away; it is
                                     // not the peak to be expected.
                                     EXPECT_LT(run.peak(0), 8.0f) << what;
                                 });
    }
}

// The phoneme mode worked out from the generators and the 10 Hz blocker, without a glide
// (the voice starts on its phoneme).
std::vector<float> phonemeReference(int phoneme, int formants, int note, std::size_t frames, double rate)
{
    const VosimPhoneme& row = VosimOscillator::phoneme(phoneme);
    VosimPulseGenerator g[5];
    for (auto& one : g)
        one.reset();
    Rand15 noise;
    // The pitch is worked out in float and widened to double before the division by the rate. The
    // factor 0.0022727272 is 1 / 440 and 0.083333336 is 1 / 12, so note 57 gives 440 x 2^-1 = 220
    // Hz.
    const double f0 =
        static_cast<double>(440.0f * 0.0022727272f * (440.0f * std::exp2((note - 69.0f) * 0.083333336f))) / rate;
    OnePoleFilter blocker;
    blocker.setCoefficient(onePoleCoefficient(static_cast<float>(10.0 / rate)));
    std::vector<float> out(frames);
    for (float& y : out)
    {
        float sum = 0.0f;
        // The generators share f0, so their periods start together, while formant, decay and
        // amplitude come from the row. Width is fixed at 0.8 and the modulation depth is 0, so the
        // noise source has no say in the result.
        for (int i = 0; i < formants; ++i)
            sum += static_cast<float>(g[i].next(f0, row.frequency[i] / rate, row.decay[i], 0.8, 1, 6.0 / rate, 0.0,
                                                row.amplitude[i], noise));
        y = sum;
    }
    // The filter keeps its state from one block of 64 to the next. The minimum shortens the last
    // block when the frame count is no multiple of 64, which would otherwise run past the buffer.
    for (std::size_t at = 0; at < frames; at += 64)
        blocker.processHighPass(out.data() + at, static_cast<std::uint32_t>(std::min<std::size_t>(64, frames - at)));
    return out;
}

TEST(VosimOscillator, PhonemModeSumsOnlyTheFirstNumFormantsOfTheRow)
{
    for (int formants : {2, 5})
    {
        VosimOscillator vosim;
        setInt(vosim, "Mode", 1);
        setInt(vosim, "Phonem", 9); // IY: strong upper formants
        setInt(vosim, "NumFormants", formants);
        set(vosim, "ModDepth", 0.0f);
        const zeqtest::VoiceRun run = play(vosim, 57, 4800);
        const std::vector<float> expected = phonemeReference(9, formants, 57, 4800, 48000.0);
        // The reference with the other formant count is a counter-check: the voice must match its
        // own and clearly miss this one, which shows that NumFormants has an audible effect.
        const std::vector<float> other = phonemeReference(9, formants == 2 ? 5 : 2, 57, 4800, 48000.0);
        double worst = 0.0, apart = 0.0;
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            worst = std::max(worst, static_cast<double>(std::fabs(run.channels[0][i] - expected[i])));
            apart = std::max(apart, static_cast<double>(std::fabs(run.channels[0][i] - other[i])));
        }
        EXPECT_LT(worst, 1e-5) << formants;
        EXPECT_GT(apart, 0.1) << formants;
    }
}

TEST(VosimOscillator, APhonemeChangeGlidesByTheMorphStepPerChunk)
{
    const float rate = 48000.0f;
    VosimOscillator vosim;
    setInt(vosim, "Mode", 1);
    set(vosim, "MorphTime", 0.1f);
    Bus bus(1u, 256u);
    vosim.setBus(0, &bus);
    vosim.prepareTree(rate, 256);
    // The test renders with the prototype state itself, so the gliding values can be read between
    // render calls.
    auto& state = static_cast<VosimOscillatorState&>(*vosim.getPrototypeState());
    state.prepare(rate, 256);
    const VosimPhoneme& from = VosimOscillator::phoneme(0);
    const VosimPhoneme& to = VosimOscillator::phoneme(6);
    // A prepared state stands on its phoneme already, so the glide below starts from the row of
    // phoneme 0 exactly.
    EXPECT_DOUBLE_EQ(state.currentFrequency[1], from.frequency[1] / rate);

    // Changing the state after prepare moves the targets but leaves the current values behind, and
    // that gap is what the glide closes. A shift of 12 semitones doubles the target frequencies,
    // hence the factor 2.0 below.
    state.phonem = 6;
    state.formantShift = 12.0;
    RenderContext context;
    context.setSampleRate(rate);
    std::vector<float> out(256);
    float* outputs[1] = {out.data()};
    vosim.render(context, state, 100, outputs); // chunks of 64 and 36 frames
    double f = from.frequency[1] / rate, a = from.amplitude[1], d = from.decay[1];
    for (double n : {64.0, 36.0})
    {
        // Each chunk covers the share n / (rate x morphTime) of the distance still left. With 0.1
        // s that is 64 / 4800 = 0.0133, then 36 / 4800 = 0.0075 of the remainder. A single step of
        // 100 frames would land elsewhere, so the tight tolerance also pins the chunk split.
        const double e = n / (rate * state.morphTime);
        f += (2.0 * to.frequency[1] / rate - f) * e;
        a += (to.amplitude[1] - a) * e;
        d += (to.decay[1] - d) * e;
    }
    EXPECT_NEAR(state.currentFrequency[1], f, 1e-12);
    EXPECT_NEAR(state.currentAmplitude[1], a, 1e-12);
    EXPECT_NEAR(state.currentDecay[1], d, 1e-12);

    // A morph time shorter than a chunk jumps.
    state.morphTime = 0.001;
    vosim.render(context, state, 64, outputs);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(state.currentFrequency[i], 2.0 * to.frequency[i] / rate, 1e-15) << i;
        EXPECT_NEAR(state.currentAmplitude[i], to.amplitude[i], 1e-15) << i;
    }
    // The bus is declared after the oscillator and therefore destroyed before it, so it is
    // detached while both still exist.
    vosim.setBus(0, nullptr);
}

TEST(VosimOscillator, IsAMonoSynthesisOscillatorWithItsTable)
{
    // The types have to be registered before the registry is asked for them by name.
    registerOscillatorTypes();
    const std::optional<ElementTypeInfo> info =
        ElementRegistry::instance().findTypeInfo(String("VosimOscillator"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, "VOSIM");
    EXPECT_EQ(info->category, CategoryOscillator);
    EXPECT_EQ(info->subCategory, OscillatorGroupSynthesis);
    std::unique_ptr<Element> made(ElementRegistry::instance().create(String("VosimOscillator")));
    ASSERT_NE(dynamic_cast<VosimOscillator*>(made.get()), nullptr);

    VosimOscillator vosim;
    EXPECT_EQ(vosim.getNumChannels(), 1u);
    EXPECT_EQ(vosim.getDisplayType(), "VOSIM");
    // The position in this list is the generic parameter number, so reordering the element's table
    // breaks the mapping checked here.
    const char* order[] = {"Mode",    "Formant", "Resonance", "PulseWidth",   "ModType",    "ModDepth",
                           "ModRate", "Phonem",  "MorphTime", "FormantShift", "NumFormants"};
    for (unsigned k = 0; k < 11; ++k)
        EXPECT_EQ(vosim.toParameterId(Element::genericParameterId(k)), VosimOscillator::idOf(order[k])) << k;
    // Number 11 is one past the eleven entries and comes back unchanged.
    EXPECT_EQ(vosim.toParameterId(Element::genericParameterId(11)), Element::genericParameterId(11));
    const auto& phonem = ParameterRegistry::instance().findInt(VosimOscillator::idOf("Phonem"));
    EXPECT_EQ(phonem.valueToText(&vosim, 0), "AA");
    EXPECT_EQ(phonem.valueToText(&vosim, 14), "Y");
    // The rows run from 0 to 14; an index past the last gives empty text.
    EXPECT_EQ(phonem.valueToText(&vosim, 15), "");
    const auto& depth = ParameterRegistry::instance().findFloat(VosimOscillator::idOf("ModDepth"));
    float half = 0.5f;
    depth.mapNormalized(&vosim, half);
    // The scale is logarithmic over the depth plus 100, which lets it start at 0. Halfway is
    // sqrt(100 x 1300) - 100, about 260.6 cents, and not the 600 of a linear scale. mapNormalized
    // overwrites its argument with the result.
    EXPECT_NEAR(half, std::exp(0.5 * (std::log(100.0) + std::log(1300.0))) - 100.0, 0.05);
    EXPECT_EQ(ParameterRegistry::instance().findInt(VosimOscillator::idOf("ModType")).valueToText(&vosim, 0),
              "Noise");

    // Saved and read back under its names.
    set(vosim, "Formant", 1234.0f);
    setInt(vosim, "NumFormants", 3);
    const std::string xml = osctest::toXml(vosim);
    EXPECT_NE(xml.find("Formant=\"1234\""), std::string::npos) << xml;
    // The element is rebuilt from the text alone, so both values must have been written and then
    // found again by name.
    const std::unique_ptr<Element> read = osctest::fromXml(xml);
    ASSERT_NE(read, nullptr);
    EXPECT_FLOAT_EQ(read->getFloatParameter(VosimOscillator::idOf("Formant")), 1234.0f);
    EXPECT_EQ(read->getIntParameter(VosimOscillator::idOf("NumFormants")), 3);
}

} // namespace
