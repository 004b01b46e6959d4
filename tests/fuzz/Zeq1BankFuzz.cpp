// Single-file sound banks over arbitrary bytes, through the bank volume: building it, listing and
// asking about every path of its tree, loading every multi and opening every sample stay inside
// the file and never crash; what the volume lists it also reports as existing. A multi listed
// twice under one name is built once: the path names the same multi, and building a program of
// hundreds of keygroups is where the time of an input goes.
#include "engine/import/legacy/Zeq1Volume.h"
#include "engine/samples/SampleReader.h"
#include "engine/synth/Program.h"
#include "support/FuzzScratch.h"
#include "support/FuzzSeeds.h"
#include "support/LegacyBankFixtures.h"
#include "utils/files/VFSHolder.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <string>

namespace
{

juce::File bankFile;

std::string sampleBytes(uint32_t frames)
{
    zeq::test::BigEndianWriter w;
    w.int16(1);
    w.int32(0);
    w.text("s", 64);
    w.zeros(10);
    for (uint32_t v : {0u, frames, 0u, 0u, 0u, 0x472C4400u, 0u, 0u, frames, 1u, 16u})
        w.int32(v);
    w.zeros(88);
    for (uint32_t i = 0; i < frames; ++i)
        w.int16(static_cast<int>(i));
    return w.bytes;
}

// A small bank that claims far more than it holds: a directory, a multi, its programs and their
// keygroups, the sample table and a sample's frames all counted near 2^31.
std::string hugeClaims(const zeq::test::BankEntry& multi)
{
    zeq::test::BigEndianWriter w;
    w.raw(zeq::test::bankFile(2, {multi}, {{"s", sampleBytes(2)}}));
    constexpr int64_t huge = 0x7fffffff;
    const auto offsetAt = [&w](size_t at) {
        int64_t v = 0;
        for (size_t i = 0; i < 8; ++i)
            v = (v << 8) | static_cast<unsigned char>(w.bytes[at + i]);
        return static_cast<size_t>(v);
    };
    const size_t directory = offsetAt(12);
    const size_t data = offsetAt(20);
    const size_t table = offsetAt(28);
    w.putInt32At(directory, huge);
    // The multi after its entry's two words: program count after its 364-byte head, the first
    // program's keygroup count 712 bytes into the program.
    const size_t mult = directory + 12;
    w.putInt32At(mult + 364, huge);
    w.putInt32At(mult + 376 + 712, huge);
    w.putInt32At(table, huge);
    // The sample's play end and frame count.
    w.putInt32At(data + 84, huge);
    w.putInt32At(data + 112, huge);
    return w.bytes;
}

int visited = 0;
std::set<std::string> loaded;
// Every entry is listed and asked about; a few are loaded, each multi building a whole program.
constexpr size_t maxLoads = 4;

void walk(zeq::Zeq1Volume& volume, const zeq::Path& inside, int depth)
{
    if (depth > 40 || ++visited > 200)
        return;
    std::vector<zeq::Path> entries;
    volume.list(inside, entries);
    for (const zeq::Path& entry : entries)
    {
        const zeq::Path child = entry.pathInVolume(volume);
        const zeq::PathInfo info = volume.info(child);
        if (!info.exists && volume.formatVersion < 3)
            zeq::fuzz::fail("a listed path does not exist");
        if (volume.formatVersion < 3 && (entry.fileName().isEmpty() || entry.parent().pathInVolume(volume) != inside))
            zeq::fuzz::fail("a listed path is not a child of its folder");
        if (info.isFolder)
            walk(volume, child, depth + 1);
        else if (loaded.size() < maxLoads && loaded.insert(child.toStdString()).second)
            std::unique_ptr<zeq::Element>(volume.loadElement(child, false, nullptr));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    VFSHolder::instance()->mountDrives();
    zeq::fuzz::scratchFolder("Zeq1Bank");
    bankFile = juce::File(zeq::fuzz::scratchFile("input.dat"));

    zeq::test::BankEntry folder;
    folder.folder = "Pianos";
    zeq::test::BankEntry grand;
    grand.multi.version = 2;
    grand.multi.name = "Grand";
    zeq::test::MultiProgramFixture program;
    zeq::ZEQ1KeygroupInfo k;
    k.sampleLink.sampleName = "Hit/Soft?";
    program.keygroups = {k};
    grand.programs = {program};
    folder.entries = {grand, grand};
    const std::vector<zeq::test::BankSample> samples = {{"Hit/Soft?", sampleBytes(6)}, {"b", sampleBytes(2)}};
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"v2", zeq::test::bankFile(2, {folder, grand}, samples)},
                           {"v1", zeq::test::bankFile(1, {grand}, samples, "GliM")},
                           {"v3", zeq::test::bankFile(3, {}, samples)},
                           {"huge-claims", hugeClaims(grand)}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!bankFile.replaceWithData(data, size))
        return 0;
    try
    {
        zeq::Zeq1Volume volume(zeq::Path(bankFile.getFullPathName().toRawUTF8()));
        if (volume.formatVersion < 0 && volume.isValid())
            zeq::fuzz::fail("a bank of a negative format version is valid");
        visited = 0;
        loaded.clear();
        walk(volume, zeq::Path(""), 0);
        int opened = 0;
        for (const zeq::String& name : volume.sampleNames())
        {
            if (++opened > 16)
                break;
            std::unique_ptr<zeq::SampleReader> reader(volume.openSampleReader(zeq::Path(name)));
        }
        if (volume.createInputStream(zeq::Path("x")) != nullptr)
            zeq::fuzz::fail("a stream for a path that is not in the bank");
    }
    catch (const std::bad_alloc&)
    {
    }
    return 0;
}
