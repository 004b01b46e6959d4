// The macro: its glide, its two styles, the bipolar value and its texts, loading without a glide,
// the keep flag and the parameter ids.

#include "engine/processing/modulation/ConstantModulation.h"

#include "ModulationTestSupport.h"
#include "SourceRig.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/parameters/ParameterRegistry.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <string>

namespace zeq::test
{
namespace
{

using Macro = ConstantModulation;

// Hangs the element under a fresh root, so the returned text holds the element's tag only if
// writeXml added one; the keep-flag test relies on that.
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

struct ConstantModulationTest : ::testing::Test
{
    // The constructor runs ahead of each test body, so the modulation set-up is done before a
    // Macro is made or a registry is asked.
    ConstantModulationTest() { modulation::installModulation(); }
};

TEST_F(ConstantModulationTest, ANewMacroIsZeroAndGlidesToANewValue)
{
    const float rate = 44100.0f;
    SourceRig<Macro> rig(rate);
    EXPECT_EQ(rig.block(64), std::vector<float>{0.0f});
    EXPECT_EQ(rig.shared().constant, 1);
    // In 10 ms, rate / 100 frames, the distance to the target falls to 0.33. 32 frames are 3200 /
    // rate of that time, a single frame 100 / rate. At 44100 the first coefficient is about 0.077.
    EXPECT_NEAR(rig.source->getGlidePer32(), 1.0 - std::pow(0.33, 3200.0 / rate), 1e-7);
    EXPECT_NEAR(rig.source->getGlidePerFrame(), 1.0 - std::pow(0.33, 100.0 / rate), 1e-7);

    rig.source->setFloatParameter(Macro::valueId(), 0.75f);
    // Value k lies 32 * k frames into the glide, so 0.33^(3200 / rate) to the power k of the
    // distance is left; value 0 is still the old 0.
    const std::vector<float> v = rig.series(10, 64);
    const double keep32 = std::pow(0.33, 3200.0 / rate);
    for (std::size_t k = 0; k < v.size(); ++k)
        ASSERT_NEAR(v[k], 0.75 * (1.0 - std::pow(keep32, static_cast<double>(k))), 1e-5) << k;
    // After 10 ms a third of the distance is left.
    const double left = (0.75 - 0.75 * (1.0 - std::pow(keep32, 441.0 / 32.0))) / 0.75;
    // 10 ms are 441 frames, or 441 / 32 steps, and the exponents cancel: (3200 / 44100) * (441 /
    // 32) = 1, which leaves 0.33.
    EXPECT_NEAR(left, 0.33, 1e-6);
    // Settled, it turns constant at the value.
    for (int i = 0; i < 200; ++i)
        rig.block(512);
    // 102400 frames have passed. An exponential approach alone would go on creeping, so one value
    // instead of a row of them shows that the glide has ended on its target.
    const std::vector<float> settled = rig.block(512);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_FLOAT_EQ(settled[0], 0.75f);
}

TEST_F(ConstantModulationTest, OnOffSwitchesAtOneHalf)
{
    // The comparison is strict: 0.5 itself is still off, 0.51 is on.
    for (const auto& [value, out] : {std::pair{0.5f, 0.0f}, std::pair{0.51f, 1.0f}, std::pair{0.2f, 0.0f}})
    {
        SourceRig<Macro> rig;
        rig.source->setIntParameter(Macro::styleId(), Macro::OnOff);
        rig.source->setFloatParameter(Macro::valueId(), value);
        // The getter gives back the switched 0 or 1 and not the 0.51 that was set, so callers see
        // the same value as the output.
        EXPECT_FLOAT_EQ(rig.source->getFloatParameter(Macro::valueId()), out) << value;
        // With the jump flag the next block takes the value at once. Without it the output would
        // glide from 0 and the block would hold several values.
        static_cast<ConstantModulationState&>(rig.shared()).jump = 1;
        EXPECT_EQ(rig.block(64), std::vector<float>{out}) << value;
    }
    const auto& style = ParameterRegistry::instance().findInt(Macro::styleId());
    Macro macro;
    EXPECT_EQ(style.valueToText(&macro, 0), String("Continuous"));
    EXPECT_EQ(style.valueToText(&macro, 1), String("On / Off"));
    // A number past the named styles is shown as plain digits.
    EXPECT_EQ(style.valueToText(&macro, 2), String("2"));
    // Setting a style beyond the list stores the last one.
    macro.setIntParameter(Macro::styleId(), 7);
    EXPECT_EQ(macro.getIntParameter(Macro::styleId()), Macro::OnOff);
}

TEST_F(ConstantModulationTest, BipolarValuesAndTheirTexts)
{
    SourceRig<Macro> rig;
    rig.source->setBoolParameter(Macro::bipolarId(), true);
    EXPECT_TRUE(rig.source->isBipolar());
    const auto& value = ParameterRegistry::instance().findFloat(Macro::valueId());
    // The parameter stays within 0 to 1, while output and text use 2 * v - 1: 0.25 becomes -0.5
    // and reads "-50.00%".
    for (const auto& [v, out, text] :
         {std::tuple{0.5f, 0.0f, "0.00%"}, std::tuple{1.0f, 1.0f, "100.00%"},
          std::tuple{0.0f, -1.0f, "-100.00%"}, std::tuple{0.25f, -0.5f, "-50.00%"}})
    {
        rig.source->setFloatParameter(Macro::valueId(), v);
        static_cast<ConstantModulationState&>(rig.shared()).jump = 1;
        EXPECT_EQ(rig.block(64), std::vector<float>{out}) << v;
        EXPECT_EQ(value.valueToText(rig.source.get(), v), String(text)) << v;
    }
    float parsed = 0.0f;
    // The way back is (p / 100 + 1) / 2, so -50 gives 0.25 and 20 gives 0.6. The percent sign and
    // surrounding spaces are optional, and text without a number is refused.
    EXPECT_TRUE(value.textToValue(rig.source.get(), String("-50%"), parsed));
    EXPECT_FLOAT_EQ(parsed, 0.25f);
    EXPECT_TRUE(value.textToValue(rig.source.get(), String(" 20 "), parsed));
    EXPECT_FLOAT_EQ(parsed, 0.6f);
    EXPECT_FALSE(value.textToValue(rig.source.get(), String("loud"), parsed));
    // Unipolar, the text is the plain percentage.
    rig.source->setBoolParameter(Macro::bipolarId(), false);
    EXPECT_EQ(value.valueToText(rig.source.get(), 0.25f), String("25.00%"));
    EXPECT_TRUE(value.textToValue(rig.source.get(), String("40%"), parsed));
    EXPECT_FLOAT_EQ(parsed, 0.4f);
}

TEST_F(ConstantModulationTest, AGlidingBipolarMacroMapsEveryValue)
{
    SourceRig<Macro> rig(48000.0f);
    rig.source->setBoolParameter(Macro::bipolarId(), true);
    // Renders the old value first, which gives the change below a starting point to glide from.
    rig.block(64);
    rig.source->setFloatParameter(Macro::valueId(), 1.0f);
    const std::vector<float> v = rig.block(100);
    // 100 frames need (100 + 31) / 32 = 4 sub-blocks, and one more value marks the boundary after
    // them.
    ASSERT_EQ(v.size(), 5u);
    EXPECT_FLOAT_EQ(v[0], -1.0f);
    for (std::size_t i = 1; i < v.size(); ++i)
    {
        EXPECT_GT(v[i], v[i - 1]) << i;
        EXPECT_LE(v[i], 1.0f);
    }
}

TEST_F(ConstantModulationTest, AMacroReadFromXmlStartsAtItsValue)
{
    SourceRig<Macro> rig;
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse("<ConstantModulation Name=\"M\" Value=\"0.3\" Style=\"0\" Bipolar=\"0\"/>"),
              tinyxml2::XML_SUCCESS);
    XmlLoadContext context;
    ASSERT_TRUE(rig.source->readXml(*document.RootElement(), context, 0));
    // One value, already 0.3: loading jumps to the stored value, where an ordinary edit would have
    // glided up from 0.
    EXPECT_EQ(rig.block(64), std::vector<float>{0.3f});
    EXPECT_EQ(rig.source->getDisplayName(), String("M"));
}

TEST_F(ConstantModulationTest, TheKeepFlagDecidesWhetherAnUnreadMacroIsSaved)
{
    Macro macro(String("Lonely"));
    macro.setFloatParameter(Macro::valueId(), 0.4f);
    EXPECT_TRUE(macro.getKeep());
    EXPECT_NE(write(macro).find("ConstantModulation"), std::string::npos);
    macro.setKeep(false);
    // With neither the flag nor a reader, writeXml adds no node for the macro at all.
    EXPECT_EQ(write(macro).find("ConstantModulation"), std::string::npos);

    // Read by a connection, it is saved whatever the flag.
    auto element = boost::make_shared<ModElement>();
    // The plain pointer is for the checks further down. The shared_ptr below takes ownership, so
    // it must not be deleted here and stays valid only as long as the macro does.
    auto* read = new Macro(String("Read"));
    read->setKeep(false);
    element->addChild(boost::shared_ptr<Element>(read));
    element->addConnection(request(modIds().level, "Read", 1.0f), true);
    ASSERT_TRUE(read->hasConnections());
    const std::string text = write(*read);
    EXPECT_NE(text.find("ConstantModulation"), std::string::npos);
    // This macro was never given a value, so the default 0 is written out too.
    EXPECT_NE(text.find("Value=\"0\""), std::string::npos);
}

TEST_F(ConstantModulationTest, IsOneSharedMacroWithItsNamesAndIds)
{
    Macro macro;
    EXPECT_FALSE(macro.isPerVoice());
    EXPECT_FALSE(macro.isBipolar());
    EXPECT_EQ(macro.getDisplayType(), String("Macro"));
    // The order is the contract: generic id k stands for entry k, so reordering the macro's
    // parameters would redirect whatever addresses them by position.
    const unsigned expected[] = {ControlSignalSource::displayNameId(), Macro::bipolarId(), Macro::valueId(),
                                 Macro::styleId()};
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(macro.toParameterId(Element::genericParameterId(k)), expected[k]) << k;
    // An index past the four parameters comes back untouched.
    EXPECT_EQ(macro.toParameterId(Element::genericParameterId(4)), Element::genericParameterId(4));
    // An unnamed macro added to a holder is named after its display type.
    Macro holder(String("Holder"));
    holder.addControlSignalSource(new Macro());
    holder.addControlSignalSource(new Macro());
    ASSERT_EQ(holder.getControlSignalSources().size(), 2u);
    EXPECT_EQ(holder.getControlSignalSources()[0]->getName(), String("Macro 1"));
    EXPECT_EQ(holder.getControlSignalSources()[1]->getName(), String("Macro 2"));
    const ElementTypeInfo info = ElementRegistry::instance().getTypeInfo(String("ConstantModulation"));
    EXPECT_EQ(info.displayName, String("Macro"));
    EXPECT_EQ(info.category, CategoryModulation);
}

} // namespace
} // namespace zeq::test
