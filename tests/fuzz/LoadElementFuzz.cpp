// Arbitrary files loaded through a host volume, every reader enabled: the first byte picks the
// file's extension (so each reader and the display-name rule are reached), the rest is the file.
// The load gives nothing or a Program that carries the file as its path, a display name taken from
// the file name, and no modified flag.
#include "engine/import/ElementFileLoader.h"
#include "engine/synth/Program.h"
#include "engine/import/WavFixture.h"
#include "support/FuzzScratch.h"
#include "support/FuzzSeeds.h"
#include "support/LegacyBankFixtures.h"
#include "utils/files/VFSHolder.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

const std::array<const char*, 8> extensions{".zeqp", ".zip", ".tlp", ".sfz", ".exs", ".wav", ".xml", ".mlt"};

juce::File folder;

std::string zipOf(const std::string& name, const std::string& bytes, int level)
{
    juce::ZipFile::Builder builder;
    builder.addEntry(new juce::MemoryInputStream(bytes.data(), bytes.size(), true), level,
                     juce::String::fromUTF8(name.c_str()), juce::Time(2020, 1, 1, 0, 0));
    juce::MemoryOutputStream out;
    builder.writeToStream(out, nullptr);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

std::string multiSeed()
{
    zeq::ZEQ1MultiInfo m;
    m.version = 3;
    m.name = "Keys";
    zeq::test::MultiProgramFixture layer;
    zeq::ZEQ1KeygroupInfo k;
    k.highKey = 127;
    k.highVelocity = 127;
    k.sampleLink.sampleName = "k.wav";
    layer.keygroups = {k};
    return zeq::test::multiFile(m, {layer});
}

std::string exsSeed()
{
    std::string header(100, '\0');
    header[0] = 1;
    header[1] = 1;
    header[4] = 16;
    header.replace(16, 4, "TBOS");
    return header;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    VFSHolder::instance()->mountDrives();
    folder = juce::File(zeq::fuzz::scratchFolder("LoadElement").string());
    zeq::foreignProgramImportEnabled = true;
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<ZEQ4><Program Name=\"P\" Polyphony=\"9\" DisplayName=\"D\"/></ZEQ4>\n";
    auto pick = [](int index) { return std::string(1, static_cast<char>(index)); };
    zeq::fuzz::writeSeeds(
        *argc, *argv,
        {{"stored.zeqp", pick(0) + zipOf("Program.xml", xml, 0)},
         {"deflated.zip", pick(1) + zipOf("Program.xml", xml, 9)},
         {"tollic.tlp", pick(2) + "<?xml version=\"1.0\"?>\n<TollicProgram><Program Version=\"4\"/></TollicProgram>\n"},
         {"kit.sfz", pick(3) + "<group> seq_position=1\r\n<region> sample=Kick.wav key=c2 trigger=release\r\n"},
         {"empty.exs", pick(4) + exsSeed()},
         {"ramp.wav", pick(5) + zeq::test::wavBytes(400, std::make_pair(100u, 300u))},
         {"plain.xml", pick(6) + xml},
         {"keys.mlt", pick(7) + multiSeed()}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const juce::String name = juce::String("Input") + extensions[data[0] % extensions.size()];
    const juce::File file = folder.getChildFile(name);
    file.replaceWithData(data + 1, size - 1);
    const zeq::Path path(file.getFullPathName().toRawUTF8());
    std::unique_ptr<zeq::Element> element(path.loadElement(false, nullptr));
    file.deleteFile();
    if (element == nullptr)
        return 0;
    auto* program = dynamic_cast<zeq::Program*>(element.get());
    if (program == nullptr || !(program->getProgramPath() == zeq::String(path)) || program->isModified())
        zeq::fuzz::fail("not a Program of the file, or modified");
    const zeq::String shown = program->getStringParameter(program->getParameterIdByName("DisplayName"));
    const bool dropped = name.endsWith(".zeqp") || name.endsWith(".tlp");
    if (!(shown == (dropped ? zeq::String("Input") : zeq::String(name.toRawUTF8()))))
        zeq::fuzz::fail("a display name not from the file name");
    return 0;
}
