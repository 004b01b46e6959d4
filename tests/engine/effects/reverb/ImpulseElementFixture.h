#pragma once

// The fixture of the impulse-response elements' tests (the convolver, the sampled reverb): the
// file system mounted, a temporary folder of the test's own, and elements made with bench values.
#include "support/TempFolder.h"
#include "support/effectbench/EffectBench.h"
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>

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

    juce::File folder;
};

} // namespace zeqtest
