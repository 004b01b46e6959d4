#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

namespace
{
// A message manager for the tests that post to it, and the shutdown that deletes the holders.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Settings go to a private folder, never the user's own.
        settings = juce::File::createTempFile("zeqsettings");
        settings.createDirectory();
        setenv("XDG_CONFIG_HOME", settings.getFullPathName().toRawUTF8(), 1);
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        juce.reset();
        settings.deleteRecursively();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    juce::File settings;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
} // namespace
