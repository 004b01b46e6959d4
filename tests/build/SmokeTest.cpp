/*
 * Builds one JUCE string, so a broken JUCE link fails here.
 */
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

TEST(BuildSmoke, JuceLinks)
{
    EXPECT_EQ(juce::String("zeq").length(), 3);
}
