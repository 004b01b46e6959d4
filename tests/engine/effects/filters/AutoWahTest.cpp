/*
 * Exercises the AutoWah element in two areas: how its gain survives XML documents of different
 * versions, and how its envelope follower, filter and saturator shape the sound. The XML tests
 * pass text through readAs and written and compare parameters. The signal tests compare renders
 * with closed formulas, reading the follower and the cutoff from the shared state after rendering.
 * The last test swaps two states in and out of one element to show that histories belong to the
 * state.
 */
#include "engine/effects/filters/AutoWah.h"

#include "FilterTestSupport.h"
#include "engine/elements/ElementXml.h"
#include "utils/render/ScratchArena.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <string>

using namespace zeq;
using namespace zeqtest;

namespace
{

AutoWahState& stateOf(BasicProcessingElement& e)
{
    // Valid for elements created as "AutoWah"; the cast does not check the type.
    return static_cast<AutoWahState&>(*e.getProcessingSharedState());
}

// Reads the XML into a new AutoWah as a document of the given version reads it.
std::unique_ptr<BasicProcessingElement> readAs(const std::string& xml, int version)
{
    std::unique_ptr<BasicProcessingElement> e = createEffect("AutoWah");
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    XmlLoadContext load;
    EXPECT_TRUE(e->readXml(*doc.RootElement(), load, version)) << xml;
    return e;
}

// The element written as XML, as its parent saves it.
std::string written(Element& e)
{
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement("Root");
    // The root is just a holder: writeXml adds the element's own node beneath it, and that child
    // is what gets printed.
    doc.InsertEndChild(root);
    XmlSaveContext save;
    e.writeXml(*root, save);
    tinyxml2::XMLPrinter printer;
    root->FirstChildElement()->Accept(&printer);
    // The text belongs to the printer, so it is copied into the returned string before the printer
    // goes away.
    return printer.CStr();
}

} // namespace

TEST(AutoWah, OlderDocumentsStoredTheReciprocalGain)
{
    // AutoWahGain at version -1 is inverted and then held to 0.125 to 2, so 0.5 becomes 2, and 0
    // ends at the floor. Gain at version 0 is inverted unless AutoWahVersion is present: 0.8
    // becomes 1.25 without it and stays 0.8 with it. AutoWahGain at version 0 is ignored, which
    // leaves the default of 1.
    const struct
    {
        const char* xml;
        int version;
        float gain;
    } rows[] = {
        {R"(<AutoWah AutoWahGain="0.5"/>)", -1, 2.0f},
        {R"(<AutoWah AutoWahGain="4"/>)", -1, 0.25f},
        {R"(<AutoWah AutoWahGain="10"/>)", -1, 0.125f},  // 0.1 held to the floor
        {R"(<AutoWah AutoWahGain="0"/>)", -1, 0.125f},
        {R"(<AutoWah AutoWahGain="0.25"/>)", -1, 2.0f},  // 4 held to the ceiling
        {R"(<AutoWah AutoWahGain="abc"/>)", -1, 1.0f},   // unreadable: unchanged
        {R"(<AutoWah Gain="0.5"/>)", -1, 0.5f},          // legacy documents name it otherwise
        {R"(<AutoWah Gain="0.8"/>)", 0, 1.25f},          // current form without a version
        {R"(<AutoWah Gain="0.8" AutoWahVersion="1"/>)", 0, 0.8f},
        {R"(<AutoWah AutoWahGain="0.5"/>)", 0, 1.0f},
    };
    for (const auto& row : rows)
    {
        std::unique_ptr<BasicProcessingElement> e = readAs(row.xml, row.version);
        EXPECT_FLOAT_EQ(e->getFloatParameter(AutoWah::gainId()), row.gain) << row.xml << " as version " << row.version;
    }
    std::unique_ptr<BasicProcessingElement> legacy =
        readAs(R"(<AutoWah AutoWahQ="0.3" AutoWahSensitivity="0.5" AutoWahDrive="0.25"/>)", -1);
    // The other old attributes are taken over under their new names without any inversion.
    EXPECT_FLOAT_EQ(legacy->getFloatParameter(AutoWah::qId()), 0.3f);
    EXPECT_FLOAT_EQ(legacy->getFloatParameter(AutoWah::sensitivityId()), 0.5f);
    EXPECT_FLOAT_EQ(legacy->getFloatParameter(AutoWah::driveId()), 0.25f);
}

TEST(AutoWah, TheGainItWritesReadsBackUnchanged)
{
    std::unique_ptr<BasicProcessingElement> e = readAs(R"(<AutoWah Gain="0.8"/>)", 0);
    const std::string xml = written(*e);
    // This marker keeps the gain from being inverted a second time; without it 1.25 would read
    // back as 0.8.
    EXPECT_NE(xml.find("AutoWahVersion=\"1\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("Gain=\"1.25\""), std::string::npos) << xml;
    std::unique_ptr<BasicProcessingElement> back = readAs(xml, 0);
    EXPECT_FLOAT_EQ(back->getFloatParameter(AutoWah::gainId()), 1.25f);
}

TEST(AutoWah, TheSaturatorFollowsTheDriveCurve)
{
    // The drive does not reach the follower or the section: y is the plain filter's output.
    const Channels in = [] {
        Channels x = benchNoise(2, 2000, 5);
        for (auto& ch : x)
            for (float& v : ch)
                v *= 0.8f;
        return x;
    }();
    // With drive 0 and gain 1, k is 0 and the makeup factor is 1, so the saturator passes its
    // input through and the render yields y itself.
    FilterUnderTest plain("AutoWah", {{"Drive", 0}, {"Gain", 1}}, 44100.0f, 2);
    const Channels y = plain.rig.render(in, {});
    const struct
    {
        // k is 2a / (1 - a) with a = 0.95 x drive. Drive 0.5 gives a = 0.475 and k of about 1.81;
        // full drive gives a = 0.95 and k = 38, so the divisor does not reach zero.
        float drive, gain, k;
    } rows[] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {0.5f, 1.0f, 2.0f * 0.475f / 0.525f}, {1.0f, 2.0f, 38.0f}};
    for (const auto& row : rows)
    {
        FilterUnderTest t("AutoWah", {{"Drive", row.drive}, {"Gain", row.gain}}, 44100.0f, 2);
        const Channels out = t.rig.render(in, {});
        EXPECT_NEAR(stateOf(*t.element).k, row.k, 1e-4f * std::max(1.0f, row.k));
        // Drive lowers the level by up to half: full drive with gain 2 comes back to a factor of
        // 1.
        const float m = (1.0f - 0.5f * row.drive) * row.gain;
        for (unsigned c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < in[c].size(); i += 7)
            {
                const float v = y[c][i];
                // The curve is odd and maps a magnitude of 1 to m whatever k is; smaller values
                // are lifted more as k grows.
                const float want = v / (std::fabs(v) * row.k + 1.0f) * (row.k + 1.0f) * m;
                ASSERT_NEAR(out[c][i], want, 1e-5f * std::max(1.0f, std::fabs(want))) << "drive " << row.drive;
            }
    }
}

TEST(AutoWah, TheCutoffFollowsTheSquaredEnvelope)
{
    // A constant level: the follower settles at 1.5 times the mean absolute input.
    const struct
    {
        // Level 0.2 at sensitivity 0.69 gives 0.3 x 0.783 = 0.2349, squared 0.0552, so about 1104
        // Hz. Level 0.05 at 0.1 squares to 0.00077 and is held to 0.001, or 20 Hz, as is silence.
        float level, sensitivity;
    } rows[] = {{0.2f, 0.69f}, {0.5f, 0.9f}, {0.05f, 0.1f}, {0.0f, 0.5f}};
    for (const auto& row : rows)
    {
        FilterUnderTest t("AutoWah", {{"Sensitivity", row.sensitivity}}, 44100.0f, 2);
        t.settle(row.level, 44100);
        const AutoWahState& s = stateOf(*t.element);
        const double envelope = 1.5 * row.level;
        EXPECT_NEAR(s.envelope, envelope, 1e-4) << row.level;
        const double w = std::clamp(std::pow(envelope * (0.7 * row.sensitivity + 0.3), 2.0), 0.001, 0.999);
        EXPECT_NEAR(s.filter.cutoff, w * 20000.0, 2e-5 * w * 20000.0) << row.level;
        EXPECT_EQ(s.filter.resonance, 1.0f);
    }
}

TEST(AutoWah, SilenceLetsTheCutoffSettleAtTheFloor)
{
    FilterUnderTest t("AutoWah", {}, 48000.0f, 1);
    t.rig.render(Channels{std::vector<float>(4800, 0.9f)}, {});
    // Proves that the loud passage opened the filter, so the floor found below is reached by
    // falling and is not just the starting value.
    EXPECT_GT(stateOf(*t.element).filter.cutoff, 1000.0f);
    t.settle(0.0f, 48000);
    EXPECT_FLOAT_EQ(stateOf(*t.element).filter.cutoff, 20.0f);
}

TEST(AutoWah, TwoRenderClonesKeepTheirOwnHistories)
{
    FilterUnderTest t("AutoWah", {{"Q", 0.8}, {"Drive", 0.3}}, 44100.0f, 2);
    ScratchArena arena(std::size_t(1) << 20);
    auto* a = static_cast<ProcessingElementState*>(t.element->createState(arena));
    auto* b = static_cast<ProcessingElementState*>(t.element->createState(arena));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const Channels inA = benchNoise(2, 2048, 21);
    const Channels inB = benchImpulse(2, 2048);
    Channels outA(2), outB(2);
    for (std::size_t start = 0; start < 2048; start += 64)
        for (auto [state, in, out] : {std::tuple{a, &inA, &outA}, std::tuple{b, &inB, &outB}})
        {
            // The states take turns every 64 frames. A history kept in the element instead of the
            // state would leak from the noise into the impulse and back.
            t.rig.useState(state);
            Channels block(2);
            for (unsigned c = 0; c < 2; ++c)
                block[c].assign((*in)[c].begin() + start, (*in)[c].begin() + start + 64);
            const Channels o = t.rig.render(block, {});
            for (unsigned c = 0; c < 2; ++c)
                (*out)[c].insert((*out)[c].end(), o[c].begin(), o[c].end());
        }
    // The rig must let go of the states before they are destroyed below.
    t.rig.useState(nullptr);
    FilterUnderTest aloneA("AutoWah", {{"Q", 0.8}, {"Drive", 0.3}}, 44100.0f, 2);
    FilterUnderTest aloneB("AutoWah", {{"Q", 0.8}, {"Drive", 0.3}}, 44100.0f, 2);
    // The lone renders use the same block size, so work done once per block falls on the same
    // frames and the outputs can be compared exactly.
    const std::vector<unsigned> blocks{64};
    EXPECT_EQ(outA, aloneA.rig.render(inA, blocks));
    EXPECT_EQ(outB, aloneB.rig.render(inB, blocks));
    // The states live in the arena's memory, so they are ended explicitly while the arena still
    // exists.
    ElementState::destroyInArena(a);
    ElementState::destroyInArena(b);
}
