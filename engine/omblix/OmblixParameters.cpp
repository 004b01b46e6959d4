#include "engine/omblix/OmblixParameters.h"

#include "engine/omblix/OmblixProcessor.h"
#include "engine/parameters/TempoSync.h"
#include "engine/tapeprocessor/TapeParameterTable.h"
#include "engine/elements/ParameterTables.h"
#include "engine/tapeprocessor/TapeValueTexts.h"

#include <array>

namespace zeq
{

namespace
{

using D = OmblixStateData;
using Row = TapeParameterRow<OmblixProcessor>;

#define ZEQ_OMBLIX_ROW(name, display, shape, local, host, get, set)                                          \
    tapeRow<OmblixProcessor, get, set>(#name, display, shape, local, host),
constexpr Row rows[] = {ZEQ_OMBLIX_PARAMETERS(ZEQ_OMBLIX_ROW)};
#undef ZEQ_OMBLIX_ROW

static_assert(std::size(rows) == omblixParameterCount);
static_assert(isTapeTableConsistent(rows));

constinit std::array<unsigned, omblixParameterCount> ids{};

void registerOmblixTable()
{
    registerTapeParameters<OmblixProcessor>(rows, ids.data());
}

constexpr std::array<OmblixParam, omblixParameterCount> byLocalIndex()
{
    std::array<OmblixParam, omblixParameterCount> table{};
    for (std::size_t i = 0; i < omblixParameterCount; ++i)
        table[static_cast<std::size_t>(rows[i].localIndex)] = static_cast<OmblixParam>(i);
    return table;
}
constexpr std::array<OmblixParam, omblixParameterCount> localIndexTable = byLocalIndex();

constexpr std::array<OmblixParam, omblixParameterCount> byHostPosition()
{
    std::array<OmblixParam, omblixParameterCount> table{};
    for (std::size_t i = 0; i < omblixParameterCount; ++i)
        table[static_cast<std::size_t>(rows[i].exportIndex - 1)] = static_cast<OmblixParam>(i);
    return table;
}
constexpr std::array<OmblixParam, omblixParameterCount> hostOrder = byHostPosition();

// The rows of one head follow each other: delay, sync multiple, level, pan.
constexpr OmblixParam headRow(std::size_t head, int offset) noexcept
{
    const std::size_t h = head < omblixHeadCount ? head : omblixHeadCount - 1;
    return static_cast<OmblixParam>(static_cast<int>(OmblixParam::Delay1) + 4 * static_cast<int>(h) + offset);
}
static_assert(headRow(3, 3) == OmblixParam::Pan4);

} // namespace

ZEQ_PARAMETER_TABLE(OmblixProcessor, &registerOmblixTable);

std::span<const TapeParameterRow<OmblixProcessor>> OmblixProcessor::parameterTable() noexcept
{
    return rows;
}

const char* omblixParameterName(OmblixParam parameter) noexcept
{
    const auto i = static_cast<std::size_t>(parameter);
    return i < omblixParameterCount ? rows[i].name : "";
}

void registerOmblixParameters()
{
    registerParameterTables();
}

unsigned omblixParameterId(OmblixParam parameter) noexcept
{
    const auto i = static_cast<std::size_t>(parameter);
    if (i >= omblixParameterCount)
        return 0;
    registerParameterTables();
    return ids[i];
}

OmblixParam omblixDelayParam(std::size_t head) noexcept
{
    return headRow(head, 0);
}

OmblixParam omblixDelaySyncParam(std::size_t head) noexcept
{
    return headRow(head, 1);
}

OmblixParam omblixLevelParam(std::size_t head) noexcept
{
    return headRow(head, 2);
}

OmblixParam omblixPanParam(std::size_t head) noexcept
{
    return headRow(head, 3);
}

OmblixParam omblixParameterAtLocalIndex(std::size_t k) noexcept
{
    return k < omblixParameterCount ? localIndexTable[k] : OmblixParam::OutputPad;
}

unsigned omblixLocalIndexToId(unsigned index, unsigned first) noexcept
{
    registerParameterTables();
    return tapeLocalIndexToId<OmblixProcessor>(rows, ids.data(), index, first);
}

const std::array<OmblixParam, omblixParameterCount>& omblixHostOrder() noexcept
{
    return hostOrder;
}

String omblixFeedbackHeadText(int value)
{
    switch (value)
    {
    case 0:
        return String("Head 1");
    case 1:
        return String("Head 2");
    case 2:
        return String("Head 3");
    case 3:
        return String("Head 4");
    case 4:
        return String("Last");
    default:
        return String("");
    }
}

String omblixSyncNoteText(int value)
{
    return tempoSyncValueName(value);
}

bool omblixSyncNoteFromText(const String& text, int& value)
{
    bool found = false;
    const int index = tempoSyncIndexFromName(text, &found);
    if (found)
        value = index;
    return found;
}

String omblixMultiplierText(const ParameterOwner*, float value)
{
    return String("x ") + String::numberFloat(value, 2);
}

bool omblixMultiplierFromText(const String& text, float& value)
{
    const String number = text.startsWith(String("x ")) ? text.mid(2) : text;
    bool ok = false;
    const float v = number.toFloat(&ok);
    if (ok)
        value = v;
    return ok;
}

} // namespace zeq
