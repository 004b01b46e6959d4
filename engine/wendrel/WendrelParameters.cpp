#include "engine/wendrel/WendrelParameters.h"

#include "engine/tape/NoiseReduction.h"
#include "engine/tapeprocessor/TapeParameterTable.h"
#include "engine/elements/ParameterTables.h"
#include "engine/tapeprocessor/TapeValueTexts.h"
#include "engine/wendrel/WendrelProcessor.h"

#include <array>

namespace zeq
{

namespace
{

using D = WendrelStateData;
using Row = TapeParameterRow<WendrelProcessor>;

#define ZEQ_WENDREL_ROW(name, display, shape, local, host, get, set)                                         \
    tapeRow<WendrelProcessor, get, set>(#name, display, shape, local, host),
constexpr Row rows[] = {ZEQ_WENDREL_PARAMETERS(ZEQ_WENDREL_ROW)};
#undef ZEQ_WENDREL_ROW

static_assert(std::size(rows) == wendrelParameterCount);
static_assert(isTapeTableConsistent(rows));

constinit std::array<unsigned, wendrelParameterCount> ids{};

void registerWendrelTable()
{
    registerTapeParameters<WendrelProcessor>(rows, ids.data());
}

constexpr std::array<WendrelParam, wendrelParameterCount> byLocalIndex()
{
    std::array<WendrelParam, wendrelParameterCount> table{};
    for (std::size_t i = 0; i < wendrelParameterCount; ++i)
        table[static_cast<std::size_t>(rows[i].localIndex)] = static_cast<WendrelParam>(i);
    return table;
}
constexpr std::array<WendrelParam, wendrelParameterCount> localIndexTable = byLocalIndex();

constexpr std::array<WendrelParam, wendrelParameterCount> byHostPosition()
{
    std::array<WendrelParam, wendrelParameterCount> table{};
    for (std::size_t i = 0; i < wendrelParameterCount; ++i)
        table[static_cast<std::size_t>(rows[i].exportIndex - 1)] = static_cast<WendrelParam>(i);
    return table;
}
constexpr std::array<WendrelParam, wendrelParameterCount> hostOrder = byHostPosition();

} // namespace

ZEQ_PARAMETER_TABLE(WendrelProcessor, &registerWendrelTable);

std::span<const TapeParameterRow<WendrelProcessor>> WendrelProcessor::parameterTable() noexcept
{
    return rows;
}

const char* wendrelParameterName(WendrelParam parameter) noexcept
{
    const auto i = static_cast<std::size_t>(parameter);
    return i < wendrelParameterCount ? rows[i].name : "";
}

void registerWendrelParameters()
{
    registerParameterTables();
}

unsigned wendrelParameterId(WendrelParam parameter) noexcept
{
    const auto i = static_cast<std::size_t>(parameter);
    if (i >= wendrelParameterCount)
        return 0;
    registerParameterTables();
    return ids[i];
}

WendrelParam wendrelParameterAtLocalIndex(std::size_t k) noexcept
{
    return k < wendrelParameterCount ? localIndexTable[k] : WendrelParam::OutputPad;
}

unsigned wendrelLocalIndexToId(unsigned index, unsigned first) noexcept
{
    registerParameterTables();
    return tapeLocalIndexToId<WendrelProcessor>(rows, ids.data(), index, first);
}

const std::array<WendrelParam, wendrelParameterCount>& wendrelHostOrder() noexcept
{
    return hostOrder;
}

String flangeModeText(int value)
{
    switch (value)
    {
    case 0:
        return String("Manual");
    case 1:
        return String("LFO");
    default:
        return String("");
    }
}

String wendrelWowDepthText(float depth, float wowRate, float baseDelay)
{
    const double cents = tapeWowDepthCents(depth, wowRate, baseDelay);
    return tapeWowDepthText(depth, cents, 2, "cents");
}

String wendrelWowDepthText(const ParameterOwner* owner, float depth)
{
    float rate = 0.1f;
    float baseDelay = tapeNormalBaseDelay;
    if (const auto* element = dynamic_cast<const Element*>(owner))
        rate = element->getFloatParameter(wendrelParameterId(WendrelParam::WowRate));
    if (owner != nullptr)
        if (const auto* state = dynamic_cast<const WendrelStateData*>(owner->getSharedState()))
            baseDelay = state->baseDelayNow();
    return wendrelWowDepthText(depth, rate, baseDelay);
}

} // namespace zeq
