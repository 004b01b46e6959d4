#include "ui/displays/TimeLabels.h"

#include "utils/text/DecimalSeparator.h"

#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace
{

using zeq::countSignificantDecimals;
using zeq::formatBeatPosition;
using zeq::formatDuration;
using zeq::formatRulerTime;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct DurationCase
{
    float seconds;
    const char* text;
};

// The unit and decimals switch at 10 us, 100 us, 1 ms, 10 ms, 100 ms and 1 s.
const DurationCase durationCases[] = {
    {0.0000123f, "12.3 us"}, // worked examples
    {0.25f, "250 ms"},
    {2.0f, "2.00 s"},
    {-1.0f, "0 s"},
    {0.0f, "0 s"},
    {0.0000012f, "1.20 us"},
    {0.000009f, "9.00 us"},
    {0.00001f, "10.0 us"},
    {0.0000999f, "99.9 us"},
    {0.0001f, "100 us"},
    {0.000456f, "456 us"},
    {0.001f, "1.00 ms"},
    {0.00525f, "5.25 ms"},
    {0.01f, "10.0 ms"},
    {0.0456f, "45.6 ms"},
    {0.1f, "100 ms"},
    {0.9994f, "999 ms"},
    {1.0f, "1.00 s"},
    {12.345f, "12.35 s"}, // two decimals in seconds
    {3600.0f, "3600.00 s"},
    // Values that are not numbers get a defined text.
    {nan, "0 s"},
    {-inf, "0 s"},
    {inf, "inf s"},
};

TEST(TimeLabels, DurationTakesAUnitThatFitsItsSize)
{
    for (const auto& c : durationCases)
        EXPECT_EQ(formatDuration(c.seconds).toStdString(), c.text) << c.seconds;
}

struct BeatCase
{
    double beats;
    double beatsPerBar;
    const char* text;
};

const BeatCase beatCases[] = {
    {8.0, 4.0, "3.1.1"}, // worked examples
    {2.5, 4.0, "1.3.3"},
    {2.9, 4.0, "1.3.5"}, // a fraction of 0.875 or more rounds to a fifth sixteenth
    {0.0, 4.0, "1.1.1"},
    {0.125, 4.0, "1.1.2"}, // half a sixteenth rounds up
    {0.12, 4.0, "1.1.1"},
    {3.75, 4.0, "1.4.4"},
    {3.99, 4.0, "1.4.5"},
    {4.0, 4.0, "2.1.1"}, // across bar lines
    {5.25, 4.0, "2.2.2"},
    {13.5, 4.0, "4.2.3"},
    {6.0, 3.0, "3.1.1"},
    {7.5, 3.0, "3.2.3"},
    {3.5, 3.5, "2.1.1"},
    // Out of the defined domain: an empty label, never an undefined conversion.
    {-1.0, 4.0, ""},
    {std::numeric_limits<double>::quiet_NaN(), 4.0, ""},
    {std::numeric_limits<double>::infinity(), 4.0, ""},
    {1e300, 4.0, ""},
    {8.0, 0.0, ""},
    {8.0, -4.0, ""},
    {8.0, std::numeric_limits<double>::quiet_NaN(), ""},
    {5e11, 1e12, ""}, // a beat count past the int range
};

TEST(TimeLabels, BeatPositionIsBarBeatAndSixteenth)
{
    for (const auto& c : beatCases)
        EXPECT_EQ(formatBeatPosition(c.beats, c.beatsPerBar).toStdString(), c.text)
            << c.beats << " beats, " << c.beatsPerBar << " per bar";
}

TEST(TimeLabels, SignificantDecimalsDropTrailingZeros)
{
    struct Case
    {
        double value;
        int maxDecimals;
        int expected;
    };
    const Case cases[] = {
        {1.5, 2, 1},    {1.25, 2, 2},  {1.0, 2, 0},  {0.0, 2, 0},   {20.5, 2, 1},  {1.25, 1, 1},
        {1.25, 0, 0},   {1.005, 2, 0}, // 1.005 lies a hair below: it reads 1.00, so none are needed
        {1.006, 2, 2},  {-2.5, 2, 1},  {123.0, 3, 0}, {0.001, 3, 3}, {0.0004, 3, 0},
        {std::numeric_limits<double>::infinity(), 2, 0},
        {std::numeric_limits<double>::quiet_NaN(), 2, 0},
        {2.5, -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(countSignificantDecimals(c.value, c.maxDecimals), c.expected)
            << c.value << " with at most " << c.maxDecimals;
}

struct RulerCase
{
    double seconds;
    double scale;
    double step;
    const char* text;
};

// Fine scales and steps keep two decimals; a step above 0.01 s at a scale of a microsecond per
// pixel or more allows one; a step above 0.1 s at 0.1 ms per pixel or more allows none.
const RulerCase rulerCases[] = {
    {1.5, 0.00001, 0.01, "1.5 s"}, // worked examples (two decimals allowed)
    {0.0205, 0.00001, 0.01, "20.5 ms"},
    {0.0, 0.00001, 0.01, "0 s"},
    {1.25, 0.00001, 0.01, "1.25 s"},
    {2.0, 0.00001, 0.01, "2 s"},
    {1.26, 0.00001, 0.05, "1.3 s"}, // one decimal
    {1.26, 0.0000005, 0.05, "1.26 s"}, // scale below a microsecond: two again
    {1.25, 0.001, 0.5, "1 s"},   // none
    {1.75, 0.001, 0.5, "2 s"},
    {1.26, 0.00005, 0.5, "1.3 s"}, // scale below 0.1 ms: one
    {0.5, 0.00001, 0.01, "500 ms"},
    {0.00125, 0.00001, 0.01, "1.25 ms"},
    {0.001, 0.00001, 0.01, "1 ms"},
    {0.00075, 0.00001, 0.01, "750 us"},
    {0.0000025, 0.00001, 0.01, "2.5 us"},
    {0.000001, 0.00001, 0.01, "1 us"},
    {0.0000005, 0.00001, 0.01, ""}, // below a microsecond
    {-0.5, 0.00001, 0.01, ""},
    {std::numeric_limits<double>::quiet_NaN(), 0.00001, 0.01, ""},
    {std::numeric_limits<double>::infinity(), 0.00001, 0.01, "inf s"},
};

TEST(TimeLabels, RulerTimeFollowsScaleAndStep)
{
    for (const auto& c : rulerCases)
        EXPECT_EQ(formatRulerTime(c.seconds, c.scale, c.step).toStdString(), c.text)
            << c.seconds << " s at " << c.scale << " s per pixel, step " << c.step;
}

// A user whose locale writes ',' still reads '.' in every label.
TEST(TimeLabels, IndependentOfTheUsersDecimalSeparator)
{
    const char previous = zeq::decimalSeparator();
    zeq::setDecimalSeparator(',');
    zeqtest::CommaLocale comma;
    EXPECT_EQ(formatDuration(0.0000123f).toStdString(), "12.3 us");
    EXPECT_EQ(formatDuration(2.0f).toStdString(), "2.00 s");
    EXPECT_EQ(formatRulerTime(0.0205, 0.00001, 0.01).toStdString(), "20.5 ms");
    EXPECT_EQ(formatBeatPosition(2.5, 4.0).toStdString(), "1.3.3");
    zeq::setDecimalSeparator(previous);
    if (!comma.active)
        GTEST_LOG_(INFO) << "no ',' locale could be made; only the user separator was switched";
}

} // namespace
