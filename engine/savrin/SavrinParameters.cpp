#include "engine/savrin/SavrinParameters.h"

#include "engine/parameters/ParameterRegistry.h"
#include "engine/savrin/SavrinProcessor.h"
#include "engine/tapeprocessor/TapeParameterTable.h"
#include "engine/elements/ParameterTables.h"
#include "engine/tapeprocessor/TapeValueTexts.h"

#include <array>

namespace zeq
{

namespace
{

using D = SavrinStateData;
using Row = TapeParameterRow<SavrinProcessor>;

#define ZEQ_SAVRIN_ROW(name, display, shape, local, host, get, set)                                          \
    tapeRow<SavrinProcessor, get, set>(#name, display, shape, local, host),
constexpr Row rows[] = {ZEQ_SAVRIN_PARAMETERS(ZEQ_SAVRIN_ROW)};
#undef ZEQ_SAVRIN_ROW

static_assert(std::size(rows) == savrinParameterCount);
static_assert(isTapeTableConsistent(rows));

struct SavrinIds
{
    std::array<unsigned, savrinParameterCount> rows{};
    unsigned samplePath = 0;
    unsigned speakerPath = 0;
};

constinit SavrinIds ids{};

unsigned registerPath(const char* name)
{
    ParameterDescription<String> d(String(name), String(""), false, true);
    return ParameterRegistry::instance().registerString(d);
}

// The rows in order, with the two paths in their place before "SampleMode", so that the ids
// follow the processor's order of parameters.
void registerSavrinTable()
{
    for (std::size_t i = 0; i < savrinParameterCount; ++i)
    {
        if (i == static_cast<std::size_t>(SavrinParam::SampleMode))
        {
            ids.samplePath = registerPath("SamplePath");
            ids.speakerPath = registerPath("SpeakerPath");
        }
        ids.rows[i] = registerTapeParameter(rows[i].name, rows[i].displayName, rows[i].shape);
    }
}

constexpr std::array<SavrinParam, savrinParameterCount> byHostPosition()
{
    std::array<SavrinParam, savrinParameterCount> table{};
    for (std::size_t i = 0; i < savrinParameterCount; ++i)
        table[static_cast<std::size_t>(rows[i].exportIndex - 1)] = static_cast<SavrinParam>(i);
    return table;
}
constexpr std::array<SavrinParam, savrinParameterCount> hostOrder = byHostPosition();

} // namespace

ZEQ_PARAMETER_TABLE(SavrinProcessor, &registerSavrinTable);

std::span<const TapeParameterRow<SavrinProcessor>> SavrinProcessor::parameterTable() noexcept
{
    return rows;
}

const char* savrinParameterName(SavrinParam parameter) noexcept
{
    const auto i = static_cast<std::size_t>(parameter);
    return i < savrinParameterCount ? rows[i].name : "";
}

void registerSavrinParameters()
{
    registerParameterTables();
}

unsigned savrinParameterId(SavrinParam parameter) noexcept
{
    const auto i = static_cast<std::size_t>(parameter);
    if (i >= savrinParameterCount)
        return 0;
    registerParameterTables();
    return ids.rows[i];
}

unsigned savrinSamplePathId() noexcept
{
    registerParameterTables();
    return ids.samplePath;
}

unsigned savrinSpeakerPathId() noexcept
{
    registerParameterTables();
    return ids.speakerPath;
}

unsigned savrinLocalIndexToId(unsigned index, unsigned first) noexcept
{
    registerParameterTables();
    return tapeLocalIndexToId<SavrinProcessor>(rows, ids.rows.data(), index, first);
}

const std::array<SavrinParam, savrinParameterCount>& savrinHostOrder() noexcept
{
    return hostOrder;
}

String savrinSampleModeText(int value)
{
    switch (value)
    {
    case 0:
        return String("Pre Tape");
    case 1:
        return String("Post Tape");
    default:
        return String("");
    }
}

String savrinWowDepthText(const ParameterOwner* owner, float depth)
{
    float rate = 0.1f;
    float latency = SavrinChannel::latency;
    if (const auto* element = dynamic_cast<const Element*>(owner))
        rate = element->getFloatParameter(savrinParameterId(SavrinParam::WowRate));
    if (owner != nullptr)
        if (const auto* state = dynamic_cast<const SavrinStateData*>(owner->getSharedState()))
            latency = state->baseDelayNow();
    const double cents = tapeWowDepthCents(depth, rate, latency);
    return tapeWowDepthText(depth, cents, 2, "cents");
}

} // namespace zeq
