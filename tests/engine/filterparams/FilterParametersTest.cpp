/*
 * Checks the three filter parameters as the registry describes them, and the conversion of
 * frequencies to text and back. The registry test also calls the converters through the parameter
 * description, while the other two call them directly with tables of edge cases. Formatting and
 * parsing both depend on the shared decimal separator, which the fixture controls.
 */
#include "engine/filterparams/FilterParameters.h"

#include "engine/parameters/ParameterMapper.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/text/DecimalSeparator.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <cmath>
#include <string>

namespace zeq
{
namespace
{

// Sets a point as separator for each test and restores the old one afterwards. TearDown runs even
// after a failed assertion, so a test that switches to a comma does not affect later ones.
struct FilterParameters : ::testing::Test
{
    void SetUp() override
    {
        previous = decimalSeparator();
        setDecimalSeparator('.');
    }
    void TearDown() override { setDecimalSeparator(previous); }
    char previous = '.';
};

TEST_F(FilterParameters, ThreeDescriptionsRegisteredInOrder)
{
    const auto& ids = filterParameterIds();
    EXPECT_NE(ids[FilterFreq], 0u);
    // The three ids are consecutive, so they must be registered in one run with nothing in
    // between.
    EXPECT_EQ(ids[FilterQ], ids[FilterFreq] + 1);
    EXPECT_EQ(ids[FilterKeyTracking], ids[FilterFreq] + 2);
    registerFilterParameters();
    EXPECT_EQ(filterParameterIds()[FilterFreq], ids[FilterFreq]);

    const ParameterRegistry& registry = ParameterRegistry::instance();
    const ParameterDescription<float>& freq = registry.findFloat(ids[FilterFreq]);
    EXPECT_EQ(freq.name, "Freq");
    EXPECT_EQ(freq.defaultValue, 1000.0f);
    EXPECT_EQ(freq.minimum, 20.0f);
    EXPECT_EQ(freq.maximum, 20000.0f);
    EXPECT_EQ(freq.unit, Hertz);
    EXPECT_EQ(freq.displayOption, 7);
    EXPECT_EQ(freq.modulationResolution, 32);
    EXPECT_TRUE(freq.isModulable());
    EXPECT_TRUE(freq.isSaved());
    EXPECT_NE(dynamic_cast<LogMapper*>(freq.mapper.get()), nullptr);
    EXPECT_EQ(freq.valueToText(nullptr, 1000.0f), "1.00 kHz (B4)");
    float parsed = 0.0f;
    EXPECT_TRUE(freq.textToValue(nullptr, String("2.5k"), parsed));
    EXPECT_FLOAT_EQ(parsed, 2500.0f);
    // The logarithmic mapping: the middle of the control is the geometric mean.
    float middle = 0.5f;
    // The value is mapped in place: 0.5 goes in and about 632.5 Hz comes out. A linear mapping
    // would give 10010.
    freq.mapNormalized(nullptr, middle);
    EXPECT_NEAR(middle, std::sqrt(20.0f * 20000.0f), 1.0f);

    const ParameterDescription<float>& q = registry.findFloat(ids[FilterQ]);
    EXPECT_EQ(q.name, "Q");
    EXPECT_EQ(q.displayName, "Resonance");
    EXPECT_EQ(q.defaultValue, 0.0f);
    EXPECT_EQ(q.unit, NormalizedPercent);
    EXPECT_EQ(q.displayOption, 0);
    EXPECT_EQ(q.maximum, 1.0f);

    const ParameterDescription<float>& tracking = registry.findFloat(ids[FilterKeyTracking]);
    EXPECT_EQ(tracking.name, "KeyTracking");
    EXPECT_EQ(tracking.displayName, "Key Tracking");
    EXPECT_TRUE(tracking.descriptionText.startsWith(String("Filter key tracking relative to C3.")));
    EXPECT_EQ(tracking.unit, NormalizedPercent);
}

TEST_F(FilterParameters, FrequencyText)
{
    struct Row
    {
        float hz;
        const char* text;
    };
    // From 1000 Hz up the text changes to kHz with two decimals. The note is the nearest one: 15
    // Hz is about note 10.5 and rounds to 11, B-2. Outside the MIDI range the name is dropped, as
    // for 7 Hz and 13500 Hz.
    const Row rows[] = {
        {1000.0f, "1.00 kHz (B4)"}, {440.0f, "440.0 Hz (A3)"},   {261.63f, "261.6 Hz (C3)"},
        {999.9f, "999.9 Hz (B4)"},  {20000.0f, "20.00 kHz"},     {15.0f, "15.0 Hz (B-2)"},
        {8.2f, "8.2 Hz (C-2)"},     {7.0f, "7.0 Hz"},            {12500.0f, "12.50 kHz (G8)"},
        {13500.0f, "13.50 kHz"},    {0.0f, "0.0 Hz"},            {1234.5f, "1.23 kHz (D#5)"},
        // 13000 Hz is note 127.62: it truncates to 127, inside the range, and rounds to 128.
        {13000.0f, "13.00 kHz (G#8)"}, {20.0f, "20.0 Hz (D#-1)"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(formatFrequency(nullptr, r.hz), r.text) << r.hz;
    // Shown with the user's decimal separator.
    setDecimalSeparator(',');
    EXPECT_EQ(formatFrequency(nullptr, 1000.0f), "1,00 kHz (B4)");
}

TEST_F(FilterParameters, FrequencyParsing)
{
    struct Row
    {
        const char* text;
        bool ok;
        float hz;
    };
    // Note names use the same octaves as the formatter, so A3 is 440 Hz. A repeated unit scales
    // only once: "1kHzkHz" is 1000.
    const Row rows[] = {
        {"2.5kHz", true, 2500.0f}, {"2.5 KHZ", true, 2500.0f}, {"2.5k", true, 2500.0f},   {"440hz", true, 440.0f},
        {"440 Hz", true, 440.0f},  {" 880 ", true, 880.0f},    {"A3", true, 440.0f},      {"a3", true, 440.0f},
        {"C3", true, 261.6256f},   {"A4", true, 880.0f},       {"1kHzkHz", true, 1000.0f}, {"K", false, 0.0f},
        {"fast", false, 0.0f},     {"", false, 0.0f},          {"12 Hz k", false, 0.0f},  {"H3", false, 0.0f},
    };
    for (const Row& r : rows)
    {
        // Starting at -1 shows that a failed parse writes 0 and does not leave the old value.
        float hz = -1.0f;
        EXPECT_EQ(parseFrequency(nullptr, String(r.text), hz), r.ok) << r.text;
        EXPECT_NEAR(hz, r.hz, 1e-3f) << r.text;
    }
    // The user's separator is read too.
    setDecimalSeparator(',');
    float hz = 0.0f;
    EXPECT_TRUE(parseFrequency(nullptr, String("2,5 kHz"), hz));
    EXPECT_FLOAT_EQ(hz, 2500.0f);
}

} // namespace
} // namespace zeq
