#include "utils/text/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

using zeq::String;

namespace
{

// Sets the user decimal separator for one test and restores it afterwards.
class StringFormat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = zeq::decimalSeparator();
        zeq::setDecimalSeparator('.');
    }
    void TearDown() override { zeq::setDecimalSeparator(saved_); }

private:
    char saved_ = '.';
};

std::string str(const String& s)
{
    return s.toStdString();
}

} // namespace

TEST_F(StringFormat, ArgFillsLowestPlaceholderLeftmostFirst)
{
    struct Case
    {
        const char* format;
        const char* argument;
        const char* expected;
    };
    const Case cases[] = {
        {"no placeholder", "x", "no placeholderx"},
        {"%", "x", "%x"},
        {"%9%0", "a", "%9a"},
        {"%10", "x", "x0"},
        {"%%1", "x", "%x"},
        {"%1%1", "a", "a%1"},
        {"a%2b%1c", "X", "a%2bXc"},
        {"%3 %2 %2", "y", "%3 y %2"},
        {"end %", "z", "end %z"},
        {"%a %1", "q", "%a q"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(String(c.format).arg(String(c.argument))), c.expected) << c.format;

    EXPECT_EQ(str(String("%2 and %1").arg("x").arg("y")), "y and x");
    const String a("arg");
    const String empty("");
    EXPECT_TRUE(empty.arg(a).sharesHolderWith(a));
    EXPECT_TRUE(String().arg(a).sharesHolderWith(a));
    // The String arg is called on stays unchanged.
    const String f("v=%1");
    EXPECT_EQ(f.arg("1"), "v=1");
    EXPECT_EQ(f, "v=%1");
    // A null C string fills nothing, or leaves the String unchanged without placeholders.
    EXPECT_EQ(str(String("[%1]").argCString(nullptr)), "[]");
    EXPECT_EQ(str(String("plain").argCString(nullptr)), "plain");
    EXPECT_EQ(str(String("%1").arg('c')), "c");
    EXPECT_EQ(str(String("Couldn't load the file '%1'").arg("a.wav")), "Couldn't load the file 'a.wav'");
}

TEST_F(StringFormat, ArgNumberOverloads)
{
    EXPECT_EQ(str(String("%1").argInt(-1, 16)), "FFFFFFFF");
    EXPECT_EQ(str(String("%1").argShort(-1, 16)), "-1");
    EXPECT_EQ(str(String("%1").argUShort(65535, 16)), "FFFF");
    EXPECT_EQ(str(String("%1").argInt(255, 2, 10)), "0011111111");
    EXPECT_EQ(str(String("%1").argInt(-7, 10, 3)), "-007");
    EXPECT_EQ(str(String("%1").argUInt(4294967295u)), "4294967295");
    EXPECT_EQ(str(String("%1").argInt64(-5)), "-5");
    EXPECT_EQ(str(String("%1").argInt64(-1, 16)), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(str(String("%1").argUInt64(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(str(String("%1").argFloat(0.5f, 2)), "0.50");
    EXPECT_EQ(str(String("%1").argDouble(2.25, 1)), "2.2");
    EXPECT_EQ(str(String("%1 %2").arg(3).arg(4u)), "3 4");
    EXPECT_EQ(str(String("%1").arg(1.5)), "1.500000");
}

TEST_F(StringFormat, RadixAndWidthFormatters)
{
    struct Case
    {
        int value;
        int radix;
        std::optional<unsigned> width;
        const char* expected;
    };
    const Case cases[] = {
        {0, 10, std::nullopt, "0"},
        {35, 36, std::nullopt, "Z"},
        {5, 1, std::nullopt, "5"},
        {5, 37, std::nullopt, "5"},
        {-5, 10, 3u, "-005"},
        {255, 16, std::nullopt, "FF"},
        {-255, 16, std::nullopt, "-FF"},
        {10, 2, std::nullopt, "1010"},
        {123, 10, 2u, "123"},
        {7, 8, 0u, "7"},
        {std::numeric_limits<int>::min(), 10, std::nullopt, "-2147483648"},
        {std::numeric_limits<int>::min(), 10, 12u, "-002147483648"},
        {std::numeric_limits<int>::min(), 16, std::nullopt, "-80000000"},
        {std::numeric_limits<int>::max(), 36, std::nullopt, "ZIK0ZJ"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(String::number(c.value, c.radix, c.width)), c.expected)
            << c.value << " radix " << c.radix;

    EXPECT_EQ(str(String::number(4294967295u, 16)), "FFFFFFFF");
    EXPECT_EQ(str(String::number(4294967295u, 2)), std::string(32, '1'));
    EXPECT_EQ(str(String::number(9u, 10, 4u)), "0009");
    // 64-bit values honour only radix 16.
    EXPECT_EQ(str(String::number(static_cast<uint64_t>(255), 2)), "255");
    EXPECT_EQ(str(String::number(static_cast<int64_t>(-1), 16)), std::string(16, 'F'));
    EXPECT_EQ(str(String::number(static_cast<int64_t>(-1), 16, 8u)), std::string(16, 'F'));
    EXPECT_EQ(str(String::number(static_cast<int64_t>(-1), 16, 20u)), "0000" + std::string(16, 'F'));
    EXPECT_EQ(str(String::number(static_cast<int64_t>(-42), 10, 5u)), "-00042");
    EXPECT_EQ(str(String::number(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(str(String::number(static_cast<uint64_t>(0xABCull), 16)), "ABC");
}

TEST_F(StringFormat, FloatFormatterAgainstPrintf)
{
    // Compare with the C library's printf in the "C" locale (the test process never changes it).
    const double values[] = {0.0, 0.5, -1.25, 3.14159265358979, 1e-7, 12345678.9, 1e300, -0.0};
    const char formats[] = {'f', 'e', 'g', 'E', 'F', 'G'};
    const int precisions[] = {-1, 0, 2, 8, 17};
    for (double v : values)
    {
        for (char f : formats)
        {
            for (int p : precisions)
            {
                char printfFormat[16];
                if (p < 0)
                    std::snprintf(printfFormat, sizeof printfFormat, "%%%c", f);
                else
                    std::snprintf(printfFormat, sizeof printfFormat, "%%.%d%c", p, f);
                char expected[2048];
                std::snprintf(expected, sizeof expected, printfFormat, v);
                EXPECT_EQ(str(String::numberDouble(v, p, f)), expected) << printfFormat << " of " << v;
            }
        }
    }
    EXPECT_EQ(str(String::numberFloat(0.5f, -1)), "0.500000");
    EXPECT_EQ(str(String::numberFloat(1.5f, 2)), "1.50");
    // Invalid letters and no letter mean 'f'; overlong precisions mean 99.
    EXPECT_EQ(str(String::numberFloat(0.5f, 2, 'x')), "0.50");
    EXPECT_EQ(String::numberDouble(0.5, 150).length(), 2u + 99u);
    EXPECT_EQ(String::numberDouble(0.5, -5).length(), 2u + 99u);
    EXPECT_EQ(str(String::numberDouble(std::numeric_limits<double>::infinity(), 2, 'F')), "INF");
    EXPECT_EQ(String::numberDouble(1e308, 99).length(), 309u + 1u + 99u);
}

TEST_F(StringFormat, FloatFormatterUsesUserSeparator)
{
    zeq::setDecimalSeparator(',');
    EXPECT_EQ(str(String::numberFloat(1.5f, 2)), "1,50");
    EXPECT_EQ(str(String::numberFloat(0.5f, -1)), "0,500000");
    EXPECT_EQ(str(String("%1 s").argFloat(2.5f, 1)), "2,5 s");
    EXPECT_EQ(str(String::numberDouble(1234.5, 3, 'e')), "1,234e+03");
    // Stored-data formatting ignores the user separator.
    EXPECT_EQ(str(String::numberFloatC(1.5f, 2)), "1.50");
    EXPECT_EQ(str(String::numberDoubleC(0.125, 8, 'g')), "0.125");
    zeq::setDecimalSeparator('.');
    EXPECT_EQ(str(String::numberFloat(1.5f, 2)), "1.50");
}

TEST_F(StringFormat, IntegerParsers)
{
    struct Case
    {
        const char* text;
        int radix;
        bool ok;
        int value;
    };
    const Case ints[] = {
        {" -12 ", 10, true, -12},
        {"12a", 10, false, 0},
        {"+", 10, false, 0},
        {"-", 10, false, 0},
        {"", 10, false, 0},
        {"2147483647", 10, true, 2147483647},
        {"2147483648", 10, false, 0},
        {"-2147483648", 10, true, std::numeric_limits<int>::min()},
        {"-2147483649", 10, false, 0},
        {"99999999999", 10, false, 0},
        {"ff", 16, true, 255},
        {"FF", 16, true, 255},
        {"FG", 16, false, 0},
        {"101", 2, true, 5},
        {"102", 2, false, 0},
        {"z", 36, true, 35},
        {"7", 1, false, 0},
        {"7", 0, false, 0},
        {"+42", 10, true, 42},
        {"4 2", 10, false, 0},
        {"1,5", 10, false, 0},
        {"\xEF\xBC\x91\xEF\xBC\x92", 10, true, 12}, // full-width one and two
        {"\xEF\xBC\x8D"
         "3",
         10, true, -3}, // full-width hyphen-minus
        {"\xE2\x88\x92"
         "4",
         10, true, -4}, // minus sign
    };
    for (const Case& c : ints)
    {
        bool ok = !c.ok;
        EXPECT_EQ(String(c.text).toInt(&ok, c.radix), c.value) << '"' << c.text << '"';
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    }
    bool ok = true;
    EXPECT_EQ(String().toInt(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(String("5").toInt(), 5); // ok may be null

    EXPECT_EQ(String("-1").toUInt(&ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(String("4294967295").toUInt(&ok), 4294967295u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(String("4294967296").toUInt(&ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(String("-32768").toShort(&ok), -32768);
    EXPECT_TRUE(ok);
    EXPECT_EQ(String("32768").toShort(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(String("65535").toUShort(&ok), 65535);
    EXPECT_TRUE(ok);
    EXPECT_EQ(String("65536").toUShort(&ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(String("-0").toULong(&ok), 0ul);
    EXPECT_TRUE(ok);
    EXPECT_EQ(String("-1").toULong(&ok), 0ul);
    EXPECT_FALSE(ok);
    EXPECT_EQ(String("4294967295").toULong(&ok), 4294967295ul);
    EXPECT_TRUE(ok);
    EXPECT_EQ(String("4294967296").toULong(&ok), 0ul);
    EXPECT_FALSE(ok);
    EXPECT_EQ(String("18446744073709551615").toUInt64(&ok), 18446744073709551615ull);
    EXPECT_TRUE(ok);
    EXPECT_EQ(String("18446744073709551616").toUInt64(&ok), 0ull);
    EXPECT_FALSE(ok);
    EXPECT_EQ(String("ffffffffffffffff").toUInt64(&ok, 16), 18446744073709551615ull);
    EXPECT_TRUE(ok);
}

TEST_F(StringFormat, FloatParsersAcceptBothSeparators)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"1,25", true, 1.25},
        {"1.25", true, 1.25},
        {"  2e3 ", true, 2000.0},
        {"-0.5", true, -0.5},
        {"+7", true, 7.0},
        {"1.2.3", false, 0.0},
        {"1,2,3", false, 0.0},
        {"", false, 0.0},
        {"abc", false, 0.0},
        {"1.5x", false, 0.0},
        {"\xEF\xBC\x91\xEF\xBC\x8E\xEF\xBC\x95", true, 1.5}, // full-width 1．5
        {"\xEF\xBC\x91\xE3\x80\x82\xEF\xBC\x95", true, 1.5}, // ideographic full stop
    };
    for (const Case& c : cases)
    {
        bool ok = !c.ok;
        EXPECT_EQ(String(c.text).toDouble(&ok), c.value) << '"' << c.text << '"';
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        ok = !c.ok;
        EXPECT_EQ(String(c.text).toFloat(&ok), static_cast<float>(c.value)) << '"' << c.text << '"';
        EXPECT_EQ(ok, c.ok);
    }
    bool ok = true;
    EXPECT_EQ(String().toFloat(&ok), 0.0f);
    EXPECT_FALSE(ok);

    // With a ',' user separator both still read as the decimal point.
    zeq::setDecimalSeparator(',');
    EXPECT_EQ(String("3,5").toDouble(&ok), 3.5);
    EXPECT_TRUE(ok);
    EXPECT_EQ(String("3.5").toDouble(&ok), 3.5);
    EXPECT_TRUE(ok);

    // Stored-data parsing: '.' only, whatever the user separator.
    EXPECT_EQ(String(" 0.125 ").toDoubleC(&ok), 0.125);
    EXPECT_TRUE(ok);
    EXPECT_EQ(String("0,125").toDoubleC(&ok), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(String("1e-3").toFloatC(&ok), 1e-3f);
    EXPECT_TRUE(ok);
}

TEST_F(StringFormat, NumberTextNormalisation)
{
    EXPECT_TRUE(String().toCLocaleNumberText().isNull());
    EXPECT_TRUE(String("").toCLocaleNumberText().isEmpty());
    EXPECT_EQ(str(String(" 1,5 ").toCLocaleNumberText()), "1.5");
    EXPECT_EQ(str(String("\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x99").toCLocaleNumberText()), "0.9");
    // Other characters survive the round trip through UTF-16.
    EXPECT_EQ(str(String("\xC3\xA9"
                         "1")
                      .toCLocaleNumberText()),
              "\xC3\xA9"
              "1");
}

TEST_F(StringFormat, RoundTripThroughFormatterAndParser)
{
    // Every float written with enough digits reads back exactly, with either separator.
    const float values[] = {0.1f, -123.456f, 1e-20f, 3.4e38f, 0.0f, 1.0f / 3.0f};
    for (char separator : {'.', ','})
    {
        zeq::setDecimalSeparator(separator);
        for (float v : values)
        {
            bool ok = false;
            const String text = String::numberFloat(v, 9, 'g');
            EXPECT_EQ(text.toFloat(&ok), v) << str(text);
            EXPECT_TRUE(ok);
            const String stored = String::numberFloatC(v, 9, 'g');
            EXPECT_EQ(stored.toFloatC(&ok), v) << str(stored);
            EXPECT_TRUE(ok);
        }
    }
}
