// The envelopes as element XML: round trips through the registry, the steps list with its loop
// and release, the older text form of the steps, and the files that name what is not there.

#include "engine/envelopes/AHD.h"
#include "engine/envelopes/AnalogADSR.h"
#include "engine/envelopes/DAHDSR.h"
#include "engine/envelopes/EnvelopeTypes.h"
#include "engine/envelopes/MultiEnvelope.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/modulation/ModulationSupport.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <memory>
#include <string>

namespace zeq::test
{
namespace
{

// Saves envelopes to XML text and reads them back, or reads hand-written text, and checks the
// settings that arrive. write() puts the element under a ZEQ4 root; read() takes the first child
// of the root, creates an element from the registry by the node's name and lets it load itself, so
// a round trip also checks that the written name is a registered key. The version passed to read()
// is 0 unless a test gives -1, as the tests of the older steps text do. A null result means that
// the text did not parse, had no child or named another type.
std::string write(Element& element)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext context;
    element.writeXml(*root, context);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

template <typename T> std::unique_ptr<T> read(const std::string& text, int version = 0)
{
    registerEnvelopeTypes();
    tinyxml2::XMLDocument document;
    if (document.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return nullptr;
    tinyxml2::XMLElement* node = document.RootElement()->FirstChildElement();
    if (node == nullptr)
        return nullptr;
    // Ownership stays with element until the cast has succeeded, so an object of the wrong type is
    // freed on the early return. A null from the registry also casts to null and ends the same
    // way.
    std::unique_ptr<Element> element(ElementRegistry::instance().create(String(node->Name())));
    auto* typed = dynamic_cast<T*>(element.get());
    if (typed == nullptr)
        return nullptr;
    element.release();
    XmlLoadContext context;
    typed->readXml(*node, context, version);
    return std::unique_ptr<T>(typed);
}

TEST(EnvelopeXml, AMultiEnvelopeComesBackWithItsPointsLoopAndRelease)
{
    registerEnvelopeTypes();
    MultiEnvelope e(String("Env"));
    e.clearPoints();
    e.addPoint(0.0f, 0.0f, 0.0f);
    e.addPoint(0.125f, 1.0f, -0.5f);
    e.addPoint(0.5f, 0.25f, 0.75f);
    e.addPoint(1.5f, 0.0f, 0.0f);
    e.setLoopStart(1);
    e.setLoopEnd(2);
    e.setReleaseStep(3, true);
    e.setFloatParameter(MultiPointEnvelope::speedId(), 2.5f);
    e.setIntParameter(MultiPointEnvelope::retriggerId(), 2);
    const std::string text = write(e);
    EXPECT_NE(text.find("<Steps>"), std::string::npos) << text;
    auto back = read<MultiEnvelope>(text);
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(back->getPointCount(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(back->getPoint(i).time, e.getPoint(i).time);
        EXPECT_FLOAT_EQ(back->getPoint(i).level, e.getPoint(i).level);
        EXPECT_FLOAT_EQ(back->getPoint(i).curve, e.getPoint(i).curve);
    }
    EXPECT_EQ(back->getLoopStart().value, 1u);
    EXPECT_EQ(back->getLoopEnd().value, 2u);
    EXPECT_EQ(back->getReleaseStep().value, 3u);
    EXPECT_FLOAT_EQ(back->getFloatParameter(MultiPointEnvelope::speedId()), 2.5f);
    EXPECT_EQ(back->getTriggerMode(), 2);
    // Writing the loaded envelope again must give the same text, which also covers attributes that
    // are not compared one by one above.
    EXPECT_EQ(write(*back), text);
}

// A missing attribute stands for "off": the loop and release indices are left out of the text, and
// reading it back gives an envelope that does not loop. The 3 points are those that a new
// MultiEnvelope starts with.
TEST(EnvelopeXml, WithoutALoopNoLoopIndicesAreWritten)
{
    registerEnvelopeTypes();
    MultiEnvelope e(String("Env"));
    e.disableLoop();
    const std::string text = write(e);
    EXPECT_EQ(text.find("LoopStart"), std::string::npos) << text;
    EXPECT_EQ(text.find("LoopEnd"), std::string::npos);
    EXPECT_EQ(text.find("ReleaseStep"), std::string::npos);
    auto back = read<MultiEnvelope>(text);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->isLooping());
    EXPECT_EQ(back->getPointCount(), 3u);
}

// One file with a ReleaseStep attribute and what should come of it. The step is compared only when
// valid is true, so its value in the other rows has no effect.
struct ReleaseCase
{
    const char* steps;
    const char* release;
    bool valid;
    std::uint32_t step;
};

class EnvelopeXmlRelease : public ::testing::TestWithParam<ReleaseCase>
{
};

TEST_P(EnvelopeXmlRelease, AReleaseStepIsHeldToThePoints)
{
    const ReleaseCase c = GetParam();
    // The index is an attribute of the envelope, but its limit depends on the steps inside it: 99
    // with five steps becomes 4, the last one, while 1 with three steps stays 1.
    const std::string text = std::string("<ZEQ4><MultiEnvelope Name=\"E\" ReleaseStep=\"") + c.release + "\">" + c.steps +
                             "</MultiEnvelope></ZEQ4>";
    auto e = read<MultiEnvelope>(text);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getReleaseStep().valid, c.valid);
    if (c.valid)
        EXPECT_EQ(e->getReleaseStep().value, c.step);
}

// A negative index gives no release step, and neither does an index of 0 when the list has no
// steps, as there is no point for it to refer to.
INSTANTIATE_TEST_SUITE_P(
    Files, EnvelopeXmlRelease,
    ::testing::Values(ReleaseCase{"<Steps><Step Time=\"0\"/><Step/><Step/><Step/><Step/></Steps>", "99", true, 4u},
                      ReleaseCase{"<Steps><Step Time=\"0\"/><Step/><Step/></Steps>", "1", true, 1u},
                      ReleaseCase{"<Steps><Step Time=\"0\"/></Steps>", "-1", false, 0u},
                      ReleaseCase{"", "3", false, 0u}, ReleaseCase{"<Steps/>", "0", false, 0u}));

TEST(EnvelopeXml, MissingStepValuesCarryOverFromThePreviousStep)
{
    // The second step is named X and still counts, so it is the position in the list that matters
    // and not the node's name. It gives only a level of 0.1; the time 0.5 and the curve 0.25 come
    // from the step before.
    auto e = read<MultiEnvelope>("<ZEQ4><MultiEnvelope Name=\"E\"><Steps><Step Time=\"0.5\" DestLevel=\"0.75\" "
                                 "Curve=\"0.25\"/><X DestLevel=\"0.1\"/></Steps></MultiEnvelope></ZEQ4>");
    ASSERT_TRUE(e);
    ASSERT_EQ(e->getPointCount(), 2u);
    EXPECT_FLOAT_EQ(e->getPoint(1).time, 0.5f);
    EXPECT_FLOAT_EQ(e->getPoint(1).level, 0.1f);
    EXPECT_FLOAT_EQ(e->getPoint(1).curve, 0.25f);
    EXPECT_FALSE(e->isLooping());
}

TEST(EnvelopeXml, TheLegacyTextGivesItsStepsAndAmpEnvelopeLevels)
{
    // In the older text t, v and c introduce the time, level and curve of a step, and a semicolon
    // completes it.
    auto plain = read<MultiEnvelope>(
        "<ZEQ4><MultiEnvelope Name=\"E\" Steps=\"t0.1v1c0;t0.5v0.5c0;\"/></ZEQ4>", -1);
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->getPointCount(), 2u);
    EXPECT_FLOAT_EQ(plain->getPoint(0).time, 0.1f);
    EXPECT_FLOAT_EQ(plain->getPoint(0).level, 1.0f);
    EXPECT_FLOAT_EQ(plain->getPoint(1).time, 0.5f);
    EXPECT_FLOAT_EQ(plain->getPoint(1).level, 0.5f);
    EXPECT_FALSE(plain->isLooping());
    // The file does not mention this flag; reading with version -1 turns it on.
    EXPECT_TRUE(plain->getLegacyReleaseTrigger());

    auto amp = read<MultiEnvelope>("<ZEQ4><MultiEnvelope Name=\"Amp. Env\" Version=\"0\" DecayIndex=\"1\" "
                                   "Steps=\"t0.1v1c0;t0.5v0.5c0;t0.2v0\"/></ZEQ4>",
                                   -1);
    ASSERT_TRUE(amp);
    // The third step, "t0.2v0", has no closing semicolon, so only two points arrive.
    ASSERT_EQ(amp->getPointCount(), 2u) << "an unfinished step is not added";
    const float m = 0.1812f;
    // The amp envelope's levels are bent by a mix of an 11th and a 5th power. For 0.5 that is
    // 0.8188 * 0.000488 + 0.1812 * 0.03125, about 0.00606. A level of 1 stays 1, because the two
    // weights add up to 1. The curve given as 0 is replaced by -0.97.
    EXPECT_NEAR(amp->getPoint(1).level, (1.0f - m) * std::pow(0.5f, 11.0f) + m * std::pow(0.5f, 5.0f), 1e-6f);
    EXPECT_FLOAT_EQ(amp->getPoint(1).curve, -0.97f);
    EXPECT_FLOAT_EQ(amp->getPoint(0).level, 1.0f);
    // DecayIndex 1 without a ReleaseIndex loops from the step before it, which is step 0.
    EXPECT_TRUE(amp->isLooping());
    EXPECT_EQ(amp->getLoopStart().value, 0u);
}

// One set of index attributes and the loop and release it stands for. The fields start and
// releaseStep are compared only if the flag before them is true.
struct LegacyLoopCase
{
    const char* attributes;
    bool looping;
    std::uint32_t start;
    bool release;
    std::uint32_t releaseStep;
};

class EnvelopeXmlLegacyLoop : public ::testing::TestWithParam<LegacyLoopCase>
{
};

TEST_P(EnvelopeXmlLegacyLoop, TheIndicesGiveTheLoopAndRelease)
{
    const LegacyLoopCase c = GetParam();
    // Four complete steps, so 3 is the highest index that the attributes can refer to. A step may
    // leave out its curve.
    auto e = read<MultiEnvelope>(std::string("<ZEQ4><MultiEnvelope Name=\"E\" ") + c.attributes +
                                     " Steps=\"t0v0;t0.1v1;t0.1v0.5;t0.2v0;\"/></ZEQ4>",
                                 -1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->isLooping(), c.looping);
    if (c.looping)
        EXPECT_EQ(e->getLoopStart().value, c.start);
    EXPECT_EQ(e->getReleaseStep().valid, c.release);
    if (c.release)
        EXPECT_EQ(e->getReleaseStep().value, c.releaseStep);
}

// With a ReleaseIndex, DecayIndex is the loop start itself: 2 and 3 give a loop from 2 and a
// release at 3. Alone it points one past the loop start, so 2 gives 1, while 0 and -1 give no
// loop.
INSTANTIATE_TEST_SUITE_P(Indices, EnvelopeXmlLegacyLoop,
                         ::testing::Values(LegacyLoopCase{"DecayIndex=\"-1\"", false, 0u, false, 0u},
                                           LegacyLoopCase{"DecayIndex=\"0\"", false, 0u, false, 0u},
                                           LegacyLoopCase{"DecayIndex=\"0\" ReleaseIndex=\"1\"", true, 0u, true, 1u},
                                           LegacyLoopCase{"DecayIndex=\"2\" ReleaseIndex=\"3\"", true, 2u, true, 3u},
                                           LegacyLoopCase{"DecayIndex=\"2\"", true, 1u, false, 0u}));

// The named times are stored in the points: the hold time is the time of point 1 and the decay
// time that of point 2. Point 0 is the attack, whose level stays at 1.
TEST(EnvelopeXml, AnAHDComesBackWithItsNamedTimes)
{
    registerEnvelopeTypes();
    AHD e(String("A"));
    e.setFloatParameter(AHD::holdTimeId(), 2.0f);
    e.setFloatParameter(AHD::decayTimeId(), 0.7f);
    const std::string text = write(e);
    EXPECT_NE(text.find("HoldTime=\"2\""), std::string::npos) << text;
    auto back = read<AHD>(text);
    ASSERT_TRUE(back);
    EXPECT_FLOAT_EQ(back->getPoint(1).time, 2.0f);
    EXPECT_FLOAT_EQ(back->getPoint(2).time, 0.7f);
    EXPECT_FLOAT_EQ(back->getPoint(0).level, 1.0f);
}

TEST(EnvelopeXml, ADAHDSRComesBackAndTheOlderKeyNamesIt)
{
    registerEnvelopeTypes();
    std::unique_ptr<DAHDSR> e(DAHDSR::createDefault(String("Amp. Env")));
    e->setFloatParameter(DAHDSR::sustainLevelId(), 0.3f);
    e->setFloatParameter(DAHDSR::releaseTimeId(), 0.4f);
    const std::string text = write(*e);
    auto back = read<DAHDSR>(text);
    ASSERT_TRUE(back) << text;
    // The sustain level is the level that the decay, point 3, arrives at, and the release is point
    // 4. Point 1 is the attack with its default curve of 0.5.
    EXPECT_FLOAT_EQ(back->getPoint(3).level, 0.3f);
    EXPECT_FLOAT_EQ(back->getPoint(4).time, 0.4f);
    EXPECT_FLOAT_EQ(back->getPoint(1).curve, 0.5f);
    // The velocity amount was not set in this test; 0.83 comes from createDefault.
    EXPECT_FLOAT_EQ(back->getFloatParameter(MultiPointEnvelope::velocityAmountId()), 0.83f);

    std::string older = text;
    // Opening and closing tags are both renamed. The loop ends because each replacement makes the
    // text one character shorter and leaves one occurrence fewer.
    for (std::size_t at; (at = older.find("DAHDSR")) != std::string::npos;)
        older.replace(at, 6, "AHDSR");
    auto aliased = read<DAHDSR>(older);
    // read() would return null if the older name created some other type, so this also shows that
    // AHDSR leads to a DAHDSR.
    ASSERT_TRUE(aliased) << older;
    EXPECT_FLOAT_EQ(aliased->getPoint(3).level, 0.3f);
}

TEST(EnvelopeXml, AnAnalogADSRComesBackWithItsSettingsButNotItsTrigger)
{
    registerEnvelopeTypes();
    AnalogADSR e(String("A"));
    e.setFloatParameter(AnalogADSR::attackTimeId(), 0.2f);
    e.setFloatParameter(AnalogADSR::sustainLevelId(), 0.4f);
    e.setFloatParameter(AnalogADSR::punchId(), 0.5f);
    e.setFloatParameter(AnalogADSR::dynamicRangeId(), 12.0f);
    // Set to 1 so that the check means something: the value must be missing from the text, and the
    // loaded envelope must be back at 0 while the other settings keep theirs.
    e.setFloatParameter(AnalogADSR::manualTriggerId(), 1.0f);
    e.setIntParameter(AnalogADSR::triggerModeId(), AnalogADSR::LegatoMode);
    e.setBoolParameter(AnalogADSR::invertVelocityId(), true);
    e.setBoolParameter(AnalogADSR::attackDecayModeId(), true);
    const std::string text = write(e);
    EXPECT_EQ(text.find("ManualTrigger"), std::string::npos) << text;
    auto back = read<AnalogADSR>(text);
    ASSERT_TRUE(back) << text;
    EXPECT_FLOAT_EQ(back->getFloatParameter(AnalogADSR::attackTimeId()), 0.2f);
    EXPECT_FLOAT_EQ(back->getFloatParameter(AnalogADSR::sustainLevelId()), 0.4f);
    EXPECT_FLOAT_EQ(back->getFloatParameter(AnalogADSR::punchId()), 0.5f);
    EXPECT_FLOAT_EQ(back->getFloatParameter(AnalogADSR::dynamicRangeId()), 12.0f);
    EXPECT_FLOAT_EQ(back->getFloatParameter(AnalogADSR::manualTriggerId()), 0.0f);
    EXPECT_EQ(back->getTriggerMode(), AnalogADSR::LegatoMode);
    EXPECT_TRUE(back->getInvertVelocity());
    EXPECT_TRUE(back->getBoolParameter(AnalogADSR::attackDecayModeId()));
}

TEST(EnvelopeXml, TheTypesAreRegisteredAsModulationSources)
{
    registerEnvelopeTypes();
    for (const char* key : {"MultiEnvelope", "AHD", "DAHDSR"})
    {
        std::unique_ptr<Element> e(ElementRegistry::instance().create(String(key)));
        ASSERT_TRUE(e) << key;
        // The type name has to equal the registry key, because read() creates elements by the name
        // found in the XML.
        EXPECT_EQ(e->getTypeName().toStdString(), key);
        EXPECT_NE(dynamic_cast<MultiPointEnvelope*>(e.get()), nullptr);
    }
}

TEST(EnvelopeXml, TheLegacyFlagIsWrittenOnceSet)
{
    // Read with version 0, the flag comes from the attribute alone. The word "yes" counts as true
    // and is written back as "1"; an envelope whose flag was never set writes no attribute at all.
    auto e = read<MultiEnvelope>("<ZEQ4><MultiEnvelope Name=\"E\" ShouldFakeTollicReleaseTriggerBug=\"yes\"/></ZEQ4>");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->getLegacyReleaseTrigger());
    EXPECT_NE(write(*e).find("ShouldFakeTollicReleaseTriggerBug=\"1\""), std::string::npos);
    MultiEnvelope plain(String("P"));
    EXPECT_EQ(write(plain).find("ShouldFakeTollicReleaseTriggerBug"), std::string::npos);
}

} // namespace
} // namespace zeq::test
