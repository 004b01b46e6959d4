// Every user-placed source written as element XML and read back through the element type
// registry comes back with the same settings, also when the process runs under a ',' locale.

#include "engine/processing/modulation/ConstantModulation.h"
#include "engine/processing/modulation/Drunk.h"
#include "engine/processing/modulation/LFO.h"
#include "engine/processing/modulation/MultiLFO.h"
#include "engine/processing/modulation/ParametricLFO.h"
#include "engine/processing/modulation/ScriptEventModulation.h"
#include "engine/processing/modulation/StdRandom.h"

#include "support/CommaLocale.h"

#include "engine/elements/ElementRegistry.h"
#include "engine/elements/ElementXml.h"
#include "engine/processing/modulation/ModulationSupport.h"
#include "engine/parameters/ParameterInfo.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

namespace zeq::test
{
namespace
{

// Writes the element below a root node, so that readBack() finds it as the root's first child.
std::string write(Element& element)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("ZEQ4");
    document.InsertEndChild(root);
    XmlSaveContext context;
    element.writeXml(*root, context);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // The text is copied into the returned string before the printer that owns the buffer is
    // destroyed.
    return printer.CStr();
}

// Creates the element from its node name alone, so the type must be registered beforehand. Gives
// null when the text does not parse, the root has no child or the name is unknown.
std::unique_ptr<Element> readBack(const std::string& text)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return nullptr;
    tinyxml2::XMLElement* node = document.RootElement()->FirstChildElement();
    if (node == nullptr)
        return nullptr;
    std::unique_ptr<Element> element(ElementRegistry::instance().create(String(node->Name())));
    if (!element)
        return nullptr;
    XmlLoadContext context;
    // A failed read is reported, but the element is still returned, so the caller's comparison
    // shows what differs.
    EXPECT_TRUE(element->readXml(*node, context, 0));
    return element;
}

// Sets every saved parameter to a value of its range.
void randomise(Element& element, std::mt19937& random)
{
    for (unsigned i = 0; i < element.getParameterCount(); ++i)
    {
        ParameterInfoBase* base = element.getParameterAt(i);
        // An unsaved parameter would not come back from the XML, and a computed one is not set
        // from outside.
        if (!base->getDescription().isSaved() || base->getDescription().isComputed())
            continue;
        const unsigned id = base->getId();
        switch (base->getKind())
        {
        case FloatKind:
        {
            const auto& d = static_cast<ParameterInfo<float>*>(base)->getDescription();
            // Numbers without a range keep their present value, as there are no bounds to draw
            // from.
            if (d.hasRange())
                element.setFloatParameter(
                    id, std::uniform_real_distribution<float>(d.minimum, d.maximum)(random));
            break;
        }
        case IntKind:
        {
            const auto& d = static_cast<ParameterInfo<int>*>(base)->getDescription();
            if (d.hasRange())
                element.setIntParameter(id, std::uniform_int_distribution<int>(d.minimum, d.maximum)(random));
            break;
        }
        case BoolKind:
            element.setBoolParameter(id, std::uniform_int_distribution<int>(0, 1)(random) == 1);
            break;
        default:
            break;
        }
    }
}

// Compares the saved parameters by position, so both elements must list them in the same order;
// the id then comes from the first. Computed ones that are saved are compared too, though
// randomise() leaves them alone.
void expectSameSettings(Element& a, Element& b)
{
    // Leaves the function on a mismatch, as the loop would otherwise index past the shorter list.
    ASSERT_EQ(a.getParameterCount(), b.getParameterCount());
    for (unsigned i = 0; i < a.getParameterCount(); ++i)
    {
        ParameterInfoBase* base = a.getParameterAt(i);
        if (!base->getDescription().isSaved())
            continue;
        const unsigned id = base->getId();
        const char* name = base->getDescription().name.c_str();
        switch (base->getKind())
        {
        case FloatKind:
        {
            // The XML keeps eight significant digits.
            const float x = a.getFloatParameter(id);
            // The tolerance grows with the value, for instance 1e-4 at 1000, and the small
            // constant keeps it above zero when the value is 0. Integers, bools and strings must
            // match exactly.
            EXPECT_NEAR(b.getFloatParameter(id), x, 1e-7f * std::fabs(x) + 1e-12f) << name;
            break;
        }
        case IntKind:
            EXPECT_EQ(a.getIntParameter(id), b.getIntParameter(id)) << name;
            break;
        case BoolKind:
            EXPECT_EQ(a.getBoolParameter(id), b.getBoolParameter(id)) << name;
            break;
        case StringKind:
            EXPECT_EQ(a.getStringParameter(id), b.getStringParameter(id)) << name;
            break;
        default:
            break;
        }
    }
}

// Writes a randomised source, reads it back and writes the copy again, 20 times with a new source
// and name each time. The seed is fixed, so a failing run can be repeated.
template <typename Source> void roundTrip(unsigned seed)
{
    std::mt19937 random(seed);
    for (int run = 0; run < 20; ++run)
    {
        Source source(String("Source %1").arg(run));
        randomise(source, random);
        const std::string text = write(source);
        std::unique_ptr<Element> back = readBack(text);
        // The cast gives null both for a missing element and for one of another type. It has to be
        // an assertion, because the lines below dereference the result.
        ASSERT_NE(dynamic_cast<Source*>(back.get()), nullptr) << text;
        EXPECT_EQ(back->getName(), source.getName());
        expectSameSettings(source, *back);
        // The second text must match the first to the character. This also covers whatever
        // writeXml() puts out besides parameters, and shows that saving again does not make
        // rounded numbers drift.
        EXPECT_EQ(write(*back), text);
    }
}

struct SourceXml : ::testing::Test
{
    // Registers the modulation types, without which readBack() could not create an element from
    // its node name.
    SourceXml() { modulation::installModulation(); }
};

TEST_F(SourceXml, EverySourceRoundTrips)
{
    roundTrip<LFO>(1);
    roundTrip<MultiLFO>(2);
    roundTrip<ParametricLFO>(3);
    roundTrip<ConstantModulation>(4);
    roundTrip<Drunk>(5);
    roundTrip<StdRandom>(6);
    roundTrip<ScriptEventModulation>(7);
}

TEST_F(SourceXml, RoundTripsUnderACommaLocale)
{
    // The locale applies while this object lives, so writing and reading below both run under it.
    // Where the system offers no such locale, the test is skipped instead of passing without
    // having checked anything.
    zeqtest::CommaLocale comma;
    if (!comma.active)
        GTEST_SKIP() << "no locale with a ',' decimal separator";
    roundTrip<MultiLFO>(8);
    roundTrip<Drunk>(9);
    // The user table too.
    LFO lfo;
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse("<LFO Name=\"U\"><UserTable>0.125 -0.5 0.75</UserTable></LFO>"),
              tinyxml2::XML_SUCCESS);
    XmlLoadContext context;
    // Read straight from the root node, without the registry, because the element already exists.
    ASSERT_TRUE(lfo.readXml(*document.RootElement(), context, 0));
    const std::string text = write(lfo);
    // A number formatted by the locale would appear as 0,125, and a reader expecting a point would
    // stop at the comma.
    EXPECT_EQ(text.find("0,125"), std::string::npos);
    std::unique_ptr<Element> back = readBack(text);
    auto* read = dynamic_cast<LFO*>(back.get());
    ASSERT_NE(read, nullptr);
    // The three entries are exact in binary and short in decimal, so they must come back without
    // any tolerance.
    EXPECT_EQ(read->getUserTable()[0], 0.125f);
    EXPECT_EQ(read->getUserTable()[1], -0.5f);
    EXPECT_EQ(read->getUserTable()[2], 0.75f);
}

} // namespace
} // namespace zeq::test
