/*
 * Pins down how a control signal mapper turns a signal into a table value, and how its settings
 * survive XML. Most tests build a mapper directly, change its points, range or flags, then push
 * single values through map1 and compare with hand-computed results. Settings carry over from one
 * block to the next within a test, so the order of the setter calls matters. The XML tests feed
 * parsed elements to readXml and look at the resulting state, and the last test obtains a mapper
 * by name from the element registry.
 */
#include "tests/engine/processing/modulation/ModulationTestSupport.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>

namespace zeq::test
{
namespace
{

// Passes one address as both input and output, so every check made through it also relies on
// mapValue working in place.
float map1(const ControlSignalMapperImpl& mapper, float x, bool bipolar)
{
    float y = x;
    mapper.mapValue(&y, &y, 1, bipolar);
    return y;
}

TEST(ControlSignalMapper, LocalPositionsOfOlderFiles)
{
    ControlSignalMapperImpl mapper(String("M"));
    // The first four generic positions translate to the mapper's own ids in the order min, max,
    // integer, discrete. The fifth has no counterpart and comes back unchanged.
    const unsigned first = Element::genericParameterId(0);
    EXPECT_EQ(mapper.toParameterId(first), ControlSignalMapperImpl::minId());
    EXPECT_EQ(mapper.toParameterId(first + 1), ControlSignalMapperImpl::maxId());
    EXPECT_EQ(mapper.toParameterId(first + 2), ControlSignalMapperImpl::integerId());
    EXPECT_EQ(mapper.toParameterId(first + 3), ControlSignalMapperImpl::discreteId());
    EXPECT_EQ(mapper.toParameterId(first + 4), first + 4);
}

TEST(ControlSignalMapper, DefaultCurve)
{
    ControlSignalMapperImpl mapper(String("M"));
    EXPECT_EQ(mapper.getPointCount(), 128);
    EXPECT_FLOAT_EQ(mapper.getPoint(128 - 1), 127.0f / 129.0f);
    // Default point i is i / 129. Without stepping, the input spreads over the 127 gaps between
    // the 128 points, so 0.5 lands at 63.5, halfway between points 63 and 64. Bipolar input is
    // first moved from -1..1 to 0..1, which is why 0 gives the same result as unipolar 0.5.
    const struct
    {
        float x;
        bool bipolar;
        float expected;
    } cases[] = {
        {1.0f, false, 127.0f / 129.0f},
        {-1.0f, true, 0.0f},
        {0.0f, true, 63.5f / 129.0f},
        {0.5f, false, 63.5f / 129.0f},
        {0.0f, false, 0.0f},
        {2.0f, false, 127.0f / 129.0f}, // held at the end of the table
        {-3.0f, false, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(map1(mapper, c.x, c.bipolar), c.expected, 1e-6) << c.x << " " << c.bipolar;
}

TEST(ControlSignalMapper, SteppedScaledAndRounded)
{
    ControlSignalMapperImpl mapper(String("M"));
    mapper.setPointCount(4);
    // Four points plus one guard entry, which is what an input of exactly 1 reads in stepped mode,
    // since 1 x 4 = 4.
    EXPECT_EQ(mapper.getTable().size(), 5u);
    const float pts[] = {-0.8f, 0.3f, 2.5f, -2.6f};
    for (int i = 0; i < 4; ++i)
        mapper.setPoint(i, pts[i]);
    EXPECT_FLOAT_EQ(mapper.getTable()[4], -2.6f); // the guard follows the last point
    mapper.setDiscrete(true);
    EXPECT_FLOAT_EQ(map1(mapper, 0.49f, false), 0.3f); // entry floor(0.49 x 4) = 1
    EXPECT_FLOAT_EQ(map1(mapper, 1.0f, false), -2.6f); // the guard; -(y x -1) keeps the sign

    // The range scales by sign and does not clamp: negative values are multiplied by the size of
    // the minimum, positive ones by the maximum. Here -0.8 x 0.5 = -0.4 and 0.3 x 2 = 0.6.
    mapper.setRange(-0.5f, 2.0f);
    EXPECT_FLOAT_EQ(map1(mapper, 0.0f, false), -0.4f);
    EXPECT_FLOAT_EQ(map1(mapper, 0.25f, false), 0.6f);

    mapper.setRange(-1.0f, 1.0f);
    mapper.setInteger(true);
    EXPECT_FLOAT_EQ(map1(mapper, 0.5f, false), 3.0f);   // 2.5
    EXPECT_FLOAT_EQ(map1(mapper, 0.75f, false), -3.0f); // -2.6
    mapper.setPoint(0, -2.5f);
    EXPECT_FLOAT_EQ(map1(mapper, 0.0f, false), -2.0f); // halves upward
    mapper.setPoint(3, 2.5f);

    // In place over several values.
    float values[3] = {0.0f, 0.3f, 0.6f};
    // Stepping is still on, so 0.3 reads entry floor(1.2) = 1 and 0.6 reads entry floor(2.4) = 2.
    // With rounding off, 2.5 comes through as stored.
    mapper.setInteger(false);
    mapper.mapValue(values, values, 3, false);
    EXPECT_FLOAT_EQ(values[1], 0.3f);
    EXPECT_FLOAT_EQ(values[2], 2.5f);
}

TEST(ControlSignalMapper, PointsXmlRoundTrip)
{
    ControlSignalMapperImpl mapper(String("M"));
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse("<ControlSignalMapper Name=\"M\" Min=\"-0.5\" Max=\"2\" Integer=\"1\" Discrete=\"0\">"
                        " 0 0.5 x 1 </ControlSignalMapper>"),
              tinyxml2::XML_SUCCESS);
    XmlLoadContext load;
    ASSERT_TRUE(mapper.readXml(*doc.FirstChildElement(), load, 0));
    // The unreadable "x" is skipped rather than read as zero, leaving three points and the guard,
    // which repeats the last point, 1.
    ASSERT_EQ(mapper.getTable().size(), 4u);
    EXPECT_FLOAT_EQ(mapper.getTable()[3], 1.0f);
    EXPECT_FLOAT_EQ(mapper.getMinimum(), -0.5f);
    EXPECT_FLOAT_EQ(mapper.getMaximum(), 2.0f);
    EXPECT_TRUE(mapper.isInteger());
    EXPECT_EQ(mapper.getDisplayName(), "M");

    tinyxml2::XMLDocument out;
    tinyxml2::XMLElement* top = out.NewElement("Mappers");
    out.InsertEndChild(top);
    XmlSaveContext save;
    mapper.writeXml(*top, save);
    tinyxml2::XMLElement* node = top->FirstChildElement("ControlSignalMapper");
    ASSERT_NE(node, nullptr);
    // Only the real points are written. Saving the guard too would add a point on the next load.
    EXPECT_STREQ(node->GetText(), "0 0.5 1");
    EXPECT_STREQ(node->Attribute("Name"), "M");

    // An empty text keeps the table.
    ASSERT_EQ(doc.Parse("<ControlSignalMapper Name=\"M\"/>"), tinyxml2::XML_SUCCESS);
    ASSERT_TRUE(mapper.readXml(*doc.FirstChildElement(), load, 0));
    EXPECT_EQ(mapper.getTable().size(), 4u);
}

TEST(ControlSignalMapper, LegacyAndSpelledAttributes)
{
    const struct
    {
        const char* text;
        // With version -1, flags absent from the text come out true, while version 0 leaves a
        // missing Integer false. The ratios are magnitudes, so a NegRatio of 0.5 becomes a minimum
        // of -0.5.
        int version;
        float minimum, maximum;
        bool integer, discrete;
    } cases[] = {
        {"<ControlSignalMapper Name=\"L\" NegRatio=\"1\" PosRatio=\"1\"/>", -1, -1.0f, 1.0f, true, true},
        {"<ControlSignalMapper Name=\"L\" NegRatio=\"0.5\" PosRatio=\"2\" Integer=\"false\" "
         "Discreet=\"false\"/>",
         -1, -0.5f, 2.0f, false, false},
        {"<ControlSignalMapper Name=\"L\" Discreet=\"1\"/>", 0, -1.0f, 1.0f, false, true},
    };
    for (const auto& c : cases)
    {
        ControlSignalMapperImpl mapper(String(""));
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(c.text), tinyxml2::XML_SUCCESS);
        XmlLoadContext load;
        ASSERT_TRUE(mapper.readXml(*doc.FirstChildElement(), load, c.version));
        EXPECT_FLOAT_EQ(mapper.getMinimum(), c.minimum) << c.text;
        EXPECT_FLOAT_EQ(mapper.getMaximum(), c.maximum) << c.text;
        EXPECT_EQ(mapper.isInteger(), c.integer) << c.text;
        EXPECT_EQ(mapper.isDiscrete(), c.discrete) << c.text;
        EXPECT_EQ(mapper.getDisplayName(), "L");
    }
}

TEST(ControlSignalMapper, RegisteredForTheElementReaders)
{
    modulation::installModulation();
    // The caller owns the created element, hence the unique_ptr.
    std::unique_ptr<Element> made(ElementRegistry::instance().create(String("ControlSignalMapper")));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<ControlSignalMapperImpl*>(made.get()), nullptr);
    EXPECT_EQ(made->getStringParameter(Element::displayTypeId()), "Mapper");
}

} // namespace
} // namespace zeq::test
