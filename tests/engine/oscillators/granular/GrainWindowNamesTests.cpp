/*
 * Pins the texts and order of the grain window names, then checks through the parameter registry
 * that the window parameters of both players take their range and value texts from that same list.
 */
#include "engine/oscillators/granular/GrainWindowNames.h"
#include "engine/oscillators/granular/GranularOscillator.h"
#include "engine/oscillators/granular/MultiGrainOscillator.h"
#include "engine/parameters/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <string>

using namespace zeq;

TEST(GrainWindowNames, TheFourWindowsInValueOrder)
{
    const char* expected[] = {"Triangle", "Hanning", "Welch", "Squared"};
    const std::vector<String>& names = grainWindowNames();
    // This has to stop the test: the loop runs to the size of names, and a longer list would read
    // past the four expected entries.
    ASSERT_EQ(names.size(), 4u);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i].toStdString(), expected[i]) << "window " << i;
}

// Both players show the one list, and nothing past its end.
TEST(GrainWindowNames, BothPlayersNameTheirWindowsFromIt)
{
    const ParameterRegistry& registry = ParameterRegistry::instance();
    for (const unsigned id : {GranularOscillator::windowId(), MultiGrainOscillator::windowId()})
    {
        const ParameterDescription<int>& window = registry.findInt(id);
        EXPECT_EQ(window.minimum, 0);
        EXPECT_EQ(window.maximum, 3);
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(window.valueToText(nullptr, v), grainWindowNames()[static_cast<std::size_t>(v)]) << v;
        // 4 is one past the maximum and has no entry in the list.
        EXPECT_EQ(window.valueToText(nullptr, 4), String(""));
    }
    EXPECT_NE(GranularOscillator::windowId(), MultiGrainOscillator::windowId());
}
