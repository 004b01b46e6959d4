// The per-voice value sources as a program's voices read them: velocities, keys and key
// follow, organ pan, unison places, alternation and random numbers, each made on demand by
// the container its "@" name belongs to.

#include "VoiceSourceProbe.h"

#include "engine/synth/voicesources/AlternateModulation.h"
#include "engine/synth/voicesources/OrganPan.h"
#include "engine/synth/voicesources/RandomModulation.h"
#include "engine/synth/voicesources/UnisonModulation.h"
#include "engine/synth/voicesources/VoiceParameterEnvelope.h"

#include "engine/processing/modulation/Drunk.h"

#include "support/VoiceHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

// ----- velocity and key ---------------------------------------------------------------------------

struct KindCase
{
    const char* name;
    int key;
    // Added to the key before the value is worked out: key 60 with 0.5 counts as 60.5.
    float keyOffset;
    int velocity;
    // What each recorded sample must equal, not just the first.
    float expected;
};

// Adds nothing to the gtest base; it only ties the KindCase table to the test.
class VoiceParameterKinds : public ::testing::TestWithParam<KindCase>
{
};

// Plays one note per table row on a fresh rig and reads the value back through the probe.
TEST_P(VoiceParameterKinds, GiveTheVoicesValue)
{
    const KindCase& c = GetParam();
    ProbeRig rig;
    // Null when no container above the probe makes a source of that name, hence the assertion
    // before it is used.
    ControlSignalSource* source = rig.probe->listen(c.name);
    ASSERT_NE(source, nullptr);
    rig.prepare();
    rig.render({ProbeRig::tuned(c.key, c.keyOffset, c.velocity)});
    // A second block without events shows that the value holds while the note does.
    rig.render();
    ASSERT_EQ(rig.probe->voices().size(), 1u);
    for (const VoiceSourceProbe::Sample& s : rig.probe->samples)
        EXPECT_FLOAT_EQ(s.value, c.expected) << c.name << " key " << c.key << " velocity " << c.velocity;
}

// Velocity is (v - 1) / 126, so 64 gives 0.5. Key is (key + offset) / 127, held at 1 for 127 + 3.
// KeyFollow is 0 at key 60, a square below it (30 gives 0.25 - 1 = -0.75) and a root above it (75
// gives the root of 15 / 60 = 0.5). LinearKeyFollow is (key - 60) / 60 limited to -1 and 1.
// ReleaseVelocity stays 0 because no note-off is sent.
INSTANTIATE_TEST_SUITE_P(
    Table, VoiceParameterKinds,
    ::testing::Values(KindCase{"@VoiceParam Velocity", 60, 0.0f, 1, 0.0f},
                      KindCase{"@VoiceParam Velocity", 60, 0.0f, 64, 63.0f / 126.0f},
                      KindCase{"@VoiceParam Velocity", 60, 0.0f, 127, 1.0f},
                      KindCase{"@VoiceParam MonoVelocity", 40, 0.0f, 64, 63.0f / 126.0f},
                      KindCase{"@VoiceParam ReleaseVelocity", 60, 0.0f, 90, 0.0f},
                      KindCase{"@VoiceParam Key", 0, 0.0f, 100, 0.0f},
                      KindCase{"@VoiceParam Key", 127, 0.0f, 100, 1.0f},
                      KindCase{"@VoiceParam Key", 60, 0.5f, 100, 60.5f / 127.0f},
                      KindCase{"@VoiceParam Key", 127, 3.0f, 100, 1.0f},
                      KindCase{"@VoiceParam KeyFollow", 0, 0.0f, 100, -1.0f},
                      KindCase{"@VoiceParam KeyFollow", 30, 0.0f, 100, -0.75f},
                      KindCase{"@VoiceParam KeyFollow", 60, 0.0f, 100, 0.0f},
                      KindCase{"@VoiceParam KeyFollow", 75, 0.0f, 100, 0.5f},
                      KindCase{"@VoiceParam KeyFollow", 127, 0.0f, 100, 1.0f},
                      KindCase{"@VoiceParam KeyFollow", 59, 1.0f, 100, 0.0f},
                      KindCase{"@VoiceParam LinearKeyFollow", 0, 0.0f, 100, -1.0f},
                      KindCase{"@VoiceParam LinearKeyFollow", 90, 0.0f, 100, 0.5f},
                      KindCase{"@VoiceParam LinearKeyFollow", 127, 0.0f, 100, 1.0f},
                      KindCase{"@VoiceParam LinearKeyFollow", 66, -0.5f, 100, 5.5f / 60.0f}));

// The same values for one note at a time through the offline voice harness.
TEST(VoiceParameterKindsInTheHarness, NotesAcrossTheKeyboard)
{
    struct Row
    {
        int key, velocity;
    };
    // Takes in both ends of the keyboard, both sides of the centre key 60, and the lowest and
    // highest note-on velocities.
    const Row rows[] = {{0, 1}, {21, 30}, {59, 64}, {60, 100}, {97, 127}, {127, 2}};
    // The kind also indexes the expected array below, which has six entries; a new kind needs an
    // entry there in the same position.
    for (const Row& row : rows)
        for (std::int32_t kind = 0; kind < VoiceParameterEnvelope::kindCount; ++kind)
        {
            zeqtest::VoiceHarness harness(48000.0f);
            auto* probe = new VoiceSourceProbe();
            zeqtest::VoiceScript script;
            script.note = row.key;
            script.velocity = row.velocity;
            script.maxFrames = 256;
            const String name = VoiceParameterEnvelope::sourceName(kind);
            // The callback connects the probe once it sits inside the program, since the source is
            // made by the containers above it.
            harness.playInProgram(probe, script,
                                  [&](Program&, Layer&, Keygroup&) { probe->listen(name.c_str()); });
            ASSERT_FALSE(probe->samples.empty()) << kind;
            const auto k = static_cast<float>(row.key);
            // Velocity 1 is the zero point, not 0: 64 gives 63 / 126 = 0.5 and 127 gives 1.
            const float velocity = static_cast<float>(row.velocity - 1) / 126.0f;
            // In kind order. For key 21 the curved follow is 441 / 3600 - 1 = -0.8775 and the
            // linear one -39 / 60 = -0.65. Without the limit at 120, key 127 would give about
            // 1.057 instead of 1.
            const float expected[] = {velocity,
                                      velocity,
                                      0.0f,
                                      k / 127.0f,
                                      k >= 60.0f ? std::sqrt((std::min(k, 120.0f) - 60.0f) / 60.0f)
                                                 : k * k / 3600.0f - 1.0f,
                                      std::clamp((k - 60.0f) / 60.0f, -1.0f, 1.0f)};
            // Compared with a small tolerance because these formulas need not round in the same
            // way as the source's own arithmetic.
            for (const VoiceSourceProbe::Sample& s : probe->samples)
                EXPECT_NEAR(s.value, expected[kind], 2e-6f) << name.c_str() << " key " << row.key;
        }
}

// Kind numbers, source names and display names must stay in step, so the order of both arrays is
// part of what is checked.
TEST(VoiceParameterEnvelopeNames, SixNamesInKindOrderAndNothingElse)
{
    const char* names[] = {"@VoiceParam Velocity", "@VoiceParam MonoVelocity", "@VoiceParam ReleaseVelocity",
                           "@VoiceParam Key",      "@VoiceParam KeyFollow",    "@VoiceParam LinearKeyFollow"};
    const char* displays[] = {"Velocity", "Mono Velocity", "Release Velocity",
                              "Key",      "Key Follow",    "Linear Key Follow"};
    for (std::int32_t kind = 0; kind < 6; ++kind)
    {
        // The caller owns the object it gets back, so a unique_ptr holds it.
        std::unique_ptr<VoiceParameterEnvelope> made(VoiceParameterEnvelope::fromSourceName(String(names[kind])));
        ASSERT_NE(made, nullptr) << names[kind];
        EXPECT_EQ(made->getKind(), kind);
        EXPECT_EQ(made->getName(), names[kind]);
        EXPECT_EQ(made->getDisplayName(), displays[kind]);
        // Only the two key follow kinds, 4 and 5, go below zero; the others run from 0 upwards.
        EXPECT_EQ(made->isBipolar(), kind >= 4) << kind;
        EXPECT_TRUE(made->isPerVoice());
        EXPECT_EQ(VoiceParameterEnvelope::sourceName(kind), names[kind]);
    }
    // One past the last kind and one before the first both give a null string.
    EXPECT_TRUE(VoiceParameterEnvelope::sourceName(6).isNull());
    EXPECT_TRUE(VoiceParameterEnvelope::displayName(-1).isNull());
    // Near misses: no kind, wrong case, a trailing space and a missing "@". The match is exact,
    // with no trimming or case folding.
    for (const char* other : {"@VoiceParam", "@VoiceParam velocity", "@VoiceParam Key ", "VoiceParam Key"})
        EXPECT_EQ(VoiceParameterEnvelope::fromSourceName(String(other)), nullptr) << other;
}

// The rig's envelope holds the voice for 256 frames after the note-off; without that there would
// be no later samples in which to see the release velocity.
TEST(VoiceParameterEnvelopeRelease, ReleaseVelocityComesWithTheNoteOff)
{
    ProbeRig rig;
    rig.probe->listen("@VoiceParam ReleaseVelocity");
    rig.prepare();
    rig.render({ProgramRig::on(60, 100)});
    // Frame 16 puts the note-off inside the block, not on its first frame.
    rig.render({ProbeRig::offWith(60, 80, 16)});
    rig.render();
    const std::vector<VoiceSourceProbe::Sample> v = rig.probe->of(rig.probe->voices().at(0));
    // Guards the two indexed reads below and the use of the last sample.
    ASSERT_GE(v.size(), 6u);
    // Before the note-off (the first block and the start of the second), 0; from it, 80/127.
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(v[i].value, 0.0f) << i;
    // The factor is 1 / 127, so 80 gives about 0.63. Release velocity is scaled from 0, unlike
    // note-on velocity, which counts from 1 over 126.
    EXPECT_FLOAT_EQ(v.back().value, 80.0f * 0.007874016f);
}

TEST(VoiceParameterEnvelopeRelease, AReleaseWithoutANoteOffGivesZero)
{
    ProbeRig rig;
    rig.probe->listen("@VoiceParam ReleaseVelocity");
    rig.prepare();
    rig.render({ProgramRig::on(60, 100)});
    // The layer releases a keygroup's voices on request with an event that is no note-off.
    EngineEvent other = ProbeRig::offWith(60, 90);
    // Only the type changes; the event still carries velocity 90, so a zero afterwards shows that
    // the type decides and not the data.
    other.type = 176;
    auto* source = static_cast<VoiceParameterEnvelope*>(rig.probe->source);
    VoiceContext& voice = rig.layer->getVoice(0);
    ASSERT_TRUE(voice.isActive());
    // stateIn and endVoice find the per-voice state through the context's voice, so it has to be
    // set before either is called by hand.
    rig.context.setVoiceContext(&voice);
    // A real note-off first stores 90, so that the 0 after the second call is a reset and not the
    // starting value.
    source->endVoice(rig.context, ProbeRig::offWith(60, 90));
    EXPECT_EQ(static_cast<VoiceParameterEnvelopeState&>(source->stateIn(rig.context)).releaseVelocity, 90);
    source->endVoice(rig.context, other);
    EXPECT_EQ(static_cast<VoiceParameterEnvelopeState&>(source->stateIn(rig.context)).releaseVelocity, 0);
    // Cleared again so that the next block does not begin with a voice left over from the direct
    // calls.
    rig.context.setVoiceContext(nullptr);
    rig.render();
    EXPECT_EQ(rig.probe->samples.back().value, 0.0f);
}

// In mode 1 the keygroup plays on the note-off. The note-on of velocity 100 must start no voice of
// its own, which is why exactly one voice is expected.
TEST(VoiceParameterEnvelopeRelease, AReleaseTriggeredVoiceHasTheNoteOffsVelocity)
{
    for (int velocity : {0, 64})
    {
        ProbeRig rig(1);
        rig.probe->listen("@VoiceParam Velocity");
        rig.prepare();
        rig.render({ProgramRig::on(60, 100)});
        rig.render({ProbeRig::offWith(60, velocity)});
        rig.render();
        ASSERT_EQ(rig.probe->voices().size(), 1u) << velocity;
        // The factor is 1 / 126 and nothing stops the result at zero: velocity 64 gives 0.5, while
        // velocity 0 gives about -0.0079.
        EXPECT_FLOAT_EQ(rig.probe->samples.front().value, static_cast<float>(velocity - 1) * 0.007936508f);
    }
}

// The second note comes while the first is held, so the one voice moves to it. Its value goes from
// 1 for velocity 127 to 0 for velocity 1, with no new voice started.
TEST(VoiceParameterEnvelopeMono, MonoVelocityFollowsTheNoteTheVoiceMovedTo)
{
    ProbeRig rig;
    rig.layer->setIntParameter(Layer::playModeId(), Layer::MonoPortamento);
    rig.probe->listen("@VoiceParam MonoVelocity");
    rig.prepare();
    rig.render({ProgramRig::on(60, 127)});
    rig.render({ProgramRig::on(64, 1)});
    rig.render();
    ASSERT_EQ(rig.probe->voices().size(), 1u);
    EXPECT_FLOAT_EQ(rig.probe->samples.front().value, 1.0f);
    EXPECT_FLOAT_EQ(rig.probe->samples.back().value, 0.0f);
}

// ----- organ pan -----------------------------------------------------------------------------------

TEST(OrganPanValues, EndsOfTheKeyboardAndNeighbouringKeys)
{
    // The size is (127 - key) / 254, positive for even keys and negative for odd ones. Key 60
    // gives 67 / 254 and key 61 gives -66 / 254, so neighbours land on opposite sides, and the
    // spread narrows to 0 at key 127.
    const std::pair<int, float> cases[] = {
        {0, 127.0f / 254.0f}, {1, -126.0f / 254.0f}, {60, 67.0f / 254.0f}, {61, -66.0f / 254.0f},
        {126, 1.0f / 254.0f}, {127, 0.0f}};
    for (const auto& [key, expected] : cases)
    {
        // A new rig for each key makes the first sample belong to that key.
        ProbeRig rig;
        rig.probe->listen("@OrganPan");
        rig.prepare();
        rig.render({ProgramRig::on(key)});
        ASSERT_FALSE(rig.probe->samples.empty());
        EXPECT_NEAR(rig.probe->samples.front().value, expected, 1e-6f) << key;
        // The static function must agree with the value that came through a playing voice.
        EXPECT_NEAR(OrganPan::panOfKey(key), expected, 1e-6f) << key;
    }
}

// ----- unison --------------------------------------------------------------------------------------

struct UnisonCase
{
    bool bipolar;
    int size;
    // In the order the voices first render, which is also their place in the stack.
    std::vector<float> expected;
};

// Unipolar places are i / (size - 1). Bipolar places come in plus and minus pairs moving outwards:
// a stack of five starts with the centre at 0 and then takes 0.5, -0.5, 1 and -1, while an even
// stack has no centre. A stack of one gives 0 in both.
TEST(UnisonValues, StacksOfOneTwoAndFiveInBothPolarities)
{
    const UnisonCase cases[] = {{true, 1, {0.0f}},
                                {false, 1, {0.0f}},
                                {true, 2, {1.0f, -1.0f}},
                                {false, 2, {0.0f, 1.0f}},
                                {true, 5, {0.0f, 0.5f, -0.5f, 1.0f, -1.0f}},
                                {false, 5, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
                                {true, 4, {0.5f, -0.5f, 1.0f, -1.0f}},
                                {false, 4, {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}}};
    for (const UnisonCase& c : cases)
    {
        ProbeRig rig;
        rig.probe->listen(c.bipolar ? "@Unison" : "@UnipolarUnison");
        int next = 0;
        // The probe calls this ahead of the oscillator's own start, and next counts the voices
        // from 0, so each note takes the following place in a stack of the given size.
        rig.probe->onStart = [&](VoiceContext& voice) { voice.setStack(next++, c.size); };
        rig.prepare();
        std::vector<EngineEvent> notes;
        // Notes one frame apart start in a fixed order within a single block, so voice i is stack
        // place i.
        for (int i = 0; i < c.size; ++i)
            notes.push_back(ProgramRig::on(60 + i, 100, static_cast<std::uint64_t>(i)));
        rig.render(notes);
        const std::vector<float> got = rig.probe->firstValues();
        ASSERT_EQ(got.size(), c.expected.size()) << c.bipolar << " " << c.size;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.bipolar << " stack " << c.size << " voice " << i;
    }
}

// With size 0 there is no spacing to work out. The places tried include ones beyond the stack, and
// all must give plain 0, not a NaN or a wrapped index.
TEST(UnisonValues, AStackOfNoVoicesGivesZero)
{
    for (bool bipolar : {true, false})
        for (unsigned i : {0u, 1u, 3u})
            EXPECT_EQ(UnisonModulation::spread(i, 0, bipolar), 0.0f);
}

// ----- alternation ---------------------------------------------------------------------------------

TEST(AlternateValues, SuccessiveVoicesAlternateAndARetriggerKeepsItsSign)
{
    ProbeRig rig;
    ControlSignalSource* source = rig.probe->listen("@Alternate");
    ASSERT_NE(source, nullptr);
    // The source belongs to the layer, so the alternation runs across that layer's voices.
    EXPECT_EQ(source->getParent(), rig.layer);
    rig.prepare();
    // One note per block, none released, gives four voices in a known order.
    for (int i = 0; i < 4; ++i)
        rig.render({ProgramRig::on(60 + i)});
    EXPECT_EQ(rig.probe->firstValues(), (std::vector<float>{1.0f, -1.0f, 1.0f, -1.0f}));
    // A second voice start of the fourth voice (a retrigger) changes nothing.
    auto* alternate = static_cast<AlternateModulation*>(source);
    // Read before the extra start, to show afterwards that the start did not use up a sign.
    const float sign = alternate->getNextSign();
    VoiceContext* fourth = nullptr;
    // Looks for key 60 + 3 among the active voices, as the pool slot a note gets is not assumed.
    for (std::size_t i = 0; i < rig.layer->getPoolSize(); ++i)
        if (rig.layer->getVoice(i).isActive() && rig.layer->getVoice(i).getTriggerEvent().data1 == 63)
            fourth = &rig.layer->getVoice(i);
    ASSERT_NE(fourth, nullptr);
    rig.context.setVoiceContext(fourth);
    alternate->startVoice(rig.context, fourth->getTriggerEvent(), 0u);
    EXPECT_EQ(alternate->getNextSign(), sign);
    // The fourth voice got -1 when it first started and must still hold it.
    EXPECT_EQ(static_cast<AlternateModulationState&>(alternate->stateIn(rig.context)).value, -1.0f);
    rig.context.setVoiceContext(nullptr);
}

// ----- random --------------------------------------------------------------------------------------

std::vector<float> expectedRandom(std::uint32_t word, int count, bool bipolar)
{
    std::vector<float> out;
    for (int i = 0; i < count; ++i)
    {
        // Unsigned arithmetic wraps at 2^32, which is the generator's modulus. The word advances
        // before it is used: seed 0 gives 1013904223 first, so u is about 0.236 and the bipolar
        // value about -0.528.
        word = word * 1664525u + 1013904223u;
        const float u = static_cast<float>(static_cast<double>(word) / 4294967296.0);
        out.push_back(bipolar ? 2.0f * u - 1.0f : u);
    }
    return out;
}

// Runs the same seeds through both polarities and compares the voices' values with the sequence
// worked out above, one step per voice start.
TEST(RandomValues, FixedSeedsGiveTheirSequenceOneNumberPerVoice)
{
    for (bool bipolar : {true, false})
        for (std::uint32_t seed : {0u, 12345u, 0xdeadbeefu})
        {
            ProbeRig rig;
            auto* random = dynamic_cast<RandomModulation*>(rig.probe->listen(bipolar ? "@Random" : "@UnipolarRandom"));
            ASSERT_NE(random, nullptr);
            EXPECT_EQ(random->isBipolar(), bipolar);
            // Replaces the time-based seed before a voice starts, since each voice start draws a
            // number and would shift the sequence.
            random->setGeneratorWord(seed);
            rig.prepare();
            // Five different keys, one per block, so the voices draw in a known order.
            for (int i = 0; i < 5; ++i)
                rig.render({ProgramRig::on(40 + i)});
            const std::vector<float> want = expectedRandom(seed, 5, bipolar);
            const std::vector<float> got = rig.probe->firstValues();
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i)
            {
                EXPECT_FLOAT_EQ(got[i], want[i]) << seed << " " << i;
                EXPECT_GE(got[i], bipolar ? -1.0f : 0.0f);
                // The top is exclusive in both polarities; the bottom is 0 or -1.
                EXPECT_LT(got[i], 1.0f);
            }
            // Each voice keeps its own number while it plays.
            for (std::int32_t id : rig.probe->voices())
                for (const VoiceSourceProbe::Sample& s : rig.probe->of(id))
                    EXPECT_EQ(s.value, rig.probe->of(id).front().value);
        }
}

// The two readings bracket the making of both sources, so the seed can be checked without knowing
// its exact value.
TEST(RandomValues, SourcesSeededAlikeGiveTheSameSequence)
{
    const std::uint32_t before = Drunk::elapsedMilliseconds();
    RandomModulation a(true);
    RandomModulation b(false);
    const std::uint32_t after = Drunk::elapsedMilliseconds();
    // Seeded with the process's elapsed milliseconds when made.
    EXPECT_GE(a.getGeneratorWord(), before);
    EXPECT_LE(a.getGeneratorWord(), after);
    // Copies the word because the two sources may have been made in different milliseconds.
    b.setGeneratorWord(a.getGeneratorWord());
    // One source is bipolar and the other is not, yet the numbers match: nextUniform gives the
    // draw before polarity is applied.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(a.nextUniform(), b.nextUniform()) << i;
}

TEST(RandomValues, AWordNearTheTopStaysBelowOne)
{
    RandomModulation random(false);
    // The word after this one is 0xffffffff.
    const std::uint32_t inverse = 4276115653u; // 1664525^-1 mod 2^32
    // Runs the generator step backwards: subtract the increment, then multiply by the multiplier's
    // inverse, all modulo 2^32. An inverse exists because the multiplier is odd.
    random.setGeneratorWord((0xffffffffu - 1013904223u) * inverse);
    const float u = random.nextUniform();
    // Confirms that the draw really used the top word; otherwise the two range checks could pass
    // on some other number.
    EXPECT_EQ(random.getGeneratorWord(), 0xffffffffu);
    // 0xffffffff / 2^32 is closer to 1 than to the next float below it, so plain rounding to float
    // would give exactly 1.
    EXPECT_LT(u, 1.0f);
    EXPECT_GT(u, 0.9999f);
}

// ----- outside a voice -----------------------------------------------------------------------------

TEST(VoiceValueSourcesOutsideVoices, GiveZero)
{
    for (const char* name : {"@VoiceParam Velocity", "@VoiceParam MonoVelocity", "@VoiceParam ReleaseVelocity",
                             "@VoiceParam Key", "@VoiceParam KeyFollow", "@VoiceParam LinearKeyFollow",
                             "@OrganPan", "@Unison", "@UnipolarUnison", "@Random", "@UnipolarRandom"})
    {
        // A fresh rig for each name, with a keygroup but no notes, so that no voice exists while
        // the block renders.
        ProgramRig rig;
        rig.addKeygroup(0, 127);
        // The program's own gain renders the source with no voice.
        rig.program->addConnection(connectionTo(BasicSynthElement::panId(), name), false);
        ControlSignalSource* source = rig.program->findControlSignalSourceByName(String(name));
        ASSERT_NE(source, nullptr) << name;
        rig.prepare();
        rig.render();
        // Shows that the source was rendered at all; without it the 0 below could be a value that
        // was never written.
        ASSERT_TRUE(source->hasLastValue()) << name;
        EXPECT_EQ(source->getLastValue(), 0.0f) << name;
    }
    ProgramRig rig;
    rig.addKeygroup(0, 127);
    // Tried apart from the list above because this source belongs to a layer, so the connection is
    // made there and not on the program.
    rig.layer->addConnection(connectionTo(BasicSynthElement::panId(), "@Alternate"), false);
    ControlSignalSource* alternate = rig.layer->findControlSignalSourceByName(String("@Alternate"));
    ASSERT_NE(alternate, nullptr);
    rig.prepare();
    rig.render();
    ASSERT_TRUE(alternate->hasLastValue());
    EXPECT_EQ(alternate->getLastValue(), 0.0f);
}

} // namespace
