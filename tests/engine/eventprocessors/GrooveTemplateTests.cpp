/*
 * Checks how a groove template turns a position in beats into time and velocity shifts, and how it
 * is read from text and XML. A position becomes a step position as beats * resolution / 4, wraps
 * into the grid, and takes a value interpolated between the step there and the next one. Time
 * shifts are counted in steps, so their length in beats depends on the resolution. Several of the
 * reading tests start from a template that already holds values, which shows what a read replaces
 * and what it keeps. A failed text read has to leave the template untouched, while bad XML values
 * fall back to defaults.
 */
#include "engine/eventprocessors/GrooveTemplate.h"
#include "utils/files/Path.h"

#include "tests/support/ByteStream.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <limits>
#include <string>

using namespace zeq;
using zeq::test::ByteStream;

namespace
{

// Makes one step per listed value, so the list's length sets the size of the grid. Velocity shifts
// stay at 0.
GrooveTemplate withTimeShifts(std::initializer_list<double> shifts, double resolution = 16.0)
{
    GrooveTemplate t(static_cast<int>(shifts.size()), resolution);
    int i = 0;
    for (const double s : shifts)
        t.setTimeShift(i++, s);
    return t;
}

bool readText(GrooveTemplate& t, const std::string& text)
{
    ByteStream stream(text);
    return t.readText(stream);
}

} // namespace

TEST(GrooveTemplate, InterpolatesBetweenSteps)
{
    GrooveTemplate swing(16, 16.0);
    swing.setTimeShift(1, 0.5);
    struct Row
    {
        double beats;
        double shifted;
    };
    // Step 1 starts at 0.25 beats; halfway to step 2 half its shift is left.
    const Row rows[] = {{0.25, 0.375}, {0.375, 0.4375}, {0.0, 0.0},     {0.125, 0.1875},
                        {0.5, 0.5},    {4.25, 4.375},   {-3.75, -3.625}};
    // At 0.375 beats the step position is 1.5, so half of the 0.5 shift is left: 0.25 steps, or
    // 0.0625 beats, giving 0.4375. At -3.75 the position wraps to step 1, but the result stays in
    // its own turn: -3.75 + 0.125 = -3.625.
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(swing.applyTimeShift(r.beats, 1.0), r.shifted) << r.beats;
    // The second argument scales the shift: 0.25 + 0.5 * 0.125 = 0.3125.
    EXPECT_DOUBLE_EQ(swing.applyTimeShift(0.25, 0.5), 0.3125);
}

TEST(GrooveTemplate, LastStepLeadsBackToTheFirst)
{
    // Four sixteenths make a turn of one beat. Only the last step is shifted, so beyond 0.75 beats
    // the value must fall towards step 0 instead of holding: 0.9375 is step position 3.75, which
    // leaves 0.25.
    const GrooveTemplate t = withTimeShifts({0, 0, 0, 1});
    EXPECT_DOUBLE_EQ(t.interpolate(GrooveTemplate::TimeShift, 0.875), 0.5); // p = 3.5
    EXPECT_DOUBLE_EQ(t.interpolate(GrooveTemplate::TimeShift, 0.75), 1.0);
    EXPECT_DOUBLE_EQ(t.interpolate(GrooveTemplate::TimeShift, 0.9375), 0.25);
    EXPECT_DOUBLE_EQ(t.interpolate(GrooveTemplate::TimeShift, 1.0), 0.0); // the first step again
}

TEST(GrooveTemplate, PositionsWrapBothWays)
{
    GrooveTemplate t(16, 16.0);
    for (int i = 0; i < 16; ++i)
    {
        // Every step gets its own value, so a position that wraps to the wrong step shows up as a
        // wrong number.
        t.setTimeShift(i, i * 0.01);
        t.setVelocityShift(i, -i * 0.1);
    }
    // 4 beats per turn of 16 sixteenths.
    const double beats[] = {0.25, 4.25, 8.25, -3.75, -7.75, 400.25};
    // The listed positions differ by whole turns of 4 beats and so all land on step 1, with shifts
    // 0.01 and -0.1; 400.25 is a hundred turns further on.
    for (const double b : beats)
    {
        EXPECT_NEAR(t.interpolate(GrooveTemplate::TimeShift, b), 0.01, 1e-12) << b;
        EXPECT_NEAR(t.getVelocityShift(b), -0.1, 1e-12) << b;
    }
    // Just before a turn: between the last step and the first.
    EXPECT_NEAR(t.interpolate(GrooveTemplate::TimeShift, -0.125), 0.5 * 0.15, 1e-12);
    // Step position 15.5 lies halfway between step 15 with 0.15 and step 0 with 0, hence 0.075.
    // -0.125 beats is the same place one turn earlier.
    EXPECT_NEAR(t.interpolate(GrooveTemplate::TimeShift, 3.875), 0.5 * 0.15, 1e-12);
}

TEST(GrooveTemplate, StepIndicesWrap)
{
    GrooveTemplate t(4, 16.0);
    // In a grid of four, index 5 becomes 1 and -1 becomes 3. The remainder operator alone would
    // leave -1 negative, outside the list.
    t.setTimeShift(5, 0.5);
    t.setVelocityShift(-1, 0.25);
    EXPECT_EQ(t.getSteps()[1].timeShift, 0.5);
    EXPECT_EQ(t.getSteps()[3].velocityShift, 0.25);
}

TEST(GrooveTemplate, ResolutionScalesTheShifts)
{
    GrooveTemplate sixteenths(16, 16.0);
    sixteenths.setTimeShift(2, 0.5);
    // At 0.5 beats the grid is on step 2. Half a sixteenth is a quarter of an eighth, and 0.5 * 4
    // / 16 = 0.125 beats.
    EXPECT_DOUBLE_EQ(sixteenths.getTimeShiftInSteps(0.5, 16.0), 0.5);
    EXPECT_DOUBLE_EQ(sixteenths.getTimeShiftInSteps(0.5, 8.0), 0.25);
    EXPECT_DOUBLE_EQ(sixteenths.getTimeShiftInBeats(0.5), 0.125);

    // Eighths: a step lasts half a beat, so the same shift is twice as long.
    GrooveTemplate eighths(8, 8.0);
    eighths.setTimeShift(1, 0.5);
    EXPECT_DOUBLE_EQ(eighths.getTimeShiftInBeats(0.5), 0.25);
    EXPECT_DOUBLE_EQ(eighths.applyTimeShift(0.5, 1.0), 0.75);
    // The quarter beat found above, expressed in sixteenths, is one whole step.
    EXPECT_DOUBLE_EQ(eighths.getTimeShiftInSteps(0.5, 16.0), 1.0);
}

TEST(GrooveTemplate, EmptyTemplateShiftsNothing)
{
    GrooveTemplate t(0, 16.0);
    EXPECT_EQ(t.getNumSteps(), 0);
    // With no steps there is nothing to wrap an index into, and a remainder by zero would be
    // undefined, so the setters have to do nothing.
    t.setTimeShift(3, 1.0);
    t.setVelocityShift(-3, 1.0);
    for (const double b : {0.0, 0.3, -2.0, 1e12})
    {
        EXPECT_EQ(t.interpolate(GrooveTemplate::TimeShift, b), 0.0);
        EXPECT_EQ(t.getVelocityShift(b), 0.0);
        EXPECT_EQ(t.applyTimeShift(b, 1.0), b);
    }
}

TEST(GrooveTemplate, CountsAndResolutionsOutsideTheirRange)
{
    // A negative count becomes 0 and a resolution of 0, which would give steps no finite length,
    // becomes 16.
    GrooveTemplate t(-4, 0.0);
    EXPECT_EQ(t.getNumSteps(), 0);
    EXPECT_EQ(t.getResolution(), 16.0);
    t.setNumSteps(1 << 30);
    EXPECT_EQ(t.getNumSteps(), GrooveTemplate::maxSteps);
    t.setNumSteps(-1);
    EXPECT_EQ(t.getNumSteps(), 0);
    t.setResolution(-8.0);
    t.setResolution(std::nan(""));
    EXPECT_EQ(t.getResolution(), 16.0);
    t.setResolution(24.0);
    EXPECT_EQ(t.getResolution(), 24.0);

    GrooveTemplate s(4, 16.0);
    // Step 0 carries the one shift, so a bad position that was quietly treated as 0 would give 1.0
    // and fail below. -1e308 is finite in beats but overflows once multiplied into steps.
    s.setTimeShift(0, 1.0);
    // Positions that are no finite number in steps shift nothing; huge ones still fall in the grid.
    for (const double b : {std::nan(""), std::numeric_limits<double>::infinity(), -1e308})
        EXPECT_EQ(s.interpolate(GrooveTemplate::TimeShift, b), 0.0) << b;
    // Doubles near 1e300 lie much further apart than a turn, so which step is hit says little; the
    // check is that the result stays between the smallest and largest shift.
    const double far = s.interpolate(GrooveTemplate::TimeShift, 1e300);
    EXPECT_TRUE(far >= 0.0 && far <= 1.0);
}

TEST(GrooveTemplate, SetNumStepsKeepsTheStepsBelow)
{
    GrooveTemplate t = withTimeShifts({0.1, 0.2, 0.3});
    // Growing appends steps without a shift, and shrinking cuts from the end, so the values at
    // lower indexes survive both.
    t.setNumSteps(5);
    ASSERT_EQ(t.getNumSteps(), 5);
    EXPECT_EQ(t.getSteps()[2].timeShift, 0.3);
    EXPECT_EQ(t.getSteps()[4].timeShift, 0.0);
    t.setNumSteps(2);
    ASSERT_EQ(t.getNumSteps(), 2);
    EXPECT_EQ(t.getSteps()[1].timeShift, 0.2);
}

// ----- text files ------------------------------------------------------------------------------

TEST(GrooveTemplate, TextFileWithOneStep)
{
    // Starts with another count and resolution to show that a text read replaces both; the text
    // names no resolution, and 16 is what results.
    GrooveTemplate t(3, 8.0);
    ASSERT_TRUE(readText(t, "VERSION=1\nMAX=4\nSTEP=2(0.5,0.1)\n"));
    ASSERT_EQ(t.getNumSteps(), 4);
    EXPECT_EQ(t.getResolution(), 16.0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(t.getSteps()[i].timeShift, i == 1 ? 0.5 : 0.0) << i;
        EXPECT_EQ(t.getSteps()[i].velocityShift, i == 1 ? 0.1 : 0.0) << i;
    }
}

// The keys must come in order: a MAX needs a VERSION before it, a STEP both. Otherwise the read
// fails and the template stays as it was.
TEST(GrooveTemplate, TextFileKeyOrder)
{
    struct Row
    {
        const char* text;
        bool ok;
        int steps;
    };
    const Row rows[] = {
        {"STEP=1(0.5,0)\nVERSION=1\nMAX=4\n", false, 0},
        {"MAX=4\nVERSION=1\n", false, 0},
        {"VERSION=1\nSTEP=1(0.5,0)\nMAX=4\n", false, 0},
        {"VERSION=1\nMAX=4\nSTEP=1(0.5,0)\n", true, 4},
        {"VERSION=x\nMAX=2\nMAX=6\n", true, 6}, // a later MAX resizes
        {"VERSION=1\n", true, 0},               // no MAX: no steps
        {"", true, 0},                          // an empty file: no steps
        {"version=1\nMAX=4\n", false, 0},       // keys are case-sensitive
        {"VERSION=1\nMAX=-3\n", true, 0},       // no count reads as 0
        {"VERSION=1\nMAX=  5 \n", true, 5},     // blanks around the count
        {"VERSION=1\nMAX=99999\n", true, GrooveTemplate::maxSteps},
        {"VERSION=1\r\nMAX=3\r\nSTEP=3(1,1)\r\n", true, 3},
        {"VERSION=1\rMAX=3\rSTEP=3(1,1)", true, 3},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.text);
        // Two steps at resolution 8 match no successful row, so a read that reports success
        // without changing anything is caught.
        GrooveTemplate t = withTimeShifts({0.25, 0.5}, 8.0);
        const GrooveTemplate before = t;
        EXPECT_EQ(readText(t, r.text), r.ok);
        if (r.ok)
        {
            EXPECT_EQ(t.getNumSteps(), r.steps);
            EXPECT_EQ(t.getResolution(), 16.0);
        }
        else
        {
            // The whole template is compared, because a row can fail after a valid VERSION or MAX
            // line and even then nothing read so far may stick.
            EXPECT_TRUE(t == before);
        }
    }
}

TEST(GrooveTemplate, TextFileStepLines)
{
    struct Row
    {
        const char* line;
        int index; // 0 for a line that is skipped
        double time, velocity;
    };
    // A malformed STEP line is skipped without failing the read. Step numbers run from 1 to MAX,
    // so with MAX=8 both 0 and 9 are dropped. Text after the closing bracket is ignored, and nan
    // and inf are refused as shifts.
    const Row rows[] = {
        {"STEP=2(0.5,0.1)", 2, 0.5, 0.1},
        {"STEP=3 ( 0.5 , 0.1 )", 3, 0.5, 0.1},
        {"STEP= 8(-0.25,  -1)", 8, -0.25, -1.0},
        {"STEP=1(1e-1,2.5)trailing", 1, 0.1, 2.5},
        {"STEP=0(0.5,0.1)", 0, 0, 0},
        {"STEP=9(0.5,0.1)", 0, 0, 0},
        {"STEP=-1(0.5,0.1)", 0, 0, 0},
        {"STEP=x(0.5,0.1)", 0, 0, 0},
        {"STEP=(0.5,0.1)", 0, 0, 0},
        {"STEP=2(0.5;0.1)", 0, 0, 0},
        {"STEP=2(0.5,0.1", 0, 0, 0},
        {"STEP=2 0.5,0.1)", 0, 0, 0},
        {"STEP=2(a,0.1)", 0, 0, 0},
        {"STEP=2(0.5,)", 0, 0, 0},
        {"STEP=2(0,5,0.1)", 0, 0, 0}, // a decimal comma is no number here
        {"STEP=2(nan,0.1)", 0, 0, 0},
        {"STEP=2(0.5,inf)", 0, 0, 0},
        {"STEP=2(0.5,0.1)=3", 0, 0, 0}, // two '=': not a key line
        {"STEP 2(0.5,0.1)", 0, 0, 0},
        {"STEP =2(0.5,0.1)", 0, 0, 0}, // the key is compared exactly
        {"GRID=2(0.5,0.1)", 0, 0, 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.line);
        GrooveTemplate t;
        ASSERT_TRUE(readText(t, std::string("VERSION=1\nMAX=8\n") + r.line + "\n"));
        ASSERT_EQ(t.getNumSteps(), 8);
        for (int i = 0; i < 8; ++i)
        {
            // Step numbers count from 1. A row with index 0 matches no i, so all eight steps must
            // then still be zero.
            const bool set = i + 1 == r.index;
            EXPECT_DOUBLE_EQ(t.getSteps()[i].timeShift, set ? r.time : 0.0) << i;
            EXPECT_DOUBLE_EQ(t.getSteps()[i].velocityShift, set ? r.velocity : 0.0) << i;
        }
    }
}

TEST(GrooveTemplate, MissingFileFailsAndKeepsTheTemplate)
{
    GrooveTemplate t = withTimeShifts({0.25, 0.5});
    const GrooveTemplate before = t;
    EXPECT_FALSE(t.readTextFile(Path("$NoSuchVolume/none.groove")));
    EXPECT_TRUE(t == before);
}

// ----- XML -------------------------------------------------------------------------------------

TEST(GrooveTemplate, XmlRoundTrip)
{
    GrooveTemplate t(5, 24.0);
    // 1.0 / 3.0 and 1e-9 would come back changed if the writer printed just a few decimals.
    const double values[] = {0.1, 1.0 / 3.0, -0.7, 1e-9, 2.5};
    for (int i = 0; i < 5; ++i)
    {
        t.setTimeShift(i, values[i]);
        t.setVelocityShift(i, -values[i] * 3.0);
    }
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Groove");
    document.InsertEndChild(root);
    t.writeXml(*root);
    const tinyxml2::XMLElement* node = root->FirstChildElement("GrooveTemplate");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("numSteps"), "5");
    EXPECT_STREQ(node->Attribute("resolution"), "24");
    int children = 0;
    for (const tinyxml2::XMLElement* c = node->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
    {
        EXPECT_STREQ(c->Name(), "Step");
        ++children;
    }
    EXPECT_EQ(children, 5);

    // Begins smaller and with another resolution, so equality requires the read to grow the list
    // and replace the resolution.
    GrooveTemplate copy(2, 16.0);
    copy.readXml(*root);
    EXPECT_TRUE(copy == t);
}

TEST(GrooveTemplate, XmlReadingRules)
{
    struct Row
    {
        const char* xml;
        int steps;
        double resolution;
        double firstShift;
        double lastShift;
    };
    const Row rows[] = {
        // More Step children than steps: the list grows.
        {"<GrooveTemplate numSteps='8' resolution='16'><Step timeShift='1'/><Step/><Step/><Step/><Step/>"
         "<Step/><Step/><Step/><Step/><Step timeShift='0.5'/></GrooveTemplate>",
         10, 16.0, 1.0, 0.5},
        // Steps no child covers keep their values; missing attributes read 0 and resolution 16.
        {"<GrooveTemplate numSteps='3'><Step velocityShift='2'/></GrooveTemplate>", 3, 16.0, 0.0, 0.3},
        {"<GrooveTemplate/>", 0, 16.0, 0.0, 0.0},
        {"<GrooveTemplate numSteps='-5' resolution='0'/>", 0, 16.0, 0.0, 0.0},
        {"<GrooveTemplate numSteps='2000000000' resolution='nan'/>", GrooveTemplate::maxSteps, 16.0, 0.1,
         0.0},
        {"<GrooveTemplate numSteps='2' resolution='8'><Step timeShift='inf'/></GrooveTemplate>", 2, 8.0, 0.0,
         0.2},
        {"<Other numSteps='1'/>", 4, 12.0, 0.1, 0.3}, // no template: nothing read
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.xml);
        // Four steps at resolution 12 make kept values visible. With numSteps='3' the list is cut
        // to 0.1, 0.2, 0.3; the single Step child has no timeShift, so the first becomes 0.0 while
        // the last stays 0.3. With numSteps='2' the infinite shift reads as 0.0 and the last is
        // 0.2.
        GrooveTemplate t = withTimeShifts({0.1, 0.2, 0.3, 0.3}, 12.0);
        tinyxml2::XMLDocument document;
        // The row is wrapped in a parent because readXml looks for a GrooveTemplate child of the
        // element it is given.
        ASSERT_EQ(document.Parse((std::string("<Groove>") + r.xml + "</Groove>").c_str()),
                  tinyxml2::XML_SUCCESS);
        t.readXml(*document.RootElement());
        ASSERT_EQ(t.getNumSteps(), r.steps);
        EXPECT_EQ(t.getResolution(), r.resolution);
        // front and back of an empty list are undefined, so rows without steps end here.
        if (r.steps > 0)
        {
            EXPECT_DOUBLE_EQ(t.getSteps().front().timeShift, r.firstShift);
            EXPECT_DOUBLE_EQ(t.getSteps().back().timeShift, r.lastShift);
        }
    }
}
