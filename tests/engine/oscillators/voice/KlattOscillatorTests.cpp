// The formant voice: its word rotation and phoneme timing, the glottal source's voicing,
// aspiration, growl and pulse limits, the stability of every resonator the words use, its pitch
// and the element's table and registration.
#include "../OscillatorTestSupport.h"

#include "engine/oscillators/voice/KlattOscillator.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/Bus.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace zeq;

constexpr double twoPi = 6.283185307179586;

// Joins a word's phoneme names with single spaces, so the rows {32, 3, 41} read "M AO R". The
// index is not checked and must be below the number of sequences.
std::string spoken(std::uint32_t word)
{
    std::string text;
    for (std::uint8_t row : KlattOscillator::phonemeSequences()[word])
        text += (text.empty() ? "" : " ") + std::string(KlattOscillator::kPhonemes[row].name);
    return text;
}

// A prepared oscillator and a state of its own to drive by hand.
struct Rig
{
    // The bus is set before prepareTree. The state is the oscillator's own prototype, which the
    // rig borrows and prepares with the same rate and block size. No voice or harness takes part,
    // so a test can write the state's fields between calls.
    explicit Rig(float rate = 44100.0f) : bus(1u, 256u)
    {
        context.setSampleRate(rate);
        klatt.setBus(0, &bus);
        klatt.prepareTree(rate, 256);
        state = static_cast<KlattOscillatorState*>(klatt.getPrototypeState());
        state->prepare(rate, 256);
    }
    // Members are destroyed in reverse order, so the bus goes before klatt. The pointer is cleared
    // here, while both still exist, so that the oscillator does not hold a dead bus during its own
    // destruction.
    ~Rig() { klatt.setBus(0, nullptr); }

    // The state carries on from call to call, so successive calls continue the same note until the
    // next trigger.
    std::vector<float> render(unsigned frames)
    {
        std::vector<float> out(frames);
        float* outputs[1] = {out.data()};
        klatt.render(context, *state, frames, outputs);
        return out;
    }

    KlattOscillator klatt;
    Bus bus;
    RenderContext context;
    KlattOscillatorState* state = nullptr;
};

TEST(KlattOscillator, TheThreeWordsAsPhonemes)
{
    const std::vector<std::vector<std::string>> expected = {{"W", "AH", "N"}, {"M", "AO", "R"}, {"T", "AY", "M"}};
    // Asserted rather than expected, because the loops below index both tables by these sizes.
    ASSERT_EQ(KlattOscillator::kWords.size(), expected.size());
    for (std::size_t w = 0; w < expected.size(); ++w)
    {
        ASSERT_EQ(KlattOscillator::kWords[w].size(), expected[w].size()) << "word " << w;
        for (std::size_t p = 0; p < expected[w].size(); ++p)
        {
            EXPECT_EQ(std::string(KlattOscillator::kWords[w][p]), expected[w][p]) << "word " << w;
            // Every phoneme of the words has its row.
            EXPECT_EQ(KlattOscillator::phonemeText(KlattOscillator::phonemeSequences()[w][p]).toStdString(),
                      expected[w][p]);
        }
    }
}

TEST(KlattOscillator, TurnsItsWordsIntoRowSequences)
{
    const auto& s = KlattOscillator::phonemeSequences();
    ASSERT_EQ(s.size(), 3u);
    // The numbers are row positions in kPhonemes, so inserting or reordering rows changes them
    // even when the words stay the same.
    EXPECT_EQ(s[0], (std::vector<std::uint8_t>{51, 2, 33}));
    EXPECT_EQ(s[1], (std::vector<std::uint8_t>{32, 3, 41}));
    EXPECT_EQ(s[2], (std::vector<std::uint8_t>{44, 6, 32}));
    // A name without a row is left out; the first of equal names is taken.
    const auto made = KlattOscillator::buildPhonemeSequences({{"AA", "XX", "Z"}, {"H#"}});
    // AA is row 0 and Z row 53. XX adds nothing, not even a placeholder, so three names give two
    // entries.
    EXPECT_EQ(made[0], (std::vector<std::uint8_t>{0, 53}));
    EXPECT_EQ(made[1], (std::vector<std::uint8_t>{23}));
}

TEST(KlattOscillator, SuccessiveNotesSpeakTheWordsInTurnAndWrapAfterTheThird)
{
    Rig rig;
    // The trigger steps the index before the word is spoken, so the first note of a new oscillator
    // is word 1 and W AH N comes third. The index is read from the oscillator, not from the state.
    const char* expected[] = {"M AO R", "T AY M", "W AH N", "M AO R", "T AY M"};
    for (const char* word : expected)
    {
        rig.state->trigger(rig.context);
        EXPECT_EQ(spoken(rig.klatt.getWordIndex()), word);
    }
    // Through the voice path as well: each note-on is one step.
    KlattOscillator fresh;
    zeqtest::VoiceHarness harness(44100.0f);
    zeqtest::VoiceScript script;
    // Only the note-on matters here, so 256 frames are enough. The same oscillator is played four
    // times and its word index has to survive from one run to the next.
    script.maxFrames = 256;
    script.stopWhenFinished = false;
    for (const char* word : {"M AO R", "T AY M", "W AH N", "M AO R"})
    {
        harness.playDirect(fresh, script);
        EXPECT_EQ(spoken(fresh.getWordIndex()), word);
    }
}

TEST(KlattOscillator, SpeaksOnePhonemeEveryTenthOfASecondAndHoldsTheLast)
{
    Rig rig(44100.0f);
    rig.state->trigger(rig.context);
    // A tenth of a second at this rate: 44100 * 0.1 = 4410.
    EXPECT_EQ(rig.state->framesPerPhoneme, 4410u);
    // Chunks of 32: the position moves once more than 4410 frames are in (after 4416).
    std::uint32_t frames = 0;
    std::vector<std::uint32_t> moves;
    std::uint32_t position = 0;
    while (frames < 44100)
    {
        // 137 chunks make 4384 frames and 138 make 4416, the first total above 4410. The position
        // is read after each chunk, so a change is seen in steps of 32.
        rig.render(32);
        frames += 32;
        if (rig.state->phonemePosition != position)
        {
            moves.push_back(frames);
            position = rig.state->phonemePosition;
        }
    }
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], 4416u);
    // Two phonemes are 8820 frames and the window allows one chunk more. Totals are multiples of
    // 32, so 8832 is the one value that fits.
    EXPECT_GE(moves[1], 8820u);
    EXPECT_LE(moves[1], 8852u);
    // Ten phoneme lengths have been rendered, yet the position stays at 2, the last of three. The
    // frame count must not run past one phoneme while that last one is held.
    EXPECT_EQ(rig.state->phonemePosition, 2u);
    EXPECT_LE(rig.state->framesIntoPhoneme, 4410u);
}

TEST(KlattOscillator, EveryResonatorOfTheWordsStaysInsideTheUnitCircle)
{
    for (float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f})
        for (const auto& word : KlattOscillator::phonemeSequences())
            for (std::uint8_t row : word)
                for (int k = 0; k < 5; ++k)
                {
                    // The pole radius follows from the second value of each formant pair. It is
                    // below 1 when that value is positive; a 0 would give exactly 1 and fail. It
                    // moves towards 1 as the rate rises: a value of 100 gives 0.972 at 22050 Hz
                    // and 0.9967 at 192000 Hz, so the highest rate is the tightest case.
                    const double r = std::exp(-twoPi * KlattOscillator::kPhonemes[row].formant[k][1] / rate);
                    EXPECT_LT(r, 1.0) << KlattOscillator::kPhonemes[row].name << " F" << k + 1 << " at " << rate;
                }
    // Rendered: every word stays finite and its level does not grow while a phoneme is held.
    for (int word = 0; word < 3; ++word)
    {
        Rig rig(48000.0f);
        // A new rig's first trigger gives word 1, so one, two and three triggers reach M AO R, T
        // AY M and W AH N. The outer variable sets the number of triggers, not the word index.
        for (int n = 0; n <= word; ++n)
            rig.state->trigger(rig.context);
        const std::vector<float> y = rig.render(48000);
        // At 48000 Hz a phoneme lasts 4800 frames, so the third is held from about frame 9600.
        // Both windows, 0.4 to 0.7 s and 0.7 to 1 s, lie inside that held phoneme and can be
        // compared.
        double early = 0.0, late = 0.0;
        for (std::size_t i = 0; i < y.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(y[i])) << i;
            if (i >= 19200 && i < 33600)
                early = std::max(early, std::fabs(static_cast<double>(y[i])));
            if (i >= 33600)
                late = std::max(late, std::fabs(static_cast<double>(y[i])));
        }
        EXPECT_GT(early, 0.0) << word;
        // The factor 2 leaves room for ordinary variation of the peaks; a resonator outside the
        // unit circle grows exponentially and would pass it.
        EXPECT_LT(late, early * 2.0) << word;
    }
}

// Settings for the bare pulse: full voicing and no noise. Growl is not set here and keeps the
// type's default; the full-voicing test relies on that default leaving every period alone.
GlottalSettings voiced(double frequency, double rate = 48000.0)
{
    GlottalSettings s;
    // The phase is a 32-bit fraction of a period, so the increment is frequency / rate * 2^32,
    // rounded to nearest. 480 Hz at 48000 Hz is 0.01 of a period a frame, 42949672.96, stored as
    // 42949673. The frequency must stay below the rate, or the value does not fit 32 bits.
    s.pitchIncrement = static_cast<std::uint32_t>(std::floor(frequency / rate * 4294967296.0 + 0.5));
    s.vibratoDepth = 0.0;
    s.voicingAmplitude = 1.0;
    s.aspirationAmplitude = 0.0;
    s.breathiness = 0.0;
    s.openness = 0.5;
    s.asymmetryFactor = 0.5;
    return s;
}

// Each call makes a new glottal source and a new random generator, so frame 0 is the start of a
// period and equal arguments give equal samples.
std::vector<double> source(const GlottalSettings& s, std::size_t frames, std::uint32_t seed = 3)
{
    GlottalSource g;
    Rand15 random(seed);
    std::vector<double> out(frames);
    for (double& y : out)
        y = g.next(s, random);
    return out;
}

TEST(GlottalSource, UnvoicedGivesTheAspirationNoiseAlone)
{
    // A row with voiced flag 0 (T) or Voicing 0: no pulse, the filtered noise at amplitude 1.
    GlottalSettings s = voiced(200.0);
    s.voicingAmplitude = 0.0;
    s.aspirationAmplitude = 1.0;
    s.breathiness = 1.0;
    const std::vector<double> y = source(s, 2000, 11);
    // A second generator with the same seed replays the noise. It matches only if the source draws
    // exactly one number a frame from the first frame on; an extra draw would shift everything
    // after it.
    Rand15 random(11);
    double n = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        // A one-pole low-pass. The new draw enters before the output is taken, so frame 0 already
        // carries noise. A constant input of 1 would settle at 1 / (1 - 0.75) = 4, which is 0.4
        // after the factor 0.1.
        n = 0.75 * n + random.next() / 32767.0;
        EXPECT_DOUBLE_EQ(y[i], 0.1 * n) << i;
    }
}

TEST(GlottalSource, FullVoicingWithoutBreathIsThePulseAlone)
{
    const GlottalSettings s = voiced(480.0); // 100 frames a period, open for 50
    const std::vector<double> y = source(s, 300);
    for (std::size_t i = 0; i < 300; ++i)
    {
        // Openness 0.5 opens the pulse for 50 of the 100 frames, and asymmetry 0.5 gives half of
        // those to the rise. The two raised cosines meet at 1 on frame 25; from frame 50 to the
        // end of the period the value is 0.
        const double t = static_cast<double>(i % 100);
        double c = 0.0;
        if (t < 25.0)
            c = (1.0 - std::cos(3.141592653589793 * t / 25.0)) * 0.5;
        else if (t < 50.0)
            c = (1.0 + std::cos(3.141592653589793 * (t - 25.0) / 25.0)) * 0.5;
        // The rounded increment makes the period a hair shorter than 100 frames, so the phase
        // drifts slightly. The tolerance covers that over the three periods.
        EXPECT_NEAR(y[i], c, 1e-6) << i;
    }
}

// The highest magnitude within one period, counted from 0. The signal must start on a period
// boundary and hold at least (period + 1) * length samples.
double periodPeak(const std::vector<double>& y, std::size_t period, std::size_t length)
{
    double p = 0.0;
    for (std::size_t i = period * length; i < (period + 1) * length; ++i)
        p = std::max(p, std::fabs(y[i]));
    return p;
}

TEST(GlottalSource, GrowlOneSilencesEverySecondPeriod)
{
    GlottalSettings s = voiced(480.0);
    s.growl = 1.0;
    const std::vector<double> y = source(s, 1000);
    // The alternation starts with a sounding period: 0, 2, 4 reach the full peak and the odd ones
    // are cut.
    for (std::size_t period = 0; period < 10; ++period)
        EXPECT_NEAR(periodPeak(y, period, 100), period % 2 == 0 ? 1.0 : 0.0, 1e-3) << period;
    s.growl = 0.0;
    const std::vector<double> even = source(s, 1000);
    for (std::size_t period = 0; period < 10; ++period)
        EXPECT_NEAR(periodPeak(even, period, 100), 1.0, 1e-3) << period;
}

TEST(GlottalSource, OpennessZeroGivesTwoSampleRiseAndFall)
{
    GlottalSettings s = voiced(480.0);
    // Openness 0 asks for an open phase of no length. The rise and the fall keep two frames each
    // instead, which gives the peak on frame 2 and 0 again on frame 4.
    s.openness = 0.0;
    const std::vector<double> y = source(s, 200);
    const double expected[] = {0.0, 0.5, 1.0, 0.5, 0.0};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(y[i], expected[i], 1e-9) << i;
    for (std::size_t i = 5; i < 100; ++i)
        EXPECT_EQ(y[i], 0.0) << i;
    // Frame 102 is frame 2 of the next period, so the shortened pulse comes back with each period
    // and is not a one-off at the start.
    EXPECT_NEAR(y[102], 1.0, 1e-9);
}

TEST(KlattOscillator, VoicingShiftsTheSourceBetweenPulseAndNoise)
{
    // Voicing 0: the same output whether the row is voiced or not; Voicing 1 on a voiced row:
    // no noise at all (Breathiness 0), so two seeds give the same samples.
    auto speak = [](double voicing, double breath, std::uint32_t seed)
    {
        Rig rig(48000.0f);
        rig.state->voicing = voicing;
        rig.state->breathiness = breath;
        rig.state->vibratoDepth = 0.0;
        rig.state->trigger(rig.context); // M AO R: every row voiced
        // Seeding follows the trigger, so the noise starts at a known point whatever the trigger
        // did to the generator.
        rig.state->random.seed(seed);
        return rig.render(9600);
    };
    EXPECT_EQ(speak(1.0, 0.0, 1), speak(1.0, 0.0, 2));
    EXPECT_NE(speak(0.0, 0.0, 1), speak(0.0, 0.0, 2));
    // At 0.99 some noise is still mixed in and the seeds part, so the noise is gone at full
    // voicing and not merely near it.
    EXPECT_NE(speak(0.99, 0.0, 1), speak(0.99, 0.0, 2));
}

TEST(KlattOscillator, OnTheTPhonemeOnlyTheAspirationSounds)
{
    // T AY M: while T (voiced flag 0) lasts, the pulse's shape cannot be heard.
    auto speak = [](double openness)
    {
        Rig rig(44100.0f);
        rig.state->voicing = 1.0;
        rig.state->openness = openness;
        for (int n = 0; n < 2; ++n)
            rig.state->trigger(rig.context);
        EXPECT_EQ(spoken(rig.klatt.getWordIndex()), "T AY M");
        // Both runs get the same noise, so a difference between them can come only from openness.
        rig.state->random.seed(9);
        return rig.render(8820);
    };
    const std::vector<float> narrow = speak(0.1), wide = speak(0.9);
    double during = 0.0, after = 0.0, level = 0.0;
    // The window ends ten frames before T does at 4410. The later one starts at 4800, well after
    // the change to AY.
    for (std::size_t i = 0; i < 4400; ++i)
    {
        during = std::max(during, std::fabs(static_cast<double>(narrow[i] - wide[i])));
        level = std::max(level, std::fabs(static_cast<double>(narrow[i])));
    }
    for (std::size_t i = 4800; i < 8820; ++i)
        after = std::max(after, std::fabs(static_cast<double>(narrow[i] - wide[i])));
    // Exactly 0, so openness must not reach the output even through rounding. The level check
    // rules out that the runs agree because they are silent.
    EXPECT_EQ(during, 0.0);
    EXPECT_GT(level, 0.0);
    EXPECT_GT(after, 0.0);
}

TEST(KlattOscillator, TheBaseNoteSoundsAsMiddleCAndTheTuningReferenceScales)
{
    for (float tuning : {440.0f, 442.0f})
    {
        KlattOscillator klatt;
        // With base note 48, note 48 sounds as middle C and note 60 an octave above. At a
        // reference of 442 Hz the expected 261.6256 becomes 262.815.
        klatt.setBaseNote(48);
        RenderContext context;
        context.setTuningReference(tuning);
        auto& state = static_cast<KlattOscillatorState&>(*klatt.getPrototypeState());
        klatt.setPitch(state, context, 48.0f);
        EXPECT_NEAR(state.frequency, 261.6256 * tuning / 440.0, 1e-3) << tuning;
        klatt.setPitch(state, context, 60.0f);
        EXPECT_NEAR(state.frequency, 523.2511 * tuning / 440.0, 2e-3) << tuning;
    }
    // The rendered voice repeats at its period: the glottal source is driven at the note.
    KlattOscillator klatt;
    zeqtest::VoiceHarness harness(48000.0f);
    zeqtest::VoiceScript script;
    script.note = 60;
    script.maxFrames = 24000;
    script.stopWhenFinished = false;
    // With vibrato and noise off the waveform repeats from period to period, which the lag search
    // below needs.
    klatt.setFloatParameter(KlattOscillator::idOf("VibratoDepth"), 0.0f);
    klatt.setFloatParameter(KlattOscillator::idOf("Voicing"), 1.0f);
    klatt.setFloatParameter(KlattOscillator::idOf("Breathiness"), 0.0f);
    const zeqtest::VoiceRun run = harness.playDirect(klatt, script);
    ASSERT_TRUE(osctest::allFinite(run));
    // Autocorrelation over the held last phoneme: best lag near 48000 / 261.63 = 183.5 frames.
    const std::vector<float>& y = run.channels[0];
    double best = -1.0;
    int lag = 0;
    // The range leaves out lag 0, where a signal matches itself best, and two periods at about
    // 367. The largest index read is 21999 + 219 = 22218, inside the 24000 frames.
    for (int l = 150; l < 220; ++l)
    {
        double sum = 0.0;
        for (std::size_t i = 16000; i < 22000; ++i)
            sum += static_cast<double>(y[i]) * y[i + static_cast<std::size_t>(l)];
        if (sum > best)
        {
            best = sum;
            lag = l;
        }
    }
    // The lag is a whole number, so 183 and 184 both pass.
    EXPECT_NEAR(lag, 183.5, 1.0);
}

TEST(KlattOscillator, IsAMonoSynthesisOscillatorWithItsTable)
{
    // An internal type: only registerEffects registers it.
    registerOscillatorTypes();
    ElementRegistry::instance().registerEffects();
    const std::optional<ElementTypeInfo> info = ElementRegistry::instance().findTypeInfo(String("KlattOscillator"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->displayName, "Klatt [Internal]");
    EXPECT_EQ(info->category, CategoryOscillator);
    EXPECT_EQ(info->subCategory, OscillatorGroupSynthesis);
    KlattOscillator klatt;
    EXPECT_EQ(klatt.getDisplayType(), "Klatt");
    EXPECT_EQ(klatt.getNumChannels(), 1u);
    const char* order[] = {"Phonem", "Openness", "Asymmetry", "Breathiness", "Voicing", "Growl", "VibratoRate",
                           "VibratoDepth"};
    // The generic ids follow the order of the element's table. Index 8 is past its end and comes
    // back unchanged.
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_EQ(klatt.toParameterId(Element::genericParameterId(k)), KlattOscillator::idOf(order[k])) << k;
    EXPECT_EQ(klatt.toParameterId(Element::genericParameterId(8)), Element::genericParameterId(8));
    const auto& phonem = ParameterRegistry::instance().findInt(KlattOscillator::idOf("Phonem"));
    EXPECT_EQ(phonem.valueToText(&klatt, 0), "AA");
    EXPECT_EQ(phonem.valueToText(&klatt, 53), "Z");
    EXPECT_EQ(phonem.valueToText(&klatt, 54), "");
    EXPECT_EQ(KlattOscillator::kPhonemes[25].formant[4][0], 0.0);
    // Row 44 is T in the sequences above; its flag of 0 is what makes that phoneme noise alone.
    EXPECT_EQ(KlattOscillator::kPhonemes[44].voiced, 0.0);

    // Phonem is kept and saved, and the voice does not read it.
    klatt.setIntParameter(KlattOscillator::idOf("Phonem"), 17);
    const std::string xml = osctest::toXml(klatt);
    EXPECT_NE(xml.find("Phonem=\"17\""), std::string::npos) << xml;
    const std::unique_ptr<Element> read = osctest::fromXml(xml);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getIntParameter(KlattOscillator::idOf("Phonem")), 17);
    auto speak = [](int phoneme)
    {
        Rig rig(48000.0f);
        rig.state->phonem = phoneme;
        rig.state->trigger(rig.context);
        rig.state->random.seed(5);
        return rig.render(4800);
    };
    // The seeds are equal and the comparison is exact, so a voice that read the state's phonem at
    // all would show up here.
    EXPECT_EQ(speak(0), speak(40));
}

} // namespace
