#pragma once

// A folder no other test process can be handed: ctest runs test processes side by side, and a
// name checked for existence first can be picked by two of them at once.
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace zeq::test
{

inline juce::File makeUniqueTempFolder(const char* prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return juce::File(juce::String::fromUTF8(pattern.c_str()));
}

} // namespace zeq::test
