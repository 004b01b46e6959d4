// EXS instruments over arbitrary bytes: the import either refuses the file or gives a program whose
// layers all hold keygroups, each with one player and its two envelopes; the chunk walk always ends.
#include "engine/import/exs/ExsImporter.h"
#include "engine/synth/Keygroup.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "support/FuzzScratch.h"
#include "support/FuzzSeeds.h"
#include "utils/files/VFSHolder.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

// Imports arbitrary bytes as an EXS instrument and checks the structure of the program that
// results. The set-up builds three seeds from hand-made chunks: one per byte order, and one whose
// zones overlap. Each input overwrites this one file, since the importer takes a path. A null
// program is a valid refusal; otherwise the layers and keygroups are walked.
juce::File instrumentFile;

// Builds a zeroed chunk of the given total length, which must be at least 84, as the size field
// holds the length without the 84-byte header. A length of 0xB4 (180) stores 96. The big flag
// reverses only the size field; the signature keeps its byte order.
std::string chunk(uint32_t kind, size_t length, bool big, const char* tag)
{
    std::string c(length, '\0');
    const uint32_t signature = (kind << 24) | 0x101u;
    const uint32_t size = static_cast<uint32_t>(length - 84);
    for (int i = 0; i < 4; ++i)
    {
        c[static_cast<size_t>(i)] = static_cast<char>((signature >> (8 * i)) & 0xff);
        c[4 + static_cast<size_t>(i)] = static_cast<char>((size >> (big ? 8 * (3 - i) : 8 * i)) & 0xff);
    }
    if (tag != nullptr)
        std::memcpy(&c[16], tag, 4);
    std::memcpy(&c[20], "name", 4);
    return c;
}

std::string seed(bool big)
{
    const char* tag = big ? "SOBT" : "TBOS";
    std::string zone = chunk(1, 0xB4, big, nullptr);
    zone[0x5B] = 127;
    zone[0x75] = 1;
    // The offset moves from 0x6F to 0x6C for the big order, so the byte is the highest of the same
    // four-byte field and the value is equal in both seeds.
    zone[0x6F - (big ? 3 : 0)] = 0x10;
    std::string params = chunk(4, 0x16E, big, tag);
    params[0x60] = 0x2C;
    params[0xC0] = 12;
    return chunk(0, 100, big, tag) + chunk(2, 0xA8, big, nullptr) + zone + chunk(3, 0xA4 + 256, big, nullptr) + params;
}

// A small file that claims a zone every 8 bytes: zone chunks whose lengths end inside their own
// header, each overlapping the next.
std::string overlapping()
{
    std::string zone = chunk(1, 0xB4, false, nullptr).substr(0, 8);
    // Wraps on purpose: 8 - 84 becomes 0xFFFFFFB4, and adding the 84 back in 32 bits gives 8
    // again.
    const auto length = static_cast<uint32_t>(8 - 84);
    for (int i = 0; i < 4; ++i)
        zone[4 + static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
    std::string zones;
    for (int i = 0; i < 400; ++i)
        zones += zone;
    // The zero bytes at the end give the last claimed zone a full chunk's length to lie in.
    return chunk(0, 100, false, "TBOS") + zones + std::string(0xB4, '\0');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    VFSHolder::instance()->mountDrives();
    zeq::fuzz::scratchFolder("Exs");
    instrumentFile = juce::File(zeq::fuzz::scratchFile("input.exs"));
    zeq::fuzz::writeSeeds(*argc, *argv, {{"little.exs", seed(false)}, {"big.exs", seed(true)}, {"overlapping.exs", overlapping()}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    instrumentFile.replaceWithData(data, size);
    // The program is owned here and freed after each input, including everything the walk below
    // looks at.
    std::unique_ptr<zeq::Program> program(
        zeq::importExs(zeq::Path(instrumentFile.getFullPathName().toRawUTF8()), false, nullptr));
    if (program == nullptr)
        return 0;
    for (zeq::Layer* layer : program->getLayers())
    {
        if (layer->getKeygroups().empty())
            zeq::fuzz::fail("a layer without keygroups");
        // The counts are exact: a second player or a third envelope fails as much as a missing
        // one.
        for (zeq::Keygroup* keygroup : layer->getKeygroups())
            if (keygroup->getOscillators().size() != 1 || keygroup->getControlSignalSources().size() != 2)
                zeq::fuzz::fail("a keygroup without its player and envelopes");
    }
    return 0;
}
