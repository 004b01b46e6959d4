/*
 * Covers the life of a layer's voices: which keygroups a note starts, which voice gives way when
 * the pool is full, when a voice ends, how it fades, and how much memory it takes. Most tests
 * build a ProgramRig, set up keygroups and sources, call prepare, and then render block by block
 * with events placed at frames inside a block. Test oscillators give a constant level, so output
 * samples can be compared with plain numbers, and test envelopes record their releases and held
 * voices. Later tests check that rendering does not allocate and that buses can be exchanged while
 * another thread renders.
 */
#include "SynthTestSupport.h"

#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <utility>

namespace
{

using namespace zeq;
using namespace zeq::synthtest;

// ----- matching ----------------------------------------------------------------------------------------

struct MatchCase
{
    int key;
    int velocity;
    // voices per keygroup A (0-59), B (60-127, velocity 0-63), C (60-127, velocity 64-127),
    // R (40-80, key release): after the note-on, then after its note-off
    std::array<std::size_t, 4> onNoteOn;
    std::array<std::size_t, 4> onNoteOff;
};

class LayerMatching : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(LayerMatching, StartsOneVoicePerMatchingKeygroup)
{
    const MatchCase c = GetParam();
    ProgramRig rig;
    Keygroup* a = rig.addKeygroup(0, 59);
    Keygroup* b = rig.addKeygroup(60, 127, 0, 63);
    Keygroup* k = rig.addKeygroup(60, 127, 64, 127);
    Keygroup* r = rig.addKeygroup(40, 80, 0, 127, 1);
    // The voices of the three note-on keygroups have to react to the note-off, or they would still
    // be counted after it. R's voice only starts at that point.
    for (Keygroup* g : {a, b, k})
        static_cast<DcOscillator*>(g->getOscillators().front())->releases = true;
    rig.prepare();
    // The order must stay that of the MatchCase arrays, since both are read with the same index.
    const std::array<Keygroup*, 4> groups{a, b, k, r};

    rig.render({ProgramRig::on(c.key, c.velocity, 5)});
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(rig.voicesOf(*groups[i]), c.onNoteOn[i]) << "note-on, keygroup " << i;
    // The note-off gets a block of its own, so that the counts after the note-on can be read
    // before it.
    rig.render({ProgramRig::off(c.key, 7)});
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(rig.voicesOf(*groups[i]), c.onNoteOff[i]) << "note-off, keygroup " << i;
}

// Without a source on their gain, released voices end within the block of their note-off.
INSTANTIATE_TEST_SUITE_P(KeysVelocitiesAndTriggerModes, LayerMatching,
                         ::testing::Values(MatchCase{30, 100, {1, 0, 0, 0}, {0, 0, 0, 0}},
                                           MatchCase{50, 100, {1, 0, 0, 0}, {0, 0, 0, 1}},
                                           MatchCase{70, 20, {0, 1, 0, 0}, {0, 0, 0, 1}},
                                           MatchCase{70, 100, {0, 0, 1, 0}, {0, 0, 0, 1}},
                                           MatchCase{90, 64, {0, 0, 1, 0}, {0, 0, 0, 0}},
                                           MatchCase{60, 63, {0, 1, 0, 0}, {0, 0, 0, 1}}));

TEST(LayerVoices, AReleaseTriggeredVoiceGetsTheHeldTimeAsOffset)
{
    ProgramRig rig;
    Keygroup* r = rig.addKeygroup(0, 127, 0, 127, 2);
    auto* envelope = new TestEnvelope(String("Env"));
    // The long release keeps the voice sounding after the note-off that started it, so that it can
    // still be inspected after the block.
    envelope->releaseFrames = 640;
    envelope->offsets.reserve(8);
    r->addControlSignalSource(envelope);
    r->addConnection(connectionTo(BasicSynthElement::gainId(), "Env"), false);
    rig.prepare();
    rig.render({ProgramRig::on(62, 90, 10)});
    // The note-on alone starts nothing in this keygroup.
    EXPECT_EQ(rig.voicesOf(*r), 0u);
    rig.render();
    rig.render();
    rig.render({ProgramRig::off(62, 20)});
    ASSERT_EQ(rig.voicesOf(*r), 1u);
    ASSERT_EQ(envelope->offsets.size(), 1u);
    // The note begins at frame 10 of the first block and ends at frame 20 of the fourth, so it was
    // held for three blocks and 10 frames.
    EXPECT_EQ(envelope->offsets[0], 3u * ProgramRig::block + 20u - 10u);
    // The voice was started by the note-off, and that is the event it keeps as its trigger.
    EXPECT_EQ(rig.layer->getVoice(0).getTriggerEvent().type, NoteOffEvent);
}

// ----- stealing ----------------------------------------------------------------------------------------

TEST(LayerVoices, WithNoFreeVoiceTheOldestReleasedIsTakenElseTheOldest)
{
    ProgramRig rig;
    // Set ahead of prepare, after which the pool holds two voices.
    rig.program->setIntParameter(Program::polyphonyId(), 2);
    Keygroup* g = rig.addKeygroup(0, 127);
    auto* envelope = new TestEnvelope(String("Env"));
    envelope->releaseFrames = 48000; // released voices keep sounding
    g->addControlSignalSource(envelope);
    g->addConnection(connectionTo(BasicSynthElement::gainId(), "Env"), false);
    rig.prepare();
    ASSERT_EQ(rig.layer->getPoolSize(), 2u);

    rig.render({ProgramRig::on(60), ProgramRig::on(62, 100, 10)});
    rig.render({ProgramRig::off(62)});
    // Key 60 is the older voice, but 62 is released and still sounding, so 64 takes the voice of
    // 62.
    rig.render({ProgramRig::on(64)});
    EXPECT_EQ(rig.keysSounding(), (std::vector<int>{60, 64}));
    // Neither 60 nor 64 is released, so age decides and 60 gives way.
    rig.render({ProgramRig::on(65)});
    EXPECT_EQ(rig.keysSounding(), (std::vector<int>{64, 65}));
}

// ----- ending ------------------------------------------------------------------------------------------

TEST(LayerVoices, AVoiceEndsWhenItsGainSourceFinishesAndGivesBackItsHeldCount)
{
    ProgramRig rig;
    Keygroup* g = rig.addKeygroup(0, 127);
    auto* envelope = new TestEnvelope(String("Env"));
    // The envelope finishes by itself after five blocks, with no note-off sent. Four blocks in,
    // the voice must still be there; after the sixth it must be gone.
    envelope->holdFrames = 5 * ProgramRig::block;
    g->addControlSignalSource(envelope);
    g->addConnection(connectionTo(BasicSynthElement::gainId(), "Env"), false);
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 1u);
    EXPECT_EQ(envelope->heldVoices, 1);
    EXPECT_EQ(rig.layer->getVoice(0).getModulatorCount(), 1u);
    for (int i = 0; i < 3; ++i)
        rig.render();
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 1u);
    rig.render();
    rig.render();
    // Finished while held: the voice is back in the pool and its held count was given back.
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 0u);
    EXPECT_EQ(rig.layer->getVoice(0).getStage(), VoiceContext::Idle);
    // Ending a voice also clears the states made for it, so the pool entry is empty for its next
    // note.
    EXPECT_EQ(rig.layer->getVoice(0).getStateCount(), 0u);
    EXPECT_EQ(envelope->heldVoices, 0);
}

TEST(LayerVoices, AReleasedVoiceEndsAfterItsReleaseAndKeepsTheHeldCount)
{
    ProgramRig rig;
    Keygroup* g = rig.addKeygroup(0, 127);
    auto* envelope = new TestEnvelope(String("Env"));
    envelope->releaseFrames = 2 * ProgramRig::block;
    g->addControlSignalSource(envelope);
    // The envelope drives the keygroup's volume here instead of the element gain, and it still
    // decides when the voice ends.
    g->addConnection(connectionTo(Keygroup::volumeId(), "Env"), false);
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    rig.render({ProgramRig::off(60)});
    EXPECT_EQ(envelope->releases, 1);
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 1u);
    // The release starts at frame 0 of the second block and lasts two blocks, so the fourth block
    // leaves no voice.
    rig.render();
    rig.render();
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 0u);
    // Released before it ended: the source's own release counts it, not the layer.
    EXPECT_EQ(envelope->heldVoices, 1);
}

TEST(LayerVoices, WithoutReleaseOnNoteOffTheVoicePlaysUntilItsOscillatorFinishes)
{
    ProgramRig rig;
    auto* oscillator = new DcOscillator();
    // With this off, the note-off does not reach the envelope. Its release of one frame would
    // otherwise end the voice almost at once.
    oscillator->releases = false;
    oscillator->finishAfter = 4 * ProgramRig::block + 3;
    Keygroup* g = rig.addKeygroup(0, 127, 0, 127, 0, oscillator);
    auto* envelope = new TestEnvelope(String("Env"));
    envelope->releaseFrames = 1;
    g->addControlSignalSource(envelope);
    g->addConnection(connectionTo(BasicSynthElement::gainId(), "Env"), false);
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    rig.render({ProgramRig::off(60)});
    EXPECT_EQ(envelope->releases, 0);
    rig.render();
    rig.render();
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 1u);
    // The oscillator has four blocks and 3 frames to play, so its end falls in this fifth block.
    rig.render();
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 0u);
}

TEST(LayerVoices, AnOscillatorThatEndsItsVoicesPlaysOnPastTheNoteOff)
{
    ProgramRig rig;
    auto* oscillator = new DcOscillator();
    // Unlike the test before, releases is left as it is: endsItself alone must carry the voice
    // past its note-off.
    oscillator->endsItself = true;
    oscillator->finishAfter = 4 * ProgramRig::block + 3;
    rig.addKeygroup(0, 127, 0, 127, 0, oscillator);
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    // Released with nothing on its gain: a voice ends at once, a one-shot one plays to its end.
    rig.render({ProgramRig::off(60)});
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 1u);
    // Full level at the end of the block shows that the note-off started no fade. A centred mono
    // oscillator of level 1 gives 0.5 on each side.
    EXPECT_FLOAT_EQ(rig.left[ProgramRig::block - 1], 0.5f);
    rig.render();
    rig.render();
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 1u);
    rig.render();
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 0u);
    // Not faded out: it stops where its oscillator does.
    EXPECT_FLOAT_EQ(rig.left[2], 0.5f);
    // Three frames remained for the fifth block, 0 to 2, so frame 3 is exactly silent.
    EXPECT_EQ(rig.left[3], 0.0f);
}

// ----- levels and fades --------------------------------------------------------------------------------

TEST(LayerVoices, AVoiceFadesInOverItsFirstSpanAndOutOverItsLast)
{
    ProgramRig rig;
    Keygroup* g = rig.addKeygroup(0, 127);
    auto* envelope = new TestEnvelope(String("Env"));
    envelope->holdFrames = 3 * ProgramRig::block;
    g->addControlSignalSource(envelope);
    g->addConnection(connectionTo(BasicSynthElement::gainId(), "Env"), false);
    rig.prepare();
    // Starting inside the block makes the first span shorter than a block. The fade-in must
    // stretch over what is left, n frames, and not over a full block.
    const unsigned start = 16;
    const unsigned n = ProgramRig::block - start;
    rig.render({ProgramRig::on(60, 100, start)});
    for (unsigned i = 0; i < start; ++i)
        EXPECT_EQ(rig.left[i], 0.0f) << i;
    // A centred mono oscillator reaches each side at half its level.
    for (unsigned j = 0; j < n; ++j)
    {
        // The gain is 0 at the voice's first frame and (n - 1) / n at its last one here, so the
        // next block carries on at full level.
        const float gain = static_cast<float>(j) / static_cast<float>(n);
        EXPECT_NEAR(rig.left[start + j], 0.5f * gain, 1e-4f) << j;
        EXPECT_NEAR(rig.right[start + j], 0.5f * gain, 1e-4f) << j;
    }
    rig.render();
    for (unsigned i = 0; i < ProgramRig::block; ++i)
        EXPECT_FLOAT_EQ(rig.left[i], 0.5f) << i;
    rig.render();
    // A hold of three blocks from frame 16 runs out at frame 16 of this fourth block. The fade-out
    // covers the whole block, from full level at frame 0 down towards 0.
    rig.render();
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 0u);
    for (unsigned j = 0; j < ProgramRig::block; ++j)
        EXPECT_NEAR(rig.right[j], 0.5f * (1.0f - static_cast<float>(j) / ProgramRig::block), 1e-4f) << j;
    rig.render();
    for (unsigned i = 0; i < ProgramRig::block; ++i)
        EXPECT_EQ(rig.left[i], 0.0f);
}

TEST(LayerVoices, KeygroupPanAndLayerGainPlaceTheVoice)
{
    ProgramRig rig;
    Keygroup* g = rig.addKeygroup(0, 127);
    // Hard right, a mono oscillator of level 1 reaches the right side in full, and the layer's
    // gain halves it to 0.5.
    g->setFloatParameter(BasicSynthElement::panId(), 1.0f);
    rig.layer->setFloatParameter(BasicSynthElement::gainId(), 0.5f);
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    rig.render();
    for (unsigned i = 0; i < ProgramRig::block; ++i)
    {
        EXPECT_NEAR(rig.left[i], 0.0f, 1e-6f);
        EXPECT_NEAR(rig.right[i], 0.5f, 1e-6f);
    }
}

// Does by hand the steps of a block, so that the arena can be read directly before and after
// Program::render. Events are handled first, then the output bus gets its pointers and length,
// then the render runs, and endBlock closes the block. A mark that moved would mean scratch memory
// piling up from voice to voice.
TEST(LayerVoices, TheRenderArenaMarkIsTheSameAfterTheRender)
{
    ProgramRig rig;
    Keygroup* g = rig.addKeygroup(0, 127);
    g->addControlSignalSource(new TestEnvelope(String("Env")));
    g->addConnection(connectionTo(BasicSynthElement::gainId(), "Env"), false);
    rig.prepare();
    rig.render({ProgramRig::on(60), ProgramRig::on(64, 100, 30)});
    for (int block = 0; block < 4; ++block)
    {
        // The list takes its memory from the context's block arena, so it is made anew for each
        // block and not used after endBlock.
        EngineEventList events(rig.context.getBlockArena());
        // The note-off in the third block takes the check through a release as well.
        if (block == 2)
            events.push_back(ProgramRig::off(60, 12));
        rig.program->handleEventBlock(rig.context, events, ProgramRig::block);
        rig.out.setChannelPointers(rig.pointers);
        rig.out.prepare(nullptr, ProgramRig::block);
        const ScratchArena::Mark before = rig.context.getRenderArena().getMark();
        rig.program->render(rig.context, ProgramRig::block);
        const ScratchArena::Mark after = rig.context.getRenderArena().getMark();
        EXPECT_EQ(after.current, before.current);
        EXPECT_EQ(after.position, before.position);
        // The context must not keep pointing at the voice rendered last.
        EXPECT_EQ(rig.context.getVoiceContext(), nullptr);
        rig.context.endBlock(ProgramRig::block);
    }
}

// ----- no heap on the audio thread ---------------------------------------------------------------------

TEST(LayerVoices, TriggerRenderAndReleaseAllocateNothing)
{
    // Without the hooks nothing is counted, and a count of zero would prove nothing.
    if (!zeqtest::AllocationCounter::available())
        GTEST_SKIP() << "allocation hooks need a sanitizer build";
    ProgramRig rig;
    rig.program->setIntParameter(Program::polyphonyId(), 4);
    Keygroup* g = rig.addKeygroup(0, 127);
    auto* envelope = new TestEnvelope(String("Env"));
    envelope->releaseFrames = 2 * ProgramRig::block;
    // Room for the recorded offsets is made here, so that the envelope's own bookkeeping does not
    // show up as an allocation.
    envelope->offsets.reserve(64);
    g->addControlSignalSource(envelope);
    g->addConnection(connectionTo(BasicSynthElement::gainId(), "Env"), false);
    rig.addKeygroup(40, 80, 0, 127, 1);
    rig.prepare();
    // One round first, so that whatever is made once per process exists.
    rig.render({ProgramRig::on(60), ProgramRig::on(67, 90, 3)});
    rig.render({ProgramRig::off(60), ProgramRig::off(67, 9)});
    for (int i = 0; i < 4; ++i)
        rig.render();

    // The event lists are built before counting starts, because filling a vector allocates.
    const std::vector<EngineEvent> starts{ProgramRig::on(60), ProgramRig::on(64, 90, 11),
                                          ProgramRig::on(67, 80, 40)};
    // Three notes are sounding and the pool holds four voices, so two more notes force at least
    // one steal inside the counted part.
    const std::vector<EngineEvent> steals{ProgramRig::on(72, 90, 2), ProgramRig::on(74, 90, 5)};
    // These keys all lie in 40..80, so the note-offs also start voices in the release-triggered
    // keygroup.
    const std::vector<EngineEvent> releases{ProgramRig::off(60, 4), ProgramRig::off(64),
                                            ProgramRig::off(72, 50)};
    const std::vector<EngineEvent> none;
    zeqtest::AllocationCounter::clear();
    {
        // Counting lasts as long as this object. The expectations stand after its block, so
        // nothing they might allocate is counted.
        zeqtest::AllocationCounter::Scope counting;
        rig.render(starts);
        rig.render(none);
        rig.render(steals);
        rig.render(releases);
        for (int i = 0; i < 4; ++i)
            rig.render(none);
    }
    // A refused voice would skip the very work being measured, so the zero count only means
    // something if none was refused.
    EXPECT_EQ(rig.layer->getRefusedVoiceCount(), 0u);
    EXPECT_EQ(zeqtest::AllocationCounter::count(), 0);
}

// ----- memory ------------------------------------------------------------------------------------------

struct BulkyState : ControlSignalSourceState
{
    using ControlSignalSourceState::ControlSignalSourceState;
    BulkyState(const BulkyState&) = default;
    ElementState* clone(ScratchArena& arena) const override { return new (arena) BulkyState(*this); }
    unsigned char bulk[1 << 18] = {};
};

// Gives a steady 1 to whatever it is connected to; its point is the size of its states. The render
// writes only the first value and marks the block constant, so the other frames need no values.
class BulkySource : public ControlSignalSource
{
public:
    BulkySource() : ControlSignalSource(String("BulkySource"), String("Bulk"), Unipolar)
    {
        setSourceStates(new BulkyState(this), new BulkyState(this));
    }
    using ControlSignalSource::renderControl;
    void renderControl(RenderContext&, ControlSignalSourceState& s, int, bool) override
    {
        s.constant = 1;
        setFirstValue(s, 1.0f);
    }
};

TEST(LayerVoices, VoiceArenasFollowWhatTheKeygroupsHold)
{
    ProgramRig rig;
    Keygroup* g = rig.addKeygroup(0, 127);
    rig.prepare();
    // Taken before the bulky source is connected, as the size that fits a plain keygroup.
    const std::size_t small = rig.layer->getVoiceArenaCapacity();
    EXPECT_GE(small, g->getVoiceBytes());
    EXPECT_GT(g->getVoiceBytes(), 0u);
    // A connection is part of the tree: the voices are measured again and grow.
    g->addControlSignalSource(new BulkySource());
    g->addConnection(connectionTo(BasicSynthElement::gainId(), "Bulk"), false);
    EXPECT_GT(g->getVoiceBytes(), std::size_t{1} << 18);
    // The arenas must have grown through addConnection alone, as prepare is not called again.
    EXPECT_GE(rig.layer->getVoiceArenaCapacity(), g->getVoiceBytes());
    rig.render({ProgramRig::on(60)});
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 1u);
    EXPECT_EQ(rig.layer->getRefusedVoiceCount(), 0u);
}

TEST(LayerVoices, AVoiceThatWouldNotFitIsNotStartedAndReportedOnce)
{
    ProgramRig rig;
    Keygroup* g = rig.addKeygroup(0, 127);
    rig.prepare();
    // A source whose voice states the layer has not measured: the voice cannot be made whole.
    auto* bulky = new BulkySource();
    // Adding the source does not make the voice arenas grow; the test relies on the layer still
    // holding its old measure.
    g->addControlSignalSource(bulky);
    {
        ConnectionRequest r = connectionTo(BasicSynthElement::panId(), "Bulk");
        // The qualified call goes straight to the base class and passes by Keygroup's own
        // addConnection, which would have had the voices measured again.
        g->ProcessingElement::addConnection(r, false);
    }
    rig.render({ProgramRig::on(60)});
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 0u);
    EXPECT_EQ(rig.layer->getRefusedVoiceCount(), 1u);
    // A refused voice must leave nothing half made: each pool entry is idle and holds no states.
    for (std::size_t i = 0; i < rig.layer->getPoolSize(); ++i)
    {
        EXPECT_EQ(rig.layer->getVoice(i).getStage(), VoiceContext::Idle);
        EXPECT_EQ(rig.layer->getVoice(i).getStateCount(), 0u);
    }
    // A second refusal is counted again, while the stored error below stays at one.
    rig.render({ProgramRig::on(61)});
    EXPECT_EQ(rig.layer->getRefusedVoiceCount(), 2u);
    EXPECT_TRUE(zeqtest::pumpUntil([&] { return rig.program->getStoredErrorCount() > 0; }));
    // The error arrives through the message loop, so the test goes on pumping for a while after
    // the first one; a second report would have time to show up.
    zeqtest::pumpFor(250);
    EXPECT_EQ(rig.program->getStoredErrorCount(), 1u);
    // Measured again, the voices fit.
    rig.layer->updateVoiceMemory();
    rig.render({ProgramRig::on(62)});
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 1u);
}

// ----- play modes and stops ----------------------------------------------------------------------------

TEST(LayerVoices, MonoRetriggerEndsTheSoundingVoiceForTheNewNote)
{
    ProgramRig rig;
    rig.layer->setIntParameter(Layer::playModeId(), Layer::MonoRetrigger);
    Keygroup* g = rig.addKeygroup(0, 127);
    g->addControlSignalSource(new TestEnvelope(String("Env")));
    g->addConnection(connectionTo(BasicSynthElement::gainId(), "Env"), false);
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    rig.render({ProgramRig::on(64, 100, 30)});
    // Key 60 was neither released nor finished, so only the new note can have ended its voice.
    EXPECT_EQ(rig.keysSounding(), (std::vector<int>{64}));
}

TEST(LayerVoices, MonoPortamentoMovesTheSoundingVoiceToTheNewNote)
{
    ProgramRig rig;
    rig.layer->setIntParameter(Layer::playModeId(), Layer::MonoPortamento);
    Keygroup* g = rig.addKeygroup(0, 127);
    g->addControlSignalSource(new TestEnvelope(String("Env")));
    g->addConnection(connectionTo(BasicSynthElement::gainId(), "Env"), false);
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    // The voice is remembered by address, so that the checks below prove it is the same one that
    // moves and not a new one in its place.
    const VoiceContext* voice = nullptr;
    for (std::size_t i = 0; i < rig.layer->getPoolSize(); ++i)
        if (rig.layer->getVoice(i).isActive())
            voice = &rig.layer->getVoice(i);
    ASSERT_NE(voice, nullptr);
    rig.render({ProgramRig::on(64, 100, 30)});
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 1u);
    // The current event follows the new note, while the trigger event stays the one that started
    // the voice.
    EXPECT_EQ(voice->getCurrentEvent().data1, 64);
    EXPECT_EQ(voice->getTriggerEvent().data1, 60);
}

TEST(LayerVoices, StopVoicesEndsTheKeygroupsVoicesAtOnce)
{
    ProgramRig rig;
    Keygroup* a = rig.addKeygroup(0, 127);
    Keygroup* b = rig.addKeygroup(0, 127);
    for (Keygroup* g : {a, b})
    {
        g->addControlSignalSource(new TestEnvelope(String("Env")));
        g->addConnection(connectionTo(BasicSynthElement::gainId(), "Env"), false);
    }
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    ASSERT_EQ(rig.layer->getActiveVoiceCount(), 2u);
    // No block is rendered between the stop and the counts, so the voices must be gone when the
    // call returns, without a fade. The other keygroup's voice, started by the same note, stays.
    a->stopVoices();
    EXPECT_EQ(rig.voicesOf(*a), 0u);
    EXPECT_EQ(rig.voicesOf(*b), 1u);
}

TEST(LayerVoices, RefreshOutputBusFollowsTheOscillatorsChannelCount)
{
    ProgramRig rig;
    auto* oscillator = new DcOscillator(1.0f, 1);
    Keygroup* g = rig.addKeygroup(0, 127, 0, 127, 0, oscillator);
    rig.prepare();
    ASSERT_EQ(oscillator->getBus(0)->getChannelCount(), 1u);
    {
        // The voice lock is held across all three steps, so that a render taking it cannot fall
        // between the new channel count and the new bus. Voices are stopped first, before the bus
        // under them changes.
        ScopedCriticalSection guard(oscillator->getVoiceLock());
        g->stopVoices();
        oscillator->channels = 2;
        g->refreshOutputBus();
    }
    EXPECT_EQ(oscillator->getBus(0)->getChannelCount(), 2u);
    rig.render({ProgramRig::on(60)});
    rig.render();
    // A stereo oscillator at the centre keeps its level on both sides.
    EXPECT_FLOAT_EQ(rig.left[10], 1.0f);
    EXPECT_FLOAT_EQ(rig.right[10], 1.0f);
}

// An oscillator whose channel count changes (a player given another sample). The first time the
// keygroup asks for its channel count after onAsked is set, onAsked runs: the refresh is then
// between making its buses and swapping them in.
class RechannelledOscillator : public DcOscillator
{
public:
    using DcOscillator::DcOscillator;
    using DcOscillator::refreshForChannelCount;

    unsigned getNumChannels() override
    {
        // The hook is emptied before it runs. It renders a block, and if that render asks for the
        // channel count again, it finds no hook and does not start a second one.
        if (std::function<void()> run = std::exchange(onAsked, nullptr))
            run();
        return DcOscillator::getNumChannels();
    }

    std::function<void()> onAsked;
};

// The name becomes the end of the test's name, and the flag picks which of the two refresh calls
// runs.
struct BusRefreshCase
{
    const char* name;
    bool endsItsVoices; // refreshForChannelCount; else refreshKeygroupBus
};

class LayerBusRefresh : public ::testing::TestWithParam<BusRefreshCase>
{
};

// A block the audio thread renders while a player's bus refresh runs on the message thread
// still holds the layer's voices: the refresh makes its buses before it takes the voice lock.
TEST_P(LayerBusRefresh, TheLayersVoicesSoundWhileTheNewBusesAreMade)
{
    const BusRefreshCase c = GetParam();
    ProgramRig rig;
    Keygroup* steady = rig.addKeygroup(0, 127);
    auto* player = new RechannelledOscillator(0.25f, 1);
    Keygroup* refreshed = rig.addKeygroup(0, 127, 0, 127, 0, player);
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    rig.render();
    ASSERT_EQ(rig.voicesOf(*steady), 1u);
    ASSERT_EQ(rig.voicesOf(*refreshed), 1u);
    // Centred mono oscillators: half of 1 and of 0.25 on each side.
    const float both = 0.5f * (1.0f + 0.25f);
    ASSERT_FLOAT_EQ(rig.left[10], both);

    // No render here gives -1, so a value left untouched would show that the block was not
    // rendered.
    float duringLeft = -1.0f;
    float duringRight = -1.0f;
    bool asked = false;
    player->onAsked = [&]
    {
        asked = true;
        // The render on a thread of its own, as the audio thread would meet the refresh.
        std::thread audio(
            [&]
            {
                rig.render();
                duringLeft = rig.left[10];
                duringRight = rig.right[10];
            });
        // Joining here holds the refresh at this point until the block is done, so the render
        // surely falls before the buses are swapped.
        audio.join();
    };
    // The count changes before the refresh, which reads it to make its buses.
    player->channels = 2;
    if (c.endsItsVoices)
        player->refreshForChannelCount();
    else
        player->refreshKeygroupBus();

    ASSERT_TRUE(asked);
    EXPECT_FLOAT_EQ(duringLeft, both);
    EXPECT_FLOAT_EQ(duringRight, both);
    ASSERT_NE(player->getBus(0), nullptr);
    EXPECT_EQ(player->getBus(0)->getChannelCount(), 2u);
    EXPECT_EQ(rig.voicesOf(*steady), 1u);
    EXPECT_EQ(rig.voicesOf(*refreshed), c.endsItsVoices ? 0u : 1u);
    rig.render();
    // A stereo oscillator at the centre keeps its level on both sides.
    const float after = 0.5f + (c.endsItsVoices ? 0.0f : 0.25f);
    EXPECT_FLOAT_EQ(rig.left[10], after);
    EXPECT_FLOAT_EQ(rig.right[10], after);
    rig.render({ProgramRig::on(62)});
    rig.render();
    // Key 62 starts a voice in both keygroups and adds 0.5 + 0.25: the sum is 1.5 where the old
    // player voice lives on and 1.25 where it was ended.
    EXPECT_FLOAT_EQ(rig.left[10], after + 0.5f + 0.25f);
}

// The last argument names each test after its case; googletest needs these names to be unique and
// without spaces.
INSTANTIATE_TEST_SUITE_P(Players, LayerBusRefresh,
                         ::testing::Values(BusRefreshCase{"KeygroupBus", false},
                                           BusRefreshCase{"ChannelCount", true}),
                         [](const ::testing::TestParamInfo<BusRefreshCase>& info)
                         { return std::string(info.param.name); });

TEST(LayerVoices, NotReadyOscillatorsStartNoVoice)
{
    ProgramRig rig;
    auto* oscillator = new DcOscillator();
    // The key and velocity match the keygroup, so readiness alone keeps the voice from starting.
    oscillator->ready = false;
    rig.addKeygroup(0, 127, 0, 127, 0, oscillator);
    rig.prepare();
    rig.render({ProgramRig::on(60)});
    EXPECT_EQ(rig.layer->getActiveVoiceCount(), 0u);
}

} // namespace
