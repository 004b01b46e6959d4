/*
 * Follows the analog chorus and flanger from their control curves down to rendered audio.
 * settingsFor is first checked as a plain mapping from controls to settings, then the same numbers
 * are looked for in the ChorusFlangerModel that the element's shared state holds once a BenchRig
 * has been built on it. The remaining tests change controls on the live model, render through a
 * clone that has no model, repeat a render after a reset and read attributes from XML.
 */
#include "engine/effects/modulation/AnalogChorusFlanger.h"

#include "support/effectbench/EffectBench.h"
#include "utils/render/ScratchArena.h"

#include <tinyxml2.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zeq;
using namespace zeqtest;
using Model = ChorusFlangerModel;

namespace
{

// The cast is unchecked, so the element must be one whose shared state is a ChorusFlangerState.
// The reference points into state the element uses and must not outlive it.
ChorusFlangerState& stateOf(BasicProcessingElement& e)
{
    return static_cast<ChorusFlangerState&>(*e.getProcessingSharedState());
}

} // namespace

TEST(AnalogChorusFlanger, CornersOfTheControls)
{
    struct Row
    {
        // The mode and the next three values are the inputs; the last four floats are the settings
        // expected from them.
        ChorusFlanger::Mode mode;
        float speed, width, intensity;
        float feedback, rate, delay, depth;
    };
    // The last two rows go outside the control ranges. Flanger at 0/-1/-1 must give exactly what
    // 0.1/0/0 gives. Chorus at 20/9/9 repeats the feedback, rate and depth of 10/6/6, but its
    // delay still moves, from 11.0538 to 11.37746.
    const Row rows[] = {
        {ChorusFlanger::ChorusMode, 2, 4, 3, 0.222f, 3.0f, 9.834f, 0.7f},
        {ChorusFlanger::ChorusMode, 0.1f, 0, 0, 0.057f, 0.1f, 4.2747f, 0.0425f},
        {ChorusFlanger::ChorusMode, 10, 6, 6, 0.365f, 8.568f, 11.0538f, 0.851f},
        {ChorusFlanger::FlangerMode, 2, 4, 3, 0.725f, 2.0f, 6.65f, 0.3f},
        {ChorusFlanger::FlangerMode, 0.1f, 0, 0, 0.65f, 0.1f, 2.311f, 0.0385f},
        {ChorusFlanger::FlangerMode, 10, 6, 6, 0.9f, 10.0f, 7.85f, 0.431f},
        // Below the first point and above the last the curves hold; the delay keeps its range.
        {ChorusFlanger::FlangerMode, 0.0f, -1, -1, 0.65f, 0.1f, 2.311f, 0.0385f},
        {ChorusFlanger::ChorusMode, 20, 9, 9, 0.365f, 8.568f, 11.37746f, 0.851f},
    };
    for (const Row& r : rows)
    {
        const ChorusFlanger::Settings s = ChorusFlanger::settingsFor(r.mode, r.speed, r.width, r.intensity, 2.0f);
        const std::string at = std::to_string(r.mode) + " at " + std::to_string(r.speed) + "/" + std::to_string(r.width);
        EXPECT_NEAR(s.feedback, r.feedback, 1e-4) << at;
        EXPECT_NEAR(s.rate, r.rate, 1e-4) << at;
        EXPECT_NEAR(s.delay, r.delay, 1e-3) << at;
        EXPECT_NEAR(s.depth, r.depth, 1e-4) << at;
        EXPECT_NEAR(s.wetEnhancer, 0.8f, 1e-6) << at;
    }
    // The enhancement control scales by 0.4: 2 gave 0.8 in the loop, and 10 gives 4. An input of
    // 50 is held at the result for 10 instead of reaching 20.
    EXPECT_EQ(ChorusFlanger::settingsFor(ChorusFlanger::ChorusMode, 2, 4, 3, 10).wetEnhancer, 4.0f);
    EXPECT_EQ(ChorusFlanger::settingsFor(ChorusFlanger::ChorusMode, 2, 4, 3, 0).wetEnhancer, 0.0f);
    EXPECT_EQ(ChorusFlanger::settingsFor(ChorusFlanger::ChorusMode, 2, 4, 3, 50).wetEnhancer, 4.0f);
}

TEST(AnalogChorusFlanger, PreparedModelCarriesTheModeSettings)
{
    struct Row
    {
        // Two keys lead to each effect. An element made as Chorus2 or Flanger2 must report the
        // same type name, and carry the same settings, as one made under the first key.
        const char* key;
        const char* typeName;
        float dry, wet, lowPass, highPass, wetEnhancer, feedback, delay;
    };
    const Row rows[] = {
        {"AnalogChorus", "AnalogChorus", 0.924f, 2.143f, 50000, 2000, 0.8f, 0.222f, 9.834f},
        {"Chorus2", "AnalogChorus", 0.924f, 2.143f, 50000, 2000, 0.8f, 0.222f, 9.834f},
        {"AnalogFlanger", "AnalogFlanger", 1.069f, 1.5777f, 16858, 13701, 0.8f, 0.725f, 6.65f},
        {"Flanger2", "AnalogFlanger", 1.069f, 1.5777f, 16858, 13701, 0.8f, 0.725f, 6.65f},
    };
    for (const Row& r : rows)
    {
        std::unique_ptr<BasicProcessingElement> e = createEffect(r.key);
        ASSERT_NE(e, nullptr) << r.key;
        EXPECT_EQ(std::string(e->getTypeName().c_str()), r.typeName);
        // The rig is built before the model is fetched, so the values read below are those of an
        // element prepared at 48 kHz with two channels.
        BenchRig rig(*e, 48000.0f, 2, 256);
        const Model* m = stateOf(*e).model.get();
        ASSERT_NE(m, nullptr) << r.key;
        EXPECT_FLOAT_EQ(m->getFloatParameter(Model::DryGain), r.dry);
        EXPECT_FLOAT_EQ(m->getFloatParameter(Model::WetGain1), r.wet);
        EXPECT_FLOAT_EQ(m->getFloatParameter(Model::LowPassCutoff), r.lowPass);
        EXPECT_FLOAT_EQ(m->getFloatParameter(Model::HighPassCutoff), r.highPass);
        EXPECT_NEAR(m->getFloatParameter(Model::TransEnhancerWet), r.wetEnhancer, 1e-6);
        EXPECT_NEAR(m->getFloatParameter(Model::FeedbackGain), r.feedback, 1e-4);
        EXPECT_NEAR(m->getFloatParameter(Model::DelayTime1), r.delay, 1e-3);
        // The parameter keeps the 100 it was given while the kernel runs with 10000, so the stored
        // value and the working value have to be checked separately.
        EXPECT_EQ(m->getFloatParameter(Model::TransienceSpeed), 100.0f);
        EXPECT_EQ(m->getKernel().transienceSpeed, 10000.0f);
        EXPECT_TRUE(m->getBoolParameter(Model::PitchShift));
        EXPECT_TRUE(m->getBoolParameter(Model::PreMono));
        // The tail is counted in frames: 480 is 10 ms at the rig's 48 kHz.
        EXPECT_EQ(e->getTailLength(), 480);
    }
    // The factory answers null for a key that is not its own, which keeps the plain chorus from
    // being built as the analog one.
    EXPECT_EQ(ChorusFlanger::create(String("Chorus")), nullptr);
}

TEST(AnalogChorusFlanger, SettersReachTheModel)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("AnalogChorus");
    BenchRig rig(*e, 44100.0f, 2, 256);
    // This reference is held across every setter call below, so the test also relies on setters
    // updating the model in place. A setter that replaced the model would leave it dangling.
    const Model& m = *stateOf(*e).model;
    // Speed 10, width 6 and intensity 6 are the third row of the corner table. The results are
    // compared only after all three are set, because the expected numbers belong to the
    // combination.
    e->setFloatParameter(ChorusFlanger::speedId(), 10.0f);
    e->setFloatParameter(ChorusFlanger::widthId(), 6.0f);
    e->setFloatParameter(ChorusFlanger::intensityId(), 6.0f);
    EXPECT_NEAR(m.getFloatParameter(Model::FeedbackGain), 0.365f, 1e-5);
    EXPECT_NEAR(m.getFloatParameter(Model::DelayModRate1), 8.568f, 1e-5);
    EXPECT_NEAR(m.getFloatParameter(Model::DelayTime1), 11.0538f, 1e-3);
    EXPECT_NEAR(m.getFloatParameter(Model::DelayModDepth1), 0.851f, 1e-4);
    const float delay = m.getFloatParameter(Model::DelayTime1);
    // The enhancement must reach the model as a single change. One more callback and an identical
    // delay show that the other settings did not trigger any further callbacks.
    const std::uint32_t calls = m.getCallbackCount();
    e->setFloatParameter(ChorusFlanger::transientEnhancementId(), 10.0f);
    EXPECT_EQ(m.getFloatParameter(Model::TransEnhancerWet), 4.0f);
    EXPECT_EQ(m.getFloatParameter(Model::DelayTime1), delay);
    EXPECT_EQ(m.getCallbackCount(), calls + 1);
    e->setFloatParameter(ChorusFlanger::transientEnhancementId(), 0.0f);
    EXPECT_EQ(m.getFloatParameter(Model::TransEnhancerWet), 0.0f);
}

TEST(AnalogChorusFlanger, ACloneRendersWithoutAModelAndPassesAudio)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("AnalogFlanger");
    // Speed and width are moved off their defaults of 2 and 4 before the clone is made, so finding
    // 7 and 1 in it proves that the values were copied.
    applyValues(*e, {{"Speed", 7}, {"Width", 1}});
    BenchRig rig(*e, 48000.0f, 2, 256);
    ScratchArena arena(1 << 20);
    auto* clone = dynamic_cast<ChorusFlangerState*>(e->createState(arena));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->model, nullptr);
    EXPECT_EQ(clone->speed, 7.0f);
    EXPECT_EQ(clone->width, 1.0f);
    // Even a direct prepare must not give the clone a model; without one, its render has to return
    // the input bit for bit.
    clone->prepare(48000.0f, 256);
    EXPECT_EQ(clone->model, nullptr);
    rig.useState(clone);
    const Channels in = benchNoise(2, 700, 3);
    EXPECT_EQ(rig.render(in, {}), in);
    rig.useState(nullptr);
    // The element's own state sounds.
    EXPECT_NE(rig.render(in, {}), in);
    // The clone is destroyed after useState(nullptr) has taken it out of the rig, and while the
    // arena holding its memory still exists. Destroying it earlier would leave the rig with a
    // pointer to a dead state.
    ElementState::destroyInArena(clone);
}

TEST(AnalogChorusFlanger, ResetStartsTheModelOverWithItsValues)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("AnalogChorus");
    BenchRig rig(*e, 44100.0f, 1, 128);
    const Channels in = benchNoise(1, 2000, 11);
    const Channels first = rig.render(in, {});
    // The comparison is exact, so anything the first render left behind, such as delayed samples
    // or a moved modulation phase, would make the second one differ.
    e->reset();
    EXPECT_EQ(rig.render(in, {}), first);
}

TEST(AnalogChorusFlanger, LegacyAttributesOnlyForLegacyXml)
{
    const struct
    {
        // Version -1 marks legacy XML here: the old attribute is read and speed becomes 5. At 0
        // and 1 it is ignored and the default 2 stays.
        int version;
        double speed;
    } rows[] = {{-1, 5.0}, {0, 2.0}, {1, 2.0}};
    for (const auto& r : rows)
    {
        tinyxml2::XMLDocument document;
        // The width is deliberately not a number. It has to leave the default 4 in place even for
        // version -1, where the attribute beside it is accepted.
        ASSERT_EQ(document.Parse(R"(<AnalogChorus ChorusFlangerSpeed="5" ChorusFlangerWidth="oops"/>)"),
                  tinyxml2::XML_SUCCESS);
        std::unique_ptr<BasicProcessingElement> e = createEffect("AnalogChorus");
        e->readAttributes(*document.FirstChildElement(), r.version);
        EXPECT_EQ(readValue(*e, "Speed"), r.speed) << r.version;
        EXPECT_EQ(readValue(*e, "Width"), 4.0) << r.version;
    }
}
