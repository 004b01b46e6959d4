/*
 * Collects named blocks of data, packs them into a zip in a repeatable way, and generates C++
 * source that embeds such an archive in a module. Entries may be added in whatever order the
 * caller or the file system gives; sorting waits until the archive is built. The embedding source
 * carries a hash of the archive, and a file is rewritten only when its bytes differ, so equal
 * input leaves files on disk untouched.
 */
#include "tools/assetgen/ArchiveWriter.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace zeq::assets
{

void ArchiveWriter::add(const std::string& name, juce::MemoryBlock data, bool compress)
{
    entries.push_back(Entry{name, std::move(data), compress});
}

// The prefix is joined as it stands and needs its own trailing slash: "p/" with sub/a.txt below
// the folder gives "p/sub/a.txt". Entries go through add and are all marked for compression.
bool ArchiveWriter::addFolder(const juce::File& folder, const std::string& prefix)
{
    if (!folder.isDirectory())
        return false;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, true))
    {
        if (file.getFileName().startsWithChar('.'))
            continue;
        juce::MemoryBlock bytes;
        if (!file.loadFileAsData(bytes))
            continue;
        // Zip entry names use '/', while relative paths on Windows come with '\\'.
        const auto relative = file.getRelativePathFrom(folder).replaceCharacter('\\', '/');
        add(prefix + relative.toStdString(), std::move(bytes), true);
    }
    return true;
}

juce::MemoryBlock ArchiveWriter::build() const
{
    // Sorting pointers avoids copying the data blocks and leaves entries unchanged, as a const
    // method must. The pointers hold because nothing is added meanwhile.
    std::vector<const Entry*> sorted;
    for (const auto& e : entries)
        sorted.push_back(&e);
    std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->name < b->name; });

    // A time given in local fields is written back as the same fields whatever the time zone.
    const juce::Time stamp(2024, 0, 1, 0, 0, 0, 0, true);
    juce::ZipFile::Builder builder;
    // The memory streams refer to each entry's block without copying it, so the entries must stay
    // in place until writeToStream is done. The builder owns the streams. Level 9 is the strongest
    // compression and 0 stores the bytes as they are.
    for (const Entry* e : sorted)
        builder.addEntry(new juce::MemoryInputStream(e->data, false), e->compress ? 9 : 0,
                         juce::String(e->name), stamp);
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return out.getMemoryBlock();
}

std::uint64_t contentHash(const juce::MemoryBlock& data)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Unsigned bytes keep values from 128 up from being sign-extended, which would flip the upper
    // bits of the hash. The multiplication wraps modulo 2^64 by design, and an empty block returns
    // the starting value.
    const auto* p = static_cast<const unsigned char*>(data.getData());
    for (std::size_t i = 0; i < data.getSize(); ++i)
    {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string embeddingSource(const std::string& product, const juce::File& archive, const juce::MemoryBlock& bytes)
{
    std::string path = archive.getFullPathName().toStdString();
    std::string quoted;
    for (char c : path)
    {
        if (c == '\\' || c == '"')
            quoted += "\\\\";
        quoted += c;
    }
    std::ostringstream hash;
    // Padding keeps the text at 16 digits, so a hash of 0x1f prints as 000000000000001f.
    hash << std::hex << std::setw(16) << std::setfill('0') << contentHash(bytes);
    const std::string begin = "zeqResource" + product + "Begin";
    const std::string end = "zeqResource" + product + "End";

    std::ostringstream s;
    // The two labels enclose the included bytes, so End - Begin is the archive's size. Hidden
    // symbols stay inside their own module, and .previous returns the assembler to the section it
    // was in. The comma expression gives the bool an initialiser, which makes the registration run
    // while the module loads.
    s << "// Written by the asset generator: the " << product << " resource archive, " << bytes.getSize()
      << " bytes, content " << hash.str() << ".\n"
      << "// The hash above changes with the archive, so this file (and its object) follows it.\n"
      << "#include \"utils/files/EmbeddedResource.h\"\n\n"
      << "#include <cstddef>\n\n"
      << "__asm__(\".section .rodata.zeq_resource_" << product << ",\\\"a\\\",@progbits\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".globl " << begin << "\\n.hidden " << begin << "\\n" << begin << ":\\n\"\n"
      << "        \".incbin \\\"" << quoted << "\\\"\\n\"\n"
      << "        \".globl " << end << "\\n.hidden " << end << "\\n" << end << ":\\n\"\n"
      << "        \".previous\\n\");\n\n"
      << "extern \"C\" const unsigned char " << begin << "[];\n"
      << "extern \"C\" const unsigned char " << end << "[];\n\n"
      << "namespace\n{\n"
      << "// Registered when the module loads, before any plug-in object mounts \"Resource\".\n"
      << "const bool registered = (zeq::registerEmbeddedResource(" << begin << ", static_cast<std::size_t>(" << end
      << " - " << begin << ")),\n"
      << "                         true);\n"
      << "} // namespace\n";
    return s.str();
}

bool writeIfChanged(const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock existing;
    // Equal bytes return true without a write, so true means that the file holds these bytes, not
    // that it was written now.
    if (file.existsAsFile() && file.loadFileAsData(existing) && existing == bytes)
        return true;
    file.getParentDirectory().createDirectory();
    return file.replaceWithData(bytes.getData(), bytes.getSize());
}

} // namespace zeq::assets
