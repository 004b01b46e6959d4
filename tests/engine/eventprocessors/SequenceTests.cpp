/*
 * Checks how a sequence keeps its events sorted by position, hands out ids, measures its length
 * and goes through XML. The tests build events with two small helpers, change a sequence, then
 * compare its ids or positions in list order, so one comparison covers both the sorting and the
 * numbering. Ids come from a counter in each sequence that starts at 0 and goes on after removals,
 * so the literal ids expected below depend on the order of the calls before them. After many of
 * the changes, a further helper looks the listed events up by id.
 */
#include "engine/eventprocessors/Sequence.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

using namespace zeq;

namespace
{

// The defaults of half a beat and half velocity let a test name just the key and position. Tests
// that depend on where a note ends pass the length themselves.
SequenceEvent note(int key, double position, double length = 0.5, double velocity = 0.5)
{
    return SequenceEvent(key, position, length, velocity);
}

// No constructor used here makes a control change, so a blank event is converted. Its length stays
// at the constructed 1.0, which LookupsByPosition relies on.
SequenceEvent controller(int number, double position, double value)
{
    SequenceEvent e;
    e.setControlChange(number, position, value);
    return e;
}

// Gives the ids in list order, not in the order of adding: notes added at 2.0 and then 1.0 come
// out as 1, 0.
std::vector<std::uint64_t> ids(const Sequence& s)
{
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < s.getEventCount(); ++i)
        out.push_back(s.getEvent(i)->id);
    return out;
}

std::vector<double> positions(const Sequence& s)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < s.getEventCount(); ++i)
        out.push_back(s.getEvent(i)->position);
    return out;
}

// The list and the id map hold the same events.
void expectConsistent(const Sequence& s)
{
    // Pointers are compared, not fields, so the lookup has to return the very object in the list;
    // an equal copy would fail.
    for (std::size_t i = 0; i < s.getEventCount(); ++i)
        EXPECT_EQ(s.getEventById(s.getEvent(i)->id), s.getEvent(i));
}

} // namespace

TEST(SequenceEvent, Constructors)
{
    // The arguments choose the kind of event: one integer is an id and leaves the type Invalid,
    // two doubles make a pitch bend from position and bend, and four values make a note from key,
    // position, length and velocity.
    const SequenceEvent blank(7);
    EXPECT_EQ(blank.type, SequenceEvent::Invalid);
    EXPECT_EQ(blank.id, 7u);
    EXPECT_EQ(blank.position, 0.0);
    EXPECT_EQ(blank.length, 1.0);
    EXPECT_EQ(blank.velocity, 0.0);

    const SequenceEvent n(64, 2.5, 0.75, 0.8);
    EXPECT_EQ(n.type, SequenceEvent::Note);
    EXPECT_EQ(n.id, 0u);
    EXPECT_EQ(n.note, 64);
    EXPECT_EQ(n.position, 2.5);
    EXPECT_EQ(n.length, 0.75);
    EXPECT_EQ(n.velocity, 0.8);
    EXPECT_EQ(n.controller, 0);
    EXPECT_EQ(n.value, 0.0);
    EXPECT_EQ(n.bend, 0.0);

    const SequenceEvent b(1.5, -0.25);
    EXPECT_EQ(b.type, SequenceEvent::PitchBend);
    EXPECT_EQ(b.position, 1.5);
    EXPECT_EQ(b.bend, -0.25);
    EXPECT_EQ(b.length, 1.0);
    EXPECT_EQ(b.note, 0);

    SequenceEvent c(3);
    c.setControlChange(7, 1.0, 0.5);
    EXPECT_EQ(c.type, SequenceEvent::ControlChange);
    EXPECT_EQ(c.id, 3u);
    // Changing the type keeps the id, so an event can be converted without losing its identity.
    c.setNote(60, 2.0, 1.0, 1.0);
    EXPECT_EQ(c.type, SequenceEvent::Note);
    EXPECT_EQ(c.id, 3u);
    EXPECT_EQ(c.controller, 7); // other types' fields stay

    EXPECT_TRUE(note(60, 1.0).isSameNote(note(60, 1.0)));
    EXPECT_FALSE(note(60, 1.0).isSameNote(note(61, 1.0)));
    EXPECT_FALSE(note(60, 1.0).isSameNote(note(60, 1.0, 0.25)));
    EXPECT_FALSE(note(60, 1.0).isSameNote(note(60, 1.0, 0.5, 0.25)));
    // Two control changes with identical fields still don't match, because the comparison holds
    // for notes alone.
    EXPECT_FALSE(controller(1, 1.0, 0.5).isSameNote(controller(1, 1.0, 0.5)));
}

TEST(Sequence, EqualPositionsKeepTheOrderOfAdding)
{
    Sequence s;
    EXPECT_EQ(s.getLength(), 1.0);
    EXPECT_EQ(s.addEvent(note(60, 2.0)), 0u);
    EXPECT_EQ(s.addEvent(note(61, 1.0)), 1u);
    EXPECT_EQ(s.addEvent(note(62, 1.0)), 2u);
    EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{1, 2, 0}));
    EXPECT_EQ(s.getNextId(), 3u);
    // The controller at 1.0 gets id 3 and goes behind the notes 1 and 2 at the same position; the
    // note at 0.5 gets id 4 and goes to the front.
    s.addEvent(controller(1, 1.0, 0.5));
    s.addEvent(note(63, 0.5));
    EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{4, 1, 2, 3, 0}));
    expectConsistent(s);

    // Moving and lengthening re-sort; an unknown id changes nothing.
    s.moveNote(4, 70, 1.5);
    // At 1.5 the moved note lies past the three events at 1.0 and before the one at 2.0.
    EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{1, 2, 3, 4, 0}));
    s.moveNote(4, 70, 1.0); // to an equal position: it keeps its place among its equals
    EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{1, 2, 3, 4, 0}));
    EXPECT_EQ(s.getEventById(4)->note, 70);
    s.moveNote(99, 1, 0.0);
    s.setNoteLength(99, 3.0);
    s.setNoteLength(0, 3.0);
    EXPECT_EQ(s.getEventById(0)->length, 3.0);
    EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{1, 2, 3, 4, 0}));
    EXPECT_EQ(s.getEventById(99), nullptr);
    // Five events fill the indices 0 to 4, so 5 is the first one out of range and gives null.
    EXPECT_EQ(s.getEvent(5), nullptr);
}

TEST(Sequence, EndIndexIsTheFirstNoteAtOrPastTheLength)
{
    struct Row
    {
        std::vector<SequenceEvent> events;
        double length;
        std::uint32_t endIndex;
    };
    // The end index is a position in the whole list, but just a note can set it. In the first row
    // the controller at 5.0 lies past the length of 4.0 and is skipped, so the note at 6.0, index
    // 2, is the answer. With no such note the result is the event count, as in the second row, and
    // a note exactly at the length counts, as in the third.
    const Row rows[] = {
        {{note(60, 1.0), controller(1, 5.0, 0.5), note(61, 6.0)}, 4.0, 2},
        {{note(60, 1.0), controller(1, 5.0, 0.5)}, 4.0, 2},
        {{note(60, 4.0), note(61, 6.0)}, 4.0, 0},
        {{note(60, 1.0), note(61, 3.9)}, 4.0, 2},
        {{}, 4.0, 0},
        {{SequenceEvent(3.0, 0.5), note(60, 4.5)}, 4.0, 1},
    };
    for (const Row& r : rows)
    {
        Sequence s;
        s.setLength(r.length);
        for (const SequenceEvent& e : r.events)
            s.addEvent(e);
        EXPECT_EQ(s.getEndIndex(), r.endIndex);
    }
    // The index has to follow changes of length and content, not just the first fill. With notes
    // at 1.0 and 3.0, lengths of 1, 2 and 8 give 0, 1 and 2.
    Sequence s;
    s.addEvent(note(60, 1.0));
    s.addEvent(note(61, 3.0));
    EXPECT_EQ(s.getEndIndex(), 0u); // length 1: the note at 1 ends it
    s.setLength(2.0);
    EXPECT_EQ(s.getEndIndex(), 1u);
    s.setLength(8.0);
    EXPECT_EQ(s.getEndIndex(), 2u);
    // This takes out id 0, the note at 1.0. The one at 3.0 moves up to index 0 and lies past the
    // length of 2.0.
    s.removeEvent(0);
    s.setLength(2.0);
    EXPECT_EQ(s.getEndIndex(), 0u);
    s.clear();
    EXPECT_EQ(s.getEndIndex(), 0u);
    // Clearing drops the events but keeps the length that was set.
    EXPECT_EQ(s.getLength(), 2.0);
    EXPECT_EQ(s.addEvent(note(60, 0.0)), 2u); // the counter goes on
}

TEST(Sequence, WindowRemovalWrapsOverTheEnd)
{
    struct Row
    {
        double start, span;
        std::vector<double> left;
        bool removed;
    };
    // Several positions sit exactly on window edges, so the rows show that the start is included
    // and the end is not: the window from 1.0 to 2.0 removes 1.0 and leaves 2.0.
    const std::vector<double> all{0.0, 0.25, 0.5, 1.0, 2.0, 3.4, 3.5, 3.75};
    // With a length of 4.0, a start of 5.0 becomes 5 - 4 = 1 and a start of -3.0 becomes -3 + 4 =
    // 1, so both remove the same event as the row that starts at 1.0. A span equal to the length
    // empties the sequence.
    const Row rows[] = {
        {3.5, 1.0, {0.5, 1.0, 2.0, 3.4}, true},                   // [3.5, 4) and [0, 0.5)
        {1.0, 1.0, {0.0, 0.25, 0.5, 2.0, 3.4, 3.5, 3.75}, true},  // [1, 2)
        {5.0, 1.0, {0.0, 0.25, 0.5, 2.0, 3.4, 3.5, 3.75}, true},  // modulo the length
        {-3.0, 1.0, {0.0, 0.25, 0.5, 2.0, 3.4, 3.5, 3.75}, true}, // before the start: from the end back
        {1.1, 0.5, all, false},
        {0.0, 4.0, {}, true},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.start);
        Sequence s;
        s.setLength(4.0);
        for (const double p : all)
            s.addEvent(controller(1, p, 0.5));
        // The result says whether anything was removed; the window from 1.1 to 1.6 holds no event
        // and gives false.
        EXPECT_EQ(s.removeEventsInWindow(r.start, r.span), r.removed);
        EXPECT_EQ(positions(s), r.left);
        expectConsistent(s);
    }
}

TEST(Sequence, RemovingByType)
{
    Sequence s;
    s.addEvent(note(60, 0.0));
    s.addEvent(controller(1, 1.0, 0.5));
    s.addEvent(SequenceEvent(2.0, 0.5));
    s.addEvent(note(61, 3.0));
    s.removeNonNoteEvents();
    EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{0, 3}));
    // The removed event must be gone from the id lookup as well as from the list.
    EXPECT_EQ(s.getEventById(1), nullptr);
    s.addEvent(controller(1, 1.0, 0.5));
    s.removeNotes();
    // The new controller gets id 4, although 1 and 2 are free again: ids are not reused.
    EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{4}));
    expectConsistent(s);
    s.removeEvent(4);
    // Removing an id that is already gone has no effect.
    s.removeEvent(4);
    EXPECT_EQ(s.getEventCount(), 0u);
}

TEST(Sequence, LookupsByPosition)
{
    Sequence s;
    s.setLength(8.0);
    s.addEvent(note(60, 1.0, 0.5));
    s.addEvent(controller(1, 2.0, 0.5)); // covers its constructed length of one beat
    s.addEvent(note(62, 4.0, 2.0));
    EXPECT_EQ(s.findFirstIndexFrom(1.5, 0.0), std::optional<std::size_t>(1));
    // The second argument widens the search backwards: 1.5 less 0.5 is 1.0, and the note exactly
    // there counts. Without it, the first event from 1.5 on is the controller at 2.0.
    EXPECT_EQ(s.findFirstIndexFrom(1.5, 0.5), std::optional<std::size_t>(0));
    EXPECT_EQ(s.findFirstIndexFrom(4.5, 0.0), std::nullopt);
    EXPECT_EQ(s.findEventIndexAt(1.25), std::optional<std::size_t>(0));
    EXPECT_EQ(s.findEventIndexAt(2.9), std::optional<std::size_t>(1));
    // The end of an event belongs to it here: the note at 4.0 with a length of 2.0 is still found
    // at 6.0. The position 3.5 below falls in the gap between the controller's end at 3.0 and that
    // note.
    EXPECT_EQ(s.findEventIdAt(6.0), std::optional<std::uint64_t>(2));
    EXPECT_EQ(s.findEventIdAt(3.5), std::nullopt);
    EXPECT_EQ(s.findEventIdAt(0.5), std::nullopt);
}

// The rounding results fit this rule: go up to a multiple of the first argument, take off the
// second, and never shorten. From 4.2, the arguments 2 and 1.5 give 6 - 1.5 = 4.5, and a repeat
// changes nothing. From 4.5, the arguments 3 and 2.0 would give 6 - 2 = 4, so 4.5 stays.
TEST(Sequence, Lengths)
{
    Sequence s;
    s.setLength(4.2);
    s.roundUpLength(1, 0.0);
    EXPECT_EQ(s.getLength(), 5.0);
    s.setLength(4.2);
    s.roundUpLength(2, 1.5);
    EXPECT_EQ(s.getLength(), 4.5);
    s.roundUpLength(2, 1.5);
    EXPECT_EQ(s.getLength(), 4.5);
    s.roundUpLength(3, 2.0);
    EXPECT_EQ(s.getLength(), 4.5);

    s.addEvent(note(60, 1.0, 2.5));
    s.addEvent(controller(1, 3.0, 0.5));
    s.fitLengthToEvents();
    // Fitting can shorten, here from 4.5. The note ends at 1.0 + 2.5 = 3.5. The controller counts
    // with its position of 3.0 alone; adding its constructed length would give 4.0.
    EXPECT_EQ(s.getLength(), 3.5);
    s.addEvent(SequenceEvent(6.0, 0.0));
    s.fitLengthToEvents();
    EXPECT_EQ(s.getLength(), 6.0);
    s.clear();
    s.fitLengthToEvents();
    // An empty sequence fits to 0.0, not to the 1.0 it is constructed with.
    EXPECT_EQ(s.getLength(), 0.0);
}

TEST(Sequence, CopiesRenumberTheirEvents)
{
    Sequence s;
    s.setName(String("Verse"));
    s.setLength(4.0);
    s.addEvent(note(60, 2.0));
    s.addEvent(note(61, 1.0));
    // Removing id 0 leaves a gap and the later controller sorts first, so the source ids 2, 1
    // differ from a fresh numbering.
    s.removeEvent(0);
    s.addEvent(controller(7, 0.5, 1.0));
    ASSERT_EQ(ids(s), (std::vector<std::uint64_t>{2, 1}));

    Sequence copy(s);
    EXPECT_EQ(copy.getName().toStdString(), "Verse");
    EXPECT_EQ(copy.getLength(), 4.0);
    // The copy numbers its events from 0 in list order, so an id taken from the source must not be
    // used on the copy.
    EXPECT_EQ(ids(copy), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(copy.getEvent(0)->controller, 7);
    EXPECT_EQ(copy.getEvent(1)->note, 61);
    EXPECT_NE(copy.getEvent(0), s.getEvent(0)); // an event of its own
    expectConsistent(copy);

    Sequence assigned;
    assigned.addEvent(note(1, 0.0));
    assigned.addEvent(note(2, 0.0));
    assigned = s;
    // Assignment goes on with the target's own counter: its two old events had used 0 and 1.
    EXPECT_EQ(ids(assigned), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(assigned.getEventCount(), 2u);
    // Self-assignment must not clear the events before copying them, nor renumber them.
    assigned = assigned;
    EXPECT_EQ(ids(assigned), (std::vector<std::uint64_t>{2, 3}));
    expectConsistent(assigned);
}

TEST(Sequence, XmlRoundTrip)
{
    Sequence s;
    s.setName(String("Take 3"));
    s.setLength(7.25);
    s.addEvent(note(60, 0.1, 1.0 / 3.0, 100.0 / 127.0));
    s.addEvent(controller(74, 0.3, 0.123456789012345));
    s.addEvent(SequenceEvent(2.0 / 3.0, -0.999));
    // Its position is 0.0, so it sorts before the note at 0.1 and becomes the first element
    // written.
    s.addEvent(SequenceEvent(5)); // an Invalid one is written too
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Track");
    document.InsertEndChild(root);
    // Writing takes the parent and adds a Sequence element below it, whereas reading takes that
    // element itself.
    s.writeXml(*root);
    const tinyxml2::XMLElement* node = root->FirstChildElement("Sequence");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("name"), "Take 3");
    EXPECT_STREQ(node->Attribute("length"), "7.25");
    const tinyxml2::XMLElement* first = node->FirstChildElement("event");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Attribute("type"), "Invalid");
    EXPECT_EQ(first->Attribute("note"), nullptr);
    // Two siblings past the Invalid event and the note is the controller at 0.3.
    const tinyxml2::XMLElement* cc = first->NextSiblingElement()->NextSiblingElement();
    EXPECT_STREQ(cc->Attribute("type"), "ControlChange");
    EXPECT_STREQ(cc->Attribute("cc"), "74");

    Sequence copy;
    copy.readXml(*node);
    EXPECT_EQ(copy.getName().toStdString(), "Take 3");
    EXPECT_EQ(copy.getLength(), 7.25);
    ASSERT_EQ(copy.getEventCount(), s.getEventCount());
    // The comparison is exact, so values such as 1.0 / 3.0 must be written with enough digits to
    // read back as the same double.
    for (std::size_t i = 0; i < s.getEventCount(); ++i)
    {
        const SequenceEvent& a = *s.getEvent(i);
        const SequenceEvent& b = *copy.getEvent(i);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.note, b.note);
        EXPECT_EQ(a.length, b.length);
        EXPECT_EQ(a.velocity, b.velocity);
        EXPECT_EQ(a.controller, b.controller);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.bend, b.bend);
    }
    expectConsistent(copy);
    // No note lies at or past 7.25, so the index is the event count; reading has to bring it up to
    // date too.
    EXPECT_EQ(copy.getEndIndex(), 4u);
}

TEST(Sequence, XmlReadingRules)
{
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse("<Sequence>"
                             "<event type='Invalid' position='3'/>" // stops: the slot stays Invalid at 0
                             "<event position='2' note='60'/>"      // no type: the same
                             "<note position='1.5' note='64' length='0.5' velocity='0.25'/>" // the older form
                             "<event type='Note' note='-5'/>" // missing numbers read 0
                             "<event type='ControlChange' position='0.5' cc='0' value='x'/>"
                             "<event type='PitchBend' position='nan' bend='0.5'/>"
                             "<event type='note' position='9'/>" // type names are case-sensitive
                             "<other type='Note' position='9'/>" // other names stop too
                             "</Sequence>"),
              tinyxml2::XML_SUCCESS);
    Sequence s;
    s.readXml(*document.RootElement());
    EXPECT_TRUE(s.getName().isNull());
    EXPECT_EQ(s.getLength(), 1.0);
    // Each of the eight child elements takes up a slot, even one that cannot be read, so the ids
    // follow the document's order.
    ASSERT_EQ(s.getEventCount(), 8u);
    EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    const struct
    {
        std::int32_t type;
        double position;
    } expected[] = {{SequenceEvent::Invalid, 0.0},       {SequenceEvent::Invalid, 0.0},
                    {SequenceEvent::Note, 1.5},          {SequenceEvent::Note, 0.0},
                    {SequenceEvent::ControlChange, 0.5}, {SequenceEvent::PitchBend, 0.0},
                    {SequenceEvent::Invalid, 0.0},       {SequenceEvent::Invalid, 0.0}};
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(s.getEvent(i)->type, expected[i].type) << i;
        EXPECT_EQ(s.getEvent(i)->position, expected[i].position) << i;
    }
    const SequenceEvent& older = *s.getEvent(2);
    EXPECT_EQ(older.note, 64);
    EXPECT_EQ(older.length, 0.5);
    EXPECT_EQ(older.velocity, 0.25);
    const SequenceEvent& bare = *s.getEvent(3);
    // The key of -5 comes out as 0, and the absent length reads as 0.0 instead of keeping the
    // constructed 1.0.
    EXPECT_EQ(bare.note, 0);
    EXPECT_EQ(bare.length, 0.0);
    EXPECT_EQ(bare.velocity, 0.0);
    EXPECT_EQ(s.getEvent(4)->controller, 0);
    EXPECT_EQ(s.getEvent(4)->value, 0.0);
    EXPECT_EQ(s.getEvent(5)->bend, 0.5);
    // The document's order is kept.
    EXPECT_EQ(positions(s), (std::vector<double>{0.0, 0.0, 1.5, 0.0, 0.5, 0.0, 0.0, 0.0}));
}

// A second reading fills the events already there, slot by slot, and adds what is beyond them.
TEST(Sequence, XmlReadingReusesTheSlots)
{
    Sequence s;
    // These three notes are the slots to be refilled. The document has four elements, so the last
    // one needs a new event.
    s.addEvent(note(60, 0.0));
    s.addEvent(note(61, 1.0));
    s.addEvent(note(62, 2.0));
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse("<Sequence name='B' length='3'>"
                             "<event type='ControlChange' position='0.25' cc='7' value='1'/>"
                             "<event type='Bogus'/>"
                             "<event type='Note' position='2.5' note='40' length='1' velocity='1'/>"
                             "<event type='PitchBend' position='0.75' bend='-1'/>"
                             "</Sequence>"),
              tinyxml2::XML_SUCCESS);
    s.readXml(*document.RootElement());
    EXPECT_EQ(s.getName().toStdString(), "B");
    EXPECT_EQ(s.getLength(), 3.0);
    ASSERT_EQ(s.getEventCount(), 4u);
    // Refilled slots keep their ids, and the added event takes the next one, 3.
    EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(s.getEvent(0)->type, SequenceEvent::ControlChange);
    EXPECT_EQ(s.getEvent(0)->controller, 7);
    EXPECT_EQ(s.getEvent(1)->note, 61); // untouched
    EXPECT_EQ(s.getEvent(2)->note, 40);
    EXPECT_EQ(s.getEvent(3)->type, SequenceEvent::PitchBend);
    EXPECT_EQ(s.getEvent(3)->bend, -1.0);
    expectConsistent(s);
    // The notes now lie at 1.0 and 2.5, both before the new length of 3.0, so the index is the
    // count of four.
    EXPECT_EQ(s.getEndIndex(), 4u);
}
