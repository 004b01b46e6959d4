// Files dropped on the envelope editor: shape files, envelope files and MIDI files, written here
// byte by byte, and the gate builder.

#include "EnvelopeEditorTestSupport.h"

#include "engine/processing/ProcessingElement.h"
#include "ui/envelopes/EnvelopeFiles.h"
#include "utils/files/VFSHolder.h"

#include "support/TempFolder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace zeq::envtest
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

// Shifting the value instead of copying its memory fixes the order as low byte first on any host.
// 1.0 has the bits 3FF0000000000000 and comes out as six zero bytes, then F0, then 3F.
void putDouble(Bytes& b, double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// A shape file from raw (unmapped) arrays: curve a, time b, level c.
Bytes shapeBytes(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c,
                 int count)
{
    // The layout is four blocks of 64 doubles and one count byte, 4 * 64 * 8 + 1 = 2049 bytes.
    // Arrays shorter than 64 are padded with zeros, so a test names only the entries it cares
    // about.
    Bytes out;
    for (const auto* array : {&a, &b, &c})
        for (int i = 0; i < 64; ++i)
            putDouble(out, i < static_cast<int>(array->size()) ? (*array)[static_cast<std::size_t>(i)] : 0.0);
    // The fourth block holds only zeros. It still has to be written, because the count byte sits
    // behind it.
    for (int i = 0; i < 64; ++i)
        putDouble(out, 0.0);
    // The count is stored as a signed byte, so -1 becomes FF and 127 becomes 7F. That lets a test
    // write counts that are out of range.
    out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(count)));
    return out;
}

// Gives the bit pattern of the float as eight hex digits, highest first, so no decimal rounding
// comes in. 1.0f gives 3F800000 and 0.0f gives 00000000.
std::string hexOf(float f)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "%08X", bits);
    return text;
}

// Time, level and curve value go in as hex bit patterns, while the shape code s is plain decimal.
std::string envPoint(float t, float l, float c, int s)
{
    return "<p t=\"" + hexOf(t) + "\" l=\"" + hexOf(l) + "\" c=\"" + hexOf(c) + "\" s=\"" + std::to_string(s) + "\"/>";
}

// Writes a MIDI variable-length number: seven bits per byte, highest group first, with the top bit
// set on each byte but the last. 480 splits into 60 and 03 (hex), low group first, and is written
// as 83 60.
void varLen(Bytes& b, std::uint32_t v)
{
    // Five groups of seven bits hold 35 bits, enough for any 32-bit value.
    std::uint8_t stack[5];
    int n = 0;
    // The body runs before the test, so 0 still yields one byte. A delta time of zero needs that
    // byte.
    do
    {
        stack[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n-- > 0)
        b.push_back(static_cast<std::uint8_t>(stack[n] | (n > 0 ? 0x80 : 0)));
}

// One channel event with its absolute tick. The status byte carries both kind and channel, and a
// 0x90 event with velocity 0 stands for a release.
struct MidiNote
{
    std::uint32_t tick;
    int status, key, velocity;
};

// A format 0 file of the given events (absolute ticks, in order).
Bytes midiBytes(std::uint16_t division, const std::vector<MidiNote>& events)
{
    Bytes track;
    std::uint32_t last = 0;
    for (const MidiNote& e : events)
    {
        // The file stores the distance to the previous event. The subtraction is unsigned, so
        // events out of order would wrap round to a huge delta.
        varLen(track, e.tick - last);
        last = e.tick;
        track.push_back(static_cast<std::uint8_t>(e.status));
        track.push_back(static_cast<std::uint8_t>(e.key));
        track.push_back(static_cast<std::uint8_t>(e.velocity));
    }
    // A delta of 0 followed by the end-of-track event FF 2F 00, which closes the track.
    for (std::uint8_t x : {0x00, 0xFF, 0x2F, 0x00})
        track.push_back(x);
    // The header body is six bytes: format 0, one track, then the division, all high byte first.
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
                 static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division & 0xFF)};
    for (std::uint8_t x : {'M', 'T', 'r', 'k'})
        out.push_back(x);
    // Taken once the track is complete, so the length includes the end-of-track event.
    const auto size = static_cast<std::uint32_t>(track.size());
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

std::vector<EnvelopePoint> pointsOf(const MultiPointEnvelope& e)
{
    std::vector<EnvelopePoint> out;
    for (std::uint32_t i = 0; i < e.getPointCount(); ++i)
        out.push_back(e.getPoint(i));
    return out;
}

// Times are compared as stored, which is the distance from the previous point and not a position.
// A failed size check leaves only this helper, so the calling test runs on.
void expectPoints(const MultiPointEnvelope& e, const std::vector<EnvelopePoint>& expected, float tolerance = 1e-5f)
{
    const auto got = pointsOf(e);
    // Has to stop the helper on a mismatch, since the loop indexes both lists by the size of one.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NEAR(got[i].time, expected[i].time, tolerance) << "point " << i;
        EXPECT_NEAR(got[i].level, expected[i].level, tolerance) << "point " << i;
        EXPECT_NEAR(got[i].curve, expected[i].curve, tolerance) << "point " << i;
    }
}

class ImportTest : public EditorTest
{
protected:
    void SetUp() override
    {
        VFSHolder::instance()->mountDrives();
        folder = zeq::test::makeUniqueTempFolder("zeq-envelope-import");
        // These three points are the baseline that expectUnchanged compares with. They are set
        // before the view opens, so it starts out showing them.
        EnvelopeRig::setPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.3f, 0.0f}});
        view = open();
    }
    void TearDown() override
    {
        // The view goes first, while the envelope it shows still exists in the rig.
        view.reset();
        folder.deleteRecursively();
    }

    // Replaces what an existing file of that name held, so a loop can reuse one name for different
    // contents.
    Path write(const std::string& name, const Bytes& bytes)
    {
        const juce::File f = folder.getChildFile(name);
        f.replaceWithData(bytes.data(), bytes.size());
        return Path(String::fromJuce(f.getFullPathName()));
    }
    Path write(const std::string& name, const std::string& text)
    {
        return write(name, Bytes(text.begin(), text.end()));
    }

    // Drops the file and tells whether the editor took the drag at all.
    bool drop(const Path& path)
    {
        MultiEnvelopeViewContent& c = view->getContent();
        if (!c.isInterestedInPathDrag({path}))
            return false;
        // Follows the order of a real drag: the interest query, then enter, then drop. The
        // drag-over state has to be on after the enter and off again after the drop.
        c.pathDragEnter({path}, 10, 10);
        EXPECT_TRUE(c.isDragOver());
        c.pathsDropped({path}, 10, 10);
        EXPECT_FALSE(c.isDragOver());
        settle();
        return true;
    }

    // Holds only while the envelope still has the SetUp points. A test that has already imported
    // something must put them back first.
    void expectUnchanged()
    {
        expectPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.3f, 0.0f}});
    }

    juce::File folder;
    std::unique_ptr<MultiEnvelopeView> view;
};

// Count 2 gives three points. Raw times 97, 194 and 291 are positions of 1, 2 and 3 beats, stored
// as gaps of 1 each. Raw levels map as 1 - raw / 240, but the last point takes the first level, 1,
// and not the 0 that its raw 240 would give.
TEST_F(ImportTest, AShapeFileBecomesLoopedPointsInBeats)
{
    // Two points: times 97 and 194 (1 and 2 beats), levels 0 and 120 (1 and 0.5), curve values.
    ASSERT_TRUE(drop(write("two.shp", shapeBytes({0.5, 1.0, 0.0}, {97.0, 194.0, 291.0}, {0.0, 120.0, 240.0}, 2))));
    EXPECT_TRUE(rig.env->getTimesInBeats());
    // curve k of point i+1 = (2a_i - 1)^(1/4) signed.
    expectPoints(*rig.env, {{1.0f, 1.0f, 0.0f}, {1.0f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f}});
    EXPECT_TRUE(rig.env->isLooping());
    // The loop ends on the last of the three points, whose index equals the count in the file.
    EXPECT_EQ(rig.env->getLoopEnd().value, 2u);
    EXPECT_FALSE(rig.env->getReleaseStep().valid);
    // The drop refitted the zoom to the new points.
    EXPECT_FLOAT_EQ(view->getContent().getTimePerPixel(), 3.0f / 394.0f);
    EXPECT_EQ(view->getContent().getPoints().size(), 3u);
}

TEST_F(ImportTest, ShapeFileEdgeCases)
{
    // Count 0: one point that returns to the first level, and a loop from 0 to 0.
    ASSERT_TRUE(drop(write("zero.SHP", shapeBytes({}, {48.5}, {60.0}, 0))));
    // 48.5 / 97 is 0.5 beats, and 1 - 60 / 240 is a level of 0.75.
    expectPoints(*rig.env, {{0.5f, 0.75f, 0.0f}});
    EXPECT_EQ(rig.env->getLoopStart().value, 0u);
    EXPECT_EQ(rig.env->getLoopEnd().value, 0u);

    // Not finite: the first entry becomes 0, later ones repeat the one before.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ShapeFile shape;
    const Bytes damaged = shapeBytes({nan, inf}, {nan, 97.0, inf}, {120.0, nan}, 2);
    ASSERT_TRUE(readShapeFile(damaged.data(), damaged.size(), shape));
    // The damaged first entry counts as raw 0, which maps to 2 * 0 - 1 = -1. The infinite second
    // entry then repeats it.
    EXPECT_DOUBLE_EQ(shape.curves[0], -1.0);
    EXPECT_DOUBLE_EQ(shape.curves[1], -1.0);
    EXPECT_DOUBLE_EQ(shape.times[0], 0.0);
    // The infinite third time repeats the second, 97 / 97 = 1. In the same way the damaged second
    // level repeats 1 - 120 / 240 = 0.5.
    EXPECT_DOUBLE_EQ(shape.times[2], 1.0);
    EXPECT_DOUBLE_EQ(shape.levels[1], 0.5);
    // A finite value that overflows once mapped counts as damaged too.
    const double huge = std::numeric_limits<double>::max();
    const Bytes overflowing = shapeBytes({0.75, huge}, {97.0}, {0.0}, 1);
    ASSERT_TRUE(readShapeFile(overflowing.data(), overflowing.size(), shape));
    // Doubling the largest double gives infinity, so the entry repeats the one before it, 2 * 0.75
    // - 1 = 0.5.
    EXPECT_DOUBLE_EQ(shape.curves[1], 0.5);

    // Refused: a truncated file, a count out of range.
    EnvelopeRig::setPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.3f, 0.0f}});
    settle();
    Bytes truncated = shapeBytes({}, {97.0}, {0.0}, 1);
    truncated.pop_back();
    drop(write("short.shp", truncated));
    expectUnchanged();
    // Count n uses the entries 0 to n, so 64 would need a 65th entry in arrays of 64.
    for (int count : {64, -1, 127})
    {
        drop(write("count.shp", shapeBytes({}, {97.0}, {0.0}, count)));
        expectUnchanged();
    }
}

// With shape 0 the time differences are scaled by 100, so 0.01 becomes 1 beat. The last point gets
// 0.0625 instead of the 2 beats its time would give, and the loop ends on the point before it.
TEST_F(ImportTest, EnvelopeFilesFollowTheirShapeCodes)
{
    // All shape 0: one point per "p", times are hundredths of ... times 100 beats apart, the last 0.0625.
    const std::string plain = "<ENV>" + envPoint(0.0f, 0.2f, 0.5f, 0) + envPoint(0.01f, 1.0f, 0.5f, 0) +
                              envPoint(0.03f, 0.4f, 0.5f, 0) + "</ENV>";
    ASSERT_TRUE(drop(write("plain.env", plain)));
    EXPECT_TRUE(rig.env->getTimesInBeats());
    expectPoints(*rig.env, {{0.0f, 0.2f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.0625f, 0.4f, 0.0f}});
    EXPECT_EQ(rig.env->getLoopEnd().value, 1u);
    EXPECT_FALSE(rig.env->getReleaseStep().valid);

    // Shape 3 before a point: a step in two halves; shape 7: a jump and a bent fall; others: a curve.
    const std::string shapes = "<ENV>" + envPoint(0.0f, 0.5f, 0.8f, 3) + envPoint(0.02f, 1.0f, 0.25f, 7) +
                               envPoint(0.04f, 0.0f, 0.75f, 5) + envPoint(0.05f, 0.5f, 0.0f, 0) + "</ENV>";
    ASSERT_TRUE(drop(write("shapes.ENV", shapes)));
    // A shape and its curve value govern the stretch to the next point. The first stretch lasts 2
    // beats: jump to 0.8, hold for 1, jump to 1.0, hold for 1. The second jumps to 0.25 and falls
    // for 2 beats. The last has the curve 2 * 0.75 - 1 = 0.5.
    expectPoints(*rig.env, {{0.0f, 0.5f, 0.0f},
                            {0.0f, 0.8f, 0.0f}, {1.0f, 0.8f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f},
                            {0.0f, 0.25f, 0.0f}, {2.0f, 0.0f, -0.97f},
                            {0.0625f, 0.5f, 0.5f}});
}

TEST_F(ImportTest, AnEnvelopeFileOfOnePointHasNoLoopAndBrokenFilesChangeNothing)
{
    // The only point is also the last one, so it gets the fixed 0.0625 beats although its time is
    // 0.
    ASSERT_TRUE(drop(write("one.env", "<ENV>" + envPoint(0.0f, 0.6f, 0.5f, 0) + "</ENV>")));
    expectPoints(*rig.env, {{0.0625f, 0.6f, 0.0f}});
    EXPECT_FALSE(rig.env->isLooping());
    EXPECT_FALSE(rig.env->getReleaseStep().valid);

    EnvelopeRig::setPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.3f, 0.0f}});
    settle();
    drop(write("broken.env", std::string("<ENV><p t=")));
    expectUnchanged();
    // The point itself is well formed here. Only the root element differs, and that is enough to
    // leave the envelope alone.
    drop(write("other.env", "<SHAPE>" + envPoint(0.0f, 0.6f, 0.5f, 0) + "</SHAPE>"));
    expectUnchanged();
    // Other extensions are not taken at all.
    EXPECT_FALSE(drop(write("notes.txt", std::string("<ENV/>"))));
}

TEST_F(ImportTest, MidiNotesBecomeALoopedGateWhateverTheExtensionsCase)
{
    // At 480 ticks a beat the notes cover beats 0 to 1 and 2 to 2.5. The second one ends with a
    // 0x90 event of velocity 0.
    const Bytes file = midiBytes(480, {{0, 0x90, 60, 127}, {480, 0x80, 60, 0}, {960, 0x90, 62, 64}, {1200, 0x90, 62, 0}});
    for (const char* name : {"gate.MID", "gate.midi"})
    {
        // Resets the envelope before each name, so the second pass cannot succeed on the points
        // left by the first.
        EnvelopeRig::setPoints(*rig.env, {{0.0f, 0.0f, 0.0f}});
        settle();
        ASSERT_TRUE(drop(write(name, file))) << name;
        // Each note is a jump to velocity / 127 followed by a bent fall to 0 over its length. The
        // beat of silence between the notes is a flat point at 0.
        expectPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, -0.97f}, {1.0f, 0.0f, 0.0f},
                                {0.0f, 64.0f / 127.0f, 0.0f}, {0.5f, 0.0f, -0.97f}});
        EXPECT_TRUE(rig.env->getTimesInBeats());
        EXPECT_EQ(rig.env->getLoopStart().value, 0u);
        EXPECT_EQ(rig.env->getLoopEnd().value, 5u);
    }
}

TEST_F(ImportTest, OverlappingNotesCloseInTheOrderTheyStarted)
{
    // Both notes have the same key. The release at 480 closes the one begun at 0 and the release
    // at 720 the one begun at 240, so each lasts one beat. Closing the newest first would give 1.5
    // and 0.5.
    const Bytes file = midiBytes(480, {{0, 0x90, 60, 100}, {240, 0x90, 60, 50}, {480, 0x80, 60, 0}, {720, 0x80, 60, 0}});
    std::vector<GateNote> notes;
    ASSERT_TRUE(readMidiNotes(file.data(), file.size(), notes));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_DOUBLE_EQ(notes[0].start, 0.0);
    EXPECT_DOUBLE_EQ(notes[0].length, 1.0);
    EXPECT_DOUBLE_EQ(notes[1].start, 0.5);
    EXPECT_DOUBLE_EQ(notes[1].length, 1.0);
    // The gate cuts the first note at the second's start.
    applyNotesAsGates(notes, *rig.env);
    expectPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {0.0f, 100.0f / 127.0f, 0.0f}, {0.5f, 0.0f, -0.97f},
                            {0.0f, 50.0f / 127.0f, 0.0f}, {1.0f, 0.0f, -0.97f}});
}

TEST_F(ImportTest, MalformedMidiFilesAndZeroTicksChangeNothing)
{
    Bytes bad = midiBytes(480, {{0, 0x90, 60, 100}});
    // Ten bytes hold the chunk name, its length and only two of the six header bytes.
    bad.resize(10); // the header chunk cut short
    const std::vector<MidiNote> notes = {{0, 0x90, 60, 100}, {96, 0x80, 60, 0}};
    // A division with the top bit set means SMPTE time. Its high byte is the negative frame rate,
    // E7 for -25 and E2 for -30, and its low byte the ticks per frame, 28 hex for 40 and 50 hex
    // for 80.
    const struct
    {
        const char* name;
        Bytes file;
    } refused[] = {
        {"bad.mid", bad},
        {"zero.mid", midiBytes(0, notes)},
        // SMPTE time (25 frames of 40 ticks a second, 30 frames of 80): frames, not quarters.
        {"smpte25.mid", midiBytes(0xE728, notes)},
        {"smpte30.mid", midiBytes(0xE250, notes)},
    };
    // Checks the reader on its own and then the whole drop, so a refusal must also leave the
    // envelope untouched.
    for (const auto& r : refused)
    {
        std::vector<GateNote> read;
        EXPECT_FALSE(readMidiNotes(r.file.data(), r.file.size(), read)) << r.name;
        drop(write(r.name, r.file));
        expectUnchanged();
    }
}

TEST_F(ImportTest, GateBuilderTable)
{
    // Notes one beat apart lasting a quarter: a silence of 0.75 before each next jump.
    applyNotesAsGates({{0.0, 0.25, 1.0}, {1.0, 0.25, 0.5}}, *rig.env);
    // The gap before the second jump is its start less the end of the first note, 1 - 0.25 = 0.75.
    expectPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.25f, 0.0f, -0.97f}, {0.75f, 0.0f, 0.0f},
                            {0.0f, 0.5f, 0.0f}, {0.25f, 0.0f, -0.97f}});
    // A first note at 2 starts with (0, 0) and (2, 0).
    applyNotesAsGates({{2.0, 1.0, 1.0}}, *rig.env);
    expectPoints(*rig.env, {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, -0.97f}});
    EXPECT_EQ(rig.env->getLoopEnd().value, 3u);
    // No notes: no points and no loop.
    applyNotesAsGates({}, *rig.env);
    // The points of the previous call are gone, so each call replaces the envelope's content and
    // does not add to it.
    EXPECT_EQ(rig.env->getPointCount(), 0u);
    EXPECT_FALSE(rig.env->isLooping());
    // Many notes stop at the point budget.
    std::vector<GateNote> many;
    // Without a limit, each of these notes takes a jump and a fall, plus a silence or the opening
    // point, 300 points in all. The lower bound of 120 makes sure the builder fills the budget and
    // does not give up early.
    for (int i = 0; i < 100; ++i)
        many.push_back({static_cast<double>(i), 0.5, 1.0});
    applyNotesAsGates(many, *rig.env);
    EXPECT_LE(rig.env->getPointCount(), 128u);
    EXPECT_GT(rig.env->getPointCount(), 120u);
}

TEST_F(EditorTest, FixedShapesTakeNoDrops)
{
    // Only the interest query is made, so neither path has to exist on disk.
    auto view = open("/Ahd");
    EXPECT_FALSE(view->getContent().isInterestedInPathDrag({Path("/tmp/x.env")}));
    EXPECT_FALSE(view->getContent().isInterestedInPathDrag({Path("/tmp/x.mid")}));
}

} // namespace
} // namespace zeq::envtest
