#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace zeq::assets
{

// A resource archive whose bytes depend on its contents only: entries sorted by name, one fixed
// time stamp, pictures stored as they are (they are compressed already), text deflated.
class ArchiveWriter
{
public:
    void add(const std::string& name, juce::MemoryBlock data, bool compress);
    // Every file below folder, under prefix + its relative path; false when folder is missing.
    bool addFolder(const juce::File& folder, const std::string& prefix);

    juce::MemoryBlock build() const;
    std::size_t size() const { return entries.size(); }

private:
    struct Entry
    {
        std::string name;
        juce::MemoryBlock data;
        bool compress;
    };
    std::vector<Entry> entries;
};

// 64-bit FNV-1a of the bytes: names the archive's content in the embedding source.
std::uint64_t contentHash(const juce::MemoryBlock& data);

// The C++ source that links the archive into a module and registers it at load time.
std::string embeddingSource(const std::string& product, const juce::File& archive, const juce::MemoryBlock& bytes);

// Writes the file only when its bytes differ, so an unchanged source never recompiles.
bool writeIfChanged(const juce::File& file, const juce::MemoryBlock& bytes);

} // namespace zeq::assets
