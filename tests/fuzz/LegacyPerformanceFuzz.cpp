// Legacy performance files over arbitrary bytes, with and without a known length: the reader stays
// inside the data and its effect lists inside their capacity, and every effect record converts or
// gives nothing. The same bytes as a Tollic bank file beside its banks (a bank file holding a
// multi, a folder holding a program file): a synth with a part per performance part, or nothing.
#include "engine/elements/Element.h"
#include "engine/import/legacy/LegacyBankReader.h"
#include "engine/import/legacy/LegacyEffectConversion.h"
#include "engine/import/tollic/TollicFiles.h"
#include "engine/samples/StreamingEngine.h"
#include "engine/synth/Part.h"
#include "engine/synth/Synth.h"
#include "support/ByteStream.h"
#include "support/FuzzScratch.h"
#include "support/FuzzSeeds.h"
#include "support/LegacyBankFixtures.h"
#include "utils/files/VFSHolder.h"

#include <filesystem>
#include <fstream>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace
{

void convertAll(const std::array<std::shared_ptr<zeq::EffectInfo>, 4>& list, int32_t count)
{
    if (count < 0 || count > 4)
        zeq::fuzz::fail("an effect list outside its capacity");
    for (int32_t i = 0; i < count; ++i)
        if (list[static_cast<size_t>(i)] == nullptr)
            zeq::fuzz::fail("a missing effect record inside the count");
        else
            std::unique_ptr<zeq::Element>(zeq::convertLegacyEffect(*list[static_cast<size_t>(i)]));
}

std::filesystem::path performancePath;
constexpr std::size_t maxBankParts = 8;

void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The banks the performance's parts name: "Strings" a bank file with the multi "Violins", "Keys" a
// folder with the Tollic program "Rhodes".
void writeBanks(const std::filesystem::path& show)
{
    zeq::test::BankEntry violins;
    violins.multi.version = 2;
    violins.multi.name = "Violins";
    zeq::test::MultiProgramFixture layer;
    layer.keygroups.resize(1);
    violins.programs = {layer};
    writeFile(show / "Strings.Tlb" / "Strings.dat", zeq::test::bankFile(2, {violins}, {}));
    writeFile(show / "Keys.Tlb" / "Presets" / "Rhodes.Tlp",
              "<?xml version=\"1.0\"?>\n<TollicProgram><Program Version=\"4\" Polyphony=\"8\"/></TollicProgram>\n");
    performancePath = show / "Performances" / "Live.Tlb";
}

void checkBank(const std::string& bytes)
{
    writeFile(performancePath, bytes);
    std::unique_ptr<zeq::Synth> synth(zeq::readTollicBank(zeq::Path(performancePath.string().c_str())));
    if (synth == nullptr)
        return;
    std::size_t parts = 0;
    for (const auto& child : synth->getChildren())
        if (dynamic_cast<zeq::Part*>(child.get()) != nullptr)
            ++parts;
    // Every part takes at least its 4 ignored bytes and its fixed fields.
    if (parts * 4 > bytes.size())
        zeq::fuzz::fail("a Tollic bank with more parts than its bytes hold");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    VFSHolder::instance()->mountDrives();
    // The streaming engine lives while a sample uses it, and the bank's samples are the only
    // ones: held for the run, so that each input does not start and stop its thread again.
    zeq::StreamingEngine::create();
    std::atexit([] { zeq::StreamingEngine::release(); });
    writeBanks(zeq::fuzz::scratchFolder("LegacyPerformance") / "Show");
    zeq::test::PartFixture part;
    part.info.bankName = "Strings";
    part.info.programName = "Violins";
    part.info.outputName = "Main";
    part.info.keySwitch = 1;
    zeq::EffectInfo delay;
    delay.effectId = 2400;
    delay.syncToHost = 1;
    delay.floatParams[0] = 11.0f;
    zeq::EffectInfo eq;
    eq.effectId = 1100;
    part.inserts = {delay, eq};
    const std::string three = zeq::test::performanceFile(1, {delay}, {eq}, {part, part, part});
    const std::string plain = zeq::test::performanceFile(0, {}, {}, {part});
    zeq::test::PartFixture keys = part;
    keys.info.bankName = "Keys";
    keys.info.programName = "Rhodes";
    const std::string banks = zeq::test::performanceFile(1, {}, {delay}, {part, keys});
    // Huge counts in a small file: parts, aux and insert effects counted near 2^31 over one of each.
    std::string claims = zeq::test::performanceFile(1, {delay}, {eq}, {part});
    zeq::test::BigEndianWriter huge;
    huge.int32(0x7fffffff);
    const size_t auxCount = 4 + 8 + 32 + 8 + 2 + 10;
    const size_t insertCount = auxCount + 4 + 140;
    const size_t partCount = insertCount + 4 + 140 + 128;
    for (size_t at : {auxCount, insertCount, partCount})
        claims.replace(at, 4, huge.bytes);
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"three", three}, {"plain", plain}, {"banks", banks}, {"huge-claims", claims}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try
    {
        std::size_t bankParts = 0;
        for (bool unknownLength : {false, true})
        {
            zeq::test::ByteStream stream(bytes, unknownLength);
            zeq::PerformanceInfo performance;
            const bool accepted = zeq::readLegacyPerformance(stream, performance);
            if (!unknownLength && stream.farthestPosition() > stream.size())
                zeq::fuzz::fail("the reader went past the data");
            if (!accepted)
                continue;
            convertAll(performance.auxEffects, performance.auxEffectCount);
            convertAll(performance.insertEffects, performance.insertEffectCount);
            // Every part takes at least its 4 ignored bytes and its fixed fields.
            if (performance.parts.size() * 4 > size)
                zeq::fuzz::fail("more parts than the bytes hold");
            if (performance.parts.size() > static_cast<size_t>(zeq::PerformanceInfo::maxParts))
                zeq::fuzz::fail("more parts than a performance holds");
            for (const auto& part : performance.parts)
                convertAll(part->insertEffects, part->insertEffectCount);
            if (!unknownLength)
                bankParts = performance.parts.size();
        }
        // Each part of a bank builds a part, its buses and its program: performances of a few
        // parts bound what one input costs, and reach every step of the bank reader.
        if (bankParts > 0 && bankParts <= maxBankParts)
            checkBank(bytes);
    }
    catch (const std::bad_alloc&)
    {
    }
    return 0;
}
