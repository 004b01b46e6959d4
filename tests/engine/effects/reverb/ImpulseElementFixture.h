#pragma once

// The fixture of the impulse-response elements' tests (the convolver, the sampled reverb): the
// file system mounted, a temporary folder of the test's own, and elements made with bench values.
#include "engine/elements/ElementXml.h"
#include "support/TempFolder.h"
#include "support/effectbench/EffectBench.h"
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>

namespace zeqtest
{

template <class ElementType, const char* folderPrefix> class ImpulseElementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VFSHolder::instance()->mountDrives();
        folder = zeq::test::makeUniqueTempFolder(folderPrefix);
        ASSERT_TRUE(folder.isDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    std::unique_ptr<ElementType> make(const BenchValues& values = {})
    {
        auto element = std::make_unique<ElementType>();
        applyValues(*element, values);
        return element;
    }

    // The document's new root element, which saves write into.
    static tinyxml2::XMLElement* addRoot(tinyxml2::XMLDocument& document)
    {
        tinyxml2::XMLElement* root = document.NewElement("Root");
        document.InsertEndChild(root);
        return root;
    }
    // A save that collects referenced files into target and stores their paths relative to it.
    static zeq::XmlSaveContext collectingInto(const juce::File& target)
    {
        zeq::XmlSaveContext save;
        save.processReferencedFiles = true;
        save.targetFolder = zeq::Path(target.getFullPathName().toRawUTF8());
        save.storeRelative = true;
        save.relativeBase = save.targetFolder;
        return save;
    }

    juce::File folder;
};

} // namespace zeqtest
