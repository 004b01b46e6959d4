#pragma once

// A folder no other test process can be handed: ctest runs test processes side by side, and a
// name checked for existence first can be picked by two of them at once.
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace zeq::test
{

// A new folder in parent named prefix and a unique ending; a null file when it cannot be made.
inline juce::File makeUniqueFolderIn(const std::string& parent, const char* prefix)
{
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return juce::File(juce::String::fromUTF8(pattern.c_str()));
}

inline juce::File makeUniqueTempFolder(const char* prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    return makeUniqueFolderIn(tmp ? tmp : "/tmp", prefix);
}

// Deletes the folder and what it holds when the scope ends.
struct RemovedAtScopeEnd
{
    juce::File folder;
    ~RemovedAtScopeEnd() { folder.deleteRecursively(); }
};

} // namespace zeq::test
