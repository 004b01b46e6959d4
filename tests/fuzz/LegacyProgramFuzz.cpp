// Legacy preset and multi files over arbitrary bytes: the readers stay inside the data and inside
// their records' capacities, and the programs built from what they read are whole trees. No volume
// is mounted, so no sample path reaches a file.
#include "engine/import/legacy/LegacyBankReader.h"
#include "engine/import/legacy/LegacyBankRecords.h"
#include "engine/import/legacy/LegacyMultiProgram.h"
#include "engine/import/legacy/LegacyPresetProgram.h"
#include "engine/synth/Layer.h"
#include "engine/synth/Program.h"
#include "support/ByteStream.h"
#include "support/FuzzSeeds.h"
#include "support/LegacyBankFixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

namespace
{

constexpr int maxBuiltLayers = 2;
constexpr int maxBuiltKeygroups = 2;

zeq::KeygroupInfo seedKeygroup(int filterType, int driveType)
{
    zeq::KeygroupInfo k;
    k.highKey = 127;
    k.highVelocity = 127;
    k.filterType = filterType;
    k.driveType = driveType;
    k.pitchModSource = 11;
    k.cutoffModSource = 24;
    k.lfo1.mode = 3;
    k.lfo1.rate = 11.0f;
    return k;
}

void checkPreset(const std::string& bytes)
{
    zeq::test::ByteStream stream(bytes);
    stream.setPosition(std::min<int64_t>(12, stream.size()));
    auto preset = std::make_unique<zeq::PresetInfo>();
    zeq::readLegacyPreset(stream, *preset);
    if (stream.farthestPosition() > stream.size() || preset->layerCount > zeq::PresetInfo::maxLayers ||
        preset->insertEffectCount > zeq::PresetInfo::maxEffects || preset->names.size() > 32)
        std::abort();
    for (int l = 0; l < preset->layerCount; ++l)
        if (preset->layers[static_cast<size_t>(l)]->keygroupCount > zeq::LayerInfo::maxKeygroups)
            std::abort();
    // Every kind of record the reader gave is built, but not every copy: a few layers of a few
    // keygroups bound what one input costs (each keygroup builds a dozen elements).
    preset->layerCount = std::min(preset->layerCount, maxBuiltLayers);
    for (int l = 0; l < preset->layerCount; ++l)
    {
        zeq::LayerInfo& layer = *preset->layers[static_cast<size_t>(l)];
        layer.keygroupCount = std::min(layer.keygroupCount, maxBuiltKeygroups);
    }
    std::unique_ptr<zeq::Program> program(
        zeq::buildProgramFromLegacyPreset(zeq::Path("$FuzzBank/Lib.Tlb/Presets/p.prg"), *preset, false, nullptr));
    if (program == nullptr || program->getLayers().size() != static_cast<size_t>(preset->layerCount))
        std::abort();
}

void checkMulti(const std::string& bytes, int version)
{
    zeq::test::ByteStream stream(bytes);
    auto multi = std::make_unique<zeq::ZEQ1MultiInfo>();
    const bool read = zeq::readLegacyMulti(stream, *multi, false);
    if (stream.farthestPosition() > stream.size())
        std::abort();
    if (read)
    {
        // As for presets: a multi's two programs may hold 500 keygroups each.
        for (const auto& layer : multi->programs)
            if (layer != nullptr)
                layer->keygroupCount = std::min(layer->keygroupCount, maxBuiltKeygroups);
        std::unique_ptr<zeq::Program> program(zeq::buildProgramFromLegacyMulti(
            zeq::Path("m.mlt"), *multi, false, version, zeq::Path("$FuzzBank"), nullptr));
        if (program == nullptr || program->getLayers().size() > zeq::ZEQ1MultiInfo::maxPrograms)
            std::abort();
    }
    zeq::test::ByteStream again(bytes);
    zeq::ZEQ1MultiInfo names;
    zeq::readLegacyMulti(again, names, true);
    if (again.farthestPosition() > again.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    zeq::PresetInfo preset;
    zeq::test::LayerFixture layer;
    layer.info.name = "L";
    layer.keygroups = {seedKeygroup(3, 2), seedKeygroup(8, 5)};
    layer.samples = {{{{2, "Samples/a.wav"}, {3, "b.wav"}}}, {{{1, "c.wav"}, {4, ""}, {5, ""}}}};
    zeq::EffectInfo delay;
    delay.effectId = 100;
    delay.syncToHost = 1;
    const std::string presetFile = zeq::test::presetFile(preset, {delay}, {layer}, false);
    const std::string pr51File = zeq::test::presetFile(preset, {delay}, {layer}, true);

    zeq::ZEQ1MultiInfo multi;
    multi.version = 3;
    multi.name = "M";
    multi.filterCutoff = 0.5f;
    multi.effectA.effectId = 200;
    zeq::test::MultiProgramFixture program;
    program.info.defaultKeygroup.pitchModSource = 12;
    zeq::ZEQ1KeygroupInfo k;
    k.filterType = 2;
    k.driveAmount = 0.5f;
    k.sampleLink.sampleName = "a/b*c?.wav";
    program.keygroups = {k, k};
    const std::string multiFile = zeq::test::multiFile(multi, {program});
    const std::string plainMulti = zeq::test::multiFile(multi, {program, program}, false);
    // Small files of huge counts: layers of a thousand keygroups over a few bytes, a multi whose
    // programs and keygroups are counted near 2^31.
    constexpr int64_t huge = 0x7fffffff;
    zeq::test::BigEndianWriter claims;
    claims.tag("mult");
    claims.int32(0);
    claims.int32(5);
    zeq::test::writePresetChunk(claims, preset, false, {});
    claims.int32(huge);
    for (int i = 0; i < 2; ++i)
    {
        zeq::test::writeLayer(claims, layer.info);
        claims.int32(huge);
        claims.zeros(64);
    }
    zeq::test::BigEndianWriter count;
    count.int32(huge);
    std::string hugeMulti = multiFile;
    hugeMulti.replace(364, 4, count.bytes);
    hugeMulti.replace(376 + 712, 4, count.bytes);
    zeq::fuzz::writeSeeds(*argc, *argv,
                          {{"preset", presetFile},
                           {"pr51", pr51File},
                           {"multi", multiFile},
                           {"plain", plainMulti},
                           {"huge-claims", claims.bytes},
                           {"huge-multi", hugeMulti}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try
    {
        checkPreset(bytes);
        checkMulti(bytes, size > 0 ? data[0] % 4 : 3);
    }
    catch (const std::bad_alloc&)
    {
    }
    return 0;
}
