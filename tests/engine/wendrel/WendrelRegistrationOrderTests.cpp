// The parameter tables register in one fixed order, however the program was linked and
// whichever code asks for an id first.
#include "engine/elements/ElementXml.h"
#include "engine/processing/Engine.h"
#include "engine/processing/modulation/ControlSignalMapperImpl.h"
#include "engine/processing/modulation/ControlSignalSource.h"
#include "engine/processing/modulation/SignalConnectionImpl.h"
#include "engine/wendrel/WendrelProcessor.h"
#include "support/WendrelAttributeOrder.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

using namespace zeq;

namespace
{
// Asks for the processing element's id while the program loads, before the start-up code of
// every other file (the priority puts it first whatever the link order).
struct AskedAtLoad
{
    AskedAtLoad() : syncToHost(ProcessingElement::syncToHostId()) {}
    unsigned syncToHost;
};
__attribute__((init_priority(101))) const AskedAtLoad askedAtLoad;
} // namespace

TEST(ParameterTables, RegisterInTheirFixedOrderWhoeverAsksFirst)
{
    EXPECT_EQ(askedAtLoad.syncToHost, ProcessingElement::syncToHostId());
    EXPECT_LT(Element::bypassId(), ProcessingElement::syncToHostId());
    EXPECT_LT(Element::genericParameterId(127), ProcessingElement::syncToHostId());
    EXPECT_LT(ProcessingElement::syncToHostId(), Engine::displayNameId());
    EXPECT_LT(Engine::autoPlayId(), wendrelParameterId(WendrelParam::Fade));
    EXPECT_LT(wendrelParameterId(WendrelParam::OutputPad), SignalConnectionImpl::ratioId());
    EXPECT_LT(SignalConnectionImpl::offsetId(), ControlSignalMapperImpl::minId());
    EXPECT_LT(ControlSignalMapperImpl::displayNameId(), ControlSignalSource::displayNameId());
    // Consecutive within a table.
    EXPECT_EQ(wendrelParameterId(WendrelParam::OutputPad), wendrelParameterId(WendrelParam::Fade) + 43);
}

TEST(ParameterTables, SavedWendrelElementListsItsAttributesInTheFixedOrder)
{
    WendrelProcessor processor;
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Root");
    document.InsertEndChild(root);
    XmlSaveContext save;
    processor.writeXml(*root, save);
    const tinyxml2::XMLElement* node = root->FirstChildElement("Wendrel");
    ASSERT_NE(node, nullptr);
    std::vector<std::string> names;
    for (const tinyxml2::XMLAttribute* a = node->FirstAttribute(); a != nullptr; a = a->Next())
        names.emplace_back(a->Name());
    const std::vector<std::string> expected(std::begin(wendreltest::savedAttributeOrder),
                                            std::end(wendreltest::savedAttributeOrder));
    EXPECT_EQ(names, expected);
}
