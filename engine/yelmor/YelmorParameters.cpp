#include "engine/yelmor/YelmorParameters.h"

#include "engine/tapeprocessor/TapeParameterTable.h"
#include "engine/elements/ParameterTables.h"
#include "engine/tapeprocessor/TapeValueTexts.h"
#include "engine/yelmor/YelmorProcessor.h"

#include <array>

namespace zeq
{

namespace
{

using D = YelmorStateData;
using Row = TapeParameterRow<YelmorProcessor>;

#define ZEQ_YELMOR_ROW(name, display, shape, local, host, get, set)                                          \
    tapeRow<YelmorProcessor, get, set>(#name, display, shape, local, host),
constexpr Row rows[] = {ZEQ_YELMOR_PARAMETERS(ZEQ_YELMOR_ROW)};
#undef ZEQ_YELMOR_ROW

static_assert(std::size(rows) == yelmorParameterCount);
static_assert(isTapeTableConsistent(rows));

constinit std::array<unsigned, yelmorParameterCount> ids{};

void registerYelmorTable()
{
    registerTapeParameters<YelmorProcessor>(rows, ids.data());
}

constexpr std::array<YelmorParam, yelmorParameterCount> byLocalIndex()
{
    std::array<YelmorParam, yelmorParameterCount> table{};
    for (std::size_t i = 0; i < yelmorParameterCount; ++i)
        table[static_cast<std::size_t>(rows[i].localIndex)] = static_cast<YelmorParam>(i);
    return table;
}
constexpr std::array<YelmorParam, yelmorParameterCount> localIndexTable = byLocalIndex();

constexpr std::array<YelmorParam, yelmorParameterCount> byHostIndex()
{
    std::array<YelmorParam, yelmorParameterCount> table{};
    for (std::size_t i = 0; i < yelmorParameterCount; ++i)
        table[static_cast<std::size_t>(rows[i].exportIndex - 1)] = static_cast<YelmorParam>(i);
    return table;
}
constexpr std::array<YelmorParam, yelmorParameterCount> hostOrder = byHostIndex();

} // namespace

ZEQ_PARAMETER_TABLE(YelmorProcessor, &registerYelmorTable);

std::span<const TapeParameterRow<YelmorProcessor>> YelmorProcessor::parameterTable() noexcept
{
    return rows;
}

const char* yelmorParameterName(YelmorParam parameter) noexcept
{
    const auto i = static_cast<std::size_t>(parameter);
    return i < yelmorParameterCount ? rows[i].name : "";
}

void registerYelmorParameters()
{
    registerParameterTables();
}

unsigned yelmorParameterId(YelmorParam parameter) noexcept
{
    const auto i = static_cast<std::size_t>(parameter);
    if (i >= yelmorParameterCount)
        return 0;
    registerParameterTables();
    return ids[i];
}

YelmorParam yelmorParameterAtLocalIndex(std::size_t k) noexcept
{
    return k < yelmorParameterCount ? localIndexTable[k] : YelmorParam::OutputPad;
}

unsigned yelmorLocalIndexToId(unsigned index, unsigned first) noexcept
{
    registerParameterTables();
    return tapeLocalIndexToId<YelmorProcessor>(rows, ids.data(), index, first);
}

const std::array<YelmorParam, yelmorParameterCount>& yelmorHostOrder() noexcept
{
    return hostOrder;
}

String yelmorWowDepthText(float depth, float wowRate, float baseDelay)
{
    const double cents = tapeWowDepthCents(depth, wowRate, baseDelay);
    return tapeWowDepthText(depth, cents, 1, "cts");
}

String yelmorWowDepthText(const ParameterOwner* owner, float depth)
{
    float rate = 0.1f;
    float baseDelay = tapeNormalBaseDelay;
    if (const auto* element = dynamic_cast<const Element*>(owner))
        rate = element->getFloatParameter(yelmorParameterId(YelmorParam::WowRate));
    if (owner != nullptr)
        if (const auto* state = dynamic_cast<const YelmorStateData*>(owner->getSharedState()))
            baseDelay = state->baseDelayNow();
    return yelmorWowDepthText(depth, rate, baseDelay);
}

} // namespace zeq
