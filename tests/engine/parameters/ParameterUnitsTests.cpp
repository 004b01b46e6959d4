/*
 * Converts parameter values to display text and back for float and int descriptions. The result
 * depends on the unit, the value range, the tempo sync state of the owner and the decimal
 * separator, so the fixture fixes the separator and offers one synced and one unsynced owner.
 * Table rows each build a fresh description through the two helpers and compare the outcome,
 * including what a failed parse leaves in the output variable. Round trips then join both
 * directions, and a last test covers the rounding and unit helpers.
 */
#include "engine/parameters/ParameterDescription.h"
#include "utils/text/DecimalSeparator.h"

#include "TestOwner.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zeq;

namespace
{

// The decimal separator is set through a free function and outlives a single test, so the fixture
// saves it and puts it back. Otherwise the test that switches to a comma would alter the texts of
// those run after it.
class ParameterUnits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be read before the next line overwrites it, or TearDown() would restore the wrong
        // character.
        previous = decimalSeparator();
        setDecimalSeparator('.');
        synced.setSynced(true);
    }
    void TearDown() override { setDecimalSeparator(previous); }

    // Both owners live in the fixture, so the returned pointer is valid for the duration of the
    // test.
    const ParameterOwner* element(bool sync) const { return sync ? &synced : &plain; }

    char previous = '.';
    test::SyncOwner synced;
    test::SyncOwner plain;
};

// Takes the unit as a plain int so that a table can also hold a number outside the named units,
// such as 99, which is displayed like a value without a unit.
ParameterDescription<float> floatParam(int unit, float minimum = 0, float maximum = 1)
{
    return ParameterDescription<float>(String("P"), 0, {minimum, maximum}, static_cast<ParameterUnit>(unit));
}

// The default range has its minimum above its maximum. In the parsing tables such a range switches
// off the guessing of a unit from the limits: 5 Hz with range 1..0 stays 5.
ParameterDescription<int> intParam(int unit, int minimum = 1, int maximum = 0)
{
    return ParameterDescription<int>(String("P"), 0, {minimum, maximum}, static_cast<ParameterUnit>(unit));
}

} // namespace

// Times pick their unit by magnitude, ignoring the sign, and show three significant digits: 0.05 s
// becomes "50.0 ms" and -0.25 s "-250 ms". Zero keeps the base unit and has no decimals.
TEST_F(ParameterUnits, FloatDisplay)
{
    struct Case
    {
        int unit;
        // The range can change the text: 150 cents reads "1.50 Semitones" when the limits reach
        // beyond 100 cents, but "150.00 Cents" for -100..100.
        float minimum, maximum, value;
        // Selects the synced owner. A sync unit then treats the value as beats and shows a note
        // name, while the unsynced owner gets an ordinary time or frequency.
        bool sync;
        const char* text;
    };
    // Filter values are scaled to 127 steps: 0.5 * 127 = 63.5 rounds to "64 HPF", and negative
    // values are shifted up by one first, so -0.5 gives "64 LPF" and -1 gives "0 LPF". Gain is
    // shown as 20 * log10(value); 1e-30 would be -600 dB but stops at -400, and zero or less reads
    // "-oo dB". Synced values snap down to a note, so 0.3 beats shows "1/16", which is 0.25.
    const Case cases[] = {
        {Seconds, 0, 10, 0.0f, false, "0 s"},
        {Seconds, 0, 10, 0.5f, false, "500 ms"},
        {Seconds, 0, 10, 0.05f, false, "50.0 ms"},
        {Seconds, 0, 10, 0.005f, false, "5.00 ms"},
        {Seconds, 0, 10, 0.0005f, false, "500 us"},
        {Seconds, 0, 10, 0.00005f, false, "50.0 us"},
        {Seconds, 0, 10, 0.000005f, false, "5.00 us"},
        {Seconds, 0, 10, 1.0f, false, "1.00 s"},
        {Seconds, 0, 10, -0.25f, false, "-250 ms"},
        {Milliseconds, 0, 10, 0.0f, false, "0 ms"},
        {Milliseconds, 0, 10, 5.0f, false, "5.00 ms"},
        {Milliseconds, 0, 10, 50.0f, false, "50.0 ms"},
        {Milliseconds, 0, 10, 500.0f, false, "500 ms"},
        {Milliseconds, 0, 10, 1500.0f, false, "1.50 s"},
        {Milliseconds, 0, 10, 0.5f, false, "500 us"},
        {Milliseconds, 0, 10, 0.05f, false, "50.0 us"},
        {Milliseconds, 0, 10, 0.005f, false, "5.00 us"},
        {Hertz, 0, 1, 999.99f, false, "999.99 Hz"},
        {Hertz, 0, 1, 1000.0f, false, "1.00 kHz"},
        {Hertz, 0, 1, -2000.0f, false, "-2.00 kHz"},
        {Percent, 0, 1, 12.5f, false, "12.50%"},
        {NormalizedPercent, 0, 1, 0.5f, false, "50.00%"},
        {Decibels, 0, 1, -6.0f, false, "-6.00 dB"},
        {Filter, -1, 1, 0.0f, false, "Off"},
        {Filter, -1, 1, 1.0f, false, "127 HPF"},
        {Filter, -1, 1, 0.5f, false, "64 HPF"},
        {Filter, -1, 1, -1.0f, false, "0 LPF"},
        {Filter, -1, 1, -0.5f, false, "64 LPF"},
        {Gain, 0, 2, 1.0f, false, "0.00 dB"},
        {Gain, 0, 2, 0.5f, false, "-6.02 dB"},
        {Gain, 0, 2, 0.0f, false, "-oo dB"},
        {Gain, 0, 2, -1.0f, false, "-oo dB"},
        {Gain, 0, 2, 1e-30f, false, "-400.00 dB"},
        {Pan, -1, 1, 0.25f, false, "Right 25"},
        {Pan, -1, 1, -1.0f, false, "Left 100"},
        {Pan, -1, 1, 0.0f, false, "Center"},
        {Megabytes, 1, 0, 1.5f, false, "1.50 MB"},
        {Semitones, -12, 12, 0.5f, false, "50.00 Cents"},
        {Semitones, -12, 12, 2.0f, false, "2.00 Semitones"},
        {Semitones, -12, 12, -1.0f, false, "-1.00 Semitones"},
        {Cents, -1200, 1200, 150.0f, false, "1.50 Semitones"},
        {Cents, -1200, 1200, 50.0f, false, "50.00 Cents"},
        {Cents, -100, 100, 150.0f, false, "150.00 Cents"},
        {Cents, -100, 300, -150.0f, false, "-1.50 Semitones"},
        {MidiKey, 0, 127, 60.0f, false, "60.00"},
        {NoUnit, 0, 1, 3.14159f, false, "3.14"},
        {99, 0, 1, 2.5f, false, "2.50"},
        {SyncMilliseconds, 0, 1000, 1.0f, true, "1/4"},
        {SyncMilliseconds, 0, 1000, 0.3f, true, "1/16"},
        {SyncMilliseconds, 0, 1000, 0.375f, true, "1/16 dot"},
        {SyncMilliseconds, 0, 1000, 200.0f, true, "32x"},
        {SyncMilliseconds, 0, 1000, 0.0f, true, "1/64 tri"},
        {SyncMilliseconds, 0, 1000, 1.0f, false, "1.00 ms"},
        {SyncSeconds, 0, 10, 0.5f, false, "500 ms"},
        {SyncSeconds, 0, 10, 6.0f, true, "1/1 dot"},
        {SyncHertz, 0, 20000, 1000.0f, false, "1.00 kHz"},
        {SyncHertz, 0, 20000, 8.0f / 3.0f, true, "1/1 tri"},
    };
    for (const auto& c : cases)
    {
        const auto d = floatParam(c.unit, c.minimum, c.maximum);
        EXPECT_EQ(d.valueToText(element(c.sync), c.value), String(c.text))
            << "unit " << c.unit << " value " << c.value << " gave "
            << d.valueToText(element(c.sync), c.value).c_str();
    }
    // Without an element nothing is synchronised.
    EXPECT_EQ(floatParam(SyncMilliseconds).valueToText(nullptr, 1.0f), String("1.00 ms"));
}

// A number without a unit is interpreted with the help of the range. For Hertz with 20..20000, 10
// lies below the minimum and is read as kHz, giving 10000, while 30 is taken as it stands. For
// Seconds with 0..10, 250 is read as milliseconds and 5 as seconds.
TEST_F(ParameterUnits, FloatParsing)
{
    struct Case
    {
        int unit;
        float minimum, maximum;
        const char* text;
        bool sync;
        bool ok;
        float value;
    };
    // A start value that no row parses to, so a row expecting it proves that the output was not
    // written. The rejected note names leave it alone, whereas other failures store a number: 50
    // Hz with 100..20000 becomes 50000, is refused as too high and still remains in the output.
    const float kept = -777.0f;
    // Gain text is in decibels, so "-6 dB" is 10^(-6/20) = 0.501 and "0" is 1. A Filter number
    // with LPF, or a negative one without a suffix, has 127 taken off before the division by 127:
    // 64 gives -63/127. Pan reads a magnitude of 1 or more as percent and smaller ones as they
    // are, so "1" means 0.01 but "0.4" stays 0.4. Synced text must match a note name exactly, and
    // even a trailing space fails.
    const Case cases[] = {
        {Percent, 0, 100, "12.5%", false, true, 12.5f},
        {Percent, 0, 100, "50", false, true, 50.0f},
        {Percent, 0, 100, "x%", false, false, 0.0f},
        {NormalizedPercent, 0, 1, "50%", false, true, 0.5f},
        {Seconds, 0, 10, "250", false, true, 0.25f},
        {Seconds, 0, 10, "5", false, true, 5.0f},
        {Seconds, 0, 10, "2000", false, true, 2000.0f},
        {Seconds, 0, 10, "250 ms", false, true, 0.25f},
        {Seconds, 0, 10, "2 s", false, true, 2.0f},
        {Seconds, 0, 10, "abc", false, false, 0.0f},
        {Seconds, 0, 1, "0.5", false, true, 0.0005f},
        {Seconds, 1, 0, "250", false, true, 250.0f},
        {Seconds, 0, 10, "500 us", false, false, 0.0f},
        {Milliseconds, 0, 1000, "250 ms", false, true, 250.0f},
        {Milliseconds, 0, 1000, "2 s", false, true, 2000.0f},
        {Milliseconds, 0, 1000, "7", false, true, 7.0f},
        {Hertz, 20, 20000, "10", false, true, 10000.0f},
        {Hertz, 20, 20000, "30", false, true, 30.0f},
        {Hertz, 20, 20000, "2 kHz", false, true, 2000.0f},
        {Hertz, 20, 20000, "1.5KHZ", false, true, 1500.0f},
        {Hertz, 20, 20000, "440 hz", false, true, 440.0f},
        {Hertz, 100, 20000, "50", false, false, 50000.0f},
        {Hertz, 1, 0, "5", false, true, 5.0f},
        {Decibels, -60, 6, "-6 dB", false, true, -6.0f},
        {Decibels, -60, 6, "3", false, true, 3.0f},
        {Gain, 0, 2, "-6 dB", false, true, 0.50118723f},
        {Gain, 0, 2, "0", false, true, 1.0f},
        {Gain, 0, 2, "-oo dB", false, false, 0.0f},
        {Filter, -1, 1, "off", false, true, 0.0f},
        {Filter, -1, 1, "OFF", false, true, 0.0f},
        {Filter, -1, 1, "64 hpf", false, true, 64.0f / 127.0f},
        {Filter, -1, 1, "64 LPF", false, true, (64.0f - 127.0f) / 127.0f},
        {Filter, -1, 1, "-10", false, true, -137.0f / 127.0f},
        {Filter, -1, 1, "127", false, true, 1.0f},
        {Filter, -1, 1, "x LPF", false, false, 0.0f},
        {Pan, -1, 1, "left 30", false, true, -0.3f},
        {Pan, -1, 1, "Right 25", false, true, 0.25f},
        {Pan, -1, 1, "Center", false, true, 0.0f},
        {Pan, -1, 1, "centre", false, false, 0.0f},
        {Pan, -1, 1, "1", false, true, 0.01f},
        {Pan, -1, 1, "0.4", false, true, 0.4f},
        {Pan, -1, 1, "-50", false, true, -0.5f},
        {Semitones, -12, 12, "50 cents", false, true, 0.5f},
        {Semitones, -12, 12, "2 Semitones", false, true, 2.0f},
        {Semitones, -12, 12, "3", false, true, 3.0f},
        {Cents, -1200, 1200, "50 Cents", false, false, 0.0f},
        {Cents, -1200, 1200, "50", false, true, 50.0f},
        {Megabytes, 1, 0, "2.5", false, true, 2.5f},
        {Megabytes, 1, 0, "2.50 MB", false, false, 0.0f},
        {MidiKey, 0, 127, "60", false, true, 60.0f},
        {NoUnit, 0, 1, " 0.25 ", false, true, 0.25f},
        {SyncMilliseconds, 0, 1000, "1/8 tri", true, true, 1.0f / 3.0f},
        {SyncMilliseconds, 0, 1000, "1/4 ", true, false, kept},
        {SyncMilliseconds, 0, 1000, "1/3", true, false, kept},
        {SyncMilliseconds, 0, 1000, "2x", true, true, 8.0f},
        {SyncMilliseconds, 0, 1000, "5 ms", false, true, 5.0f},
        {SyncSeconds, 0, 10, "250", false, true, 0.25f},
        {SyncHertz, 20, 20000, "10", false, true, 10000.0f},
    };
    for (const auto& c : cases)
    {
        const auto d = floatParam(c.unit, c.minimum, c.maximum);
        float value = kept;
        EXPECT_EQ(d.textToValue(element(c.sync), String(c.text), value), c.ok)
            << "unit " << c.unit << " '" << c.text << "'";
        // The tolerance grows with the expected value, because float precision is relative: 10000
        // may be off by 0.01, values up to 1 by 0.000001. It is checked for failed parses as well.
        EXPECT_NEAR(value, c.value, 1e-6f * std::max(1.0f, std::fabs(c.value)))
            << "unit " << c.unit << " '" << c.text << "'";
    }
}

// Whole numbers get their own, shorter formats, with two decimals only after a change to a larger
// unit, as in 2500 ms shown as "2.50 s".
TEST_F(ParameterUnits, IntDisplay)
{
    struct Case
    {
        int unit, value;
        const char* text;
    };
    // Key names use key / 12 - 2 as the octave and the remainder as the note: 60 gives 5 - 2 = 3
    // and remainder 0, so C3, and 127 gives octave 8 and remainder 7, so G8.
    const Case cases[] = {
        {Percent, 5, "5%"},
        {Seconds, 3, "3 s"},
        {Semitones, 2, "2 Semitones"},
        {Cents, 7, "7 Cents"},
        {Milliseconds, 999, "999 ms"},
        {Milliseconds, 1000, "1.00 s"},
        {Milliseconds, 2500, "2.50 s"},
        {Hertz, 440, "440 Hz"},
        {Hertz, 1500, "1.50 kHz"},
        {MidiKey, 60, "C3"},
        {MidiKey, 61, "C#3"},
        {MidiKey, 0, "C-2"},
        {MidiKey, 127, "G8"},
        {MidiKey, 71, "B3"},
        {NoUnit, -4, "-4"},
        {Decibels, 3, "3"},
        {SyncMilliseconds, 250, "250"},
        {Filter, 12, "12"},
    };
    for (const auto& c : cases)
    {
        // The synced owner is passed on purpose: an int value is not turned into a note name, so
        // SyncMilliseconds with 250 still prints "250".
        EXPECT_EQ(intParam(c.unit).valueToText(&synced, c.value), String(c.text)) << c.unit << " " << c.value;
    }
}

// Fractions are accepted only where a conversion can use them: "2.5 s" becomes 2500 ms, but "2.5"
// alone is refused for Milliseconds. Results are cut, not rounded, so 1500 ms is 1 s and 440.7 Hz
// is 440.
TEST_F(ParameterUnits, IntParsing)
{
    struct Case
    {
        int unit, minimum, maximum;
        const char* text;
        bool ok;
        int value;
    };
    // Tells two kinds of failure apart: "x s" or an unknown key name leaves the output untouched,
    // while "5.5%" sets it to 0.
    const int kept = -777;
    // Key names ignore case and accept sharps and flats: "bb2" is (2 + 2) * 12 + 10 = 58. Without
    // an octave, "C#" is taken in octave 3 and gives 61, and a plain number is the key itself.
    const Case cases[] = {
        {Percent, 0, 100, "5%", true, 5},
        {Percent, 0, 100, "5.5%", false, 0},
        {Milliseconds, 0, 5000, "2.5 s", true, 2500},
        {Milliseconds, 0, 5000, "2.5", false, 0},
        {Milliseconds, 0, 5000, "250 ms", true, 250},
        {Milliseconds, 0, 5000, "12", true, 12},
        {Milliseconds, 0, 5000, "x s", false, kept},
        {Seconds, 0, 10, "3 s", true, 3},
        {Seconds, 0, 10, "1500 ms", true, 1},
        {Seconds, 0, 10, "5", true, 5},
        {Seconds, 0, 10, "20", true, 0},
        {Seconds, 0, 10, "q", false, kept},
        {Hertz, 20, 20000, "10", true, 10000},
        {Hertz, 20, 20000, "2 kHz", true, 2000},
        {Hertz, 20, 20000, "440Hz", true, 440},
        {Hertz, 20, 20000, "440.7", true, 440},
        {Hertz, 100, 20000, "50", false, 50000},
        {Hertz, 1, 0, "5.9", true, 5},
        {MidiKey, 0, 127, "c3", true, 60},
        {MidiKey, 0, 127, "C3", true, 60},
        {MidiKey, 0, 127, "60", true, 60},
        {MidiKey, 0, 127, "Db3", true, 61},
        {MidiKey, 0, 127, "C-2", true, 0},
        {MidiKey, 0, 127, "C#", true, 61},
        {MidiKey, 0, 127, "bb2", true, 58},
        {MidiKey, 0, 127, "H3", false, kept},
        {MidiKey, 0, 127, "E#3", false, kept},
        {MidiKey, 0, 127, "C3x", true, 24},
        {MidiKey, 0, 127, "Cx", false, kept},
        {MidiKey, 0, 127, "", false, kept},
        {NoUnit, 0, 100, "42", true, 42},
        {NoUnit, 0, 100, "4.2", false, 0},
    };
    for (const auto& c : cases)
    {
        int value = kept;
        EXPECT_EQ(intParam(c.unit, c.minimum, c.maximum).textToValue(nullptr, String(c.text), value), c.ok)
            << c.unit << " '" << c.text << "'";
        EXPECT_EQ(value, c.value) << c.unit << " '" << c.text << "'";
    }
}

// Display uses the chosen separator, but parsing takes a comma as well as a point, so text typed
// in either style gives 1.5.
TEST_F(ParameterUnits, UserDecimalSeparator)
{
    setDecimalSeparator(',');
    EXPECT_EQ(floatParam(Seconds, 0, 10).valueToText(nullptr, 1.5f), String("1,50 s"));
    EXPECT_EQ(floatParam(Hertz).valueToText(nullptr, 2500.0f), String("2,50 kHz"));
    float v = 0;
    EXPECT_TRUE(floatParam(Seconds, 0, 10).textToValue(nullptr, String("1,5 s"), v));
    EXPECT_FLOAT_EQ(v, 1.5f);
    EXPECT_TRUE(floatParam(Seconds, 0, 10).textToValue(nullptr, String("1.5 s"), v));
    EXPECT_FLOAT_EQ(v, 1.5f);
}

TEST_F(ParameterUnits, DisplayedTextReadsBack)
{
    // What a unit shows, it reads back (within the display's rounding).
    struct Case
    {
        int unit;
        float minimum, maximum, value, tolerance;
    };
    // Each tolerance allows for the digits lost in the text. 1234 Hz is shown as "1.23 kHz" and
    // reads back as 1230, which is within 5; Filter 0.5 is shown as "64 HPF" and reads back as 64
    // / 127, about 0.504.
    const Case cases[] = {
        {Seconds, 0, 10, 2.5f, 0.005f},      {Milliseconds, 0, 5000, 1500, 5}, {Hertz, 20, 20000, 1234, 5},
        {Percent, 0, 100, 33.3f, 0.005f},    {Decibels, -60, 6, -3, 0.005f},   {Gain, 0, 2, 0.5f, 0.001f},
        {Filter, -1, 1, 0.5f, 0.005f},       {Filter, -1, 1, -0.5f, 0.005f},   {Pan, -1, 1, -0.3f, 0.005f},
        {Semitones, -12, 12, 0.5f, 0.0001f}, {Semitones, -12, 12, 7, 0.0001f}};
    for (const auto& c : cases)
    {
        const auto d = floatParam(c.unit, c.minimum, c.maximum);
        float back = 0;
        EXPECT_TRUE(d.textToValue(nullptr, d.valueToText(nullptr, c.value), back)) << c.unit;
        EXPECT_NEAR(back, c.value, c.tolerance) << c.unit << " " << d.valueToText(nullptr, c.value).c_str();
    }
    // Key names lose nothing, so all 128 keys must come back exactly.
    const auto key = intParam(MidiKey, 0, 127);
    for (int k = 0; k <= 127; ++k)
    {
        // -1 is no valid key, so a parse that stored nothing could not pass for key 0.
        int back = -1;
        EXPECT_TRUE(key.textToValue(nullptr, key.valueToText(nullptr, k), back)) << k;
        EXPECT_EQ(back, k);
    }
}

// Halves go towards positive infinity, so 2.5 gives 3 but -2.5 gives -2. NaN becomes 0 and values
// beyond the int range stop at its limits, since converting those directly to int is undefined in
// C++.
TEST(ParameterUnitsHelpers, RoundHalfUpAndSyncableUnits)
{
    EXPECT_EQ(roundHalfUp(2.5f), 3);
    EXPECT_EQ(roundHalfUp(-2.5f), -2);
    EXPECT_EQ(roundHalfUp(0.49f), 0);
    EXPECT_EQ(roundHalfUp(-0.51f), -1);
    EXPECT_EQ(roundHalfUp(NAN), 0);
    EXPECT_EQ(roundHalfUp(1e20f), INT32_MAX);
    EXPECT_EQ(roundHalfUp(-1e20f), INT32_MIN);
    // Starts below zero and runs up to 19 so that the check also answers false for numbers other
    // than the three listed.
    for (int u = -1; u < 20; ++u)
        EXPECT_EQ(isSyncableUnit(u), u == 4 || u == 6 || u == 8) << u;
}
