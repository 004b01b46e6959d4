// The step-sequencer envelope: the value of the step that started the voice, scaled to the column's
// range, semitones with cents, the defaults for other voices and for steps that are gone, and the
// column named by the element's name.

#include "engine/envelopes/EnvelopeTypes.h"
#include "engine/envelopes/StepSequencerEnvelope.h"

#include "engine/processing/modulation/SourceRig.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/eventprocessors/sequencer/StepSequencer.h"
#include "engine/eventprocessors/sequencer/StepSequencerStep.h"
#include "engine/eventprocessors/sequencer/StepSequencerTrack.h"
#include "utils/render/EngineEvent.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>

namespace zeq::test
{
namespace
{

using stepseq::Step;
using stepseq::StepSequencer;
using stepseq::StepSequencerEnvelope;

// Builds the note a sequencer step would start. Track and step travel as 32-bit integers at byte
// offsets 76 and 80, so these offsets have to agree with where the envelope looks them up. Four
// bytes apart, the three values adjoin without overlapping.
EngineEvent stepNote(int track, int step)
{
    EngineEvent e;
    e.type = 144;
    e.data1 = 36;
    e.data2 = 100;
    e.noteKind = 1;
    e.writeAt<std::int32_t>(76, track);
    e.writeAt<std::int32_t>(80, step);
    e.writeAt<std::int32_t>(84, 0);
    return e;
}

// One column read for one step. The step index counts from 0 and may lie past the track's last
// step; expected is the value after scaling and after cents are added.
struct ColumnCase
{
    int attribute;
    int step;
    float expected;
    bool bipolar;
};

class StepSequencerColumn : public ::testing::TestWithParam<ColumnCase>
{
};

TEST_P(StepSequencerColumn, AVoiceGetsItsStepsValue)
{
    registerEnvelopeTypes();
    const ColumnCase c = GetParam();
    // The values below go into track 1 while track 0 keeps its defaults, so a lookup that ignored
    // the note's track would return the wrong numbers.
    StepSequencer seq(32, 2, 1);
    stepseq::Track& t = *seq.getCurrentPattern()->getTrack(1);
    // With four steps the last index is 3, which is why the case asking for step 9 expects the pan
    // of step 3.
    t.setCurrentNumSteps(4);
    t.getStep(2).setAttributeAll(Step::Velocity, 0.6);
    t.getStep(3).setPanAll(-0.5);
    t.getStep(3).setSemiAll(5);
    // Cents are added to semitones: 5 + (-20 / 100) = 4.8, the value expected for the Semi column.
    t.getStep(3).setFineAll(-20.0);
    t.getStep(3).setAttributeAll(Step::CutoffMod, 0.25);
    // The rig owns the envelope, but the envelope points to seq without owning it. Declaring seq
    // first makes it outlive the rig.
    SourceRig<StepSequencerEnvelope> rig(44100.0f, std::make_unique<StepSequencerEnvelope>(&seq, c.attribute));
    EXPECT_EQ(rig.source->isBipolar(), c.bipolar);
    rig.source->startVoice(rig.context, stepNote(1, c.step), 0u);
    const std::vector<float> v = rig.block(256);
    ASSERT_EQ(v.size(), 1u); // constant for the voice's life
    EXPECT_NEAR(v[0], c.expected, 1e-6f);
}

// The Length case reads step 0, which the test leaves untouched, so its 1.0 is the default length
// of a step.
INSTANTIATE_TEST_SUITE_P(Columns, StepSequencerColumn,
                         ::testing::Values(ColumnCase{Step::Velocity, 2, 0.6f, false},
                                           ColumnCase{Step::Pan, 3, -0.5f, true},
                                           ColumnCase{Step::Pan, 9, -0.5f, true}, // past the last: the last
                                           ColumnCase{Step::Semi, 3, 4.8f, true},
                                           ColumnCase{Step::CutoffMod, 3, 0.25f, true},
                                           ColumnCase{Step::Length, 0, 1.0f, false}));

TEST(StepSequencerEnvelopeSource, OtherVoicesAndMissingStepsGetTheDefault)
{
    registerEnvelopeTypes();
    StepSequencer seq(16, 1, 1);
    // The one velocity that differs from the fallback. A lookup that wrongly landed on track 0,
    // step 0 would return 0.9 instead of 0.0.
    seq.getCurrentPattern()->getTrack(0)->getStep(0).setAttributeAll(Step::Velocity, 0.9);
    struct
    {
        int attribute;
        float fallback;
    } const columns[] = {{Step::State, 1.0f}, {Step::NumFillEvents, 1.0f}, {Step::Length, 1.0f},
                         {Step::Velocity, 0.0f}, {Step::Pan, 0.0f}, {Step::Semi, 0.0f}};
    for (const auto& c : columns)
    {
        StepSequencerEnvelope e(&seq, c.attribute);
        // A note without the track and step values that stepNote writes, as a voice not started by
        // the sequencer would have.
        EngineEvent plain;
        plain.type = 144;
        plain.data1 = 60;
        EXPECT_FLOAT_EQ(e.valueFor(plain), c.fallback) << c.attribute;
        EXPECT_FLOAT_EQ(e.valueFor(stepNote(5, 0)), c.fallback) << c.attribute; // no such track
        StepSequencerEnvelope alone;
        EXPECT_FLOAT_EQ(alone.valueFor(stepNote(0, 0)), 1.0f); // State, without a sequencer
    }
    StepSequencerEnvelope velocity(&seq, Step::Velocity);
    EXPECT_FLOAT_EQ(velocity.valueFor(stepNote(0, 0)), 0.9f);
    // The same envelope object gave 0.9 just before, so the value has to be looked up through the
    // current pattern at the time of the call and not kept from construction.
    seq.selectSequence(5); // no current pattern
    EXPECT_FLOAT_EQ(velocity.valueFor(stepNote(0, 0)), 0.0f);
}

TEST(StepSequencerEnvelopeSource, TheNameGivesTheColumn)
{
    registerEnvelopeTypes();
    EXPECT_EQ(StepSequencerEnvelope(nullptr, Step::Semi).getName(), String("StepSequencer Pitch"));
    // Semi and Fine share one name, so the name alone can't tell them apart; reading
    // "StepSequencer Pitch" back gives Semi.
    EXPECT_EQ(StepSequencerEnvelope(nullptr, Step::Fine).getName(), String("StepSequencer Pitch"));
    EXPECT_EQ(StepSequencerEnvelope(nullptr, Step::Pan).getName(), String("StepSequencer Pan"));
    struct
    {
        const char* name;
        int attribute;
        bool bipolar;
    } const rows[] = {{"StepSequencer Pan", Step::Pan, true}, {"StepSequencer Pitch", Step::Semi, true},
                      {"StepSequencer Velocity", Step::Velocity, false}, {"StepSequencer Nothing", 0, false},
                      {"Single", 0, false}};
    for (const auto& r : rows)
    {
        tinyxml2::XMLDocument document;
        const std::string text = std::string("<StepSequencerEnvelope Name=\"") + r.name + "\"/>";
        ASSERT_EQ(document.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
        // A fresh element per row keeps the column set by one name from carrying over to the next,
        // which matters for the unknown names that must end at 0.
        std::unique_ptr<Element> made(ElementRegistry::instance().create(String("StepSequencerEnvelope")));
        auto* e = dynamic_cast<StepSequencerEnvelope*>(made.get());
        ASSERT_NE(e, nullptr);
        XmlLoadContext context;
        e->readXml(*document.RootElement(), context, 0);
        EXPECT_EQ(e->getAttribute(), r.attribute) << r.name;
        EXPECT_EQ(e->isBipolar(), r.bipolar) << r.name;
    }
    EXPECT_TRUE(ElementRegistry::instance().getTypeInfo(String("StepSequencerEnvelope")).hidden);
}

} // namespace
} // namespace zeq::test
