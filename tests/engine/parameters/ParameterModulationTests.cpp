/*
 * Runs additive and multiplicative modulation through their common apply() call, which edits a
 * value buffer in place and reports through two flags. While the constant flag is true, only the
 * first value of the buffer counts; apply() clears it once the result differs per sample. The
 * modulated flag tells whether the modulation took part at all. Two helpers build the inputs from
 * a fixed or a per-sample source, and a squaring curve shows where the mapping step sits and which
 * polarity it is given.
 */
#include "engine/parameters/ParameterModulation.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zeq;

namespace
{

struct Buffer
{
    std::vector<float> values;
    bool constant;
};

// The input keeps the ratio pointer, not the number behind it, so the float or array passed in
// must outlive the input. With ratioConstant true one ratio serves the whole buffer; with false
// there must be one ratio per sample.
ModulationInput constantSource(int kind, float value, const float* ratio, bool ratioConstant = true)
{
    ModulationInput in;
    in.sourceKind = kind;
    in.sourceConstant = true;
    in.sourceValue = value;
    in.ratio = ratio;
    in.ratioConstant = ratioConstant;
    return in;
}

// Starts from the constant form and then switches the source over to a buffer, which must hold one
// value per sample and outlive the input. The 0.0f passed on is only a filler for sourceValue.
ModulationInput varyingSource(int kind, const float* buffer, const float* ratio, bool ratioConstant = true)
{
    ModulationInput in = constantSource(kind, 0.0f, ratio, ratioConstant);
    in.sourceConstant = false;
    in.sourceBuffer = buffer;
    return in;
}

// Squares source values, telling bipolar sources apart by negating them first.
class SquareCurve : public ModulationCurve
{
public:
    void mapValue(const float* input, float* output, int count, bool bipolar) const override
    {
        // The sign exposes the polarity flag in the result: an input of 0.5 gives 0.25 for a
        // unipolar source and -0.25 for a bipolar one.
        for (int i = 0; i < count; ++i)
            output[i] = (bipolar ? -1.0f : 1.0f) * input[i] * input[i];
        // Counts calls rather than samples, so a buffer mapped in several pieces adds more than
        // one. The counter has to be mutable because mapValue() is const.
        calls += 1;
    }
    mutable int calls = 0;
};

const AdditiveParameterModulation additive;
const MultiplicativeParameterModulation multiplicative;

} // namespace

// One source value times one ratio is added to one stored value: 0.2 + 0.4 * 0.5 = 0.4. The -99
// entries are markers that would show a write past the first slot.
TEST(ParameterModulation, AdditiveConstantStaysOneValue)
{
    const float r = 0.5f;
    float values[4] = {0.2f, -99.0f, -99.0f, -99.0f};
    bool constant = true, modulated = false;
    additive.apply(constantSource(0, 0.4f, &r), values, 4, &constant, &modulated);
    EXPECT_TRUE(constant);
    EXPECT_TRUE(modulated);
    EXPECT_FLOAT_EQ(values[0], 0.4f);
    EXPECT_EQ(values[1], -99.0f); // not expanded
}

// The single 0.3 has to be copied to all four slots before anything is added, or slots 1 to 3
// would build on the -99 markers. The expected results are 0.3, 0.4, 0.5 and 0.8.
TEST(ParameterModulation, AdditiveVaryingSourceExpandsFirst)
{
    const float r = 0.5f;
    const float source[4] = {0.0f, 0.2f, 0.4f, 1.0f};
    float values[4] = {0.3f, -99.0f, -99.0f, -99.0f};
    bool constant = true, modulated = false;
    additive.apply(varyingSource(0, source, &r), values, 4, &constant, &modulated);
    EXPECT_FALSE(constant);
    EXPECT_TRUE(modulated);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(values[i], 0.3f + source[i] * 0.5f) << i;
}

// Covers the remaining mixes of constant and per-sample terms. In the second row the start value
// 0.1 is spread out first, then 0.4 times each ratio is added: 0.1 + 0.2, 0.1 - 0.4 and 0.1 + 0.8.
TEST(ParameterModulation, AdditiveCases)
{
    const float ratios[3] = {0.5f, -1.0f, 2.0f};
    const float source[3] = {0.1f, 0.5f, 0.9f};
    struct Case
    {
        const char* label;
        ModulationInput input;
        float start[3];
        // When true, only start[0] is meaningful and the other two entries must be overwritten by
        // the expansion.
        bool startConstant;
        float expected[3];
        bool endConstant;
    };
    const Case cases[] = {
        {"constant source, varying values",
         constantSource(0, 0.4f, ratios),
         {0.1f, 0.2f, 0.3f},
         false,
         {0.3f, 0.4f, 0.5f},
         false},
        {"varying ratio, constant source",
         constantSource(0, 0.4f, ratios, false),
         {0.1f, 0, 0},
         true,
         {0.3f, -0.3f, 0.9f},
         false},
        {"varying ratio and source",
         varyingSource(1, source, ratios, false),
         {0.0f, 0.0f, 0.0f},
         false,
         {0.05f, -0.5f, 1.8f},
         false},
    };
    for (const auto& c : cases)
    {
        float values[3] = {c.start[0], c.start[1], c.start[2]};
        bool constant = c.startConstant, modulated = false;
        additive.apply(c.input, values, 3, &constant, &modulated);
        EXPECT_TRUE(modulated) << c.label;
        EXPECT_EQ(constant, c.endConstant) << c.label;
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(values[i], c.expected[i]) << c.label << " " << i;
    }
}

// A constant ratio of zero must leave everything as it was, even with a varying source: the buffer
// is not expanded, so the -1 in the second slot survives and the constant flag stays true.
TEST(ParameterModulation, ZeroRatioDoesNothing)
{
    const float zero = 0.0f;
    const float source[2] = {0.3f, 0.7f};
    // Both addresses are cast to the base type because a braced list in a range-for needs elements
    // of one type.
    for (const ParameterModulationType* type : {static_cast<const ParameterModulationType*>(&additive),
                                                static_cast<const ParameterModulationType*>(&multiplicative)})
    {
        for (bool varying : {false, true})
        {
            float values[2] = {0.5f, -1.0f};
            bool constant = true, modulated = false;
            const ModulationInput in =
                varying ? varyingSource(0, source, &zero) : constantSource(0, 0.3f, &zero);
            type->apply(in, values, 2, &constant, &modulated);
            EXPECT_FALSE(modulated);
            EXPECT_TRUE(constant);
            EXPECT_EQ(values[0], 0.5f);
            EXPECT_EQ(values[1], -1.0f);
        }
    }
}

// Inversion depends on the source kind: kind 0 is mirrored within 0 to 1, so 0.25 becomes 0.75,
// while kind 1 is mirrored around zero, so 0.25 becomes -0.25.
TEST(ParameterModulation, Inversion)
{
    const float one = 1.0f;
    {
        float values[1] = {0.0f};
        bool constant = true, modulated = false;
        ModulationInput in = constantSource(0, 0.25f, &one);
        in.invert = true;
        additive.apply(in, values, 1, &constant, &modulated);
        EXPECT_FLOAT_EQ(values[0], 0.75f);
    }
    {
        float values[1] = {0.0f};
        bool constant = true, modulated = false;
        ModulationInput in = constantSource(1, 0.25f, &one);
        in.invert = true;
        additive.apply(in, values, 1, &constant, &modulated);
        EXPECT_FLOAT_EQ(values[0], -0.25f);
    }
    {
        // A varying source is inverted without touching the source's own buffer.
        const float source[3] = {0.0f, 0.25f, 1.0f};
        float values[3] = {0, 0, 0};
        bool constant = false, modulated = false;
        ModulationInput in = varyingSource(0, source, &one);
        in.invert = true;
        additive.apply(in, values, 3, &constant, &modulated);
        EXPECT_FLOAT_EQ(values[0], 1.0f);
        EXPECT_FLOAT_EQ(values[1], 0.75f);
        EXPECT_FLOAT_EQ(values[2], 0.0f);
        EXPECT_EQ(source[1], 0.25f);
    }
}

// The order of the two steps shows in the number: inverting first gives 0.75 squared, or 0.5625,
// whereas squaring first would give 1 - 0.0625 = 0.9375.
TEST(ParameterModulation, CurveAppliesAfterInversion)
{
    const float one = 1.0f;
    SquareCurve curve;
    float values[1] = {0.0f};
    bool constant = true, modulated = false;
    ModulationInput in = constantSource(0, 0.25f, &one);
    in.invert = true;
    in.curve = &curve;
    additive.apply(in, values, 1, &constant, &modulated);
    EXPECT_FLOAT_EQ(values[0], 0.5625f); // (1 - 0.25)^2
    EXPECT_EQ(curve.calls, 1);

    // Long varying buffers go through the curve in pieces and all reach the result.
    std::vector<float> source(200), out(200, 1.0f);
    for (int i = 0; i < 200; ++i)
        source[i] = static_cast<float>(i) / 200.0f;
    // Kind 1 reaches the curve as bipolar, so the squares come back negated and are taken off the
    // starting 1.0. At i = 100 the source is 0.5 and the result 0.75.
    ModulationInput bipolar = varyingSource(1, source.data(), &one);
    bipolar.curve = &curve;
    bool c2 = false;
    additive.apply(bipolar, out.data(), 200, &c2, &modulated);
    for (int i = 0; i < 200; ++i)
        EXPECT_FLOAT_EQ(out[i], 1.0f - source[i] * source[i]) << i;
}

TEST(ParameterModulation, MultiplicativeFactors)
{
    struct Case
    {
        int kind;
        float source;
        float ratio;
        float expected; // starting from 0.8
    };
    const Case cases[] = {
        {0, 0.5f, 1.0f, 0.4f},   {0, 0.5f, -1.0f, 0.4f}, {0, 0.5f, 0.5f, 0.6f},
        {0, 0.25f, -0.5f, 0.7f}, {1, -1.0f, 1.0f, 0.0f}, {1, 1.0f, 0.7f, 0.8f},
        {1, 0.0f, 1.0f, 0.4f},   {0, 0.5f, 3.0f, 0.4f},  {0, 0.5f, -3.0f, 0.4f},
    };
    for (const auto& c : cases)
    {
        float values[2] = {0.8f, 0.8f};
        bool constant = true, modulated = false;
        multiplicative.apply(constantSource(c.kind, c.source, &c.ratio), values, 2, &constant, &modulated);
        EXPECT_NEAR(values[0], c.expected, 1e-6f) << c.kind << " " << c.source << " " << c.ratio;
        EXPECT_TRUE(constant);
        EXPECT_TRUE(modulated);
    }
}

// A full-scale source with ratio 1 gives a factor of exactly 1, so the value cannot change and
// only the modulated flag differs: it is set unless sourceSecondFlag is on. A source of kind 2 has
// no multiplicative meaning here and leaves both value and flag alone.
TEST(ParameterModulation, MultiplicativeFullScaleUnityAndOtherKinds)
{
    const float one = 1.0f;
    for (bool second : {false, true})
    {
        float values[1] = {0.8f};
        bool constant = true, modulated = false;
        ModulationInput in = constantSource(0, 1.0f, &one);
        in.sourceSecondFlag = second;
        multiplicative.apply(in, values, 1, &constant, &modulated);
        EXPECT_EQ(values[0], 0.8f);
        EXPECT_EQ(modulated, !second);
    }
    float values[2] = {0.8f, 0.0f};
    bool constant = true, modulated = false;
    multiplicative.apply(constantSource(2, 0.5f, &one), values, 2, &constant, &modulated);
    EXPECT_FALSE(modulated);
    EXPECT_EQ(values[0], 0.8f);
}

TEST(ParameterModulation, MultiplicativeVaryingTerms)
{
    const float ratios[3] = {1.0f, 0.0f, -1.0f};
    const float source[3] = {0.5f, 0.5f, 0.25f};
    {
        float values[3] = {0.8f, -9.0f, -9.0f};
        bool constant = true, modulated = false;
        // With ratioConstant true only ratios[0] is used, so the factors equal the source: 0.5,
        // 0.5 and 0.25.
        multiplicative.apply(varyingSource(0, source, ratios, true), values, 3, &constant, &modulated);
        EXPECT_FALSE(constant);
        EXPECT_TRUE(modulated);
        EXPECT_FLOAT_EQ(values[0], 0.4f);
        EXPECT_FLOAT_EQ(values[1], 0.4f);
        EXPECT_FLOAT_EQ(values[2], 0.2f);
    }
    {
        float values[3] = {0.8f, -9.0f, -9.0f};
        bool constant = true, modulated = false;
        // The same array now supplies one ratio per sample. The zero in the middle keeps 0.8
        // unchanged, and -1 with source 0.25 gives the factor 0.75.
        multiplicative.apply(varyingSource(0, source, ratios, false), values, 3, &constant, &modulated);
        EXPECT_FALSE(constant);
        EXPECT_FLOAT_EQ(values[0], 0.4f);
        EXPECT_FLOAT_EQ(values[1], 0.8f);
        EXPECT_FLOAT_EQ(values[2], 0.8f * 0.75f);
    }
    {
        // A varying ratio with a constant source.
        float values[3] = {1.0f, 1.0f, 1.0f};
        bool constant = false, modulated = false;
        // A kind 1 source of 0 sits at the middle of its range and counts as 0.5, so ratios 1 and
        // -1 both halve the value while 0 keeps it.
        multiplicative.apply(constantSource(1, 0.0f, ratios, false), values, 3, &constant, &modulated);
        EXPECT_TRUE(modulated);
        EXPECT_FLOAT_EQ(values[0], 0.5f);
        EXPECT_FLOAT_EQ(values[1], 1.0f);
        EXPECT_FLOAT_EQ(values[2], 0.5f);
    }
}
