// MIDI sources: the names that make them, their start values, their message values and the
// glide that follows a message, slot by slot.

#include "engine/processing/modulation/MidiEventModulation.h"

#include "engine/events/EngineEventList.h"
#include "engine/events/EventTypes.h"
#include "engine/parameters/ParameterRegistry.h"
#include "utils/render/RenderContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace zeq;

namespace
{

// The time comes last here although fromMidi takes it first, so a test that leaves it out gets a
// message at frame 0 of the block.
EngineEvent midi(int status, int d1, int d2, std::uint64_t time = 0)
{
    return fromMidi(time, status, 0, 0, d1, d2);
}

// One source rendered the way its holder would, one slice at a time, into a slot buffer.
struct Rig
{
    // The same rate goes to the context and to the source, because the glide steps depend on it.
    // 512 is the longest block these tests render.
    explicit Rig(std::int32_t type, std::int32_t controller = 0, float rate = 44100.0f)
        : source(std::make_unique<MidiEventModulation>(type, controller))
    {
        context.setSampleRate(rate);
        source->prepareTree(rate, 512);
    }

    MidiEventModulationState& shared()
    {
        return static_cast<MidiEventModulationState&>(*source->getSharedState());
    }

    // The list lives for this call alone and keeps the order it is given, so callers pass their
    // events sorted by time.
    void handle(const std::vector<EngineEvent>& events, unsigned frames)
    {
        EngineEventList list;
        for (const EngineEvent& e : events)
            list.push_back(e);
        source->handleEvents(context, list, frames);
    }

    // Renders one block; the slots start at slots[0].
    void render(int frames, const std::vector<EngineEvent>& events = {},
                MidiEventModulationState* state = nullptr, bool wholeSpan = true)
    {
        // A null state stands for the source's one shared state; the polyphonic test passes a
        // voice's own state instead.
        MidiEventModulationState& s = state != nullptr ? *state : shared();
        // The events go in before the rendering, so that a message at frame 0 can already shape
        // slot 0 of this block.
        handle(events, static_cast<unsigned>(frames));
        // -100 lies outside -1..1, the widest range of the sources, so a slot that still holds it
        // was not written by this block.
        std::fill(std::begin(slots), std::end(slots), -100.0f);
        s.buffer = slots;
        s.renderOffset = 0;
        source->renderControl(context, s, frames, wholeSpan);
        context.endBlock(static_cast<std::uint64_t>(frames));
    }

    RenderContext context;
    std::unique_ptr<MidiEventModulation> source;
    // A block of 512 frames needs 512 / 32 = 16 slots and one look-ahead slot, 17 in all. The rest
    // stay free to catch writes past the end.
    float slots[64] = {};
};

} // namespace

TEST(MidiEventModulation, NamesMakeTheirSources)
{
    // Both spellings of the controller prefix are accepted, but the source always reports the
    // first. A number too large wraps (300 becomes 300 - 256 = 44), text that is not wholly a
    // number gives controller 0, and a blank before the digits is skipped. Other differences of
    // case or trailing blanks make no source.
    const struct
    {
        const char* name;
        bool made;
        std::int32_t type;
        std::int32_t controller;
        const char* sourceName;
        const char* displayName;
        bool bipolar;
        bool polyphonic;
    } cases[] = {
        {"@PitchBend", true, 224, 0, "@PitchBend", "Pitch Bend", true, false},
        {"@PolyAfterTouch", true, 160, 0, "@PolyAfterTouch", "Poly Aftertouch", false, true},
        {"@ChanAfterTouch", true, 208, 0, "@ChanAfterTouch", "Channel Aftertouch", false, false},
        {"@MIDI CC 74", true, 176, 74, "@MIDI CC 74", "MIDI CC 74", false, false},
        {"@Midi CC 74", true, 176, 74, "@MIDI CC 74", "MIDI CC 74", false, false},
        {"@MIDI CC 300", true, 176, 44, "@MIDI CC 44", "MIDI CC 44", false, false},
        {"@Midi CC 300", true, 176, 44, "@MIDI CC 44", "MIDI CC 44", false, false},
        {"@MIDI CC x", true, 176, 0, "@MIDI CC 0", "MIDI CC 0", false, false},
        {"@MIDI CC 7x", true, 176, 0, "@MIDI CC 0", "MIDI CC 0", false, false},
        {"@MIDI CC ", true, 176, 0, "@MIDI CC 0", "MIDI CC 0", false, false},
        {"@MIDI CC  12", true, 176, 12, "@MIDI CC 12", "MIDI CC 12", false, false},
        {"@midi cc 5", false, 0, 0, "", "", false, false},
        {"@MIDI CC5", false, 0, 0, "", "", false, false},
        {"@pitchbend", false, 0, 0, "", "", false, false},
        {"@PitchBend ", false, 0, 0, "", "", false, false},
        {"@Alternate", false, 0, 0, "", "", false, false},
        {"", false, 0, 0, "", "", false, false},
    };
    for (const auto& c : cases)
    {
        // The raw pointer that comes back belongs to the caller, so it is taken over at once; a
        // name that makes nothing gives null.
        std::unique_ptr<MidiEventModulation> source(MidiEventModulation::fromSourceName(String(c.name)));
        EXPECT_EQ(MidiEventModulation::canonicalSourceName(String(c.name)).isEmpty(), !c.made) << c.name;
        // This has to be an ASSERT, since the checks below dereference the source. Rows that make
        // none stop at the continue.
        ASSERT_EQ(source != nullptr, c.made) << c.name;
        if (!c.made)
            continue;
        EXPECT_EQ(source->getType(), c.type) << c.name;
        EXPECT_EQ(source->getController(), c.controller) << c.name;
        EXPECT_EQ(source->getName(), String(c.sourceName)) << c.name;
        EXPECT_EQ(MidiEventModulation::canonicalSourceName(String(c.name)), String(c.sourceName)) << c.name;
        EXPECT_EQ(source->getDisplayName(), String(c.displayName)) << c.name;
        EXPECT_EQ(source->isBipolar(), c.bipolar) << c.name;
        EXPECT_EQ(source->isPerVoice(), c.polyphonic) << c.name;
        // Kind and controller are also readable as ordinary int parameters, which must agree with
        // the getters above.
        EXPECT_EQ(source->getIntParameter(MidiEventModulation::typeId()), c.type) << c.name;
        EXPECT_EQ(source->getIntParameter(MidiEventModulation::subTypeId()), c.controller) << c.name;
    }
    // Kinds without names.
    EXPECT_TRUE(MidiEventModulation::sourceName(192, 0, false).isNull());
    EXPECT_TRUE(MidiEventModulation::sourceName(5, 0, true).isNull());
}

TEST(MidiEventModulation, ValueTextsNeverReadPastTheirTables)
{
    const ParameterRegistry& registry = ParameterRegistry::instance();
    const auto& type = registry.findInt(MidiEventModulation::typeId());
    const auto& subType = registry.findInt(MidiEventModulation::subTypeId());
    // The element passed to valueToText matters: the controller names are given for a controller
    // source and left empty for the pitch bend one at the end.
    MidiEventModulation cc(176, 74);
    MidiEventModulation bend(224, 0);

    EXPECT_EQ(type.valueToText(&cc, 160), String("PolyAfterTouch"));
    EXPECT_EQ(type.valueToText(&cc, 176), String("MIDI CC"));
    EXPECT_EQ(type.valueToText(&cc, 208), String("ChanAfterTouch"));
    EXPECT_EQ(type.valueToText(&cc, 224), String("PitchBend"));
    // 192 lies between two named kinds and -7 below all of them; both give an empty text rather
    // than a neighbour's name.
    EXPECT_TRUE(type.valueToText(&cc, 192).isEmpty());
    EXPECT_TRUE(type.valueToText(&cc, -7).isEmpty());

    // Numbers without a name fall back to "CC#" and the number. That holds for a gap inside
    // 0..127, such as 3, as well as for negative numbers and the largest int.
    const struct
    {
        int value;
        const char* text;
    } names[] = {{0, "Bank Select MSB"},  {3, "CC#3"},     {74, "Sound Brightness"},
                 {127, "Poly Operation"}, {128, "CC#128"}, {255, "CC#255"},
                 {300, "CC#300"},         {-1, "CC#-1"},   {2147483647, "CC#2147483647"}};
    for (const auto& n : names)
        EXPECT_EQ(subType.valueToText(&cc, n.value), String(n.text)) << n.value;
    EXPECT_TRUE(subType.valueToText(&bend, 74).isEmpty());
}

TEST(MidiEventModulation, FreshSourcesStartAtTheirControllersDefault)
{
    // Controllers 11 and 43, the coarse and fine halves of MIDI expression, start fully open at 1,
    // so that a part whose sender never moves them is not silenced. The others in the table start
    // at 0, the centre for pitch bend.
    const struct
    {
        std::int32_t type;
        std::int32_t controller;
        float value;
    } cases[] = {{176, 11, 1.0f}, {176, 43, 1.0f}, {176, 1, 0.0f}, {176, 7, 0.0f},
                 {176, 74, 0.0f}, {224, 0, 0.0f},  {208, 0, 0.0f}, {160, 0, 0.0f}};
    for (const auto& c : cases)
    {
        Rig rig(c.type, c.controller);
        rig.render(256);
        // With no message there is nothing to glide, so the source reports a constant and slot 0
        // alone carries the value.
        EXPECT_EQ(rig.shared().constant, 1) << c.type << " " << c.controller;
        EXPECT_NEAR(rig.slots[0], c.value, 1e-6f) << c.type << " " << c.controller;
    }
}

TEST(MidiEventModulation, PitchBendExtremesAndCentre)
{
    MidiEventModulation bend(224, 0);
    // The two data bytes form one 14-bit number, msb x 128 + lsb, with its centre at 64 x 128 =
    // 8192. So {0, 32} is 4096, which gives (4096 - 8192) / 8192 = -0.5, and {127, 127} is 16383,
    // which gives 8191 / 8191 = 1.
    const struct
    {
        int lsb, msb;
        float value;
    } cases[] = {{0, 0, -1.0f}, {0, 64, 0.0f}, {127, 127, 1.0f}, {0, 32, -0.5f}};
    for (const auto& c : cases)
        EXPECT_NEAR(bend.eventValue(midi(224, c.lsb, c.msb)), c.value, 1e-6f) << c.lsb << " " << c.msb;
    // Upwards one step is 1/8191 of the half range, downwards 1/8192.
    EXPECT_NEAR(bend.eventValue(midi(224, 1, 64)), 2.0f * 6.104260683e-05f, 1e-7f);
    // 63 x 128 + 127 = 8191 is one step below the centre, hence -1/8192.
    EXPECT_NEAR(bend.eventValue(midi(224, 127, 63)), -2.0f / 16384.0f, 1e-7f);

    // A voice start makes the first message jump, not glide.
    Rig rig(224);
    // The note-on starts the state by hand, as a voice would, and leaves its jump flag set for the
    // first message.
    rig.shared().start(midi(144, 60, 100), 0);
    rig.render(64, {midi(224, 127, 127, 0)});
    // A block with a message is written out slot by slot, even though the value stands still after
    // the jump.
    EXPECT_EQ(rig.shared().constant, 0);
    EXPECT_FLOAT_EQ(rig.slots[0], 1.0f);
    EXPECT_FLOAT_EQ(rig.slots[2], 1.0f);
    // The message has used up the flag, so a later one glides from the value reached here.
    EXPECT_EQ(rig.shared().jump, 0);
}

TEST(MidiEventModulation, AControllerMessageGlidesAThirdOfTheWayLeftAfterTenMilliseconds)
{
    Rig rig(176, 1, 44100.0f);
    const float g32 = rig.source->getGlidePer32();
    // The two glide factors describe the same curve: 1 - (1 - 0.00251)^32 is about 0.0773, so one
    // step of 32 frames lands where 32 single steps would.
    EXPECT_NEAR(rig.source->getGlidePerFrame(), 0.00251f, 1e-5f);
    EXPECT_NEAR(g32, 0.0773f, 1e-4f);

    // 448 frames are 14 steps, so slots 0 to 14 are written, the last being the look-ahead at
    // frame 448.
    rig.render(448, {midi(176, 1, 127, 0)});
    EXPECT_EQ(rig.shared().constant, 0);
    // One slot per 32 frames, one step of the 32-frame glide each.
    float expected = 0.0f;
    for (int k = 0; k <= 14; ++k)
    {
        // Slot 0 still holds the old value 0: the message at frame 0 starts the glide there and
        // its first step shows in slot 1.
        EXPECT_NEAR(rig.slots[k], expected, 1e-5f) << k;
        expected += (1.0f - expected) * g32;
    }
    EXPECT_EQ(rig.slots[15], -100.0f);
    // 441 frames are 10 ms: a third of the way is left there.
    const float left441 =
        1.0f - (rig.slots[13] + (rig.slots[14] - rig.slots[13]) * (441.0f - 416.0f) / 32.0f);
    // Frame 441 lies 25 frames after slot 13 (frame 416), so the value is read 25/32 of the way to
    // slot 14.
    EXPECT_NEAR(left441, 0.33f, 0.003f);

    // The glide goes on in the next blocks until it settles; then the source reads constant.
    for (int i = 0; i < 200 && rig.shared().constant == 0; ++i)
        rig.render(512);
    // The loop above is capped at 200 blocks, so a glide that does not settle fails here instead
    // of hanging the test.
    EXPECT_EQ(rig.shared().constant, 1);
    EXPECT_FLOAT_EQ(rig.slots[0], 1.0f);
}

TEST(MidiEventModulation, MessagesTakeEffectAtTheirFrames)
{
    Rig rig(176, 74, 48000.0f);
    const float perFrame = rig.source->getGlidePerFrame();
    // Other controllers and other kinds pass unseen.
    rig.render(256, {midi(176, 75, 127, 10), midi(224, 0, 0, 20), midi(208, 127, 0, 30)});
    // The three messages have another controller number or another kind, so they must not even
    // start a glide.
    EXPECT_EQ(rig.shared().constant, 1);
    EXPECT_EQ(rig.slots[0], 0.0f);

    rig.render(256, {midi(176, 74, 127, 100)});
    EXPECT_EQ(rig.shared().constant, 0);
    // Slot k stands for frame 32k, so the message at frame 100 falls between slot 3 (frame 96) and
    // slot 4 (frame 128).
    for (int k = 0; k <= 3; ++k)
        EXPECT_EQ(rig.slots[k], 0.0f) << k; // frames 0..96 lie before the message
    // Frame 128 has glided 28 frames from the message at frame 100.
    float at128 = 0.0f;
    // A message between two slots is followed with single-frame steps up to the next slot: 128 -
    // 100 = 28 of them.
    for (int i = 0; i < 28; ++i)
        at128 += (1.0f - at128) * perFrame;
    EXPECT_NEAR(rig.slots[4], at128, 1e-6f);
    EXPECT_GT(rig.slots[8], rig.slots[4]); // the look-ahead slot at frame 256 is there too
}

TEST(MidiEventModulation, PolyAftertouchMovesOnlyTheVoicesOfItsKey)
{
    Rig rig(160);
    // The voice states are built inside this arena, so they are ended by explicit destructor calls
    // at the end of their use and not by delete.
    ScratchArena arena(4096);
    auto* key60 = static_cast<MidiEventModulationState*>(rig.source->cloneState(arena));
    auto* key62 = static_cast<MidiEventModulationState*>(rig.source->cloneState(arena));
    ASSERT_NE(key60, nullptr);
    ASSERT_NE(key62, nullptr);
    // The key of the note-on is what later decides whether a poly aftertouch message concerns this
    // state.
    key60->start(midi(144, 60, 100), 0);
    key62->start(midi(144, 62, 100), 0);

    rig.render(64, {midi(160, 60, 127, 0)}, key60);
    EXPECT_FLOAT_EQ(rig.slots[0], 1.0f); // jumps: the voice just started
    // The same message is handed in again for the second voice. Its key is 60 and the voice's is
    // 62, so the value stays at its start and remains constant.
    rig.render(64, {midi(160, 60, 127, 0)}, key62);
    EXPECT_FLOAT_EQ(rig.slots[0], 0.0f);
    EXPECT_EQ(key62->constant, 1);
    key60->~MidiEventModulationState();
    key62->~MidiEventModulationState();

    // The other kinds keep their one shared state.
    MidiEventModulation cc(176, 1);
    // Null tells the caller that there is no state per voice and the shared one is to be used.
    EXPECT_EQ(cc.cloneState(arena), nullptr);
}

TEST(MidiEventModulation, AnySliceWritesItsSlotsAndTheLookAheadOnly)
{
    // A fixed seed makes each run draw the same blocks, so a failing round can be repeated.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t range)
    {
        // The unsigned product wraps by definition. The result uses 15 of the upper bits, and the
        // range must not be 0.
        seed = seed * 214013u + 2531011u;
        return ((seed >> 16) & 0x7fffu) % range;
    };
    for (const std::int32_t type : {176, 224, 208})
    {
        // One rig serves all rounds of a kind, so glides run on from block to block of differing
        // lengths.
        Rig rig(type, 7);
        for (int round = 0; round < 300; ++round)
        {
            const int frames = 1 + static_cast<int>(next(512));
            std::vector<EngineEvent> events;
            const std::uint32_t count = next(6);
            // About half of the messages carry 7 as first data byte, so that the controller
            // source, which listens to 7, gets enough of them. Times reach up to 39 frames past
            // the end of the block.
            for (std::uint32_t e = 0; e < count; ++e)
                events.push_back(midi(type, next(2) == 0 ? 7 : static_cast<int>(next(128)),
                                      static_cast<int>(next(128)),
                                      next(static_cast<std::uint32_t>(frames) + 40)));
            std::sort(events.begin(), events.end(),
                      [](const EngineEvent& a, const EngineEvent& b) { return a.time < b.time; });
            rig.render(frames, events);
            // A constant source writes slot 0 alone. Otherwise it is the frames rounded up to
            // steps of 32, plus the look-ahead: 33 frames give (33 + 31) / 32 + 1 = 3 slots.
            const int written = rig.shared().constant != 0 ? 1 : (frames + 31) / 32 + 1;
            const float low = rig.source->isBipolar() ? -1.0f : 0.0f;
            for (int k = 0; k < 64; ++k)
            {
                if (k < written)
                {
                    ASSERT_TRUE(std::isfinite(rig.slots[k])) << round << " " << k;
                    ASSERT_GE(rig.slots[k], low - 1e-6f) << round << " " << k;
                    ASSERT_LE(rig.slots[k], 1.0f + 1e-6f) << round << " " << k;
                }
                else
                    ASSERT_EQ(rig.slots[k], -100.0f) << round << " " << k << " of " << written;
            }
        }
    }
}
