// The JUCE runtime (message thread, timers) for the sample oscillator tests, which open their
// fixture files through volumes, and the host drive "/".
#include "utils/files/VFSHolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace
{

class SampleOscillatorEnvironment : public ::testing::Environment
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
    ::testing::AddGlobalTestEnvironment(new SampleOscillatorEnvironment);

} // namespace
