/*
 * Checks an effect that runs its insert chain in place on an input bus and adds the result, scaled
 * by gain and pan, to a separate output bus. The rendering tests fill both buses with known
 * levels, render 16 frames and compare the output with a value worked out by hand. Others watch a
 * monitor that is fed with the returned signal alone. The XML tests write the element to text or
 * read it from text, covering empty, unknown and failing inserts as well as an older layout.
 */
#include "ContainerTestSupport.h"

#include "engine/containers/AuxEffect.h"
#include "engine/elements/ElementRegistry.h"
#include "engine/processing/MonitoringHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zeq;
using namespace zeq::test;

namespace
{

// Short enough to compare every frame, yet long enough to see a gain glide within one block.
constexpr unsigned frames = 16;

// An aux over a stereo input (processed in place) and a stereo output it adds into.
struct AuxRig
{
    AuxRig() : in(2, frames), out(2, frames), aux(String("Aux"))
    {
        registerTestEffects();
        // Preparation comes before the first render and uses the same block length as the buses.
        aux.prepareTree(48000.0f, frames);
        aux.setBus(0, &in.bus);
        aux.setBus(1, &out.bus);
    }

    void render()
    {
        // The input is filled anew for each render because the chain overwrites it. The output is
        // left as the test set it, so that adding can be told from replacing.
        in.fill(0.5f);
        in.sound(frames);
        out.sound(frames);
        aux.render(context, frames);
        context.endBlock(frames);
    }

    // Members are destroyed in reverse order, so the aux goes first, while the buses and the
    // context it was used with still exist.
    RenderContext context;
    TestBus in;
    TestBus out;
    AuxEffect aux;
};

} // namespace

TEST(AuxEffect, Registration)
{
    auto info = ElementRegistry::instance().findTypeInfo(String("AuxEffect"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->category, CategoryOther);
    EXPECT_EQ(info->subCategory, 11);
    std::unique_ptr<Element> created(ElementRegistry::instance().create(String("AuxEffect")));
    ASSERT_NE(dynamic_cast<AuxEffect*>(created.get()), nullptr);
    EXPECT_TRUE(created->getName().isEmpty());
}

TEST(AuxEffect, Defaults)
{
    AuxEffect aux(String("Aux3"));
    EXPECT_FLOAT_EQ(aux.getFloatParameter(AuxEffect::gainId()), 1.0f);
    EXPECT_FLOAT_EQ(aux.getFloatParameter(AuxEffect::panId()), 0.0f);
    EXPECT_TRUE(aux.getBoolParameter(AuxEffect::preInsertId()));
    // The display name starts out as the element's name.
    EXPECT_EQ(aux.getStringParameter(AuxEffect::displayNameId()), "Aux3");
    EXPECT_TRUE(aux.isPreInsert());
    EXPECT_FALSE(aux.isChainMode());
    EXPECT_EQ(aux.getTailLength(), -1);

    // Hosts and editors see 0 dB at 0.8 of the travel, and typed values are not range-checked.
    const auto& gain = aux.getFloatParameterInfo(AuxEffect::gainId())->getDescription();
    float value = 0.8f;
    // The value is converted in place, from a position between 0 and 1 to a gain.
    gain.mapNormalized(&aux, value);
    EXPECT_NEAR(value, 1.0f, 1e-5f);
    EXPECT_EQ(gain.displayName, "Return Gain");
    EXPECT_FALSE(gain.hasFlag(RangeChecked));
    EXPECT_EQ(gain.modulationResolution, 1);
}

TEST(AuxEffect, GenericParametersInBothLayouts)
{
    AuxEffect aux(String("Aux"));
    const unsigned normal[] = {Element::bypassId(), AuxEffect::gainId(), AuxEffect::panId(), AuxEffect::preInsertId()};
    // Chain mode puts the display name first and moves the other three down by one, so the
    // pre-insert switch loses its place.
    const unsigned chain[] = {AuxEffect::displayNameId(), Element::bypassId(), AuxEffect::gainId(), AuxEffect::panId()};
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(aux.toParameterId(Element::genericParameterId(k)), normal[k]) << k;
    aux.setChainMode(true);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(aux.toParameterId(Element::genericParameterId(k)), chain[k]) << k;
    // Only four generic places are mapped. One beyond them, or an id that is already a real one,
    // comes back unchanged.
    EXPECT_EQ(aux.toParameterId(Element::genericParameterId(4)), Element::genericParameterId(4));
    EXPECT_EQ(aux.toParameterId(AuxEffect::gainId()), AuxEffect::gainId());
}

TEST(AuxEffect, ReturnsOnlyProcessedSignal)
{
    AuxRig rig;
    rig.aux.setFloatParameter(AuxEffect::gainId(), 0.5f);
    rig.out.fill(0.125f);

    // Without inserts the block is skipped.
    rig.render();
    // The untouched 0.125 shows that the dry input of 0.5 is not passed on.
    EXPECT_FLOAT_EQ(rig.out.data[0][0], 0.125f);

    // Only bypassed effects: nothing returns.
    auto* effect = new GainFx(0.5f);
    rig.aux.addInsert(effect);
    // The list is no longer empty here, but no effect in it is active, and that too must return
    // nothing.
    effect->setBoolParameter(Element::bypassId(), true);
    rig.render();
    EXPECT_FLOAT_EQ(rig.out.data[0][0], 0.125f);

    // An active effect: the processed input, times the return gain, is added.
    effect->setBoolParameter(Element::bypassId(), false);
    rig.out.fill(0.125f);
    rig.render();
    // 0.5 of input times 0.5 in the effect times 0.5 of return gain is 0.125, on top of the 0.125
    // already there: 0.25.
    for (int c = 0; c < 2; ++c)
        for (unsigned i = 0; i < frames; ++i)
            ASSERT_FLOAT_EQ(rig.out.data[c][i], 0.125f + 0.5f * 0.5f * 0.5f);
    // Half of 0.5: the effect changed the input bus, while the return gain is applied only on the
    // way to the output.
    EXPECT_FLOAT_EQ(rig.in.data[0][0], 0.25f); // processed in place
}

TEST(AuxEffect, PanPlacesTheReturn)
{
    AuxRig rig;
    rig.aux.addInsert(new GainFx(1.0f));
    rig.aux.setFloatParameter(AuxEffect::panId(), 1.0f);
    // Rendered without the rig's helper, which would mark the output as sounding; here the aux
    // adds into a bus that was silent.
    rig.out.silence(frames);
    rig.in.fill(0.5f);
    rig.in.sound(frames);
    rig.aux.render(rig.context, frames);
    EXPECT_FLOAT_EQ(rig.out.data[0][3], 0.0f);
    // At full right the right channel keeps its level of 0.5 and the left gets nothing.
    EXPECT_FLOAT_EQ(rig.out.data[1][3], 0.5f);
}

// A host change glides, and the aux follows it frame by frame.
TEST(AuxEffect, GainGlidesPerFrame)
{
    AuxRig rig;
    rig.aux.addInsert(new GainFx(1.0f));
    rig.out.fill(0.0f);
    // One block at full gain first, so the glide has a settled value to start from.
    rig.render();
    rig.aux.changeFloatParameter(AuxEffect::gainId(), 0.0f, true);
    rig.out.fill(0.0f);
    rig.render();
    const auto& left = rig.out.data[0];
    // The fall has to happen within the block. A jump would make all frames equal, and a change
    // that waited for the next block would leave the last frame at 0.5.
    EXPECT_GT(left[0], left[frames - 1]);
    for (unsigned i = 1; i < frames; ++i)
        EXPECT_LE(left[i], left[i - 1]) << i;
    EXPECT_LT(left[frames - 1], 0.5f);
    EXPECT_GT(left[0], 0.0f);
}

// Observed through the output monitor, which the aux feeds only when it renders.
TEST(AuxEffect, ChainModeRendersAnEmptyList)
{
    AuxRig rig;
    auto monitor = rig.aux.getOutputMonitor();
    // The monitor is acquired before the first render, so its write position counts from the first
    // block on.
    monitor->acquireBus(0);
    rig.aux.addInsert(new GainFx(1.0f));
    rig.render();
    const std::int32_t sounding = monitor->getWritePosition(0);
    EXPECT_EQ(sounding, static_cast<std::int32_t>(frames));
    rig.aux.removeAllInserts();
    rig.render();
    // Still 16: an empty list outside chain mode feeds nothing, not even zeros.
    EXPECT_EQ(monitor->getWritePosition(0), sounding); // skipped
    rig.aux.setChainMode(true);
    rig.render();
    // In chain mode the same empty list is rendered, and the position moves on to 32.
    EXPECT_EQ(monitor->getWritePosition(0), sounding + static_cast<std::int32_t>(frames)); // a silent block
    monitor->releaseBus(0);
}

// The monitor sees what the aux added, not the rest of the output bus.
TEST(AuxEffect, OutputMonitorSeesOnlyTheReturn)
{
    AuxRig rig;
    rig.aux.addInsert(new GainFx(0.2f));
    auto monitor = rig.aux.getOutputMonitor();
    monitor->acquireBus(0);
    // The output is set back to 0.9 each time, so the returns do not pile up on the bus.
    for (int b = 0; b < 4; ++b)
    {
        rig.out.fill(0.9f);
        rig.render();
    }
    float peaks[2] = {};
    monitor->readPeak(peaks, 0);
    // 0.5 times 0.2 is 0.1. Had the monitor read the whole bus, the peak would be 1.0.
    EXPECT_NEAR(peaks[0], 0.1f, 1e-6f);
    EXPECT_NEAR(peaks[1], 0.1f, 1e-6f);
    EXPECT_FALSE(monitor->isSilent(0));
    monitor->releaseBus(0);
}

// A mono return bus under a stereo input: the monitor's second ring reads zeros.
TEST(AuxEffect, MonitorOfANarrowerReturnBus)
{
    AuxRig rig;
    TestBus mono(1, frames);
    // Replaces the stereo output of the rig, so the return has one channel to go to while the
    // input keeps two.
    rig.aux.setBus(1, &mono.bus);
    rig.aux.addInsert(new GainFx(1.0f));
    auto monitor = rig.aux.getOutputMonitor();
    monitor->acquireBus(0);
    mono.silence(frames);
    rig.render();
    float peaks[2] = {};
    monitor->readPeak(peaks, 0);
    // Both input channels are added into the one output, each scaled by 0.7071 at centre pan: 0.5
    // * 0.7071 * 2 is about 0.707.
    EXPECT_NEAR(peaks[0], 0.5f * 0.70710677f * 2.0f, 1e-5f);
    EXPECT_EQ(peaks[1], 0.0f);
    monitor->releaseBus(0);
}

TEST(AuxEffect, HeldInsertLockSkipsTheChain)
{
    AuxRig rig;
    auto* effect = new GainFx(0.5f);
    rig.aux.addInsert(effect);
    rig.out.fill(0.0f);

    HeldLock editor(rig.aux.getInsertLock());
    // This returns while the lock is still held, so rendering must not wait for it: an edit of the
    // inserts may cost a block of the return, but never stalls the audio.
    rig.render();
    EXPECT_EQ(effect->processCalls, 0);
    EXPECT_FLOAT_EQ(rig.out.data[0][0], 0.0f);
    // The input keeps its 0.5, as the chain did not run even in part.
    EXPECT_FLOAT_EQ(rig.in.data[0][0], 0.5f);
    editor.release();

    rig.render();
    EXPECT_EQ(effect->processCalls, 1);
    EXPECT_FLOAT_EQ(rig.out.data[0][0], 0.25f);
}

// ----- XML ---------------------------------------------------------------------------------------------

TEST(AuxEffectXml, RoundTrip)
{
    registerTestEffects();
    AuxEffect aux(String("Aux1"));
    aux.setFloatParameter(AuxEffect::gainId(), 0.5f);
    aux.setFloatParameter(AuxEffect::panId(), -0.25f);
    aux.setBoolParameter(AuxEffect::preInsertId(), false);
    aux.setStringParameter(AuxEffect::displayNameId(), String("Send A"));
    auto* g = new GainFx(0.75f);
    g->setName(String("G"));
    aux.addInsert(g);
    // An empty slot between two effects, to see what becomes of it in the text.
    aux.addInsert(static_cast<ProcessingElement*>(nullptr));
    aux.addInsert(new DelayFx(3.0f));

    tinyxml2::XMLDocument document;
    const std::string text = writeElement(aux, document);
    // The node belongs to the document, which therefore has to live as long as the node is used.
    tinyxml2::XMLElement* node = document.RootElement()->FirstChildElement("AuxEffect");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->Attribute("Gain"), "0.5");
    EXPECT_STREQ(node->Attribute("Pan"), "-0.25");
    EXPECT_STREQ(node->Attribute("PreInsert"), "0");
    EXPECT_STREQ(node->Attribute("DisplayName"), "Send A");
    EXPECT_EQ(node->Attribute("AuxEffectVersion"), nullptr);
    tinyxml2::XMLElement* inserts = node->FirstChildElement("Inserts");
    ASSERT_NE(inserts, nullptr);
    int count = 0;
    for (auto* c = inserts->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
        ++count;
    EXPECT_EQ(count, 2); // the empty slot is not kept

    // Created without a name, so the name found after reading can only come from the text.
    AuxEffect back(String(""));
    ASSERT_TRUE(readElement(back, text));
    EXPECT_EQ(back.getName(), "Aux1");
    EXPECT_FLOAT_EQ(back.getFloatParameter(AuxEffect::gainId()), 0.5f);
    EXPECT_FLOAT_EQ(back.getFloatParameter(AuxEffect::panId()), -0.25f);
    EXPECT_FALSE(back.isPreInsert());
    EXPECT_EQ(back.getDisplayName(), "Send A");
    // The effects close up on reading: the delay was third in the list and is now second.
    ASSERT_EQ(back.getInsertEffects().size(), 2u);
    auto* g2 = dynamic_cast<GainFx*>(back.getInsertEffects()[0]);
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(g2->getName(), "G");
    EXPECT_FLOAT_EQ(g2->amount(), 0.75f);
    auto* d2 = dynamic_cast<DelayFx*>(back.getInsertEffects()[1]);
    ASSERT_NE(d2, nullptr);
    EXPECT_FLOAT_EQ(d2->amount(), 3.0f);
}

TEST(AuxEffectXml, EmptyAuxWritesNoInserts)
{
    AuxEffect aux(String("Aux"));
    tinyxml2::XMLDocument document;
    writeElement(aux, document);
    // The element for the list is left out altogether and not written empty.
    EXPECT_EQ(document.RootElement()->FirstChildElement("AuxEffect")->FirstChildElement("Inserts"), nullptr);
}

TEST(AuxEffectXml, ReadingReplacesTheInserts)
{
    registerTestEffects();
    AuxEffect aux(String("Aux"));
    aux.addInsert(new GainFx());
    // Empty and unknown entries are passed over without failing the read; only the known effect
    // takes a slot.
    ASSERT_TRUE(readElement(aux, R"(<AuxEffect Name="Aux"><Inserts><EmptyInsert/><NoSuchEffect/>)"
                                 R"(<TestOffset Name="O" Amount="0.5"/></Inserts></AuxEffect>)"));
    ASSERT_EQ(aux.getInsertEffects().size(), 1u);
    EXPECT_EQ(aux.getInsertEffects()[0]->getName(), "O");
    // The effect added beforehand must be gone from the children as well as from the insert list.
    EXPECT_EQ(effectChildren(aux), 1u);
    EXPECT_EQ(aux.findElement(String("InsertFX0")), nullptr);
}

TEST(AuxEffectXml, AFailingInsertFailsTheReadAndTheOthersStay)
{
    registerTestEffects();
    AuxEffect aux(String("Aux"));
    // The failing effect stands between two good ones, so finding B afterwards proves that reading
    // went on past the failure, even though the whole read returns false.
    EXPECT_FALSE(readElement(aux, R"(<AuxEffect Name="Aux"><Inserts><TestGain Name="A"/><TestFailing Name="F"/>)"
                                  R"(<TestGain Name="B"/></Inserts></AuxEffect>)"));
    ASSERT_EQ(aux.getInsertEffects().size(), 2u);
    EXPECT_EQ(aux.getInsertEffects()[0]->getName(), "A");
    EXPECT_EQ(aux.getInsertEffects()[1]->getName(), "B");
    // The failed effect is not kept as a child either.
    EXPECT_EQ(aux.findElement(String("F")), nullptr);
}

TEST(AuxEffectXml, LegacyForm)
{
    registerTestEffects();
    struct Case
    {
        const char* name;
        const char* shown;
    };
    // A name made of "Aux" and a number is shown counting from one: "Aux12" gives "Aux 13".
    // Without a number, or with other text in front, it is shown as it stands.
    const Case cases[] = {{"Aux0", "Aux 1"}, {"Aux12", "Aux 13"}, {"MyAux", "MyAux"}, {"Aux", "Aux"}};
    for (const Case& c : cases)
    {
        AuxEffect aux(String(""));
        const std::string text = std::string(R"(<AuxEffect Name=")") + c.name +
                                 R"(" Volume="0.25"><TestGain Name="G" Amount="0.5"/><Unknown/>)"
                                 R"(<TestOffset Name="O"/></AuxEffect>)";
        // In this form the effects sit directly under the element instead of in a list, and the
        // gain is called Volume.
        ASSERT_TRUE(readElement(aux, text, -1)) << c.name;
        EXPECT_EQ(aux.getDisplayName(), c.shown);
        EXPECT_FLOAT_EQ(aux.getFloatParameter(AuxEffect::gainId()), 0.25f);
        // Two of the three children: the unknown one is skipped and the order of the rest is kept.
        ASSERT_EQ(aux.getInsertEffects().size(), 2u);
        EXPECT_EQ(aux.getInsertEffects()[0]->getName(), "G");
        EXPECT_FLOAT_EQ(static_cast<GainFx*>(aux.getInsertEffects()[0])->amount(), 0.5f);
        EXPECT_EQ(aux.getInsertEffects()[1]->getName(), "O");
    }
}
