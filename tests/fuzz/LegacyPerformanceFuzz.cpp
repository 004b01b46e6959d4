// Legacy performance files over arbitrary bytes, with and without a known length: the reader stays
// inside the data and its effect lists inside their capacity, and every effect record converts or
// gives nothing.
#include "engine/elements/Element.h"
#include "engine/import/legacy/LegacyBankReader.h"
#include "engine/import/legacy/LegacyEffectConversion.h"
#include "support/ByteStream.h"
#include "support/FuzzSeeds.h"
#include "support/LegacyBankFixtures.h"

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
        std::abort();
    for (int32_t i = 0; i < count; ++i)
        if (list[static_cast<size_t>(i)] == nullptr)
            std::abort();
        else
            std::unique_ptr<zeq::Element>(zeq::convertLegacyEffect(*list[static_cast<size_t>(i)]));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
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
    zeq::fuzz::writeSeeds(*argc, *argv, {{"three", three}, {"plain", plain}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try
    {
        for (bool unknownLength : {false, true})
        {
            zeq::test::ByteStream stream(bytes, unknownLength);
            zeq::PerformanceInfo performance;
            const bool accepted = zeq::readLegacyPerformance(stream, performance);
            if (!unknownLength && stream.farthestPosition() > stream.size())
                std::abort();
            if (!accepted)
                continue;
            convertAll(performance.auxEffects, performance.auxEffectCount);
            convertAll(performance.insertEffects, performance.insertEffectCount);
            // Every part takes at least its 4 ignored bytes and its fixed fields.
            if (performance.parts.size() * 4 > size)
                std::abort();
            for (const auto& part : performance.parts)
                convertAll(part->insertEffects, part->insertEffectCount);
        }
    }
    catch (const std::bad_alloc&)
    {
    }
    return 0;
}
