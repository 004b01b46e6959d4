// The additive oscillator: its partial model case by case, the unison banks' gains and phases,
// which changes recompute which tables, the spectra it renders and its parameter table.
#include "../OscillatorTestSupport.h"

#include "engine/elements/Element.h"
#include "engine/oscillators/additive/Additive.h"
#include "engine/parameters/ParameterRegistry.h"
#include "support/AllocationCounter.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace zeq;
using M = PartialModel;

constexpr double kPi = 3.141592653589793;

// Frequencies in the model are cycles per sample, so the default f0 of 0.01 is 480 Hz at the rate
// set here, and partial index i of the plain harmonic series lies at (i + 1) * 480 Hz. A fresh
// model needs no mark: its first update() fills the tables. The tests call mark() only where they
// change a field after that.
M model(float f0 = 0.01f)
{
    M m;
    m.f0 = f0;
    m.sampleRate = 48000.0f;
    return m;
}

// Amplitude of the component at frequency hz, from an exact number of its periods.
double partialLevel(const std::vector<float>& x, std::size_t begin, std::size_t n, double hz, double rate)
{
    // Correlates the signal with a complex exponential at hz. Since the window holds whole
    // periods, another sine that also fits it a whole number of times sums to almost zero, so the
    // partials of one tone do not leak into each other's level.
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<double>(x[begin + i]) * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(i) / rate);
    // A real sine of amplitude A is two conjugate halves of A / 2 and only one of them adds up, to
    // a magnitude of A * n / 2. Doubling and dividing by n gives A back.
    return 2.0 * std::abs(sum) / static_cast<double>(n);
}

// Parameter ids are looked up by registered name, so a renamed parameter shows up here. An unknown
// name records a failure but does not end the test; the caller goes on with id 0.
unsigned id(const char* name)
{
    for (unsigned k = 0; k < Additive::kParameterCount; ++k)
        if (ParameterRegistry::instance().getName(Additive::parameterId(k)) == String(name))
            return Additive::parameterId(k);
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// With the default note 69 the tuning reference is itself the played pitch, so a tuning of 375
// plays 375 Hz. The harness is new on each call, while the element and its parameter settings are
// the caller's. Clearing stopWhenFinished lets the recording run on to the requested frame count.
zeqtest::VoiceRun play(Additive& additive, float tuning = 440.0f, std::uint64_t frames = 9600, int note = 69,
                       float rate = 48000.0f)
{
    zeqtest::VoiceHarness harness(rate);
    zeqtest::VoiceScript script;
    script.note = note;
    script.maxFrames = frames;
    script.span = 256;
    script.tuningReference = tuning;
    script.stopWhenFinished = false;
    return harness.playDirect(additive, script);
}

TEST(PartialModel, QuantizesDissonanceToTheNearerQuarterOrSixth)
{
    struct Case
    {
        float d;
        float expected;
    } cases[] = {{1.24f, 1.25f}, {1.1f, 7.0f / 6.0f}, {1.0f, 1.0f}, {0.1f, 1.0f / 6.0f}, {0.02f, 0.0f},
                 {2.26f, 2.25f}, {2.6f, 8.0f / 3.0f},   {2.7f, 8.0f / 3.0f}, {7.9f, 47.0f / 6.0f}};
    for (const Case& c : cases)
    {
        EXPECT_NEAR(M::quantizedDissonance(c.d), c.expected, 1e-6f) << c.d;
        // The same value has to arrive in the series: the second partial lies at f0 * (1 + d), so
        // d = 1.24 quantized to 1.25 puts it at 0.0225.
        M m = model();
        m.dissonance = c.d;
        m.quantizeDissonance = 1;
        m.update();
        EXPECT_NEAR(m.baseFreq[1], 0.01f * (1.0f + c.expected), 1e-7f) << c.d;
    }
}

// With no shift each partial passes except the last, index 255, whose gain is 0 even then. A shift
// of 12 semitones is a ratio of 2, which leaves the even harmonics (odd indices) up to index 253
// and silences the rest.
TEST(PartialModel, HarmonicShiftWeighsThePartials)
{
    M m = model();
    m.update();
    for (int i = 0; i < 255; ++i)
        EXPECT_FLOAT_EQ(m.shiftGain[i], 1.0f) << i;
    EXPECT_FLOAT_EQ(m.shiftGain[255], 0.0f);

    m.harmShift = 12.0f;
    // The model has already been updated once, so the changed field needs the mark for its table;
    // this test reads only shiftGain, so the amplitudes are not marked.
    m.mark(M::ShiftGains);
    m.update();
    for (int i = 0; i < 256; ++i)
    {
        const bool odd = i % 2 == 1 && i <= 253;
        EXPECT_FLOAT_EQ(m.shiftGain[i], odd ? 1.0f : 0.0f) << i;
    }
}

// Positive values fade the even harmonics (indices 1 and 3), negative ones the odd harmonics, and
// the other set keeps its full level: 0.5 leaves the even ones at 0.5. At -1 the fundamental would
// vanish with the odd set; safeBass exempts it alone, so the third harmonic still goes silent.
TEST(PartialModel, EvenOddSilencesOneSetWithTheBassKeptOnRequest)
{
    struct Case
    {
        float evenOdd;
        bool keepBass;
        float fundamental, second, third, fourth;
    } cases[] = {{1.0f, false, 1.0f, 0.0f, 1.0f, 0.0f},
                 {-1.0f, false, 0.0f, 1.0f, 0.0f, 1.0f},
                 {-1.0f, true, 1.0f, 1.0f, 0.0f, 1.0f},
                 {0.5f, false, 1.0f, 0.5f, 1.0f, 0.5f}};
    for (const Case& c : cases)
    {
        M m = model();
        // A flat slope makes the amplitude equal to the even/odd gain, so the expected values can
        // be read straight from the cases.
        m.slope = 1.0f; // flat
        m.evenOdd = c.evenOdd;
        m.safeBass = c.keepBass;
        m.update();
        EXPECT_FLOAT_EQ(m.amplitude[0], c.fundamental) << c.evenOdd << " " << c.keepBass;
        EXPECT_FLOAT_EQ(m.amplitude[1], c.second);
        EXPECT_FLOAT_EQ(m.amplitude[2], c.third);
        EXPECT_FLOAT_EQ(m.amplitude[3], c.fourth);
    }
}

TEST(PartialModel, SpectralFilterAtItsCutoff)
{
    // Cutoff on partial 4 (f0 0.01, 2400 Hz at 48 kHz); order 4, Q 2.
    struct Case
    {
        // Types 0 to 2 are 3 dB down at the cutoff whatever Q is, while types 3 to 5 reach Q
        // itself there, 2.0 in this setup. Within each group the order is low, band, high.
        int type;
        double atCutoff;
        char passes; // 'L'ow, 'B'and or 'H'igh: partials 0 and 24 lie a factor 5 below and above
    } cases[] = {{0, 1.0 / std::sqrt(2.0), 'L'}, {1, 1.0 / std::sqrt(2.0), 'B'}, {2, 1.0 / std::sqrt(2.0), 'H'},
                 {3, 2.0, 'L'},                 {4, 2.0, 'B'},                 {5, 2.0, 'H'}};
    for (const Case& c : cases)
    {
        M m = model();
        m.slope = 1.0f;
        m.cutoff = 2400.0f;
        m.q = 2.0f;
        m.filterOrder = 4.0f;
        m.filterType = c.type;
        m.update();
        // Partial 4 lies at 5 * 0.01 * 48000 = 2400 Hz, exactly on the cutoff, so the gain there
        // needs no interpolation.
        EXPECT_NEAR(m.filterGain[4], c.atCutoff, 1e-5) << c.type;
        const float below = m.filterGain[0], above = m.filterGain[24];
        if (c.passes == 'L')
            EXPECT_TRUE(below > 0.9f && above < 0.1f) << c.type << ": " << below << " " << above;
        else if (c.passes == 'H')
            EXPECT_TRUE(below < 0.1f && above > 0.9f) << c.type << ": " << below << " " << above;
        else
            EXPECT_TRUE(below < 0.1f && above < 0.1f) << c.type << ": " << below << " " << above;
        // With a flat slope the filter gain must reach the final amplitude unchanged.
        EXPECT_FLOAT_EQ(m.amplitude[4], m.filterGain[4]);
    }
    M off = model();
    // A type one past the six filters silences the partials instead of letting them through
    // unfiltered.
    off.filterType = 6;
    off.update();
    EXPECT_EQ(off.amplitude[0], 0.0f);
}

// Each setting is tried alone on a fresh model. Full stretch raises the eleventh partial from
// 0.011 by sqrt(1.1) to about 0.01154.
TEST(PartialModel, SeriesFromDissonanceStretchAndShift)
{
    M m = model(0.001f);
    m.stretch = 1.0f;
    m.update();
    EXPECT_NEAR(m.baseFreq[10], 0.001f * 11.0f * std::sqrt(1.1f), 1e-8f);

    M zero = model(0.001f);
    // Zero dissonance collapses the series onto f0. As no partial then climbs towards half the
    // rate, the count stays at 256.
    zero.dissonance = 0.0f;
    zero.update();
    EXPECT_EQ(zero.count, 256);
    EXPECT_FLOAT_EQ(zero.baseFreq[200], 0.001f);

    M shifted = model(0.001f);
    // The shift is given in Hz and added equally, not in proportion: 480 Hz is 0.01 cycles per
    // sample, which moves the third partial from 0.003 to 0.013.
    shifted.freqShift = 480.0f;
    shifted.update();
    EXPECT_NEAR(shifted.baseFreq[2], 0.003f + 0.01f, 1e-8f);
}

// A partial counts only while its frequency is strictly below 0.5 cycles per sample. At f0 0.1 the
// fifth would land on 0.5, so four remain; at 0.001 many more would fit, and maxHarmonics sets the
// limit. An f0 already above 0.5 leaves no partial at all.
TEST(PartialModel, CountStopsBelowHalfTheRate)
{
    struct Case
    {
        float f0;
        int maxHarmonics;
        int count;
    } cases[] = {{0.3f, 256, 1}, {0.1f, 256, 4}, {0.001f, 256, 256}, {0.001f, 7, 7}, {0.6f, 256, 0}};
    for (const Case& c : cases)
    {
        M m = model(c.f0);
        m.maxHarmonics = c.maxHarmonics;
        m.update();
        EXPECT_EQ(m.count, c.count) << c.f0;
    }
    // Growing again computes every table for the new partials.
    M m = model(0.3f);
    m.update();
    m.f0 = 0.01f;
    // Only the frequencies are marked, yet the count grows from 1 to 49. The amplitudes of the 48
    // new partials have to be computed as well, although nothing marked them, or index 48 would
    // have no level.
    m.mark(M::Frequencies);
    m.update();
    EXPECT_EQ(m.count, 49);
    EXPECT_GT(m.amplitude[48], 0.0f);
}

// Detune scales a voice's frequency, while beating adds a fixed offset. Two voices take half the
// beating each, so they end up 4.8 Hz apart; of three, the middle one stays put and the outer ones
// lie the full 4.8 Hz from it. For the upper of two voices, partial 3 comes to 0.04 * 1.005776 +
// 0.00005, about 0.040281.
TEST(PartialModel, UnisonDetuneAndBeating)
{
    for (int voices : {2, 3})
    {
        M m = model(0.01f);
        m.voiceCount = voices;
        m.detune = 10.0f;
        m.beating = 4.8f; // 0.0001 cycles per sample
        m.update();
        const double a = 0.000577622675 * 10.0;
        for (int v = 0; v < voices; ++v)
        {
            const double s = voices == 2 ? (v == 0 ? -1.0 : 1.0) : v - 1.0;
            const double b = voices == 2 ? 0.5 : 1.0;
            EXPECT_NEAR(m.voiceFreq[v][3], 0.04 * (1.0 + s * a) + s * 0.0001 * b, 1e-8) << voices << " " << v;
        }
    }
}

// Brings a state to the point just before its first update. f0 is written after trigger(), and
// updatePending is set by hand because no parameter setter is involved; the next
// applyPendingChanges() or renderInto() then does the work. One partial per bank keeps the output
// a single sine per voice.
AdditiveState preparedState(int voices, float startPhase, float spread)
{
    AdditiveState s(nullptr);
    s.prepare(48000.0f, 512);
    s.numVoices = voices;
    s.startPhase = startPhase;
    s.phaseSpread = spread;
    s.model.maxHarmonics = 1;
    RenderContext context;
    s.trigger(context);
    s.model.f0 = 0.01f;
    s.updatePending = 1;
    return s;
}

// A start phase of 0.25 is a quarter turn, which cancels the constant -pi/2, so the stored phase
// is just the spread: 0 for a single voice, and -pi/4 and pi/4 for the outer ones. With three
// voices the first two play at half gain and the third at full gain, so the gains add up to 2 as
// they do with two voices.
TEST(AdditiveState, UnisonVoicesStartSpreadWithTheirGains)
{
    struct Case
    {
        int voices;
        double spread[3];
        float gain[3];
    } cases[] = {{1, {0.0, 0.0, 0.0}, {1.0f, 0, 0}},
                 {2, {-kPi / 4, kPi / 4, 0.0}, {1.0f, 1.0f, 0}},
                 {3, {-kPi / 4, 0.0, kPi / 4}, {0.5f, 0.5f, 1.0f}}};
    for (const Case& c : cases)
    {
        AdditiveState s = preparedState(c.voices, 0.25f, 1.0f);
        s.applyPendingChanges();
        for (int v = 0; v < c.voices; ++v)
        {
            EXPECT_NEAR(s.banks[v].phase[0], 0.25 * 2 * kPi + c.spread[v] - kPi / 2, 1e-9) << c.voices << " " << v;
            EXPECT_FLOAT_EQ(s.banks[v].gain[0], c.gain[v]) << c.voices << " " << v;
            EXPECT_EQ(s.banks[v].getPartialCount(), 1u);
        }
        EXPECT_EQ(s.restart, 0);
    }
}

// The expected peaks are 1, 2 / 1.414 = 1.414 and (0.5 + 0.5 + 1) / 1.732 = 1.155.
TEST(AdditiveState, SumIsScaledByTheRootOfTheVoiceCount)
{
    // Spread 0 and no detune: the voices are in phase, so the peak is the sum of their gains
    // over sqrt(voices).
    const float expected[] = {1.0f, 2.0f / std::sqrt(2.0f), 2.0f / std::sqrt(3.0f)};
    for (int voices = 1; voices <= 3; ++voices)
    {
        AdditiveState s = preparedState(voices, 0.0f, 0.0f);
        // The scratch buffer holds 512 frames but 2000 are requested, so the call also covers
        // rendering in several pieces. At f0 0.01 a period is 100 frames, which puts a sample
        // right on the crest.
        std::vector<float> out(2000), scratch(512);
        s.renderInto(out.data(), scratch.data(), 2000);
        float peak = 0.0f;
        for (float v : out)
            peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, expected[voices - 1], 2e-3f) << voices;
        // Every partial starts at sine phase: the first frame is one step into the sine.
        EXPECT_NEAR(out[0], expected[voices - 1] * std::sin(2.0 * kPi * 0.01), 1e-4) << voices;
    }
}

// The ramp time is in milliseconds and 32 frames is the floor: 0 ms and 0.5 ms (24 frames) both
// become 32, while 10 ms gives 480.
TEST(AdditiveState, ChangesGlideOverAtLeast32Frames)
{
    for (float ramp : {0.0f, 0.5f, 10.0f})
    {
        AdditiveState s = preparedState(1, 0.0f, 1.0f);
        s.rampTime = ramp;
        std::vector<float> out(512), scratch(512);
        // Rendering first uses up the initial update, so the slope change below meets a bank that
        // already has its levels and must glide to the new ones.
        s.renderInto(out.data(), scratch.data(), 64);
        s.model.slope = 1.0f;
        s.model.mark(M::SlopeGains | M::Amplitudes);
        s.updatePending = 1;
        s.applyPendingChanges();
        EXPECT_EQ(s.banks[0].getGlideFrames(), std::max(32, static_cast<int>(ramp * 48.0f))) << ramp;
    }
}

// Setters have to reach the state that already exists for this context, which is why the marks are
// read from it directly. Gain parameters mark their own table plus the amplitudes built from it,
// pitch and count parameters mark the frequencies, and SafeBass acts on the amplitudes alone. The
// last four cases mark no table and request no update.
TEST(Additive, ParameterChangesMarkOnlyTheirTables)
{
    Additive additive;
    RenderContext context;
    auto* state = static_cast<AdditiveState*>(additive.stateIn(context));
    ASSERT_NE(state, nullptr);
    struct Case
    {
        const char* name;
        float value;
        std::uint32_t marks;
        bool pending;
    } cases[] = {{"Stretch", 0.5f, M::Frequencies, true},
                 {"Dissonance", 2.0f, M::Frequencies, true},
                 {"QuantizeDissonance", 1.0f, M::Frequencies, true},
                 {"FreqShift", 5.0f, M::Frequencies, true},
                 {"Beating", 1.0f, M::Frequencies, true},
                 {"Detune", 3.0f, M::Frequencies, true},
                 {"MaxHarmonics", 12.0f, M::Frequencies, true},
                 {"Slope", 0.5f, M::SlopeGains | M::Amplitudes, true},
                 {"EvenOdd", 0.5f, M::EvenOddGains | M::Amplitudes, true},
                 {"CombFreq", 0.5f, M::CombGains | M::Amplitudes, true},
                 {"CombDepth", 0.5f, M::CombGains | M::Amplitudes, true},
                 {"HarmShift", 3.0f, M::ShiftGains | M::Amplitudes, true},
                 {"Cutoff", 1000.0f, M::FilterGains | M::Amplitudes, true},
                 {"Q", 3.0f, M::FilterGains | M::Amplitudes, true},
                 {"FilterOrder", 2.0f, M::FilterGains | M::Amplitudes, true},
                 {"FilterType", 2.0f, M::FilterGains | M::Amplitudes, true},
                 {"SafeBass", 1.0f, M::Amplitudes, true},
                 {"NumVoices", 3.0f, 0, false},
                 {"RampTime", 50.0f, 0, false},
                 {"StartPhase", 0.5f, 0, false},
                 {"PhaseSpread", 0.5f, 0, false}};
    for (const Case& c : cases)
    {
        // The marks are compared for equality, so bits left over from the previous case would make
        // the next one fail.
        state->model.dirty = 0;
        state->updatePending = 0;
        const unsigned p = id(c.name);
        switch (ParameterRegistry::instance().getKind(p))
        {
        case FloatKind:
            additive.setFloatParameter(p, c.value);
            EXPECT_FLOAT_EQ(additive.getFloatParameter(p), c.value) << c.name;
            break;
        case IntKind:
            additive.setIntParameter(p, static_cast<int>(c.value));
            EXPECT_EQ(additive.getIntParameter(p), static_cast<int>(c.value)) << c.name;
            break;
        default:
            // The boolean cases all switch their parameter on, so reading back true is enough.
            additive.setBoolParameter(p, c.value != 0.0f);
            EXPECT_TRUE(additive.getBoolParameter(p)) << c.name;
            break;
        }
        EXPECT_EQ(state->model.dirty, c.marks) << c.name;
        EXPECT_EQ(state->updatePending != 0, c.pending) << c.name;
    }
}

// The types are registered explicitly before the lookup. The registry hands out a plain pointer,
// which the unique_ptr then owns and deletes.
TEST(Additive, IsABuiltInSynthesisOscillatorType)
{
    registerOscillatorTypes();
    ElementRegistry& registry = ElementRegistry::instance();
    ASSERT_TRUE(registry.contains(String("Additive")));
    const ElementTypeInfo info = registry.getTypeInfo(String("Additive"));
    EXPECT_EQ(info.displayName, String("Additive"));
    EXPECT_EQ(info.category, 3);
    EXPECT_EQ(info.subCategory, 1);
    std::unique_ptr<Element> made(registry.create(String("Additive")));
    auto* additive = dynamic_cast<Additive*>(made.get());
    ASSERT_NE(additive, nullptr);
    EXPECT_EQ(additive->getDisplayType(), String("Additive"));
}

// The position in the table defines the generic id: generic k maps to the k-th parameter, so
// inserting or reordering entries changes what a generic id refers to. Index 21, one past the end,
// comes back unmapped. The loop runs to kParameterCount, so the name list must grow with the
// table.
TEST(Additive, TableOrderGenericIdsAndTexts)
{
    const char* names[] = {"Stretch",   "Slope",      "EvenOdd",     "CombFreq",      "CombDepth",
                           "SafeBass",  "HarmShift",  "FilterType",  "Cutoff",        "Q",
                           "FilterOrder", "Dissonance", "QuantizeDissonance", "FreqShift", "Beating",
                           "Detune",    "NumVoices",  "MaxHarmonics", "RampTime",     "StartPhase",
                           "PhaseSpread"};
    Additive additive;
    ParameterRegistry& registry = ParameterRegistry::instance();
    for (unsigned k = 0; k < Additive::kParameterCount; ++k)
    {
        EXPECT_EQ(registry.getName(Additive::parameterId(k)), String(names[k])) << k;
        EXPECT_EQ(additive.toParameterId(Element::genericParameterId(k)), Additive::parameterId(k)) << k;
    }
    EXPECT_EQ(additive.toParameterId(Element::genericParameterId(21)), Element::genericParameterId(21));
    EXPECT_EQ(additive.getNumChannels(), 1u);

    // The unit depends on the value: half a semitone is shown in cents and 12 in semitones, and a
    // ramp changes from ms to s at 1000 at the latest.
    const auto& harm = registry.findFloat(id("HarmShift"));
    EXPECT_EQ(harm.valueToText(&additive, 0.5f), String("50.00 Cents"));
    EXPECT_EQ(harm.valueToText(&additive, 12.0f), String("12.00 Semi"));
    const auto& ramp = registry.findFloat(id("RampTime"));
    EXPECT_EQ(ramp.valueToText(&additive, 5.0f), String("5.00 ms"));
    EXPECT_EQ(ramp.valueToText(&additive, 1000.0f), String("1.00 s"));
    EXPECT_EQ(registry.findFloat(id("Cutoff")).valueToText(&additive, 2000.0f), String("2.00 kHz"));
    EXPECT_EQ(registry.findFloat(id("Slope")).valueToText(&additive, -0.5f), String("-50.00%"));
    EXPECT_EQ(registry.findInt(id("FilterType")).valueToText(&additive, 4), String("BP-Res"));
    EXPECT_EQ(registry.findBool(id("SafeBass")).displayName, String("Keep Bass"));
    EXPECT_EQ(registry.findInt(id("MaxHarmonics")).displayName, String("Max Partials"));

    // The logarithmic mappings with their offsets, at the middle of the control.
    struct Log
    {
        const char* name;
        double lo, hi, offset;
    } logs[] = {{"Cutoff", 20, 20000, 0},  {"Q", 0.5, 100, 0},     {"Dissonance", 0, 8, 0.125},
                {"FreqShift", 0, 20000, 1}, {"Beating", 0, 10, 1}, {"RampTime", 0, 1000, 1}};
    for (const Log& l : logs)
    {
        float v = 0.5f;
        registry.findFloat(id(l.name)).mapNormalized(&additive, v);
        // The middle of the control is the geometric mean of the offset limits, less the offset.
        // The offset lets a range begin at 0, where the logarithm does not exist: Beating gives
        // sqrt(1 * 11) - 1, about 2.32, and Cutoff, with no offset, sqrt(20 * 20000), about 632.
        const double expected =
            std::exp(std::log(l.lo + l.offset) + 0.5 * (std::log(l.hi + l.offset) - std::log(l.lo + l.offset))) -
            l.offset;
        EXPECT_NEAR(v, expected, 1e-3 * expected) << l.name;
    }
}

// The level checks skip the first 4800 frames. Their window of 0.1 s holds 44, 88 and 132 periods
// of the three frequencies, so the strong fundamental does not leak into the silent ones.
TEST(Additive, OnePartialIsAPureSineAtThePlayedPitch)
{
    Additive additive;
    additive.setIntParameter(id("MaxHarmonics"), 1);
    const zeqtest::VoiceRun run = play(additive, 440.0f, 48000);
    const std::vector<float> x = osctest::mono(run);
    const double f = osctest::measureFrequency(x, 48000.0, 480);
    std::printf("one partial: %.4f Hz\n", f);
    EXPECT_LT(std::fabs(osctest::cents(f, 440.0)), 1.0);
    // Nothing but the fundamental.
    EXPECT_NEAR(partialLevel(x, 4800, 4800, 440.0, 48000.0), 1.0, 1e-3);
    EXPECT_LT(partialLevel(x, 4800, 4800, 880.0, 48000.0), 1e-3);
    EXPECT_LT(partialLevel(x, 4800, 4800, 1320.0, 48000.0), 1e-3);
}

TEST(Additive, RenderedSpectraShowTheModelledPartials)
{
    // 375 Hz: 128 frames a period at 48 kHz, so 9600 frames hold 75 whole periods.
    struct Setting
    {
        const char* name;
        float value;
        double expected[6]; // harmonics 1..6
    } settings[] = {{"Slope", 0.0f, {1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6}},
                    {"Slope", 1.0f, {1, 1, 1, 1, 1, 1}},
                    {"EvenOdd", 1.0f, {1.0, 0, 1.0 / 3, 0, 1.0 / 5, 0}},
                    {"HarmShift", 12.0f, {0, 1.0 / 2, 0, 1.0 / 4, 0, 1.0 / 6}}};
    // Each setting gets a new element, so none inherits the one before it. The HarmShift case
    // shows that the shift only weighs partials: the second harmonic keeps its own level of 1/2
    // and does not take over the fundamental's 1.
    for (const Setting& s : settings)
    {
        Additive additive;
        additive.setIntParameter(id("MaxHarmonics"), 6);
        additive.setFloatParameter(id(s.name), s.value);
        const zeqtest::VoiceRun run = play(additive, 375.0f, 19200);
        const std::vector<float> x = osctest::mono(run);
        for (int h = 1; h <= 6; ++h)
        {
            const double level = partialLevel(x, 9600, 9600, 375.0 * h, 48000.0);
            EXPECT_NEAR(level, s.expected[h - 1], 2e-3) << s.name << "=" << s.value << " harmonic " << h;
        }
    }
}

TEST(Additive, StaysFiniteOverItsParameterRanges)
{
    Additive additive;
    int runs = 0;
    osctest::forEachRangeEnd(additive, [&](const std::string& what) {
        for (int note : {0, 127})
        {
            const zeqtest::VoiceRun run = play(additive, 440.0f, 1200, note);
            EXPECT_TRUE(osctest::allFinite(run)) << what << " note " << note;
            ++runs;
        }
    });
    EXPECT_GT(runs, 40);
}

// Whatever may allocate, such as prepare(), trigger() and the two vectors, comes before the
// counting scope. Inside it are a first render, a change of slope and a second render that has to
// glide. At f0 0.0005 the highest of the 256 partials lies at 0.128, so all three banks run full.
TEST(Additive, ThreeFullBanksRenderWithoutAllocating)
{
    AdditiveState s(nullptr);
    s.prepare(48000.0f, 512);
    s.numVoices = 3;
    s.model.detune = 7.0f;
    RenderContext context;
    s.trigger(context);
    s.model.f0 = 0.0005f;
    s.updatePending = 1;
    std::vector<float> out(4096), scratch(512);
    {
        zeqtest::AllocationCounter::clear();
        zeqtest::AllocationCounter::Scope counting;
        s.renderInto(out.data(), scratch.data(), 1500);
        s.model.slope = 0.5f;
        s.model.mark(M::SlopeGains | M::Amplitudes);
        s.updatePending = 1;
        s.renderInto(out.data(), scratch.data(), 4096);
    }
    // The count means something only where the counter is available; elsewhere the test still
    // checks the partial count and the samples.
    if (zeqtest::AllocationCounter::available())
        EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
    EXPECT_EQ(s.model.count, 256);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace
