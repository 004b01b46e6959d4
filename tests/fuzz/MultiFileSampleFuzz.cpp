// Split-sample names and their member files over arbitrary bytes. The first line is the split
// name ("*a.L.wav*a.R.wav"); after it, each member's file content comes as a 32-bit
// little-endian length and that many bytes. Every set either reads inside its files or is
// refused with a sample exception, through both read paths; the suffix parser and the detection
// over the folder take any name.
#include "SoxSeeds.h"
#include "engine/samples/MultiFileSampleReader.h"
#include "engine/samples/SampleException.h"
#include "engine/samples/SampleWriter.h"
#include "engine/samples/SplitSampleNames.h"
#include "support/FuzzSeeds.h"
#include "utils/files/VFSHolder.h"
#include "utils/render/ScratchArena.h"
#include "utils/xml/Streams.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
using zeq::fuzz::bytesOf;

std::filesystem::path folder;
std::unique_ptr<zeq::ScratchArena> arena;

class StringOutput : public zeq::OutputStream
{
public:
    void flush() override {}
    bool setPosition(int64_t p) override
    {
        position = (size_t)p;
        return true;
    }
    int64_t getPosition() override { return (int64_t)position; }
    bool write(const void* data, size_t count) override
    {
        if (position + count > bytes.size())
            bytes.resize(position + count);
        if (count != 0)
            std::memcpy(bytes.data() + position, data, count);
        position += count;
        return true;
    }
    std::string bytes;

private:
    size_t position = 0;
};

// A mono file with every chunk the engine writes: loop, crossfade, meter, slices, private blocks.
std::string engineFile(int32_t format, uint32_t bits)
{
    zeq::SampleInfo info(zeq::sampleFormatWav, 1, 64, bits, 22050.0f);
    info.playback.hasLoop = true;
    info.playback.loop = zeq::SampleLoop(zeq::SampleLoop::alternating, 8, 40, 0.5f, 0.5f, 4);
    info.setMeter(1, 0, 4, 4);
    info.slicePositions = {0, 16, 32};
    info.zozuDozData = {1, 2, 3};
    info.omegaData = {4, 5};
    StringOutput out;
    std::unique_ptr<zeq::SampleWriter> writer(zeq::SampleWriter::create(&out, 0, format));
    writer->writeHeader(info);
    std::vector<int16_t> shorts(64);
    std::vector<float> floats(64);
    for (int i = 0; i < 64; ++i)
    {
        shorts[i] = (int16_t)(i * 500 - 16000);
        floats[i] = (float)i / 64.0f - 0.5f;
    }
    writer->writeFrames(bits == 16 ? (const void*)shorts.data() : (const void*)floats.data(), 64, 0);
    writer->close();
    return out.bytes;
}

std::string seed(const std::string& splitName, const std::vector<std::string>& members)
{
    std::string s = splitName + "\n";
    for (const std::string& m : members)
        s += bytesOf((uint32_t)m.size(), 4, false) + m;
    return s;
}

// A name of a file in the folder: no separators, nothing that climbs out of it.
std::string safeName(std::string name)
{
    for (char& c : name)
        if (c == '/' || c == '\0' || c == '\\')
            c = '_';
    if (name == "." || name == "..")
        name = "_";
    return name;
}

void exercise(zeq::SampleReader& reader)
{
    zeq::SampleInfo info(zeq::sampleFormatOther, 0, 0, 0, 0.0f);
    reader.getInfo(info);
    if (info.channels == 0 || info.partFormatCodes.size() != info.channels)
        std::abort();
    if ((uint64_t)info.frames * info.channels <= (1u << 20))
    {
        std::unique_ptr<zeq::MemorySample> sample(reader.loadToMemory());
        if (sample != nullptr && sample->info.frames > 0)
        {
            std::vector<float> frame(sample->info.channels);
            sample->getFrame(sample->info.frames - 1, frame.data());
        }
    }
    const uint32_t channels = info.channels;
    std::vector<float> interleaved((size_t)32 * channels);
    std::vector<std::vector<float>> planar(channels, std::vector<float>(32));
    std::vector<void*> pointers;
    for (auto& p : planar)
        pointers.push_back(p.data());
    for (zeq::ScratchArena* a : {static_cast<zeq::ScratchArena*>(nullptr), arena.get()})
    {
        reader.seek(info.frames / 2);
        if (reader.readFrames(interleaved.data(), 32, a) > 32)
            std::abort();
        reader.seek(info.frames / 2);
        if (reader.readChannels(pointers.data(), 32, a) > 32)
            std::abort();
    }
    if (arena->getUsedInCurrentBlock() != 0)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    VFSHolder::instance()->mountDrives();
    arena = std::make_unique<zeq::ScratchArena>(1 << 18);
    std::string pattern = (std::filesystem::temp_directory_path() / "zeq-fuzz-split-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    folder = pattern;
    std::atexit(
        []
        {
            std::error_code error;
            std::filesystem::remove_all(folder, error);
        });

    const std::string mono = zeq::fuzz::soxSeed("mono16.wav");
    const std::string aiff = zeq::fuzz::soxSeed("mono16.aiff");
    const std::string stereo = zeq::fuzz::soxSeed("stereo24.wav");
    const std::string aifc = zeq::fuzz::soxSeed("float.aifc");
    zeq::fuzz::writeSeeds(
        *argc, *argv,
        {{"pair", seed("*s.L.wav*s.R.wav", {mono, zeq::fuzz::withWavLoop(mono, 20, 119)})},
         {"aiff-pair", seed("*a(L).aiff*a(R).aiff", {aiff, zeq::fuzz::withAiffLoop(aiff, 10, 90, 2)})},
         {"stereo-pairs", seed("*p-L.wav*p-R.wav", {stereo, stereo})},
         {"ambisonic", seed("*x.W.wav*x.X.wav*x.Y.wav*x.Z.wav", {mono, mono, aiff, mono})},
         {"surround", seed("*f.L.aifc*f.R.aifc*f.C.aifc*f.S.aifc", {aifc, aifc, aifc, aifc})},
         {"mixed", seed("*m.L.wav*m.R.aif*m.C.wav",
                        {engineFile(zeq::sampleFileWav, 24), engineFile(zeq::sampleFileAiff, 16), mono})},
         {"not-mono", seed("*n.L.wav*n.R.wav*n.C.wav", {mono, stereo, mono})},
         {"missing", seed("*g.L.wav*g.R.wav", {mono})}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t lineEnd = std::min({input.find('\n'), input.size(), size_t{512}});
    std::string splitName = safeName(input.substr(0, lineEnd));
    if (splitName.empty() || splitName[0] != '*')
        splitName.insert(0, 1, '*');
    size_t at = std::min(lineEnd + 1, input.size());

    std::vector<zeq::String> parts;
    zeq::String(splitName).split('*', parts);
    const zeq::Path here(folder.string().c_str());
    std::vector<zeq::Path> members;
    std::vector<std::filesystem::path> written;
    for (const zeq::String& part : parts)
    {
        if (part.isEmpty() || members.size() == 8)
            continue;
        members.push_back(here.child(zeq::Path(part)));
        if (at + 4 > input.size())
            continue;
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= (uint32_t)(uint8_t)input[at + i] << (8 * i);
        at += 4;
        const size_t n = std::min<size_t>(length, input.size() - at);
        const std::filesystem::path file = folder / part.toStdString();
        std::error_code error;
        if (!std::filesystem::exists(file, error))
        {
            std::ofstream out(file, std::ios::binary);
            out.write(input.data() + at, (std::streamsize)n);
            written.push_back(file);
        }
        at += n;
    }

    for (const zeq::Path& member : members)
    {
        const int32_t speaker = zeq::splitSuffixSpeaker(member.fileName());
        const zeq::String stem = zeq::stripSplitSuffix(member.fileName());
        if (speaker < 0 || speaker > 17 || stem.length() > member.fileName().length())
            std::abort();
    }
    try
    {
        std::unique_ptr<zeq::SampleReader> reader(
            here.child(zeq::Path(splitName.c_str())).openSampleReader());
        if (reader != nullptr)
            exercise(*reader);
    }
    catch (const zeq::SampleException&)
    {
    }
    catch (const std::bad_alloc&)
    {
    }
    zeq::detectSplitSamples(members);

    for (const std::filesystem::path& file : written)
    {
        std::error_code error;
        std::filesystem::remove(file, error);
    }
    return 0;
}
