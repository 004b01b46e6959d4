// The JUCE runtime and the host drive "/" for the import tests, which read their fixtures
// through volumes and mount bank volumes.
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace
{

class ImportEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        juceRuntime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        VFSHolder::instance()->mountDrives();
    }
    void TearDown() override { juceRuntime.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceRuntime;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ImportEnvironment);

} // namespace
