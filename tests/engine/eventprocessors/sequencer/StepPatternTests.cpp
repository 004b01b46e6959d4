/*
 * Checks the step sequencer's data from the inside out: the resolution table, a single step, a
 * track of steps and a whole pattern. The step tests cover editing, limits and the text of each
 * attribute; the XML tests compare what is written and what damaged input reads as. The track and
 * pattern tests cover growth, time shifts and the doubling of length and resolution, where a
 * track's capacity limits what can be kept. Small helpers parse or write one element, so most
 * cases are a table of inputs and expected results.
 */
#include "engine/eventprocessors/sequencer/SequencerResolution.h"
#include "engine/eventprocessors/sequencer/StepSequencerPattern.h"

#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

using namespace zeq;
using namespace zeq::stepseq;

namespace
{

// The XML of one step as written into a track, attribute by attribute.
std::string stepXml(const Step& step, int index)
{
    // Attributes come out in the order they were written, since tinyxml2 keeps that order, so
    // comparing this text also pins the order.
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* node = doc.NewElement("Step");
    doc.InsertEndChild(node);
    step.writeXml(*node, index);
    std::string text;
    for (const tinyxml2::XMLAttribute* a = node->FirstAttribute(); a != nullptr; a = a->Next())
        text += std::string(a->Name()) + "=" + a->Value() + ";";
    return text;
}

Step readStep(const char* xml)
{
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(xml), tinyxml2::XML_SUCCESS);
    Step s;
    s.readXml(*doc.FirstChildElement());
    return s;
}

// Works on a copy of the caller's track, whose capacity and steps are the state before the read.
Track readTrack(Track track, const char* xml)
{
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(xml), tinyxml2::XML_SUCCESS);
    EXPECT_TRUE(track.readXml(*doc.FirstChildElement()));
    return track;
}

} // namespace

TEST(SequencerResolution, ValuesNamesAndDoubling)
{
    struct Row
    {
        int value;
        double steps;
        const char* name;
        int doubled;
    };
    // Doubling goes two entries up the table, so straight values stay straight and triplets stay
    // triplets: 8 to 16, 8T to 16T. The last two of each kind have nothing finer and stay as they
    // are. Values outside the table count as 16 steps and are handed back unchanged by doubling.
    const Row rows[] = {{0, 8, "8", 2},   {1, 12, "8T", 3}, {2, 16, "16", 4},  {3, 24, "16T", 3},
                        {4, 32, "32", 4}, {7, 16, "16", 7}, {-1, 16, "16", -1}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(stepsPerWholeNote(r.value), r.steps);
        EXPECT_EQ(resolutionName(r.value), String(r.name));
        EXPECT_EQ(doubledResolution(r.value), r.doubled);
    }
    EXPECT_EQ(parseResolution(String("16T")), 3);
    EXPECT_EQ(parseResolution(String("8T")), 1);
    // Only exact names are accepted. "12" is the step count of 8T but not its name, and "8t"
    // differs in case; both fall back to 2, as does a null pointer.
    EXPECT_EQ(parseResolution(String("12")), 2);
    EXPECT_EQ(parseResolution(String("8t")), 2);
    EXPECT_EQ(parseResolution(static_cast<const char*>(nullptr)), 2);
}

TEST(StepSequencerStep, AttributeNamesRangesAndDefaults)
{
    EXPECT_STREQ(Step::attributeName(0), "State");
    EXPECT_STREQ(Step::attributeName(10), "DecayMod");
    EXPECT_STREQ(Step::attributeName(11), "Invalid");
    // "Pitch" is accepted as another name for Semi. Matching is case-sensitive, and a name that is
    // not found gives State, which a caller cannot tell from a real "State".
    EXPECT_EQ(Step::parseAttributeName("Pitch"), Step::Semi);
    EXPECT_EQ(Step::parseAttributeName("ResonanceMod"), Step::ResonanceMod);
    EXPECT_EQ(Step::parseAttributeName("velocity"), Step::State);
    // Past the last attribute the minimum is above the maximum, an empty range that no value can
    // lie in.
    EXPECT_EQ(Step::attributeMin(11), 1.0);
    EXPECT_EQ(Step::attributeMax(11), 0.0);
    EXPECT_EQ(Step::attributeMin(Step::Fine), -100.0);
    EXPECT_EQ(Step::attributeMax(Step::NumFillEvents), 10.0);
    EXPECT_EQ(Step::attributeDefault(Step::State), 1.0);
    EXPECT_EQ(Step::attributeDefault(Step::Length), 1.0);
    EXPECT_EQ(Step::attributeDefault(Step::Velocity), 0.0);

    // Velocity text runs from 1 to 127 over the stored range 0 to 1, so the lowest velocity shows
    // as 1 and not 0.
    EXPECT_EQ(Step::valueText(Step::Velocity, 0.0), String("1"));
    EXPECT_EQ(Step::valueText(Step::Velocity, 1.0), String("127"));
    EXPECT_EQ(Step::valueText(Step::State, 0.3), String("1"));
    EXPECT_EQ(Step::valueText(Step::State, -0.3), String("0"));
    EXPECT_EQ(*Step::parseValueText(Step::Velocity, String("127")), 1.0);
    // Text that is no number or lies below the range gives no value at all; it is not clamped.
    EXPECT_FALSE(Step::parseValueText(Step::Velocity, String("-3")).has_value());
    EXPECT_FALSE(Step::parseValueText(Step::Velocity, String("x")).has_value());
    EXPECT_EQ(*Step::parseValueText(Step::Pan, String("-0.5")), -0.5);
}

TEST(StepSequencerStep, EditingResizeAndEquality)
{
    Step s;
    EXPECT_FALSE(s.isOn());
    EXPECT_TRUE(s.isDefault());
    s.setAttribute(Step::Velocity, 0, 0.7);
    // Whole-number attributes are rounded when set one at a time, so 2.6 becomes 3 for Semi and
    // for the number of fill events. The order matters here: velocity and Semi are set before the
    // step grows, so that the new events have something to copy.
    s.setAttribute(Step::Semi, 0, 2.6);
    s.setAttribute(Step::NumFillEvents, 0, 2.6);
    EXPECT_EQ(s.getNumFillEvents(), 3);
    // New fill events copy the last one.
    EXPECT_EQ(s.getVelocity(2), 0.7);
    EXPECT_EQ(s.getSemi(2), 3);
    // Fill-event indices are clamped for reading, ignored past the count for writing.
    EXPECT_EQ(s.getAttribute(Step::Velocity, 99), 0.7);
    s.setAttribute(Step::Velocity, 5, 0.1);
    EXPECT_EQ(s.getVelocity(2), 0.7);
    s.setAttribute(Step::NumFillEvents, 0, 50.0);
    EXPECT_EQ(s.getNumFillEvents(), 10);
    // Setting all at once cuts the fraction off where setting a single one rounds: 0.5 becomes 0,
    // which is no valid count and is ignored, and 2.9 becomes 2.
    s.setAttributeAll(Step::NumFillEvents, 0.5);
    EXPECT_EQ(s.getNumFillEvents(), 10);
    s.setAttributeAll(Step::NumFillEvents, 2.9);
    EXPECT_EQ(s.getNumFillEvents(), 2);

    Step a;
    Step b;
    b.setDecayModAll(0.25);
    EXPECT_FALSE(a == b);
    a.setDecayModAll(0.25);
    EXPECT_TRUE(a == b);
    // A single differing value in one fill event is enough to make two steps unequal.
    a.setCutoffMod(0, -0.5);
    EXPECT_FALSE(a.equals(b));
    a.reset();
    EXPECT_TRUE(a.isDefault());
}

TEST(StepSequencerStep, XmlOfOnOffAndFillSteps)
{
    Step on;
    on.setOn(true);
    on.setVelocityAll(0.5);
    // With one fill event, attributes at their default are left out, such as the Length of 1, but
    // State is written whether the step is on or off.
    EXPECT_EQ(stepXml(on, 3), "State=1;Velocity=0.500000;id=3;");

    Step pan;
    pan.setPanAll(-0.25);
    EXPECT_EQ(stepXml(pan, 0), "State=0.000000;Pan=-0.250000;id=0;");

    Step fills;
    fills.setOn(true);
    fills.resize(2);
    fills.setSemi(1, 7);
    // A step has one time shift for all its fill events, so the value is repeated in each slot,
    // while Semi is kept per event. With more than one event every attribute is written, defaults
    // included, with one value for each event.
    fills.setTimeShift(-0.5);
    EXPECT_EQ(stepXml(fills, 12),
              "State=1.000000 1.000000;TimeShift=-0.500000 -0.500000;NumFillEvents=2.000000 2.000000;"
              "Velocity=0.000000 0.000000;Length=1.000000 1.000000;Pan=0.000000 0.000000;"
              "Semi=0 7;Fine=0.000000 0.000000;CutoffMod=0.000000 0.000000;"
              "ResonanceMod=0.000000 0.000000;DecayMod=0.000000 0.000000;id=12;");
    // What is written reads back as the same step.
    for (const Step* s : {&on, &pan, &fills})
    {
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* node = doc.NewElement("Step");
        doc.InsertEndChild(node);
        s->writeXml(*node, 0);
        Step back;
        back.readXml(*node);
        EXPECT_TRUE(back == *s);
    }
}

TEST(StepSequencerStep, ReadingFillsMissingAndDamagedValues)
{
    // Each token belongs to the fill event at its place. Semi has one value for two events, so the
    // second gets the default 0 and not a copy of 3. An unreadable token in Length still uses up
    // its place, and values beyond the second event are ignored.
    const Step a = readStep(
        R"(<Step State="1" NumFillEvents="2" Semi="3" Length="0.5 x 0.2" Velocity="" Pan="0.1 0.2 0.3"/>)");
    EXPECT_TRUE(a.isOn());
    EXPECT_EQ(a.getNumFillEvents(), 2);
    EXPECT_EQ(a.getSemi(0), 3);
    EXPECT_EQ(a.getSemi(1), 0);
    EXPECT_EQ(a.getLength(0), 0.5);
    EXPECT_EQ(a.getLength(1), 1.0); // unreadable token
    EXPECT_EQ(a.getVelocity(1), 0.0);
    EXPECT_EQ(a.getPan(1), 0.2);
    // Counts are held to 1 and 10, so -4 gives 1 and 400 gives 10. A "nan" is taken as unreadable,
    // since it would otherwise spread into every later timing sum.
    const Step b = readStep(R"(<Step NumFillEvents="-4" TimeShift="nan" State="0"/>)");
    EXPECT_EQ(b.getNumFillEvents(), 1);
    EXPECT_EQ(b.getTimeShift(), 0.0);
    EXPECT_FALSE(b.isOn());
    EXPECT_EQ(readStep(R"(<Step NumFillEvents="400"/>)").getNumFillEvents(), 10);
}

TEST(StepSequencerTrack, XmlWritesOnlyStepsThatAreNotDefault)
{
    Track t(16);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("Root");
    doc.InsertEndChild(root);
    t.writeXml(*root);
    const tinyxml2::XMLElement* empty = root->FirstChildElement("Track");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->Attribute("CurrentNumSteps"), "16");
    // A track of untouched steps is written with its step count alone.
    EXPECT_EQ(empty->FirstChildElement(), nullptr);

    t.getStep(5).setOn(true);
    t.getStep(9).setPanAll(0.5);
    t.writeXml(*root);
    // The same root now holds two Track elements, as writeXml adds a new one each time, so the
    // second write is the next sibling.
    const tinyxml2::XMLElement* written = empty->NextSiblingElement("Track");
    int count = 0;
    for (const tinyxml2::XMLElement* s = written->FirstChildElement("Step"); s;
         s = s->NextSiblingElement("Step"))
        ++count;
    EXPECT_EQ(count, 2);
    // Since untouched steps are missing from the file, the id has to carry the step's place;
    // without it the first written step would read back as step 0.
    EXPECT_STREQ(written->FirstChildElement("Step")->Attribute("id"), "5");
    Track back(16);
    EXPECT_TRUE(back.readXml(*written));
    EXPECT_TRUE(back == t);
}

TEST(StepSequencerTrack, IdLessChildrenCapacityAndDamagedIds)
{
    struct Row
    {
        const char* xml;
        int capacityBefore;
        int capacity;
        int currentNumSteps;
        std::vector<int> on;
    };
    const Row rows[] = {
        // Children without "id" follow the previous child's index.
        {R"(<Track CurrentNumSteps="16"><Step State="1"/><Step State="1" id="4"/><Step State="1"/></Track>)",
         16,
         16,
         16,
         {0, 4, 5}},
        // "CurrentNumSteps" beyond the capacity plays the capacity.
        {R"(<Track CurrentNumSteps="40"><Step State="1" id="3"/></Track>)", 32, 32, 32, {3}},
        // An id at or above the capacity grows the track with default steps.
        {R"(<Track CurrentNumSteps="40"><Step State="1" id="39"/></Track>)", 32, 40, 40, {39}},
        // Negative, unreadable and huge ids are passed over; the next id-less child follows the last good
        // one.
        {R"(<Track CurrentNumSteps="8"><Step State="1" id="2"/><Step State="1" id="-1"/><Step State="1" id="x"/>)"
         R"(<Step State="1" id="2000000000"/><Step State="1"/></Track>)",
         8,
         8,
         8,
         {2, 3}},
        // Growth stops at 128 steps.
        {R"(<Track CurrentNumSteps="500"><Step State="1" id="127"/><Step State="1" id="128"/></Track>)",
         16,
         128,
         128,
         {127}},
        {R"(<Track/>)", 16, 16, 0, {}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.xml);
        Track before(r.capacityBefore);
        before.getStep(1).setOn(true); // cleared by the read
        const Track t = readTrack(before, r.xml);
        EXPECT_EQ(t.getCapacity(), r.capacity);
        // The count is held to the capacity the track ends up with, growth included: 40 gives 32
        // where no id lies beyond, and 40 where id 39 made the track larger. Without the attribute
        // the count is 0, even though the steps exist.
        EXPECT_EQ(t.getCurrentNumSteps(), r.currentNumSteps);
        std::vector<int> on;
        for (int i = 0; i < t.getCapacity(); ++i)
            if (t.getStep(i).isOn())
                on.push_back(i);
        EXPECT_EQ(on, r.on);
    }
}

TEST(StepSequencerTrack, EffectiveShiftsRepeatAndText)
{
    Track t(4);
    t.getStep(0).setTimeShift(-0.9);
    t.getStep(1).setTimeShift(0.95);
    t.getStep(2).setTimeShift(-0.8);
    // Step 1 may not pass step 2's start: 0.95 is held to -0.8 + 1.
    EXPECT_NEAR(t.getEffectiveTimeShift(1), 0.2, 1e-12);
    // The step before step 0 is the last current step.
    t.getStep(3).setTimeShift(0.5);
    // Step 3's shift of 0.5 lies at 0.5 - 1 = -0.5 as seen from step 0, so the wanted -0.9 is held
    // there and the two cannot change places.
    EXPECT_NEAR(t.getEffectiveTimeShift(0), -0.5, 1e-12);
    // Wraps from the last step to step 0 and returns the shift as set, not the limited -0.5.
    EXPECT_EQ(t.getNextTimeShift(3), -0.9);

    Track r(8);
    r.getStep(0).setOn(true);
    r.getStep(2).setOn(true);
    // The first three steps, 101, are copied over the rest and cut off at the eighth: 101 101 10.
    r.repeatSteps(3);
    EXPECT_EQ(r.toText(), String("10110110\n"));
    r.repeatSteps(0); // does nothing
    EXPECT_EQ(r.toText(), String("10110110\n"));
    r.fill(0.5);
    EXPECT_EQ(r.toText(), String("11111111\n"));
    EXPECT_EQ(r.getStep(4).getVelocity(0), 0.5);
    EXPECT_FALSE(r.isEmpty());
    r.clear();
    EXPECT_TRUE(r.isEmpty());
}

TEST(StepSequencerTrack, DoubleResolutionMovesShiftedSteps)
{
    struct Row
    {
        int index;
        double shift;
        int newIndex;
        double newShift;
    };
    // Index and shift are both doubled; if the shift then goes beyond 1 either way, the step moves
    // one place that way and the shift makes up for it. Step 5 at 0.75 becomes 10 at 1.5, hence 11
    // at 0.5. Step 0 at -0.6 becomes 0 at -1.2, which wraps to 31 at -0.2. A shift of exactly -1
    // stays, as in the third row.
    const Row rows[] = {{5, 0.75, 11, 0.5}, {0, -0.4, 0, -0.8}, {0, -0.5, 0, -1.0}, {0, -0.6, 31, -0.2},
                        {3, 0.0, 6, 0.0},   {15, 0.6, 31, 0.2}, {15, 0.3, 30, 0.6}, {7, -1.0, 13, -1.0}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.index << " " << r.shift);
        Track t(32);
        t.setCurrentNumSteps(16);
        t.getStep(r.index).setOn(true);
        t.getStep(r.index).setTimeShift(r.shift);
        t.doubleResolution();
        EXPECT_EQ(t.getCurrentNumSteps(), 32);
        EXPECT_TRUE(t.getStep(r.newIndex).isOn());
        EXPECT_NEAR(t.getStep(r.newIndex).getTimeShift(), r.newShift, 1e-12);
        int on = 0;
        for (int i = 0; i < 32; ++i)
            on += t.getStep(i).isOn() ? 1 : 0;
        // Exactly one step on means the old place was cleared and the step was moved, not copied.
        EXPECT_EQ(on, 1);
    }
}

TEST(StepSequencerTrack, DoubleResolutionNeverWritesPastTheCapacity)
{
    // 16 steps played in a track that holds 20: steps landing at 20 or later are dropped.
    Track t(20);
    t.setCurrentNumSteps(16);
    t.getStep(2).setOn(true);
    t.getStep(12).setOn(true);
    t.getStep(0).setOn(true);
    t.getStep(0).setTimeShift(-0.6); // to index 31: dropped
    // The count would be 32 but is held to 20. Step 2 goes to 4, while step 12 would go to 24 and
    // is dropped, so one step is left.
    t.doubleResolution();
    EXPECT_EQ(t.getCapacity(), 20);
    EXPECT_EQ(t.getCurrentNumSteps(), 20);
    EXPECT_EQ(t.toText(), String("00001000000000000000\n"));
}

TEST(StepSequencerPattern, LengthDoublingAndReset)
{
    Pattern p(32, 2);
    p.setNumSteps(8);
    EXPECT_EQ(p.getTrack(1)->getCurrentNumSteps(), 8);
    // Eight steps at the default 16 per whole note are 4 steps a beat, hence 2 beats.
    EXPECT_EQ(p.getLengthInBeats(), 2.0);
    p.getTrack(0)->getStep(1).setOn(true);
    p.getTrack(1)->getStep(7).setOn(true);
    ASSERT_TRUE(p.canDoubleLength());
    // The played half is copied behind itself: with 8 steps, step 1 also appears at 9 and step 7
    // at 15.
    p.doubleLength();
    EXPECT_EQ(p.getNumSteps(), 16);
    EXPECT_EQ(p.getTrack(0)->getCurrentNumSteps(), 8); // the tracks keep their own counts
    EXPECT_TRUE(p.getTrack(0)->getStep(9).isOn());
    EXPECT_TRUE(p.getTrack(1)->getStep(15).isOn());
    EXPECT_TRUE(p.canDoubleLength());
    p.doubleLength();
    EXPECT_EQ(p.getNumSteps(), 32);
    // All 32 steps are in use. Doubling the length or the resolution both need twice as many, so
    // neither is allowed.
    EXPECT_FALSE(p.canDoubleLength());
    EXPECT_FALSE(p.canDoubleResolution());

    Pattern q(32, 1);
    q.setNumSteps(16);
    q.setResolution(1);
    ASSERT_TRUE(q.canDoubleResolution());
    q.doubleResolution();
    EXPECT_EQ(q.getNumSteps(), 32);
    EXPECT_EQ(q.getResolution(), 3);
    // Cut to 8 steps so that there is room to double; what refuses it now is the resolution alone.
    q.setNumSteps(8);
    EXPECT_FALSE(q.canDoubleResolution()); // "16T" has no finer resolution

    Pattern none;
    EXPECT_FALSE(none.canDoubleLength());
    EXPECT_TRUE(none.isEmpty());
    // The first argument is the steps per track, the second the number of tracks. The number of
    // steps played stays 0 until it is set.
    none.reset(8, 3);
    EXPECT_EQ(none.getNumTracks(), 3);
    EXPECT_EQ(none.getNumSteps(), 0);
    EXPECT_EQ(none.toText(), String("00000000\n00000000\n00000000\n\n"));
}

TEST(StepSequencerPattern, XmlRoundTripInAnyLocale)
{
    // Must be alive for both writing and reading. The active locale uses a decimal comma, so
    // number conversion that followed it would write "0,250000" or stop reading at the point.
    zeqtest::CommaLocale comma;
    Pattern p(16, 2);
    p.setName(String("Groove A"));
    p.setResolution(3);
    p.getTrack(0)->getStep(0).setOn(true);
    p.getTrack(0)->getStep(0).setVelocityAll(0.25);
    p.getTrack(1)->getStep(15).setOn(true);
    p.getTrack(1)->getStep(15).setTimeShift(-0.125);
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("Root");
    doc.InsertEndChild(root);
    p.writeXml(*root);
    const tinyxml2::XMLElement* node = root->FirstChildElement("Pattern");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("name"), "Groove A");
    EXPECT_STREQ(node->Attribute("numSteps"), "16");
    EXPECT_STREQ(node->Attribute("resolution"), "16T");
    EXPECT_STREQ(node->FirstChildElement("Track")->FirstChildElement("Step")->Attribute("Velocity"),
                 "0.250000");

    Pattern back(16, 2);
    EXPECT_TRUE(back.readXml(*node));
    EXPECT_TRUE(back == p);

    // Tracks missing from the pattern are appended with 128 steps; bad resolutions read as "16".
    tinyxml2::XMLDocument other;
    ASSERT_EQ(
        other.Parse(
            R"(<Pattern resolution="12"><Track CurrentNumSteps="16"/><Track CurrentNumSteps="16"/></Pattern>)"),
        tinyxml2::XML_SUCCESS);
    Pattern grown;
    EXPECT_TRUE(grown.readXml(*other.FirstChildElement()));
    EXPECT_EQ(grown.getNumTracks(), 2);
    EXPECT_EQ(grown.getTrack(1)->getCapacity(), 128);
    EXPECT_EQ(grown.getResolution(), 2);
    // Without a "numSteps" attribute the pattern plays no steps; the tracks' own counts of 16 are
    // not taken over.
    EXPECT_EQ(grown.getNumSteps(), 0);
    EXPECT_TRUE(grown.getName().isEmpty());
}
