// The step envelope: the steps on the song position, free-running rates, hold and spline bounds,
// smoothing, the tempo-sync and bipolar conversions, the levels text and its parameter positions.

#include "engine/envelopes/EnvelopeTypes.h"
#include "engine/envelopes/StepEnvelope.h"

#include "engine/processing/modulation/SourceRig.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"
#include "engine/processing/ProcessingElement.h"
#include "engine/processing/modulation/TriggerModes.h"
#include "utils/render/EngineEvent.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace zeq::test
{
namespace
{

// Checks a step sequencer whose position comes either from the song position or from its own
// clock. With host sync the rate is a step length in beats, and without it a number of steps per
// second; several tests set the transport in the rig's context, render a block and read back the
// level and the last step played. As the default step is 6000 frames long at 120 BPM and this
// rate, a 512-frame block usually lies within one step. The remaining tests cover parameter
// conversions and saving, for which registerEnvelopeTypes has to run before elements are created
// by name.
constexpr float rate = 48000.0f;

// Unchecked downcast, valid because the rig's source is a StepEnvelope; it gives the tests the
// position, rate and trigger flag of the running state.
StepEnvelope::State& stateOf(SourceRig<StepEnvelope>& rig)
{
    return static_cast<StepEnvelope::State&>(rig.shared());
}

// The step is the floor of beats / 0.25, wrapped to 16. For 2.6 that is 10.4, so step 10. Rounding
// down also matters below zero: -0.1 gives -0.4, then -1, which wraps to 15, and -400.05 gives
// -1601, which is 15 as well.
struct SongCase
{
    double beats;
    unsigned step;
};

class StepEnvelopeSong : public ::testing::TestWithParam<SongCase>
{
};

TEST_P(StepEnvelopeSong, TheStepFollowsTheSongPosition)
{
    registerEnvelopeTypes();
    const SongCase c = GetParam();
    SourceRig<StepEnvelope> rig(rate);
    rig.context.transport.tempo = 120.0f;
    rig.context.transport.songPosition = c.beats;
    const std::vector<float> v = rig.block(32);
    EXPECT_FLOAT_EQ(v[0], rig.source->getLevel(c.step)) << c.beats;
    ASSERT_TRUE(rig.source->getLastStep().valid);
    // Many steps share a level, so the level alone could not tell them apart; the step index does.
    EXPECT_EQ(rig.source->getLastStep().value, c.step) << c.beats;
}

// A quarter beat per step by default: a bar per 16 steps; before the start the steps wrap.
INSTANTIATE_TEST_SUITE_P(Positions, StepEnvelopeSong,
                         ::testing::Values(SongCase{4.1, 0u}, SongCase{0.0, 0u}, SongCase{0.3, 1u},
                                           SongCase{1.0, 4u}, SongCase{2.6, 10u}, SongCase{3.9, 15u},
                                           SongCase{-0.1, 15u}, SongCase{-1.0, 12u}, SongCase{-400.05, 15u}));

TEST(StepEnvelopeLevels, ANewEnvelopeHoldsTheDefaultPatternAndZerosAfterIt)
{
    StepEnvelope steps(String("Steps"));
    constexpr float pattern[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0};
    for (unsigned i = 0; i < static_cast<unsigned>(StepEnvelope::maxSteps); ++i)
        EXPECT_EQ(steps.getLevel(i), i < 16 ? pattern[i] : 0.0f) << i;
}

// A block that stays inside one step can be reported as a single value, which only works if the
// renderer knows beforehand that no boundary falls into it.
TEST(StepEnvelopeRender, AStepLongerThanTheBlockIsOneConstantValue)
{
    registerEnvelopeTypes();
    SourceRig<StepEnvelope> rig(rate);
    rig.context.transport.songPosition = 0.0;
    EXPECT_EQ(rig.block(512).size(), 1u);
    // A block over a step boundary (0.25 beat = 6000 frames at 120 BPM) is written period by period.
    rig.context.transport.songPosition = 0.24;
    // 0.24 beats is frame 5760, so the step ends 240 frames into the block, between the values at
    // frames 224 and 256.
    const std::vector<float> v = rig.block(512);
    ASSERT_EQ(v.size(), 17u);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[16], 0.0f);
    // The element's own default matches what a fresh state plays.
    const float described = ParameterRegistry::instance().findFloat(StepEnvelope::freqId()).defaultValue;
    EXPECT_FLOAT_EQ(described, stateOf(rig).freq);
    EXPECT_FLOAT_EQ(described, 0.25f);
}

// At 2 steps per second a step is 24000 frames, or 30 blocks of 800, whatever the tempo. A new rig
// per tempo makes the position start from zero again.
TEST(StepEnvelopeRender, AFreeRateLastsTheSameAtAnyTempo)
{
    registerEnvelopeTypes();
    for (float tempo : {90.0f, 120.0f, 151.0f})
    {
        SourceRig<StepEnvelope> rig(rate);
        // Sync goes off before the rate is set, because that switch converts the stored rate; in
        // the opposite order the 2.0 would be taken as beats and changed.
        rig.source->setBoolParameter(ProcessingElement::syncToHostId(), false);
        rig.source->setFloatParameter(StepEnvelope::freqId(), 2.0f);
        rig.source->setIntParameter(StepEnvelope::triggerModeId(), Retrigger);
        rig.context.transport.tempo = tempo;
        EngineEvent note;
        note.type = 144;
        note.data1 = 60;
        rig.source->startVoice(rig.context, note, 0u);
        rig.series(30, 800); // 0.5 s
        // Position counts steps, so 0.5 s gives 1.0. The last step is written while rendering,
        // hence one more block before it is read as 1.
        EXPECT_NEAR(stateOf(rig).position, 1.0, 1e-9) << tempo;
        rig.series(1, 800);
        EXPECT_EQ(rig.source->getLastStep().value, 1u);
        // 29 blocks into step 1 it is still playing, 800 frames short of its end; the two blocks
        // after that cross into step 2.
        rig.series(28, 800);
        EXPECT_EQ(rig.source->getLastStep().value, 1u);
        rig.series(2, 800);
        EXPECT_EQ(rig.source->getLastStep().value, 2u);
    }
}

// Alternating levels are the hard case for a cubic curve, which tends to swing past its points;
// here it must keep to 0..1. Level 3 is set to 0.6 so that the pattern is not perfectly regular.
TEST(StepEnvelopeRender, TheSplinePassesThroughTheLevelsAndStaysInRange)
{
    registerEnvelopeTypes();
    SourceRig<StepEnvelope> rig(rate);
    rig.source->setIntParameter(StepEnvelope::interpolationModeId(), StepEnvelope::Spline);
    rig.source->setIntParameter(StepEnvelope::numStepsId(), 8);
    for (unsigned i = 0; i < 8; ++i)
        rig.source->setFloatParameter(StepEnvelope::levelId(i), (i % 2 == 0) ? 0.0f : 1.0f);
    rig.source->setFloatParameter(StepEnvelope::levelId(3), 0.6f);
    for (unsigned i = 0; i < 8; ++i)
    {
        // The four coefficients belong to a cubic over the step, with t from 0 to 1: at t = 0 only
        // c[0] is left, the step's own level, and at t = 1 the value is their sum. The remainder
        // joins step 7 back to step 0.
        const std::array<float, 4> c = rig.source->splineOf(i);
        const std::array<float, 4> d = rig.source->splineOf((i + 1) % 8);
        EXPECT_FLOAT_EQ(c[0], rig.source->getLevel(i));
        EXPECT_NEAR(c[0] + c[1] + c[2] + c[3], d[0], 1e-5f) << i; // the end of a step meets the next
    }
    std::vector<float> all;
    for (int b = 0; b < 40; ++b)
    {
        // 40 positions 0.05 beats apart reach 1.95 beats, and 8 steps of 0.25 beats make 2, so the
        // samples are spread over the whole pattern.
        rig.context.transport.songPosition = b * 0.05;
        const std::vector<float> v = rig.block(512);
        ASSERT_EQ(v.size(), 17u);
        all.insert(all.end(), v.begin(), v.end());
    }
    const auto [lo, hi] = std::minmax_element(all.begin(), all.end());
    std::printf("spline over alternating levels: %.4f .. %.4f\n", *lo, *hi);
    EXPECT_GE(*lo, 0.0f);
    EXPECT_LE(*hi, 1.0f);
    EXPECT_GT(*hi - *lo, 0.5f);
}

// The block lies inside step 0, where the level is a constant 1, yet it must not be reported as
// one value while the output is still gliding up from 0.
TEST(StepEnvelopeRender, SmoothingGlidesAndIsNeverConstant)
{
    registerEnvelopeTypes();
    SourceRig<StepEnvelope> rig(rate);
    rig.source->setFloatParameter(StepEnvelope::smoothId(), 0.01f);
    rig.context.transport.songPosition = 0.0;
    // The first value has already moved by one period, which is why the exponent uses k + 1: v[0]
    // is about 0.07 and v[14], after 480 frames, is two thirds.
    const std::vector<float> v = rig.block(512);
    ASSERT_EQ(v.size(), 17u);
    // Two thirds of the way to the level per smoothing time (480 frames).
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(v[static_cast<std::size_t>(k)], 1.0 - std::pow(1.0 / 3.0, (k + 1) * 32.0 / 480.0), 1e-4) << k;
    // Also covers the seventeenth value, which the loop above leaves out.
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

// Setting the parameter reaches the state that is already running and flags it as triggered. The
// next block then plays step 0, although the test does not move the song position of 0.3 back.
TEST(StepEnvelopeRender, AManualTriggerDetachesFromTheSongAndRestarts)
{
    registerEnvelopeTypes();
    SourceRig<StepEnvelope> rig(rate);
    rig.context.transport.songPosition = 0.3; // step 1
    rig.block(32);
    EXPECT_EQ(rig.source->getLastStep().value, 1u);
    rig.source->setFloatParameter(StepEnvelope::manualTriggerId(), 1.0f);
    EXPECT_TRUE(stateOf(rig).triggered);
    rig.block(32);
    EXPECT_EQ(rig.source->getLastStep().value, 0u);
    // The trigger is a momentary action, so it must not be written out with the settings.
    EXPECT_FALSE(ParameterRegistry::instance().findFloat(StepEnvelope::manualTriggerId()).isSaved());
}

TEST(StepEnvelopeParameters, SyncToHostConvertsTheRateBothWays)
{
    registerEnvelopeTypes();
    StepEnvelope e(String("S"));
    e.setBoolParameter(ProcessingElement::syncToHostId(), false);
    EXPECT_FLOAT_EQ(e.getFloatParameter(StepEnvelope::freqId()), 8.0f); // a quarter beat at 120 BPM
    e.setFloatParameter(StepEnvelope::freqId(), 2.0f);
    e.setBoolParameter(ProcessingElement::syncToHostId(), true);
    EXPECT_FLOAT_EQ(e.getFloatParameter(StepEnvelope::freqId()), 1.0f);
    e.setBoolParameter(ProcessingElement::syncToHostId(), true); // no change, no conversion
    EXPECT_FLOAT_EQ(e.getFloatParameter(StepEnvelope::freqId()), 1.0f);
    e.setBoolParameter(ProcessingElement::syncToHostId(), false);
    EXPECT_FLOAT_EQ(e.getFloatParameter(StepEnvelope::freqId()), 2.0f);
}

// Entering maps a level x to 2x - 1, so 0 becomes -1, and leaving undoes it. A repeated switch
// must leave -1 alone. Index 500 lies outside the steps: reading it gives 0 and writing it changes
// nothing.
TEST(StepEnvelopeParameters, BipolarMapsTheLevelsBothWays)
{
    registerEnvelopeTypes();
    StepEnvelope e(String("S"));
    e.setBoolParameter(StepEnvelope::bipolarId(), true);
    EXPECT_TRUE(e.isBipolar());
    EXPECT_FLOAT_EQ(e.getLevel(0), 1.0f);
    EXPECT_FLOAT_EQ(e.getLevel(1), -1.0f);
    e.setBoolParameter(StepEnvelope::bipolarId(), true);
    EXPECT_FLOAT_EQ(e.getLevel(1), -1.0f);
    e.setBoolParameter(StepEnvelope::bipolarId(), false);
    EXPECT_FLOAT_EQ(e.getLevel(1), 0.0f);
    EXPECT_FLOAT_EQ(e.getLevel(0), 1.0f);
    EXPECT_FLOAT_EQ(e.getLevel(500), 0.0f);
    e.setLevel(500, 3.0f); // ignored
    EXPECT_FLOAT_EQ(e.getFloatParameter(StepEnvelope::levelId(4)), 1.0f);
}

// The trigger mode decides whether the envelope runs per voice and which note events it asks for:
// Retrigger wants voice starts, while Legato stays shared and still wants voice ends.
TEST(StepEnvelopeParameters, TriggerModesDecideVoicesAndPositions)
{
    registerEnvelopeTypes();
    StepEnvelope e(String("S"));
    RenderContext context;
    EXPECT_FALSE(e.isPerVoice());
    EXPECT_FALSE(e.wantsVoiceStart(context));
    e.setIntParameter(StepEnvelope::triggerModeId(), Retrigger);
    EXPECT_TRUE(e.isPerVoice());
    EXPECT_TRUE(e.wantsVoiceStart(context));
    e.setIntParameter(StepEnvelope::triggerModeId(), Legato);
    EXPECT_FALSE(e.isPerVoice());
    EXPECT_TRUE(e.wantsVoiceEnd(context));
    // The order of this list is the expected mapping of generic positions 0 to 5. Position 6 has
    // no parameter behind it and must come back unchanged.
    const unsigned ids[] = {StepEnvelope::triggerModeId(), StepEnvelope::bipolarId(),
                            StepEnvelope::freqId(),        StepEnvelope::smoothId(),
                            StepEnvelope::interpolationModeId(), StepEnvelope::manualTriggerId()};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(e.toParameterId(Element::genericParameterId(i)), ids[i]);
    EXPECT_EQ(e.toParameterId(Element::genericParameterId(6)), Element::genericParameterId(6));
    std::unique_ptr<Element> made(ElementRegistry::instance().create(String("StepEnvelope")));
    EXPECT_NE(dynamic_cast<StepEnvelope*>(made.get()), nullptr);
}

// Builds an element from its XML the way a loader would: the root's name selects the type in the
// registry, then readXml fills it in. Text that does not parse, or an element of another type,
// gives null.
std::unique_ptr<StepEnvelope> readStep(const std::string& text)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return nullptr;
    tinyxml2::XMLElement* node = document.RootElement();
    std::unique_ptr<Element> element(ElementRegistry::instance().create(String(node->Name())));
    // Ownership stays with element until the type is confirmed, so an object of another type is
    // still freed on the early return. After release, typed is the sole pointer until the return
    // wraps it.
    auto* typed = dynamic_cast<StepEnvelope*>(element.get());
    if (typed == nullptr)
        return nullptr;
    element.release();
    XmlLoadContext context;
    typed->readXml(*node, context, 0);
    return std::unique_ptr<StepEnvelope>(typed);
}

// The levels are saved as one text with as many numbers as there are steps, here five: the default
// pattern with 0.75 at index 2. Separate Level0-style attributes must not appear next to it.
TEST(StepEnvelopeXml, TheLevelsTextComesBackAndABadTokenReadsAsZero)
{
    registerEnvelopeTypes();
    StepEnvelope e(String("S"));
    e.setIntParameter(StepEnvelope::numStepsId(), 5);
    e.setLevel(2, 0.75f);
    e.setIntParameter(StepEnvelope::interpolationModeId(), StepEnvelope::Spline);
    e.setFloatParameter(StepEnvelope::freqId(), 0.5f);
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext save;
    e.writeXml(*root, save);
    tinyxml2::XMLPrinter printer;
    // writeXml adds its element below root, so the first child is printed alone and becomes the
    // root that readStep expects.
    root->FirstChildElement()->Accept(&printer);
    const std::string text = printer.CStr();
    EXPECT_NE(text.find("Levels=\"1 0 0.75 0 1\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Level0"), std::string::npos) << text;
    auto back = readStep(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->getNumSteps(), 5);
    EXPECT_FLOAT_EQ(back->getLevel(2), 0.75f);
    EXPECT_EQ(back->getInterpolationMode(), StepEnvelope::Spline);
    EXPECT_FLOAT_EQ(back->getFloatParameter(StepEnvelope::freqId()), 0.5f);

    // Three tokens reach only levels 0 to 2, and the one that is no number counts as 0 without
    // failing the load. Level 4 keeps the 1 of the default pattern.
    auto bad = readStep("<StepEnvelope Name=\"S\" Levels=\"1 0.5 x\"/>");
    ASSERT_TRUE(bad);
    EXPECT_FLOAT_EQ(bad->getLevel(0), 1.0f);
    EXPECT_FLOAT_EQ(bad->getLevel(1), 0.5f);
    EXPECT_FLOAT_EQ(bad->getLevel(2), 0.0f);
    EXPECT_FLOAT_EQ(bad->getLevel(4), 1.0f); // beyond the tokens: kept
    auto empty = readStep("<StepEnvelope Name=\"S\" Levels=\"\"/>");
    ASSERT_TRUE(empty);
    EXPECT_FLOAT_EQ(empty->getLevel(0), 1.0f);
}

} // namespace
} // namespace zeq::test
